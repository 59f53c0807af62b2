// The Song view's layout pass at the widths where its bands change: toolbar rows, inspector
// heights, the recipe editor band, and the children the selection shows or hides.

#include "ui/song/SongViewImpl.h"

#include "engine/playback/RenderTestSupport.h"
#include "ui/framework/UiFrameClock.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <gtest/gtest.h>

namespace orvel::test::songViewLayoutTest
{

namespace
{
// Drives the Song view's layout pass without a project and reads the resulting rectangles straight
// from its Impl. Each test writes the state that matters (selection ids, editor height,
// visibility) into impl, calls layOut(), then compares areas and control bounds with pixel values.
// The width cases sit on both sides of a breakpoint where there is one, so moving a breakpoint by
// a pixel fails a test.
struct LayoutRig : ::testing::Test
{
    UiFrameClock::Pump clock;   // never ticks: the layout alone is under test
    // The view is built on the clock, so the clock must stay declared above it: members are
    // constructed in order and destroyed in reverse.
    SongView view { clock };
    SongView::Impl& impl = view.getImpl();

    // The explicit layout call matters when the size is unchanged: JUCE's setSize() then reports
    // no resize, and state just written into impl would not be laid out.
    void layOut (int width, int height)
    {
        view.setSize (width, height);
        impl.layoutComponents();
    }
    // Height left between the toolbar and the status area. The inspector and the editor band take
    // their share from this, not from the window height.
    int mainHeight() const { return impl.statusArea.getY() - impl.toolbarArea.getBottom(); }
    /** The toolbar row (0, 1, 2) a control sits in. */
    int rowOf (const juce::Component& c) const { return (c.getY() - impl.toolbarArea.getY() - 10) / 36; }
};
} // namespace

TEST_F (LayoutRig, TheToolbarTakesThreeTwoOrOneRowsByWidth)
{
    // Rows are 36 px apart on 16 px of fixed height: 16 + 36 = 52 for one row, 88 for two, 124 for
    // three. The breakpoints are 800 and 1180.
    struct Case
    {
        int width, toolbarHeight, transportRow, editRow, readoutRow;
    };
    for (const auto& c : { Case { 799, 124, 1, 2, 0 }, Case { 800, 88, 0, 1, 0 }, Case { 1179, 88, 0, 1, 0 },
                           Case { 1180, 52, 0, 0, 0 } })
    {
        SCOPED_TRACE (c.width);
        layOut (c.width, 800);
        EXPECT_EQ (impl.toolbarArea, juce::Rectangle<int> (0, 0, c.width, c.toolbarHeight));
        EXPECT_EQ (rowOf (impl.playButton), c.transportRow);
        EXPECT_EQ (rowOf (impl.loopButton), c.transportRow);
        EXPECT_EQ (rowOf (impl.fitButton), c.editRow);
        EXPECT_EQ (rowOf (impl.snapBox), c.editRow);
        EXPECT_EQ (rowOf (impl.positionLabel), c.readoutRow);
        // Like the readout, this button stays in the first row at every tested width, while the
        // transport and edit groups move down.
        EXPECT_EQ (rowOf (impl.songPlaybackButton), 0);
        // The back button keeps the right end of the first row, 36 px high from toolbar top + 8.
        EXPECT_EQ (impl.backButton.getBounds(), juce::Rectangle<int> (c.width - 12 - 160, 8, 160, 36));
        // The transport group keeps its width at every breakpoint; it moves between rows but is
        // not squeezed.
        EXPECT_EQ (impl.transportArea.getWidth(), 306);
        EXPECT_EQ (impl.transportArea.getX(), impl.playButton.getX() - 2);
        EXPECT_LE (impl.fitButton.getRight(), c.width - 12 - 2);
        EXPECT_EQ (impl.statusArea, juce::Rectangle<int> (0, 800 - 23, c.width, 23));
    }
}

TEST_F (LayoutRig, TheInspectorHeightFollowsTheSelectionAndTheWidth)
{
    // With a selection, each narrower band adds one 36 px row: 116, then 152 below 1040, then 188
    // below 560. Without one the height is 78 at both the narrow and the wide width.
    struct Case
    {
        int width;
        bool selected;
        int height;
    };
    for (const auto& c : { Case { 559, false, 78 }, Case { 1400, false, 78 }, Case { 559, true, 188 }, Case { 560, true, 152 },
                           Case { 1039, true, 152 }, Case { 1040, true, 116 } })
    {
        SCOPED_TRACE (juce::String (c.width) + (c.selected ? " selected" : " nothing selected"));
        // A default-constructed juce::Uuid is random, so this id names no real section. The layout
        // needs only a non-null id to count as a selection.
        impl.selectedSectionId = c.selected ? juce::Uuid() : juce::Uuid::null();
        layOut (c.width, 900);
        EXPECT_EQ (impl.inspectorArea.getHeight(), c.height);
        EXPECT_EQ (impl.inspectorArea.getBottom(), impl.statusArea.getY());
        // The selection's buttons show with it; the editor toggle only with clips.
        EXPECT_EQ (impl.duplicateButton.isVisible(), c.selected);
        EXPECT_EQ (impl.muteButton.isVisible(), c.selected);
        EXPECT_FALSE (impl.editorToggleButton.isVisible());
        EXPECT_TRUE (impl.editorArea.isEmpty());
        // Every row of the inspector fits in it.
        for (auto* b : { &impl.duplicateButton, &impl.muteButton, &impl.lockNotesButton, &impl.addAutomationButton })
        {
            // Hidden buttons are skipped because only the visible ones need a place inside the
            // inspector.
            if (b->isVisible())
            {
                EXPECT_TRUE (impl.inspectorArea.contains (b->getBounds())) << b->getButtonText();
            }
        }
    }
}

TEST_F (LayoutRig, TheEditorBandShowsOnlyWhenTheMainAreaHasRoomAndStaysWithinIt)
{
    // A random id is enough here too: a non-empty clip selection brings up the editor toggle and
    // allows the band, with no clip behind it.
    impl.selectedClipIds = { juce::Uuid() };
    impl.editorHeight = 2000;   // asks for more than any window gives
    // At 1400 px the toolbar has one row and the selected inspector its lowest height, so both are
    // constants in the sums below.
    const int width = 1400, inspector = 116;
    const int toolbar = 52, status = 23;
    struct Case
    {
        int mainHeight;
        bool shown;
    };
    // The band needs more than 330 px besides the inspector: 446 px of main area hides it, 447
    // shows it.
    for (const auto& c : { Case { inspector + 330, false }, Case { inspector + 331, true }, Case { 900, true } })
    {
        SCOPED_TRACE (c.mainHeight);
        // Adds the fixed bands back to get a window height: 447 + 52 + 23 = 522.
        layOut (width, c.mainHeight + toolbar + status);
        // Stops here if the toolbar or status height changes, since the threshold would then be
        // tested at the wrong main height.
        ASSERT_EQ (mainHeight(), c.mainHeight);
        EXPECT_EQ (! impl.editorArea.isEmpty(), c.shown);
        EXPECT_EQ (impl.editorViewport.isVisible(), c.shown);
        // The toggle depends on the clip selection alone and stays visible when the band has no
        // room.
        EXPECT_TRUE (impl.editorToggleButton.isVisible());
        EXPECT_EQ (impl.inspectorArea.getHeight(), inspector);
        if (c.shown)
        {
            // The wish of 2000 is cut so that 190 px remain above the inspector and band: 447 -
            // 116 - 190 = 141 at the threshold, 594 at a main height of 900.
            EXPECT_EQ (impl.editorArea.getHeight(), c.mainHeight - inspector - 190);
            EXPECT_EQ (impl.editorDivider.getHeight(), 5);
            EXPECT_EQ (impl.editorDivider.getBottom(), impl.inspectorArea.getY());
            EXPECT_EQ (impl.editorViewport.getBounds(), impl.editorArea.reduced (5));
        }
    }

    // A smaller wish is kept, and hiding the editor gives the band back to the timeline.
    impl.editorHeight = 280;
    // The main area is now 1200 - 75 = 1125 px, which allows up to 819, so 280 passes uncut.
    layOut (width, 1200);
    EXPECT_EQ (impl.editorArea.getHeight(), 280);
    // The size does not change here, so the layout pass is run directly.
    impl.editorVisible = false;
    impl.layoutComponents();
    EXPECT_TRUE (impl.editorArea.isEmpty());
    EXPECT_EQ (impl.inspectorArea.getBottom(), impl.statusArea.getY());
}

TEST_F (LayoutRig, TheTimelineColumnsFollowTheWidth)
{
    struct Case
    {
        int width, library, header;
    };
    for (const auto& c : { Case { 839, 170, 120 }, Case { 1019, 170, 145 }, Case { 1020, 170, 145 }, Case { 1400, 220, 166 } })
    {
        SCOPED_TRACE (c.width);
        layOut (c.width, 800);
        EXPECT_EQ (impl.libraryArea.getWidth(), c.library);
        EXPECT_EQ (impl.laneHeaderArea.getWidth(), c.header);
        EXPECT_EQ (impl.headerArea.getHeight(), 40);
        EXPECT_EQ (impl.rulerArea.getHeight(), 26);
        // The ruler, sections and lanes are stacked without gaps, and the lane headers share the
        // lanes' top and height so that each header lines up with its lane.
        EXPECT_EQ (impl.sectionArea.getY(), impl.rulerArea.getBottom());
        EXPECT_EQ (impl.lanesArea.getY(), impl.sectionArea.getBottom());
        EXPECT_EQ (impl.laneHeaderArea.getY(), impl.lanesArea.getY());
        EXPECT_EQ (impl.laneHeaderArea.getHeight(), impl.lanesArea.getHeight());
        // At 1400 px the lanes start at 220 + 166 = 386 and end at 1387, where the 13 px scroll
        // bar begins.
        EXPECT_EQ (impl.lanesArea.getX(), impl.libraryArea.getWidth() + c.header);
        EXPECT_EQ (impl.laneScrollBar.getBounds(), juce::Rectangle<int> (c.width - 13, impl.lanesArea.getY(), 13, impl.lanesArea.getHeight()));
        EXPECT_EQ (impl.lanesArea.getRight(), c.width - 13);
        // The strip also runs beneath the scroll bar to the window's edge: 1400 - 386 = 1014 px
        // wide at the largest case, against 1001 px of lanes.
        EXPECT_EQ (impl.zoomStrip.getBounds(), juce::Rectangle<int> (impl.lanesArea.getX(), impl.lanesArea.getBottom(), c.width - impl.lanesArea.getX(), 14));
        EXPECT_EQ (impl.dropLanesArea, impl.lanesArea);
        EXPECT_EQ (impl.searchField.getHeight(), 27);
        EXPECT_EQ (impl.placeAtCursorButton.getBottom(), impl.libraryArea.getBottom() - 8);
        EXPECT_EQ (impl.libraryListArea.getY(), impl.searchField.getBottom());
    }
}

TEST_F (LayoutRig, WithoutAProjectOnlyTheControlsThatNeedNoneAreEnabled)
{
    // The way back, Fit, the editor switch and the library tabs need no song controller; Generate
    // waits for its dialog.
    layOut (1400, 800);
    const std::set<juce::Button*> enabled { &impl.backButton, &impl.fitButton, &impl.editorToggleButton, &impl.statesTabButton,
                                            &impl.scenesTabButton };
    // Comparing with set membership checks both directions: a listed button that is disabled
    // fails, and so does an unlisted one that is enabled.
    for (auto* b : impl.allButtons())
        EXPECT_EQ (b->isEnabled(), enabled.count (b) == 1) << b->getButtonText();
    EXPECT_FALSE (impl.snapBox.isEnabled());
    EXPECT_FALSE (impl.automationModeBox.isEnabled());
    EXPECT_FALSE (impl.searchField.isEnabled());
    // Pins the list's size, so adding or removing a button means deciding here whether it works
    // without a project.
    EXPECT_EQ (impl.allButtons().size(), 25u);
    for (auto* b : impl.allButtons())
        EXPECT_FALSE (b->getWantsKeyboardFocus()) << b->getButtonText();

    int closes = 0;
    view.onClose = [&closes] { ++closes; };
    // triggerClick() posts the click as a message instead of calling onClose at once, hence the
    // wait below.
    impl.backButton.triggerClick();
    EXPECT_TRUE (engine::test::waitFor ([&closes] { return closes == 1; }));
}

TEST_F (LayoutRig, SecondaryLabelsTakeTheLookAndFeelsColourOrAFadedText)
{
    const auto text = view.findColour (juce::Label::textColourId);
    // The fallback is only exercised while the current look-and-feel lacks the secondary colour;
    // otherwise the faded value below would not apply.
    ASSERT_FALSE (view.getLookAndFeel().isColourSpecified (OrvelLookAndFeel::secondaryTextColourId));
    EXPECT_EQ (impl.detailLabel.findColour (juce::Label::textColourId), text.withAlpha (0.65f));
    EXPECT_EQ (impl.positionLabel.findColour (juce::Label::textColourId), text);

    OrvelLookAndFeel lookAndFeel;
    // JUCE notifies the component and its children of the change at once, so the new colours can
    // be read without another layout.
    view.setLookAndFeel (&lookAndFeel);
    ASSERT_TRUE (lookAndFeel.isColourSpecified (OrvelLookAndFeel::secondaryTextColourId));
    for (auto* l : { &impl.detailLabel, &impl.statusLabel, &impl.snapLabel, &impl.automationLabel })
        EXPECT_EQ (l->findColour (juce::Label::textColourId), lookAndFeel.findColour (OrvelLookAndFeel::secondaryTextColourId));
    EXPECT_EQ (impl.recordButton.findColour (juce::TextButton::buttonOnColourId), ThemePalette::getRecordColour());
    EXPECT_EQ (impl.searchField.findColour (juce::TextEditor::backgroundColourId),
               lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId));
    // The look-and-feel is a local that dies before the fixture's view, and JUCE asserts if one is
    // destroyed while a component still uses it.
    view.setLookAndFeel (nullptr);
}

TEST_F (LayoutRig, WithoutAProjectTheReadoutsAreBlankAndNoEmptySongButtonShows)
{
    // Seeds a text so that the blank label below proves it was cleared, not merely never filled.
    impl.positionLabel.setText ("stale", juce::dontSendNotification);
    view.setProject (nullptr);
    layOut (1400, 800);
    EXPECT_TRUE (impl.positionLabel.getText().isEmpty());
    EXPECT_TRUE (impl.tempoLabel.getText().isEmpty());
    EXPECT_FALSE (impl.createSongButton.isVisible());
    EXPECT_FALSE (impl.convertLegacyButton.isVisible());
    EXPECT_TRUE (impl.rows.empty());
    // With nothing to measure, the timeline still has a length of 64 beats.
    EXPECT_DOUBLE_EQ (impl.contentBeats(), 64.0);
}

} // namespace orvel::test::songViewLayoutTest
