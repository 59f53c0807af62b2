// Song view gestures as document arithmetic: the click slop, moves of many clips, trims, snapping
// with its Alt bypass, the part a clip may move to, and Escape during the drags that write as the
// pointer moves.

#include "ui/song/SongEditFixture.h"

#include "song/model/SongTempoLane.h"
#include "ui/song/SongGesture.h"

#include <gtest/gtest.h>

namespace orvel::test::songGestureTest
{

using Mode = SongGesture::Mode;
using Kind = SongGesture::Release::Kind;

namespace
{
// Drags below are written as beats times 20, so 4.0f * 20.0f pixels is a travel of 4 beats.
constexpr double pixelsPerBeat = 20.0;
// The document's minimum length in beats. The clamp tests expect trims, loop markers and the song
// end to stop exactly this far from their limits.
constexpr double tick = song::SongDocument::minLengthBeats;

/** Three adjacent clips [4, 8), [8, 12), [12, 16) on "Keys" and an empty "Bass" part. */
struct GestureSong : SongEditFixture
{
    // Members are initialised in declaration order, after the base class. The document therefore
    // exists before the parts, and the parts and recipe exist before the clips that take their
    // ids.
    juce::Uuid keys = addPart ("Keys"), bass = addPart ("Bass");
    juce::Uuid recipe = addRecipe();
    // Added in this order, the clips sit at indexes 0, 1 and 2 of doc.clips. Tests that write to
    // doc.clips[1] rely on that to reach b.
    juce::Uuid a = addClip (keys, 4.0, 4.0, recipe), b = addClip (keys, 8.0, 4.0, recipe), c = addClip (keys, 12.0, 4.0, recipe);
    SongGesture gesture;

    /** Presses at x on a clip, drags by dx pixels (Alt: free) and releases. */
    SongGesture::Release dragClip (Mode mode, const juce::Uuid& id, float dx, const std::vector<juce::Uuid>& selection,
                                   bool free = false, double grid = 1.0, const juce::Uuid& targetPart = juce::Uuid::null())
    {
        // This reference into the document stays usable because nothing changes the clip list
        // until release, which comes last.
        const auto& grabbed = clip (id);
        gesture.begin (mode, { 100.0f, 50.0f });
        gesture.setItem (id, grabbed.startBeat, grabbed.lengthBeats, grabbed.partId);
        // The earliest start in the whole selection, not the grabbed clip's, limits how far left
        // the group may go. Without it, grabbing a later clip could push an earlier one below beat
        // zero.
        double earliest = grabbed.startBeat;
        for (const auto& s : selection)
            earliest = std::min (earliest, clip (s).startBeat);
        const juce::Point<float> pointer { 100.0f + dx, 50.0f };
        // The pointer has to be noted before release, since its distance from the press point
        // decides whether this was a click or a drag.
        gesture.notePointer (pointer);
        // The press is at x = 100, so a dx of 80 pixels gives (180 - 100) / 20 = 4 beats.
        const auto travel = gesture.travelBeats (pointer.x, pixelsPerBeat);
        if (mode == Mode::moveClips)
            gesture.dragClips (travel, grid, free, earliest);
        else if (mode == Mode::trimStart)
            gesture.dragTrimStart (travel, grid, free, grabbed.sourceOffsetBeats);
        else
            gesture.dragLength (travel, grid, free);
        // The pointer keeps the same y throughout, so a move to another part is requested by
        // setting the target directly.
        if (! targetPart.isNull())
            gesture.targetPartId = targetPart;
        return gesture.release (doc, selection, nullptr);
    }

    // Lists the starts in the order the ids are given, not in the order of the document, so
    // expected values can be read clip by clip.
    std::vector<double> startsOf (std::initializer_list<juce::Uuid> ids) const
    {
        std::vector<double> starts;
        for (const auto& id : ids)
            starts.push_back (clip (id).startBeat);
        return starts;
    }
};
} // namespace

// Joins the song to the test base class. GoogleTest builds a new fixture for each test, so edits
// made in one test do not reach the next.
struct SongGestures : ::testing::Test, GestureSong
{
};

TEST_F (SongGestures, APressAndReleaseWithinTwoPixelsNeverCommits)
{
    // The -2.0 row lies exactly on the limit and still counts as a click, in either direction and
    // in each of the three modes.
    for (const auto mode : { Mode::moveClips, Mode::trimStart, Mode::resizeEnd })
        for (const float dx : { 0.0f, 1.5f, -2.0f })
        {
            SCOPED_TRACE (juce::String ((int) mode) + " by " + juce::String (dx));
            const auto before = describe();
            // 2 px at 20 px per beat with the grid off would still move the clip by 0.1 beat.
            const auto release = dragClip (mode, b, dx, { b }, false, 0.0);
            EXPECT_EQ (release.kind, Kind::nothing);
            EXPECT_EQ (describe(), before);
        }
    // 2.5 pixels is past the slop and, with the grid off, moves b by 0.125 beat. Its range becomes
    // [8.125, 12.125) and overlaps c, so a refusal proves that the drag was really tried.
    const auto moved = dragClip (Mode::moveClips, b, 2.5f, { b }, false, 0.0);
    EXPECT_EQ (moved.kind, Kind::refused) << "2.5 px moves the clip onto its neighbour";
}

TEST_F (SongGestures, AdjacentClipsMoveAsOneBlockEitherWay)
{
    // Each new range overlaps the old range of its neighbour: the rightmost moves first going
    // right, the leftmost going left.
    const auto right = dragClip (Mode::moveClips, a, 4.0f * 20.0f, { a, b, c });
    ASSERT_EQ (right.kind, Kind::committed);
    EXPECT_EQ (startsOf ({ a, b, c }), (std::vector<double> { 8.0, 12.0, 16.0 }));

    // The selection is passed as c, a, b, so the order of the moves has to come from the clips'
    // positions and not from the order of the selection.
    const auto left = dragClip (Mode::moveClips, c, -2.0f * 20.0f, { c, a, b });
    ASSERT_EQ (left.kind, Kind::committed);
    EXPECT_EQ (startsOf ({ a, b, c }), (std::vector<double> { 6.0, 10.0, 14.0 }));
}

TEST_F (SongGestures, MovingLeftStopsWhenTheEarliestClipReachesBeatZeroWhicheverWasGrabbed)
{
    for (const auto& grabbed : { a, c })
    {
        SCOPED_TRACE (grabbed == a ? "earliest grabbed" : "latest grabbed");
        // The first pass leaves the clips at 0, 4 and 8, so they are put back from the right.
        // Moving c from 8 to 12 frees the range for b, and b then frees the range for a. In the
        // opposite order, a at 4 would land on b.
        ASSERT_TRUE (doc.moveClip (c, keys, 12.0));
        ASSERT_TRUE (doc.moveClip (b, keys, 8.0));
        ASSERT_TRUE (doc.moveClip (a, keys, 4.0));
        // The drag asks for 30 beats to the left, but the earliest clip starts at 4, so the whole
        // group travels 4 beats. The spacing stays the same and the starts become 0, 4 and 8.
        const auto release = dragClip (Mode::moveClips, grabbed, -30.0f * 20.0f, { a, b, c });
        ASSERT_EQ (release.kind, Kind::committed);
        EXPECT_EQ (startsOf ({ a, b, c }), (std::vector<double> { 0.0, 4.0, 8.0 }));
    }
}

TEST_F (SongGestures, ARefusedMoveOfSeveralClipsLeavesTheSongAsItWas)
{
    // A move by 6 beats puts c at [18, 22), across the blocker at [20, 24). Neither a nor b would
    // touch the blocker, so this checks that one collision holds back the whole selection.
    const auto blocker = addClip (keys, 20.0, 4.0, recipe);
    const auto before = describe();
    const auto release = dragClip (Mode::moveClips, a, 6.0f * 20.0f, { a, b, c });
    EXPECT_EQ (release.kind, Kind::refused);
    EXPECT_EQ (release.message, "That edit would overlap another clip. Move it to an empty range or another part.");
    EXPECT_EQ (describe(), before);
    EXPECT_NE (doc.findClip (blocker), nullptr);
}

TEST_F (SongGestures, OnlyASingleCommittedMidiClipChangesPart)
{
    struct Case
    {
        const char* name;
        Performance performance;
        int clipsSelected;
        bool movesToBass;
        juce::String message;
    };
    const juce::String refusal = "Only committed MIDI clips can move to another instrument. Audio captures keep their original sound and part.";
    // A refusal message is expected where a single clip may not change part. With two clips
    // selected the requested part is ignored and there is no message: the clips move in time and
    // stay on Keys.
    for (const auto& k : { Case { "committed MIDI", Performance::midi, 1, true, {} },
                           Case { "audio capture", Performance::audio, 1, false, refusal },
                           Case { "not prepared", Performance::none, 1, false, refusal },
                           Case { "two selected", Performance::midi, 2, false, {} } })
    {
        SCOPED_TRACE (k.name);
        const auto moving = addClip (keys, 40.0, 4.0, recipe, k.performance);
        const auto other = addClip (keys, 60.0, 4.0, recipe);
        std::vector<juce::Uuid> selection { moving };
        if (k.clipsSelected == 2)
            selection.push_back (other);
        // Taken after the clips are added, so the comparison below sees just what the drag did.
        const auto before = describe();

        // Two beats to the right takes the clip from 40 to 42. Its new range [42, 46) is free on
        // both parts, so an overlap can't be the cause of a refusal.
        const auto release = dragClip (Mode::moveClips, moving, 20.0f * 2.0f, selection, false, 1.0, bass);
        EXPECT_EQ (clip (moving).partId, k.movesToBass ? bass : keys);
        if (k.message.isNotEmpty())
        {
            EXPECT_EQ (release.kind, Kind::refused);
            EXPECT_EQ (release.message, k.message);
            EXPECT_EQ (describe(), before);
        }
        else
        {
            EXPECT_EQ (release.kind, Kind::committed);
            EXPECT_EQ (clip (moving).startBeat, 42.0);
        }
        // Both clips go before the next case, which places its own at the same beats.
        doc.removeClip (moving);
        doc.removeClip (other);
    }
}

TEST_F (SongGestures, TrimsNeverPassTheSourceStartNorKeepLessThanOneTick)
{
    // Gives b 1.5 beats of source before its start, which is as far as its start can be pulled to
    // the left. Removing a then clears the beats before b, so the neighbour is not what stops the
    // trim.
    doc.clips[1].sourceOffsetBeats = 1.5;
    doc.removeClip (a);
    struct Case
    {
        const char* name;
        Mode mode;
        float dx;
        double start, length, offset;
    };
    // Each case goes on from the result of the one before. The first pulls the start from 8 to
    // 6.5, where the offset reaches 0 and the length is 5.5. The second pushes the start up to one
    // tick before the end at 12, so the offset grows by the same distance to 5.5 - tick. The third
    // finds a clip already one tick long and must leave it so.
    for (const auto& k : { Case { "start left past the source start", Mode::trimStart, -6.0f * 20.0f, 6.5, 5.5, 0.0 },
                           Case { "start right past the end", Mode::trimStart, 9.0f * 20.0f, 12.0 - tick, tick, 5.5 - tick },
                           Case { "end left past the start", Mode::resizeEnd, -9.0f * 20.0f, 12.0 - tick, tick, 5.5 - tick } })
    {
        SCOPED_TRACE (k.name);
        const auto release = dragClip (k.mode, b, k.dx, { b });
        ASSERT_EQ (release.kind, Kind::committed);
        EXPECT_NEAR (clip (b).startBeat, k.start, 1.0e-9);
        EXPECT_NEAR (clip (b).lengthBeats, k.length, 1.0e-9);
        EXPECT_NEAR (clip (b).sourceOffsetBeats, k.offset, 1.0e-9);
    }
}

TEST_F (SongGestures, AltBypassesTheSnapForMovesTrimsAndResizes)
{
    // Without c there is free room to the right of b for the longer ends and the later starts.
    doc.removeClip (c);
    struct Case
    {
        const char* name;
        Mode mode;
        bool free;
        double start, length;
    };
    // 1.3 beats of travel on a one-beat grid.
    for (const auto& k : { Case { "move snapped", Mode::moveClips, false, 9.0, 4.0 }, Case { "move free", Mode::moveClips, true, 9.3, 4.0 },
                           Case { "resize snapped", Mode::resizeEnd, false, 9.0, 5.0 }, Case { "resize free", Mode::resizeEnd, true, 9.0, 5.3 },
                           Case { "trim snapped", Mode::trimStart, false, 10.0, 3.0 }, Case { "trim free", Mode::trimStart, true, 10.3, 2.7 } })
    {
        SCOPED_TRACE (k.name);
        // Puts b back to its first range before each case, because the previous drag was
        // committed.
        doc.setClipRange (b, false, 8.0, 4.0);
        doc.clips[1].sourceOffsetBeats = 0.0;
        if (k.mode == Mode::resizeEnd || k.mode == Mode::trimStart)
            doc.setClipRange (b, false, 9.0, 4.0);
        ASSERT_EQ (dragClip (k.mode, b, 1.3f * 20.0f, { b }, k.free).kind, Kind::committed);
        EXPECT_NEAR (clip (b).startBeat, k.start, 1.0e-6);
        EXPECT_NEAR (clip (b).lengthBeats, k.length, 1.0e-6);
    }
}

TEST_F (SongGestures, EscapeInALiveDragPutsBackWhatItWroteWithoutANewRevision)
{
    doc.loopStartBeat = 8.0;
    doc.loopEndBeat = 16.0;
    doc.endBeat = 64.0;
    song::SongAutomationLane lane;
    lane.address.ownerId = juce::Uuid();
    lane.address.parameterId = "gain";
    song::AutomationEnvelope envelope;
    envelope.startBeat = 0.0;
    envelope.lengthBeats = 16.0;
    envelope.points = { song::AutomationPoint { 0.0, 0.2f }, song::AutomationPoint { 8.0, 0.5f }, song::AutomationPoint { 16.0, 0.9f } };
    lane.envelopes.push_back (envelope);
    doc.automationLanes.push_back (lane);
    // The text holds the revision and the lanes as XML, so one comparison covers the markers, the
    // points and the absence of a new revision.
    const auto before = describe();

    for (const auto mode : { Mode::loopStart, Mode::loopEnd, Mode::songEnd, Mode::movePoint, Mode::shapePoint })
    {
        SCOPED_TRACE ((int) mode);
        gesture.begin (mode, { 200.0f, 80.0f });
        // Stores the state at the press, which is what cancel puts back. It must run before the
        // first write of the drag, or the stored state would already contain the change.
        gesture.recordPress (doc, envelope.id);
        gesture.notePointer ({ 260.0f, 20.0f });
        // Looked up again in each pass, because the cancel in the pass before has written to the
        // same document.
        auto& point = doc.automationLanes[0].envelopes[0].points[1];
        if (mode == Mode::movePoint)
            SongGesture::placePoint (doc.automationLanes[0].envelopes[0], 1, 11.0, 0.8f);
        else if (mode == Mode::shapePoint)
            gesture.dragCurve (point, 20.0f);
        else
            gesture.dragMarker (doc, 12.0, 1.0, false);
        // Guards the test itself: if the drag had written nothing, the comparison after cancel
        // would pass without proving anything. Beat 12 differs from the markers' 8, 16 and 64, so
        // each marker drag makes a change.
        ASSERT_NE (describe(), before) << "the drag writes as the pointer moves";

        gesture.cancel (doc);
        EXPECT_EQ (gesture.mode, Mode::none);
        EXPECT_EQ (describe(), before);
        EXPECT_EQ (gesture.release (doc, {}, &lane.address).kind, Kind::nothing) << "the release after Escape commits nothing";
    }
}

TEST_F (SongGestures, LiveDragsClampTheirValues)
{
    doc.loopStartBeat = 8.0;
    doc.loopEndBeat = 16.0;
    gesture.begin (Mode::loopStart, {});
    gesture.dragMarker (doc, 30.0, 1.0, false);
    // The loop start may not reach the loop end, so a drag to 30 stops one tick short of 16.
    EXPECT_DOUBLE_EQ (doc.loopStartBeat, 16.0 - tick);
    gesture.begin (Mode::loopEnd, {});
    gesture.dragMarker (doc, 2.0, 1.0, false);
    // The loop start is still at 16 - tick from the step above. Dragging the end to 2 therefore
    // stops one tick after it, which is 16 again.
    EXPECT_DOUBLE_EQ (doc.loopEndBeat, 16.0);
    gesture.begin (Mode::songEnd, {});
    gesture.dragMarker (doc, -5.0, 1.0, false);
    EXPECT_DOUBLE_EQ (doc.endBeat, tick);

    song::AutomationEnvelope envelope;
    envelope.startBeat = 4.0;
    envelope.lengthBeats = 8.0;
    envelope.points = { song::AutomationPoint { 0.0, 0.0f }, song::AutomationPoint { 2.0, 0.5f }, song::AutomationPoint { 8.0, 1.0f } };
    SongGesture::placePoint (envelope, 1, 20.0, 3.0f);
    // A point between two others keeps 0.00001 beat away from each neighbour, so the points stay
    // in order and no two share a beat. The value is held to the range 0 to 1.
    EXPECT_DOUBLE_EQ (envelope.points[1].beat, 8.0 - 1.0e-5);
    EXPECT_EQ (envelope.points[1].value, 1.0f);
    SongGesture::placePoint (envelope, 1, 0.0, -1.0f);
    EXPECT_DOUBLE_EQ (envelope.points[1].beat, 1.0e-5);
    EXPECT_EQ (envelope.points[1].value, 0.0f);
    SongGesture::placePoint (envelope, 2, 100.0, 0.5f);
    // The last point has no neighbour after it, so the envelope's length is the limit. Point beats
    // count from the envelope's start: the envelope begins at beat 4, yet the limit is 8 and not
    // 12.
    EXPECT_DOUBLE_EQ (envelope.points[2].beat, 8.0);
}

TEST_F (SongGestures, OnlyEnvelopeEditsOffTheTempoLaneMarkTheRecipes)
{
    song::SongAutomationLane lane;
    lane.address.ownerId = juce::Uuid();
    lane.address.parameterId = "gain";
    song::AutomationEnvelope envelope;
    envelope.points = { song::AutomationPoint { 0.0, 0.5f } };
    lane.envelopes.push_back (envelope);
    doc.automationLanes.push_back (lane);

    struct Case
    {
        Mode mode;
        const song::ParameterAddress* address;
        bool marks;
    };
    // The address passed to release decides together with the mode. An envelope move marks the
    // recipes unless the address is the tempo lane's, a point move with no address still marks
    // them, and a loop marker does not, even with a parameter's address.
    for (const auto& k : { Case { Mode::moveEnvelope, &lane.address, true }, Case { Mode::moveEnvelope, &song::songTempoAddress(), false },
                           Case { Mode::movePoint, nullptr, true }, Case { Mode::loopEnd, &lane.address, false } })
    {
        SCOPED_TRACE ((int) k.mode);
        gesture.begin (k.mode, {});
        gesture.setItem (envelope.id, 0.0, 4.0, juce::Uuid::null());
        gesture.notePointer ({ 40.0f, 0.0f });
        gesture.dragMove (2.0, 1.0, false);
        const auto release = gesture.release (doc, {}, k.address);
        EXPECT_EQ (release.kind, Kind::committed);
        EXPECT_EQ (release.markRecipes, k.marks);
    }
    // Two of the cases move this envelope by 2 beats. Both measure from the start of 0 given to
    // setItem, not from where the last case left it, so the result is 2 and not 4.
    EXPECT_DOUBLE_EQ (doc.automationLanes[0].envelopes[0].startBeat, 2.0);
}

TEST_F (SongGestures, GesturesThatEditNoDocumentCommitNothing)
{
    for (const auto mode : { Mode::none, Mode::scrub, Mode::marquee, Mode::editorDivider, Mode::library })
    {
        SCOPED_TRACE ((int) mode);
        gesture.begin (mode, {});
        gesture.notePointer ({ 50.0f, 50.0f });
        // The pointer is well past the slop and a clip is selected, so the mode alone is the
        // reason that nothing is committed.
        EXPECT_EQ (gesture.release (doc, { a }, nullptr).kind, Kind::nothing);
    }
}

} // namespace orvel::test::songGestureTest
