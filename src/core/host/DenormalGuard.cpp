/*
 * Writes silence to the outputs it is given and sets the calling thread's floating-point mode.
 */
#include "core/host/DenormalGuard.h"

namespace orvel
{

void DenormalGuard::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                                      int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    if (outputs != nullptr && numSamples > 0)
        for (int ch = 0; ch < numOutputs; ++ch)
            if (outputs[ch] != nullptr)
                juce::FloatVectorOperations::clear (outputs[ch], numSamples);

    // The mode belongs to a thread, so setting it only in audioDeviceAboutToStart would miss an
    // audio thread other than its caller.
    juce::FloatVectorOperations::disableDenormalisedNumberSupport (true);
}

void DenormalGuard::audioDeviceAboutToStart (juce::AudioIODevice*)
{
    juce::FloatVectorOperations::disableDenormalisedNumberSupport (true);
}

} // namespace orvel
