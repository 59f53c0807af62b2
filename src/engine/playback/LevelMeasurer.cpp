/*
 * Records block peaks in a ring and lets each reader fetch the highest one since its last read.
 * The rendering thread fills a slot and then raises written; a Client compares that count with its
 * own positions, so readers never alter the ring or each other's state.
 */
#include "engine/playback/LevelMeasurer.h"

namespace orvel::engine
{

LevelMeasurer::~LevelMeasurer()
{
    // Turns the clients' weak references null, so a later read returns silence.
    masterReference.clear();
}

void LevelMeasurer::addClient (Client& c)
{
    c.measurer = this;
    const auto now = written.load (std::memory_order_acquire);
    // Starting at the current count hides peaks recorded before the client joined.
    c.readPosition.fill (now);
}

void LevelMeasurer::removeClient (Client& c)
{
    // The client may have been added to another measurer since; that link must stay.
    if (c.measurer.get() == this)
        c.measurer = nullptr;
}

void LevelMeasurer::processPeaks (const float* peaks, int numChannels) noexcept
{
    const auto index = written.load (std::memory_order_relaxed);
    auto& slot = ring[(size_t) (index % ringSize)];
    for (int ch = 0; ch < maxChannels; ++ch)
    {
        // A mono source shows the same level on both sides.
        const float peak = numChannels > 0 ? peaks[juce::jmin (ch, numChannels - 1)] : 0.0f;
        slot[(size_t) ch].store (peak, std::memory_order_relaxed);
    }
    // Release order makes the peaks stored above visible to a reader that sees the new count.
    written.store (index + 1, std::memory_order_release);
}

void LevelMeasurer::processBuffer (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    float peaks[maxChannels] {};
    const int numChannels = juce::jmin (maxChannels, buffer.getNumChannels());
    for (int ch = 0; ch < numChannels; ++ch)
        peaks[ch] = buffer.hasBeenCleared() ? 0.0f : buffer.getMagnitude (ch, startSample, numSamples);
    processPeaks (peaks, numChannels);
}

float LevelMeasurer::readPeakSince (std::uint64_t& position, int channel) const noexcept
{
    // With 100 blocks written and a position of 10, reading covers blocks 36 to 99.
    const auto end = written.load (std::memory_order_acquire);
    // Blocks older than the ring are gone; read what is left.
    auto start = juce::jmax (position, end > (std::uint64_t) ringSize ? end - (std::uint64_t) ringSize : 0);
    float peak = 0.0f;
    for (auto i = start; i < end; ++i)
        peak = juce::jmax (peak, ring[(size_t) (i % ringSize)][(size_t) channel].load (std::memory_order_relaxed));
    position = end;
    return peak;
}

LevelMeasurer::Level LevelMeasurer::Client::getAndClearAudioLevel (int channel)
{
    Level level;
    level.time = juce::Time::getMillisecondCounterHiRes() * 0.001;
    auto* m = measurer.get();
    if (m == nullptr || ! juce::isPositiveAndBelow (channel, maxChannels))
        return level;

    // Each channel has its own position, so reading the left one does not use up the right one's
    // peaks.
    const float peak = m->readPeakSince (readPosition[(size_t) channel], channel);
    level.dB = juce::jmax (silenceDb, juce::Decibels::gainToDecibels (peak, silenceDb));
    return level;
}

} // namespace orvel::engine
