/*
 * Feeds editor sizes and states to Layout::compute and compares the returned rectangles and
 * visible flags with coordinates worked out by hand, so no editor, controller or chain is needed.
 * lay() builds the input for the tests, and everyPlacement() lists the parts for the sweep over
 * extreme sizes. The expected numbers start from side margins of 16 and a top margin of 8 or 10,
 * then go down through header, tab row, tiles and controls row, with the status line taken from
 * the bottom. Only the last test draws, rendering the background to an image and reading its
 * pixels.
 */
#include "mastering/editor/MasteringEditorLayout.h"
#include "ui/lookandfeel/DrawingTestSupport.h"

#include <gtest/gtest.h>

namespace orvel::mastering::test::editorLayoutTest
{
using Layout = MasteringEditorLayout;
using Rect = juce::Rectangle<int>;

// The defaults describe a closed editor, so a test names only what it varies.
Layout lay (int w, int h, bool open = false, int tab = 0, int module = 0, bool preview = false, bool cancel = false, int scrollBar = 8)
{
    Layout::Input in;
    in.width = w;
    in.height = h;
    in.editorOpen = open;
    in.currentTab = tab;
    in.selectedModule = module;
    in.proposalPreview = preview;
    in.cancelShown = cancel;
    in.scrollBarThickness = scrollBar;
    return Layout::compute (in);
}

// Returns pointers into l, so the layout has to outlive the list. The sweep over extreme sizes
// relies on the list being complete: a Placement added to the layout is checked there only once it
// is entered here. tabHeaderArea is a plain rectangle and not part of it.
std::vector<const Layout::Placement*> everyPlacement (const Layout& l)
{
    std::vector<const Layout::Placement*> all { &l.title, &l.openButton, &l.powerButton, &l.deepMasteringButton, &l.qualityLabel,
                                                &l.qualityBox, &l.meterStrip, &l.inputTrimLabel, &l.inputTrimSlider, &l.statusLabel,
                                                &l.cancelButton, &l.descriptionLabel, &l.moduleOnButton, &l.lockButton,
                                                &l.moveEarlierButton, &l.moveLaterButton, &l.applyProposalButton,
                                                &l.returnToCurrentButton, &l.moduleCaption, &l.eqDisplay, &l.characterDisplay,
                                                &l.dynamicsDisplay, &l.imagerDisplay, &l.maximizerDisplay, &l.deckViewport };
    for (auto& t : l.tabs)
        all.push_back (&t);
    for (auto& t : l.moduleTiles)
        all.push_back (&t);
    return all;
}

TEST (MasteringEditorLayout, WideShortEditorKeepsTheHeaderOnOneLineWithMetersAndTrim)
{
    const auto l = lay (800, 500);
    EXPECT_EQ (Layout::headerHeightFor (800, 500), 70);
    EXPECT_EQ (l.title.bounds, Rect (16, 8, 138, 32));
    // Right-aligned: the inner width ends at 800 - 16 = 784, and a width of 148 gives x = 636. The
    // button reaches 3 px beyond the title's line at the top and bottom, 5 to 43 against 8 to 40.
    EXPECT_EQ (l.openButton.bounds, Rect (800 - 16 - 148, 5, 148, 38));
    // Power and Deep Mastering share the title's line.
    EXPECT_EQ (l.powerButton.bounds, Rect (154, 8, 146, 32));
    // Power ends at 154 + 146 = 300, and a gap of 12 gives 312. The line ends at 450, before the
    // Open button at 636.
    EXPECT_EQ (l.deepMasteringButton.bounds, Rect (312, 8, 138, 32));
    // Third row: 6 below the title's bottom, 32 high.
    EXPECT_EQ (l.qualityLabel.bounds, Rect (16, 46, 48, 32));
    EXPECT_EQ (l.qualityBox.bounds, Rect (64, 46, 122, 32));
    // The free part of the row starts at 16 + 48 + 122 + 16 = 202, which leaves 582 px. The strip
    // takes its 238 from the right and starts at 546.
    ASSERT_TRUE (l.meterStrip.visible);
    EXPECT_EQ (l.meterStrip.bounds, Rect (784 - 238, 46, 238, 32));
    ASSERT_TRUE (l.inputTrimSlider.visible);
    ASSERT_TRUE (l.inputTrimLabel.visible);
    EXPECT_EQ (l.inputTrimLabel.bounds, Rect (202, 46, 65, 32));
    // The slider fills what the label and the strip leave, 267 to 546, less 2 px on both sides: x
    // = 269, width 279 - 4 = 275.
    EXPECT_EQ (l.inputTrimSlider.bounds, Rect (269, 47, 275, 30));
    // Status line: the bottom 24 of the rest, label inset.
    EXPECT_EQ (l.statusLabel.bounds, Rect (20, 8 + 484 - 24 + 3, 768 - 8, 18));
    EXPECT_FALSE (l.cancelButton.visible);
}

TEST (MasteringEditorLayout, NarrowEditorMovesTheButtonsToASecondLineAndDropsTheMeters)
{
    const auto l = lay (600, 500);
    EXPECT_EQ (Layout::headerHeightFor (600, 500), 112);
    // The header is cut to the inner height, the editor's 100 less 8 at the top and 8 at the
    // bottom.
    EXPECT_EQ (Layout::headerHeightFor (600, 100), 100 - 16) << "less when the editor is short";
    EXPECT_EQ (l.title.bounds, Rect (16, 8, 100, 32));
    EXPECT_EQ (l.powerButton.bounds, Rect (16, 44, 146, 32)) << "under the title, after a gap of 4";
    EXPECT_EQ (l.deepMasteringButton.bounds, Rect (174, 44, 138, 32));
    EXPECT_EQ (l.qualityLabel.bounds.getY(), 76 + 8);
    EXPECT_FALSE (l.meterStrip.visible) << "568 - 186 = 382 is below 420";
    EXPECT_TRUE (l.inputTrimSlider.visible);
    // Without the meters the slider gets the whole rest: 382 less 65 for the label and 2 px of
    // inset on both sides is 313.
    EXPECT_EQ (l.inputTrimSlider.bounds.getWidth(), 382 - 65 - 4);

    // Too little room after the quality box hides the trim, its label with it.
    const auto tight = lay (32 + 48 + 122 + 16 + 149, 500);
    EXPECT_FALSE (tight.inputTrimSlider.visible);
    EXPECT_FALSE (tight.inputTrimLabel.visible);
    // The two widths lie on either side of the limit: at 367 there are 149 px left and the trim
    // goes, at 368 there are 150 and it stays.
    EXPECT_TRUE (lay (32 + 48 + 122 + 16 + 150, 500).inputTrimSlider.visible);
}

TEST (MasteringEditorLayout, BigEditorUsesTheLargerSpacing)
{
    const auto l = lay (1000, 700, true, 0, 0);
    EXPECT_EQ (l.title.bounds.getY(), 10);
    EXPECT_EQ (l.openButton.bounds.getY(), 7);
    // Top margin plus header. The y values below build on it: tabs at 86, tiles at 132, controls
    // at 190.
    const int headerBottom = 10 + 76;
    EXPECT_EQ (l.statusLabel.bounds.getHeight(), 26 - 6);
    EXPECT_EQ (l.statusLabel.bounds.getBottom(), 10 + 680 - 3);
    EXPECT_EQ (l.tabHeaderArea, Rect (16, headerBottom, 968, 36));
    EXPECT_EQ (l.tabs[0].bounds, Rect (18, headerBottom, 110, 36));
    // Tab slots are 114 apart with 2 px of inset, so the fourth tab starts at 16 + 342 + 2 = 360.
    EXPECT_EQ (l.tabs[3].bounds, Rect (16 + 3 * 114 + 2, headerBottom, 110, 36));
    const int tilesY = headerBottom + 36 + 10;
    EXPECT_EQ (l.moduleTiles[0].bounds, Rect (16, tilesY, 968 / 7, 52));
    const int controlsY = tilesY + 52 + 6;
    EXPECT_EQ (l.moduleOnButton.bounds, Rect (19, controlsY + 1, 120, 32)) << "controls row 34 high";
    EXPECT_EQ (l.lockButton.bounds, Rect (17 + 124 + 2, controlsY + 1, 120, 32));
    EXPECT_EQ (l.moveLaterButton.bounds, Rect (17 + 966 - 28 + 1, controlsY + 1, 26, 32));
    EXPECT_EQ (l.moveEarlierButton.bounds, Rect (17 + 966 - 56 + 1, controlsY + 1, 26, 32));
    // The caption lies between two slots of 124 on the left and two of 28 on the right, 8 px clear
    // of both: from 273 to 919.
    EXPECT_EQ (l.moduleCaption.bounds, Rect (17 + 248 + 8, controlsY + 1, (17 + 966 - 56 - 8) - (17 + 248 + 8), 32));

    // The rest below the controls row: display above, deck at the bottom.
    const int rowBottom = controlsY + 34;
    const int statusTop = 10 + 76 + 604 - 26;
    const int r = statusTop - rowBottom;
    EXPECT_EQ (r, 440);
    // The deck takes 167 of the 440 and the display gets 440 - 167 - 6 = 267. It runs from 227 to
    // 494, which leaves 3 px above it and 3 px before the deck at 497.
    const int dk = Layout::chainDeckHeightFor (r);
    EXPECT_EQ (dk, 167);
    EXPECT_EQ (l.eqDisplay.bounds, Rect (17, rowBottom + 3, 966, r - dk - 6));
    EXPECT_EQ (l.deckViewport.bounds, Rect (16, rowBottom + r - dk, 968, dk));
    EXPECT_TRUE (l.deckChainMode);
    // The scroll bar's 8 px are kept free, so the deck's content does not lie under it.
    EXPECT_EQ (l.deckWidth, 968 - 8);
}

TEST (MasteringEditorLayout, TilesShareTheInnerWidthAndTheLastTakesTheRemainder)
{
    // A width of 735 leaves 703 inside, and 703 / 7 is 100 with 3 left over. The last tile becomes
    // 103 wide, so the row ends flush with the inner edge.
    const auto l = lay (703 + 32, 500, true, 0, 3);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (l.moduleTiles[(size_t) i].bounds.getX(), 16 + 100 * i);
        EXPECT_EQ (l.moduleTiles[(size_t) i].bounds.getWidth(), 100);
    }
    EXPECT_EQ (l.moduleTiles[6].bounds.getWidth(), 103);
    EXPECT_EQ (l.moduleTiles[6].bounds.getRight(), 16 + 703);
}

TEST (MasteringEditorLayout, ChainDeckHeightFollowsTheRoomLeft)
{
    struct Case { int r, deck; };
    // The expected values fit 38 % of r, held between 116 and 202 and at most half of r: 400 gives
    // 152, 300 gives 114 and is raised to 116, 600 gives 228 and is cut to 202, and 100 gives 50.
    // Negative room counts as none.
    for (const auto c : { Case { 300, 116 }, Case { 600, 202 }, Case { 100, 50 }, Case { 0, 0 }, Case { 400, 152 }, Case { -5, 0 } })
        EXPECT_EQ (Layout::chainDeckHeightFor (c.r), c.deck) << "r = " << c.r;
}

TEST (MasteringEditorLayout, CancelNarrowsTheStatusLabelUntilItIsHidden)
{
    const auto without = lay (800, 500);
    const auto with = lay (800, 500, false, 0, 0, false, true);
    ASSERT_TRUE (with.cancelButton.visible);
    EXPECT_EQ (without.statusLabel.bounds.getWidth() - with.statusLabel.bounds.getWidth(), 78);
    // The button spans the whole 24 px line, hence 3 above the label, and is 74 wide in its slot
    // of 78. The label shrinks from 760 to 682 to make room.
    EXPECT_EQ (with.cancelButton.bounds, Rect (784 - 78 + 2, with.statusLabel.bounds.getY() - 3, 74, 24));
    EXPECT_EQ (lay (800, 500).statusLabel.bounds, without.statusLabel.bounds) << "hiding it restores the width";
    // On an editor narrower than the slot the narrowing is the whole inner width.
    EXPECT_EQ (lay (32 + 50, 500, false, 0, 0, false, true).cancelButton.bounds.getWidth(), 46);
}

TEST (MasteringEditorLayout, VisibilityFollowsTheState)
{
    // Parts that appear together share one flag: tiles also stands for the caption, and
    // moduleButtons for the switch, the lock and both move buttons.
    struct Case
    {
        const char* name;
        bool open;
        int tab, module;
        bool preview;
        bool description, deck, tiles, moduleButtons, proposalButtons;
        const char* display; // which display is shown, or "" for none
    };
    // A closed editor shows the maximizer display whatever module is selected, and the preview
    // flag has no effect on it. On the Chain tab the module picks the display, with Clean, Bass
    // and Color sharing one. The last row sets the preview flag on another tab, where neither the
    // proposal buttons nor a display may show.
    const Case cases[] = {
        { "closed", false, 0, 0, false, true, false, false, false, false, "maximizer" },
        { "closed, preview flag ignored", false, 0, 3, true, true, false, false, false, false, "maximizer" },
        { "chain EQ", true, 0, 0, false, false, true, true, true, false, "eq" },
        { "chain Clean", true, 0, 1, false, false, true, true, true, false, "character" },
        { "chain Bass", true, 0, 2, false, false, true, true, true, false, "character" },
        { "chain Dynamics", true, 0, 3, false, false, true, true, true, false, "dynamics" },
        { "chain Color", true, 0, 4, false, false, true, true, true, false, "character" },
        { "chain Imager", true, 0, 5, false, false, true, true, true, false, "imager" },
        { "chain Maximizer", true, 0, 6, false, false, true, true, true, false, "maximizer" },
        { "chain preview", true, 0, 0, true, false, true, true, false, true, "eq" },
        { "takes", true, 1, 0, false, false, true, false, false, false, "" },
        { "deliver during preview", true, 3, 6, true, false, true, false, false, false, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto l = lay (1000, 700, c.open, c.tab, c.module, c.preview);
        EXPECT_EQ (l.descriptionLabel.visible, c.description);
        EXPECT_EQ (l.deckViewport.visible, c.deck);
        for (auto& tab : l.tabs)
            EXPECT_EQ (tab.visible, c.open);
        EXPECT_EQ (l.tabHeaderArea.isEmpty(), ! c.open);
        for (auto& tile : l.moduleTiles)
            EXPECT_EQ (tile.visible, c.tiles);
        EXPECT_EQ (l.moduleCaption.visible, c.tiles);
        for (auto* p : { &l.moduleOnButton, &l.lockButton, &l.moveEarlierButton, &l.moveLaterButton })
            EXPECT_EQ (p->visible, c.moduleButtons);
        EXPECT_EQ (l.applyProposalButton.visible, c.proposalButtons);
        EXPECT_EQ (l.returnToCurrentButton.visible, c.proposalButtons);
        const juce::String display (c.display);
        EXPECT_EQ (l.eqDisplay.visible, display == "eq");
        EXPECT_EQ (l.characterDisplay.visible, display == "character");
        EXPECT_EQ (l.dynamicsDisplay.visible, display == "dynamics");
        EXPECT_EQ (l.imagerDisplay.visible, display == "imager");
        EXPECT_EQ (l.maximizerDisplay.visible, display == "maximizer");
        EXPECT_EQ (l.deckChainMode, c.open && c.tab == 0);
        for (auto* p : { &l.title, &l.openButton, &l.powerButton, &l.deepMasteringButton, &l.qualityBox, &l.statusLabel })
            EXPECT_TRUE (p->visible);
    }
}

TEST (MasteringEditorLayout, ClosedStripShowsTheDescriptionAboveTheMaximizer)
{
    const auto l = lay (800, 500);
    const int headerBottom = 78;
    EXPECT_EQ (l.descriptionLabel.bounds, Rect (21, headerBottom + 1, 758, 43));
    // Between header and status line lie 390 px. The description row takes 45 and the display the
    // other 345, less 2 px on each side: y = 123 + 2 = 125, height 341.
    const int rest = 484 - 70 - 24;
    EXPECT_EQ (l.maximizerDisplay.bounds, Rect (18, headerBottom + 47, 764, rest - 45 - 4));
}

TEST (MasteringEditorLayout, PreviewGivesTheModuleButtonsPlacesToTheCaption)
{
    const auto l = lay (800, 500, true, 0, 2, true);
    const int controlsY = 78 + 28 + 6 + 42 + 4;
    EXPECT_EQ (l.returnToCurrentButton.bounds, Rect (17 + 766 - 142 + 2, controlsY + 1, 138, 26));
    // The two buttons hold slots of 124 and 142 at the right edge, 266 together, and are 4 px
    // narrower than their slots. The caption gets the rest, from 25 to 509, because the module
    // buttons take no room in a preview.
    EXPECT_EQ (l.applyProposalButton.bounds, Rect (17 + 766 - 266 + 2, controlsY + 1, 120, 26));
    EXPECT_EQ (l.moduleCaption.bounds.getX(), 25);
    EXPECT_EQ (l.moduleCaption.bounds.getRight(), 17 + 766 - 266 - 8);
    EXPECT_TRUE (l.moduleOnButton.bounds.isEmpty());
}

TEST (MasteringEditorLayout, OtherTabsGiveTheDeckEverythingBelowTheTabs)
{
    const auto l = lay (800, 500, true, 2);
    const int y = 78 + 28 + 6;
    EXPECT_EQ (l.deckViewport.bounds, Rect (16, y, 768, 8 + 484 - 24 - y));
    EXPECT_FALSE (l.deckChainMode);
    // Here 100 - 32 - 8 leaves only 60, so the minimum applies and the deck is wider than its
    // viewport.
    EXPECT_EQ (lay (100, 500, true, 2).deckWidth, 180) << "the deck is never narrower than 180";
}

TEST (MasteringEditorLayout, DegenerateSizesGiveNonNegativeRectanglesInsideTheEditor)
{
    struct Size { int w, h; };
    for (const auto size : { Size { 0, 0 }, Size { -50, -20 }, Size { 100000, 100000 }, Size { 1, 100000 }, Size { 100000, 3 }, Size { 20, 40 } })
        for (const bool open : { false, true })
            for (const int tab : { 0, 2 })
                for (const bool preview : { false, true })
                {
                    // Cancel is shown in every round, so its slot in the status line is squeezed
                    // along with the rest.
                    const auto l = lay (size.w, size.h, open, tab, 6, preview, true);
                    const auto editor = Rect (0, 0, std::max (size.w, 0), std::max (size.h, 0));
                    for (const auto* p : everyPlacement (l))
                    {
                        EXPECT_GE (p->bounds.getWidth(), 0);
                        EXPECT_GE (p->bounds.getHeight(), 0);
                        // A part with no room left may be empty; it then needs only to start no
                        // further than the editor's right and bottom edges.
                        EXPECT_TRUE (editor.contains (p->bounds) || (p->bounds.isEmpty() && p->bounds.getX() <= editor.getRight()
                                                                      && p->bounds.getY() <= editor.getBottom()))
                            << size.w << " x " << size.h << ": " << p->bounds.toString();
                    }
                    EXPECT_GE (l.deckWidth, 180);
                }
}

TEST (MasteringEditorLayout, BackgroundDrawsAHairlineUnderTheTabRowOnlyWhenThereIsOne)
{
    OrvelLookAndFeel lookAndFeel;
    struct Editor : juce::Component
    {
        Rect tabHeader;
        void paint (juce::Graphics& g) override { Layout::paintBackground (g, *this, tabHeader); }
    } editor;
    editor.setLookAndFeel (&lookAndFeel);
    editor.setSize (800, 500);
    const auto window = lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId);
    // The line's colour is blended over the window colour first, because a colour with
    // transparency reaches the rendered pixel only as that mix.
    const auto hairline = orvel::test::over (window, lookAndFeel.findColour (OrvelLookAndFeel::hairlineColourId));

    editor.tabHeader = lay (800, 500, true, 1).tabHeaderArea;
    ASSERT_EQ (editor.tabHeader, Rect (16, 78, 768, 28));
    auto image = orvel::test::renderComponent (editor);
    // The tab row covers y 78 to 105, so the line is its last row of pixels and the row above must
    // still be background. The later check at x = 10 lies left of the tab row, which starts at 16.
    EXPECT_TRUE (orvel::test::pixelNear (image, 400, 78 + 27, hairline));
    EXPECT_TRUE (orvel::test::pixelNear (image, 400, 78 + 26, window));
    EXPECT_TRUE (orvel::test::pixelNear (image, 10, 78 + 27, window)) << "the line spans the tab row only";

    editor.tabHeader = lay (800, 500).tabHeaderArea; // closed: no tab row, no line
    image = orvel::test::renderComponent (editor);
    // Steps of 7 hit y = 105, where the open editor had its line, since 15 * 7 = 105.
    for (int y = 0; y < 500; y += 7)
        EXPECT_TRUE (orvel::test::pixelNear (image, 400, y, window, 0)) << y;
    editor.setLookAndFeel (nullptr);
}

} // namespace orvel::mastering::test::editorLayoutTest
