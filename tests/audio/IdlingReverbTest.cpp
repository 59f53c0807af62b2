/*
 * Sends the same noise and silence through a plain juce::Reverb and an IdlingReverb and compares
 * the outputs sample by sample, to show that idling changes next to nothing.
 * compareWithPlainReverb walks a list of stretches, each with its own parameters, and reports the
 * largest difference and the time spent idle, which the room tests and the setting test then
 * judge. The long silences must outlast the tail, since a reverb that never idled would pass the
 * comparison without proving anything. The last test runs an IdlingReverb alone and counts its
 * heap calls and locks.
 */
#include "audio/IdlingReverb.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace idlingReverbTest
{

using namespace orvel;

constexpr double testRate = 48000.0;
constexpr int testBlock = 256;

juce::Reverb::Parameters roomOf (float size, float damping, float wet)
{
    juce::Reverb::Parameters p;
    p.roomSize = size;
    p.damping = damping;
    p.wetLevel = wet;
    // The dry level falls as the wet level rises: a wet level of 0.3 gives 0.35.
    p.dryLevel = (1.0f - wet) * 0.5f;
    p.width = 1.0f;
    return p;
}

/** A stretch of the input: noise bursts or exact silence, and the parameters from its start. */
struct Stretch
{
    double seconds;
    bool sounding;
    juce::Reverb::Parameters parameters;
};

struct Comparison
{
    // Measured in sample values, where 1.0e-5 lies 100 dB below a full scale of 1.0.
    float largestDifference = 0.0f;
    /** Seconds of silent input the reverb spent idle, and whether it ever idled while sound came in. */
    double idleSeconds = 0.0;
    bool idleWhileSounding = false;
};

/** The same input, block by block, through a plain juce::Reverb and through an IdlingReverb. */
Comparison compareWithPlainReverb (const std::vector<Stretch>& stretches, bool stereo)
{
    juce::Reverb plain;
    IdlingReverb idling;
    // Both reverbs get the first parameters before the sample rate and the reset, so that they
    // start from the same state.
    plain.setParameters (stretches.front().parameters);
    idling.setParameters (stretches.front().parameters);
    plain.setSampleRate (testRate);
    plain.reset();
    idling.prepare (testRate);

    // The fixed seed gives the same noise in each run, so a failure can be repeated.
    juce::Random random (7);
    juce::AudioBuffer<float> a (2, testBlock), b (2, testBlock);
    Comparison result;
    for (const auto& stretch : stretches)
    {
        plain.setParameters (stretch.parameters);
        idling.setParameters (stretch.parameters);
        // Stretches are rounded up to whole blocks: 0.2 seconds are 9600 frames or 37.5 blocks, so
        // 38 are run.
        for (int done = 0; done < (int) (stretch.seconds * testRate); done += testBlock)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < testBlock; ++i)
                    a.setSample (ch, i, stretch.sounding ? 0.5f * (random.nextFloat() * 2.0f - 1.0f) : 0.0f);
            // Both reverbs work in place, so the input is copied before either overwrites it.
            b.makeCopyOf (a);
            if (stereo)
            {
                plain.processStereo (a.getWritePointer (0), a.getWritePointer (1), testBlock);
                idling.processStereo (b.getWritePointer (0), b.getWritePointer (1), testBlock);
            }
            else
            {
                plain.processMono (a.getWritePointer (0), testBlock);
                idling.processMono (b.getWritePointer (0), testBlock);
            }
            for (int ch = 0; ch < (stereo ? 2 : 1); ++ch)
                for (int i = 0; i < testBlock; ++i)
                    result.largestDifference = std::max (result.largestDifference, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
            // Asked after the block was processed, so the whole block counts as idle, about 5.3 ms
            // each time.
            if (idling.isIdle())
            {
                result.idleSeconds += testBlock / testRate;
                result.idleWhileSounding = result.idleWhileSounding || stretch.sounding;
            }
        }
    }
    return result;
}

struct RoomCase
{
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    float size, damping, wet;
    bool stereo;
    /** Long enough for the tail to reach its floor and idle for a second or more. */
    double silenceSeconds = 8.0;
};

class IdlingReverbRooms : public ::testing::TestWithParam<RoomCase>
{
};

TEST_P (IdlingReverbRooms, IdlesThroughLongSilenceAndStaysWithinMinus100dBOfThePlainReverb)
{
    const auto& c = GetParam();
    const auto room = roomOf (c.size, c.damping, c.wet);
    // The first burst fills the reverb and the long silence lets it idle. The second burst shows
    // that it wakes with the right state, and the last silence compares the tail that follows.
    const auto result = compareWithPlainReverb ({ { 0.2, true, room }, { c.silenceSeconds, false, room }, { 0.2, true, room }, { 1.0, false, room } },
                                                c.stereo);

    EXPECT_LT (result.largestDifference, 1.0e-5f) << c.name;
    EXPECT_GT (result.idleSeconds, 1.0) << c.name << ": the reverb did not idle through the silence";
    EXPECT_FALSE (result.idleWhileSounding) << c.name;
}

INSTANTIATE_TEST_SUITE_P (Rooms, IdlingReverbRooms,
                          ::testing::Values (RoomCase { "small", 0.3f, 0.5f, 0.3f, true }, RoomCase { "medium", 0.6f, 0.3f, 0.4f, true },
                                             RoomCase { "mono", 0.5f, 0.5f, 0.5f, false },
                                             // A room whose floor lies above the threshold: it idles once the tail stops decaying.
                                             RoomCase { "large", 0.9f, 0.3f, 0.5f, true, 12.0 }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (IdlingReverb, ASettingChangedWhileIdleRampsAsItWouldHave)
{
    // The third stretch is one block long. Even if its length in frames rounded down to 255, the
    // loop would still run exactly once.
    const auto before = roomOf (0.3f, 0.5f, 0.2f), after = roomOf (0.6f, 0.1f, 0.9f);
    // Sound arrives one block after the change, while the gains still ramp, and again later.
    const auto result = compareWithPlainReverb ({ { 0.2, true, before },
                                                  { 6.0, false, before },
                                                  { testBlock / testRate, false, after },
                                                  { 0.2, true, after },
                                                  { 6.0, false, after },
                                                  { 0.2, true, before } },
                                                true);
    EXPECT_LT (result.largestDifference, 1.0e-5f);
    EXPECT_GT (result.idleSeconds, 1.0);
}

TEST (IdlingReverb, NeitherAllocatesNorLocksWhileSoundingOrIdle)
{
    IdlingReverb reverb;
    reverb.setParameters (roomOf (0.3f, 0.5f, 0.3f));
    reverb.prepare (testRate);
    juce::AudioBuffer<float> buffer (2, testBlock);
    juce::Random random (3);

    std::uint64_t heapCalls = 0, locks = 0;
    bool wasIdle = false;
    // Six seconds are 1125 blocks; noise fills the first ten, about 53 ms, and the rest is left
    // for the tail to fade and the reverb to idle.
    for (int block = 0; block < (int) (6.0 * testRate / testBlock); ++block)
    {
        buffer.clear();
        if (block < 10)
            for (int i = 0; i < testBlock; ++i)
                buffer.setSample (0, i, random.nextFloat() - 0.5f);
        const orvel::test::ScopedRealtimeCheck check;
        // Every hundredth block switches the wet level to 0.4 and the next one switches it back,
        // so setting changes are also measured during the silence.
        reverb.setParameters (roomOf (0.3f, 0.5f, block % 100 == 0 ? 0.4f : 0.3f));
        reverb.processStereo (buffer.getWritePointer (0), buffer.getWritePointer (1), testBlock);
        heapCalls += check.allocations();
        locks += check.locks();
        wasIdle = wasIdle || reverb.isIdle();
    }
    // Without an idle phase the counts below would say nothing about the idle path.
    EXPECT_TRUE (wasIdle);
    // In a build where heap calls are not counted, a zero would prove nothing, so it is not
    // checked.
    if (orvel::test::ScopedRealtimeCheck::heapCallsAreCounted())
    {
        EXPECT_EQ (heapCalls, 0u);
    }
    EXPECT_EQ (locks, 0u);
}

} // namespace idlingReverbTest
