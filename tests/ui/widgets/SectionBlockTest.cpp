/*
 * Checks the header that a section block paints, then lays out blocks, meters and toolbars on one
 * sheet for a look by eye. The first two tests render a block over a known background and probe
 * single pixels for the hairline; for the title they only ask whether anything was painted, since
 * exact glyph pixels depend on the font. The sheet is built anew for each theme and saved as an
 * image, and only the toolbar overflow and the saved file are asserted.
 */
#include "support/SyntheticInput.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/widgets/EditorToolbar.h"
#include "ui/widgets/LevelMeter.h"
#include "ui/widgets/SectionBlock.h"

#include <gtest/gtest.h>

namespace orvel::test::sectionBlockTest
{

/** Whether any pixel of a row range differs from the background. */
bool anyInk (const juce::Image& image, juce::Rectangle<int> area)
{
    // The area has to lie inside the image: beyond the edge getPixelAt returns a transparent
    // colour, which could pass for ink.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y) != drawingBackground())
                return true;
    return false;
}

TEST (SectionBlock, DrawsTheTitleInItsHeaderAndAHairlineUnderIt)
{
    SectionBlock block ("Envelope");
    block.setBounds (0, 0, 200, 80);
    const auto image = renderComponent (block);

    // The image holds the hairline already blended with what lies beneath it, so the expected
    // colour is blended the same way.
    const auto hairline = over (drawingBackground(), ThemePalette::getHairlineColour());
    EXPECT_TRUE (pixelNear (image, 100, 21, hairline)) << "the line runs on row 21 under a 22-pixel header";
    EXPECT_TRUE (pixelNear (image, 10, 21, hairline));
    EXPECT_TRUE (pixelNear (image, 3, 21, drawingBackground())) << "it starts at 6.5";
    // The line ends at 200 - 6.5 = 193.5, so column 196 is clear of it.
    EXPECT_TRUE (pixelNear (image, 196, 21, drawingBackground())) << "and ends 6.5 before the right edge";
    EXPECT_TRUE (anyInk (image, { 8, 2, 80, 18 })) << "the title";
    // Rows 23 to 79, which is everything below the line on row 21 and the row after it.
    EXPECT_FALSE (anyInk (image, { 0, 23, 200, 57 })) << "nothing below the header";

    SectionBlock empty ("");
    empty.setBounds (0, 0, 200, 80);
    // The area stops short of row 21, so this check is about the title only and says nothing about
    // the line.
    EXPECT_FALSE (anyInk (renderComponent (empty), { 0, 0, 200, 20 }));

    block.setTitle ("");
    EXPECT_EQ (block.getTitleText(), "");
    EXPECT_FALSE (anyInk (renderComponent (block), { 0, 0, 200, 20 }));
}

TEST (SectionBlock, ShortBlocksShrinkTheHeader)
{
    SectionBlock block ("Tiny");
    block.setBounds (0, 0, 120, 10); // header min (22, 10 - 1) = 9: the line on row 8
    const auto image = renderComponent (block);
    const auto hairline = over (drawingBackground(), ThemePalette::getHairlineColour());
    EXPECT_TRUE (pixelNear (image, 60, 8, hairline));
    // Row 9 is the one row kept below the shortened header, and the line must not spill into it.
    EXPECT_FALSE (pixelNear (image, 60, 9, hairline));
}

/** A sheet of the small widgets as editors and the mixer use them, in both themes. */
TEST (SectionBlock, ScreenshotSheetOfBlocksMetersAndToolbars)
{
    ASSERT_TRUE (displayAvailable());
    for (const int theme : { 0, 1 })
    {
        ScopedTheme scopedTheme (theme);
        OrvelLookAndFeel lookAndFeel;
        struct Sheet : juce::Component
        {
            // The colour is read at paint time, so the background follows the theme of the current
            // pass.
            void paint (juce::Graphics& g) override { g.fillAll (ThemePalette::getSurfaceColour()); }
        } sheet;
        sheet.setLookAndFeel (&lookAndFeel);
        sheet.setBounds (0, 0, 640, 300);

        SectionBlock oscillator ("Oscillator"), filter ("Filter envelope with a long title that is cut");
        oscillator.setBounds (10, 10, 200, 120);
        filter.setBounds (220, 10, 150, 120);

        LevelMeter vertical (LevelMeter::vertical), horizontal (LevelMeter::horizontal), quiet (LevelMeter::vertical);
        vertical.setBounds (390, 10, 24, 120);
        vertical.setLevels (1.0f, 0.5f);
        vertical.setPeakLevels (1.0f, 0.7f);
        quiet.setBounds (420, 10, 24, 120);
        quiet.setLevels (0.05f, 0.011f);
        // The right peak of 0.011 lies just above 0.01, up to which the meter draws no marker.
        quiet.setPeakLevels (0.2f, 0.011f);
        horizontal.setBounds (460, 10, 170, 24);
        horizontal.setLevels (0.4f, 0.9f);
        horizontal.setPeakLevels (0.6f, 1.0f);

        // Both toolbars get the same buttons and differ only in width: 400 pixels hold them all,
        // while 180 push some into the overflow list.
        EditorToolbar wide, narrow;
        for (auto* toolbar : { &wide, &narrow })
        {
            toolbar->addButton ("Play", "Play", [] {}, 0);
            toolbar->addButton ("Loop", "Loop", [] {}, 0)->setClickingTogglesState (true);
            toolbar->addSeparator();
            toolbar->addButton ("Clear", "Clear", [] {}, 0);
            toolbar->addRandomizeButton ([] {}, "Randomize");
        }
        wide.setBounds (10, 150, 400, 28);
        narrow.setBounds (10, 200, 180, 28);

        // The sheet does not own these widgets. They are locals declared after it, so they are
        // destroyed first and leave it on their own.
        for (juce::Component* c : std::initializer_list<juce::Component*> { &oscillator, &filter, &vertical, &quiet, &horizontal, &wide, &narrow })
            sheet.addAndMakeVisible (c);

        EXPECT_TRUE (wide.getOverflowList().empty());
        EXPECT_FALSE (narrow.getOverflowList().empty());
        // Each theme has its own name, so the second pass does not replace the first image.
        const auto file = saveScreenshot (sheet, theme == 0 ? "widgets-sheet-dark" : "widgets-sheet-light");
        EXPECT_TRUE (file.existsAsFile());
        sheet.setLookAndFeel (nullptr);
    }
}

} // namespace orvel::test::sectionBlockTest
