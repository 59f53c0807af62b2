/*
 * Checks what a song's MIDI input queue hands over once the project moves or stops its transport,
 * once it is flooded, and once it has been taken away from the project. The fixture attaches one
 * shared queue to the project; each test fills it directly or through a transport call, drains a
 * range of beats into a block and inspects that block. The 32-message release burst is verified in
 * one shared helper.
 */
#include "core/project/playback/TransportTestSupport.h"

#include "song/SongMidiInputQueue.h"

#include <gtest/gtest.h>

namespace orvel::test::projectSongQueueTest
{

using song::SongMidiInputQueue;
using song::SongQueueBlock;

struct ProjectSongQueueTest : SteppedProjectTest
{
    std::shared_ptr<SongMidiInputQueue> queue = std::make_shared<SongMidiInputQueue>();

    ProjectSongQueueTest() { project->setSongMidiInputQueue (queue); }

    void pushNotes (int count, double beat)
    {
        for (int i = 0; i < count; ++i)
            queue->push (juce::MidiMessage::noteOn (1, 40 + i % 40, (juce::uint8) 100), 0, beat);
    }

    static void expectResetBurst (const SongQueueBlock& block, SongQueueBlock::Rank rank)
    {
        // Two messages for each of 16 channels. A failed ASSERT leaves only this helper, which is
        // enough to keep the indexing below within the block.
        ASSERT_EQ (block.size(), 32);
        for (int channel = 1; channel <= 16; ++channel)
        {
            // Channel 1 sits at indices 0 and 1, channel 16 at 30 and 31: sustain off first, then
            // all notes off.
            const auto sustain = block.getMessage ((channel - 1) * 2), allOff = block.getMessage ((channel - 1) * 2 + 1);
            EXPECT_TRUE (sustain.isSustainPedalOff()) << channel;
            EXPECT_EQ (sustain.getChannel(), channel);
            EXPECT_TRUE (allOff.isAllNotesOff()) << channel;
            EXPECT_EQ (allOff.getChannel(), channel);
            EXPECT_EQ (block.getEvent ((channel - 1) * 2).rank, rank);
        }
    }
};

TEST_F (ProjectSongQueueTest, PositioningAndStoppingReleaseEveryChannelAndDropWhatWasQueued)
{
    struct Case
    {
        const char* what;
        std::function<void (OrvelProject&)> action;
        double beat;
    };
    const Case cases[] = { { "setTransportPosition", [] (OrvelProject& p) { p.setTransportPosition (6.0); }, 6.0 },
                           { "stopPlayback", [] (OrvelProject& p) { p.stopPlayback(); }, 0.0 },
                           { "stop", [] (OrvelProject& p) { p.stop(); }, 0.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        project->setTransportPosition (c.beat);
        SongQueueBlock block;
        // Positioning may itself have queued messages; they must go, because the count of 10 below
        // covers only the notes from pushNotes.
        queue->drainBlock (-1.0, 1.0e9, block); // empty it
        block.clear();

        // These notes lie at the start of the range drained below, so they would be due if the
        // action had not dropped them.
        pushNotes (10, c.beat);
        c.action (*project);
        const auto result = queue->drainBlock (c.beat, c.beat + 1.0, block);
        EXPECT_EQ (result.discarded, 10) << "the older notes are never played";
        expectResetBurst (block, SongQueueBlock::Rank::flagged);
        EXPECT_DOUBLE_EQ (block.getEvent (0).beat, c.beat);
    }
}

TEST_F (ProjectSongQueueTest, AFloodIsCountedAndEndsWithEveryNoteReleased)
{
    pushNotes (SongMidiInputQueue::numSlots + 500, 0.0);
    EXPECT_TRUE (queue->hasOverflowed());

    SongQueueBlock block;
    const auto result = queue->drainBlock (0.0, 1.0, block);
    EXPECT_TRUE (result.wasDropped);
    // Only the notes that found a slot count as discarded; the 500 pushed beyond the capacity are
    // not in this figure.
    EXPECT_EQ (result.discarded, SongMidiInputQueue::numSlots);
    expectResetBurst (block, SongQueueBlock::Rank::dropReset);
}

TEST_F (ProjectSongQueueTest, WithoutAQueueOrWithADetachedOneNothingIsSent)
{
    auto old = queue;
    project->setSongMidiInputQueue (nullptr);
    EXPECT_FALSE (old->isActive());
    project->setTransportPosition (2.0);
    project->stopPlayback();
    SongQueueBlock block;
    // Switched active again by hand, so that the flag is not what keeps the block empty during the
    // drain.
    old->setActive (true);
    old->drainBlock (0.0, 100.0, block);
    EXPECT_EQ (block.size(), 0);
}

} // namespace orvel::test::projectSongQueueTest
