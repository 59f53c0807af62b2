#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

namespace orvel::song
{

/** Names one automatable control of the project: the owning object (a node, a modulation source
    or route, the song tempo's fixed owner), the control within it ("gain", "plugin:…",
    "channel:…", "source:…", "song:tempo", …) and, for a lane tied to one clip, that occurrence
    (null otherwise). A plain value. */
struct ParameterAddress
{
    juce::Uuid ownerId { juce::Uuid::null() };
    juce::String parameterId;
    juce::Uuid occurrenceId { juce::Uuid::null() };

    /** Owner and parameter are set; the null address is not a control. */
    bool isValid() const { return ! ownerId.isNull() && parameterId.isNotEmpty(); }

    /** Equal when all three ids are equal (the parameter id compared case-sensitively). */
    bool operator== (const ParameterAddress& other) const
    {
        return ownerId == other.ownerId && parameterId == other.parameterId && occurrenceId == other.occurrenceId;
    }
    bool operator!= (const ParameterAddress& other) const { return ! (*this == other); }

    /** "owner:parameter:occurrence", both ids as 32 lower-case hexadecimal digits (a null
        occurrence gives 32 zeros): the key under which recorders, plans and streams are kept. */
    juce::String toKey() const;

    /** The "ParameterAddress" tree. */
    juce::ValueTree toValueTree() const;
    /** Reads a "ParameterAddress" tree; any other tree gives the null address. */
    static ParameterAddress fromValueTree (const juce::ValueTree& tree);
};

} // namespace orvel::song
