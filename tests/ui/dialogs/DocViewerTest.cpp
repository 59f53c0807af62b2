/*
 * Checks the manual viewer step by step: the manual's text is parsed into titles and bodies, a
 * body becomes a row of text and picture blocks, and the page lays those blocks out for its width.
 * Pictures reach the viewer through a loader function, so most tests hand in generated images by
 * name and the screenshot test alone reads real picture files. The layout test drives the page
 * component without a viewer, while the window tests need a display.
 */
#include "support/SyntheticInput.h"
#include "ui/dialogs/BuiltInManual.h"
#include "ui/dialogs/DocViewer.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvel::test::docViewerTest
{

// The ellipse is inset by a quarter of the height on every side, so 1600 x 800 gets one of 1200 x
// 400.
juce::Image makePicture (int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::darkslateblue);
    g.setColour (juce::Colours::orange);
    g.fillEllipse (image.getBounds().toFloat().reduced ((float) height / 4.0f));
    return image;
}

/** Knows only "a.png" (1600 x 800) and "small.png" (200 x 100). */
juce::Image loadTestPicture (const juce::String& name)
{
    if (name == "a.png")
        return makePicture (1600, 800);
    if (name == "small.png")
        return makePicture (200, 100);
    // The null image means "no such picture"; the missing.png case below depends on it.
    return {};
}

// The part of a block that does not depend on layout. The equality operator lets EXPECT_EQ compare
// whole vectors of these.
struct BlockSummary
{
    bool isImage;
    juce::String text;
    bool operator== (const BlockSummary& other) const { return isImage == other.isImage && text == other.text; }
};

// Goes through a complete viewer with one section and relies on its constructor showing that
// section. The summaries are copied out because the blocks belong to the viewer, which ends with
// this call.
std::vector<BlockSummary> blocksOf (const juce::String& body)
{
    DocViewer viewer ({ "Only" }, { body }, loadTestPicture);
    std::vector<BlockSummary> out;
    for (const auto& b : viewer.getPage().getBlocks())
        out.push_back ({ b.isImage, b.text });
    return out;
}

TEST (DocViewerManual, HeadingsStartSectionsOnlyAtTheStartOfALine)
{
    juce::StringArray titles, bodies;
    // One text holds all the edge cases: words before the first heading are dropped, "===" inside
    // a line stays body text, spaces around a title are trimmed, two headings in a row give an
    // empty body, and "tail" on the heading's own line starts the body.
    DocViewer::parseManual ("ignored text\n=== First ===\n  one\ntwo a === b === c  \n===  Second  ===\n\n=== Empty ===\n=== Last ===tail", titles,
                            bodies);
    EXPECT_EQ (titles, juce::StringArray ({ "First", "Second", "Empty", "Last" }));
    EXPECT_EQ (bodies, juce::StringArray ({ "one\ntwo a === b === c", "", "", "tail" }));

    // The lists still hold four entries from the call before, so this also shows that parsing
    // empties them first.
    DocViewer::parseManual ("no headings at all", titles, bodies);
    EXPECT_TRUE (titles.isEmpty());

    DocViewer::parseManual (getBuiltInManual(), titles, bodies);
    EXPECT_GE (titles.size(), 5);
    EXPECT_EQ (titles[0], "Welcome");
    for (const auto& body : bodies)
        EXPECT_TRUE (body.isNotEmpty());
}

TEST (DocViewerManual, BodiesSplitAtPictureMarkers)
{
    using V = std::vector<BlockSummary>;
    EXPECT_EQ (blocksOf ("Intro [IMG:a.png] More"), (V { { false, "Intro" }, { true, "" }, { false, "More" } }));
    // A picture that cannot be loaded leaves no block, yet its marker still splits the text in
    // two.
    EXPECT_EQ (blocksOf ("Intro [IMG:missing.png] More"), (V { { false, "Intro" }, { false, "More" } }));
    EXPECT_EQ (blocksOf ("[IMG:a.png]\nAfter"), (V { { true, "" }, { false, "After" } }));
    // A marker without its closing bracket is dropped and does not show up as text.
    EXPECT_EQ (blocksOf ("Before [IMG:a.png"), (V { { false, "Before" } }));
    // Nothing stands between the two markers, and no empty text block is made for it.
    EXPECT_EQ (blocksOf ("[IMG:small.png][IMG:a.png]"), (V { { true, "" }, { true, "" } }));
}

TEST (DocViewerLayout, PicturesShrinkToTheColumnAndKeepTheirShape)
{
    DocContentComponent page;
    page.addTextBlock ("Some words");
    page.addImageBlock (makePicture (1600, 800));
    page.addImageBlock (makePicture (200, 100));
    page.layoutBlocks();   // no width yet: laid out for 700

    const auto& blocks = page.getBlocks();
    ASSERT_EQ (blocks.size(), 3u);
    EXPECT_FLOAT_EQ (blocks[0].top, 16.0f);
    EXPECT_GT (blocks[0].height, 10.0f);
    // The first block starts 16 down and blocks are 12 apart.
    EXPECT_FLOAT_EQ (blocks[1].top, 16.0f + blocks[0].height + 12.0f);
    // 700 less a margin of 16 on each side leaves 668, and 1600 x 800 keeps its 2:1 shape at 668 x
    // 334.
    EXPECT_FLOAT_EQ (blocks[1].displayedWidth, 668.0f);
    EXPECT_FLOAT_EQ (blocks[1].height, 334.0f);
    EXPECT_FLOAT_EQ (blocks[2].displayedWidth, 200.0f);   // never enlarged
    EXPECT_FLOAT_EQ (blocks[2].height, 100.0f);
    EXPECT_EQ (page.getWidth(), 700);
    EXPECT_EQ (page.getHeight(), (int) std::lround (blocks[2].top + 100.0f + 16.0f + 16.0f));

    DocContentComponent empty;
    empty.layoutBlocks();
    EXPECT_EQ (empty.getHeight(), 32);
}

TEST (DocViewerWindow, ResizingReflowsAndKeepsTheSection)
{
    ASSERT_TRUE (displayAvailable());
    // 60 times 32 characters, enough to wrap over many lines at either window width.
    const juce::String longText = juce::String::repeatedString ("words that wrap across the page ", 60);
    DocViewer viewer ({ "First", "Second" }, { "first body", "Intro " + longText + " [IMG:a.png] More" }, loadTestPicture);
    EXPECT_EQ (viewer.getWidth(), 900);
    EXPECT_EQ (viewer.getHeight(), 650);
    EXPECT_EQ (viewer.getSectionList().getSelectedRow(), 0);
    ASSERT_EQ (viewer.getPage().getBlocks().size(), 1u);

    viewer.getSectionList().selectRow (1);
    ASSERT_EQ (viewer.getPage().getBlocks().size(), 3u);
    const float wideTextHeight = viewer.getPage().getBlocks()[0].height;
    EXPECT_EQ (viewer.getPage().getWidth(), viewer.getViewport().getMaximumVisibleWidth());

    viewer.setSize (500, 650);
    EXPECT_EQ (viewer.getSectionList().getSelectedRow(), 1);
    ASSERT_EQ (viewer.getPage().getBlocks().size(), 3u);
    // The same words in a narrower column need more lines; the factor leaves no room for a mere
    // rounding difference.
    EXPECT_GT (viewer.getPage().getBlocks()[0].height, wideTextHeight * 1.5f) << "the text did not reflow";
    EXPECT_LE (viewer.getPage().getBlocks()[1].displayedWidth, (float) viewer.getPage().getWidth() - 32.0f);
    viewer.setSize (900, 650);
}

TEST (DocViewerWindow, Screenshot)
{
    ASSERT_TRUE (displayAvailable());
    juce::StringArray titles, bodies;
    DocViewer::parseManual (getBuiltInManual(), titles, bodies);
    // The pictures as the build made them (the program finds this folder beside its executable).
    const auto pictures = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                              .getParentDirectory().getParentDirectory().getChildFile ("OrvelResources/doc_images");
    int named = 0;
    for (const auto& body : bodies)
        for (int at = body.indexOf ("[IMG:"); at >= 0; at = body.indexOf (at + 1, "[IMG:"))
        {
            // Skips the five characters of "[IMG:" and reads up to the bracket.
            const auto name = body.substring (at + 5).upToFirstOccurrenceOf ("]", false, false);
            EXPECT_TRUE (juce::ImageFileFormat::loadFrom (pictures.getChildFile (name)).isValid()) << name;
            ++named;
        }
    // Without this, a manual that names no pictures would pass the loop unchecked.
    EXPECT_GT (named, 0);

    DocViewer viewer (titles, bodies, [pictures] (const juce::String& name)
                      { return juce::ImageFileFormat::loadFrom (pictures.getChildFile (name)); });
    // Declared after the viewer, so it is destroyed first; it shows the viewer without owning it.
    juce::DocumentWindow window ("Orvel Documentation", ThemePalette::getSurfaceColour(), 0);
    window.setUsingNativeTitleBar (true);
    window.setContentNonOwned (&viewer, true);
    window.setVisible (true);
    pumpUiMessages (200);
    viewer.getSectionList().selectRow (2);
    pumpUiMessages (100);

    const auto file = saveScreenshot (viewer, "doc-viewer");
    const auto image = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 900);
    EXPECT_EQ (image.getHeight(), 650);
    window.clearContentComponent();
}

} // namespace orvel::test::docViewerTest
