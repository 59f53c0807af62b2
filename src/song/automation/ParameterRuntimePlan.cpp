#include "song/automation/ParameterRuntimePlan.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace orvel::song
{

namespace
{
/** The last envelope covering the beat decides; a non-finite value gives nothing. */
std::optional<float> lastCovering (const std::vector<AutomationEnvelope>& envelopes, double beat) noexcept
{
    for (auto e = envelopes.rbegin(); e != envelopes.rend(); ++e)
        if (const auto v = e->valueAtBeat (beat))
            return std::isfinite (*v) ? v : std::nullopt;
    return std::nullopt;
}
} // namespace

void ParameterRuntimePlan::applyAtBeat (double beat) const noexcept
{
    for (const auto& entry : entries)
    {
        auto* binding = entry.binding.get();
        if (binding == nullptr || ! binding->active.load (std::memory_order_acquire))
            continue;

        const auto& d = binding->descriptor;
        auto n = lastCovering (entry.songEnvelopes, beat);
        if (! n)
            n = lastCovering (entry.clipEnvelopes, beat);
        float normalised = n ? *n : d.toNormalised (entry.baseValue);

        if (const auto* o = entry.override.get(); o != nullptr && o->active.load (std::memory_order_acquire))
        {
            const float v = o->value.load (std::memory_order_relaxed);
            if (std::isfinite (v))
                normalised = v;
        }

        float offset = 0.0f;
        if (entry.stream != nullptr && std::isfinite (beat))
            offset = entry.stream->valueAtBeat (beat);
        if (! std::isfinite (offset))
            offset = 0.0f;

        const float value = d.fromNormalised (std::clamp (normalised, 0.0f, 1.0f) + offset);
        if (std::isfinite (value) && binding->active.load (std::memory_order_acquire) && binding->runtimeSetter)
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
