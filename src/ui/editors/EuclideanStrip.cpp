/*
 * Draws a rhythm's steps as a row of dots and highlights the one being played. The play position
 * is polled instead of pushed, and a repaint is requested when it has moved since the last poll.
 * Painting reads the pattern and position afresh and works without a rhythm, in which case it
 * draws nothing.
 */
#include "ui/editors/TransformerEditorPanel.h"

#include "composition/transformers/rhythm/EuclideanRhythm.h"
#include "ui/lookandfeel/ThemePalette.h"

namespace orvel
{

TransformerEditorPanel::EuclideanStrip::EuclideanStrip (EuclideanRhythm* rhythmToShow)
    : euclideanRhythm (rhythmToShow)
{
    setTitle ("Euclidean Pattern");
    setInterceptsMouseClicks (false, false);
    startTimerHz (timerHz);
}

TransformerEditorPanel::EuclideanStrip::~EuclideanStrip()
{
    stopTimer();
}

// Centres a dot in its share of the width. With 8 steps in 160 x 24 a cell is 20 wide and the
// diameter is min (20, 17) = 17, so dot 0 starts at x 1.5, y 3.5. Cramped bounds give a diameter
// of 0.
juce::Rectangle<float> TransformerEditorPanel::EuclideanStrip::getDotBounds (int index, int numSteps, juce::Rectangle<float> bounds)
{
    if (numSteps <= 0)
        return {};
    const float cell = bounds.getWidth() / (float) numSteps;
    const float d = juce::jmax (0.0f, juce::jmin (bounds.getHeight() - 4.0f, cell - 3.0f));
    const float top = bounds.getY() + bounds.getHeight() / 2.0f - d / 2.0f;
    return { bounds.getX() + ((float) index + 0.5f) * cell - d / 2.0f, top, d, d };
}

void TransformerEditorPanel::EuclideanStrip::pollStepPosition()
{
    if (euclideanRhythm == nullptr)
        return;
    const int position = euclideanRhythm->getPlayPosition();
    if (position == lastDrawnStep)
        return;
    lastDrawnStep = position;
    repaint();
}

void TransformerEditorPanel::EuclideanStrip::paint (juce::Graphics& g)
{
    ++paintCount;
    if (euclideanRhythm == nullptr)
        return;

    // The pattern is replaced only on this thread; the position is the published atomic.
    const auto& pattern = euclideanRhythm->getPattern();
    const int n = (int) pattern.size();
    if (n == 0)
        return;
    const int p = euclideanRhythm->getPlayPosition();

    const auto accent = ThemePalette::getAccentColour();
    const auto rest = ThemePalette::getSecondaryTextColour();
    const auto bounds = getLocalBounds().toFloat();
    for (int i = 0; i < n; ++i)
    {
        // A position outside the pattern matches no dot, so nothing is highlighted.
        const bool current = i == p;
        const auto colour = pattern[(size_t) i] ? (current ? accent : accent.withAlpha (0.55f))
                                                : rest.withAlpha (current ? 0.7f : 0.25f);
        g.setColour (colour);
        g.fillEllipse (getDotBounds (i, n, bounds));
    }
}

} // namespace orvel
