/*
 * Checks the nine built wave files as audio, then as library entries. The first test reads each
 * file whole into memory, measures its format, level and loop seam, and keeps the buffers so that
 * it can compare them in pairs afterwards. The second test points a content locator at the same
 * folder and reads the names that the library gives to what the locator returns. Both need the
 * content folder to have been built before the program runs.
 */
#include "TestSupport.h"
#include "composition/nodes/samples/WaveLibrary.h"
#include "base/FactoryResources.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace factoryWavesTest
{

using namespace orvel;

namespace
{
/** The factory content folder as the build laid it out beside the program. */
juce::File builtFactoryFolder()
{
    // For a program at out/tests/run the two parent steps give out, so the folder is
    // out/OrvelResources.
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory()
        .getParentDirectory()
        .getChildFile ("OrvelResources");
}

struct Wave
{
    double rate = 0.0;
    int bits = 0;
    juce::AudioBuffer<float> audio;
};

Wave readWave (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // The reader takes over the released stream, and true has the format delete it if no reader
    // can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    Wave w;
    // The zero channels of this default result stop the test at its channel check.
    if (reader == nullptr)
        return w;
    w.rate = reader->sampleRate;
    w.bits = (int) reader->bitsPerSample;
    w.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&w.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    return w;
}

float rms (const juce::AudioBuffer<float>& b)
{
    double sum = 0.0;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            sum += (double) b.getSample (ch, i) * b.getSample (ch, i);
    // The floor of 1 gives an empty buffer a level of 0 instead of dividing zero by zero.
    return (float) std::sqrt (sum / juce::jmax (1, b.getNumChannels() * b.getNumSamples()));
}

// Ignores both requests and never calls back, so no dialog opens during the test.
class NoPicker : public resources::FactoryContentPicker
{
public:
    void showMissingContentBox (juce::Component*, const juce::String&, const juce::String&, std::function<void (bool)>) override {}
    void chooseFolder (const juce::String&, const juce::File&, std::function<void (const juce::File&)>) override {}
};
} // namespace

TEST (FactoryWaves, NineTwoBarLoopsAtOneLevel)
{
    const auto folder = builtFactoryFolder().getChildFile ("waves");
    std::vector<juce::AudioBuffer<float>> loops;
    for (int k = 1; k <= 9; ++k)
    {
        const auto file = folder.getChildFile (juce::String (k).paddedLeft ('0', 2) + ".wav");
        SCOPED_TRACE (file.getFullPathName().toStdString());
        const auto w = readWave (file);
        // Fatal, because the seam check below reads channels 0 and 1.
        ASSERT_EQ (w.audio.getNumChannels(), 2);
        EXPECT_EQ (w.rate, 48000.0);
        EXPECT_EQ (w.bits, 24);
        // Eight beats of 0.5 s are 4 s, and 4 x 48000 is 192000 frames.
        EXPECT_EQ (w.audio.getNumSamples(), 192000) << "two bars at 120 BPM";

        const float peak = w.audio.getMagnitude (0, w.audio.getNumSamples());
        // A level of -1 dB is a peak gain of about 0.891.
        EXPECT_NEAR (juce::Decibels::gainToDecibels (peak), -1.0f, 0.05f);
        EXPECT_GT (juce::Decibels::gainToDecibels (rms (w.audio)), -30.0f) << "a loop of mostly silence";

        // The wrap from the last frame to the first is no larger a step than the loop takes inside.
        const int n = w.audio.getNumSamples();
        for (int ch = 0; ch < 2; ++ch)
        {
            float largestStep = 0.0f;
            for (int i = 1; i < n; ++i)
                largestStep = juce::jmax (largestStep, std::abs (w.audio.getSample (ch, i) - w.audio.getSample (ch, i - 1)));
            EXPECT_LE (std::abs (w.audio.getSample (ch, 0) - w.audio.getSample (ch, n - 1)), largestStep) << "click at the loop point";
        }
        loops.push_back (w.audio);
    }

    // No two waves are the same sound at another level.
    for (size_t a = 0; a < loops.size(); ++a)
        for (size_t b = a + 1; b < loops.size(); ++b)
        {
            // If one wave is g times the other, ab is g * aa and bb is g * g * aa, so the ratio
            // below has size 1 for either sign of g. Only channel 0 is compared.
            double ab = 0.0, aa = 0.0, bb = 0.0;
            for (int i = 0; i < loops[a].getNumSamples(); ++i)
            {
                const double x = loops[a].getSample (0, i), y = loops[b].getSample (0, i);
                ab += x * y;
                aa += x * x;
                bb += y * y;
            }
            EXPECT_LT (std::abs (ab) / std::sqrt (aa * bb), 0.9) << "waves " << a + 1 << " and " << b + 1;
        }
}

TEST (FactoryWaves, TheLibraryNamesTheBuiltWaves)
{
    resources::FactoryContentLocator::Places places;
    places.resourcesDirVariable = builtFactoryFolder().getFullPathName();
    resources::FactoryContentLocator locator (places, std::make_unique<NoPicker>());
    ASSERT_EQ (locator.getFactoryContentRoot(), builtFactoryFolder()) << "the built folder counts as factory content";

    WaveLibrary library (locator.getFactoryItems ((int) FactoryContentKind::waves));
    juce::StringArray names;
    for (const auto& entry : library.getEntries())
        names.add (entry.name);
    EXPECT_EQ (names.joinIntoString (","), "Amber,Breeze,Crystal,Drift,Echo,Frost,Glaze,Haze,Ivory");
}

} // namespace factoryWavesTest
