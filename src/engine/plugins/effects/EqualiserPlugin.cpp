/*
 * Runs the audio through four biquad filters in series, one band after another, in place. The
 * constructor binds three parameters per band, and applyToBuffer compares their current values
 * with those last applied before it recalculates coefficients. Each band keeps its coefficients
 * and per-channel filter memory between blocks; initialise resets both.
 */
#include "engine/plugins/effects/EqualiserPlugin.h"

#include <juce_dsp/juce_dsp.h>

namespace orvel::engine
{

EqualiserPlugin::EqualiserPlugin (const PluginCreationInfo& info) : Plugin (info)
{
    struct Band
    {
        const char *freqID, *gainID, *qID, *freqProp, *gainProp, *qProp;
        float defaultFreq;
    };
    // The order matters: applyToBuffer makes the first entry a low shelf, the last a high shelf
    // and those between them peaks, despite the "Low-pass" and "High-pass" names.
    const Band bands[numBands] = {
        { "Low-pass freq", "Low-pass gain", "Low-pass Q", "loFreq", "loGain", "loQ", 80.0f },
        { "Mid freq 1", "Mid gain 1", "Mid Q 1", "midFreq1", "midGain1", "midQ1", 500.0f },
        { "Mid freq 2", "Mid gain 2", "Mid Q 2", "midFreq2", "midGain2", "midQ2", 2000.0f },
        { "High-pass freq", "High-pass gain", "High-pass Q", "hiFreq", "hiGain", "hiQ", 8000.0f },
    };

    for (int i = 0; i < numBands; ++i)
    {
        const auto& b = bands[i];
        freq[i] = addBoundParameter (b.freqID, b.freqID, { 20.0f, 20000.0f }, b.defaultFreq, b.freqProp, "Hz");
        gain[i] = addBoundParameter (b.gainID, b.gainID, { -20.0f, 20.0f }, 0.0f, b.gainProp, "dB");
        q[i] = addBoundParameter (b.qID, b.qID, { 0.1f, 4.0f }, 0.7f, b.qProp);
    }
}

void EqualiserPlugin::initialise (const PluginInitialisationInfo& info)
{
    sampleRate = info.sampleRate;
    // Resetting also sets appliedFreq back to -1, which no frequency in the 20 to 20000 Hz range
    // can equal, so the first block calculates every band's coefficients.
    for (auto& b : biquads)
        b = {};
}

void EqualiserPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    auto* buffer = rc.destBuffer;
    if (buffer == nullptr || rc.bufferNumSamples <= 0)
        return;

    using Coefficients = juce::dsp::IIR::ArrayCoefficients<float>;
    const int numChannels = juce::jmin (2, buffer->getNumChannels());

    for (int band = 0; band < numBands; ++band)
    {
        auto& b = biquads[band];
        // Keeps the frequency below half the sample rate, where the filter design is valid: at 32
        // kHz, 20000 Hz becomes 15680 Hz.
        const float f = juce::jmin (freq[band]->getCurrentValue(), (float) (sampleRate * 0.49));
        const float g = gain[band]->getCurrentValue();
        const float bandQ = q[band]->getCurrentValue();

        if (f != b.appliedFreq || g != b.appliedGain || bandQ != b.appliedQ)
        {
            const float factor = juce::Decibels::decibelsToGain (g);
            const auto c = band == 0 ? Coefficients::makeLowShelf (sampleRate, f, bandQ, factor)
                         : band == numBands - 1 ? Coefficients::makeHighShelf (sampleRate, f, bandQ, factor)
                                                : Coefficients::makePeakFilter (sampleRate, f, bandQ, factor);
            // The array holds b0, b1, b2, a0, a1, a2. Dividing by a0 here spares the sample loop a
            // division.
            const float a0 = c[3];
            b.b0 = c[0] / a0;
            b.b1 = c[1] / a0;
            b.b2 = c[2] / a0;
            b.a1 = c[4] / a0;
            b.a2 = c[5] / a0;
            b.appliedFreq = f;
            b.appliedGain = g;
            b.appliedQ = bandQ;
        }

        // A band at 0 dB is the identity; skip its work (and forget its state).
        if (g == 0.0f)
        {
            // Old filter memory would otherwise sound when the gain next leaves 0 dB.
            b.z1[0] = b.z1[1] = b.z2[0] = b.z2[1] = 0.0f;
            continue;
        }

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* data = buffer->getWritePointer (ch, rc.bufferStartSample);
            float z1 = b.z1[ch], z2 = b.z2[ch];
            for (int i = 0; i < rc.bufferNumSamples; ++i)
            {
                const float x = data[i];
                // Transposed direct form II: two memory values per channel suffice. z1 must be
                // updated before z2, because it needs the previous z2.
                const float y = b.b0 * x + z1;
                z1 = b.b1 * x - b.a1 * y + z2;
                z2 = b.b2 * x - b.a2 * y;
                data[i] = y;
            }
            b.z1[ch] = z1;
            b.z2[ch] = z2;
        }
    }
}

void EqualiserPlugin::resetToFlat()
{
    // Going through setParameter notifies listeners for each parameter; the coefficients follow at
    // the next block.
    for (auto* p : getAutomatableParameters())
        p->setParameter (p->getDefaultValue(), juce::sendNotificationSync);
}

} // namespace orvel::engine
