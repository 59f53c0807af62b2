#pragma once

#include <juce_core/juce_core.h>

namespace orvel::engine
{

/** One stereo pair of the open audio device's outputs (pair n = channels 2n and 2n + 1).
    Its id is "waveout_" + n. Owned and kept up to date by the DeviceManager. */
class WaveOutputDevice
{
public:
    WaveOutputDevice (juce::String deviceName, int pairIndex, bool isEnabled)
        : name (std::move (deviceName)), pair (pairIndex), enabled (isEnabled)
    {
    }

    const juce::String& getName() const noexcept { return name; }
    juce::String getDeviceID() const { return idForPair (pair); }
    int getPairIndex() const noexcept { return pair; }
    int getLeftChannel() const noexcept { return 2 * pair; }
    int getRightChannel() const noexcept { return 2 * pair + 1; }
    bool isEnabled() const noexcept { return enabled; }

    static juce::String idForPair (int pairIndex) { return "waveout_" + juce::String (pairIndex); }

private:
    friend class DeviceManager;

    juce::String name;
    int pair = 0;
    bool enabled = false;
};

} // namespace orvel::engine
