#pragma once

#include "song/automation/ParameterDescriptor.h"

#include <atomic>
#include <functional>

namespace orvel::song
{

/** One registered control: its own copy of the descriptor and the function objects that reach the
    live control. Shared by the registry, runtime plans and the bridge. The function objects are
    installed before the binding goes into any plan; `active`, `cachedValue` and `lastAppliedValue`
    are read on the audio thread while the message thread replaces or clears registrations, so
    they are atomics. An inactive binding stays readable but nothing writes through it. */
struct ParameterBinding
{
    explicit ParameterBinding (ParameterDescriptor d)
        : descriptor (std::move (d)), cachedValue (descriptor.defaultValue), lastAppliedValue (descriptor.defaultValue)
    {
    }

    ParameterDescriptor descriptor;
    /** True when created; false, never back, once replaced or cleared. */
    std::atomic<bool> active { true };
    std::atomic<float> cachedValue;      // plain
    std::atomic<float> lastAppliedValue; // plain, what song automation last wrote
    /** Writes a plain value into the live control; audio thread; may be empty. */
    std::function<void (float)> runtimeSetter;
    /** The control's current plain value; may be empty. */
    std::function<float()> liveGetter;
    /** The value Record to Song captures, NaN when the control no longer exists; may be empty. */
    std::function<float()> captureGetter;

    JUCE_DECLARE_NON_COPYABLE (ParameterBinding)
};

} // namespace orvel::song
