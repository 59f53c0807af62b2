// The Song view's derived lists and helpers: timeline rows with the lanes under their parts,
// note previews paired from performances, snapping, the position readout, fitting the zoom, and
// renaming in place.

#include "ui/song/SongViewTestSupport.h"

#include "engine/playback/RenderTestSupport.h"
#include "song/SongArrangement.h"

namespace orvel::test::songViewRowsTest
{

using Row = std::pair<juce::Uuid, juce::Uuid>;
// Fills either half of a Row: as the part it marks a row that lies under no part, as the lane it
// marks a part's own row. In a lane's target it stands for "tied to no clip".
const juce::Uuid none = juce::Uuid::null();

TEST_F (SongViewRig, TheTempoRowComesFirstAndEndpointLanesSitUnderTheirPart)
{
    // A default-constructed juce::Uuid is a fresh random id, not a null one. The juce::Uuid() in
    // the targets below therefore names an endpoint that no part has, which leaves only the clip
    // id, if given, to place the lane.
    const juce::Uuid endpointA, endpointB;
    const auto a = addPart ("Bass", 0xff68b7d1, endpointA);
    const auto b = addPart ("Keys", 0xffd168b7, endpointB);
    const auto clipOfB = addClip (b, 0.0, 16.0);
    const auto laneA = addLane ("Bass cutoff", { endpointA, "cutoff", none });
    const auto loose = addLane ("Somewhere else", { juce::Uuid(), "gain", none });
    const auto laneOfClip = addLane ("Keys clip gain", { juce::Uuid(), "gain", clipOfB });
    // Added last on purpose: the tempo row has to come first by rule, not because of the order of
    // creation.
    const auto tempo = addTempoLane();
    view.refresh();

    EXPECT_EQ (rowIds(), (std::vector<Row> { { none, tempo }, { a, none }, { a, laneA }, { b, none }, { b, laneOfClip }, { none, loose } }));
    // Rows are stacked without gaps, so each top is the sum of the heights before it: 0, 94, 184,
    // 278, 368 and 462 for lane, part, lane, part, lane, lane.
    int top = 0;
    for (const auto& row : impl.rows)
    {
        EXPECT_EQ (row.top, top);
        EXPECT_EQ (row.height, row.isAutomation ? 94 : 90);
        EXPECT_EQ (row.isAutomation, ! row.laneId.isNull());
        top += row.height;
    }

    // Collapsing a part hides its lanes; they do not turn up among the lanes of no part.
    impl.collapsedPartIds.insert (a.toString());
    // The rows are a stored list, so a change to the collapsed set shows only after a rebuild.
    impl.rebuildRows();
    EXPECT_EQ (rowIds(), (std::vector<Row> { { none, tempo }, { a, none }, { b, none }, { b, laneOfClip }, { none, loose } }));

    // Selecting a lane from outside expands every part, and the controller writes into it.
    impl.collapsedPartIds.insert (b.toString());
    // No refresh or rebuild follows here, so the selection itself has to rebuild the list and
    // bring back the row hidden under the first part.
    view.selectAutomationLane (laneA);
    EXPECT_TRUE (impl.collapsedPartIds.empty());
    EXPECT_EQ (impl.rows.size(), 6u);
    EXPECT_EQ (impl.selectedLaneId, laneA);
    EXPECT_EQ (controller().getWritingTargetLane(), laneA);
}

TEST_F (SongViewRig, ALaneOfTwoPartsHasARowUnderEach)
{
    const juce::Uuid endpoint;
    const auto a = addPart ("One", 0xff68b7d1, endpoint);
    const auto b = addPart ("Two");
    const auto clipOfB = addClip (b, 0.0, 8.0);
    // Owned by the first part's endpoint and tied to a clip of the second.
    const auto shared = addLane ("Shared", { endpoint, "gain", clipOfB });
    view.refresh();
    // The same lane id stands in two rows, so a lane id alone does not identify a row; the part id
    // is needed too.
    EXPECT_EQ (rowIds(), (std::vector<Row> { { a, none }, { a, shared }, { b, none }, { b, shared } }));
}

TEST_F (SongViewRig, SelectingALaneFarDownScrollsItIntoView)
{
    for (int i = 0; i < 12; ++i)
        addPart ("Part " + juce::String (i + 1));
    const auto lane = addLane ("Last", { juce::Uuid(), "gain", none });
    view.setSize (1400, 700);
    view.refresh();
    // Guards the set-up: if the twelve part rows fitted, there would be nothing to scroll and the
    // checks below would prove little.
    ASSERT_LT (impl.lanesArea.getHeight(), 12 * 90);
    view.selectAutomationLane (lane);
    EXPECT_EQ (impl.inspectorArea.getHeight(), 116) << "the lane selection shows the inspector's rows";
    // The lane's row spans 1080 to 1174 px. The first limit is 1040, the second 1174 less the
    // visible height, which is the smaller once the lanes area is taller than 134 px. The height
    // is read after the selection, so the scroll must fit the layout with the inspector's rows in
    // it.
    EXPECT_EQ (impl.laneScrollY, juce::jmin (12 * 90 - 40, 12 * 90 + 94 - impl.lanesArea.getHeight()))
        << "40 px above the row, unless that scrolls past the end";
    // The lane belongs to no part, so its row is the last one, below all twelve parts.
    const auto& last = impl.rows.back();
    EXPECT_GE (impl.rowBounds (last).getY(), (float) impl.lanesArea.getY());
    EXPECT_LE (impl.rowBounds (last).getBottom(), (float) impl.lanesArea.getBottom()) << "the whole row shows";
}

TEST_F (SongViewRig, NotePreviewsPairNotesOldestFirstAndSpanThePitches)
{
    struct Note
    {
        double start, end;
        int pitch;
    };
    struct Case
    {
        const char* what;
        // The fields are beat, pitch and whether it is a note on, then optionally velocity and
        // channel.
        std::vector<TestNoteEvent> events;
        double length;
        std::vector<Note> notes;
        // The lowest pitch less 2 and the highest plus 2, held within 0..127: pitches 50 and 64
        // give 48 and 66, while 2 and 126 give 0 and 127, not 128.
        int low, high;
    };
    // In the channel case the off at 0.5 is on channel 2, where nothing sounds yet, so it is
    // dropped. Channel 1's note runs from 0.0 to its own off at 1.5, and channel 2's from 1.0 to
    // 2.0. Pairing by pitch alone would end the first note at 0.5.
    const std::vector<Case> cases {
        { "overlapping notes of one pitch: the first off ends the first on",
          { { 0.0, 60, true }, { 1.0, 60, true }, { 2.0, 60, false }, { 3.0, 60, false } }, 8.0,
          { { 0.0, 2.0, 60 }, { 1.0, 3.0, 60 } }, 58, 62 },
        { "an unterminated note lasts to the performance's length", { { 1.0, 64, true }, { 2.0, 50, true }, { 3.0, 50, false } }, 16.0,
          { { 1.0, 16.0, 64 }, { 2.0, 3.0, 50 } }, 48, 66 },
        { "channels pair apart; an unmatched off is ignored",
          { { 0.0, 70, true, 0.8f, 1 }, { 0.5, 70, false, 0.0f, 2 }, { 1.0, 70, true, 0.8f, 2 }, { 1.5, 70, false, 0.0f, 1 },
            { 2.0, 70, false, 0.0f, 2 } },
          4.0, { { 0.0, 1.5, 70 }, { 1.0, 2.0, 70 } }, 68, 72 },
        { "a note off at its own beat lasts 0.01 beat", { { 2.0, 10, true }, { 2.0, 10, false } }, 4.0, { { 2.0, 2.01, 10 } }, 8, 12 },
        { "no notes: 48..72", {}, 4.0, {}, 48, 72 },
        { "pitches near the ends keep within 0..127", { { 0.0, 2, true }, { 0.0, 126, true } }, 4.0, { { 0.0, 4.0, 2 }, { 0.0, 4.0, 126 } }, 0, 127 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto preview = SongView::Impl::buildNotePreview (makePerformance (c.events, c.length));
        // Has to stop the test on a mismatch, because the loop below indexes both lists by the
        // expected count.
        ASSERT_EQ (preview->notes.size(), c.notes.size());
        for (size_t i = 0; i < c.notes.size(); ++i)
        {
            EXPECT_DOUBLE_EQ (preview->notes[i].startBeat, c.notes[i].start) << i;
            EXPECT_NEAR (preview->notes[i].endBeat, c.notes[i].end, 1e-9) << i;
            EXPECT_EQ (preview->notes[i].pitch, c.notes[i].pitch) << i;
        }
        EXPECT_EQ (preview->lowPitch, c.low);
        EXPECT_EQ (preview->highPitch, c.high);
    }
}

TEST_F (SongViewRig, PreviewsAreBuiltOncePerPerformanceAndDroppedWithIt)
{
    const auto partId = addPart ("Part");
    const auto shared = makePerformance ({ { 0.0, 60, true }, { 1.0, 60, false } }, 4.0);
    addClip (partId, 0.0, 4.0, shared);
    // Two clips share one performance and the third clip is given none, so a single preview is
    // expected for the three.
    const auto second = addClip (partId, 8.0, 4.0, shared);
    const auto third = addClip (partId, 16.0, 4.0);
    view.refresh();
    ASSERT_EQ (impl.clipPreviews.size(), 1u);
    // Kept only to compare addresses: a preview built again while the old one still exists would
    // sit at another address.
    const auto* built = impl.clipPreviews.begin()->second.get();

    // A performance without notes still gets an entry of its own; only a clip with no performance
    // goes without.
    clip (third)->performance = makePerformance ({}, 4.0);
    view.refresh();
    EXPECT_EQ (impl.clipPreviews.size(), 2u);
    EXPECT_EQ (impl.clipPreviews.at (shared.get()).get(), built) << "an unrelated edit rebuilds nothing";

    // Takes away both users of the shared performance. The local pointer still keeps it alive, so
    // its entry must go because no clip uses it any more. The map is keyed by raw address, and an
    // entry left behind could later be matched to another performance allocated at the same place.
    doc().clips.erase (doc().clips.begin());
    clip (second)->performance = nullptr;
    view.refresh();
    EXPECT_EQ (impl.clipPreviews.count (shared.get()), 0u);
    EXPECT_EQ (impl.clipPreviews.size(), 1u);
    for (const auto& [performance, preview] : impl.clipPreviews)
        EXPECT_EQ (preview->thumbnail, nullptr) << "no audio named in the sample store: no thumbnail";

    // A path of the performance's own is never read, even when a file is there.
    auto outside = std::make_shared<song::PerformanceRevision>();
    // A sibling of the store's folder, so the file exists but lies outside the store.
    outside->audioFile = store.get().getSiblingFile ("outside.wav");
    ASSERT_TRUE (outside->audioFile.replaceWithText ("RIFF"));
    clip (second)->performance = outside;
    view.refresh();
    ASSERT_EQ (impl.clipPreviews.count (outside.get()), 1u);
    EXPECT_EQ (impl.clipPreviews.at (outside.get())->thumbnail, nullptr);
    // The file is beside the store's folder, not in it, so the test removes it itself.
    outside->audioFile.deleteFile();
}

TEST_F (SongViewRig, ALargePerformanceIsPairedInOnePass)
{
    // Half a million notes make a search back through all earlier notes for each note off far too
    // slow; the time grows with the square of the count.
    const auto preview = SongView::Impl::buildNotePreview (makeDensePerformance (500000, 2000.0));
    ASSERT_EQ (preview->notes.size(), 500000u);
    // The comparison is strict, so notes that start together count as sorted. The same order by
    // start is what the index-by-index checks of the smaller cases rely on.
    EXPECT_TRUE (std::is_sorted (preview->notes.begin(), preview->notes.end(),
                                 [] (const auto& x, const auto& y) { return x.startBeat < y.startBeat; }));
    // With the margin of 2 on each side, 34 and 97 stand for pitches 36 to 95.
    EXPECT_EQ (preview->lowPitch, 34);
    EXPECT_EQ (preview->highPitch, 97);
}

TEST_F (SongViewRig, SnappingRoundsToTheGridAndNeverGoesBelowZero)
{
    struct Case
    {
        double grid, beat;
        bool free;
        double snapped;
    };
    // Halves round up: 6.0 on a grid of 4 is 1.5 steps, which becomes 2 steps or 8.0, and 1.13 on
    // 0.25 is 4.52 steps, which becomes 5 or 1.25. A grid of 0 switches rounding off, as the free
    // flag does, but a negative beat still becomes 0. A beat that is not a number gives 0 as well.
    for (const auto& c : { Case { 1.0, 2.5, false, 3.0 }, Case { 1.0, -0.4, false, 0.0 }, Case { 1.0, 2.4, false, 2.0 },
                           Case { 1.0, 2.5, true, 2.5 }, Case { 0.0, 2.5, false, 2.5 }, Case { 0.0, -0.4, false, 0.0 },
                           Case { 4.0, 6.0, false, 8.0 }, Case { 0.25, 1.13, false, 1.25 },
                           Case { 1.0, std::numeric_limits<double>::quiet_NaN(), false, 0.0 } })
    {
        SCOPED_TRACE (juce::String (c.grid) + " " + juce::String (c.beat));
        impl.snapBeats = c.grid;
        EXPECT_DOUBLE_EQ (impl.snap (c.beat, c.free), c.snapped);
    }
}

TEST_F (SongViewRig, ThePositionReadsBarAndBeatAndTheTempoComesFromTheProject)
{
    // The expected texts below hold only for four beats to the bar.
    ASSERT_EQ (controller().getBeatsPerBar(), 4);
    struct Case
    {
        double beat;
        const char* text;
    };
    // Bars and beats count from 1: 7.5 is one full bar and 3.5 beats, hence 2:4.50. Hundredths are
    // cut, not rounded, or 3.999 would read as a fifth beat. Yet 0.29 must not lose a hundredth,
    // although 0.29 * 100 comes out just under 29 in doubles.
    for (const auto& c : { Case { 7.5, "2:4.50" }, Case { 0.0, "1:1.00" }, Case { 4.0, "2:1.00" }, Case { 3.999, "1:4.99" }, Case { 0.29, "1:1.29" },
                           Case { 17.25, "5:2.25" } })
    {
        impl.updateTransportReadouts (c.beat);
        EXPECT_EQ (impl.positionLabel.getText(), c.text) << c.beat;
        EXPECT_DOUBLE_EQ (impl.playheadBeat, c.beat);
    }
    EXPECT_EQ (impl.tempoLabel.getText(), juce::String (controller().getProjectTempo(), 1) + " BPM");
    EXPECT_EQ (impl.playButton.getButtonText(), "Play");
}

TEST_F (SongViewRig, FittingSpansTheContentWithAtLeastSixteenBeats)
{
    const double width = impl.lanesArea.getWidth();
    ASSERT_GT (width, 0.0);
    // Starts away from zero so that the reset of the scroll position by the fit can be seen.
    impl.scrollBeat = 12.0;
    impl.fitToContent();
    EXPECT_DOUBLE_EQ (impl.pixelsPerBeat, juce::jlimit (2.0, 100.0, width / 16.0)) << "an empty document spans 16 beats";
    EXPECT_DOUBLE_EQ (impl.scrollBeat, 0.0);

    addClip (addPart ("Part"), 100.0, 60.0);
    impl.fitToContent();
    // The clip ends at beat 160 and the fit adds 4 beats of room after the content.
    EXPECT_DOUBLE_EQ (impl.pixelsPerBeat, width / 164.0);

    // The document's own end counts when it lies beyond the last clip: 400 + 4 beats.
    doc().endBeat = 400.0;
    impl.fitToContent();
    EXPECT_DOUBLE_EQ (impl.pixelsPerBeat, width / 404.0);

    doc().endBeat = 1.0e6;
    impl.fitToContent();
    EXPECT_DOUBLE_EQ (impl.pixelsPerBeat, 2.0) << "never below 2 px per beat";

    // Without a project there is no content to measure, and the fit falls back to a span of 32
    // beats.
    view.setProject (nullptr);
    impl.fitToContent();
    EXPECT_DOUBLE_EQ (impl.pixelsPerBeat, width / 32.0);
}

TEST_F (SongViewRig, ZoomingKeepsTheBeatUnderTheAnchor)
{
    impl.pixelsPerBeat = 20.0;
    impl.scrollBeat = 10.0;
    doc().endBeat = 2000.0;
    const float anchor = (float) impl.lanesArea.getX() + 300.0f;
    const double before = impl.xToBeat (anchor);
    // At 20 px per beat the anchor is 15 beats from the left edge, at 25 px only 12, so the scroll
    // position has to move on by 3 beats to keep the same beat there.
    impl.zoomAround (1.25, anchor);
    EXPECT_DOUBLE_EQ (impl.pixelsPerBeat, 25.0);
    EXPECT_NEAR (impl.xToBeat (anchor), before, 1e-9);
    // The product would be 25000, so the upper limit of 320 px per beat applies. It is higher than
    // the limit of 100 that fitting keeps to.
    impl.zoomAround (1000.0, anchor);
    EXPECT_DOUBLE_EQ (impl.pixelsPerBeat, 320.0);
    impl.zoomAround (std::numeric_limits<double>::quiet_NaN(), anchor);
    EXPECT_DOUBLE_EQ (impl.pixelsPerBeat, 320.0) << "a factor that is not a number changes nothing";

    // The zoom strip's buttons zoom about the lanes' centre.
    const float centre = (float) impl.lanesArea.getX() + impl.lanesArea.getWidth() / 2.0f;
    impl.pixelsPerBeat = 20.0;
    impl.scrollBeat = 30.0;
    const double middle = impl.xToBeat (centre);
    // triggerClick only posts the click, so the zoom happens later on the message loop and the
    // test must wait for it. One click is a factor of 1.25, from 20 to exactly 25.
    impl.zoomStrip.zoomInButton.triggerClick();
    ASSERT_TRUE (engine::test::waitFor ([this] { return impl.pixelsPerBeat == 25.0; }));
    EXPECT_NEAR (impl.xToBeat (centre), middle, 1e-9);
}

TEST_F (SongViewRig, ClipAndSectionGeometryFollowTheirRowsAndTheDragPreview)
{
    const auto a = addPart ("A");
    const auto b = addPart ("B");
    const auto narrow = addClip (a, 4.0, 0.5);
    const auto wide = addClip (b, 8.0, 8.0);
    const auto sectionId = addSection ("Intro", 0.0, 16.0);
    // At 2 px per beat the half-beat clip would be 1 px wide, which brings the minimum width into
    // play.
    impl.pixelsPerBeat = 2.0;
    view.refresh();

    const auto narrowBox = impl.clipBounds (*clip (narrow), false);
    EXPECT_FLOAT_EQ (narrowBox.getWidth(), 2.0f) << "a clip below 2 px is drawn 2 px wide";
    EXPECT_FLOAT_EQ (narrowBox.getX(), impl.beatToX (4.0) + 1.0f);
    EXPECT_FLOAT_EQ (narrowBox.getY(), impl.rowBounds (impl.rows[0]).getY() + 7.0f);
    EXPECT_FLOAT_EQ (narrowBox.getHeight(), 90.0f - 14.0f);

    // No refresh is needed after this: boxes are worked out from the current scale when asked for,
    // and only the rows are stored.
    impl.pixelsPerBeat = 20.0;
    const auto wideBox = impl.clipBounds (*clip (wide), false);
    EXPECT_EQ (impl.clipAt (wideBox.getCentre()), clip (wide));
    EXPECT_EQ (impl.clipAt (wideBox.getTopLeft()), clip (wide)) << "left and top edges are inside";
    EXPECT_EQ (impl.clipAt (wideBox.getBottomRight()), nullptr) << "right and bottom edges are outside";
    EXPECT_EQ (impl.rowAt (wideBox.getCentreY()), &impl.rows[1]);
    EXPECT_EQ (impl.rowAt ((float) impl.lanesArea.getY() + 500.0f), nullptr);

    // A single selected clip moved onto the other part is previewed there.
    impl.selectedClipIds = { wide };
    // Sets by hand the state of a running move. The second argument of clipBounds asks for the
    // previewed place: beat 8 + 2 in the target part's row, while the clip in the document stays
    // as it is.
    impl.dragMode = 1;
    impl.dragDeltaBeats = 2.0;
    impl.dragTargetPartId = a;
    const auto moved = impl.clipBounds (*clip (wide), true);
    EXPECT_FLOAT_EQ (moved.getX(), impl.beatToX (10.0) + 1.0f);
    EXPECT_FLOAT_EQ (moved.getY(), impl.rowBounds (impl.rows[0]).getY() + 7.0f);
    impl.dragMode = 0;

    const auto sectionBox = impl.sectionBounds (*doc().findSection (sectionId), false);
    EXPECT_FLOAT_EQ (sectionBox.getWidth(), 16.0f * 20.0f - 2.0f);
    EXPECT_FLOAT_EQ (sectionBox.getY(), (float) impl.sectionArea.getY() + 2.0f);
    const auto [found, beat] = impl.sectionAt (impl.beatToX (15.5));
    EXPECT_EQ (found, doc().findSection (sectionId));
    // The beat went through a float pixel position and back, so it is only nearly exact.
    EXPECT_NEAR (beat, 15.5, 1e-4);
    EXPECT_EQ (impl.sectionAt (impl.beatToX (16.5)).first, nullptr);

    // A clip whose part has no row has no box and is never hit.
    doc().parts.erase (doc().parts.begin());
    // The clip stays in the document although its part is gone; the refresh drops the part's row,
    // and the empty box follows from that.
    view.refresh();
    EXPECT_TRUE (impl.clipBounds (*clip (narrow), false).isEmpty());
}

TEST_F (SongViewRig, RenamingCommitsEvenWhenTheTextIsBlank)
{
    const auto sectionId = addSection ("Verse", 0.0, 16.0);
    const auto clipId = addClip (addPart ("Part"), 0.0, 8.0, {}, "Riff");
    view.refresh();
    std::vector<bool> modified;
    view.onModified = [&modified] (bool undoable) { modified.push_back (undoable); };

    struct Case
    {
        juce::Uuid id;
        bool isSection;
        juce::String typed, expected;
    };
    // The text is trimmed, and if nothing is left the old name stays. The cases run in order on
    // the same items, so the section is called Chorus from the second case on.
    for (const auto& c : { Case { sectionId, true, "   ", "Verse" }, Case { sectionId, true, "  Chorus ", "Chorus" },
                           Case { clipId, false, "\t", "Riff" }, Case { clipId, false, "Hook", "Hook" } })
    {
        SCOPED_TRACE (c.typed.quoted());
        const auto revision = doc().revision;
        const auto before = modified.size();
        impl.beginRename (c.id, c.isSection);
        ASSERT_TRUE (impl.renameEditor.isVisible());
        EXPECT_EQ (impl.renameTargetId, c.id);
        // The false keeps the editor from sending a change message; only commitRename takes the
        // text over.
        impl.renameEditor.setText (c.typed, false);
        impl.commitRename();
        EXPECT_FALSE (impl.renameEditor.isVisible());
        EXPECT_TRUE (impl.renameTargetId.isNull());
        EXPECT_EQ (c.isSection ? doc().findSection (c.id)->name : doc().findClip (c.id)->name, c.expected);
        // Even a name that stays the same counts as an edit: the revision rises and the owner is
        // told once, with the undoable flag set.
        EXPECT_GT (doc().revision, revision) << "committed";
        ASSERT_EQ (modified.size(), before + 1);
        EXPECT_TRUE (modified.back());
    }

    // Escape leaves the name alone and commits nothing.
    const auto revision = doc().revision;
    impl.beginRename (sectionId, true);
    impl.renameEditor.setText ("Bridge", false);
    impl.cancelRename();
    EXPECT_EQ (doc().findSection (sectionId)->name, "Chorus");
    EXPECT_EQ (doc().revision, revision);
    impl.commitRename();   // no target any more
    EXPECT_EQ (doc().revision, revision);

    // A missing item or one without a row opens no field.
    impl.beginRename (juce::Uuid(), true);
    EXPECT_FALSE (impl.renameEditor.isVisible());
    impl.renameTargetId = juce::Uuid::null();
}

TEST_F (SongViewRig, TheFrameRefreshesOnlyAfterTheDocumentMoved)
{
    const auto partId = addPart ("Part");
    view.refresh();
    const auto rowsBefore = impl.rows.size();
    addPart ("Other");
    ASSERT_FALSE (impl.needsRefresh);
    // addPart leaves the revision alone, so the frame sees no change although the document has a
    // new part. Code that edits the document has to raise the revision or set needsRefresh, or the
    // view keeps its old rows.
    impl.onFrame();
    EXPECT_EQ (impl.rows.size(), rowsBefore) << "same revision: nothing rebuilt";
    doc().revision += 1;
    impl.onFrame();
    EXPECT_EQ (impl.rows.size(), rowsBefore + 1);
    EXPECT_EQ (impl.seenRevision, doc().revision);

    // A commit marks the view for a refresh and tells the owner.
    std::vector<bool> modified;
    view.onModified = [&modified] (bool undoable) { modified.push_back (undoable); };
    part (partId)->name = "Renamed";
    impl.commitAndNotify (false, false);
    EXPECT_EQ (modified, std::vector<bool> { false });
    EXPECT_TRUE (impl.needsRefresh);
    // The frame does the pending refresh and clears the flag, so a commit costs one rebuild at the
    // next frame.
    impl.onFrame();
    EXPECT_FALSE (impl.needsRefresh);
}

TEST_F (SongViewRig, TheEmptySongButtonsFollowTheDocument)
{
    view.refresh();
    EXPECT_TRUE (impl.createSongButton.isVisible());
    EXPECT_FALSE (impl.convertLegacyButton.isVisible()) << "no legacy arrangement";
    EXPECT_EQ (impl.createSongButton.getBounds().getCentreX(), impl.lanesArea.getCentreX());

    // A scene-based arrangement offers its conversion as well.
    ASSERT_EQ (project->getSongArrangement(), &project->getOwnSongArrangement());
    SongArrangement::Section legacy;
    legacy.name = "Old intro";
    project->getOwnSongArrangement().addSection (legacy);
    view.refresh();
    EXPECT_TRUE (impl.createSongButton.isVisible());
    EXPECT_TRUE (impl.convertLegacyButton.isVisible());

    // One section is enough for the song to count as started, and both buttons go, even though the
    // old arrangement still has its section.
    addSection ("Intro", 0.0, 32.0);
    view.refresh();
    EXPECT_FALSE (impl.createSongButton.isVisible());
    EXPECT_FALSE (impl.convertLegacyButton.isVisible());
}

} // namespace orvel::test::songViewRowsTest
