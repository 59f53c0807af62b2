#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace orvel
{

/** An audio device callback that contributes silence and switches flush-to-zero and
    denormals-are-zero on for the device's thread, so that no processing on that thread pays
    for denormalised numbers. It touches nothing but the buffers it is handed and the thread's
    floating-point mode. */
class DenormalGuard : public juce::AudioIODeviceCallback
{
public:
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceStopped() override {}
};

} // namespace orvel
