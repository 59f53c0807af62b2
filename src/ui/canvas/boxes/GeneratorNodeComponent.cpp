/*
 * Shows a generator's playback on its canvas box. refreshSummary polls the playhead, flashes on
 * new activity and stores the position for the next paint; paintBody then stacks the text lines, a
 * chart of weights and a progress bar into its area. Scale and rhythm are read from the active
 * state while painting and are not kept here.
 */
#include "ui/canvas/boxes/GeneratorNodeComponent.h"

#include "composition/sources/Generator.h"
#include "ui/lookandfeel/ThemePalette.h"

namespace orvel
{

GeneratorNodeComponent::GeneratorNodeComponent (CompositionNode* nodeToShow)
    : NodeComponent (nodeToShow), typed (dynamic_cast<Generator*> (nodeToShow))
{
    setSize (160, 110);
}

juce::Colour GeneratorNodeComponent::getAccentColour() const
{
    return ThemePalette::getNodeTypeColour (1);
}

void GeneratorNodeComponent::refreshSummary()
{
    if (typed == nullptr)
        return;

    const auto [n, pos] = typed->getPlayheadProgress();
    // One flash per onset after silence, however long the notes keep sounding.
    if (n > 0 && previousSoundingNotes == 0)
        flashActivity();
    // Updated on each poll after the test above, so the next rise from 0 is seen: counts of 0, 2,
    // 3, 0, 1 flash twice.
    previousSoundingNotes = n;

    if (std::abs (pos - position) > 0.0001 || n != soundingNotes)
    {
        position = pos;
        soundingNotes = n;
        repaint();
    }
}

juce::StringArray GeneratorNodeComponent::getBodyLines() const
{
    if (typed == nullptr)
        return {};
    const auto& state = typed->getState (typed->getActiveState());
    return { "Scale: " + state.scale.scaleName, "Rhythm: " + state.rhythm.patternName };
}

void GeneratorNodeComponent::paintBody (juce::Graphics& g, juce::Rectangle<float> area)
{
    if (typed == nullptr)
        return;

    const auto lines = getBodyLines();
    float y = area.getY(), rest = area.getHeight();
    g.setColour (ThemePalette::getSecondaryTextColour());
    g.setFont (getTitleFont (9.0f));
    for (const auto& line : lines)
    {
        // Takes at most what is left, so in a low area the later lines shrink to nothing instead
        // of running past its bottom.
        const float h = std::min (rest, 12.0f);
        g.drawText (line, juce::Rectangle<float> (area.getX(), y, area.getWidth(), h), juce::Justification::centredLeft, true);
        y += h;
        rest -= h;
    }

    const float band = std::min (rest, 20.0f);
    const auto& weights = typed->getState (typed->getActiveState()).scale.degreeWeights;
    if (! weights.empty())
    {
        const float cell = area.getWidth() / (float) weights.size();
        const auto accent = ThemePalette::getAccentColour();
        for (size_t k = 0; k < weights.size(); ++k)
        {
            const float w = juce::jlimit (0.0f, 1.0f, weights[k]);
            g.setColour (accent.withAlpha (0.5f + 0.5f * w));
            // Bars stand on the band's lower edge: a weight of 0.25 in a band of 20 is 5 high and
            // starts 15 down.
            g.fillRect (area.getX() + (float) k * cell + 1.0f, y + band - w * band, cell - 2.0f, w * band);
        }
    }
    y += band;
    rest -= band;

    const float b = std::min (rest, 4.0f);
    // Anchored to the bottom of the area, not to y, so spare height falls between chart and bar.
    const float top = area.getBottom() - b;
    g.setColour (ThemePalette::getFieldBackgroundColour());
    g.fillRoundedRectangle (area.getX(), top, area.getWidth(), b, 2.0f);
    g.setColour (ThemePalette::getAccentColour());
    g.fillRoundedRectangle (area.getX(), top, juce::jlimit (0.0f, area.getWidth(), (float) position * area.getWidth()), b, 2.0f);
}

} // namespace orvel
