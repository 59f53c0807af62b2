/*
 * Plays many short, overlapping grains cut from a snapshot of audio. Notes from the block's MIDI
 * and from the pushed-message queue start grains, as does a free-running clock; the render call
 * adds the active grains into the cleared output and publishes a summary for display. The setters
 * do not touch grains, generator or countdown: they leave atomic values and request flags, which
 * applyToBuffer takes up. Its order matters: snapshot, requests, messages, clock, grains, display
 * values.
 */
#include "audio/instruments/GranularPlugin.h"

#include "base/Logger.h"
#include "engine/playback/MidiMessageArray.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvel
{

GranularPlugin::GranularPlugin (const engine::PluginCreationInfo& info)
    : OwnEnginePlugin (info), current (NodeAudioSnapshot::getEmpty().get())
{
}

GranularPlugin::~GranularPlugin() = default;

void GranularPlugin::initialise (const engine::PluginInitialisationInfo& info)
{
    // A rate that is not a positive number starts no free-running grains and gives minimal grains.
    const double rate = std::isfinite (info.sampleRate) && info.sampleRate > 0.0 ? info.sampleRate : 0.0;
    deviceRate.store (rate, std::memory_order_relaxed);
    // countdown belongs to the render call, so a flag asks for the reset there.
    countdownResetRequested.store (true);
    // Live playback carries its random draws on; an offline render starts them from the first
    // state (unless a state was handed over for it), so that two renders are the same.
    if (info.isRendering && ! generatorStatePending.load())
        setGeneratorState (initialGeneratorState);
    const auto snapshot = slot.load();
    ORVEL_LOG_INFO ("GranularPlugin::initialise  -  device SR=%.0f, buffer=%s", info.sampleRate,
                    snapshot->getNumSamples() > 0 ? "valid" : "empty");
}

void GranularPlugin::setAudioSnapshot (std::shared_ptr<const NodeAudioSnapshot> snapshot)
{
    storeNodeAudioSnapshot (slot, std::move (snapshot));
}

void GranularPlugin::pushMidi (const juce::MidiMessage& message) noexcept
{
    const int numBytes = message.getRawDataSize();
    // The lock is for writers among themselves. juce::AbstractFifo supports one writer and one
    // reader, and the render call reads without taking this lock.
    const juce::SpinLock::ScopedLockType lock (writerLock);
    if (numBytes >= 1 && numBytes <= 3 && fifo.getFreeSpace() > 0)
    {
        const auto scope = fifo.write (1);
        auto& entry = queue[(size_t) scope.startIndex1];
        std::memcpy (entry.data, message.getRawData(), (size_t) numBytes);
        entry.numBytes = (std::uint8_t) numBytes;
        // The write position moves when the scope ends, after the bytes are in place.
        return;
    }
    dropped.fetch_add (1, std::memory_order_relaxed);
}

void GranularPlugin::store (std::atomic<float>& field, float value, SettingRange range) noexcept
{
    // NaN needs the explicit test, since std::clamp would hand it through.
    field.store (std::isfinite (value) ? std::clamp (value, range.minimum, range.maximum) : range.defaultValue,
                 std::memory_order_relaxed);
}

void GranularPlugin::setMode (int newMode) noexcept
{
    if (mode.exchange (newMode) != newMode)
        resetRequested.store (true);
}

void GranularPlugin::setPlaying (bool isPlaying) noexcept
{
    const bool was = playing.exchange (isPlaying);
    if (was && ! isPlaying)
        resetRequested.store (true);
}

void GranularPlugin::setGeneratorState (std::uint32_t newState) noexcept
{
    // The value goes in before the flag, so a render call that sees the flag also finds this
    // state.
    pendingGeneratorState.store (newState, std::memory_order_relaxed);
    generatorStatePending.store (true);
}

// Gain over a grain's life, with v from 0 at its start to 1 at its end. The triangle gives 0.5 at
// 0.25; the trapezoid ramps over 15 % at both ends, giving 0.2 at 0.03. Other types stay at 1.
float GranularPlugin::envelopeAt (int type, float v) noexcept
{
    switch (type)
    {
        case hannEnvelope:      return 0.5f * (1.0f - std::cos (juce::MathConstants<float>::twoPi * v));
        case triangleEnvelope:  return v < 0.5f ? 2.0f * v : 2.0f * (1.0f - v);
        case trapezoidEnvelope:
            if (v < 0.15f)
                return v / 0.15f;
            if (v > 0.85f)
                return (1.0f - v) / 0.15f;
            return 1.0f;
        default:                return 1.0f;
    }
}

float GranularPlugin::nextDraw() noexcept
{
    // Relies on unsigned arithmetic wrapping on overflow. The low 23 bits divided by 2^23 fit a
    // float exactly and give 0 up to just below 1.
    generator = generator * 1664525u + 1013904223u;
    return (float) (generator & 0x7fffffu) * (1.0f / 8388608.0f);
}

void GranularPlugin::startGrain (int note, float grainGain, double grainRate) noexcept
{
    const int numSamples = current->getNumSamples();
    if (numSamples <= 0)
        return;

    Grain* chosen = nullptr;
    for (auto& g : grains)
        if (! g.active)
        {
            chosen = &g;
            break;
        }

    if (chosen == nullptr)
    {
        // All sound: the grain nearest its end makes way (the lowest index on a tie).
        double best = -1.0;
        for (auto& g : grains)
        {
            // A grain at 900 of 1000 samples (0.9) gives way before one at 1000 of 4000 (0.25).
            const double progress = g.length < 1 ? 1.0 : (double) g.age / (double) g.length;
            if (progress > best)
            {
                best = progress;
                chosen = &g;
            }
        }
    }

    // All three draws are made whatever the settings, so turning scatter or pan spread to 0 does
    // not shift the random sequence of later grains.
    const float u1 = nextDraw();
    const float u2 = nextDraw();
    const float u3 = nextDraw();

    // With position 0.5 and scatter 0.2, grains start between 0.4 and 0.6 of the audio.
    const float at = std::clamp (getPosition() + (u1 - 0.5f) * getScatter(), 0.0f, 1.0f);
    const double rate = deviceRate.load (std::memory_order_relaxed);
    const double lengthSamples = (double) getGrainSize() / 1000.0 * rate;

    auto& g = *chosen;
    g.active = true;
    g.start = (double) at * (double) numSamples;
    // 50 ms at 48000 Hz is 2400 samples; the minimum also covers a device rate of 0.
    g.length = std::max (minGrainLength, (int) lengthSamples);
    g.age = 0;
    g.rate = std::isfinite (grainRate) ? grainRate : 1.0;
    g.gain = grainGain;
    g.pan = std::clamp ((u2 - 0.5f) * 2.0f * getPanSpread(), -1.0f, 1.0f);
    // A draw stays below 1, so probability 1 reverses every grain and 0 none.
    g.reverse = u3 < getReverseProbability();
    g.note = note;
}

void GranularPlugin::handleMessage (const std::uint8_t* data, int numBytes) noexcept
{
    if (numBytes < 1)
        return;
    const int type = data[0] & 0xf0;
    if (numBytes >= 3 && type == 0x90 && data[2] > 0)
    {
        // Note 60 plays at the original pitch; note 72 doubles the read rate, and a pitch of -12
        // brings it back to 1.
        const double rate = std::exp2 (((double) data[1] - 60.0) / 12.0) * std::exp2 ((double) getPitch() / 12.0);
        startGrain (data[1], (float) data[2] / 127.0f, rate);
    }
    else if (numBytes >= 3 && (type == 0x80 || type == 0x90))
    {
        // Note-ons of velocity 0 arrive here too, as MIDI treats them as note-offs. Free-running
        // grains carry note -1, which no data byte equals.
        for (auto& g : grains)
            if (g.active && g.note == data[1])
                g.active = false;
    }
    else if (numBytes >= 3 && type == 0xb0 && (data[1] == 123 || data[1] == 120))
    {
        // Controllers 123 and 120 are MIDI's all notes off and all sound off; free-running grains
        // stop as well.
        for (auto& g : grains)
            g.active = false;
    }
}

void GranularPlugin::runDensityClock (int numSamples) noexcept
{
    const double rate = deviceRate.load (std::memory_order_relaxed);
    const double grainsPerSecond = getDensity();
    if (mode.load() != 0 || ! isPlaying() || ! (grainsPerSecond > 0.0) || ! (rate > 0.0))
        return;
    const double interval = rate / grainsPerSecond;
    // An infinite density would give an interval of 0, and the loop below would not end.
    if (! (interval > 0.0))
        return;

    const double freeRate = std::exp2 ((double) getPitch() / 12.0);
    countdown -= numSamples;
    // The overshoot carries over and keeps the average rate. At 20 grains a second and 48000 Hz
    // the interval is 2400, varied by up to 10 %: from 0, a 512-sample block leads to -512, a
    // grain starts and, without variation, 1888 remain.
    while (countdown <= 0.0)
    {
        startGrain (-1, 1.0f, freeRate);
        countdown += (1.0 + ((double) nextDraw() - 0.5) * 0.2) * interval;
    }
}

void GranularPlugin::renderGrain (Grain& g, juce::AudioBuffer<float>* dest, int s0, int numSamples, double ratio,
                                  int envelope, float playerGain) noexcept
{
    const auto* audio = current->audio.get();
    const int sourceSamples = current->getNumSamples();
    const int sourceChannels = current->getNumChannels();
    const int destChannels = dest != nullptr ? dest->getNumChannels() : 0;
    const bool readable = audio != nullptr && sourceSamples > 0 && sourceChannels > 0;

    // Equal-power pan: -1 gives angle 0 and left gain 1, the centre about 0.707 on both sides.
    const float angle = (g.pan + 1.0f) * juce::MathConstants<float>::pi * 0.25f;
    const float leftGain = std::cos (angle);
    const float rightGain = std::sin (angle);
    const double step = g.rate * ratio;
    const double span = (double) sourceSamples;
    const float baseGain = g.gain * playerGain;

    for (int i = 0; i < numSamples; ++i)
    {
        // A grain that ends exactly with the block stays active until the next block finds it
        // here.
        if (g.age >= g.length)
        {
            g.active = false;
            return;
        }

        if (readable && destChannels > 0)
        {
            const float v = std::clamp ((float) g.age / (float) g.length, 0.0f, 1.0f);
            const float amplitude = envelopeAt (envelope, v) * baseGain;
            const int k = g.reverse ? g.length - g.age : g.age;

            // Wraps around the audio, which also brings into range a start chosen in an earlier,
            // longer snapshot.
            double read = std::fmod (g.start + (double) k * step, span);
            if (read < 0.0)
                read += span;
            if (! (read < span) || ! (read >= 0.0))
                read = 0.0;  // rounding at the end of the audio, or a read that is not a number
            const int p = (int) read;
            // The last sample blends into the first: with 1000 samples, 999.25 reads a quarter of
            // the way from sample 999 to sample 0.
            const int q = p + 1 < sourceSamples ? p + 1 : 0;
            const float frac = (float) (read - (double) p);

            for (int c = 0; c < destChannels; ++c)
            {
                const float* src = audio->getReadPointer (std::min (c, sourceChannels - 1));
                const float a = src[p];
                const float value = a + (src[q] - a) * frac;
                dest->getWritePointer (c)[s0 + i] += value * amplitude * (c == 0 ? leftGain : rightGain);
            }
        }
        // Counts even when nothing can be read, so grains still run out.
        ++g.age;
    }
}

void GranularPlugin::publishDisplayValues() noexcept
{
    std::uint64_t mask = 0;
    double sum = 0.0;
    int count = 0;
    const int sourceSamples = current->getNumSamples();
    const double divisor = sourceSamples < 2 ? 1.0 : (double) sourceSamples;
    for (size_t i = 0; i < grains.size(); ++i)
        if (grains[i].active)
        {
            // One bit per grain, which limits the pool to 64.
            mask |= std::uint64_t { 1 } << i;
            sum += grains[i].start / divisor;
            ++count;
        }

    activeGrainMask.store (mask, std::memory_order_relaxed);
    if (count > 0)
        meanGrainPosition.store ((float) (sum / count), std::memory_order_relaxed);
}

void GranularPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    auto* dest = rc.destBuffer;
    if (dest == nullptr)
        return;

    // Taken once per block, so the grains of a block read the same audio.
    current = &slot.acquire();

    if (generatorStatePending.exchange (false))
        generator = pendingGeneratorState.load (std::memory_order_relaxed);
    if (countdownResetRequested.exchange (false))
        countdown = 0.0;
    if (resetRequested.exchange (false))
    {
        for (auto& g : grains)
            g.active = false;
        countdown = 0.0;
    }

    const int s0 = rc.bufferStartSample;
    const int numSamples = rc.bufferNumSamples;
    for (int c = 0; c < dest->getNumChannels(); ++c)
        dest->clear (c, s0, numSamples);

    if (const auto* midi = rc.bufferForMidiMessages)
        for (int i = 0; i < midi->size(); ++i)
            handleMessage (midi->getData (i), midi->getNumBytes (i));

    // Messages pushed after this count wait for the next block. The ring buffer may split the
    // ready ones into two runs, read in order.
    const int ready = fifo.getNumReady();
    if (ready > 0)
    {
        const auto scope = fifo.read (ready);
        for (int i = 0; i < scope.blockSize1; ++i)
        {
            const auto& m = queue[(size_t) (scope.startIndex1 + i)];
            handleMessage (m.data, m.numBytes);
        }
        for (int i = 0; i < scope.blockSize2; ++i)
        {
            const auto& m = queue[(size_t) (scope.startIndex2 + i)];
            handleMessage (m.data, m.numBytes);
        }
    }

    runDensityClock (numSamples);

    const double device = deviceRate.load (std::memory_order_relaxed);
    const double sourceRate = current->sampleRate;
    // Source samples per output sample: 44100 Hz audio on a 48000 Hz device advances by 0.91875.
    const double ratio = device > 0.0 && std::isfinite (sourceRate) && sourceRate > 0.0 ? sourceRate / device : 1.0;
    const int envelope = getEnvelopeType();
    const float playerGain = getGain();
    for (auto& g : grains)
        if (g.active)
            renderGrain (g, dest, s0, numSamples, ratio, envelope, playerGain);

    publishDisplayValues();
}

} // namespace orvel
