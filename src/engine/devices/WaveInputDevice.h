#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

namespace orvel::engine
{

/** One stereo pair of the open audio device's inputs, or its last odd channel as a mono
    device. Named by the channel names (merged for a pair); its id is "wavein_" + the index of
    its first channel. Owned by the DeviceManager, which keeps the same object across device
    changes while the name and channels stay; render plans keep a reference to the ones they read. The enabled flag and monitor mode are read by the
    audio thread; they are set on the message thread. */
class WaveInputDevice : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<WaveInputDevice>;

    enum class MonitorMode
    {
        off,
        on
    };

    WaveInputDevice (juce::String deviceName, juce::Array<int> deviceChannels)
        : name (std::move (deviceName)), channels (std::move (deviceChannels))
    {
        for (auto& i : callbackIndices)
            i.store (-1);
    }

    const juce::String& getName() const noexcept { return name; }
    juce::String getDeviceID() const { return "wavein_" + juce::String (channels.getFirst()); }
    int getNumChannels() const noexcept { return channels.size(); }
    /** The device's input channel numbers this device reads. */
    const juce::Array<int>& getChannelIndices() const noexcept { return channels; }

    bool isEnabled() const noexcept { return enabled.load (std::memory_order_relaxed); }
    void setEnabled (bool b) noexcept { enabled.store (b, std::memory_order_relaxed); }

    MonitorMode getMonitorMode() const noexcept { return monitor.load (std::memory_order_relaxed); }
    void setMonitorMode (MonitorMode m) noexcept { monitor.store (m, std::memory_order_relaxed); }

    /** Index of channel c in the device callback's input array, or -1 when that channel is not
        open (the callback passes only open channels). */
    int getCallbackIndex (int c) const noexcept
    {
        return juce::isPositiveAndBelow (c, 2) ? callbackIndices[(size_t) c].load (std::memory_order_relaxed) : -1;
    }

private:
    friend class DeviceManager;

    juce::String name;
    juce::Array<int> channels;
    std::array<std::atomic<int>, 2> callbackIndices {};
    std::atomic<bool> enabled { false };
    std::atomic<MonitorMode> monitor { MonitorMode::off };

    JUCE_DECLARE_NON_COPYABLE (WaveInputDevice)
};

} // namespace orvel::engine
