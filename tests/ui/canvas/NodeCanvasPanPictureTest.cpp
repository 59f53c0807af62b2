// The canvas keeps what it draws beneath its boxes (background, grid and cable curves) as one
// picture that a pan shifts by whole pixels: the content moves in whole-pixel steps, a pan within
// the picture's margin draws no cable again, and whatever happened to the view, the picture shows
// exactly what a canvas drawn from scratch shows.

#include "ui/canvas/BoxImageCache.h"
#include "ui/canvas/CanvasTestSupport.h"
#include "ui/canvas/parts/ScrollingUnderlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace orvel::test
{
namespace
{

/** A grid of boxes in a canvas of 1600 x 1000 (no window), each box starting a cable to the next
    one and one to the box below it, of the three kinds; fitted, so the pan is fractional. */
struct PanScene
{
    static constexpr int columns = 8, rows = 5;

    PanScene()
    {
        canvas.setLookAndFeel (&lookAndFeel);
        canvas.setBounds (0, 0, 1600, 1000);
        addGridOfBoxes (canvas, nodes, columns, rows, { 203.0f, 161.0f }, true);
        canvas.fitAll();
    }

    ~PanScene()
    {
        canvas.clear();
        canvas.setLookAndFeel (nullptr);
    }

    NodeComponent* box (int i) const { return canvas.findComponentForNode (nodes[(size_t) i].get()); }

    /** The canvas painted whole at a display scale, as the window paints it. */
    juce::Image paint (float scale)
    {
        juce::Image image (juce::Image::ARGB, juce::roundToInt (1600.0f * scale), juce::roundToInt (1000.0f * scale), true,
                           juce::SoftwareImageType());
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        canvas.paintEntireComponent (g, false);
        return image;
    }

    OrvelLookAndFeel lookAndFeel;
    NodeCanvas canvas { nullptr, nullptr };
    std::vector<std::unique_ptr<CanvasTestNode>> nodes;
};

/** Pixels that differ by more than the last bit of antialiasing: the renderer places edges from
    float coordinates, so the same curve drawn at another whole-pixel place may differ by one
    level at a few edge pixels. */
int countDifferingPixels (const juce::Image& a, const juce::Image& b)
{
    int differing = 0;
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differing += colourNear (da.getPixelColour (x, y), db.getPixelColour (x, y), 2) ? 0 : 1;
    return differing;
}

void panBy (NodeCanvas& canvas, juce::Point<float> step)
{
    canvas.setViewState (canvas.getPan() + step, canvas.getZoom());
}

} // namespace

TEST (NodeCanvasPanPicture, APanMovesEveryBoxAndCableByTheSameWholePixelStep)
{
    PanScene s;
    ASSERT_NE (s.canvas.getPan().x, std::round (s.canvas.getPan().x)) << "the fitted view has a fractional pan";
    s.paint (1.0f);

    // Trackpad steps (fractional), a drag of the background (whole) and a long fling.
    for (const auto step : { juce::Point<float> (0.4f, 0.3f), { 1.07f, 0.61f }, { -2.5f, 7.25f }, { 13.9f, -0.2f }, { -61.3f, 44.8f } })
    {
        const auto panBefore = s.canvas.getPan();
        std::vector<juce::Point<int>> boxesBefore, cablesBefore;
        std::vector<int> outlinesBefore;
        for (const auto& b : s.canvas.getNodeBoxes())
            boxesBefore.push_back (b->getPosition());
        for (const auto& c : s.canvas.getCables())
        {
            cablesBefore.push_back (c->getPosition());
            outlinesBefore.push_back (c->getDashBuildCount());
        }

        panBy (s.canvas, step);
        s.paint (1.0f);
        EXPECT_EQ (s.canvas.getPan(), panBefore + step) << "the pan itself is kept exactly";
        const juce::Point<int> shift (juce::roundToInt (std::round (s.canvas.getPan().x) - std::round (panBefore.x)),
                                      juce::roundToInt (std::round (s.canvas.getPan().y) - std::round (panBefore.y)));
        for (size_t i = 0; i < s.canvas.getNodeBoxes().size(); ++i)
            EXPECT_EQ (s.canvas.getNodeBoxes()[i]->getPosition() - boxesBefore[i], shift) << "box " << i << ", step " << step.toString();
        for (size_t i = 0; i < s.canvas.getCables().size(); ++i)
        {
            EXPECT_EQ (s.canvas.getCables()[i]->getPosition() - cablesBefore[i], shift) << "cable " << i << ", step " << step.toString();
            EXPECT_EQ (s.canvas.getCables()[i]->getDashBuildCount(), outlinesBefore[i]) << "a pan keeps every cable's outline";
        }
    }
}

TEST (NodeCanvasPanPicture, APanWithinTheMarginDrawsNoCableAgainAndANewZoomDrawsEachOnce)
{
    PanScene s;
    s.paint (1.0f);
    const auto curvePaints = [&s]
    {
        std::vector<int> counts;
        for (const auto& c : s.canvas.getCables())
            counts.push_back (c->getCurvePaintCount());
        return counts;
    };
    const auto drawnOnce = curvePaints();
    for (const int n : drawnOnce)
        ASSERT_EQ (n, 1) << "the first frame draws every cable";

    // A slow pan back and forth, whole and fractional steps: every frame shifts the picture.
    for (int frame = 0; frame < 40; ++frame)
    {
        panBy (s.canvas, frame < 20 ? juce::Point<float> (1.07f, -0.61f) : juce::Point<float> (-1.07f, 0.61f));
        s.paint (1.0f);
    }
    EXPECT_EQ (curvePaints(), drawnOnce) << "no cable was drawn again while panning";

    // Repaints of a view standing still draw nothing again either.
    s.paint (1.0f);
    EXPECT_EQ (curvePaints(), drawnOnce);

    s.canvas.setZoom (0.9f, { 800.0f, 500.0f });
    s.paint (1.0f);
    const auto afterZoom = curvePaints();
    for (size_t i = 0; i < afterZoom.size(); ++i)
    {
        const bool near = s.canvas.getCables()[i]->getBounds().intersects (s.canvas.getLocalBounds().expanded (ScrollingUnderlay::scrollMargin));
        EXPECT_EQ (afterZoom[i], near ? 2 : 1) << "cable " << i << ": a new zoom draws every cable in and near the view once";
    }
}

TEST (NodeCanvasPanPicture, APartOfABoxDrawnAgainDrawsOnlyThatPartOfThePicture)
{
    PanScene s;
    s.paint (1.0f);
    auto* box = s.box (12);
    auto* cache = dynamic_cast<BoxImageCache*> (box->getCachedComponentImage());
    ASSERT_NE (cache, nullptr) << "zoomed out, the box is kept as an image";
    // A corner of the title (an activity dot, say), and the cables at the box that do not pass it.
    const juce::Rectangle<int> part (4, 4, 12, 8);
    const auto zoom = s.canvas.getZoom();
    const auto partOnCanvas = (part.toFloat() * zoom + box->getPosition().toFloat()).getSmallestIntegerContainer().expanded (2);
    std::vector<ConnectionComponent*> atBox, clearOfPart;
    for (const auto& c : s.canvas.getCables())
        if (c->getSourceBox() == box || c->getDestinationBox() == box)
        {
            atBox.push_back (c.get());
            if (! c->getBounds().intersects (partOnCanvas))
                clearOfPart.push_back (c.get());
        }
    ASSERT_EQ (atBox.size(), 4u);
    ASSERT_FALSE (clearOfPart.empty());
    const auto paintsOf = [] (const std::vector<ConnectionComponent*>& list)
    {
        int n = 0;
        for (auto* c : list)
            n += c->getCurvePaintCount();
        return n;
    };
    const int clearBefore = paintsOf (clearOfPart), atBoxBefore = paintsOf (atBox);

    box->repaint (part);
    const auto partly = s.paint (1.0f);
    EXPECT_EQ (cache->getPartialRenderCount(), 1);
    EXPECT_EQ (paintsOf (clearOfPart), clearBefore) << "the part is drawn again alone";

    const int atBoxAfterPart = paintsOf (atBox);
    EXPECT_LT (atBoxAfterPart, atBoxBefore + 4);
    box->repaint();
    const auto wholly = s.paint (1.0f);
    EXPECT_EQ (paintsOf (atBox), atBoxAfterPart + 4) << "the whole box is drawn again with the cables at it";
    EXPECT_EQ (countDifferingPixels (partly, wholly), 0);
}

TEST (NodeCanvasPanPicture, AfterAnyChangeThePictureKeptShowsWhatAFreshCanvasShows)
{
    struct Change
    {
        const char* name;
        std::function<void (PanScene&)> apply;
    };
    const std::vector<Change> changes {
        { "a slow trackpad pan", [] (PanScene& s)
          {
              for (int frame = 0; frame < 30; ++frame)
                  panBy (s.canvas, { 1.07f, 0.61f });
          } },
        { "a fling past the kept margin", [] (PanScene& s)
          {
              for (int frame = 0; frame < 9; ++frame)
                  panBy (s.canvas, { -37.3f, 21.6f });
          } },
        { "a selection lighting its cables", [] (PanScene& s) { s.canvas.selectOnly (s.box (12)); } },
        { "a box dragged a step", [] (PanScene& s)
          {
              auto* b = s.box (19);
              b->setTopLeftPosition (b->getPosition() + juce::Point<int> (23, -9));
              s.canvas.nodeMoved (b);
          } },
        { "a cable removed", [] (PanScene& s) { s.canvas.removeConnection (s.box (9), s.box (10), 0, 0); } },
        { "a new zoom", [] (PanScene& s) { s.canvas.setZoom (0.85f, { 640.0f, 410.0f }); } },
        { "a pan, then a selection", [] (PanScene& s)
          {
              panBy (s.canvas, { 57.2f, -33.9f });
              s.canvas.selectOnly (s.box (27));
          } },
    };

    // Whole display scales keep the picture across a pan; 1.5 draws it whole on each pan.
    for (const float scale : { 1.0f, 2.0f, 1.5f })
        for (const auto& change : changes)
        {
            PanScene kept;
            kept.paint (scale);
            change.apply (kept);
            // Each step is painted, as the window paints one frame per step.
            const auto shown = kept.paint (scale);

            PanScene fresh;
            change.apply (fresh);
            ASSERT_EQ (fresh.canvas.getPan(), kept.canvas.getPan()) << change.name;
            const auto expected = fresh.paint (scale);
            EXPECT_EQ (countDifferingPixels (shown, expected), 0) << change.name << " at scale " << scale;
        }
}

TEST (NodeCanvasPanPicture, EachFrameOfAPanShowsWhatAFreshCanvasShows)
{
    for (const float scale : { 1.0f, 1.5f })
    {
        PanScene kept;
        for (int frame = 0; frame < 24; ++frame)
        {
            const juce::Point<float> step (frame < 12 ? 9.3f : -14.1f, frame % 5 == 0 ? -6.5f : 2.2f);
            panBy (kept.canvas, frame % 7 == 3 ? juce::Point<float> (2.0f, 0.0f) : step);
            const auto shown = kept.paint (scale);
            PanScene once;
            once.canvas.setViewState (kept.canvas.getPan(), kept.canvas.getZoom());
            EXPECT_EQ (countDifferingPixels (shown, once.paint (scale)), 0) << "frame " << frame << " at scale " << scale;
        }
    }
}

TEST (NodeCanvasPanPicture, ARepaintOfScatteredPartsShowsThemAsTheWholePictureAndTouchesNothingElse)
{
    // Parts as a playing frame repaints them: small ones far apart, one across the places where
    // the picture is cut for drawing, one at the view's edge, one taller than several cuts.
    const juce::Rectangle<int> parts[] = { { 37, 21, 24, 64 }, { 1210, 610, 9, 9 }, { 400, 60, 300, 10 },
                                           { 1580, 980, 20, 20 }, { 811, 100, 6, 700 } };
    for (const float scale : { 1.0f, 2.0f, 1.5f })
    {
        PanScene scene;
        const auto whole = scene.paint (scale);

        const int w = whole.getWidth(), h = whole.getHeight();
        juce::Image shown (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
        shown.clear (shown.getBounds(), juce::Colours::magenta);
        juce::RectangleList<int> clip;
        for (const auto& part : parts)
            clip.add (part);
        {
            juce::Graphics g (shown);
            g.addTransform (juce::AffineTransform::scale (scale));
            g.reduceClipRegion (clip);
            scene.canvas.paintEntireComponent (g, false);
        }

        // The device pixels each part covers whole, and those it does not touch at all. Inside,
        // what a box draws over the picture may differ by the last bit of antialiasing at a
        // part's edge, as in every comparison here; outside, nothing may be drawn.
        juce::RectangleList<int> inside, touched;
        for (const auto& part : parts)
        {
            const auto device = part.toFloat() * scale;
            inside.add (juce::Rectangle<int>::leftTopRightBottom ((int) std::ceil (device.getX()), (int) std::ceil (device.getY()),
                                                                  (int) std::floor (device.getRight()), (int) std::floor (device.getBottom())));
            touched.add (device.getSmallestIntegerContainer());
        }
        int wrongInside = 0, drawnOutside = 0;
        const juce::Image::BitmapData a (shown, juce::Image::BitmapData::readOnly), b (whole, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const auto pixel = a.getPixelColour (x, y);
                if (inside.containsPoint ({ x, y }))
                    wrongInside += colourNear (pixel, b.getPixelColour (x, y), 2) ? 0 : 1;
                else if (! touched.containsPoint ({ x, y }))
                    drawnOutside += pixel == juce::Colours::magenta ? 0 : 1;
            }
        EXPECT_EQ (wrongInside, 0) << "at scale " << scale;
        EXPECT_EQ (drawnOutside, 0) << "at scale " << scale;
    }
}
} // namespace orvel::test
