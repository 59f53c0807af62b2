/*
 * Checks a random modulation source that draws from a seeded 64-bit Mersenne Twister. Except in
 * noise mode, which draws at every advance, the beat times the rate gives a cycle number and a
 * phase, and a new value is drawn when that cycle number rises. The drawn number is the target,
 * which the value takes at once or glides towards depending on mode, smoothness and elapsed
 * seconds. Fixing the seed makes the draws repeatable, so tests that compare sequences seed after
 * any other setup.
 */
#include "composition/modulation/RandomSource.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace randomSourceTest
{

using orvel::RandomSource;

namespace
{
// Plays the part of the transport: the beat must be written before advance, which reads it to find
// the cycle. The seconds only matter to the modes that glide.
void at (RandomSource& source, double beat, double seconds = 0.01)
{
    source.beat = beat;
    source.advance (seconds);
}

/** The beats in 0..4 (steps of 1/8) at which the value changed. */
std::vector<double> changeBeats (RandomSource& source)
{
    std::vector<double> changes;
    // Comparison starts from the value held before the first step, so a change at beat 0 would be
    // listed too. Steps of 1/8 are exact in binary, which lets callers compare the beats with ==.
    float last = source.getValue();
    for (int i = 0; i <= 32; ++i)
    {
        const double beat = i * 0.125;
        at (source, beat);
        if (source.getValue() != last)
            changes.push_back (beat);
        last = source.getValue();
    }
    return changes;
}
} // namespace

TEST (RandomSource, DrawsFollowTheReferenceGenerator)
{
    // The standard 64-bit Mersenne Twister seeded with 5489: its first output is
    // 14514284786278117030, which the uniform draw maps to 0.5736419.
    RandomSource source;
    // Seeding draws straight away, without an advance: 14514284786278117030 / 2^64 is about
    // 0.78682, and 2 x 0.78682 - 1 gives 0.57364.
    source.setSeed (5489);
    EXPECT_NEAR (source.getValue(), 0.5736419f, 1e-7);
    EXPECT_EQ (source.getTarget(), source.getValue());

    // Noise at smoothness 0 follows every draw: after 9999 more the value is the generator's
    // 10000th output, the standard's check value 9981545732273789042.
    source.setMode (RandomSource::noise);
    // Counting from 1 makes 9999 draws, which with the one taken by setSeed reach the 10000th
    // output. A draw made by setMode would shift the sequence and break the check.
    for (int i = 1; i < 10000; ++i)
        source.advance (0.01);
    // The integer is rounded to float before it is scaled, and the exact comparison below depends
    // on the source using an equivalent order. In numbers: about 0.5411007 x 2 - 1 = 0.0822014.
    const float expected = 2.0f * ((float) 9981545732273789042ull * 0x1.0p-64f) - 1.0f;
    EXPECT_EQ (source.getValue(), expected);
    EXPECT_NEAR (source.getValue(), 0.0822014f, 1e-6);
}

TEST (RandomSource, NewSourcesDifferAndEqualSeedsRepeat)
{
    RandomSource a, b;
    EXPECT_NE (a.getValue(), b.getValue()) << "each source is seeded from the random device";
    EXPECT_EQ (a.getValue(), a.getTarget());

    // Seeding comes last so that both generators start from the same place whatever was drawn
    // before.
    for (auto* s : { &a, &b })
    {
        s->setRate (2.0f);
        s->reset();
        s->setSeed (99);
    }
    // This compares only the beats of the changes; the loop further down compares the values
    // themselves.
    EXPECT_EQ (changeBeats (a), changeBeats (b));
    RandomSource c;
    c.setRate (2.0f);
    c.reset();
    c.setSeed (99);
    std::vector<float> fromA, fromC;
    // The run above left this source at a high cycle with draws used up. Without the reset the
    // lower beats would draw nothing, and without the seed the values would differ from the other
    // source.
    a.reset();
    a.setSeed (99);
    for (int i = 0; i <= 32; ++i)
    {
        at (a, i * 0.125);
        at (c, i * 0.125);
        fromA.push_back (a.getValue());
        fromC.push_back (c.getValue());
    }
    EXPECT_EQ (fromA, fromC);
}

TEST (RandomSource, SampleAndHoldChangesOncePerCycle)
{
    RandomSource source;
    source.setRate (2.0f);
    source.setSeed (7);
    // At rate 2 the cycle is floor(beat x 2), so beat 0.5 is cycle 1 and beat 4 is cycle 8. Beat 0
    // is cycle 0, the number already stored, and is therefore not in the list.
    EXPECT_EQ (changeBeats (source), (std::vector<double> { 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0 }));
    EXPECT_EQ (source.getLastCycle(), 8);
    EXPECT_EQ (source.getPhase(), 0.0);

    // The transport jumps back: nothing is drawn, the lower cycle is stored, and the next
    // increase draws again.
    const float held = source.getValue();
    // 0.75 x 2 = 1.5, which is cycle 1 at phase 0.5. Storing the lower number matters: if 8 were
    // kept, nothing would be drawn until the transport passed beat 4 again.
    at (source, 0.75);
    EXPECT_EQ (source.getValue(), held);
    EXPECT_EQ (source.getLastCycle(), 1);
    EXPECT_NEAR (source.getPhase(), 0.5, 1e-12);
    // 1.0 x 2 = 2 is above the stored 1, so this is a new cycle.
    at (source, 1.0);
    EXPECT_NE (source.getValue(), held);

    RandomSource other;
    // Mode 7 matches no case, so the position is not tracked either: the cycle stays 0 although
    // the beat moves to 10.
    other.setMode (7);
    const float standing = other.getValue();
    at (other, 10.0);
    EXPECT_EQ (other.getValue(), standing) << "an unknown mode leaves the value standing";
    EXPECT_EQ (other.getLastCycle(), 0);
}

TEST (RandomSource, SmoothModeGlidesTowardsEachCyclesTarget)
{
    RandomSource source;
    source.setMode (RandomSource::smoothMode);
    source.setSeed (3);
    const float start = source.getValue();
    at (source, 1.0, 0.05);
    const float target = source.getTarget();
    EXPECT_NE (target, start) << "a new cycle draws a target";
    EXPECT_NEAR (source.getValue(), start + (target - start) * 0.5f, 1e-6) << "c = 0.05 x 10";
    // Beat 1.5 is still in the cycle begun at beat 1, so the target stands. The step factor would
    // be 0.2 x 10 = 2 and is limited to 1; unlimited, the value would overshoot the target.
    at (source, 1.5, 0.2);
    EXPECT_FLOAT_EQ (source.getValue(), target) << "c reaches 1";

    RandomSource held;
    held.setMode (RandomSource::smoothMode);
    held.setSmoothness (1.0f);
    const float before = held.getValue();
    // Targets go on being drawn at each new beat, but at full smoothness the value takes no part
    // of the distance to them.
    for (int i = 1; i < 20; ++i)
        at (held, i * 1.0, 0.5);
    EXPECT_NE (held.getTarget(), before);
    EXPECT_EQ (held.getValue(), before) << "smoothness 1 holds";

    RandomSource modulated;
    modulated.setMode (RandomSource::smoothMode);
    modulated.addSourceParamModulation ("smoothness", 3.0f); // clamped to 1
    const float still = modulated.getValue();
    at (modulated, 2.0, 0.5);
    EXPECT_EQ (modulated.getValue(), still);
}

TEST (RandomSource, NoiseDrawsAtEveryAdvance)
{
    RandomSource source;
    source.setMode (RandomSource::noise);
    source.setSeed (11);
    const float value = source.getValue();
    // In noise mode the draw does not depend on elapsed time, only the movement towards it does.
    source.advance (0.0);
    EXPECT_NE (source.getTarget(), value) << "drawn";
    EXPECT_EQ (source.getValue(), value) << "but kept with no time passed";

    // Noise moves by seconds x 1000, so 0.0005 s covers half the distance and 0.001 s all of it.
    // That is a hundred times faster than the glide of smooth mode.
    source.advance (0.0005);
    EXPECT_NEAR (source.getValue(), value + (source.getTarget() - value) * 0.5f, 1e-6);
    source.advance (0.001);
    EXPECT_FLOAT_EQ (source.getValue(), source.getTarget()) << "a millisecond follows the draw";

    source.setSmoothness (1.0f);
    const float frozen = source.getValue();
    source.advance (1.0);
    EXPECT_EQ (source.getValue(), frozen);
}

TEST (RandomSource, RateZeroAdvancesAtAQuarterButSyncsAtZero)
{
    RandomSource source;
    source.setRate (0.0f);
    source.setSeed (1);
    const float first = source.getValue();
    // 3.9 x 0.25 = 0.975 is still cycle 0, just short of the change.
    at (source, 3.9);
    EXPECT_EQ (source.getValue(), first);
    at (source, 4.0);
    EXPECT_NE (source.getValue(), first) << "0.25 cycles per beat: a new cycle at beat 4";
    EXPECT_EQ (source.getLastCycle(), 1);

    // The quarter rate used by advance would give 10 x 0.25 = 2.5, so a stored cycle of 0 shows
    // that the sync multiplies by the plain 0.
    source.syncToTransport (10.0, 90.0);
    EXPECT_EQ (source.tempo, 90.0);
    EXPECT_EQ (source.getLastCycle(), 0) << "the transport sync uses the stored rate, 0";
    EXPECT_EQ (source.getPhase(), 0.0);

    RandomSource synced;
    synced.setRate (3.0f);
    const float value = synced.getValue();
    // 2.5 x 3 = 7.5: cycle 7 at phase 0.5. The sync only moves the position, so the value must
    // stay as it was.
    synced.syncToTransport (2.5, 120.0);
    EXPECT_EQ (synced.getLastCycle(), 7);
    EXPECT_NEAR (synced.getPhase(), 0.5, 1e-12);
    EXPECT_EQ (synced.getValue(), value) << "no draw";
    synced.addSourceParamModulation ("rate", 100.0f);
    synced.syncToTransport (1.0, 120.0);
    EXPECT_EQ (synced.getLastCycle(), 3) << "the offset is not used by the sync";
}

TEST (RandomSource, ResetAndReseedDrawAFreshValue)
{
    RandomSource a;
    a.setRate (4.0f);
    // 3 x 4 = 12 cycles, so the reset below has a cycle number to clear.
    at (a, 3.0);
    a.reset();
    EXPECT_EQ (a.getLastCycle(), 0);
    EXPECT_EQ (a.getPhase(), 0.0);
    EXPECT_EQ (a.getValue(), a.getTarget());

    RandomSource b;
    // The two sources have made different numbers of draws by now, and equal seeds must still
    // bring them to the same value.
    a.setSeed (1000);
    b.setSeed (1000);
    EXPECT_EQ (a.getValue(), b.getValue()) << "a reseed alone fixes the value";
}

TEST (RandomSource, HugeBeatsNeverOverflowTheCycle)
{
    RandomSource source;
    source.setRate (16.0f);
    // The product is far above the 64-bit integer range, where a plain conversion from double is
    // undefined in C++. The cycle has to be limited to the largest integer first.
    at (source, 1.0e300);
    EXPECT_EQ (source.getLastCycle(), std::numeric_limits<std::int64_t>::max());
    EXPECT_TRUE (std::isfinite (source.getValue()));
    const float atTheEnd = source.getValue();
    // A new draw needs a higher cycle number, and none exists above the maximum.
    at (source, 1.0e301);
    EXPECT_EQ (source.getValue(), atTheEnd) << "a held cycle number draws nothing more";

    // The largest double times 16 leaves even the range of double, and the cycle must still read
    // as the integer maximum.
    source.syncToTransport (std::numeric_limits<double>::max(), 120.0);
    EXPECT_EQ (source.getLastCycle(), std::numeric_limits<std::int64_t>::max());
    source.syncToTransport (5.0e17, 120.0); // 8e18 cycles still fit
    EXPECT_EQ (source.getLastCycle(), (std::int64_t) 8.0e18);
    // Here the beat itself is infinite, and unlike a huge finite beat it leaves the stored cycle
    // alone.
    at (source, std::numeric_limits<double>::infinity());
    EXPECT_EQ (source.getLastCycle(), (std::int64_t) 8.0e18) << "an infinite position is skipped";
    const float kept = source.getValue();
    at (source, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (source.getLastCycle(), 0) << "a beat that is not a number counts as 0";
    EXPECT_EQ (source.getValue(), kept) << "a lower cycle draws nothing";
}

} // namespace randomSourceTest
