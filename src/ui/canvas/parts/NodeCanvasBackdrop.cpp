// What the canvas draws beneath its children: background, dot grid, rubber band, group banner
// and file-drop overlay.

#include "ui/canvas/parts/NodeCanvasBackdrop.h"

#include "composition/nodes/CompositionNode.h"
#include "core/project/OrvelProject.h"
#include "ui/canvas/MinimapOverlay.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/lookandfeel/UiHelpers.h"

#include <cmath>

namespace orvel
{

namespace
{
constexpr float gridMinorSpacing = 20.0f;
constexpr int gridMajorEvery = 5;
} // namespace

NodeCanvas::GridOpacities NodeCanvas::Backdrop::gridOpacities (float zoomToUse) noexcept
{
    const float s = zoomToUse * gridMinorSpacing;
    GridOpacities o;
    o.minor = s >= 8.0f ? std::min ((s - 8.0f) / 8.0f, 1.0f) * 0.045f : 0.0f;
    o.major = 5.0f * s >= 8.0f ? std::min ((5.0f * s - 8.0f) / 8.0f, 1.0f) * 0.085f : 0.0f;
    return o;
}

void NodeCanvas::Backdrop::collectGridDots (float zoomToUse, juce::Point<float> panToUse, int width, int height,
                                  juce::RectangleList<float>& minorDots, juce::RectangleList<float>& majorDots)
{
    const auto opacity = gridOpacities (zoomToUse);
    if (opacity.major <= 0.0f)
        return;

    const float s = zoomToUse * gridMinorSpacing;
    const int step = opacity.minor > 0.0f ? 1 : gridMajorEvery;
    const float stride = (float) step * s;
    const int i0 = (int) std::ceil ((-1.0f - panToUse.x) / stride) * step;
    const int j0 = (int) std::ceil ((-1.0f - panToUse.y) / stride) * step;

    // Squares of 2 x 2 pixels centred on the grid points, which stay fixed to the content.
    for (int j = j0;; j += step)
    {
        const float y = (float) j * s + panToUse.y - 1.0f;
        if (y >= (float) height)
            break;
        const bool majorRow = j % gridMajorEvery == 0;
        for (int i = i0;; i += step)
        {
            const float x = (float) i * s + panToUse.x - 1.0f;
            if (x >= (float) width)
                break;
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
    const float w = measureText (OrvelLookAndFeel::getFont (2, 12.0f), text).getWidth();
    const float x0 = canvas.minimap != nullptr && canvas.minimap->isVisible() ? (float) canvas.minimap->getRight() + 8.0f : 8.0f;
    return { x0, 8.0f, w + 16.0f, 28.0f };
}

void NodeCanvas::Backdrop::paint (juce::Graphics& g)
{
    g.fillAll (ThemePalette::getBackgroundColour());

    const auto text = ThemePalette::getTextColour();
    const auto accent = ThemePalette::getAccentColour();
    const auto opacity = gridOpacities (canvas.zoom);
    if (opacity.major > 0.0f)
    {
        // Only the part of the grid inside the clip is collected: a partial repaint (a moving
        // particle, a hovered port) then costs a few dots instead of the whole canvas.
        const auto clip = g.getClipBounds();
        const juce::Point<float> shift ((float) clip.getX(), (float) clip.getY());
        const float s = canvas.zoom * gridMinorSpacing * gridMajorEvery;
        // Keep the grid's phase: shift the origin by whole major cells only.
        const juce::Point<float> cells (std::floor (shift.x / s), std::floor (shift.y / s));
        const auto origin = cells * s;
        juce::RectangleList<float> minorDots, majorDots;
        collectGridDots (canvas.zoom, canvas.pan - origin, clip.getRight() - (int) origin.x + 1, clip.getBottom() - (int) origin.y + 1, minorDots, majorDots);
        // Each dot is filled as a whole-pixel square: one list of thousands of fractional
        // squares makes the renderer build a scanline table as large as the canvas.
        const auto fillDots = [&g, origin] (const juce::RectangleList<float>& dots, juce::Colour colour)
        {
            g.setColour (colour);
            for (const auto& r : dots)
                g.fillRect (juce::Rectangle<int> (juce::roundToInt (r.getX() + origin.x), juce::roundToInt (r.getY() + origin.y), 2, 2));
        };
        if (opacity.minor > 0.0f)
            fillDots (minorDots, text.withAlpha (opacity.minor));
        fillDots (majorDots, text.withAlpha (opacity.major));
    }

    if (canvas.marqueeActive)
    {
        const auto area = canvas.getMarqueeRectangle();
        g.setColour (accent.withAlpha (0.1f));
        g.fillRect (area);
        g.setColour (accent.withAlpha (0.5f));
        g.drawRect (area, 1.0f);
    }

    if (canvas.viewedGroupId.isNotEmpty())
    {
        g.setColour (accent);
        g.drawRect (canvas.getLocalBounds(), 1);

        const auto banner = getGroupBannerArea();
        g.setColour (ThemePalette::getSurfaceColour());
        g.fillRoundedRectangle (banner, 6.0f);
        g.setColour (ThemePalette::getHairlineColour());
        g.drawRoundedRectangle (banner.getX() + 0.5f, 8.5f, banner.getWidth() - 1.0f, 27.0f, 6.0f, 1.0f);
        g.setColour (text);
        g.setFont (OrvelLookAndFeel::getFont (2, 12.0f));
        g.drawText (getGroupBannerText(), banner.withTrimmedLeft (8.0f).withWidth (banner.getWidth() - 16.0f),
                    juce::Justification::centredLeft, true);
    }

    if (canvas.fileDragHover)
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
