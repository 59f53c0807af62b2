/*
 * Divides the view's bounds into bands and columns, places the child controls in them and keeps
 * both scroll positions inside the content. layoutComponents cuts pieces off one shrinking
 * rectangle, so in a small window the pieces cut last run out of room first. The areas it stores
 * are those SongViewPainter draws into and updateScrollBars measures, which is why the scroll bars
 * are updated after the cuts. The two height functions reserve room for the rows placed here, so a
 * row and its height must change together.
 */
#include "ui/song/SongViewImpl.h"

#include "song/controller/SongController.h"
#include "song/model/SongDocument.h"
#include "ui/editors/NodeEditorPanel.h"

namespace orvel
{

namespace
{
/** Places controls from the left or the right of a row. A control takes its slot less 2 px on
    each side unless it is placed unreduced; every width shrinks to the room left. */
struct LayoutRow
{
    // What is still free in the row; each take shortens it from one end.
    juce::Rectangle<int> room;

    juce::Rectangle<int> takeLeft (int width)
    {
        return room.removeFromLeft (juce::jlimit (0, room.getWidth(), width));
    }
    juce::Rectangle<int> takeRight (int width)
    {
        return room.removeFromRight (juce::jlimit (0, room.getWidth(), width));
    }
    void left (juce::Component& c, int width, bool reduced = true) { place (c, takeLeft (width), reduced); }
    void right (juce::Component& c, int width, bool reduced = true) { place (c, takeRight (width), reduced); }

    static void place (juce::Component& c, juce::Rectangle<int> slot, bool reduced)
    {
        // Both calls on the right read the slot as it was passed in: a 56 px slot at x = 100 gives
        // bounds at 102, 52 px wide. A slot of 4 px or less gives width 0, not a negative one.
        if (reduced)
            slot = slot.withTrimmedLeft (juce::jmin (2, slot.getWidth())).withWidth (juce::jmax (0, slot.getWidth() - 4));
        c.setBounds (slot);
    }
};
} // namespace

// Room for three, two or one rows of 32 px at a 36 px pitch plus 10 px above and below: 20 + 32 +
// 2 * 36 = 124, then 88 and 52. layoutComponents tests the same widths, 800 and 1180, to spread
// the controls over the rows.
int SongView::Impl::toolbarHeightFor (int width)
{
    return width < 800 ? 124 : width < 1180 ? 88 : 52;
}

int SongView::Impl::inspectorHeightFor (int width) const
{
    // Title 28, gap 6, automation row 28 and 8 px above and below make 78. With a selection the
    // first button row adds 38 (32 plus a 6 px gap) and each further row 36, hence 116, 152 and
    // 188.
    if (! hasSelection())
        return 78;
    return width < 560 ? 188 : width < 1040 ? 152 : 116;
}

void SongView::Impl::layoutComponents()
{
    const auto bounds = owner.getLocalBounds();
    const int W = bounds.getWidth();

    // Visibility follows the selection.
    const bool selection = hasSelection();
    // Narrower than hasSelection(): the clip editor and its toggle depend on selected clips alone.
    const bool clipsSelected = ! selectedClipIds.empty();
    for (auto* b : { &duplicateButton, &splitButton, &deleteButton, &newVariationButton, &freezeButton, &lockNotesButton,
                     &loopClipButton, &muteButton })
        b->setVisible (selection);
    editorToggleButton.setVisible (clipsSelected);

    const int inspectorHeight = inspectorHeightFor (W);

    // Toolbar band and status line.
    auto area = bounds;
    toolbarArea = area.removeFromTop (juce::jmin (toolbarHeightFor (W), area.getHeight()));
    statusArea = area.removeFromBottom (juce::jmin (23, area.getHeight()));
    statusLabel.setBounds (statusArea.reduced (12, 1));

    // Toolbar rows.
    const auto inner = toolbarArea.reduced (12, 10);
    const auto rowAt = [&inner] (int index)
    {
        // The intersection shortens a row that runs past the toolbar, or empties it, so its
        // controls shrink to nothing instead of overlapping the band below.
        return juce::Rectangle<int> (inner.getX(), inner.getY() + index * 36, inner.getWidth(), 32).getIntersection (inner);
    };
    LayoutRow row1 { rowAt (0) };
    {
        const auto slot = row1.takeRight (160);
        // 36 px high, from 2 px above the row.
        backButton.setBounds (slot.getX(), toolbarArea.getY() + 8, slot.getWidth(), juce::jlimit (0, 36, toolbarArea.getHeight() - 8));
    }
    row1.left (songPlaybackButton, 138);
    row1.takeLeft (12);

    const auto transportGroup = [this] (LayoutRow& row)
    {
        // Taken before the buttons, because placing them moves the left edge of row.room. The
        // painter draws its separator 8 px to the left of this area.
        transportArea = row.room.withWidth (juce::jmin (306, row.room.getWidth()));
        row.left (playButton, 56);
        row.left (stopButton, 50);
        row.left (recordButton, 88);
        row.left (loopButton, 82);
    };
    const auto editGroup = [this] (LayoutRow& row)
    {
        // Placed from the right edge inwards, so on screen the order is reversed: snap label, snap
        // box, gap, add section, generate, fit.
        row.right (fitButton, 46);
        row.right (generateButton, 92);
        row.right (addSectionButton, 102);
        row.takeRight (12);
        row.right (snapBox, 76);
        row.right (snapLabel, 40, false);
    };

    // The breakpoints follow from the slot widths. Row 1 with the transport needs 770 px, plus 24
    // of margin 794, so it fits from 800; the edit group's 368 more make 1162, which fits from
    // 1180.
    if (W < 800)
    {
        row1.left (positionLabel, 92);
        row1.left (tempoLabel, 92);
        LayoutRow row2 { rowAt (1) }, row3 { rowAt (2) };
        transportGroup (row2);
        editGroup (row3);
    }
    else if (W < 1180)
    {
        transportGroup (row1);
        row1.takeLeft (12);
        row1.left (positionLabel, 82);
        row1.left (tempoLabel, 90);
        LayoutRow row2 { rowAt (1) };
        editGroup (row2);
    }
    else
    {
        transportGroup (row1);
        row1.takeLeft (12);
        row1.left (positionLabel, 82);
        row1.left (tempoLabel, 90);
        editGroup (row1);
    }

    // The recipe editor panel's size comes before the bands are cut.
    int panelHeight = 0;
    auto* editorPanel = recipeEditor.getPanel();
    if (editorPanel != nullptr)
    {
        panelHeight = juce::jmax (1, juce::jmax (editorPanel->getPreferredHeight(), editorPanel->getMinimumHeight()));
        // 26 px less than the view, while the viewport is only 10 px less, which leaves 16 px
        // beside the panel. Below a view width of 326 the panel stays at 300.
        editorPanel->setSize (juce::jmax (W, 326) - 26, panelHeight);
    }

    // Bands from the bottom of the main area.
    auto main = area;
    const int mainHeight = main.getHeight();
    if (editorVisible && clipsSelected && mainHeight > inspectorHeight + 330)
    {
        // The extra 10 px are the 5 px border taken off editorArea on each side for the viewport.
        // With a panel, editorHeight is only an upper limit.
        const int wanted = editorPanel != nullptr ? juce::jmin (panelHeight + 10, editorHeight) : editorHeight;
        // Keeps 190 px for the divider, library and timeline. With a main height of 700, an
        // inspector of 116 and a wanted height of 400, the editor gets 394. The test above ensures
        // this limit is over 140.
        const int height = juce::jmax (0, juce::jmin (wanted, juce::jmin (mainHeight - inspectorHeight - 190, mainHeight)));
        editorArea = main.removeFromBottom (height);
        inspectorArea = main.removeFromBottom (juce::jmin (inspectorHeight, main.getHeight()));
        editorDivider = main.removeFromBottom (juce::jmin (5, main.getHeight()));
    }
    else
    {
        // Empty areas are the sign for "no editor": the viewport is hidden by it below, and the
        // painter skips the divider grip and the hint text.
        editorArea = {};
        editorDivider = {};
        inspectorArea = main.removeFromBottom (juce::jmin (inspectorHeight, main.getHeight()));
    }
    editorViewport.setBounds (editorArea.reduced (5));
    editorViewport.setVisible (! editorArea.isEmpty());

    // Library column and timeline.
    const int libraryWidth = W < 1020 ? 170 : juce::jmin (W / 6, 220);
    // The width formula has no jump: W / 6 is 170 at 1020 and reaches the 220 limit at 1320.
    libraryArea = main.removeFromLeft (juce::jmin (libraryWidth, main.getWidth()));
    auto timeline = main;
    headerArea = timeline.removeFromTop (juce::jmin (40, timeline.getHeight()));
    // Continuous as well: W / 7 is 120 at 840.
    const int headerWidth = W < 840 ? 120 : juce::jmin (W / 7, 166);
    auto headerColumn = timeline.removeFromLeft (juce::jmin (headerWidth, timeline.getWidth()));
    rulerArea = timeline.removeFromTop (juce::jmin (26, timeline.getHeight()));
    sectionArea = timeline.removeFromTop (juce::jmin (30, timeline.getHeight()));
    // 56 is the ruler's 26 plus the section strip's 30, so the part headers start level with the
    // lanes.
    headerColumn.removeFromTop (juce::jmin (56, headerColumn.getHeight()));
    zoomStrip.setBounds (timeline.removeFromBottom (juce::jmin (14, timeline.getHeight())));
    // Taken after the zoom strip is cut off the timeline, so headers and lanes also end at the
    // same height.
    headerColumn.setHeight (timeline.getHeight());
    const int scrollBarWidth = juce::jmin (13, timeline.getWidth());
    laneScrollBar.setBounds (bounds.getRight() - scrollBarWidth, timeline.getY(), scrollBarWidth, timeline.getHeight());
    lanesArea = timeline.withWidth (juce::jmax (0, juce::jmin (timeline.getWidth(), laneScrollBar.getX() - timeline.getX())));
    dropLanesArea = lanesArea;
    laneHeaderArea = headerColumn;

    // Library inner layout.
    auto library = libraryArea.reduced (10, 8);
    libraryHeaderArea = library.removeFromTop (juce::jmin (32, library.getHeight()));
    auto tabs = library.removeFromTop (juce::jmin (32, library.getHeight()));
    // An odd pixel goes to the second tab: 81 px split into 40 and 41.
    statesTabButton.setBounds (tabs.removeFromLeft (tabs.getWidth() / 2).reduced (1));
    scenesTabButton.setBounds (tabs.reduced (1));
    library.removeFromTop (juce::jmin (8, library.getHeight()));
    searchField.setBounds (library.removeFromTop (juce::jmin (27, library.getHeight())));
    placeAtCursorButton.setBounds (library.removeFromBottom (juce::jmin (29, library.getHeight())));
    library.removeFromBottom (juce::jmin (8, library.getHeight()));
    libraryListArea = library;

    // Inspector inner layout: title row, the selection's button rows, the automation row.
    auto inspector = inspectorArea.reduced (12, 8);
    {
        LayoutRow title { inspector.removeFromTop (juce::jmin (28, inspector.getHeight())) };
        // The slot is taken even while the button is hidden, so the title texts keep their width
        // when clips are selected or deselected.
        title.right (editorToggleButton, 104);
        const auto titleSlot = title.takeLeft (juce::jmin (title.room.getWidth() / 2, 220));
        titleLabel.setBounds (titleSlot);
        detailLabel.setBounds (title.room.reduced (juce::jmin (2, title.room.getWidth() / 2), 0));
        inspector.removeFromTop (juce::jmin (6, inspector.getHeight()));
    }
    if (selection)
    {
        int x = inspector.getX(), y = inspector.getY();
        const auto place = [&] (juce::Component& c, int width, int needs)
        {
            // Wraps to the next row when the control does not fit, except at the start of a row:
            // there it is narrowed, since a new row would offer no more room.
            if (inspector.getRight() - x < needs && x > inspector.getX())
            {
                x = inspector.getX();
                y += 36;
            }
            const int w = juce::jmin (width, inspector.getRight() - x);
            LayoutRow::place (c, { x, y, juce::jmax (0, w), 32 }, true);
            x += juce::jmax (0, w);
        };
        const auto gap = [&] (int width) { x = juce::jmin (inspector.getRight(), x + width); };
        place (duplicateButton, 90, 90);
        place (splitButton, 58, 58);
        place (deleteButton, 68, 68);
        gap (12);
        place (newVariationButton, 116, 116);
        place (freezeButton, 108, 108);
        if (inspector.getRight() - x > 325)
            gap (16);
        else
        {
            x = inspector.getX();
            y += 36;
        }
        place (lockNotesButton, 122, 122);
        place (loopClipButton, 110, 110);
        place (muteButton, 82, 82);
        // If the buttons wrapped past the reserved height, nothing is left here and the automation
        // controls get no height.
        inspector.setTop (juce::jmin (inspector.getBottom(), y + 32 + 6));
    }
    {
        LayoutRow last { inspector.removeFromTop (juce::jmin (28, inspector.getHeight())) };
        last.left (automationLabel, 78, false);
        last.left (automationModeBox, 84);
        last.takeLeft (8);
        last.left (addAutomationButton, 116);
        last.left (returnToSongButton, 128);
    }

    // The empty song's buttons under the placeholder text.
    const auto* document = getDocument();
    const bool emptySong = document != nullptr && document->clips.empty() && document->sections.empty();
    createSongButton.setVisible (emptySong);
    // Without a document emptySong is false, so the controller is not asked.
    convertLegacyButton.setVisible (emptySong && controller->hasLegacyArrangement());
    const auto centre = lanesArea.getCentre();
    // The painter's two placeholder lines end at the centre of the lanes; the buttons follow 15
    // and 57 px below it.
    createSongButton.setBounds (centre.x - 80, centre.y + 15, 160, 32);
    convertLegacyButton.setBounds (centre.x - 110, centre.y + 57, 220, 32);

    updateScrollBars();
    owner.repaint();
}

void SongView::Impl::updateScrollBars()
{
    const double width = lanesArea.getWidth();
    const double visibleBeats = juce::jmax (width / pixelsPerBeat, 1.0);
    const double content = contentBeats();
    // jlimit lets NaN through, as its comparisons are false for it, so this has to come before the
    // clamp.
    if (! std::isfinite (scrollBeat))
        scrollBeat = 0.0;
    // Lanes of 800 px at 20 px per beat show 40 beats; with 64 beats of content the scroll stops
    // at 24. Content shorter than the window pins it to 0.
    scrollBeat = juce::jlimit (0.0, juce::jmax (content - visibleBeats, 0.0), scrollBeat);
    // Limits go first, because a scroll bar constrains its current range to them. No notification
    // is sent, so setting the bars does not come back as a user scroll.
    zoomStrip.scrollBar.setRangeLimits (0.0, juce::jmax (content, visibleBeats), juce::dontSendNotification);
    zoomStrip.scrollBar.setCurrentRange (scrollBeat, visibleBeats, juce::dontSendNotification);

    // The last row's bottom edge stands for the total height, so rows must be ordered from top to
    // bottom.
    const int rowsHeight = rows.empty() ? 0 : rows.back().top + rows.back().height;
    laneScrollY = juce::jlimit (0, juce::jmax (rowsHeight - lanesArea.getHeight(), 0), laneScrollY);
    laneScrollBar.setRangeLimits (0.0, (double) juce::jmax (rowsHeight, lanesArea.getHeight()), juce::dontSendNotification);
    laneScrollBar.setCurrentRange ((double) laneScrollY, (double) lanesArea.getHeight(), juce::dontSendNotification);
}

} // namespace orvel
