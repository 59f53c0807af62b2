/*
 * Covers the Waveform node from tempo fitting and lane playback to zero-crossing snaps, loading
 * and saved state. The lane tests drive a bare node through tick and read its atomic playheads,
 * with beats as the unit of position and length. The loading and snapping tests use a fixture that
 * keeps stored audio and the sample store in a temporary folder, and saved trees are reopened
 * through XML and the node factory. Numbers that are not finite, empty ranges and oversized trees
 * are fed in as well, since the clock has to keep ticking on them.
 */
#include "TestSupport.h"
#include "composition/nodes/samples/SampleAudioFiles.h"
#include "composition/nodes/samples/Waveform.h"
#include "base/ScopedWavesFolder.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace waveformTest
{

using namespace orvel;
using orvel::test::ScopedEnv;
using orvel::test::TempFolder;

namespace
{
// Used as input that must be ignored or replaced; nan also compares unequal to itself, so a result
// of nan is checked with isnan.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

struct WaveformFixture : testing::Test
{
    TempFolder folder;
    // Set up after folder, whose path it needs, and before any node saves, so the audio written
    // for a project stays inside the temporary folder.
    ScopedEnv storeDir { "ORVEL_SAMPLE_STORE_DIR", (folder / "store").getFullPathName() };
    juce::File waves = folder / "waves";

    std::unique_ptr<Waveform> makeWaveform() const
    {
        auto w = std::make_unique<Waveform>();
        w->wavesFolder = waves.getFullPathName();
        return w;
    }

    /** Through XML, as a project file holds it, and the node factory. */
    std::unique_ptr<Waveform> reopen (const juce::ValueTree& saved, const juce::File& wavesFolder) const
    {
        // The XML text turns each property into a string, so restoring also has to parse numbers
        // and flags back.
        auto tree = juce::ValueTree::fromXml (saved.toXmlString());
        tree.setProperty ("type", toInt (NodeType::waveform), nullptr);
        // The factory creates and restores the node in one call, too early to set wavesFolder on
        // it, so the folder for restored audio comes from this scope.
        const ScopedWavesFolder scoped (wavesFolder);
        auto node = CompositionNode::createFromState (tree);
        auto* w = dynamic_cast<Waveform*> (node.get());
        if (w == nullptr)
            return {};
        // Released only after the cast succeeded: on a failed cast node still owns the object and
        // deletes it, here ownership passes to the returned pointer.
        node.release();
        return std::unique_ptr<Waveform> (w);
    }
};

/** A node of `beats` length whose lane 0 plays from `position`. */
std::unique_ptr<Waveform> laneNode (double beats, double position, float speed = 1.0f, int direction = 0)
{
    auto w = std::make_unique<Waveform>();
    w->sample.length = beats;
    w->getLane (0).position = position;
    w->setLaneSpeedRatio (0, speed);
    w->getLane (0).direction = direction;
    return w;
}

/** Mono audio at +-0.5 whose sign flips after each of the given samples (a crossing there). */
juce::AudioBuffer<float> flipsAfter (int numSamples, const std::vector<int>& crossings)
{
    // The crossings must ascend without duplicates: next waits for one index at a time, and one
    // that is already passed would block all that follow.
    juce::AudioBuffer<float> b (1, numSamples);
    float v = 0.5f;
    auto next = crossings.begin();
    for (int i = 0; i < numSamples; ++i)
    {
        b.setSample (0, i, v);
        // Sample i itself keeps the old sign. With 300 given, samples 0 to 300 are 0.5 and 301
        // onwards are -0.5.
        if (next != crossings.end() && *next == i)
        {
            v = -v;
            ++next;
        }
    }
    return b;
}
} // namespace

TEST (WaveformLength, FitsTheNearestPowerOfTwoBarLengthAndIgnoresNoTempo)
{
    struct Case
    {
        double seconds, bpm, expected;
    };
    // Beats are seconds x bpm / 60, fitted to 4, 8, 16, 32 or 64. For 3.2 s at 120 that is 6.4,
    // which lies 2.4 from 4 and 1.6 from 8, so 8 wins.
    const Case cases[] = {
        { 3.2, 120.0, 8.0 },    // 6.4 beats
        { 3.2, 90.0, 4.0 },     // 4.8 beats
        { 3.0, 120.0, 4.0 },    // 6 beats: as near 4 as 8, the smaller wins
        { 24.0, 120.0, 32.0 },  // 48 beats: as near 32 as 64
        { 100.0, 120.0, 64.0 }, // 200 beats
        { 0.5, 120.0, 4.0 },    // 1 beat: below the first
        { 7.0, 120.0, 16.0 },   // 14 beats
        { 3.2, 0.0, 5.0 },      // no tempo: unchanged
        { 3.2, -120.0, 5.0 },
        { 3.2, nan, 5.0 },
        { 0.0, 120.0, 5.0 },    // no audio: unchanged
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.seconds << " s at " << c.bpm);
        Waveform w;
        w.sample.lengthInSeconds = c.seconds;
        // 5 is none of the fitted lengths, so a length left alone cannot be mistaken for a fitted
        // one.
        w.sample.length = 5.0;
        w.updateLengthForTempo (c.bpm);
        EXPECT_EQ (w.sample.length, c.expected);
    }
}

TEST (WaveformLanes, APendingStartBeginsAtLoopStartOnTheWholeBeatAndMovesTheWholeDelta)
{
    Waveform w;
    w.sample.length = 8.0;
    w.loopStart = 2.0;
    auto& lane = w.getLane (1);
    lane.pendingState = Waveform::pendingStart;
    w.getLane (0).pendingState = Waveform::pendingStop;

    w.tick (0.9);
    EXPECT_FALSE (lane.enabled.load());
    EXPECT_EQ (lane.pendingState.load(), Waveform::pendingStart);
    EXPECT_TRUE (w.getLane (0).enabled.load());

    w.tick (0.2);   // crosses beat 1
    EXPECT_TRUE (lane.enabled.load());
    EXPECT_EQ (lane.pendingState.load(), Waveform::nothingPending);
    // Loop start 2.0 plus the whole delta 0.2, although only 0.1 of it lies after the beat.
    EXPECT_NEAR (lane.position.load(), 2.2, 1e-12);
    EXPECT_EQ (lane.displayPosition.load(), lane.position.load());
    EXPECT_FALSE (w.getLane (0).enabled.load());
}

TEST (WaveformLanes, RegionEndsAndWrapping)
{
    struct Case
    {
        const char* what;
        // In beats; a sampleEnd or loopEnd of -1 stands for the node's length, here 4.
        double sampleEnd, loopStart, loopEnd;
        double position, delta;
        float speed;
        int direction;
        bool looping;
        double expected;
    };
    // The region runs from the loop start to the nearer of the loop end and the sample end. First
    // row: 2.5 + 1 = 3.5 is past 3, and minus the span 2 gives 1.5. Backward row: 1 - 0.25 = 0.75
    // is below 1, and plus 2 gives 2.75. When loop start and end are equal the region is 0 to 4,
    // so 4.5 becomes 0.5.
    const Case cases[] = {
        { "forward past the end wraps by the span", -1.0, 1.0, 3.0, 2.5, 1.0, 1.0f, 0, true, 1.5 },
        { "-1 ends the region at the length", -1.0, 0.0, -1.0, 3.5, 1.0, 1.0f, 0, true, 0.5 },
        { "a loop end past the sample end stops at the sample end", 2.0, 0.0, 3.0, 1.5, 1.0, 1.0f, 0, true, 0.5 },
        { "backward below the loop start wraps below the end", -1.0, 1.0, 3.0, 1.0, 0.25, 1.0f, 1, true, 2.75 },
        { "many spans at once", -1.0, 0.0, -1.0, 0.0, 10.5, 1.0f, 0, true, 2.5 },
        { "a lane that does not loop runs on", -1.0, 0.0, -1.0, 3.5, 1.0, 1.0f, 0, false, 4.5 },
        { "double speed", -1.0, 0.0, -1.0, 0.0, 1.0, 2.0f, 0, true, 2.0 },
        { "an empty loop range plays the whole audio", -1.0, 3.0, 3.0, 3.5, 1.0, 1.0f, 0, true, 0.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto w = laneNode (4.0, c.position, c.speed, c.direction);
        w->sampleEnd = c.sampleEnd;
        w->loopStart = c.loopStart;
        w->loopEnd = c.loopEnd;
        w->getLane (0).looping = c.looping;
        w->tick (c.delta);
        EXPECT_NEAR (w->getLane (0).position.load(), c.expected, 1e-9);
    }

    // Exactly at the loop start going backward: just below the end, never the end itself.
    auto w = laneNode (4.0, 0.0, 1.0f, 1);
    // The step leads to -1e-13, and wrapping adds 4; the sum must stay under 4, as the end is
    // outside the region.
    w->tick (1.0e-13);
    EXPECT_LT (w->getLane (0).position.load(), 4.0);
    EXPECT_GT (w->getLane (0).position.load(), 3.999);
}

TEST (WaveformLanes, ATinySpanAtAHugeSpeedTicksAtOnceAndStaysInside)
{
    // At the requested speed one tick covers 250000 beats, or 2.5e14 spans of 1e-9, so taking
    // spans off one by one would not finish in any useful time.
    auto w = laneNode (4.0, 1.0, 1.0e6f);
    w->loopStart = 1.0;
    w->loopEnd = 1.0 + 1.0e-9;
    for (int i = 0; i < 1000; ++i)
        w->tick (0.25);
    const double p = w->getLane (0).position.load();
    EXPECT_GE (p, 1.0);
    EXPECT_LT (p, 1.0 + 1.0e-9);

    // A delta that is not a number changes nothing.
    w->tick (nan);
    w->tick (inf);
    EXPECT_EQ (w->getLane (0).position.load(), p);
    // 1000 x 0.25 is exact in binary, so equality holds only if the two ticks above added nothing.
    EXPECT_EQ (w->getBeatCounter(), 250.0);
}

TEST (WaveformLanes, PositionsAreFractionsOfTheLengthAndResetRewinds)
{
    Waveform w;
    w.sample.length = 8.0;
    w.loopStart = 1.0;
    w.getLane (2).enabled = true;
    w.getLane (3).enabled = true;
    w.getLane (3).looping = false;
    w.setLaneSpeedRatio (3, 2.0f);
    // Moves the lanes to loop start 1, from which the two ticks below lead those at speed 1 to
    // beat 7 of 8.
    w.reset();
    w.tick (3.0);
    w.tick (3.0);   // lane 3 runs past the end
    const auto p = w.getLanePositions();
    EXPECT_DOUBLE_EQ (p[0], 7.0 / 8.0);
    EXPECT_EQ (p[1], 0.0);   // disabled
    EXPECT_DOUBLE_EQ (p[2], 7.0 / 8.0);
    // 1 + 2 x 6 = 13 beats in a node of 8 would be 1.625.
    EXPECT_EQ (p[3], 1.0);   // clamped

    w.getLane (1).pendingState = Waveform::pendingStart;
    w.reset();
    EXPECT_EQ (w.getBeatCounter(), 0.0);
    for (int i = 0; i < Waveform::numLanes; ++i)
    {
        EXPECT_EQ (w.getLane (i).position.load(), 1.0);
        EXPECT_EQ (w.getLane (i).pendingState.load(), Waveform::nothingPending);
    }

    // Fractions divide by the length, so a length of 0 has to give zeros instead.
    w.sample.length = 0.0;
    EXPECT_EQ (w.getLanePositions(), (std::array<double, 4> {}));
}

TEST (WaveformLanes, PlayheadsAreReadWhileTheClockTicks)
{
    Waveform w;
    w.sample.length = 4.0;
    for (int i = 0; i < Waveform::numLanes; ++i)
    {
        // All settings are made before the thread starts; from then on the main thread only reads.
        w.getLane (i).enabled = true;
        w.setLaneSpeedRatio (i, 0.5f * (float) (i + 1));
    }

    std::atomic<bool> done { false };
    std::thread clock ([&]
    {
        for (int i = 0; i < 200500; ++i)
            w.tick (0.001);
        // Set after the last tick, so the reading loop ends only when no more ticks come.
        done = true;
    });
    bool inRange = true;
    int reads = 0;
    while (! done)
    {
        for (double p : w.getLanePositions())
            inRange = inRange && p >= 0.0 && p <= 1.0;
        ++reads;
    }
    clock.join();
    EXPECT_TRUE (inRange);
    EXPECT_GT (reads, 0);
    EXPECT_NEAR (w.getLanePositions()[1], 0.5 / 4.0, 1e-6);   // 200.5 beats at speed 1 in a 4-beat loop
}

using WaveformSnapping = WaveformFixture;

TEST_F (WaveformSnapping, MovesToTheNearestCrossingWithin1024SamplesTheEarlierOnATie)
{
    constexpr int S = 44100;
    struct Case
    {
        const char* what;
        std::vector<int> crossings;
        int t;
        int expected;   // -1: unchanged
    };
    const Case cases[] = {
        { "nearest wins", { 19700, 20500 }, 20000, 19700 },
        { "the earlier on a tie", { 19800, 20200 }, 20000, 19800 },
        { "none within the window", { 18000, 22000 }, 20000, -1 },
        { "1024 samples away is still inside", { 18976 }, 20000, 18976 },
        { "at the start", { 300 }, 0, 300 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto source = folder / "flips.wav";
        ASSERT_TRUE (orvel::test::writeAudioFile (source, flipsAfter (S, c.crossings), S));
        auto w = makeWaveform();
        w->loadAudioFile (source);
        ASSERT_EQ (w->sample.lengthInSeconds, 1.0);
        // Aims at the middle of sample t, so rounding on the way through beats cannot slip to the
        // sample before.
        const double x = (c.t + 0.5) / S * w->sample.length;
        const double snapped = w->snapToZeroCrossing (x);
        // With nothing in reach the argument itself comes back, hence the exact comparison.
        if (c.expected < 0)
            EXPECT_EQ (snapped, x);
        else
            EXPECT_DOUBLE_EQ (snapped, (double) c.expected / S * w->sample.length);
    }
}

TEST_F (WaveformSnapping, ADeletedFileOrNoAudioReturnsThePosition)
{
    const auto source = folder / "flips.wav";
    ASSERT_TRUE (orvel::test::writeAudioFile (source, flipsAfter (8000, { 4000 }), 8000.0));
    auto w = makeWaveform();
    w->loadAudioFile (source);
    // 0.9 of 2 beats is sample 3600 of 8000, 400 away from the crossing at 4000, so the snap leads
    // to about 1.0.
    ASSERT_NE (w->snapToZeroCrossing (0.9), 0.9);   // the crossing is near
    ASSERT_TRUE (w->sample.storedFile.deleteFile());
    // The stored file is needed at the time of the call; once it is gone the position passes
    // through.
    EXPECT_EQ (w->snapToZeroCrossing (0.9), 0.9);

    Waveform empty;
    EXPECT_EQ (empty.snapToZeroCrossing (1.5), 1.5);
    EXPECT_TRUE (std::isnan (w->snapToZeroCrossing (nan)));
}

using WaveformLoading = WaveformFixture;

TEST_F (WaveformLoading, AFileIsCopiedAndMeasuredAndMemoryBytesAreStoredByName)
{
    const auto source = (folder / "picked").getChildFile ("Loop #1.wav");
    ASSERT_TRUE (orvel::test::writeAudioFile (source, orvel::test::sineBuffer (2, 66150, 44100.0), 44100.0));
    auto w = makeWaveform();
    w->loadAudioFile (source);
    // The character # is replaced in the file name only; the node's name keeps it.
    EXPECT_EQ (w->sample.storedFile, waves.getChildFile ("Loop _1.wav"));
    EXPECT_EQ (w->name, "Loop #1");
    EXPECT_EQ (w->sample.numChannels, 2);
    EXPECT_DOUBLE_EQ (w->sample.lengthInSeconds, 1.5);
    EXPECT_DOUBLE_EQ (w->sample.length, 3.0);
    EXPECT_TRUE (w->sample.presetWaveId.isEmpty());

    juce::MemoryBlock bytes;
    ASSERT_TRUE (source.loadFileAsData (bytes));
    auto m = makeWaveform();
    m->sample.presetWaveId = "02.wav";
    m->loadAudioFromMemory (bytes.getData(), bytes.getSize(), "Breeze");
    EXPECT_EQ (m->sample.storedFile, waves.getChildFile ("Breeze.wav"));
    EXPECT_EQ (m->name, "Breeze");
    EXPECT_EQ (m->sample.presetWaveId, "02.wav");   // the library sets it, the load leaves it
    EXPECT_DOUBLE_EQ (m->sample.length, 3.0);

    // Nothing to load changes nothing.
    m->loadAudioFromMemory (nullptr, 10, "x");
    m->loadAudioFile (folder / "missing.wav");
    EXPECT_EQ (m->name, "Breeze");
}

TEST_F (WaveformLoading, SaveFactoryRestoreKeepsLanesMarkersAndTheAudio)
{
    const auto source = folder / "loop.wav";
    ASSERT_TRUE (orvel::test::writeAudioFile (source, orvel::test::sineBuffer (1, 44100, 44100.0), 44100.0));
    auto w = makeWaveform();
    w->loadAudioFile (source);
    w->sampleStart = 0.5;
    w->sampleEnd = 1.75;
    w->loopStart = 0.25;
    w->loopEnd = 1.5;
    w->timeStretchMode = 1;
    w->outputRouting = 1;
    w->getLane (0).enabled = false;
    w->getLane (2).enabled = true;
    w->setLaneSpeedRatio (2, 0.25f);
    w->getLane (2).direction = 1;
    w->getLane (3).gainScale = 0.5f;
    w->getLane (3).looping = false;
    w->setParameterValue ("gain", 1.5f);
    const auto saved = w->saveState();
    EXPECT_EQ (saved["nodeType"].toString(), "Waveform");

    // A folder the first node never used: the restored audio must come through the save and be
    // written here.
    const auto restoredWaves = folder / "restored";
    auto r = reopen (saved, restoredWaves);
    ASSERT_NE (r, nullptr);
    // Saving again must give the same text, which covers all saved properties at once; the checks
    // below pin single values.
    EXPECT_EQ (r->saveState().toXmlString(), saved.toXmlString());
    EXPECT_EQ (r->sampleStart, 0.5);
    EXPECT_EQ (r->loopEnd, 1.5);
    EXPECT_FALSE (r->getLane (0).enabled.load());
    EXPECT_TRUE (r->getLane (2).enabled.load());
    EXPECT_EQ (r->getLane (2).speedRatio.load(), 0.25f);
    EXPECT_EQ (r->getLane (2).direction.load(), 1);
    EXPECT_FALSE (r->getLane (3).looping.load());
    EXPECT_EQ (r->getLane (3).gainScale.load(), 0.5f);
    EXPECT_TRUE (r->sample.storedFile.isAChildOf (restoredWaves));
    EXPECT_TRUE (r->sample.storedFile.existsAsFile());
    EXPECT_EQ (r->sample.storedFile.getSize(), w->sample.storedFile.getSize());

    // A preset wave is left to the wave library: no sample-store keys, no file.
    w->sample.presetWaveId = "03.wav";
    // Only the id travels. Restoring leaves the file unset until restorePresetWave is called on a
    // library.
    auto preset = reopen (w->saveState(), folder / "preset");
    ASSERT_NE (preset, nullptr);
    EXPECT_EQ (preset->sample.presetWaveId, "03.wav");
    EXPECT_EQ (preset->sample.storedFile, juce::File());
}

TEST_F (WaveformLoading, HostileTreesAreHeldWithinBoundsAndTheClockStillTicks)
{
    juce::ValueTree tree ("CompositionNode");
    tree.setProperty ("type", 7, nullptr);
    tree.setProperty ("length", 1.0e300, nullptr);
    tree.setProperty ("lengthInSeconds", nan, nullptr);
    tree.setProperty ("audioSampleRate", -inf, nullptr);
    tree.setProperty ("sampleStart", inf, nullptr);
    tree.setProperty ("outputRouting", -5, nullptr);
    tree.setProperty ("sampleEnd", -1.0e300, nullptr);
    tree.setProperty ("loopStart", 1.0e-300, nullptr);
    tree.setProperty ("loopEnd", 2.0e-300, nullptr);   // a span the subtraction loop never ends on
    tree.setProperty ("timeStretchMode", 99, nullptr);
    juce::ValueTree lanes ("WaveLanes");
    // Two lanes more than the node has; the extra ones must not be written past its four.
    for (int i = 0; i < 6; ++i)
    {
        juce::ValueTree lane ("WaveLane");
        lane.setProperty ("enabled", true, nullptr);
        // Lane 0 asks for 1e300 and ends at maxSpeedRatio; lane 1 carries nan and falls back to 1.
        lane.setProperty ("speedRatio", i % 2 == 0 ? 1.0e300 : nan, nullptr);
        lane.setProperty ("direction", i == 1 ? -7 : 0, nullptr);
        lane.setProperty ("gainScale", inf, nullptr);
        lanes.appendChild (lane, nullptr);
    }
    tree.appendChild (lanes, nullptr);

    auto node = CompositionNode::createFromState (tree);
    auto* w = dynamic_cast<Waveform*> (node.get());
    ASSERT_NE (w, nullptr);
    // A finite number that is too large is held at its bound, while nan and infinity are replaced
    // by a default: 1e300 beats become maxBeats, but an infinite sampleStart becomes 0.
    EXPECT_EQ (w->sample.length, Waveform::maxBeats);
    EXPECT_EQ (w->sample.lengthInSeconds, 0.0);
    EXPECT_EQ (w->sample.audioSampleRate, 44100.0);
    EXPECT_EQ (w->sampleStart, 0.0);
    EXPECT_EQ (w->sampleEnd, -1.0);
    EXPECT_EQ (w->timeStretchMode, 1);
    EXPECT_EQ (w->outputRouting, 0);
    EXPECT_EQ (w->getLane (0).speedRatio.load(), (float) Waveform::maxSpeedRatio);
    EXPECT_EQ (w->getLane (1).speedRatio.load(), 1.0f);
    EXPECT_EQ (w->getLane (1).direction.load(), 0);
    EXPECT_EQ (w->getLane (0).gainScale.load(), 1.0f);

    for (int i = 0; i < 1000; ++i)
        w->tick (1.0);
    for (int i = 0; i < Waveform::numLanes; ++i)
    {
        // Tiny as it is, 1e-300 to 2e-300 is a real loop range, so the lanes must stay inside it
        // rather than play the whole length.
        const double p = w->getLane (i).position.load();
        EXPECT_GE (p, 1.0e-300);
        EXPECT_LT (p, 2.0e-300);
    }
    for (double p : w->getLanePositions())
        EXPECT_TRUE (std::isfinite (p));
}

} // namespace waveformTest
