#include "song/automation/ParameterRuntimePlan.h"

#include "song/model/UpperBoundNear.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

namespace orvel::song
{

namespace
{
/** True when every envelope ends at or before the next one starts: then at most one covers a beat,
    the last one starting at or before it. */
bool inOrderAndDisjoint (const std::vector<AutomationEnvelope>& envelopes) noexcept
{
    for (size_t i = 1; i < envelopes.size(); ++i)
        if (! (envelopes[i - 1].startBeat + envelopes[i - 1].lengthBeats <= envelopes[i].startBeat))
            return false;
    return true;
}

/** Whether a list's envelopes follow each other without overlapping, worked out on its first read
    and kept in its cursor. */
bool readsInOrder (const std::vector<AutomationEnvelope>& envelopes, const ParameterRuntimePlan::ListCursor& cursor) noexcept
{
    size_t layout = cursor.layout.get();
    if (layout == 0)
    {
        layout = inOrderAndDisjoint (envelopes) ? 1 : 2;
        cursor.layout.set (layout);
    }
    return layout == 1;
}

/** Of an in-order, disjoint list, the envelope covering the beat, if any: of the k envelopes
    starting at or before the beat only the k-th can cover it. The cursor is left on it. */
const AutomationEnvelope* coveringInOrder (const std::vector<AutomationEnvelope>& envelopes, double beat,
                                           const ParameterRuntimePlan::ListCursor& cursor) noexcept
{
    const size_t k = upperBoundIndexNear (envelopes.begin(), envelopes.end(), cursor.envelope.get(), beat,
                                          [] (double b, const AutomationEnvelope& e) { return b < e.startBeat; });
    if (k != cursor.envelope.get())
        cursor.envelope.set (k);
    if (k == 0)
        return nullptr;
    const auto& e = envelopes[k - 1];
    if (! e.enabled || e.points.empty() || ! (beat < e.startBeat + e.lengthBeats))
        return nullptr;
    return &e;
}

/** The value of the last envelope of a list that covers the beat; a non-finite value gives nothing. */
std::optional<float> lastCovering (const std::vector<AutomationEnvelope>& envelopes, double beat,
                                   const ParameterRuntimePlan::ListCursor& cursor) noexcept
{
    if (envelopes.empty() || ! std::isfinite (beat))
        return std::nullopt;

    if (! readsInOrder (envelopes, cursor))
    {
        for (auto e = envelopes.rbegin(); e != envelopes.rend(); ++e)
            if (const auto v = e->valueAtBeat (beat))
                return std::isfinite (*v) ? v : std::nullopt;
        return std::nullopt;
    }

    const auto* e = coveringInOrder (envelopes, beat, cursor);
    if (e == nullptr)
        return std::nullopt;
    size_t segment = cursor.segment.get();
    const float v = e->valueAt (beat - e->startBeat, segment);
    cursor.segment.set (segment);
    return std::isfinite (v) ? std::optional<float> (v) : std::nullopt;
}

/** Requests from memory the points lastCovering will read from an in-order list; true when an
    envelope covers the beat (then a list read after it is not needed). */
bool prefetchCovering (const std::vector<AutomationEnvelope>& envelopes, double beat,
                       const ParameterRuntimePlan::ListCursor& cursor) noexcept
{
    if (envelopes.empty() || ! readsInOrder (envelopes, cursor))
        return false;
    const auto* e = coveringInOrder (envelopes, beat, cursor);
    if (e == nullptr)
        return false;
    // After a jump the segment read last is far from the new one: reading it would cost a miss
    // of its own, so the lookup starts from its estimate instead.
    cursor.segment.set (AutomationEnvelope::unknownSegment);
    e->prefetchFor (beat - e->startBeat, AutomationEnvelope::unknownSegment);
    return true;
}

/** An active override's finite value. */
std::optional<float> overrideValue (const ParameterRuntimePlan::Entry& entry) noexcept
{
    if (const auto* o = entry.override.get(); o != nullptr && o->active.load (std::memory_order_acquire))
        if (const float v = o->value.load (std::memory_order_relaxed); std::isfinite (v))
            return v;
    return std::nullopt;
}

bool isPlayed (const ParameterRuntimePlan::Entry& entry) noexcept
{
    const auto* binding = entry.binding.get();
    return binding != nullptr && binding->active.load (std::memory_order_acquire) && binding->runtimeSetter;
}

void prefetchEntry (const ParameterRuntimePlan::Entry& entry, double beat) noexcept
{
    if (! std::isfinite (beat) || ! isPlayed (entry) || overrideValue (entry))
        return;
    if (! prefetchCovering (entry.songEnvelopes, beat, entry.songCursor))
        prefetchCovering (entry.clipEnvelopes, beat, entry.clipCursor);
}

void applyEntry (const ParameterRuntimePlan::Entry& entry, double beat) noexcept
{
    auto* binding = entry.binding.get();
    if (! isPlayed (entry))
        return;

    const auto& d = binding->descriptor;
    std::optional<float> normalised = overrideValue (entry);
    if (! normalised)
        normalised = lastCovering (entry.songEnvelopes, beat, entry.songCursor);
    if (! normalised)
        normalised = lastCovering (entry.clipEnvelopes, beat, entry.clipCursor);
    if (! normalised)
        normalised = d.toNormalised (entry.baseValue);

    float offset = 0.0f;
    if (entry.stream != nullptr && std::isfinite (beat))
    {
        size_t after = entry.streamSample.get();
        offset = entry.stream->valueAtBeat (beat, after);
        entry.streamSample.set (after);
    }
    if (! std::isfinite (offset))
        offset = 0.0f;

    const float value = d.fromNormalised (std::clamp (*normalised, 0.0f, 1.0f) + offset);
    if (std::isfinite (value) && binding->active.load (std::memory_order_acquire))
    {
        binding->runtimeSetter (value);
        binding->lastAppliedValue.store (value, std::memory_order_relaxed);
    }
}
} // namespace

void ParameterRuntimePlan::applyAtBeat (double beat) const noexcept
{
    // Playing on, a block at a time, every control reads the points it read last time or their
    // neighbours, already in the cache. After a jump (a seek, a loop, playing backwards) each
    // control's points are a cache miss of their own: the controls are then taken a batch at a
    // time, the points of the whole batch requested first and read after, so that the misses
    // overlap instead of following each other.
    constexpr double playingOnBeats = 0.125;
    constexpr size_t batch = 16;
    const double previous = std::bit_cast<double> (lastBeat.get());
    lastBeat.set (std::bit_cast<size_t> (beat));
    if (beat >= previous && beat - previous < playingOnBeats)
    {
        for (const auto& entry : entries)
            applyEntry (entry, beat);
        return;
    }

    for (size_t first = 0; first < entries.size(); first += batch)
    {
        const size_t last = std::min (entries.size(), first + batch);
        for (size_t i = first; i < last; ++i)
            prefetchEntry (entries[i], beat);
        for (size_t i = first; i < last; ++i)
            applyEntry (entries[i], beat);
    }
}

void ParameterRuntimePlan::applyBaseValues() const
{
    for (const auto& entry : entries)
    {
        auto* binding = entry.binding.get();
        if (binding == nullptr || ! binding->active.load() || ! std::isfinite (entry.baseValue) || ! binding->runtimeSetter)
            continue;
        binding->runtimeSetter (entry.baseValue);
        binding->lastAppliedValue.store (entry.baseValue);
    }
}

} // namespace orvel::song
