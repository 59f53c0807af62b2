/*
 * Checks how an LFO finds its phase and turns it into a value. A free LFO adds seconds times
 * frequency at each advance, while a synced one takes its phase from the beat divided by the
 * length of its note division. Rate, phase offset and unipolar mapping are applied when the value
 * is read, so they need no advance. For sample and hold, a second generator with the same seed
 * draws beside the LFO, which shows both the values and how many draws were made.
 */
#include "composition/clock/RandomDraws.h"
#include "composition/modulation/LFOSource.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lfoSourceTest
{

using orvel::LFOSource;

namespace
{
// Sets only the mode and shape. The position comes later, either from writing beat and calling
// advance() or from syncToTransport().
void makeSynced (LFOSource& lfo, int division, int waveform)
{
    lfo.setSyncMode (1);
    lfo.setNoteDivision (division);
    lfo.setWaveform (waveform);
}

/** An LFO whose phase sits at p, put there by a free advance at 1 Hz. */
void putPhaseAt (LFOSource& lfo, double p)
{
    // Lands on p only when the phase is still 0, because advance() adds to it. It also overwrites
    // the frequency with 1 Hz.
    lfo.setFrequency (1.0f);
    lfo.advance (p);
}
} // namespace

TEST (LFOSource, NoteDivisionTable)
{
    // Entries run from the longest cycle to the shortest, with a quarter note as one beat; a dot
    // multiplies by 1.5 and a T by 2/3. Other tests pass indices into this order, such as 3 for
    // "1/4" and 11 for "1/32", so reordering the table changes what they test.
    const char* names[] = { "1/1", "1/2", "1/4.", "1/4", "1/8.", "1/4T", "1/8", "1/16.", "1/8T", "1/16", "1/16T", "1/32" };
    const double beats[] = { 4, 2, 1.5, 1, 0.75, 2.0 / 3.0, 0.5, 0.375, 1.0 / 3.0, 0.25, 1.0 / 6.0, 0.125 };
    const auto table = LFOSource::getNoteDivisionNames();
    ASSERT_EQ (table.size(), 12);
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ (table[i], names[i]);
        EXPECT_DOUBLE_EQ (LFOSource::noteDivisionBeats (i), beats[i]) << names[i];
    }
    for (int outside : { -1, 12, 1000, std::numeric_limits<int>::min() })
        EXPECT_EQ (LFOSource::noteDivisionBeats (outside), 1.0) << outside;
}

TEST (LFOSource, FreeSineAtOneHertz)
{
    LFOSource lfo;
    EXPECT_NEAR (lfo.getValue(), 0.0f, 1e-6);
    for (int i = 0; i < 25; ++i)
        lfo.advance (0.01);
    EXPECT_NEAR (lfo.getValue(), 1.0f, 1e-5) << "a quarter second in small steps";
    lfo.advance (0.5);
    EXPECT_NEAR (lfo.getValue(), -1.0f, 1e-5) << "three quarters of a second";
    lfo.advance (0.25);
    const double phase = lfo.getPhase();
    // Rounding may leave the phase just above 0 or just below 1. Taking the shorter distance
    // around the cycle accepts both.
    EXPECT_NEAR (std::min (phase, 1.0 - phase), 0.0, 1e-9) << "a whole cycle comes back to the start";
}

TEST (LFOSource, SyncedShapesFollowTheBeat)
{
    struct Case
    {
        int division, waveform;
        double beat;
        float expected;
    };
    // The shapes at phase p: saw up is 2p - 1 and saw down 1 - 2p, the square is already -1 at
    // 0.5, and the triangle starts at 0, peaks at 0.25 and bottoms at 0.75. So 7 beats over a 4
    // beat division make 1.75 cycles, phase 0.75, and saw down gives -0.5.
    const Case cases[] = {
        { 3, LFOSource::sawUp, 2.5, 0.0f },      // "1/4": phase 0.5
        { 3, LFOSource::square, 2.5, -1.0f },
        { 0, LFOSource::triangle, 7.0, -1.0f },  // "1/1": 7 / 4 beats, phase 0.75
        { 0, LFOSource::sawDown, 7.0, -0.5f },
        { 12, LFOSource::sawUp, 2.25, -0.5f },   // outside the table: one beat per cycle
        { -1, LFOSource::sawUp, 2.25, -0.5f },
        { 6, LFOSource::triangle, 1.125, 1.0f }, // "1/8": 2.25 cycles
        { 3, LFOSource::sine, -0.75, 1.0f },     // before the start: phase 0.25
    };
    for (const auto& c : cases)
    {
        LFOSource lfo;
        makeSynced (lfo, c.division, c.waveform);
        // Writing beat alone is not enough here: advance() turns it into a phase.
        lfo.beat = c.beat;
        lfo.advance (123.0); // elapsed time does not move a synced LFO
        EXPECT_NEAR (lfo.getValue(), c.expected, 1e-5) << "division " << c.division << " beat " << c.beat;
    }
}

TEST (LFOSource, FrequencyIsClampedAndModulatedFromTheNextAdvance)
{
    struct Case
    {
        float frequency, offset;
        double seconds, expectedPhase;
    };
    // Setting and offset are added first and the sum is then held between 0.01 and 40 Hz: 39 + 5 =
    // 44 runs at 40, which covers 0.4 of a cycle in 0.01 s, and 1 - 2 = -1 runs at 0.01.
    const Case cases[] = {
        { 100.0f, 0.0f, 0.01, 0.4 },  // runs at 40 Hz
        { 0.0f, 0.0f, 1.0, 0.01 },    // runs at 0.01 Hz
        { -3.0f, 0.0f, 1.0, 0.01 },
        { 1.0f, 0.5f, 0.1, 0.15 },    // 1.5 Hz
        { 39.0f, 5.0f, 0.01, 0.4 },   // a modulated sum beyond 40 runs at 40
        { 1.0f, -2.0f, 1.0, 0.01 },
    };
    for (const auto& c : cases)
    {
        LFOSource lfo;
        lfo.setFrequency (c.frequency);
        lfo.addSourceParamModulation ("frequency", c.offset);
        lfo.advance (c.seconds);
        EXPECT_NEAR (lfo.getPhase(), c.expectedPhase, 1e-6) << c.frequency << " + " << c.offset;
        EXPECT_EQ (lfo.getFrequency(), c.frequency) << "the stored setting never changes";
    }

    LFOSource lfo;
    lfo.addSourceParamModulation ("frequency", 0.5f);
    lfo.addSourceParamModulation ("Frequency", 10.0f); // ids compare exactly
    lfo.advance (0.2);
    EXPECT_NEAR (lfo.getPhase(), 0.3, 1e-6);
    // Clearing the offsets keeps the phase already reached: 0.3 from the faster step plus 0.2 s at
    // 1 Hz gives 0.5.
    lfo.clearSourceParamModulation();
    lfo.advance (0.2);
    EXPECT_NEAR (lfo.getPhase(), 0.5, 1e-6) << "back at 1 Hz";
}

TEST (LFOSource, SampleAndHoldDrawsOncePerCycle)
{
    LFOSource lfo;
    lfo.setWaveform (LFOSource::sampleAndHold);
    lfo.setFrequency (2.0f);
    lfo.setSeed (77);
    // Must use the same seed and draw in the same order as the LFO. An extra draw on either side
    // would put the comparisons below out of step.
    orvel::NodeRng reference (77);
    const float first = orvel::drawBipolarUniform (reference);
    const float second = orvel::drawBipolarUniform (reference);
    // If both draws were equal, the checks below could not tell a held value from a new one.
    ASSERT_NE (first, second);

    EXPECT_EQ (lfo.getValue(), 0.0f) << "nothing drawn yet";
    lfo.advance (0.3); // phase 0.6
    EXPECT_EQ (lfo.getValue(), 0.0f);
    lfo.advance (0.3); // 1.2: a new cycle
    EXPECT_EQ (lfo.getValue(), first);
    lfo.advance (0.3); // 0.8
    EXPECT_EQ (lfo.getValue(), first);
    lfo.advance (0.3); // 1.4
    EXPECT_EQ (lfo.getValue(), second);
    // 2 Hz for 10 s crosses twenty cycle starts, yet the value must equal the third reference
    // draw; one draw per crossing would have moved the generator far beyond it.
    lfo.advance (10.0); // twenty cycles at once draw once
    EXPECT_EQ (lfo.getValue(), orvel::drawBipolarUniform (reference));

    // Unipolar maps v to (v + 1) / 2, so the cleared value of 0 reads as 0.5.
    lfo.setUnipolar (true);
    lfo.reset();
    EXPECT_EQ (lfo.getValue(), 0.5f) << "reset clears the held value";
}

// With one beat per cycle, the cycle number is the whole part of the beat. A draw happens when
// that number is higher than the stored one, which is why steps of 0 seconds are enough here.
TEST (LFOSource, SyncedSampleAndHoldDrawsWhenTheCycleGrows)
{
    LFOSource lfo;
    makeSynced (lfo, 3, LFOSource::sampleAndHold);
    lfo.setSeed (5);
    orvel::NodeRng reference (5);
    lfo.beat = 0.5;
    lfo.advance (0.0);
    EXPECT_EQ (lfo.getValue(), 0.0f);
    lfo.beat = 1.25;
    lfo.advance (0.0);
    EXPECT_EQ (lfo.getValue(), orvel::drawBipolarUniform (reference));
    lfo.beat = 0.25; // the transport jumped back: no draw, the cycle is stored
    lfo.advance (0.0);
    const float held = lfo.getValue();
    EXPECT_EQ (lfo.getLastCycle(), 0.0);
    // Cycle 1 counts as growth again only because the jump back stored cycle 0. Had the stored
    // cycle stayed at 1, no draw would follow.
    lfo.beat = 1.5;
    lfo.advance (0.0);
    EXPECT_NE (lfo.getValue(), held);
    EXPECT_EQ (lfo.getValue(), orvel::drawBipolarUniform (reference));
}

TEST (LFOSource, ReadingAtAnotherRate)
{
    LFOSource lfo;
    lfo.setWaveform (LFOSource::sawUp);
    putPhaseAt (lfo, 0.3);
    EXPECT_NEAR (lfo.getValueAtRate (2.0f), 2.0f * 0.6f - 1.0f, 1e-5);
    EXPECT_EQ (lfo.getValueAtRate (1.0f), lfo.getValue());
    EXPECT_NEAR (lfo.getValueAtRate (-1.0f), 2.0f * 0.7f - 1.0f, 1e-5) << "a negative product wraps up";
    lfo.setPhaseOffset (0.5f);
    // The offset is added after the rate is applied: 0.3 * 0.5 + 0.5 = 0.65. Adding it first would
    // give 0.8 * 0.5 = 0.4.
    EXPECT_NEAR (lfo.getValueAtRate (0.5f), 2.0f * 0.65f - 1.0f, 1e-5);

    lfo.setWaveform (LFOSource::sampleAndHold);
    EXPECT_EQ (lfo.getValueAtRate (3.0f), lfo.getValue()) << "the held value is the same at every rate";
}

TEST (LFOSource, UnipolarAndUnknownWaveforms)
{
    struct Case
    {
        int waveform;
        bool unipolar;
        double phase;
        float expected;
    };
    // Waveform numbers outside the known set give 0, which the unipolar mapping then lifts to 0.5.
    // Saw down at 0.25 is 0.5 and becomes 0.75 in the same way.
    const Case cases[] = {
        { LFOSource::square, true, 0.2, 1.0f },  { LFOSource::square, true, 0.7, 0.0f },
        { LFOSource::sine, true, 0.25, 1.0f },   { LFOSource::sawDown, true, 0.25, 0.75f },
        { 6, false, 0.3, 0.0f },                 { 6, true, 0.3, 0.5f },
        { -1, false, 0.3, 0.0f },                { LFOSource::triangle, false, 0.125, 0.5f },
    };
    for (const auto& c : cases)
    {
        LFOSource lfo;
        lfo.setWaveform (c.waveform);
        lfo.setUnipolar (c.unipolar);
        putPhaseAt (lfo, c.phase);
        EXPECT_NEAR (lfo.getValue(), c.expected, 1e-5) << c.waveform << (c.unipolar ? " unipolar" : "");
    }
}

TEST (LFOSource, AnyPhaseOffsetKeepsTheOutputInRange)
{
    // A negative sum of offset and phase wraps up rather than reading the shape outside 0..1.
    LFOSource lfo;
    lfo.setWaveform (LFOSource::triangle);
    lfo.setPhaseOffset (-0.25f);
    EXPECT_NEAR (lfo.getValue(), -1.0f, 1e-6) << "-0.25 reads as 0.75";
    lfo.setWaveform (LFOSource::sawUp);
    EXPECT_NEAR (lfo.getValue(), 0.5f, 1e-6);

    for (float offset : { -0.25f, -3.6f, 1.0e30f, -1.0e30f, 7.5f })
        for (int waveform = 0; waveform <= 4; ++waveform)
            for (double p : { 0.0, 0.1, 0.55, 0.99 })
            {
                LFOSource l;
                l.setWaveform (waveform);
                l.setPhaseOffset (offset);
                putPhaseAt (l, p);
                for (float rate : { 1.0f, 2.0f, -3.0f, 1.0e20f })
                {
                    const float v = l.getValueAtRate (rate);
                    // Both comparisons are false for NaN, so this also fails if the huge offsets
                    // and rates produce one.
                    EXPECT_TRUE (v >= -1.0f && v <= 1.0f) << "offset " << offset << " waveform " << waveform
                                                          << " phase " << p << " rate " << rate << ": " << v;
                }
            }

    // From a saved tree: 1e30 cycles read at once (no cycle-by-cycle wrap on the clock thread).
    juce::ValueTree tree ("ModSource");
    tree.setProperty ("phaseOffset", 1.0e30, nullptr);
    tree.setProperty ("waveform", LFOSource::sawUp, nullptr);
    LFOSource restored;
    restored.fromValueTree (tree);
    EXPECT_FLOAT_EQ (restored.getPhaseOffset(), 1.0e30f);
    // Floats of this size have no fractional part, so the offset wraps to phase 0, where saw up is
    // -1.
    EXPECT_NEAR (restored.getValue(), -1.0f, 1e-6) << "a whole number of cycles";
}

TEST (LFOSource, TransportSyncRepositionsOnlySyncedLfos)
{
    LFOSource lfo;
    makeSynced (lfo, 3, LFOSource::sawUp);
    // Sets tempo and phase at once, with no advance needed. 3.25 beats at one beat per cycle leave
    // phase 0.25.
    lfo.syncToTransport (3.25, 90.0);
    EXPECT_EQ (lfo.tempo, 90.0);
    EXPECT_NEAR (lfo.getPhase(), 0.25, 1e-9);
    lfo.syncToTransport (-0.25, 90.0);
    EXPECT_NEAR (lfo.getPhase(), -0.25, 1e-9) << "the remainder keeps the quotient's sign";
    EXPECT_NEAR (lfo.getValue(), 0.5f, 1e-6) << "and reads as phase 0.75";

    LFOSource free;
    putPhaseAt (free, 0.4);
    // A free LFO takes the tempo but keeps its own phase, so moving the transport does not make it
    // jump.
    free.syncToTransport (3.25, 100.0);
    EXPECT_NEAR (free.getPhase(), 0.4, 1e-9);
    EXPECT_EQ (free.tempo, 100.0);
}

TEST (LFOSource, HugeOrBrokenPositionsAndSteps)
{
    LFOSource lfo;
    makeSynced (lfo, 11, LFOSource::sampleAndHold);
    // Division 11 lasts 0.125 beats, so the beat is multiplied by 8: 4.0e18 beats are 3.2e19
    // cycles, more than a signed 64-bit integer holds. One LFO goes through all the values, so a
    // broken position must not spoil the next one either.
    for (double b : { 1.0e300, -1.0e300, 4.0e18, std::numeric_limits<double>::infinity(),
                      std::numeric_limits<double>::quiet_NaN() })
    {
        lfo.beat = b;
        lfo.advance (0.01);
        EXPECT_TRUE (lfo.getPhase() >= 0.0 && lfo.getPhase() < 1.0) << b;
        EXPECT_TRUE (std::isfinite (lfo.getValue())) << b;
    }

    LFOSource free;
    free.setFrequency (40.0f);
    // A negative step counts too: -7.3 s at 40 Hz is -292 cycles, and the phase must still end at
    // 0 or above and below 1.
    for (double seconds : { 1.0e300, -7.3, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() })
    {
        free.advance (seconds);
        EXPECT_TRUE (free.getPhase() >= 0.0 && free.getPhase() < 1.0) << seconds;
    }
    free.setFrequency (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (free.getFrequency(), 40.0f) << "a setting that is not finite is refused";
}

TEST (LFOSource, EqualSeedsGiveEqualDraws)
{
    LFOSource a, b, c;
    for (auto* lfo : { &a, &b, &c })
    {
        lfo->setWaveform (LFOSource::sampleAndHold);
        lfo->setFrequency (3.0f);
    }
    a.setSeed (1234);
    b.setSeed (1234);
    c.setSeed (1235);
    int differentFromC = 0;
    for (int i = 0; i < 40; ++i)
    {
        a.advance (0.1);
        b.advance (0.1);
        c.advance (0.1);
        EXPECT_EQ (a.getValue(), b.getValue()) << i;
        differentFromC += a.getValue() != c.getValue() ? 1 : 0;
    }
    // At 0.3 cycles per step the first draw comes on the fourth step, so three of the 40
    // comparisons see 0 on both sides and at most 37 can differ. The limit of 30 leaves room for
    // that.
    EXPECT_GT (differentFromC, 30);
}

} // namespace lfoSourceTest
