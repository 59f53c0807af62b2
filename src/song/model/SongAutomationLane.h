#pragma once

#include "song/model/AutomationEnvelope.h"
#include "song/model/ParameterAddress.h"

#include <optional>
#include <vector>

namespace orvel::song
{

/** Ties one control to a list of envelopes. Envelopes may overlap; where they do, the one later
    in the list wins. A new lane has a fresh id, the null address, no name, no envelopes and is
    enabled. */
struct SongAutomationLane
{
    /** The most envelopes read from one saved lane. */
    static constexpr size_t maxEnvelopesRead = 100000;

    juce::Uuid id;
    ParameterAddress address;
    juce::String name;
    std::vector<AutomationEnvelope> envelopes;
    bool enabled = true;

    /** The value at a song beat from the last envelope that covers it; none for a disabled
        lane. Allocates nothing. */
    std::optional<float> valueAtBeat (double songBeat) const noexcept;

    /** The "SongAutomationLane" tree. */
    juce::ValueTree toValueTree() const;
    /** Reads a "SongAutomationLane" tree (envelopes in their saved order, each sanitised); any
        other tree gives a new lane, disabled. */
    static SongAutomationLane fromValueTree (const juce::ValueTree& tree);
};

/** The value of a control at a song beat: the lanes with that address (all three ids) are asked
    from the last to the first, and the first value given wins. Allocates nothing. */
std::optional<float> findLaneValueAtBeat (const std::vector<SongAutomationLane>& lanes, const ParameterAddress& address,
                                          double songBeat) noexcept;

/** Cuts the song range from..from + length out of every lane: envelopes outside it stay as they
    are, those across its edges keep their outer pieces (with fresh ids), those inside it go.
    Does nothing unless from >= 0, length > 0 and from + length <= 1e9 (all finite). */
void eraseLaneRange (std::vector<SongAutomationLane>& lanes, double from, double length);

/** Copies (keepOriginal) or moves the automation of the song range from..from + length to start
    at dest, in every lane. The moved pieces go after the lane's other envelopes, so they win at
    the destination. Does nothing unless the range and the destination lie within 0..1e9. */
void copyOrMoveLaneRange (std::vector<SongAutomationLane>& lanes, bool keepOriginal, double from, double length, double dest);

} // namespace orvel::song
