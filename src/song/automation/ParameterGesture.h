#pragma once

namespace orvel::song
{

/** The phase of a gesture on a live control, as the controls report it. */
enum class ParameterGesturePhase : int
{
    Begin = 0,   // a drag on the control starts
    Update = 1,  // its value changes while dragged
    End = 2      // the drag ends
};

/** Where a change of a live control comes from; every control that reports gestures reports
    UserGesture. Recorders accept the origins 0..2. */
enum class ParameterChangeOrigin : int
{
    UserGesture = 0
};

} // namespace orvel::song
