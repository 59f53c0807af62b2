#include "ui/editors/instruments/LorvasEditorTestSupport.h"

#include "core/project/OrvelProject.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace orvel::test::lorvasBounceTest
{

/** Dispatches messages until the condition holds (true) or the time passes (false). */
template <typename Condition>
bool dispatchFor (double milliseconds, Condition&& condition)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::yield();
    }
    return true;
}

struct LorvasBounceTest : LorvasEditorFixture
{
    LorvasBounceTest()
    {
        // A plain voice, so that each note's pitch and start stand out: no vibrato, no breath,
        // a fast attack and a release that ends within the 0.1 s gap between notes.
        const std::pair<const char*, double> plain[] = { { "vibrato", 0.0 },     { "breathiness", 0.0 }, { "ampAttack", 0.005 },
                                                         { "ampRelease", 0.02 }, { "ampSustain", 0.9 },  { "formantShift", 0.0 } };
        for (const auto& [key, value] : plain)
            voice->setSettingValue (key, value);
    }

    LorvasEditorPanel& openBouncePanel()
    {
        auto& p = openPanel();
        p.bounceFile = folder.get().getChildFile ("lorvas_bounce.wav");
        p.onStatusMessage = [this] (const juce::String& text) { statusMessages.add (text); };
        p.onBounceToNewNode = [this] (const juce::File& file, const juce::String& kind) { handOffs.add (kind + " " + file.getFileName()); };
        p.onBounceToNode = [this] (const juce::File& file, const juce::Uuid& id) { handOffs.add (id.toString() + " " + file.getFileName()); };
        return p;
    }

    /** Starts a bounce for a menu choice and waits until the panel has its result. */
    bool bounceAndWait (LorvasEditorPanel& p, int choice, const std::vector<juce::Uuid>& listed = {})
    {
        if (! p.bounceForChoice (choice, listed))
            return false;
        return dispatchFor (60000.0, [&p] { return ! p.isBouncing(); });
    }

    static std::unique_ptr<juce::AudioFormatReader> readWav (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
    }

    /** The pitch of a stretch of audio as a MIDI note, from its autocorrelation taken through an
        FFT: the first lag that comes near the highest peak between 70 and 220 samples. */
    static double estimateNote (const juce::AudioBuffer<float>& audio, int start, int length)
    {
        constexpr int order = 13, size = 1 << order;
        std::vector<float> data ((size_t) size * 2, 0.0f);
        for (int i = 0; i < juce::jmin (length, size / 2); ++i)
            data[(size_t) i] = audio.getSample (0, start + i)
                               * (0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) length));
        juce::dsp::FFT fft (order);
        fft.performRealOnlyForwardTransform (data.data());
        for (int k = 0; k <= size / 2; ++k)
        {
            const float re = data[(size_t) 2 * k], im = data[(size_t) 2 * k + 1];
            data[(size_t) 2 * k] = re * re + im * im;
            data[(size_t) 2 * k + 1] = 0.0f;
        }
        fft.performRealOnlyInverseTransform (data.data());

        float best = 0.0f;
        for (int lag = 70; lag <= 220; ++lag)
            best = juce::jmax (best, data[(size_t) lag]);
        int chosen = 70;
        for (int lag = 71; lag < 220; ++lag)
            if (data[(size_t) lag] >= 0.85f * best && data[(size_t) lag] >= data[(size_t) lag - 1] && data[(size_t) lag] >= data[(size_t) lag + 1])
            {
                chosen = lag;
                break;
            }
        const double frequency = LorvasBounce::sampleRate / (double) chosen;
        return 69.0 + 12.0 * std::log2 (frequency / 440.0);
    }

    static float rms (const juce::AudioBuffer<float>& audio, int start, int length)
    {
        return audio.getRMSLevel (0, juce::jmax (0, start), length);
    }

    TempFolder folder;
    juce::StringArray statusMessages, handOffs;
};

// Fourteen syllables: 8 s of 16-bit stereo at 44100 Hz, a note every 22050 frames rising from
// middle C to B and starting again at C, C#; the file goes to the new-Waveform hand-off.
TEST_F (LorvasBounceTest, FourteenSyllablesGiveFourteenRisingNotesInEightSeconds)
{
    ASSERT_TRUE (displayAvailable());
    voice->setStateLyrics (0, "la la la la la la la la la la la la la la");
    ASSERT_EQ (voice->getStateSyllableCount (0), 14);
    auto& p = openBouncePanel();

    ASSERT_TRUE (bounceAndWait (p, -100));
    EXPECT_EQ (handOffs, juce::StringArray { "waveform lorvas_bounce.wav" });
    EXPECT_TRUE (statusMessages.isEmpty());
    EXPECT_TRUE (p.bounceButton.isEnabled());

    auto reader = readWav (p.bounceFile);
    ASSERT_NE (reader, nullptr);
    EXPECT_DOUBLE_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 16u);
    ASSERT_EQ (reader->lengthInSamples, 352800);

    juce::AudioBuffer<float> audio (2, 352800);
    ASSERT_TRUE (reader->read (&audio, 0, 352800, 0, true, true));
    const int expectedNotes[] = { 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 60, 61 };
    for (int i = 0; i < 14; ++i)
    {
        SCOPED_TRACE (i);
        const int onset = i * 22050;
        const float before = i > 0 ? rms (audio, onset - 1200, 1000) : 0.0f;
        EXPECT_GT (rms (audio, onset + 400, 2000), 4.0f * before + 1.0e-2f) << "a note starts here";
        EXPECT_NEAR (estimateNote (audio, onset + 4000, 4096), expectedNotes[i], 0.5);
    }
    EXPECT_LT (rms (audio, 14 * 22050 + 8000, 20000), 1.0e-3f) << "after the last note only its tail";
}

// Bouncing again replaces the file: it holds only the second, shorter phrase; the second hand-off
// names an existing node by its id.
TEST_F (LorvasBounceTest, ASecondBounceHoldsOnlyItself)
{
    ASSERT_TRUE (displayAvailable());
    voice->setStateLyrics (0, "la la la la la la la la la la la la la la");
    auto& p = openBouncePanel();
    ASSERT_TRUE (bounceAndWait (p, -101));

    voice->setStateLyrics (0, "oh oh");
    p.syncFromPlugin();
    const juce::Uuid target;
    ASSERT_TRUE (bounceAndWait (p, 1, { target }));

    auto reader = readWav (p.bounceFile);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, (juce::int64) (2 * 0.5 + 1.0) * 44100);
    EXPECT_EQ (handOffs, (juce::StringArray { "slicer lorvas_bounce.wav", target.toString() + " lorvas_bounce.wav" }));
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFiles), 1) << "no temporary file left behind";
}

// A write that fails hands nothing off, leaves an earlier file as it was and says so.
TEST_F (LorvasBounceTest, AFailedWriteHandsNothingOffAndSaysSo)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openBouncePanel();
    p.bounceFile.replaceWithText ("an earlier file");
    const auto blocker = folder.get().getChildFile ("not-a-folder");
    blocker.replaceWithText ("x");

    const std::pair<const char*, std::function<void()>> failures[] = {
        { "stream cannot be opened", [&p] { p.bounceStreamOpener = [] (const juce::File&) { return std::unique_ptr<juce::OutputStream>(); }; } },
        { "folder cannot be made", [&p, blocker] { p.bounceStreamOpener = nullptr; p.bounceFile = blocker.getChildFile ("lorvas_bounce.wav"); } },
    };
    for (const auto& [what, arrange] : failures)
    {
        SCOPED_TRACE (what);
        arrange();
        statusMessages.clear();
        ASSERT_TRUE (bounceAndWait (p, -100));
        EXPECT_TRUE (handOffs.isEmpty());
        ASSERT_EQ (statusMessages.size(), 1);
        EXPECT_TRUE (statusMessages[0].startsWith ("Could not write the bounced voice to "));
        EXPECT_TRUE (p.bounceButton.isEnabled());
    }
    EXPECT_EQ (folder.get().getChildFile ("lorvas_bounce.wav").loadFileAsString(), "an earlier file");
}

// The render runs off the message thread: the button is disabled and messages keep being
// handled while it runs.
TEST_F (LorvasBounceTest, MessagesKeepArrivingDuringALongRender)
{
    ASSERT_TRUE (displayAvailable());
    juce::String lyrics;
    for (int i = 0; i < 120; ++i)
        lyrics << "la ";
    voice->setStateLyrics (0, lyrics);
    auto& p = openBouncePanel();

    ASSERT_TRUE (p.bounceForChoice (-100, {}));
    EXPECT_FALSE (p.bounceButton.isEnabled());
    EXPECT_FALSE (p.bounceForChoice (-100, {})) << "one bounce at a time";
    bool handledWhileRendering = false;
    juce::MessageManager::callAsync ([&] { handledWhileRendering = p.isBouncing(); });
    ASSERT_TRUE (dispatchFor (60000.0, [&p] { return ! p.isBouncing(); }));
    EXPECT_TRUE (handledWhileRendering);
    EXPECT_EQ (handOffs.size(), 1);
}

// An editor closed while its bounce renders hands nothing off; the plug-in stays alive until the
// render is done and is let go of afterwards.
TEST_F (LorvasBounceTest, AClosedEditorHandsNothingOff)
{
    ASSERT_TRUE (displayAvailable());
    voice->setStateLyrics (0, "la la la la la la la la");
    auto& p = openBouncePanel();
    const int references = voice->getReferenceCount();
    ASSERT_TRUE (p.bounceForChoice (-100, {}));
    closePanel();

    // The job gives its reference back on the message thread once the file is written.
    ASSERT_TRUE (dispatchFor (60000.0, [&] { return voice->getReferenceCount() < references; }));
    EXPECT_TRUE (folder.get().getChildFile ("lorvas_bounce.wav").existsAsFile());
    EXPECT_TRUE (handOffs.isEmpty());
    EXPECT_TRUE (statusMessages.isEmpty());
}

// The menu lists the project's sample nodes in order after the two new-node items.
TEST_F (LorvasBounceTest, MenuListsNewNodesThenTheSampleNodes)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openBouncePanel();
    std::vector<juce::Uuid> listed;
    const auto menu = p.buildBounceMenu (listed);
    juce::StringArray items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            items.add (juce::String (it.getItem().itemID) + " " + it.getItem().text);
    EXPECT_EQ (items, (juce::StringArray { "-100 New Waveform", "-101 New Slicer" }));
    EXPECT_TRUE (listed.empty());
    EXPECT_FALSE (p.bounceForChoice (0, listed)) << "a dismissed menu does nothing";
    EXPECT_FALSE (p.bounceForChoice (1, listed)) << "a choice naming no listed node does nothing";
}

} // namespace orvel::test::lorvasBounceTest
