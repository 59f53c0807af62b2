/*
 * Renders notes on the test thread while a second thread swaps the lyric between two texts and
 * adds and removes a state. After each block the new note's phonemes are matched against both
 * compiled texts, which shows whether a note ever took a mixture. Allocations and locks are
 * counted around the block call alone, so the test's own work does not disturb the totals.
 */
#include "audio/lorvas/LorvasTestSupport.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace lorvasRealtimeTest
{

using namespace orvel;
using orvel::test::DirectLorvas;

// Note starts and blocks on one thread while another thread keeps replacing the lyric: the
// rendering thread neither allocates nor locks, and every note sings a whole syllable of one of
// the texts, never a mixture. Run under ThreadSanitizer as well (filter "LorvasRealtime.*").
TEST (LorvasRealtime, NoteStartsAndBlocksStayRealtimeWhileTheLyricChanges)
{
    DirectLorvas d (48000.0, 128);
    auto& p = *d.plugin;
    const juce::String textA = "[aa] [iy iy]", textB = "[uw>ow] [sh s f]";
    // Compiled before the threads start, so the comparison has its own copies that the writer does
    // not touch.
    const auto syllablesA = compileLyricText (textA), syllablesB = compileLyricText (textB);
    p.setStateLyrics (0, textA);

    // Warm up: every voice has sounded once.
    for (int i = 0; i < 20; ++i)
    {
        d.noteOn (40 + i);
        d.block();
    }

    std::atomic<bool> stop { false };
    std::atomic<int> writes { 0 };
    std::thread writer ([&]
    {
        for (int i = 0; ! stop.load(); ++i)
        {
            p.setStateLyrics (0, i % 2 == 0 ? textB : textA);
            // The addition comes at steps 0, 8, 16 and the removal at 4, 12, 20, so the state
            // count moves between 1 and 2 and does not creep towards the limit.
            if (i % 8 == 0)
                p.addLyricState();
            if (i % 8 == 4)
                p.removeLyricState (1);
            writes.fetch_add (1);
            std::this_thread::yield();
        }
    });
    // Waits for the first write, so that the rendering loop does not finish before the writer has
    // begun.
    while (writes.load() == 0)
        std::this_thread::yield();

    // Returns 1 for a syllable of the first text, 2 for one of the second and 0 for no match. The
    // phoneme count is compared first, which keeps the index k valid for both sides.
    const auto whichText = [&] (const LorvasVoice& v)
    {
        for (const auto* list : { &syllablesA, &syllablesB })
            for (const auto& s : *list)
            {
                bool same = (int) s.phonemes.size() == v.getNumSungPhonemes() && s.glide == v.isGliding();
                for (int k = 0; same && k < v.getNumSungPhonemes(); ++k)
                    same = s.phonemes[(size_t) k] == v.getSungPhoneme (k);
                if (same)
                    return list == &syllablesA ? 1 : 2;
            }
        return 0;
    };

    std::uint64_t allocations = 0, locks = 0;
    bool sangA = false, sangB = false, allWhole = true;
    float peak = 0.0f;
    // Runs at least 400 blocks, then stops as soon as both texts have been heard, with 3000 as the
    // limit for an unlucky schedule.
    for (int i = 0; i < 3000 && ! (i >= 400 && sangA && sangB); ++i)
    {
        // 7 and 40 share no factor, so the keys of 40 consecutive blocks differ and the key
        // identifies this block's note.
        const int key = 40 + (i * 7) % 40;
        d.midi.addMidiMessage (juce::MidiMessage::noteOff (1 + (i + 3) % 16, 40 + ((i - 5) * 7 + 400) % 40), 0.0005);
        d.midi.addMidiMessage (juce::MidiMessage::noteOn (1 + i % 16, key, (juce::uint8) 100), 0.001);

        orvel::test::ScopedRealtimeCheck check;
        d.block();
        // Ends the counting before the totals are read and the buffer is measured.
        check.stop();
        allocations += check.allocations();
        locks += check.locks();
        peak = juce::jmax (peak, d.buffer.getMagnitude (0, 0, 128));

        for (int v = 0; v < LorvasPlugin::numVoicesRendered; ++v)
        {
            const auto* voice = d.voice (v);
            if (! voice->isActive() || voice->getCurrentlyPlayingNote().initialNote != key)
                continue;
            const int text = whichText (*voice);
            allWhole = allWhole && text != 0;
            sangA = sangA || text == 1;
            sangB = sangB || text == 2;
        }
    }
    stop.store (true);
    // The writer uses the plug-in and the local atomics by reference, so it must finish before
    // they go out of scope.
    writer.join();

    EXPECT_GT (peak, 0.001f) << "it sang";
    EXPECT_TRUE (allWhole) << "a note sang phonemes of no syllable";
    EXPECT_TRUE (sangA && sangB) << "the lyric changed while notes started";
    EXPECT_EQ (allocations, 0u);
    // Where locks cannot be counted, a total of zero would prove nothing, so the check is skipped.
    if (orvel::test::ScopedRealtimeCheck::locksAreCounted())
    {
        EXPECT_EQ (locks, 0u);
    }
}

} // namespace lorvasRealtimeTest
