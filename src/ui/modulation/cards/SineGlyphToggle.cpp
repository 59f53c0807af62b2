/*
 * Lets the base class paint the toggle first, then strokes one full sine period over its centre,
 * in the background colour while on and the text colour while off.
 */
#include "ui/modulation/cards/SineGlyphToggle.h"

#include "ui/lookandfeel/ThemePalette.h"

#include <cmath>

namespace orvel::sourceCardKinds
{

void SineGlyphToggle::paint (juce::Graphics& g)
{
    GlyphToggle::paint (g);
    const auto area = getLocalBounds().toFloat().reduced (1.0f);
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;
    // The glyph follows the height until the cap: 22 pixels high leaves 20, so size 11 and a box
    // of 15.4 by 7.7.
    const float size = juce::jmin (14.0f, 0.55f * area.getHeight());
    const auto box = juce::Rectangle<float> (size * 1.4f, size * 0.7f).withCentre (area.getCentre());
    juce::Path wave;
    wave.startNewSubPath (box.getX(), box.getCentreY());
    for (int i = 1; i <= 16; ++i)
    {
        const float t = (float) i / 16.0f;
        // Subtracted because y grows downwards, so the first half period rises.
        wave.lineTo (box.getX() + t * box.getWidth(),
                     box.getCentreY() - 0.5f * box.getHeight() * std::sin (juce::MathConstants<float>::twoPi * t));
    }
    g.setColour (on ? ThemePalette::getBackgroundColour() : ThemePalette::getTextColour());
    g.strokePath (wave, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}


} // namespace orvel::sourceCardKinds
