/*
 * Builds a graph of twelve boxes on a shown canvas, saves it as a picture and checks pixels of
 * that picture against colours blended from the theme. Selecting one box splits the cables into
 * highlighted and faded ones, and the probes then look for one cable of each kind and state. The
 * pixel checks rely on the picture being exactly as large as the canvas, so that canvas positions
 * can be used as image positions.
 */
#include "ui/canvas/CanvasTestSupport.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace orvel::test::nodeCanvasScreenshotTest
{

TEST (NodeCanvasScreenshot, ADozenBoxesWithThreeCableKindsAndOneSelected)
{
    // Without a display the test fails here instead of being skipped.
    ASSERT_TRUE (displayAvailable());
    ShownCanvas s;

    struct Spec { int type; const char* name; float x, y; int out; int in; int bus; };
    const Spec specs[] = {
        { 0, "Bassline", 80, 120, 0, 0, 0 },     { 1, "Chord Cloud", 80, 300, 0, 0, 0 },
        { 6, "Drums", 80, 480, 0, 0, 0 },         { 9, "Scene Steps", 80, 700, 2, 0, 0 },
        { 3, "Humanise", 340, 120, 0, 0, 0 },     { 3, "Scale Lock", 340, 300, 0, 0, 0 },
        { 4, "Warm Pad", 600, 120, 1, 0, 0 },     { 4, "Acid Bass", 600, 300, 1, 0, 2 },
        { 4, "Kit", 600, 480, 1, 0, 0 },          { 7, "Vocal Chop", 600, 700, 1, 0, 3 },
        { 4, "Plate Reverb", 880, 560, 1, 1, 0 }, { 5, "Mixer", 1180, 340, 1, 1, 0 },
    };
    for (const auto& spec : specs)
    {
        auto& n = s.addNode (spec.type, spec.name, spec.x, spec.y);
        n.outputKind = spec.out;
        n.inputKind = spec.in;
        n.outputBus = spec.bus;
    }
    const auto box = [&s] (int i) { return s.boxOf (*s.nodes[(size_t) i]); };
    // Pairs of indices into specs, source first. { 3, 7 } leaves the one box with output kind 2,
    // while { 1, 5 } and { 5, 7 } are the two that touch the box selected below.
    const std::pair<int, int> links[] = { { 0, 4 }, { 1, 5 }, { 4, 6 }, { 5, 7 }, { 2, 8 }, { 3, 7 },
                                          { 6, 11 }, { 7, 11 }, { 8, 11 }, { 9, 10 }, { 10, 11 } };
    for (const auto& [from, to] : links)
        s.canvas.addConnection (box (from), box (to), 0, 0);
    s.nodes[9]->setFrozen (true);
    box (7)->flashActivity();
    s.canvas.selectOnly (box (5));
    // The two calls are one 60 Hz frame apart, so the flash and the selection are drawn after a
    // short, fixed time step.
    s.canvas.advanceAnimations (1.0);
    s.canvas.advanceAnimations (1.0 + 1.0 / 60.0);

    const auto file = saveScreenshot (s.canvas, "canvas-skeleton");
    ASSERT_TRUE (file.existsAsFile());
    const auto image = juce::ImageFileFormat::loadFrom (file);
    ASSERT_EQ (image.getWidth(), 1600);
    ASSERT_EQ (image.getHeight(), 1000);

    // Each kind of cable shows its own colour along its run: at full strength where it touches the
    // selected box, faded (alpha 0.24) where it does not. One cable of each kind and state is probed.
    const auto background = ThemePalette::getBackgroundColour();
    std::set<std::pair<int, bool>> probed;
    for (const auto& cable : s.canvas.getCables())
    {
        const int kind = toInt (cable->getKind());
        // insert() reports false for a pair already in the set, which skips further cables of the
        // same kind and state.
        if (! probed.insert ({ kind, cable->isHighlighted() }).second)
            continue;
        // Holds for highlighted cables too: here dimmed goes with a selection existing, and
        // highlighted tells which cables touch it.
        EXPECT_TRUE (cable->isDimmed()) << "a box is selected";
        const auto expected = over (background, NodeComponent::colourForPortKind (kind).withAlpha (cable->isHighlighted() ? 0.95f : 0.24f));
        bool found = false;
        // About forty points along the middle of the cable are tried and one match is enough, so a
        // box or another cable drawn over part of the run does no harm.
        for (float t = 0.3f; t <= 0.7f && ! found; t += 0.01f)
        {
            // Path points are relative to the cable component; adding its position gives the
            // canvas pixel, which is also the image pixel.
            const auto at = (cable->getPointAlongPath (t) + cable->getPosition().toFloat()).roundToInt();
            found = colourNear (image.getPixelAt (at.x, at.y), expected, 8);
        }
        EXPECT_TRUE (found) << "cable of kind " << kind << (cable->isHighlighted() ? " (highlighted)" : " (dimmed)")
                            << " expected near " << expected.toDisplayString (true);
    }
    const std::set<std::pair<int, bool>> expectedProbes { { 0, false }, { 1, false }, { 2, false }, { 0, true } };
    EXPECT_EQ (probed, expectedProbes) << "three cable kinds, and the selected box's note cables";
    for (int a = 0; a < 3; ++a) // and the faded colours still tell the kinds apart
        for (int b = a + 1; b < 3; ++b)
            EXPECT_FALSE (colourNear (over (background, NodeComponent::colourForPortKind (a).withAlpha (0.24f)),
                                      over (background, NodeComponent::colourForPortKind (b).withAlpha (0.24f)), 8));

    // The selected box carries the selection outline; its neighbours do not.
    const auto selectedEdge = box (5)->getBounds().getTopLeft() + juce::Point<int> (70, 3);
    EXPECT_TRUE (colourNear (image.getPixelAt (selectedEdge.x, selectedEdge.y), ThemePalette::getSelectionOutlineColour(), 40));
    const auto plainEdge = box (4)->getBounds().getTopLeft() + juce::Point<int> (70, 3);
    EXPECT_FALSE (colourNear (image.getPixelAt (plainEdge.x, plainEdge.y), ThemePalette::getSelectionOutlineColour(), 40));
}

} // namespace orvel::test::nodeCanvasScreenshotTest
