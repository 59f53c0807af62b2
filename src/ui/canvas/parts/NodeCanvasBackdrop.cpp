// What the canvas draws beneath its children: background, dot grid, rubber band, group banner
// and file-drop overlay.

#include "ui/canvas/parts/NodeCanvasBackdrop.h"

#include "composition/nodes/CompositionNode.h"
#include "core/project/OrvelProject.h"
#include "ui/canvas/BoxImageCache.h"
#include "ui/canvas/CanvasMaths.h"
#include "ui/canvas/MinimapOverlay.h"
#include "ui/canvas/parts/NodeCanvasFileDrops.h"
#include "ui/canvas/parts/NodeCanvasGestures.h"
#include "ui/canvas/parts/NodeCanvasViewport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/lookandfeel/UiHelpers.h"

#include <cmath>

namespace orvel
{

namespace
{
// In content units: dots are 20 apart and each fifth one is major, so major dots are 100 apart at
// zoom 1.
constexpr float gridMinorSpacing = 20.0f;
constexpr int gridMajorEvery = 5;

/** The pixels a part of a box drawn scaled about its top-left corner may touch: the box's
    position plus the part scaled (so that it moves exactly with the box), and a pixel for the
    rounding. */
juce::Rectangle<int> boxArea (const juce::Component& box, juce::Rectangle<int> part)
{
    // The box's position is not scaled, only what lies inside the box. With the box at x = 100 and
    // a scale of 1.5, a part at 10 that is 20 wide covers 115 to 145, and 114 to 146 with the
    // extra pixel.
    const auto& t = box.getTransform();
    return juce::Rectangle<float> ((float) box.getX() + (float) part.getX() * t.mat00, (float) box.getY() + (float) part.getY() * t.mat11,
                                   (float) part.getWidth() * t.mat00, (float) part.getHeight() * t.mat11)
        .getSmallestIntegerContainer()
        .expanded (1);
}

juce::Rectangle<int> boxArea (const juce::Component& box) { return boxArea (box, box.getLocalBounds()); }
} // namespace

NodeCanvas::GridOpacities NodeCanvas::Backdrop::gridOpacities (float zoomToUse) noexcept
{
    const float s = zoomToUse * gridMinorSpacing;
    GridOpacities o;
    // The dots fade in with their distance on screen: nothing up to 8 pixels, full strength from
    // 16. At zoom 0.6 minor dots are 12 pixels apart and get half of 0.045, while major dots, 60
    // apart, have their full 0.085.
    o.minor = s >= 8.0f ? std::min ((s - 8.0f) / 8.0f, 1.0f) * 0.045f : 0.0f;
    o.major = 5.0f * s >= 8.0f ? std::min ((5.0f * s - 8.0f) / 8.0f, 1.0f) * 0.085f : 0.0f;
    return o;
}

void NodeCanvas::Backdrop::collectGridDots (float zoomToUse, juce::Point<float> panToUse, int width, int height,
                                  juce::RectangleList<float>& minorDots, juce::RectangleList<float>& majorDots)
{
    const auto opacity = gridOpacities (zoomToUse);
    // Major dots lie five times wider apart, so when they are invisible the minor ones are too.
    // This also turns away a zoom of 0 before the stride becomes a divisor.
    if (opacity.major <= 0.0f)
        return;

    const float s = zoomToUse * gridMinorSpacing;
    // With the minor dots faded out only multiples of 5 are visited. The start indices are
    // multiplied by step as well, so the loops land on major points.
    const int step = opacity.minor > 0.0f ? 1 : gridMajorEvery;
    const float stride = (float) step * s;
    // The first column whose square reaches the left edge. With a pan of 30 and a stride of 20,
    // ceil (-31 / 20) is -1 and its square starts at 9; the one before would cover -11 to -9.
    const int i0 = (int) std::ceil ((-1.0f - panToUse.x) / stride) * step;
    const int j0 = (int) std::ceil ((-1.0f - panToUse.y) / stride) * step;

    // Squares of 2 x 2 pixels centred on the grid points, which stay fixed to the content.
    for (int j = j0;; j += step)
    {
        const float y = (float) j * s + panToUse.y - 1.0f;
        if (y >= (float) height)
            break;
        // The remainder of a negative multiple of 5 is also 0, so the major rows go on unbroken
        // above the content's origin.
        const bool majorRow = j % gridMajorEvery == 0;
        for (int i = i0;; i += step)
        {
            const float x = (float) i * s + panToUse.x - 1.0f;
            if (x >= (float) width)
                break;
            // Dots that are drawn lie more than 8 pixels apart and never overlap, so they can be
            // added without a merge.
            if (majorRow && i % gridMajorEvery == 0)
                majorDots.addWithoutMerging ({ x, y, 2.0f, 2.0f });
            else if (opacity.minor > 0.0f)
                minorDots.addWithoutMerging ({ x, y, 2.0f, 2.0f });
        }
    }
}

juce::String NodeCanvas::Backdrop::getGroupBannerText() const
{
    if (canvas.viewedGroupId.isEmpty())
        return {};
    // The plain word stays when there is no project or no node in it has the viewed id.
    juce::String title = "Group";
    if (canvas.project != nullptr)
        for (const auto& node : canvas.project->getNodes())
            if (node != nullptr && node->getIdText() == canvas.viewedGroupId)
            {
                title = NodeComponent::titleForNode (node.get());
                break;
            }
    return "Inside: " + title + "   (Esc to exit)";
}

juce::Rectangle<float> NodeCanvas::Backdrop::getGroupBannerArea() const
{
    const auto text = getGroupBannerText();
    if (text.isEmpty())
        return {};
    // The font has to be the one paintBackground draws the banner with, or the text no longer fits
    // the measured width. The 16 added are 8 on each side.
    const float w = measureText (OrvelLookAndFeel::getFont (2, 12.0f), text).getWidth();
    const float x0 = canvas.minimap != nullptr && canvas.minimap->isVisible() ? (float) canvas.minimap->getRight() + 8.0f : 8.0f;
    return { x0, 8.0f, w + 16.0f, 28.0f };
}

void NodeCanvas::Backdrop::paint (juce::Graphics& g)
{
    // This has to run first: it fills the items and changed parts handed to the underlay, and also
    // the curves and box images that paintArea goes through when the underlay calls back.
    collectItems();
    // paintBackground derives its grid origin from the same two functions; if they differed, the
    // grid would not sit where the underlay takes the content to be.
    const auto offset = Viewport::drawnPan (canvas.pan);
    const ScrollingUnderlay::View view { { canvasPixel (offset.x), canvasPixel (offset.y) },
                                         { canvas.getWidth(), canvas.getHeight() },
                                         getViewLook(),
                                         ThemePalette::getBackgroundColour().isOpaque() };
    underlay.paint (g, view, items, changedParts, [this] (juce::Graphics& area, const juce::RectangleList<int>& areas) { paintArea (area, areas); });
}

std::uint64_t NodeCanvas::Backdrop::getViewLook() const
{
    using U = ScrollingUnderlay;
    // Mixes in what changes the look of the whole picture: the zoom and the five theme colours
    // paintBackground uses. A further colour used there has to be added here, or a change of it
    // would leave this value the same.
    auto look = U::mix (0xcbf29ce484222325ull, canvas.zoom);
    for (const auto colour : { ThemePalette::getBackgroundColour(), ThemePalette::getTextColour(),
                               ThemePalette::getAccentColour(), ThemePalette::getSurfaceColour(),
                               ThemePalette::getHairlineColour() })
        look = U::mix (look, (std::uint64_t) colour.getARGB());
    return look;
}

void NodeCanvas::Backdrop::collectItems()
{
    items.clear();
    curves.clear();
    boxImages.clear();
    changedParts.clear();
    using U = ScrollingUnderlay;
    // Back to front, as the framework would paint them; a change of order draws them again.
    for (auto* child : canvas.getChildren())
    {
        if (! child->isVisible())
            continue;
        if (auto* cable = dynamic_cast<ConnectionComponent*> (child))
        {
            // Every cable on the canvas (the dragged one too) leaves its curve to the picture;
            // the canvas paints before its children, so the cable's own paint sees this first.
            cable->setCurveDrawnByOwner (true);
            // curves.size() before the push is the cable's own index, so two cables that swap
            // places both get a different look though neither has changed itself.
            items.push_back ({ (std::uintptr_t) cable, cable->getBounds(), U::mix (cable->getCurveLook(), (std::uint64_t) curves.size()) });
            curves.push_back (cable);
        }
        else if (auto* cache = dynamic_cast<BoxImageCache*> (child->getCachedComponentImage()); cache != nullptr && cache->isDrawnByOwner())
        {
            // Boxes are numbered apart from cables, because paintArea draws all curves before any
            // box and their order among each other makes no difference. Alpha and scale are mixed
            // in beside the cache's version, so a change of either gives the box a new look.
            auto look = U::mix (U::mix (cache->getVersion(), (std::uint64_t) boxImages.size()), child->getAlpha());
            for (const float v : { child->getTransform().mat00, child->getTransform().mat11 })
                look = U::mix (look, v);
            items.push_back ({ (std::uintptr_t) child, boxArea (*child), look });
            boxImages.push_back (child);
            // A part of the box drawn again (a meter, a playhead) draws only that part of the picture.
            cache->takeChangedParts (parts);
            // The parts are in the box's own unscaled coordinates, while the underlay works in
            // canvas pixels.
            for (const auto& r : parts)
                changedParts.add (boxArea (*child, r));
        }
    }

    // What stays in place on screen while the content pans, with ids no component can have.
    const auto fixed = [this] (std::uintptr_t id, juce::Rectangle<float> area, std::uint64_t look)
    {
        // The extra pixel leaves room for outlines and smoothed edges. The ids 1 to 7 used below
        // have to stay different from each other, as each names one item.
        items.push_back ({ id, area.getSmallestIntegerContainer().expanded (1), look });
    };
    if (canvas.gestures->isMarqueeActive())
    {
        const auto area = canvas.gestures->getMarqueeRectangle();
        // The unrounded rectangle goes into the look, so a move of less than a pixel is noticed
        // even when the rounded area stays the same.
        fixed (1, area, U::mix (U::mix (U::mix (U::mix (0, area.getX()), area.getY()), area.getWidth()), area.getHeight()));
    }
    if (canvas.viewedGroupId.isNotEmpty())
    {
        fixed (2, getGroupBannerArea(), (std::uint64_t) getGroupBannerText().hashCode64());
        const auto frame = canvas.getLocalBounds().toFloat();
        // The frame is given as four thin strips, so that its items cover only the edges; a single
        // rectangle around it would cover the whole canvas.
        fixed (3, frame.withHeight (1.0f), 0);
        fixed (4, frame.withTrimmedTop (frame.getHeight() - 1.0f), 0);
        fixed (5, frame.withWidth (1.0f), 0);
        fixed (6, frame.withTrimmedLeft (frame.getWidth() - 1.0f), 0);
    }
    // The overlay tints everything, so its item covers the whole canvas and the picture changes in
    // full when a drag arrives or leaves.
    if (canvas.fileDrops->isFileDragHovering())
        fixed (7, canvas.getLocalBounds().toFloat(), 0);
}

void NodeCanvas::Backdrop::paintArea (juce::Graphics& g, const juce::RectangleList<int>& areas)
{
    // The background goes first because it fills the whole clip and would cover anything drawn
    // earlier. The tests against areas below only skip cables and boxes that lie elsewhere; what
    // is drawn is still cut by the clip of g.
    paintBackground (g);
    // The curves and boxes as the framework would paint them: at their position (and in their
    // transform), clipped to their bounds.
    for (auto* cable : curves)
        if (areas.intersectsRectangle (cable->getBounds()))
        {
            // Origin and clip are restored after each cable, so the next one starts again from
            // canvas coordinates.
            juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (cable->getPosition());
            if (g.reduceClipRegion (cable->getLocalBounds()))
                cable->paintCurve (g);
        }
    for (auto* box : boxImages)
        if (areas.intersectsRectangle (boxArea (*box)))
            if (auto* cache = dynamic_cast<BoxImageCache*> (box->getCachedComponentImage()))
            {
                juce::Graphics::ScopedSaveState state (g);
                // The transform goes first because getBounds and getPosition are given in the
                // coordinates before it. Moving the origin before the transform would scale about
                // the wrong point and shift the box.
                g.addTransform (box->getTransform());
                if (g.reduceClipRegion (box->getBounds()))
                {
                    g.setOrigin (box->getPosition());
                    cache->paintImage (g);
                }
            }
}

void NodeCanvas::Backdrop::paintBackground (juce::Graphics& g)
{
    g.fillAll (ThemePalette::getBackgroundColour());

    const auto text = ThemePalette::getTextColour();
    const auto accent = ThemePalette::getAccentColour();
    const auto opacity = gridOpacities (canvas.zoom);
    if (opacity.major > 0.0f)
    {
        // Each dot is a whole-pixel 2 x 2 square at its grid point, placed by the view's
        // whole-pixel offset, so a strip drawn after a pan matches the grid drawn whole. Only the
        // dots inside the clip are drawn: a partial repaint costs a few dots.
        const auto clip = g.getClipBounds();
        // The offset is rounded once and added after each dot's own rounding, so a dot's place
        // relative to the origin does not depend on the pan. With s = 12.6, dot 3 always lies
        // round (36.8) = 37 pixels from it.
        const auto offset = Viewport::drawnPan (canvas.pan);
        const juce::Point<int> origin (canvasPixel (offset.x), canvasPixel (offset.y));
        const float s = canvas.zoom * gridMinorSpacing;
        const int step = opacity.minor > 0.0f ? 1 : gridMajorEvery;
        const float stride = (float) step * s;
        // Rounding down starts at or just before the clip, so no dot that reaches into it is
        // missed. With the clip at 100, the origin at 30 and a stride of 20, floor (68 / 20) is 3:
        // that dot, at 89, is cut away and the next, at 109, is the first to show.
        const int i0 = (int) std::floor ((float) (clip.getX() - 2 - origin.x) / stride) * step;
        const int j0 = (int) std::floor ((float) (clip.getY() - 2 - origin.y) / stride) * step;
        const auto minorColour = text.withAlpha (opacity.minor), majorColour = text.withAlpha (opacity.major);
        // Remembers which of the two colours is set, so the colour is changed only where major and
        // minor dots meet and not for each dot.
        bool majorSet = true;
        g.setColour (majorColour);
        for (int j = j0;; j += step)
        {
            const int y = origin.y + juce::roundToInt ((float) j * s - 1.0f);
            if (y >= clip.getBottom())
                break;
            const bool majorRow = j % gridMajorEvery == 0;
            for (int i = i0;; i += step)
            {
                const int x = origin.x + juce::roundToInt ((float) i * s - 1.0f);
                if (x >= clip.getRight())
                    break;
                const bool major = majorRow && i % gridMajorEvery == 0;
                if (! major && opacity.minor <= 0.0f)
                    continue;
                if (major != majorSet)
                {
                    g.setColour (major ? majorColour : minorColour);
                    majorSet = major;
                }
                g.fillRect (x, y, 2, 2);
            }
        }
    }

    // The rubber band belongs to the background pass, so cables and boxes are drawn over it. The
    // same holds for the group banner and the drop overlay below.
    if (canvas.gestures->isMarqueeActive())
    {
        const auto area = canvas.gestures->getMarqueeRectangle();
        g.setColour (accent.withAlpha (0.1f));
        g.fillRect (area);
        g.setColour (accent.withAlpha (0.5f));
        g.drawRect (area, 1.0f);
    }

    if (canvas.viewedGroupId.isNotEmpty())
    {
        g.setColour (accent);
        // The frame is one pixel thick, like the four strips collectItems reports for it; a
        // thicker frame needs thicker strips there.
        g.drawRect (canvas.getLocalBounds(), 1);

        const auto banner = getGroupBannerArea();
        g.setColour (ThemePalette::getSurfaceColour());
        g.fillRoundedRectangle (banner, 6.0f);
        g.setColour (ThemePalette::getHairlineColour());
        // The half pixel puts the one-pixel outline on whole pixels. 8.5 and 27 follow from the
        // banner's top of 8 and height of 28 in getGroupBannerArea and have to change with them.
        g.drawRoundedRectangle (banner.getX() + 0.5f, 8.5f, banner.getWidth() - 1.0f, 27.0f, 6.0f, 1.0f);
        g.setColour (text);
        g.setFont (OrvelLookAndFeel::getFont (2, 12.0f));
        // Trimming 8 on the left and taking 16 off the width gives back just the width measured
        // for the text.
        g.drawText (getGroupBannerText(), banner.withTrimmedLeft (8.0f).withWidth (banner.getWidth() - 16.0f),
                    juce::Justification::centredLeft, true);
    }

    if (canvas.fileDrops->isFileDragHovering())
    {
        g.setColour (accent.withAlpha (0.1f));
        g.fillAll();
        g.setColour (accent.withAlpha (0.5f));
        g.drawRect (canvas.getLocalBounds(), 3);
        g.setFont (OrvelLookAndFeel::getFont (2, 14.0f));
        g.drawText ("Drop file to create node", canvas.getLocalBounds(), juce::Justification::centred, true);
    }
}

} // namespace orvel
