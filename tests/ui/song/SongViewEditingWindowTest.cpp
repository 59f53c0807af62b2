// Editing in the Song view under Xvfb with synthesized mouse and key events: the inspector and
// toolbar, clip drags, the loop drag and Escape, automation double-clicks, the keys and the
// library drop descriptions, on a real project whose Pattern plays into an instrument.

#include "core/project/ProjectTestSupport.h"

#include <optional>
#include "ui/main/MainWindowFixture.h"

#include "composition/sources/Pattern.h"
#include "core/project/OrvelProject.h"
#include "core/scenes/SceneManager.h"
#include "song/controller/SongController.h"
#include "song/controller/SongLibraryEntry.h"
#include "song/model/SongDocument.h"
#include "song/model/SongTempoLane.h"
#include "ui/song/structure/SongStructureDialog.h"
#include "ui/song/SongViewImpl.h"

namespace orvel::test::songViewEditingWindowTest
{

namespace
{
// Drives a complete main window with synthesized input and reads the outcome from the view's Impl,
// the controller's document and the undo history. SetUp wires a Pattern into an instrument,
// refreshes the library and opens the Song view, so the tests can place clips at once. Tests that
// change the document directly or through the controller call settle() before they compute pointer
// positions, since those come from the view's current rows, zoom and scroll. Whatever arrives
// through later messages, such as menu results, button clicks by key or the transport, is awaited
// with pumpUntil.
constexpr int ctrl = juce::ModifierKeys::commandModifier;
constexpr int shift = juce::ModifierKeys::shiftModifier;

struct SongEditWindow : MainWindowFixture
{
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        auto& project = main->getProject();
        auto pattern = std::make_unique<Pattern>();
        pattern->name = "Riff";
        auto* p = static_cast<Pattern*> (project.addNode (std::move (pattern)));
        // Three states are needed because later tests use the library entry at index 2.
        while (p->getNumStates() < 3)
            p->addState();
        auto* keys = addInstrument (project, "Keys");
        connect (*p, 0, *keys, 0);
        // Has to come after the wiring, since library entries carry the instrument their source
        // plays into.
        controller().refreshLibrary();
        ASSERT_GE (controller().getLibraryEntries().size(), 3u);
        ASSERT_TRUE (clickComponent (main->getSongViewButton()));
        // view() and impl() dereference the view without a check, so no test may start before it
        // exists and is showing.
        ASSERT_TRUE (pumpUntil ([this] { return main->getSongView() != nullptr && main->getSongView()->isShowing(); }));
    }

    song::SongController& controller() { return main->getProject().getSongController(); }
    song::SongDocument& doc() { return controller().getDocument(); }
    // Valid only while the Song view is open; tests that leave it ask main->getSongView() and
    // compare with null instead.
    SongView& view() { return *main->getSongView(); }
    SongView::Impl& impl() { return view().getImpl(); }

    /** Places library state 0 over a range, as a clip on the instrument's part. */
    juce::Uuid place (double start, double length)
    {
        const auto id = controller().placeState (controller().getLibraryEntries().at (0), start, length);
        EXPECT_FALSE (id.isNull());
        return id;
    }

    /** Lets the view take in the document, and the build passes end. */
    void settle()
    {
        // The wait comes first so that the refresh shows the finished build. A failed ASSERT here
        // returns from settle() only; the test itself goes on.
        ASSERT_TRUE (pumpUntil ([this] { return ! controller().isBusy(); }));
        impl().refreshAll();
    }

    // The clip must exist. The point holds for the current zoom and scroll, so it is asked for
    // again after anything that changes them or moves the clip.
    juce::Point<float> clipCentre (const juce::Uuid& id) { return impl().clipBounds (*doc().findClip (id), false).getCentre(); }

    void press (juce::Point<float> at, int mods = 0)
    {
        // A move without buttons first, so the pointer is already at the spot when the button goes
        // down.
        sendMouseEvent (view(), at, juce::ModifierKeys (mods));
        sendMouseEvent (view(), at, juce::ModifierKeys (mods | juce::ModifierKeys::leftButtonModifier));
    }
    // The left button stays in the modifiers, which makes this a drag and not a hover.
    void moveTo (juce::Point<float> at, int mods = 0) { sendMouseEvent (view(), at, juce::ModifierKeys (mods | juce::ModifierKeys::leftButtonModifier)); }
    void release (juce::Point<float> at)
    {
        sendMouseEvent (view(), at, {});
        // Without this, a press soon after at the same spot would count as the second half of a
        // double-click.
        startNewClickSequence();
    }
    void click (juce::Point<float> at, int mods = 0)
    {
        press (at, mods);
        release (at);
    }
    void dragBy (juce::Point<float> from, juce::Point<float> by, int mods = 0)
    {
        press (from, mods);
        // Moves in four equal steps, so the view sees a continuing drag and not one jump. The last
        // step already reaches the release point.
        for (int step = 1; step <= 4; ++step)
            moveTo (from + by * ((float) step / 4.0f), mods);
        release (from + by);
    }
    bool key (const juce::KeyPress& k)
    {
        // The key goes to the view, which must hold the focus after clicks on buttons elsewhere.
        view().grabKeyboardFocus();
        return pressKey (view(), k);
    }
    // Returns the start beats in the order of the ids given, not in song order; every id must
    // still have its clip.
    std::vector<double> starts (const std::vector<juce::Uuid>& ids)
    {
        std::vector<double> result;
        for (const auto& id : ids)
            result.push_back (doc().findClip (id)->startBeat);
        return result;
    }
};
} // namespace

TEST_F (SongEditWindow, TheInspectorReadsTheSelectedClipsAndFollowsTheDocument)
{
    const auto six = place (0.0, 6.0);
    // The true makes linked copies, so all three clips share one recipe and the inspector counts
    // three.
    const auto second = doc().duplicateClip (six, true, 8.0);
    const auto third = doc().duplicateClip (six, true, 16.0);
    controller().commitEdit (false);
    settle();
    // Set by hand so that the expected text ends in "Ready" whatever the build made of the clips.
    for (auto& clip : doc().clips)
        clip.status = song::SongClip::Status::Ready;
    const auto seed = doc().findRecipe (doc().findClip (six)->recipeId)->seed;

    click (clipCentre (six));
    ASSERT_EQ (impl().selectedClipIds, (std::vector<juce::Uuid> { six }));
    // Six beats at four a bar give 1.50 bars; the seed is read from the recipe because placing the
    // state chose it.
    EXPECT_EQ (impl().detailLabel.getText(), "1.50 bars  |  Seed " + juce::String (seed) + "  |  Linked recipe (3 clips)  |  Ready");
    EXPECT_TRUE (impl().splitButton.isEnabled());
    EXPECT_TRUE (impl().splitButton.isVisible());

    ASSERT_NE (impl().recipeEditor.getPanel(), nullptr) << "the clip's recipe opens in the editor band";
    EXPECT_EQ (impl().editorViewport.getViewedComponent(), impl().recipeEditor.getPanel());
    EXPECT_EQ (impl().recipeEditor.getPanel()->songOccurrenceId, six);

    click (clipCentre (second), shift);
    click (clipCentre (third), shift);
    EXPECT_EQ (impl().titleLabel.getText(), "3 clips selected");
    EXPECT_EQ (impl().selectedClipIds.front(), six) << "an added clip keeps the primary";

    // Only the commit announces the removal; refreshAll is not called here, so the view has to
    // pick up the change and prune its selection by itself.
    doc().removeClip (second);
    controller().commitEdit (false);
    ASSERT_TRUE (pumpUntil ([this] { return impl().titleLabel.getText() == "2 clips selected"; }));
}

TEST_F (SongEditWindow, AddSectionNamesTheNextSectionEightBarsLongAndOpensItsName)
{
    controller().addSection ("Intro", 16.0);
    controller().addSection ("Verse", 16.0);
    impl().refreshAll();
    // Counted before the click, which must add exactly one section to the two above; the new one
    // is therefore number 3.
    const auto before = doc().sections.size();
    ASSERT_TRUE (clickComponent (impl().addSectionButton));
    ASSERT_EQ (doc().sections.size(), before + 1);
    const auto& added = doc().sections.back();
    EXPECT_EQ (added.name, "Section 3");
    EXPECT_DOUBLE_EQ (added.lengthBeats, 32.0);
    // The new section is selected and its name is open for typing, with the generated name already
    // in the editor.
    EXPECT_EQ (impl().selectedSectionId, added.id);
    EXPECT_TRUE (impl().renameEditor.isVisible());
    EXPECT_EQ (impl().renameEditor.getText(), "Section 3");
}

TEST_F (SongEditWindow, StopPutsTheCursorAndTheTransportAtBeatZero)
{
    place (0.0, 16.0);
    settle();
    impl().cursorBeat = 9.0;
    // The view's cursor and the transport are separate values, so both are moved away from 0
    // before Stop has to reset both.
    controller().seek (9.0);
    // Waits until the seek has taken effect; otherwise the transport could still be at 0 and the
    // check after Stop would prove nothing.
    ASSERT_TRUE (pumpUntil ([this] { return controller().getCurrentBeat() > 8.0; }));
    ASSERT_TRUE (clickComponent (impl().stopButton));
    EXPECT_EQ (impl().cursorBeat, 0.0);
    EXPECT_TRUE (pumpUntil ([this] { return controller().getCurrentBeat() == 0.0; }));
    EXPECT_EQ (impl().playButton.getButtonText(), "Play");
}

TEST_F (SongEditWindow, AClickWithinTwoPixelsOnlySelectsAndThreeClipsMoveAsABlock)
{
    const std::vector<juce::Uuid> clips { place (4.0, 4.0), place (8.0, 4.0), place (12.0, 4.0) };
    settle();
    const auto revision = doc().revision;
    const auto at = clipCentre (clips[1]);
    press (at);
    // Two pixels are still within the click tolerance, so the release selects the clip and moves
    // nothing.
    moveTo (at + juce::Point<float> (2.0f, 0.0f));
    release (at + juce::Point<float> (2.0f, 0.0f));
    EXPECT_EQ (doc().revision, revision) << "a click never commits";
    EXPECT_EQ (impl().selectedClipIds, (std::vector<juce::Uuid> { clips[1] }));

    ASSERT_TRUE (key (juce::KeyPress ('a', ctrl, 0)));
    ASSERT_EQ (impl().selectedClipIds.size(), 3u);
    // The width of one bar in pixels at the current zoom, so that the drags below land on whole
    // bars.
    const float bar = (float) (4.0 * impl().pixelsPerBeat);
    // Dragging one of the selected clips carries the whole selection. Each clip moves into the
    // place its neighbour held, 4 to 8, 8 to 12 and 12 to 16, so the order of the moves matters.
    dragBy (clipCentre (clips[0]), { bar, 0.0f });
    EXPECT_EQ (starts (clips), (std::vector<double> { 8.0, 12.0, 16.0 })) << "the rightmost moves first";
    EXPECT_GT (doc().revision, revision);

    // Asks for 24 beats to the left, but the earliest clip is at 8, so the whole block moves by 8
    // and keeps its spacing: 8, 12, 16 become 0, 4, 8.
    dragBy (clipCentre (clips[2]), { -6.0f * bar, 0.0f });
    EXPECT_EQ (starts (clips), (std::vector<double> { 0.0, 4.0, 8.0 })) << "the earliest clip stops at beat 0";
}

TEST_F (SongEditWindow, CtrlZAfterAClipDragPutsTheClipBackAndRedoMovesItAgain)
{
    const auto clip = place (4.0, 4.0);
    settle();
    main->markProjectModified();   // the placed clip is the step before the drag
    // Counted after the placed clip has its own step, so the drag must account for exactly one
    // more.
    const int before = snapshots();
    const float bar = (float) (4.0 * impl().pixelsPerBeat);
    dragBy (clipCentre (clip), { 2.0f * bar, 0.0f });
    // Two bars of four beats take the clip from 4 to 12.
    ASSERT_EQ (doc().findClip (clip)->startBeat, 12.0);
    EXPECT_EQ (snapshots(), before + 1) << "the drag is one undo step";
    EXPECT_TRUE (main->getUndoHistory().isModified());

    ASSERT_TRUE (key (main->getShortcutManager().getKeyPressForCommand ("undo")));
    // Undo restores the song, so the clip is looked up anew on every poll and may be missing for a
    // moment.
    ASSERT_TRUE (pumpUntil ([&] { return doc().findClip (clip) != nullptr && doc().findClip (clip)->startBeat == 4.0; }));
    EXPECT_TRUE (main->getSongView() != nullptr && main->getSongView()->isShowing()) << "the view stays open on the restored song";
    EXPECT_EQ (impl().seenRevision, doc().revision) << "and shows it";

    // The key combinations come from the shortcut manager, so the test follows the command table
    // and not fixed keys.
    ASSERT_TRUE (key (main->getShortcutManager().getKeyPressForCommand ("redo")));
    ASSERT_TRUE (pumpUntil ([&] { return doc().findClip (clip) != nullptr && doc().findClip (clip)->startBeat == 12.0; }));
}

TEST_F (SongEditWindow, EscapeInALoopDragPutsTheLoopBackWithoutANewRevision)
{
    place (0.0, 32.0);
    doc().loopEnabled = true;
    // Written straight into the document, then committed, so the revision read below already
    // includes this loop.
    doc().loopStartBeat = 8.0;
    doc().loopEndBeat = 16.0;
    controller().commitEdit (false);
    settle();
    const auto revision = doc().revision;
    // Four pixels below the middle of the ruler, at the x of beat 8, is where the press takes hold
    // of the loop's start.
    const juce::Point<float> start { impl().beatToX (8.0), (float) impl().rulerArea.getCentreY() + 4.0f };
    press (start);
    // Three moves of one beat each. Unlike a clip drag, this one writes to the document while the
    // button is down, so 8 becomes 11 before any release.
    for (int step = 1; step <= 3; ++step)
        moveTo (start + juce::Point<float> ((float) (step * impl().pixelsPerBeat), 0.0f));
    ASSERT_DOUBLE_EQ (doc().loopStartBeat, 11.0) << "the loop start follows the pointer";

    // Escape comes while the button is still held, so the drag has to be undone and ended in the
    // middle of the gesture.
    ASSERT_TRUE (key (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_DOUBLE_EQ (doc().loopStartBeat, 8.0);
    // The release comes at the dragged position, beat 11, and must not apply the cancelled drag
    // again.
    release (start + juce::Point<float> ((float) (3 * impl().pixelsPerBeat), 0.0f));
    EXPECT_DOUBLE_EQ (doc().loopStartBeat, 8.0);
    EXPECT_DOUBLE_EQ (doc().loopEndBeat, 16.0);
    EXPECT_EQ (doc().revision, revision);
}

TEST_F (SongEditWindow, ADoubleClickOnEmptyAutomationSpaceMakesAnEightBarEnvelopeOfThreePoints)
{
    place (0.0, 16.0);
    const auto laneId = controller().addAutomationLane (song::songTempoAddress(), juce::Uuid::null());
    settle();
    // Automation rows are found by lane id, since the tempo lane's place among the rows is not
    // fixed here.
    const auto row = std::find_if (impl().rows.begin(), impl().rows.end(), [&] (const auto& r) { return r.laneId == laneId; });
    ASSERT_NE (row, impl().rows.end());
    const auto bounds = impl().rowBounds (*row);
    const auto* lane = impl().findLane (laneId);
    ASSERT_NE (lane, nullptr);
    const auto envelopesBefore = lane->envelopes.size();
    // Past the song's one section and the envelope the tempo lane starts with.
    const juce::Point<float> at { impl().beatToX (21.0), bounds.getCentreY() };
    press (at);
    // A bare button-up is sent instead of release(), which would start a new click sequence and
    // turn the double-click into two single clicks.
    sendMouseEvent (view(), at, {});
    press (at);
    release (at);

    // Looked up again, because adding an envelope changes the document the earlier pointer came
    // from.
    lane = impl().findLane (laneId);
    ASSERT_NE (lane, nullptr);
    ASSERT_EQ (lane->envelopes.size(), envelopesBefore + 1);
    const auto& made = lane->envelopes.back();
    // Beat 21 lies in the bar from 20 to 24, so the envelope starts at 20 and runs eight bars of
    // four beats.
    EXPECT_DOUBLE_EQ (made.startBeat, 20.0) << "from the bar holding the beat";
    EXPECT_DOUBLE_EQ (made.lengthBeats, 32.0);
    EXPECT_EQ (made.points.size(), 3u);
    EXPECT_EQ (impl().selectedEnvelopeId, made.id);
    // Of the three points the middle one is left selected.
    EXPECT_EQ (impl().selectedPointIndex, 1);
}

TEST_F (SongEditWindow, TheKeysCopyPasteDeleteAndMoveTheCursorAndPassBoundCommandCombinationsOn)
{
    const auto clip = place (0.0, 4.0);
    settle();
    const auto recipe = doc().findClip (clip)->recipeId;

    // Nothing is selected yet: the view still consumes the key but the clipboard stays empty.
    ASSERT_TRUE (key (juce::KeyPress ('c', ctrl, 0)));
    EXPECT_FALSE (impl().clipboard.holdsClipsOrSections()) << "copy of nothing: nothing to paste";

    click (clipCentre (clip));
    ASSERT_TRUE (key (juce::KeyPress ('c', ctrl, 0)));
    impl().cursorBeat = 8.0;
    // Each paste leaves just its new clip selected, which is how the lines below find the pasted
    // clip.
    ASSERT_TRUE (key (juce::KeyPress ('V', ctrl | shift, 0)));
    ASSERT_EQ (impl().selectedClipIds.size(), 1u);
    EXPECT_EQ (doc().findClip (impl().selectedClipIds[0])->recipeId, recipe) << "Shift+paste links";
    impl().cursorBeat = 16.0;
    ASSERT_TRUE (key (juce::KeyPress ('v', ctrl, 0)));
    const auto plain = impl().selectedClipIds.at (0);
    EXPECT_NE (doc().findClip (plain)->recipeId, recipe) << "plain paste copies the recipe";
    EXPECT_EQ (doc().clips.size(), 3u);

    // The plain paste is still selected, so Backspace removes that clip and leaves the original
    // and the linked one.
    ASSERT_TRUE (key (juce::KeyPress (juce::KeyPress::backspaceKey)));
    EXPECT_EQ (doc().findClip (plain), nullptr);
    EXPECT_EQ (doc().clips.size(), 2u);

    // Id 6 turns snapping off, which makes the grid 0; the cursor then steps by one beat.
    impl().snapBox.setSelectedId (6, juce::sendNotificationSync);
    impl().cursorBeat = 0.0;
    ASSERT_TRUE (key (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_DOUBLE_EQ (impl().cursorBeat, 1.0) << "one beat with snapping off";
    ASSERT_TRUE (key (juce::KeyPress (juce::KeyPress::leftKey)));
    // One press more than needed: from 1 the first goes to 0 and the second has to stay there.
    ASSERT_TRUE (key (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_DOUBLE_EQ (impl().cursorBeat, 0.0);

    click (clipCentre (clip));
    const auto mutedBefore = doc().findClip (clip)->muted;
    // Calls the handler directly to see its answer: false lets the key travel on to the window's
    // commands. Plain M would mute the clip, so the flag is checked as well.
    EXPECT_FALSE (view().keyPressed (juce::KeyPress ('M', ctrl | shift, 0))) << "the command table's combination is not the view's";
    EXPECT_EQ (doc().findClip (clip)->muted, mutedBefore);
    // The same keys sent as a real key press do reach the command, which closes the Song view and
    // shows the modulation panel.
    ASSERT_TRUE (key (juce::KeyPress ('M', ctrl | shift, 0)));
    ASSERT_TRUE (pumpUntil ([this] { return main->getSongView() == nullptr; }));
    EXPECT_TRUE (main->isModulationPanelVisible());
}

TEST_F (SongEditWindow, DroppedDescriptionsPlaceTheirStateOrNothing)
{
    place (0.0, 4.0);
    settle();
    const auto partRow = std::find_if (impl().rows.begin(), impl().rows.end(), [] (const auto& r) { return ! r.isAutomation; });
    ASSERT_NE (partRow, impl().rows.end());
    // Beat 16.3 is off the grid on purpose, so the snap to 16 shows in the result.
    const juce::Point<float> inLane { impl().beatToX (16.3), impl().rowBounds (*partRow).getCentreY() };
    const auto drop = [this] (const juce::String& text, juce::Point<float> at)
    {
        const juce::DragAndDropTarget::SourceDetails details (text, &view(), at.roundToInt());
        // Asks first and drops only if the view is interested, as JUCE's drag container does, so a
        // text may be refused at either stage.
        if (view().isInterestedInDragSource (details))
            view().itemDropped (details);
    };

    struct Case
    {
        const char* text;
        bool inLanes;
        size_t clipsAfter;
    };
    // The first four must leave the single clip alone: one field too many, a drop outside the
    // lanes, a foreign prefix, an index that is not a number. The valid drop comes last because
    // the clip counts carry over from case to case.
    for (const auto& c : { Case { "orvel-song:1:4:9", true, 1 }, Case { "orvel-song:0:2", false, 1 }, Case { "other:0:2", true, 1 },
                           Case { "orvel-song:0:x", true, 1 }, Case { "orvel-song:0:2", true, 2 } })
    {
        SCOPED_TRACE (c.text);
        drop (c.text, c.inLanes ? inLane : juce::Point<float> (impl().lanesArea.getX() - 30.0f, inLane.y));
        EXPECT_EQ (doc().clips.size(), c.clipsAfter);
    }
    const auto& placed = doc().clips.back();
    EXPECT_DOUBLE_EQ (placed.startBeat, 16.0) << "a drop always snaps";
    EXPECT_EQ (impl().selectedClipIds, (std::vector<juce::Uuid> { placed.id }));
    const auto* recipe = doc().findRecipe (placed.recipeId);
    ASSERT_NE (recipe, nullptr);
    const auto entry = controller().getLibraryEntries().at (2);
    EXPECT_EQ (entry.stateIndex, 2);
    // The recipe's graph has to hold the source node of the entry at index 2, which shows that the
    // dropped state was the one placed.
    EXPECT_TRUE (recipe->graph.toXmlString().contains (entry.sourceNodeId.toString()));
}

TEST_F (SongEditWindow, AClipDragShowsItsPreview)
{
    // Adds the height above the view, so that the view itself ends up 800 high and the screenshot
    // has a fixed size.
    main->setSize (1400, 800 + view().getY());
    ASSERT_TRUE (pumpUntil ([this] { return view().getWidth() == 1400 && view().getHeight() == 800; }));
    // Leaves room for the drag: the second clip goes from 8 to 14, so it ends at 20, before the
    // clip at 24.
    for (const double start : { 0.0, 8.0, 24.0, 32.0 })
        place (start, 6.0);
    settle();
    // Changes the zoom, so the pointer positions and the drag distance are computed only after it.
    impl().fitToContent();
    const auto clip = doc().clips[1].id;
    const auto from = clipCentre (clip);
    const auto by = juce::Point<float> ((float) (6.0 * impl().pixelsPerBeat), 0.0f);
    press (from);
    moveTo (from + by * 0.5f);
    moveTo (from + by);
    EXPECT_EQ (impl().dragMode, 1);
    EXPECT_DOUBLE_EQ (impl().dragDeltaBeats, 6.0);
    EXPECT_DOUBLE_EQ (doc().findClip (clip)->startBeat, 8.0) << "the drag only previews";
    // Taken before the release, while the preview is still drawn and the document still has the
    // clip at 8.
    const auto file = saveScreenshot (view(), "song-view-drag");
    release (from + by);
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_DOUBLE_EQ (doc().findClip (clip)->startBeat, 14.0);
}

TEST_F (SongEditWindow, PlayReadsPauseWhilePlayingAndTheModeBoxSetByARefreshStaysLocal)
{
    place (0.0, 16.0);
    settle();
    ASSERT_TRUE (clickComponent (impl().playButton));
    ASSERT_TRUE (pumpUntil ([this] { return controller().isTransportPlaying(); })) << controller().getStatusText();
    ASSERT_TRUE (pumpUntil ([this] { return impl().playButton.getButtonText() == "Pause"; }));
    // The same button pauses; caption and transport are awaited together because they change
    // separately.
    ASSERT_TRUE (clickComponent (impl().playButton));
    EXPECT_TRUE (pumpUntil ([this] { return ! controller().isTransportPlaying() && impl().playButton.getButtonText() == "Play"; }));

    controller().setAutomationMode (2);
    impl().refreshToolbarState();
    // Box ids are the mode plus one, since JUCE keeps id 0 for "nothing selected": mode 2 shows as
    // 3.
    EXPECT_EQ (impl().automationModeBox.getSelectedId(), 3);
    // The refresh set the box; had that notified like a user's choice, it could have written a
    // mode back to the controller.
    EXPECT_EQ (controller().getAutomationMode(), 2);
    // The synchronous notification stands in for the user's choice: id 2 is mode 1.
    impl().automationModeBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (controller().getAutomationMode(), 1) << "the user's choice reaches the controller";
}

TEST_F (SongEditWindow, AltDragsFreeOfTheSnapAndTheSelectionKeysSplitMuteLoopAndDuplicate)
{
    const auto clip = place (0.0, 4.0);
    settle();
    dragBy (clipCentre (clip), { (float) (1.5 * impl().pixelsPerBeat), 0.0f }, juce::ModifierKeys::altModifier);
    EXPECT_NEAR (doc().findClip (clip)->startBeat, 1.5, 1.0e-3) << "Alt: the pointer's beat";
    // From 1.5 by 1.2 beats gives 2.7, which snaps to 3: the resulting start is snapped, not the
    // distance.
    dragBy (clipCentre (clip), { (float) (1.2 * impl().pixelsPerBeat), 0.0f });
    EXPECT_DOUBLE_EQ (doc().findClip (clip)->startBeat, 3.0) << "snapped to the beat";

    click (clipCentre (clip));
    ASSERT_TRUE (key (juce::KeyPress ('d', ctrl, 0)));
    ASSERT_EQ (doc().clips.size(), 2u);
    // The clip runs from 3 to 7, so the copy starts at 7.
    EXPECT_DOUBLE_EQ (doc().findClip (impl().selectedClipIds.at (0))->startBeat, 7.0) << "after the latest end";

    // The duplicate became the selection, so the original is selected again before the
    // single-letter keys act on it.
    click (clipCentre (clip));
    // M and L click the Mute and Loop clip buttons, which act once the click arrives.
    const auto* c = doc().findClip (clip);
    // The flags are copied, because the waits below look the clip up again and compare with these
    // old values.
    const bool muted = c->muted, loops = c->loop;
    ASSERT_TRUE (key (juce::KeyPress ('m')));
    EXPECT_TRUE (pumpUntil ([&] { return doc().findClip (clip)->muted != muted; }));
    ASSERT_TRUE (key (juce::KeyPress ('l')));
    EXPECT_TRUE (pumpUntil ([&] { return doc().findClip (clip)->loop != loops; }));
    // Beat 5 lies inside the clip from 3 to 7: the left piece keeps 2 beats and the right one
    // starts at 5.
    impl().cursorBeat = 5.0;
    ASSERT_TRUE (key (juce::KeyPress ('s')));
    EXPECT_DOUBLE_EQ (doc().findClip (clip)->lengthBeats, 2.0);
    ASSERT_EQ (impl().selectedClipIds.size(), 1u);
    EXPECT_DOUBLE_EQ (doc().findClip (impl().selectedClipIds[0])->startBeat, 5.0) << "the right-hand piece is selected";
    // Deletes the selected right-hand piece, so of three clips the shortened original and the
    // duplicate remain.
    ASSERT_TRUE (key (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_EQ (doc().clips.size(), 2u);
    // Far past the clip, so the split has nothing to cut and the view explains that in the status
    // line.
    impl().cursorBeat = 40.0;
    click (clipCentre (clip));
    ASSERT_TRUE (key (juce::KeyPress ('s')));
    EXPECT_EQ (impl().statusLabel.getText(), "Place the playhead inside a selected clip to split it.");
}

TEST_F (SongEditWindow, FreezeAudioRendersEverySelectedClipAndShowsTheLastAnswer)
{
    // A second chain whose instrument has a sound to capture: a Pattern into Ambrel.
    auto& project = main->getProject();
    auto pads = std::make_unique<Pattern>();
    pads->name = "Pads";
    auto* padSource = static_cast<Pattern*> (project.addNode (std::move (pads)));
    auto* ambrel = project.loadInternalPluginAsNode ("ambrel");
    ASSERT_NE (ambrel, nullptr);
    connect (*padSource, 0, *ambrel, 0);
    controller().refreshLibrary();
    std::optional<song::SongLibraryEntry> padEntry;
    // The new chain's entry is found by its endpoint, as its position in the library is not known.
    // If several match, the last one is kept.
    for (const auto& entry : controller().getLibraryEntries())
        if (entry.endpointNodeId == ambrel->getId())
            padEntry = entry;
    ASSERT_TRUE (padEntry.has_value());

    const auto keysClip = place (0.0, 4.0);   // its instrument has no state to capture
    const auto padClip = controller().placeState (*padEntry, 0.0, 4.0);
    ASSERT_FALSE (padClip.isNull());
    settle();
    EXPECT_FALSE (impl().freezeButton.isEnabled()) << "nothing selected";

    struct Case
    {
        const char* what;
        std::vector<juce::Uuid> clips;
        juce::String message;
    };
    // In the second case the keys clip is refused again, but the pad clip's success comes after it
    // and leaves the message empty. That order of clips is what shows that the last answer wins.
    const Case cases[] = {
        { "the keys clip, refused", { keysClip }, "The captured instrument state is missing; capture a fresh recipe" },
        { "the keys clip, then the pad clip, whose answer stays", { keysClip, padClip }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The selection is written directly, without clicks, so the refresh is needed to enable
        // the button.
        impl().selectedClipIds = c.clips;
        impl().refreshAll();
        ASSERT_TRUE (impl().freezeButton.isEnabled());
        ASSERT_TRUE (clickComponent (impl().freezeButton));
        // Freezing goes on after the click; message and clips are read only once the controller is
        // idle.
        ASSERT_TRUE (pumpUntil ([this] { return ! controller().isBusy(); }));
        EXPECT_EQ (impl().statusMessage, c.message);
    }
    const auto* frozen = doc().findClip (padClip);
    ASSERT_NE (frozen, nullptr);
    EXPECT_EQ (frozen->status, song::SongClip::Status::Ready) << frozen->diagnostic;
    EXPECT_FALSE (frozen->live);
    ASSERT_NE (frozen->performance, nullptr);
    EXPECT_GT (frozen->performance->numSamples, 0) << "the pad clip is audio now";
    const auto* refused = doc().findClip (keysClip);
    // Either form counts as no audio: no performance at all, or one without samples.
    EXPECT_TRUE (refused->performance == nullptr || refused->performance->numSamples == 0) << "the refused clip keeps its notes";
}

TEST_F (SongEditWindow, TheAutomationMenuAddsTheTempoLaneAndSelectsIt)
{
    place (0.0, 16.0);
    settle();
    ASSERT_TRUE (chooseFromButtonMenu (impl().addAutomationButton, { "Tempo lane (speed up, slow down, drift)" }));
    // The menu's choice is delivered later, so the lane is awaited before its pointer is read.
    ASSERT_TRUE (pumpUntil ([this] { return doc().findTempoLane() != nullptr; }));
    const auto* lane = doc().findTempoLane();
    EXPECT_EQ (impl().selectedLaneId, lane->id);
    // Adding the lane also makes it the target for automation writing, not just the selected row.
    EXPECT_EQ (controller().getWritingTargetLane(), lane->id);
    EXPECT_TRUE (std::any_of (impl().rows.begin(), impl().rows.end(), [&] (const auto& r) { return r.laneId == lane->id; }));
}

TEST_F (SongEditWindow, ADroppedSceneIsPlacedFromItsSlot)
{
    place (0.0, 4.0);
    // Fills slot 4 before the drop; the 4 in the dropped text names that slot, and the 1 before it
    // marks a scene where library states have 0.
    main->getProject().getSceneManager().saveScene (4, main->getProject());
    settle();
    const auto partRow = std::find_if (impl().rows.begin(), impl().rows.end(), [] (const auto& r) { return ! r.isAutomation; });
    ASSERT_NE (partRow, impl().rows.end());
    const juce::Point<float> at { impl().beatToX (32.0), impl().rowBounds (*partRow).getCentreY() };
    const auto clipsBefore = doc().clips.size();
    view().itemDropped (juce::DragAndDropTarget::SourceDetails ("orvel-song:1:4", &view(), at.roundToInt()));
    // Only growth is checked, not a count; on failure the status line says why nothing was placed.
    EXPECT_GT (doc().clips.size(), clipsBefore) << impl().statusLabel.getText();
    EXPECT_DOUBLE_EQ (doc().clips.back().startBeat, 32.0);
}

TEST_F (SongEditWindow, TheContextMenuActsOnTheClipUnderThePointerAndALateResultEditsNothing)
{
    const auto clip = place (0.0, 4.0);
    settle();
    const auto recipe = doc().findClip (clip)->recipeId;
    // The clip was not clicked before, so the menu has to act on the clip under the pointer. The
    // linked copy starts at 4, where the original ends.
    ASSERT_TRUE (chooseFromContextMenu (view(), clipCentre (clip), { "Duplicate linked" }));
    ASSERT_TRUE (pumpUntil ([this] { return doc().clips.size() == 2u; }));
    EXPECT_EQ (doc().clips.back().recipeId, recipe);
    EXPECT_DOUBLE_EQ (doc().clips.back().startBeat, 4.0);

    // The toggles click their toolbar buttons, which flip the first selected clip's flag.
    click (clipCentre (clip));
    struct Toggle
    {
        const char* item;
        bool song::SongClip::*flag;
    };
    // Mute is listed twice, so the flag is seen to change in both directions.
    for (const auto& t : { Toggle { "Mute", &song::SongClip::muted }, Toggle { "Loop source", &song::SongClip::loop },
                           Toggle { "Mute", &song::SongClip::muted } })
    {
        SCOPED_TRACE (t.item);
        const bool before = doc().findClip (clip)->*t.flag;
        ASSERT_TRUE (chooseFromContextMenu (view(), clipCentre (clip), { t.item }));
        EXPECT_TRUE (pumpUntil ([&] { return doc().findClip (clip)->*t.flag != before; }));
    }

    const auto empty = juce::Point<float> (impl().beatToX (40.0), clipCentre (clip).y);
    // Clears the selection, so the menu opened next belongs to the empty spot and not to the clip.
    click (empty);
    ASSERT_TRUE (impl().selectedClipIds.empty());
    const auto sections = doc().sections.size();
    ASSERT_TRUE (chooseFromContextMenu (view(), empty, { "Add section" }));
    EXPECT_TRUE (pumpUntil ([&] { return doc().sections.size() == sections + 1; }));

    // A menu still open when the view goes makes no edit. (The press commits the new section's
    // open name first.)
    sendMouseEvent (view(), clipCentre (clip), {});
    // The right-click is sent by hand because chooseFromContextMenu would also pick an item, and
    // this menu has to stay open.
    sendMouseEvent (view(), clipCentre (clip), juce::ModifierKeys::rightButtonModifier);
    sendMouseEvent (view(), clipCentre (clip), {});
    ASSERT_TRUE (pumpUntil ([this] { return findOpenMenuWindow (window.get()) != nullptr; }));
    // Read only once the menu is open, since the press before it has committed the section's name
    // and may have changed the revision.
    const auto revision = doc().revision;
    ASSERT_TRUE (clickComponent (main->getCanvasViewButton()));
    // Waits for both the view and the menu to go, so a late menu result has had its chance before
    // the revision is compared.
    ASSERT_TRUE (pumpUntil ([this] { return main->getSongView() == nullptr && findOpenMenuWindow (window.get()) == nullptr; }));
    EXPECT_EQ (doc().revision, revision);
    EXPECT_EQ (doc().clips.size(), 2u);
}

TEST_F (SongEditWindow, ALibraryRowDraggedOntoAPartLanePlacesItsStateThere)
{
    place (0.0, 4.0);
    settle();
    ASSERT_GE (impl().libraryItems.size(), 3u);
    // The library rows are 64 px high, so two rows plus 20 px lands inside the third, which the
    // press must select as libraryItems[2].
    const juce::Point<float> row { (float) impl().libraryListArea.getCentreX(), (float) impl().libraryListArea.getY() + 2.0f * 64.0f + 20.0f };
    const auto partRow = std::find_if (impl().rows.begin(), impl().rows.end(), [] (const auto& r) { return ! r.isAutomation; });
    ASSERT_NE (partRow, impl().rows.end());
    const juce::Point<float> target { impl().beatToX (24.2), impl().rowBounds (*partRow).getCentreY() };

    press (row);
    EXPECT_EQ (impl().selectedLibraryIndex, impl().libraryItems[2]);
    // Three pixels each way is about 4.2 px in all, short of the 7 px that start a drag; the 12 px
    // move that follows is enough.
    moveTo (row + juce::Point<float> (3.0f, 3.0f));
    EXPECT_FALSE (view().isDragAndDropActive()) << "not before 7 px";
    moveTo (row + juce::Point<float> (12.0f, 0.0f));
    ASSERT_TRUE (view().isDragAndDropActive());
    // From here on JUCE's drag and drop is active, and the steps go from the list row across to
    // the lane.
    for (int step = 1; step <= 4; ++step)
        moveTo (row + (target - row) * ((float) step / 4.0f));
    release (target);
    ASSERT_TRUE (pumpUntil ([this] { return doc().clips.size() == 2u; }));
    const auto& placed = doc().clips.back();
    // Beat 24.2 snaps to 24.
    EXPECT_DOUBLE_EQ (placed.startBeat, 24.0);
    EXPECT_EQ (placed.partId, partRow->partId);
    EXPECT_FALSE (impl().libraryDragStarted);
}

TEST_F (SongEditWindow, TheRowHeadersButtonsMuteAndSoloThePart)
{
    place (0.0, 4.0);
    settle();
    const auto partRow = std::find_if (impl().rows.begin(), impl().rows.end(), [] (const auto& r) { return ! r.isAutomation; });
    ASSERT_NE (partRow, impl().rows.end());
    // Copied, as the clicks below may rebuild the rows that the iterator points into.
    const auto partId = partRow->partId;
    const float top = impl().rowBounds (*partRow).getY();
    const float left = (float) impl().laneHeaderArea.getX();
    // Both buttons are 46 px below the row's top: Mute 20 px and Solo 50 px in from the left of
    // the header.
    click ({ left + 20.0f, top + 46.0f });
    EXPECT_TRUE (doc().findPart (partId)->muted);
    click ({ left + 50.0f, top + 46.0f });
    EXPECT_TRUE (doc().findPart (partId)->solo);
    // The second click on Mute clears it, while the click on Solo in between has its own flag.
    click ({ left + 20.0f, top + 46.0f });
    EXPECT_FALSE (doc().findPart (partId)->muted);
    EXPECT_EQ (impl().selectedPartId, partId);
}

TEST_F (SongEditWindow, SectionsMoveAndResizeAndAnEnvelopePointFollowsThePointer)
{
    place (0.0, 4.0);
    const auto later = controller().addSection ("Later", 8.0);
    const auto laneId = controller().addAutomationLane (song::songTempoAddress(), juce::Uuid::null());
    settle();
    const auto* section = doc().findSection (later);
    ASSERT_NE (section, nullptr);
    // The controller chose where the section starts, so the expected positions are worked out from
    // this value.
    const double start = section->startBeat;
    const float y = (float) impl().sectionArea.getCentreY();
    const auto bar = (float) (4.0 * impl().pixelsPerBeat);

    // Grabbed two beats in, away from the edges, so the section moves and is not resized.
    dragBy ({ impl().beatToX (start + 2.0), y }, { bar, 0.0f });
    EXPECT_DOUBLE_EQ (doc().findSection (later)->startBeat, start + 4.0);
    // The section now ends at start + 4 + 8. Three pixels inside that edge takes hold of it, and
    // one bar more makes 8 beats into 12.
    dragBy ({ impl().beatToX (start + 4.0 + 8.0) - 3.0f, y }, { bar, 0.0f });
    EXPECT_DOUBLE_EQ (doc().findSection (later)->lengthBeats, 12.0);

    // The tempo lane's first envelope point, dragged two beats right and up.
    const auto row = std::find_if (impl().rows.begin(), impl().rows.end(), [&] (const auto& r) { return r.laneId == laneId; });
    ASSERT_NE (row, impl().rows.end());
    for (auto& l : doc().automationLanes)
        if (l.id == laneId && ! l.envelopes.empty())
        {
            auto& e = l.envelopes[0];
            // Adds a point on a whole beat near the middle. sanitise() runs after the append, and
            // the point is then expected at index 1 of three.
            e.points.push_back ({ std::floor (e.lengthBeats / 2.0), 0.3f });
            e.sanitise();
        }
    controller().commitEdit (false);
    settle();
    const auto* lane = impl().findLane (laneId);
    ASSERT_FALSE (lane->envelopes.empty());
    // A copy, so the old beat and value are still there to compare with after the drag.
    auto envelope = lane->envelopes[0];
    ASSERT_EQ (envelope.points.size(), 3u);
    const auto bounds = impl().rowBounds (*row);
    const float plotTop = bounds.getY() + 18.0f, plotHeight = bounds.getHeight() - 32.0f;
    const auto& point = envelope.points[1];
    // Values grow upwards: 0 is at the bottom of the plot, 1 at the top. The plot leaves 18 px
    // above and 14 px below within the row.
    const juce::Point<float> at { impl().beatToX (envelope.startBeat + point.beat), plotTop + plotHeight - point.value * plotHeight };
    const auto revision = doc().revision;
    dragBy (at, { (float) (0.9 * impl().pixelsPerBeat), -10.0f });
    const auto& moved = impl().findLane (laneId)->envelopes[0].points[1];
    // The point started on a whole beat, so 0.9 further rounds to one beat later: 4 would become
    // 5.
    EXPECT_NEAR (moved.beat, std::round (point.beat + 0.9), 1.0e-9) << "snapped to the beat";
    EXPECT_GT (moved.value, point.value);
    EXPECT_GT (doc().revision, revision) << "committed at the release";
}

TEST_F (SongEditWindow, TheWheelZoomsWithCtrlScrollsOtherwiseAndNeverZoomsOverTheLibrary)
{
    place (0.0, 64.0);
    settle();
    const auto wheel = [this] (juce::Point<float> at, float dy, juce::ModifierKeys mods)
    {
        juce::MouseWheelDetails details {};
        details.deltaY = dy;
        // Set globally as well as in the event, so code that reads the current modifiers sees the
        // same keys; cleared again so that later input is not affected.
        juce::ModifierKeys::currentModifiers = mods;
        view().mouseWheelMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0.0f, 0.0f, 0.0f, 0.0f,
                                                 0.0f, &view(), &view(), juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 0, false),
                               details);
        juce::ModifierKeys::currentModifiers = {};
    };
    const auto lanes = impl().lanesArea.toFloat().getCentre();
    const double zoom = impl().pixelsPerBeat;
    const double beatUnder = impl().xToBeat (lanes.x);
    wheel (lanes, 0.5f, juce::ModifierKeys::ctrlModifier);
    // Zoom is exponential in the wheel delta: 0.5 x 1.4 = 0.7, about twice the pixels per beat.
    EXPECT_NEAR (impl().pixelsPerBeat, zoom * std::exp (0.7), 1.0e-6);
    EXPECT_NEAR (impl().xToBeat (lanes.x), beatUnder, 1.0e-6) << "the beat under the pointer stays";

    const double zoomed = impl().pixelsPerBeat;
    // The same wheel step with Ctrl over the library list must leave the zoom alone.
    wheel (impl().libraryListArea.toFloat().getCentre(), 0.5f, juce::ModifierKeys::ctrlModifier);
    EXPECT_EQ (impl().pixelsPerBeat, zoomed);

    const double scroll = impl().scrollBeat;
    wheel (lanes, -0.5f, juce::ModifierKeys::shiftModifier);
    // Half a unit of wheel scrolls 90 px, divided by the pixels per beat to give beats. Turning
    // the wheel down moves later in the song.
    EXPECT_NEAR (impl().scrollBeat, scroll + 90.0 / zoomed, 1.0e-6);
}

TEST_F (SongEditWindow, GenerateOpensTheSongStructureDialog)
{
    ASSERT_TRUE (impl().generateButton.isEnabled());
    ASSERT_TRUE (clickComponent (impl().generateButton));
    juce::DialogWindow* dialog = nullptr;
    // The dialog is a top-level window of its own, so it is searched for by title among all of
    // them until it shows.
    ASSERT_TRUE (pumpUntil ([&dialog]
                            {
                                for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
                                    if (auto* d = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i));
                                        d != nullptr && d->getName() == "Generate Song Arrangement" && d->isShowing())
                                        dialog = d;
                                return dialog != nullptr;
                            }));
    auto* content = dynamic_cast<SongStructureDialog*> (dialog->getContentComponent());
    ASSERT_NE (content, nullptr);
    // Becomes null when the content is deleted, so the last check shows that Cancel destroys the
    // dialog's content and does not merely hide it.
    juce::Component::SafePointer<juce::Component> shown (content);
    ASSERT_TRUE (clickComponent (content->getCancelButton()));
    EXPECT_TRUE (pumpUntil ([&shown] { return shown == nullptr; }));
}

} // namespace orvel::test::songViewEditingWindowTest
