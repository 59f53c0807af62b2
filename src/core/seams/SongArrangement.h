#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace orvel
{

/** The scene-based section arrangement as the transport bar shows it: a list of named sections,
    each a run of whole bars. Message thread. */
class SongArrangement
{
public:
    struct Section
    {
        juce::String name;
        int startBar = 0;
        int lengthBars = 0;
    };

    virtual ~SongArrangement() = default;

    virtual bool isEnabled() const = 0;
    virtual int getNumSections() const = 0;
    /** The index of the section whose bars [startBar, startBar + lengthBars) hold the bar, or -1. */
    virtual int sectionIndexAtBar (int bar) const = 0;
    /** The section at an index, or none. */
    virtual std::optional<Section> getSection (int index) const = 0;
    /** Total bars x beats per bar x 60 / tempo; 0 when the tempo is 0 or less. */
    virtual double getTotalSeconds (int beatsPerBar, double tempo) const = 0;
};

} // namespace orvel
