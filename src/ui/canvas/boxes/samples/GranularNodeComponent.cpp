/*
 * Lays a line at the grain position over the waveform that the base class draws. The constructor
 * and the refresh store the position in shownPosition, and painting uses only that stored value. A
 * negative value means there is no position, and no line is drawn.
 */
#include "ui/canvas/boxes/samples/GranularNodeComponent.h"

#include "composition/nodes/samples/Granular.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <cmath>

namespace orvel
{

namespace
{
SampleNodeAudio* audioOf (Granular* granular) noexcept
{
    return granular != nullptr ? &granular->sample : nullptr;
}
} // namespace

// The base class is built before typed, so the cast is made once for each; passing typed to the
// base would read it before it is set.
GranularNodeComponent::GranularNodeComponent (CompositionNode* nodeToShow)
    : SampleNodeComponent (nodeToShow, audioOf (dynamic_cast<Granular*> (nodeToShow))), typed (dynamic_cast<Granular*> (nodeToShow))
{
    shownPosition = currentPosition();
}

juce::Colour GranularNodeComponent::getAccentColour() const
{
    return ThemePalette::getNodeTypeColour (11);
}

float GranularNodeComponent::currentPosition() const
{
    if (typed == nullptr)
        return -1.0f;
    const auto* position = typed->findParameter ("position");
    return position != nullptr ? position->getEffectiveValue() : -1.0f;
}

void GranularNodeComponent::refreshSummary()
{
    if (typed == nullptr)
        return;
    // The result is ignored here, so activity and position are followed even while the audio is
    // still being read.
    refreshThumbnail();
    if (const int count = typed->getActivityCount(); count != lastActivityCount)
    {
        lastActivityCount = count;
        flashActivity();
        repaint();
    }
    // Modulation moves the position while the clock runs: the line follows it.
    if (const float p = currentPosition(); std::abs (p - shownPosition) > 1.0e-4f)
    {
        // The comparison is with the last stored value, so a drift in steps below 0.0001 adds up
        // until it shows.
        shownPosition = p;
        repaint();
    }
}

void GranularNodeComponent::paintBody (juce::Graphics& g, juce::Rectangle<float> area)
{
    // paintWaveform draws as it is tested, so it has to come before the position test: a node
    // without a position still gets its waveform or the missing-audio text.
    if (typed == nullptr || ! paintWaveform (g, area) || shownPosition < 0.0f)
        return;
    const float x = area.getX() + juce::jlimit (0.0f, 1.0f, shownPosition) * area.getWidth();
    g.setColour (ThemePalette::getNodeTypeColour (11).withAlpha (0.7f));
    g.drawLine (x, area.getY(), x, area.getBottom(), 1.5f);
}

} // namespace orvel
