/*
 * Draws a small waveform outline as a button and reports clicks on it through onClick. The
 * waveform number is fixed at construction and picks both the tooltip and the path from
 * makeShape(). Hovering is tracked here and repaints, while selected and colour are only read
 * here, so code that changes them must also ask for a repaint.
 */
#include "ui/modulation/cards/WaveformGlyph.h"

#include "ui/lookandfeel/ThemePalette.h"

#include <cmath>

namespace orvel::sourceCardKinds
{

WaveformGlyph::WaveformGlyph (int waveformNumber) : waveform (waveformNumber)
{
    static const char* const names[] = { "Sine", "Triangle", "Square", "Saw", "Reverse Saw", "Random" };
    // The clamp keeps the index within the six names; a number above 5 reads "Random", which is
    // also what makeShape() draws for it.
    setTooltip (names[juce::jlimit (0, 5, waveform)]);
}

void WaveformGlyph::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void WaveformGlyph::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void WaveformGlyph::mouseUp (const juce::MouseEvent& e)
{
    if (! onClick || e.mouseWasDraggedSinceMouseDown())
        return;
    const auto p = e.position;
    // The component that was pressed also gets the release when the mouse has moved off it, so the
    // position is checked before it counts as a click.
    if (p.x >= 0.0f && p.x < (float) getWidth() && p.y >= 0.0f && p.y < (float) getHeight())
        onClick();
}

juce::Path WaveformGlyph::makeShape (int waveformNumber, juce::Rectangle<float> box)
{
    // A negative size counts as zero, so the shape collapses instead of being mirrored.
    const float x0 = box.getX(), y0 = box.getY(), w = juce::jmax (0.0f, box.getWidth()),
                h = juce::jmax (0.0f, box.getHeight());
    const float mid = y0 + h * 0.5f, bottom = y0 + h;
    juce::Path p;
    switch (waveformNumber)
    {
        case 0:
            p.startNewSubPath (x0, mid);
            for (int i = 1; i <= 23; ++i)
            {
                const float t = (float) i / 23.0f;
                // The wave fills 80 percent of the height: in a box 20 high starting at 0, it
                // swings between 2 and 18.
                p.lineTo (x0 + t * w, mid - 0.4f * h * std::sin (juce::MathConstants<float>::twoPi * t));
            }
            break;
        case 1:
            p.startNewSubPath (x0, mid);
            p.lineTo (x0 + 0.25f * w, y0);
            p.lineTo (x0 + 0.75f * w, bottom);
            p.lineTo (x0 + w, mid);
            break;
        case 2:
            p.startNewSubPath (x0, bottom);
            p.lineTo (x0, y0);
            p.lineTo (x0 + 0.5f * w, y0);
            p.lineTo (x0 + 0.5f * w, bottom);
            p.lineTo (x0 + w, bottom);
            p.lineTo (x0 + w, y0);
            break;
        case 3:
            p.startNewSubPath (x0, bottom);
            p.lineTo (x0 + w, y0);
            p.lineTo (x0 + w, bottom);
            break;
        case 4:
            p.startNewSubPath (x0, y0);
            p.lineTo (x0 + w, bottom);
            p.lineTo (x0, bottom);
            break;
        default:
        {
            // Fixed levels, as fractions of the height from the top, so the picture is the same at
            // every repaint.
            const float levels[] = { 0.7f, 0.3f, 0.55f, 0.15f, 0.65f, 0.4f };
            const float s = w / 6.0f;
            p.startNewSubPath (x0, y0 + levels[0] * h);
            for (int k = 1; k <= 6; ++k)
            {
                // Each pass draws a plateau, then the jump to the next level. In a box of 60 by 20
                // the first plateau lies at y = 14 up to x = 10, then jumps to y = 6. The sixth
                // has no level after it, hence the test below.
                p.lineTo (x0 + (float) k * s, y0 + levels[k - 1] * h);
                if (k < 6)
                    p.lineTo (x0 + (float) k * s, y0 + levels[k] * h);
            }
            break;
        }
    }
    return p;
}

void WaveformGlyph::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced (1.0f);
    juce::Colour stroke;
    // Selection wins over hovering, which changes just the unselected background.
    if (selected)
    {
        g.setColour (colour.withAlpha (0.85f));
        stroke = ThemePalette::getBackgroundColour();
    }
    else
    {
        g.setColour (ThemePalette::getModulationOutlineColour().withAlpha (hovered ? 0.5f : 0.25f));
        stroke = ThemePalette::getTextColour();
    }
    g.fillRoundedRectangle (area, 4.0f);

    const auto box = area.reduced (5.0f);
    g.setColour (stroke);
    g.strokePath (makeShape (waveform, box),
                  juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

} // namespace orvel::sourceCardKinds
