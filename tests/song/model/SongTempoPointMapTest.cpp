/*
 * Tests the path from a song's tempo automation to the tempo that plays: lane values from 0 to 1
 * become BPM, buildSongTempoMap() turns envelopes and a base tempo into points sorted by beat, and
 * those points answer getBpmAtBeat() or are written into an engine tempo sequence. Each point
 * either holds its tempo (step) or ramps to the next one. The helpers give envelope points in
 * beats from the envelope's start, while the map's points are in song beats. Outside the envelopes
 * the base tempo applies.
 */
#include "engine/EngineTestSupport.h"

#include "engine/model/TempoSequence.h"
#include "song/model/SongTempoLane.h"
#include "song/model/SongTempoPointMap.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace songTempoPointMapTest
{

using orvel::song::AutomationEnvelope;
using orvel::song::AutomationPoint;
using orvel::song::buildSongTempoMap;
using orvel::song::SongAutomationLane;
using orvel::song::SongTempoPointMap;

namespace
{
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

AutomationPoint tempoPoint (double beat, float value, int interpolation)
{
    AutomationPoint p;
    p.beat = beat;
    p.value = value;
    p.interpolation = interpolation;
    return p;
}

AutomationEnvelope tempoEnvelope (double start, double length, std::vector<AutomationPoint> points)
{
    AutomationEnvelope e;
    e.startBeat = start;
    e.lengthBeats = length;
    e.points = std::move (points);
    return e;
}

std::vector<SongAutomationLane> tempoLanes (std::vector<AutomationEnvelope> envelopes)
{
    SongAutomationLane lane;
    lane.address = orvel::song::songTempoAddress();
    lane.envelopes = std::move (envelopes);
    return { lane };
}

/** [8, 16) holding 0.5 (160 BPM). */
std::vector<SongAutomationLane> holdingLane()
{
    return tempoLanes ({ tempoEnvelope (8.0, 8.0, { tempoPoint (0.0, 0.5f, AutomationPoint::step) }) });
}

/** [8, 16) ramping linearly from 0 (20 BPM) to 1 (300 BPM) at its end. */
std::vector<SongAutomationLane> rampingLane()
{
    return tempoLanes ({ tempoEnvelope (8.0, 8.0, { tempoPoint (0.0, 0.0f, AutomationPoint::linear),
                                                    tempoPoint (8.0, 1.0f, AutomationPoint::linear) }) });
}
} // namespace

TEST (SongTempoLane, IsRecognisedByAllThreeIdsOfItsFixedAddress)
{
    const auto& address = orvel::song::songTempoAddress();
    EXPECT_EQ (address.ownerId, juce::Uuid ("7e3b5f0a4c1d4e8b9a2f50e1d7c3b6a9"));
    EXPECT_EQ (address.parameterId, "song:tempo");
    EXPECT_TRUE (address.occurrenceId.isNull());

    SongAutomationLane other;
    other.address = address;
    other.address.parameterId = "gain";
    SongAutomationLane perClip;
    perClip.address = address;
    // A default-constructed juce::Uuid is a fresh random id, not a null one, so this lane differs
    // from the tempo lane in its occurrence id alone.
    perClip.address.occurrenceId = juce::Uuid();
    EXPECT_FALSE (orvel::song::isSongTempoLane (other));
    EXPECT_FALSE (orvel::song::isSongTempoLane (perClip));

    auto lanes = tempoLanes ({});
    // The two near misses go in front, which moves the tempo lane to index 2. The copy appended
    // next matches as well, so the lookup has to return the first match.
    lanes.insert (lanes.begin(), { other, perClip });
    lanes.push_back (lanes.back());
    EXPECT_EQ (orvel::song::findTempoLane (lanes), &lanes[2]);
    EXPECT_EQ (orvel::song::findTempoLane ({ other, perClip }), nullptr);
}

TEST (SongTempoLane, ValuesMapOntoTwentyToThreeHundredBpm)
{
    struct Case { float value; double bpm; };
    // The finite cases fit 20 + 280 * value, kept within 20 to 300: 0.5 gives 160 and 7 gives 300.
    // NaN falls to the bottom of the range.
    for (const auto& c : { Case { 0.0f, 20.0 }, Case { 0.5f, 160.0 }, Case { 1.0f, 300.0 }, Case { -3.0f, 20.0 },
                           Case { 7.0f, 300.0 }, Case { std::numeric_limits<float>::quiet_NaN(), 20.0 } })
        EXPECT_DOUBLE_EQ (orvel::song::songTempoLaneValueToBpm (c.value), c.bpm) << c.value;
}

TEST (SongTempoMap, WithoutALaneIsTheBaseTempoAlone)
{
    struct Case { double tempo; double bpm; };
    // The base tempo may go higher than the lane, up to 999 instead of 300: 400 passes unchanged,
    // 5000 is cut to 999 and 3 is raised to 20. NaN becomes 120.
    for (const auto& c : { Case { 90.0, 90.0 }, Case { nan, 120.0 }, Case { 400.0, 400.0 }, Case { 5000.0, 999.0 },
                           Case { 3.0, 20.0 } })
    {
        const auto map = buildSongTempoMap (c.tempo, {});
        ASSERT_EQ (map.getPoints().size(), 1u) << c.tempo;
        EXPECT_EQ (map.getPoints()[0].beat, 0.0);
        EXPECT_EQ (map.getPoints()[0].bpm, c.bpm);
        EXPECT_TRUE (map.getPoints()[0].step);
        EXPECT_TRUE (map.isConstant());
    }
}

TEST (SongTempoMap, DisabledOrEmptyEnvelopesLeaveTheBase)
{
    auto disabledLane = holdingLane();
    disabledLane[0].enabled = false;

    auto disabledEnvelope = holdingLane();
    disabledEnvelope[0].envelopes[0].enabled = false;

    const auto noPoints = tempoLanes ({ tempoEnvelope (8.0, 8.0, {}) });
    // Has a point but covers no beats, so it must not leave even a momentary 160 at beat 8.
    const auto noLength = tempoLanes ({ tempoEnvelope (8.0, 0.0, { tempoPoint (0.0, 0.5f, AutomationPoint::step) }) });

    for (const std::vector<SongAutomationLane>* lanes : std::initializer_list<const std::vector<SongAutomationLane>*> { &disabledLane, &disabledEnvelope, &noPoints, &noLength })
    {
        const auto map = buildSongTempoMap (100.0, *lanes);
        ASSERT_EQ (map.getPoints().size(), 1u);
        EXPECT_EQ (map.getPoints()[0].bpm, 100.0);
    }
}

TEST (SongTempoMap, AHeldEnvelopeSetsItsTempoOnlyOverItsRange)
{
    const auto map = buildSongTempoMap (120.0, holdingLane());
    const auto& points = map.getPoints();
    ASSERT_EQ (points.size(), 3u);
    struct Expected { double beat, bpm; };
    // The last point brings the base back at 16; without it the held 160 would run on to the end
    // of the song.
    const Expected expected[] = { { 0.0, 120.0 }, { 8.0, 160.0 }, { 16.0, 120.0 } };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_DOUBLE_EQ (points[i].beat, expected[i].beat) << i;
        EXPECT_DOUBLE_EQ (points[i].bpm, expected[i].bpm) << i;
        EXPECT_TRUE (points[i].step) << i;
    }
    EXPECT_FALSE (map.isConstant());

    struct Case { double beat, bpm; };
    // Beats before the first point take its tempo, and beats far past the last one take that
    // one's. The range is half-open: 8.0 already plays 160, 16.0 no longer does.
    for (const auto& c : { Case { -4.0, 120.0 }, Case { 7.9, 120.0 }, Case { 8.0, 160.0 }, Case { 15.9, 160.0 },
                           Case { 16.0, 120.0 }, Case { 1.0e6, 120.0 } })
        EXPECT_DOUBLE_EQ (map.getBpmAtBeat (c.beat), c.bpm) << c.beat;
}

TEST (SongTempoMap, ABaseAboveTheLaneRangeStillPlaysOutsideTheEnvelopes)
{
    const auto map = buildSongTempoMap (400.0, holdingLane());
    EXPECT_DOUBLE_EQ (map.getBpmAtBeat (4.0), 400.0);
    EXPECT_DOUBLE_EQ (map.getBpmAtBeat (12.0), 160.0);
    EXPECT_DOUBLE_EQ (map.getBpmAtBeat (20.0), 400.0);
}

TEST (SongTempoMap, ALinearEnvelopeRampsAndEndsJustBeforeItsEnd)
{
    const auto map = buildSongTempoMap (120.0, rampingLane());
    const auto& points = map.getPoints();
    ASSERT_EQ (points.size(), 4u);
    EXPECT_DOUBLE_EQ (points[1].beat, 8.0);
    EXPECT_DOUBLE_EQ (points[1].bpm, 20.0);
    EXPECT_FALSE (points[1].step);
    // Beat 16 belongs to the base again, so the ramp gets its own end point 1e-4 beats earlier.
    // That point carries the envelope's end value: reading the ramp there would give 20 + 280 *
    // 7.9999 / 8 = 299.9965, outside the tolerance below.
    EXPECT_NEAR (points[2].beat, 16.0 - 1.0e-4, 1.0e-12);
    EXPECT_TRUE (points[2].step);
    EXPECT_NEAR (points[2].bpm, 300.0, 1.0e-3);

    // The ramp spans 7.9999 beats instead of 8, so beat 12 is slightly past halfway, at about
    // 160.002 BPM; hence the wider tolerance.
    EXPECT_NEAR (map.getBpmAtBeat (12.0), 160.0, 0.01);
    EXPECT_DOUBLE_EQ (map.getBpmAtBeat (7.9), 120.0);
    EXPECT_DOUBLE_EQ (map.getBpmAtBeat (16.0), 120.0);
}

TEST (SongTempoMap, ACurvedPointAddsSevenInnerPointsInEighths)
{
    auto curved = tempoPoint (0.0, 0.0f, AutomationPoint::curved);
    curved.curve = 0.6f;
    const auto lanes = tempoLanes ({ tempoEnvelope (8.0, 8.0, { curved, tempoPoint (8.0, 1.0f, AutomationPoint::linear) }) });
    const auto map = buildSongTempoMap (120.0, lanes);
    const auto& points = map.getPoints();

    // Base, the curved point, seven inner points, the ramp's end and the return to the base.
    ASSERT_EQ (points.size(), 11u);
    const auto& envelope = lanes[0].envelopes[0];
    // The 8-beat span is cut into eighths, so the inner points fall on beats 9 to 15. valueAt()
    // counts from the envelope's start and therefore gets j where the map has 8 + j.
    for (int j = 1; j <= 7; ++j)
    {
        const auto& p = points[(size_t) (1 + j)];
        EXPECT_DOUBLE_EQ (p.beat, 8.0 + j);
        EXPECT_FALSE (p.step);
        EXPECT_DOUBLE_EQ (p.bpm, orvel::song::songTempoLaneValueToBpm (envelope.valueAt (j)));
    }
    // A bent curve is not the straight line between its ends.
    EXPECT_GT (std::abs (points[5].bpm - 160.0), 1.0);
}

TEST (SongTempoMap, TouchingEnvelopesAddNoBasePointBetweenThem)
{
    const auto hold = [] (double start, float value)
    { return tempoEnvelope (start, 8.0, { tempoPoint (0.0, value, AutomationPoint::step) }); };

    // Given in reverse, so the builder has to order them by start. The points are 160 at 0, 90 at
    // 8 (20 + 280 * 0.25) and 120 at 16; an envelope starting at beat 0 takes the place of the
    // opening base point.
    const auto touching = buildSongTempoMap (120.0, tempoLanes ({ hold (8.0, 0.25f), hold (0.0, 0.5f) }));
    ASSERT_EQ (touching.getPoints().size(), 3u);
    EXPECT_DOUBLE_EQ (touching.getBpmAtBeat (7.99), 160.0);
    EXPECT_DOUBLE_EQ (touching.getBpmAtBeat (8.0), 90.0);
    EXPECT_DOUBLE_EQ (touching.getBpmAtBeat (16.0), 120.0);

    // The gap from 8 to 8.5 has to play the base, which adds a fourth point at beat 8.
    const auto apart = buildSongTempoMap (120.0, tempoLanes ({ hold (0.0, 0.5f), hold (8.5, 0.25f) }));
    ASSERT_EQ (apart.getPoints().size(), 4u);
    EXPECT_DOUBLE_EQ (apart.getBpmAtBeat (8.2), 120.0);
}

TEST (SongTempoMap, AnEarlierEnvelopeIsCutAtTheNextStart)
{
    const auto lanes = tempoLanes ({ tempoEnvelope (0.0, 16.0, { tempoPoint (0.0, 0.5f, AutomationPoint::step) }),
                                     tempoEnvelope (4.0, 4.0, { tempoPoint (0.0, 0.0f, AutomationPoint::step) }) });
    const auto map = buildSongTempoMap (120.0, lanes);
    EXPECT_DOUBLE_EQ (map.getBpmAtBeat (2.0), 160.0);
    EXPECT_DOUBLE_EQ (map.getBpmAtBeat (6.0), 20.0);
    // The first envelope does not resume once the inner one ends at 8: beat 10 lies within its [0,
    // 16), yet plays the base.
    EXPECT_DOUBLE_EQ (map.getBpmAtBeat (10.0), 120.0);
}

TEST (SongTempoMap, AnswersTheClockWithoutAllocatingOrLocking)
{
    const auto map = buildSongTempoMap (120.0, rampingLane());
    double sum = 0.0;
    // Starts only after the map is built, as building may allocate, and stops before the
    // expectations so that their own work is not counted.
    orvel::test::ScopedRealtimeCheck check;
    for (int i = 0; i < 1000; ++i)
        sum += map.getBpmAtBeat (i * 0.03);
    check.stop();
    EXPECT_EQ (check.allocations(), 0u);
    EXPECT_EQ (check.locks(), 0u);
    EXPECT_GT (sum, 0.0);

    const SongTempoPointMap empty;
    EXPECT_EQ (empty.getBpmAtBeat (3.0), 120.0);
    EXPECT_TRUE (empty.isConstant());
}

TEST (SongTempoMap, IsWrittenIntoTheEngineTempoOnceAndTheEngineTimesFollowIt)
{
    orvel::engine::test::TestEngine t;
    auto edit = t.newEdit();
    auto& sequence = edit->getTempoSequence();
    // Index 1 shows that a new edit already has a tempo at index 0. The one added at beat 40 must
    // survive the empty map below and be gone after the real one.
    ASSERT_EQ (sequence.insertTempo (40.0, 77.0, 1.0f), 1);

    EXPECT_FALSE (SongTempoPointMap().applyToTempoSequence (sequence));
    EXPECT_EQ (sequence.getNumTempos(), 2);

    const auto map = buildSongTempoMap (120.0, rampingLane());
    ASSERT_TRUE (map.applyToTempoSequence (sequence));
    ASSERT_EQ (sequence.getNumTempos(), (int) map.getPoints().size());
    for (int i = 0; i < sequence.getNumTempos(); ++i)
    {
        const auto& p = map.getPoints()[(size_t) i];
        EXPECT_NEAR (sequence.getTempo (i).startBeat, p.beat, 1.0e-9) << i;
        EXPECT_NEAR (sequence.getTempo (i).bpm, p.bpm, 1.0e-6) << i;
        // In the engine a curve of 1 holds the tempo until the next one, and 0 ramps to it in a
        // straight line over beats.
        EXPECT_EQ (sequence.getTempo (i).curve, p.step ? 1.0f : 0.0f) << i;
    }
    // The sequence already matches the map, so a second call reports false and adds no tempos.
    EXPECT_FALSE (map.applyToTempoSequence (sequence));
    EXPECT_EQ (sequence.getNumTempos(), (int) map.getPoints().size());

    // Seconds to beat 16 from the map's own tempo: 8 beats at 120, a linear ramp from 20 to the
    // end tempo over 8 - 1e-4 beats, then 1e-4 beats held at the end tempo.
    const auto& pts = map.getPoints();
    const double rampBeats = pts[2].beat - pts[1].beat;
    const double slope = (pts[2].bpm - pts[1].bpm) / rampBeats;
    // Time is the integral of 60 / bpm over beats, which for a linear ramp is 60 / slope * ln (end
    // / start). Here that is 4 s, then about 4.642 s (slope near 35, ln 15), then 0.00002 s: about
    // 8.642 s in all.
    const double expected = 8.0 * 60.0 / 120.0 + 60.0 / slope * std::log (pts[2].bpm / pts[1].bpm)
                            + (16.0 - pts[2].beat) * 60.0 / pts[2].bpm;
    EXPECT_NEAR (sequence.toTime (16.0), expected, 1.0e-9);
}

} // namespace songTempoPointMapTest
