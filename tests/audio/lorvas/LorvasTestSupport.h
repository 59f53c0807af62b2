#pragma once

// The formant voice driven directly, block by block, and the spectrum measures its tests share.

#include "audio/OwnPluginTestSupport.h"
#include "audio/lorvas/LorvasPlugin.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvel::test
{

/** A formant voice plug-in created by the engine's factory, initialised and rendered directly. */
struct DirectLorvas
{
    explicit DirectLorvas (double rate = 48000.0, int blockSize = 512, int channels = 2)
        : sampleRate (rate), buffer (channels, blockSize)
    {
        plugin = dynamic_cast<LorvasPlugin*> (edit->getPluginCache().createNewPlugin (LorvasPlugin::xmlTypeName).get());
        engine::PluginInitialisationInfo info;
        info.sampleRate = rate;
        info.blockSizeSamples = blockSize;
        plugin->initialise (info);
        midi.reserve (256);
    }

    /** Sets a parameter-bound setting through its parameter (the binding pass would otherwise
        write the parameter's value back), any other setting directly. */
    void setting (const char* key, double value)
    {
        if (auto* p = plugin->getParameterByID (key))
            p->setParameter ((float) value, juce::sendNotification);
        plugin->setSettingValue (key, value);
    }

    void block (int numSamples = -1)
    {
        engine::PluginRenderContext rc;
        rc.destBuffer = &buffer;
        rc.bufferNumSamples = numSamples < 0 ? buffer.getNumSamples() : numSamples;
        rc.bufferForMidiMessages = &midi;
        plugin->applyToBuffer (rc);
        midi.clear();
    }

    void noteOn (int note, int velocity = 127, int channel = 1, double time = 0.0)
    {
        midi.addMidiMessage (juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity), time);
    }

    /** Renders `seconds` of channel 0 into one long signal (notes are added before calling). */
    std::vector<float> renderSeconds (double seconds)
    {
        std::vector<float> out;
        const int total = (int) (seconds * sampleRate);
        while ((int) out.size() < total)
        {
            block();
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
        }
        out.resize ((size_t) total);
        return out;
    }

    const LorvasVoice* voice (int index) const
    {
        return dynamic_cast<const LorvasVoice*> (plugin->getSynthesiser().getVoice (index));
    }

    double sampleRate;
    OwnPluginTestEngine t;
    std::unique_ptr<engine::Edit> edit = t.newEdit();
    juce::ReferenceCountedObjectPtr<LorvasPlugin> plugin;
    juce::AudioBuffer<float> buffer;
    engine::MidiMessageArray midi;
};

/** The magnitude spectrum of x[from..], averaged over Hann-windowed frames of 2^order samples
    with half-frame hops; bin k is k × rate / 2^order Hz. */
inline std::vector<double> averagedSpectrum (const std::vector<float>& x, size_t from, int order)
{
    const int n = 1 << order;
    juce::dsp::FFT fft (order);
    juce::dsp::WindowingFunction<float> window ((size_t) n, juce::dsp::WindowingFunction<float>::hann, false);
    std::vector<double> sum ((size_t) n / 2, 0.0);
    std::vector<float> frame ((size_t) n * 2);
    int frames = 0;
    for (size_t start = from; start + (size_t) n <= x.size(); start += (size_t) n / 2)
    {
        std::fill (frame.begin(), frame.end(), 0.0f);
        std::copy_n (x.begin() + (long) start, n, frame.begin());
        window.multiplyWithWindowingTable (frame.data(), (size_t) n);
        fft.performFrequencyOnlyForwardTransform (frame.data());
        for (size_t k = 0; k < sum.size(); ++k)
            sum[k] += frame[k];
        ++frames;
    }
    for (auto& v : sum)
        v /= juce::jmax (1, frames);
    return sum;
}

/** The frequency of the largest bin between lo and hi Hz, refined by a parabola through it and
    its neighbours. */
inline double peakFrequency (const std::vector<double>& spectrum, double rate, double lo, double hi)
{
    const double binHz = rate / (2.0 * (double) spectrum.size());
    const auto first = (size_t) std::ceil (lo / binHz), last = juce::jmin (spectrum.size() - 2, (size_t) std::floor (hi / binHz));
    size_t best = first;
    for (size_t k = first; k <= last; ++k)
        if (spectrum[k] > spectrum[best])
            best = k;
    const double a = spectrum[best - 1], b = spectrum[best], c = spectrum[best + 1];
    const double denominator = a - 2.0 * b + c;
    const double shift = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
    return ((double) best + juce::jlimit (-0.5, 0.5, shift)) * binHz;
}

/** The frequencies of the `count` strongest local maxima of the spectrum between lo and hi Hz,
    after smoothing over `smoothBins` bins either side, at least `minSpacingHz` apart, in
    ascending order. */
inline std::vector<double> strongestPeaks (const std::vector<double>& spectrum, double rate, double lo, double hi, int count,
                                           int smoothBins, double minSpacingHz)
{
    const double binHz = rate / (2.0 * (double) spectrum.size());
    std::vector<double> smooth (spectrum.size(), 0.0);
    for (size_t k = (size_t) smoothBins; k + (size_t) smoothBins < spectrum.size(); ++k)
    {
        double s = 0.0;
        for (int j = -smoothBins; j <= smoothBins; ++j)
            s += spectrum[(size_t) ((long) k + j)];
        smooth[k] = s / (2 * smoothBins + 1);
    }
    std::vector<std::pair<double, double>> maxima; // level, frequency
    for (size_t k = juce::jmax ((size_t) 1, (size_t) (lo / binHz)); k + 1 < smooth.size() && (double) k * binHz <= hi; ++k)
        if (smooth[k] > smooth[k - 1] && smooth[k] >= smooth[k + 1])
            maxima.push_back ({ smooth[k], (double) k * binHz });
    std::sort (maxima.begin(), maxima.end(), [] (auto& a, auto& b) { return a.first > b.first; });
    std::vector<double> chosen;
    for (const auto& [level, hz] : maxima)
    {
        bool farEnough = true;
        for (double c : chosen)
            farEnough = farEnough && std::abs (c - hz) >= minSpacingHz;
        if (farEnough)
            chosen.push_back (hz);
        if ((int) chosen.size() == count)
            break;
    }
    std::sort (chosen.begin(), chosen.end());
    return chosen;
}

} // namespace orvel::test
