// Song automation envelope edits of the Song view: a double-click's point (and the envelope made
// for it), point removal, segment shapes, split and duplicate.

#include "ui/song/SongEditFixture.h"

#include "ui/song/automation/SongEnvelopeEdits.h"

#include <gtest/gtest.h>

namespace orvel::test::songEnvelopeEditsTest
{

using song::AutomationPoint;

// Every test starts with a lane that has an address but no envelopes. The lane is separate from
// the fixture's document, which addPoint takes as well.
struct SongEnvelopeEditing : ::testing::Test, SongEditFixture
{
    song::SongAutomationLane lane;

    SongEnvelopeEditing()
    {
        lane.address.ownerId = juce::Uuid();
        lane.address.parameterId = "cutoff";
    }
};

TEST_F (SongEnvelopeEditing, ADoubleClickOnEmptySpaceMakesAnEightBarEnvelopeWithThreePoints)
{
    // A null envelope id means that none was picked, so addPoint makes one. The last two arguments
    // are the value at the clicked beat and the value given to both ends of the new envelope.
    const auto added = SongEnvelopeEdits::addPoint (doc, lane, juce::Uuid::null(), 13.0, 0.9f, 0.25f);
    ASSERT_EQ (lane.envelopes.size(), 1u);
    const auto& envelope = lane.envelopes[0];
    EXPECT_EQ (added.envelopeId, envelope.id);
    EXPECT_DOUBLE_EQ (envelope.startBeat, 12.0) << "from the start of the bar holding the beat";
    // Eight bars of four beats, so this envelope runs from beat 12 to beat 44 of the song.
    EXPECT_DOUBLE_EQ (envelope.lengthBeats, 32.0);
    EXPECT_TRUE (envelope.enabled);
    ASSERT_EQ (envelope.points.size(), 3u);
    EXPECT_EQ (added.pointIndex, 1);
    struct Expected
    {
        double beat;
        float value;
    };
    // Point beats count from the start of the envelope, not of the song: the click at 13 in an
    // envelope starting at 12 becomes beat 1, and the end point sits at 32.
    const Expected expected[] = { { 0.0, 0.25f }, { 1.0, 0.9f }, { 32.0, 0.25f } };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_DOUBLE_EQ (envelope.points[i].beat, expected[i].beat);
        EXPECT_FLOAT_EQ (envelope.points[i].value, expected[i].value);
        EXPECT_EQ (envelope.points[i].interpolation, AutomationPoint::linear);
    }
}

TEST_F (SongEnvelopeEditing, ANewEnvelopeInsideASectionCoversThatSection)
{
    // The section covers beats 10 to 16. Its start is not on a bar line, so an envelope that began
    // at the bar holding beat 11 would start at 8 and fail the check.
    addSection (10.0, 6.0);
    SongEnvelopeEdits::addPoint (doc, lane, juce::Uuid::null(), 11.0, 0.5f, 0.5f);
    ASSERT_EQ (lane.envelopes.size(), 1u);
    EXPECT_DOUBLE_EQ (lane.envelopes[0].startBeat, 10.0);
    EXPECT_DOUBLE_EQ (lane.envelopes[0].lengthBeats, 6.0);
}

TEST_F (SongEnvelopeEditing, APointGoesIntoThePickedEnvelopeClampedToIt)
{
    const auto first = SongEnvelopeEdits::addPoint (doc, lane, juce::Uuid::null(), 2.0, 0.4f, 0.0f);
    // The first envelope runs from 0 to 32, so beat 40 is pulled back to 32 and the value 1.5 to
    // 1. The end point already sits there, which is why the count stays at three.
    const auto second = SongEnvelopeEdits::addPoint (doc, lane, first.envelopeId, 40.0, 1.5f, 0.0f);
    ASSERT_EQ (lane.envelopes.size(), 1u);
    EXPECT_EQ (second.envelopeId, first.envelopeId);
    ASSERT_EQ (lane.envelopes[0].points.size(), 3u) << "the new point replaces the end point at the same beat";
    EXPECT_EQ (second.pointIndex, 2);
    EXPECT_DOUBLE_EQ (lane.envelopes[0].points[2].beat, 32.0);
    EXPECT_FLOAT_EQ (lane.envelopes[0].points[2].value, 1.0f);
}

TEST_F (SongEnvelopeEditing, RemovingPointsRemovesTheEnvelopeWithItsLastPoint)
{
    const auto added = SongEnvelopeEdits::addPoint (doc, lane, juce::Uuid::null(), 5.0, 0.7f, 0.3f);
    // The envelope has points 0 to 2, so index 3 is one past the last. Both refused calls must
    // leave the lane as it was, or the counts in the loop below would be off.
    EXPECT_FALSE (SongEnvelopeEdits::removePoint (lane, added.envelopeId, 3));
    EXPECT_FALSE (SongEnvelopeEdits::removePoint (lane, juce::Uuid(), 0));
    // Index 0 stays valid because the later points move down after each removal. The loop stops
    // with one point left, since the next removal takes the envelope away too and envelopes[0]
    // would no longer exist.
    for (int remaining = 3; remaining > 1; --remaining)
    {
        ASSERT_TRUE (SongEnvelopeEdits::removePoint (lane, added.envelopeId, 0));
        ASSERT_EQ (lane.envelopes.size(), 1u);
        EXPECT_EQ ((int) lane.envelopes[0].points.size(), remaining - 1);
    }
    ASSERT_TRUE (SongEnvelopeEdits::removePoint (lane, added.envelopeId, 0));
    EXPECT_TRUE (lane.envelopes.empty());
}

TEST_F (SongEnvelopeEditing, SegmentShapesSetTheirInterpolationAndBend)
{
    const auto added = SongEnvelopeEdits::addPoint (doc, lane, juce::Uuid::null(), 5.0, 0.7f, 0.3f);
    struct Case
    {
        int interpolation;
        float curve;
    };
    // The curved shape comes first and leaves a bend of 0.5, so the step and linear cases also
    // show that a bend is set back to 0.
    for (const auto& c : { Case { AutomationPoint::curved, 0.5f }, Case { AutomationPoint::step, 0.0f }, Case { AutomationPoint::linear, 0.0f } })
    {
        // A start other than 0 is written before each shape, so the 0 found afterwards must come
        // from setSegmentShape and not from a default.
        lane.envelopes[0].points[1].curveStart = 0.3f;
        ASSERT_TRUE (SongEnvelopeEdits::setSegmentShape (lane, added.envelopeId, 1, c.interpolation));
        const auto& p = lane.envelopes[0].points[1];
        EXPECT_EQ (p.interpolation, c.interpolation);
        EXPECT_EQ (p.curve, c.curve);
        EXPECT_EQ (p.curveStart, 0.0f);
        EXPECT_EQ (p.curveEnd, 1.0f);
    }
    EXPECT_FALSE (SongEnvelopeEdits::setSegmentShape (lane, added.envelopeId, 9, AutomationPoint::step));
}

TEST_F (SongEnvelopeEditing, SplitAndDuplicateKeepTheShapeWithFreshIds)
{
    const auto added = SongEnvelopeEdits::addPoint (doc, lane, juce::Uuid::null(), 4.0, 1.0f, 0.0f);
    // This has to be a copy: the split replaces the envelope in the lane, and the values are
    // compared with the old shape further down.
    const auto original = lane.envelopes[0];
    // Split positions are song beats. The envelope covers 4 to 36, and a cut at either edge would
    // leave a part with no length, so both are refused.
    EXPECT_FALSE (SongEnvelopeEdits::splitEnvelope (lane, added.envelopeId, 4.0)) << "at the start";
    EXPECT_FALSE (SongEnvelopeEdits::splitEnvelope (lane, added.envelopeId, 36.0)) << "at the end";
    ASSERT_TRUE (SongEnvelopeEdits::splitEnvelope (lane, added.envelopeId, 20.0));
    ASSERT_EQ (lane.envelopes.size(), 2u);
    // Neither half keeps the old id, so added.envelopeId names nothing in the lane from here on,
    // and later edits must take their ids from the lane itself.
    EXPECT_NE (lane.envelopes[0].id, original.id);
    EXPECT_NE (lane.envelopes[1].id, original.id);
    EXPECT_DOUBLE_EQ (lane.envelopes[0].lengthBeats, 16.0);
    EXPECT_DOUBLE_EQ (lane.envelopes[1].startBeat, 20.0);
    // The beats lie on both sides of the cut at 20, with 19 and 21 close to it, where a wrong
    // value at the new edge would show.
    for (const double beat : { 5.0, 12.0, 19.0, 21.0, 30.0 })
        EXPECT_NEAR (*lane.valueAtBeat (beat), *original.valueAtBeat (beat), 1.0e-6) << beat;

    ASSERT_TRUE (SongEnvelopeEdits::duplicateEnvelope (lane, lane.envelopes[1].id));
    ASSERT_EQ (lane.envelopes.size(), 3u);
    // The copy starts where its source ends, 20 + 16 = 36. Beat 40 is therefore four beats into
    // the copy, as beat 24 is into the source, and the two must give the same value.
    EXPECT_DOUBLE_EQ (lane.envelopes[2].startBeat, 36.0);
    EXPECT_NE (lane.envelopes[2].id, lane.envelopes[1].id);
    EXPECT_NEAR (*lane.valueAtBeat (40.0), *lane.valueAtBeat (24.0), 1.0e-6);
}

} // namespace orvel::test::songEnvelopeEditsTest
