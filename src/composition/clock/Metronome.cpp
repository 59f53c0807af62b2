#include "composition/clock/Metronome.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace orvel
{

namespace
{

constexpr double accentLengthMs = 35.0;
constexpr double normalLengthMs = 25.0;

// Beats beyond this cannot be turned into a beat number safely; nothing that large is a real
// clock position, so such blocks stay silent.
constexpr double maxBeatMagnitude = 1.0e15;

// A move of the clock back by more than this many beats between two blocks is a jump.
constexpr double rearmDistance = 0.5;

int samplesFor (double seconds, double rate, int minimum) noexcept
{
    return (int) std::clamp (seconds * rate, (double) minimum, (double) Metronome::maxClickSamples);
}
} // namespace

//==============================================================================
void Metronome::setGain (float newGain) noexcept
{
    if (std::isfinite (newGain))
        gain.store (std::clamp (newGain, 0.0f, 1.0f), std::memory_order_relaxed);
}

void Metronome::setBeatsPerBar (int beats) noexcept
{
    beatsPerBar.store (std::max (1, beats), std::memory_order_relaxed);
}

void Metronome::setBeat (double newBeat) noexcept
{
    if (std::isfinite (newBeat))
        beat.store (newBeat, std::memory_order_relaxed);
}

void Metronome::setTempo (double bpm) noexcept
{
    if (std::isfinite (bpm) && bpm > 0.0)
        tempo.store (bpm, std::memory_order_relaxed);
}

//==============================================================================
void Metronome::buildClick (Click& click, double rate, double frequency, float level, double lengthMs, int attack) noexcept
{
    const int length = samplesFor (lengthMs / 1000.0, rate, 1);
    click.count = length;

    for (int i = 0; i < length; ++i)
    {
        const double envelope = i < attack ? (double) i / attack
                                           : std::exp (-12.0 * (i - attack) / length);
        click.samples[(size_t) i] = (float) (std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate)
                                             * envelope * level);
    }

    std::fill (click.samples.begin() + length, click.samples.end(), 0.0f);
}

void Metronome::prepare (double rate)
{
    if (! (std::isfinite (rate) && rate > 0.0))
        return;

    for (std::int32_t expected = 0; ! clickLock.compare_exchange_weak (expected, 1, std::memory_order_acquire); expected = 0)
        std::this_thread::yield();

    const int attack = std::max (1, samplesFor (0.001, rate, 0));
    buildClick (preparedAccent, rate, accentFrequency, accentLevel, accentLengthMs, attack);
    buildClick (preparedNormal, rate, normalFrequency, normalLevel, normalLengthMs, attack);
    preparedRate = rate;

    clickLock.store (0, std::memory_order_release);
    newClicksReady.store (true, std::memory_order_release);
}

void Metronome::adoptNewClicks() noexcept
{
    std::int32_t expected = 0;
    if (! clickLock.compare_exchange_strong (expected, 1, std::memory_order_acquire))
        return;   // prepare is writing; take them in a later block

    const auto copyClick = [] (const Click& from, Click& to)
    {
        std::copy_n (from.samples.begin(), from.count, to.samples.begin());
        to.count = from.count;
    };

    copyClick (preparedAccent, accentClick);
    copyClick (preparedNormal, normalClick);
    sampleRate = preparedRate;
    currentClick = Playing::none;
    clickPosition = 0;
    newClicksReady.store (false, std::memory_order_relaxed);

    clickLock.store (0, std::memory_order_release);
}

const Metronome::Click* Metronome::currentClickData() const noexcept
{
    switch (currentClick)
    {
        case Playing::accent: return &accentClick;
        case Playing::normal: return &normalClick;
        case Playing::none:   break;
    }
    return nullptr;
}

//==============================================================================
void Metronome::render (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, double rate) noexcept
{
    if (numSamples <= 0 || ! (rate > 0.0))
        return;

    const int numChannels = buffer.getNumChannels();
    if (numChannels > 0)
    {
        // Never write outside the buffer, whatever the caller asked for.
        if (startSample < 0 || startSample >= buffer.getNumSamples())
            return;
        numSamples = std::min (numSamples, buffer.getNumSamples() - startSample);
    }

    if (newClicksReady.load (std::memory_order_acquire))
        adoptNewClicks();

    if (sampleRate != rate)
    {
        rateMismatch.store (true, std::memory_order_relaxed);
        currentClick = Playing::none;
        armed = false;
        return;
    }

    rateMismatch.store (false, std::memory_order_relaxed);

    if (! playing.load (std::memory_order_relaxed))
    {
        armed = false;
        currentClick = Playing::none;
        return;
    }

    const double blockBeat = beat.load (std::memory_order_relaxed);
    if (std::abs (blockBeat) > maxBeatMagnitude)
        return;

    // The clock was moved back while playing (a jump to an earlier position): start counting
    // from the new position, or nothing would click until the old position is passed again.
    // Small steps back (phase nudges) keep the count so that a beat is not clicked twice.
    if (armed && blockBeat < previousBlockBeat - rearmDistance)
        armed = false;
    previousBlockBeat = blockBeat;

    if (! armed)
    {
        lastBeatIndex = (std::int64_t) std::floor (blockBeat) - 1;
        currentClick = Playing::none;
        clickPosition = 0;
        armed = true;
    }

    int offset = 0;
    const double beatsPerSample = tempo.load (std::memory_order_relaxed) / 60.0 / rate;

    const bool switchedOn = enabled.load (std::memory_order_relaxed);

    if ((switchedOn || blockBeat < 0.0) && beatsPerSample > 0.0)
    {
        const double blockEnd = blockBeat + numSamples * beatsPerSample;
        // The first beat after the last clicked one that is not already behind the block.
        const auto next = std::max (lastBeatIndex + 1, (std::int64_t) std::ceil (blockBeat));

        // Switched off, only count-in beats click: a block that starts just before beat 0 must
        // not click beat 0 itself.
        if ((double) next < blockEnd && (switchedOn || next < 0))
        {
            offset = std::clamp ((int) ((double) (next - blockBeat) / beatsPerSample + 0.5), 0, numSamples - 1);

            const std::int64_t bar = std::max (1, beatsPerBar.load (std::memory_order_relaxed));
            const bool downbeat = ((next % bar) + bar) % bar == 0;
            currentClick = downbeat ? Playing::accent : Playing::normal;
            clickPosition = 0;
            lastBeatIndex = next;
        }
    }

    const Click* click = currentClickData();
    if (click == nullptr || click->count <= 0)
        return;

    const int toPlay = std::min (numSamples - offset, click->count - clickPosition);
    if (toPlay > 0)
    {
        const float level = gain.load (std::memory_order_relaxed);
        const float* source = click->samples.data() + clickPosition;

        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto* destination = buffer.getWritePointer (channel, startSample + offset);   // marks the buffer not clear
            for (int i = 0; i < toPlay; ++i)
                destination[i] += source[i] * level;
        }

        clickPosition += toPlay;
    }

    if (clickPosition >= click->count)
        currentClick = Playing::none;
}

} // namespace orvel
