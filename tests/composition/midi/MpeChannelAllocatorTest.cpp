/*
 * Checks an allocator that gives each sounding note a MIDI channel of its own from 2 to 16, and
 * its conversion of semitones to 14-bit pitch wheel values. Resetting comes first, since without
 * it allocation returns channel 0. Allocation takes the lowest free channel or, when all fifteen
 * are in use, steals the oldest note's and reports which note lost it. Releasing returns the freed
 * channel, or 0 if the note had none.
 */
#include "composition/midi/MpeChannelAllocator.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mpeChannelAllocatorTest
{

using orvel::MpeChannelAllocator;

namespace
{
MpeChannelAllocator freshAllocator()
{
    MpeChannelAllocator a;
    a.reset();
    return a;
}
} // namespace

TEST (MpeChannelAllocator, HandsOutMemberChannelsFromTwoUpAndStealsTheOldestWhenFull)
{
    auto a = freshAllocator();
    for (int i = 0; i < 15; ++i)
    {
        const auto r = a.allocate (60 + i);
        EXPECT_EQ (r.channel, 2 + i);
        EXPECT_FALSE (r.stolen);
    }
    EXPECT_EQ (a.getNumFreeChannels(), 0);

    // Notes 60 to 74 hold channels 2 to 16, so note 75 takes channel 2 from note 60, which then
    // has no channel.
    const auto sixteenth = a.allocate (75);
    EXPECT_EQ (sixteenth.channel, 2);
    EXPECT_TRUE (sixteenth.stolen);
    EXPECT_EQ (sixteenth.stolenNote, 60);
    EXPECT_EQ (sixteenth.stolenChannel, 2);
    EXPECT_EQ (a.channelOf (60), 0);
    EXPECT_EQ (a.channelOf (75), 2);

    // The next steal takes the next oldest allocation (note 61), not the lowest note.
    const auto seventeenth = a.allocate (40);
    EXPECT_TRUE (seventeenth.stolen);
    EXPECT_EQ (seventeenth.stolenNote, 61);
    EXPECT_EQ (seventeenth.channel, 3);
}

TEST (MpeChannelAllocator, AReleasedChannelIsReusedBeforeAnyHigherFreeOne)
{
    auto a = freshAllocator();
    a.allocate (60);
    a.allocate (62);
    a.allocate (64);
    EXPECT_EQ (a.release (62), 3);
    EXPECT_EQ (a.allocate (70).channel, 3);
    // Channels 2, 3 and 4 are in use again, so the next free one is 5.
    EXPECT_EQ (a.allocate (71).channel, 5);
}

TEST (MpeChannelAllocator, ReleaseOfANoteWithoutAChannelChangesNothing)
{
    auto a = freshAllocator();
    a.allocate (60);
    EXPECT_EQ (a.release (61), 0);
    EXPECT_EQ (a.getNumFreeChannels(), 14);
    EXPECT_EQ (a.release (60), 2);
    EXPECT_EQ (a.release (60), 0);
    EXPECT_EQ (a.getNumFreeChannels(), 15);
}

TEST (MpeChannelAllocator, RetriggerReleasesFirstAndMayGetALowerChannel)
{
    auto a = freshAllocator();
    a.allocate (50);              // 2
    a.allocate (60);              // 3
    EXPECT_EQ (a.release (50), 2);
    EXPECT_EQ (a.release (60), 3); // the caller sends the note-off on 3 ...
    EXPECT_EQ (a.allocate (60).channel, 2); // ... and the retriggered note lands lower
}

TEST (MpeChannelAllocator, WithoutResetNothingCanBeAllocated)
{
    MpeChannelAllocator a;
    const auto r = a.allocate (60);
    EXPECT_EQ (r.channel, 0);
    EXPECT_FALSE (r.stolen);
}

TEST (MpeChannelAllocator, ResetKeepsTheAgeCounterSoStealingFollowsAllocationOrder)
{
    auto a = freshAllocator();
    a.allocate (100);
    a.allocate (101);
    // Drops both notes without releasing them one by one, and all fifteen channels are free again.
    a.reset();
    EXPECT_EQ (a.getNumActiveNotes(), 0);
    EXPECT_EQ (a.getNumFreeChannels(), 15);

    // Allocate in descending note order so that the oldest is the highest note.
    for (int i = 0; i < 15; ++i)
        a.allocate (90 - i);
    const auto r = a.allocate (20);
    EXPECT_TRUE (r.stolen);
    EXPECT_EQ (r.stolenNote, 90);
    EXPECT_EQ (r.channel, 2);
}

TEST (MpeChannelAllocator, PitchWheelValues)
{
    struct Case
    {
        double semitones;
        int range, expected;
    };
    // The value is 8192 + semitones / range * 8192, with the offset cut towards zero: 24 of 48
    // gives 12288, and 0.01 of 48 gives 1.7, so 8193. A full upward bend would reach 16384 and is
    // held at 16383, the 14-bit maximum. A range of 0 must not break the division, and NaN gives
    // the centre.
    const Case cases[] = {
        { 0.0, 48, 8192 },  { 24.0, 48, 12288 }, { 48.0, 48, 16383 }, { -48.0, 48, 0 },
        { 100.0, 48, 16383 }, { -100.0, 48, 0 }, { 1.0, 2, 12288 },   { 0.01, 48, 8193 },
        { -0.01, 48, 8191 }, { 1.0, 0, 16383 },  { std::nan (""), 48, 8192 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (MpeChannelAllocator::pitchWheelValue (c.semitones, c.range), c.expected)
            << c.semitones << " at " << c.range;
}

} // namespace mpeChannelAllocatorTest
