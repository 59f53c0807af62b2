#pragma once

namespace orvel::song
{

/** One breakpoint of an automation envelope. `beat` is the offset from the envelope's start,
    `value` is normalised to 0..1, and the rest describe the segment to the next point. */
struct AutomationPoint
{
    enum Interpolation
    {
        linear = 0,   // "Linear to next point"
        step = 1,     // "Step to next point": the value holds until the next point
        curved = 2    // "Curved to next point"
    };

    double beat = 0.0;
    float value = 0.0f;
    int interpolation = linear;
    /** Bend of a curved segment, -1..1; 0 is a straight line. */
    float curve = 0.0f;
    /** The window of the curve the segment uses (0 and 1: the whole curve). Narrower windows
        keep the exact shape of a curved segment that was cut in two. */
    float curveStart = 0.0f;
    float curveEnd = 1.0f;
};

} // namespace orvel::song
