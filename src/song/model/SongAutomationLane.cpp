/*
 * Evaluates, saves and edits automation lanes. List order is priority throughout: lookups run from
 * the back, saving keeps the order, and copied or moved pieces are appended so that they win.
 * Range edits treat ranges as half-open and work by slicing envelopes at the range's edges, then
 * replacing each lane's list.
 */
#include "song/model/SongAutomationLane.h"

#include <algorithm>
#include <cmath>

namespace orvel::song
{
namespace
{
const juce::Identifier laneType ("SongAutomationLane");
const juce::Identifier laneAddressType ("ParameterAddress");
const juce::Identifier laneEnvelopeType ("AutomationEnvelope");
const juce::Identifier laneIdKey ("id");
const juce::Identifier laneNameKey ("name");
const juce::Identifier laneEnabledKey ("enabled");

double endOf (const AutomationEnvelope& e) noexcept
{
    return e.startBeat + e.lengthBeats;
}

// Touching edges do not count: an envelope over 4..8 does not overlap the range 8..12, so it is
// neither cut nor copied.
bool overlaps (const AutomationEnvelope& e, double from, double to) noexcept
{
    return ! (endOf (e) <= from || e.startBeat >= to);
}

/** The envelopes of a list with the range from..to cut out of them. */
std::vector<AutomationEnvelope> withRangeCutOut (const std::vector<AutomationEnvelope>& envelopes, double from, double to)
{
    std::vector<AutomationEnvelope> kept;
    // One envelope reaching past both edges leaves two pieces, hence the extra place; if several
    // do, the vector simply grows.
    kept.reserve (envelopes.size() + 1);
    for (const auto& e : envelopes)
    {
        if (! overlaps (e, from, to))
        {
            kept.push_back (e);
            continue;
        }
        // Both tests can hold for one envelope: cutting 4..8 out of 0..16 leaves 0..4 and 8..16.
        // An envelope wholly inside the range meets neither and disappears.
        if (e.startBeat < from)
            kept.push_back (e.slice (e.startBeat, from));
        if (endOf (e) > to)
            kept.push_back (e.slice (to, endOf (e)));
    }
    return kept;
}

bool isBeatFrom (double x) noexcept
{
    return std::isfinite (x) && x >= 0.0;
}
} // namespace

std::optional<float> SongAutomationLane::valueAtBeat (double songBeat) const noexcept
{
    if (! enabled)
        return std::nullopt;
    // The condition tests whether there is a value, not what it is, so an envelope giving 0 still
    // hides the earlier ones.
    for (auto e = envelopes.rbegin(); e != envelopes.rend(); ++e)
        if (const auto value = e->valueAtBeat (songBeat))
            return value;
    return std::nullopt;
}

juce::ValueTree SongAutomationLane::toValueTree() const
{
    juce::ValueTree tree (laneType);
    tree.setProperty (laneIdKey, id.toString(), nullptr);
    tree.setProperty (laneNameKey, name, nullptr);
    tree.setProperty (laneEnabledKey, enabled, nullptr);
    tree.appendChild (address.toValueTree(), nullptr);
    for (const auto& e : envelopes)
        tree.appendChild (e.toValueTree(), nullptr);
    return tree;
}

SongAutomationLane SongAutomationLane::fromValueTree (const juce::ValueTree& tree)
{
    SongAutomationLane lane;
    if (! tree.hasType (laneType))
    {
        lane.enabled = false;
        return lane;
    }

    lane.id = juce::Uuid (tree.getProperty (laneIdKey).toString());
    lane.name = tree.getProperty (laneNameKey).toString();
    // A lane saved without this property counts as enabled.
    lane.enabled = (bool) tree.getProperty (laneEnabledKey, true);
    lane.address = ParameterAddress::fromValueTree (tree.getChildWithName (laneAddressType));
    for (const auto& child : tree)
    {
        if (lane.envelopes.size() >= maxEnvelopesRead)
            break;
        if (child.hasType (laneEnvelopeType))
            lane.envelopes.push_back (AutomationEnvelope::fromValueTree (child));
    }
    return lane;
}

std::optional<float> findLaneValueAtBeat (const std::vector<SongAutomationLane>& lanes, const ParameterAddress& address,
                                          double songBeat) noexcept
{
    // A matching lane that is disabled or has no envelope at this beat gives no value, and the
    // search goes on to earlier lanes with the same address.
    for (auto lane = lanes.rbegin(); lane != lanes.rend(); ++lane)
        if (lane->address == address)
            if (const auto value = lane->valueAtBeat (songBeat))
                return value;
    return std::nullopt;
}

void eraseLaneRange (std::vector<SongAutomationLane>& lanes, double from, double length)
{
    // Writing ! (length > 0.0) refuses NaN as well as zero and negative lengths. All checks come
    // before the first lane is touched, so the edit covers every lane or none.
    if (! isBeatFrom (from) || ! std::isfinite (length) || ! (length > 0.0) || from + length > AutomationEnvelope::maxBeat)
        return;
    const double to = from + length;
    for (auto& lane : lanes)
        lane.envelopes = withRangeCutOut (lane.envelopes, from, to);
}

void copyOrMoveLaneRange (std::vector<SongAutomationLane>& lanes, bool keepOriginal, double from, double length, double dest)
{
    // The destination range is checked like the source, so no shifted piece can start before beat
    // 0 or end past maxBeat.
    if (! isBeatFrom (from) || ! isBeatFrom (dest) || ! std::isfinite (length) || ! (length > 0.0)
        || from + length > AutomationEnvelope::maxBeat || length + dest > AutomationEnvelope::maxBeat)
        return;
    const double to = from + length;
    const double shift = dest - from;

    for (auto& lane : lanes)
    {
        // The pieces are collected before anything is cut, since the cut removes the very range
        // they come from.
        std::vector<AutomationEnvelope> moved;
        for (const auto& e : lane.envelopes)
        {
            if (! overlaps (e, from, to))
                continue;
            // With from 4, length 4 and dest 12, an envelope over 2..10 gives the piece 4..8,
            // which the shift of 8 places at 12..16. A move then leaves 2..4, 8..10 and 12..16; a
            // copy leaves 2..10 and 12..16.
            auto piece = e.slice (std::max (e.startBeat, from), std::min (endOf (e), to));
            piece.startBeat += shift;
            moved.push_back (std::move (piece));
        }

        auto result = keepOriginal ? lane.envelopes : withRangeCutOut (lane.envelopes, from, to);
        // Envelopes already at the destination are not cut; the appended pieces override them
        // there because later entries win.
        result.insert (result.end(), std::make_move_iterator (moved.begin()), std::make_move_iterator (moved.end()));
        lane.envelopes = std::move (result);
    }
}

} // namespace orvel::song
