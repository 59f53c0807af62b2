#pragma once

#include "mastering/MeterSnapshot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <optional>

namespace orvel::mastering
{

/** Three numbers of the mastering meters side by side: short-term loudness, true peak and the
    maximizer's limiting. The editor writes the members at every refresh and repaints. */
class MeterStrip : public juce::Component
{
public:
    MeterStrip() = default;

    /** The latest meters (reset values until the first refresh). */
    MeterSnapshot snapshot;
    /** The chain is bypassed: the numbers are replaced by "-". */
    bool paused = false;

    /** What one column shows; a value colour of none means the label text colour. */
    struct Column
    {
        juce::String title;
        juce::String value;
        std::optional<juce::Colour> valueColour;
    };

    /** The three columns for the current members. Values that are not finite, or -90 and below
        for the two levels, show "-"; a true peak above 0 is shown in orange red. */
    std::array<Column, 3> columns() const;

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterStrip)
};

} // namespace orvel::mastering
