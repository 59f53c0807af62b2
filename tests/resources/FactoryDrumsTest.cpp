/*
 * Checks the drum kit's samples as the build wrote them. For each slot the test looks up the
 * sample's name, reads the WAV through readDrum and checks its format, length, peak and envelope.
 * The buffers are kept until that loop ends, because a second pass compares each pair of drums.
 */
#include "TestSupport.h"
#include "core/project/InternalPluginHelpers.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace factoryDrumsTest
{

using namespace orvel;

namespace
{
juce::File builtDrumFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory()
        .getParentDirectory()
        .getChildFile ("OrvelResources")
        .getChildFile ("pettor_drums");
}

struct Drum
{
    double rate = 0.0;
    int bits = 0;
    juce::AudioBuffer<float> audio;
};

Drum readDrum (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // The reader takes over the stream, and true has the stream deleted when no reader can be
    // made. The Drum then has no channels, which the test's two-channel assertion stops before
    // channel 1 is read.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    Drum d;
    if (reader == nullptr)
        return d;
    d.rate = reader->sampleRate;
    d.bits = (int) reader->bitsPerSample;
    d.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&d.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    return d;
}
} // namespace

// The drum synth's Default Kit (attack + hold + decay of each channel, plus a 50 ms tail).
TEST (FactoryDrums, EightHitsOfTheDrumSynthsDefaultKit)
{
    // Indexed by slot, so the order must be the kit's. The first, 0.451 s, is 0.401 s of envelope
    // plus the tail and comes to 21648 frames, give or take 2.
    const double seconds[] = { 0.451, 0.251, 0.101, 0.451, 0.201, 0.401, 1.551, 0.851 };
    std::vector<juce::AudioBuffer<float>> drums;
    for (int slot = 0; slot < numPettorKitSlots; ++slot)
    {
        const auto file = builtDrumFolder().getChildFile (juce::String (getPettorKitSlot (slot).factorySample) + ".wav");
        SCOPED_TRACE (file.getFullPathName().toStdString());
        const auto d = readDrum (file);
        ASSERT_EQ (d.audio.getNumChannels(), 2);
        EXPECT_EQ (d.rate, 48000.0);
        EXPECT_EQ (d.bits, 24);
        EXPECT_NEAR (d.audio.getNumSamples(), seconds[slot] * 48000.0, 2.0);
        const float peak = juce::jmax (d.audio.getMagnitude (0, 0, d.audio.getNumSamples()),
                                       d.audio.getMagnitude (1, 0, d.audio.getNumSamples()));
        EXPECT_NEAR (juce::Decibels::gainToDecibels (peak), -3.0f, 0.05f);
        // A hit: loud at the start, silent at the end.
        const int n = d.audio.getNumSamples();
        EXPECT_GT (d.audio.getMagnitude (0, 0, n / 4), 0.1f);
        // The last 1000 frames, about 21 ms, lie inside the 50 ms tail; the limit is -80 dBFS.
        EXPECT_LT (d.audio.getMagnitude (0, n - 1000, 1000), 1.0e-4f);
        drums.push_back (d.audio);
    }

    // No two drums are the same sound: over their common length they differ somewhere.
    for (size_t a = 0; a < drums.size(); ++a)
        for (size_t b = a + 1; b < drums.size(); ++b)
        {
            float largestDifference = 0.0f;
            for (int i = 0; i < juce::jmin (drums[a].getNumSamples(), drums[b].getNumSamples()); ++i)
                largestDifference = juce::jmax (largestDifference, std::abs (drums[a].getSample (0, i) - drums[b].getSample (0, i)));
            EXPECT_GT (largestDifference, 0.05f) << a << " and " << b;
        }
}

} // namespace factoryDrumsTest
