#pragma once

#include <juce_core/juce_core.h>

namespace orvel::song
{

/** A transition between sections that the arrangement generator wrote as an Automation
    modulation source (a fade, a filter sweep), for the song it is converted into to take over as
    song automation: the source, and how its curve's values map onto the control it is routed to. */
struct ArrangementTransition
{
    enum class Mapping
    {
        /** An offset from the section's own setting, over the control's range: -1 takes it to
            its minimum (a fade out of the level the section gives the part). */
        offsetFromSetting,
        /** A position on the control's own scale, as its knob turns: 0 its minimum, 1 its
            maximum (a sweep). */
        positionInRange
    };

    juce::Uuid sourceId;
    Mapping mapping = Mapping::offsetFromSetting;
};

} // namespace orvel::song
