#include "song/automation/ParameterRuntimePlan.h"

#include "song/model/UpperBoundNear.h"

#include <algorithm>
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

/** The value of the last envelope of a list that covers the beat; a non-finite value gives nothing. */
std::optional<float> lastCovering (const std::vector<AutomationEnvelope>& envelopes, double beat,
                                   const ParameterRuntimePlan::ListCursor& cursor) noexcept
{
    if (envelopes.empty() || ! std::isfinite (beat))
        return std::nullopt;

    size_t layout = cursor.layout.get();
    if (layout == 0)
    {
        layout = inOrderAndDisjoint (envelopes) ? 1 : 2;
        cursor.layout.set (layout);
    }

    if (layout != 1)
    {
        for (auto e = envelopes.rbegin(); e != envelopes.rend(); ++e)
            if (const auto v = e->valueAtBeat (beat))
                return std::isfinite (*v) ? v : std::nullopt;
        return std::nullopt;
    }

    // k envelopes start at or before the beat; only the k-th can cover it.
    const size_t k = upperBoundIndexNear (envelopes.begin(), envelopes.end(), cursor.envelope.get(), beat,
                                          [] (double b, const AutomationEnvelope& e) { return b < e.startBeat; });
    if (k != cursor.envelope.get())
        cursor.envelope.set (k);
    if (k == 0)
        return std::nullopt;

    const auto& e = envelopes[k - 1];
    if (! e.enabled || e.points.empty() || ! (beat < e.startBeat + e.lengthBeats))
        return std::nullopt;
    size_t segment = cursor.segment.get();
    const float v = e.valueAt (beat - e.startBeat, segment);
    cursor.segment.set (segment);
    return std::isfinite (v) ? std::optional<float> (v) : std::nullopt;
}
} // namespace

void ParameterRuntimePlan::applyAtBeat (double beat) const noexcept
{
    for (const auto& entry : entries)
    {
        auto* binding = entry.binding.get();
        if (binding == nullptr || ! binding->active.load (std::memory_order_acquire) || ! binding->runtimeSetter)
            continue;

        const auto& d = binding->descriptor;
        std::optional<float> normalised;
        if (const auto* o = entry.override.get(); o != nullptr && o->active.load (std::memory_order_acquire))
            if (const float v = o->value.load (std::memory_order_relaxed); std::isfinite (v))
                normalised = v;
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
