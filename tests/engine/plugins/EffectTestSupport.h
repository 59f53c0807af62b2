#pragma once

// Effect and instrument sound tests: a source plug-in that plays a prepared signal, signal
// makers and measurements (RMS in dB, single-frequency amplitude, spectral peak).

#include "engine/playback/RenderTestSupport.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <memory>
#include <vector>

namespace orvel::engine::test
{

/** "orvel_test_player": adds a prepared mono signal to both channels, from sample 0 of the
    render on, then silence. */
class SignalPlayerPlugin : public Plugin
{
public:
    static constexpr const char* xmlTypeName = "orvel_test_player";

    explicit SignalPlayerPlugin (const PluginCreationInfo& info) : Plugin (info) {}

    juce::String getName() const override { return "Signal Player"; }
    juce::String getPluginType() override { return xmlTypeName; }
    bool producesAudioWhenNoAudioInput() override { return true; }
    void restorePluginStateFromValueTree (const juce::ValueTree&) override {}

    void initialise (const PluginInitialisationInfo&) override { position = 0; }

    void applyToBuffer (const PluginRenderContext& rc) override
    {
        if (rc.destBuffer == nullptr)
            return;
        const int available = juce::jlimit (0, rc.bufferNumSamples, (int) signal.size() - position);
        if (available > 0)
            for (int ch = 0; ch < rc.destBuffer->getNumChannels(); ++ch)
                juce::FloatVectorOperations::add (rc.destBuffer->getWritePointer (ch, rc.bufferStartSample),
                                                  signal.data() + position, available);
        position += rc.bufferNumSamples;
    }

    std::vector<float> signal;
    int position = 0;
};

inline std::vector<float> sine (double hz, double seconds, float amplitude = 0.5f, double rate = 44100.0)
{
    std::vector<float> s ((size_t) (seconds * rate));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (double) i / rate);
    return s;
}

inline std::vector<float> impulse (double seconds = 0.0, double rate = 44100.0)
{
    std::vector<float> s ((size_t) juce::jmax (1.0, seconds * rate));
    s[0] = 1.0f;
    return s;
}

inline float rmsDb (const juce::AudioBuffer<float>& b, int channel, int start, int num)
{
    return juce::Decibels::gainToDecibels (b.getRMSLevel (channel, start, num), -200.0f);
}

/** Amplitude of one frequency in a window (Goertzel-style projection, Hann-free: use whole cycles). */
inline double amplitudeAt (const float* x, int num, double hz, double rate)
{
    double re = 0.0, im = 0.0;
    for (int i = 0; i < num; ++i)
    {
        const double w = juce::MathConstants<double>::twoPi * hz * i / rate;
        re += x[i] * std::cos (w);
        im += x[i] * std::sin (w);
    }
    return 2.0 * std::sqrt (re * re + im * im) / num;
}

/** The frequency of the strongest bin of a Hann-windowed FFT, refined by parabolic interpolation. */
inline double fftPeakHz (const float* x, double rate, int order = 14)
{
    const int n = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> data ((size_t) n * 2, 0.0f);
    for (int i = 0; i < n; ++i)
        data[(size_t) i] = x[i] * (0.5f - 0.5f * (float) std::cos (juce::MathConstants<double>::twoPi * i / (n - 1)));
    fft.performFrequencyOnlyForwardTransform (data.data());
    int best = 1;
    for (int i = 2; i < n / 2 - 1; ++i)
        if (data[(size_t) i] > data[(size_t) best])
            best = i;
    const double a = std::log (data[(size_t) best - 1] + 1e-12), b = std::log (data[(size_t) best] + 1e-12),
                 c = std::log (data[(size_t) best + 1] + 1e-12);
    const double shift = 0.5 * (a - c) / (a - 2.0 * b + c);
    return (best + shift) * rate / n;
}

/** (max - min) / mean of the RMS of consecutive windows: how much the level moves over time. */
inline double levelModulation (const juce::AudioBuffer<float>& b, int channel, int start, int end, int window)
{
    double lo = 1e9, hi = 0.0, sum = 0.0;
    int count = 0;
    for (int s = start; s + window <= end; s += window)
    {
        const double r = b.getRMSLevel (channel, s, window);
        lo = juce::jmin (lo, r);
        hi = juce::jmax (hi, r);
        sum += r;
        ++count;
    }
    return count > 0 && sum > 0.0 ? (hi - lo) / (sum / count) : 0.0;
}

/** An engine with the test plug-ins and the signal player registered, and one track playing
    the player into the plug-ins inserted after it. */
struct PlayerEdit
{
    PlayerEdit()
    {
        t.engine.getPluginManager().createBuiltInType<SignalPlayerPlugin>();
        track = edit->insertNewAudioTrack();
        player = insertAtStart<SignalPlayerPlugin> (*edit, *track, SignalPlayerPlugin::xmlTypeName);
    }

    /** Inserts a plug-in right after the player (before volume and meter). */
    Plugin::Ptr addAfterPlayer (const juce::String& type)
    {
        auto p = edit->getPluginCache().createNewPlugin (type);
        track->getPluginList().insertPlugin (p, track->getPluginList().indexOf (player.get()) + 1);
        return p;
    }

    juce::AudioBuffer<float> render (double seconds, double rate = 44100.0, int block = 64)
    {
        return OfflineRenderer::renderToBuffer (*edit, renderOptions (seconds, rate, block));
    }

    SoundTestEngine t;
    std::unique_ptr<Edit> edit = t.newEdit();
    AudioTrack* track = nullptr;
    juce::ReferenceCountedObjectPtr<SignalPlayerPlugin> player;
};

} // namespace orvel::engine::test
