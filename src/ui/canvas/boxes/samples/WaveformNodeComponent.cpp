/*
 * Draws a playhead for each playing lane over the waveform and repaints as little as possible
 * while they move. refreshSummary stores the positions that changed in shownPositions and asks for
 * narrow strips, and paintBody draws from those stored values. paintedBodyArea, set by each paint,
 * tells the refresh where the strips lie; until the first paint the whole box is asked for
 * instead.
 */
#include "ui/canvas/boxes/samples/WaveformNodeComponent.h"

#include "composition/nodes/samples/Waveform.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <cmath>

namespace orvel
{

namespace
{
SampleNodeAudio* audioOf (Waveform* waveform) noexcept
{
    return waveform != nullptr ? &waveform->sample : nullptr;
}
} // namespace

WaveformNodeComponent::WaveformNodeComponent (CompositionNode* nodeToShow)
    : SampleNodeComponent (nodeToShow, audioOf (dynamic_cast<Waveform*> (nodeToShow))), typed (dynamic_cast<Waveform*> (nodeToShow))
{
}

int WaveformNodeComponent::getNumOutputs() const
{
    return typed != nullptr && typed->outputRouting == 1 ? Waveform::numLanes : 1;
}

juce::Colour WaveformNodeComponent::getAccentColour() const
{
    return ThemePalette::getNodeTypeColour (7);
}

juce::Colour WaveformNodeComponent::getOutputPortColour (int port) const
{
    return getNumOutputs() > 1 ? getLaneColour (port) : SampleNodeComponent::getOutputPortColour (port);
}

void WaveformNodeComponent::refreshSummary()
{
    // When the thumbnail has repainted the whole box, the stored positions stay as they were, so a
    // later refresh still knows where the old lines were drawn.
    if (typed == nullptr || refreshThumbnail())
        return;

    const auto positions = typed->getLanePositions();
    for (size_t lane = 0; lane < positions.size(); ++lane)
    {
        const double before = shownPositions[lane], after = positions[lane];
        // The negated test also skips a difference that is not a number, since such a comparison
        // is false.
        if (! (std::abs (after - before) > 1.0e-9))
            continue;
        // before is a copy, so the old strip can still be found after this store. For p = 0.5 in
        // an area 200 wide from x = 10 the line is at 110 and the strip runs from 107.5 to 112.5,
        // rounded outwards to 107 and 113.
        shownPositions[lane] = after;
        if (paintedBodyArea.isEmpty())
        {
            repaint();
            continue;
        }
        // The line is 2 units wide: a strip around its old and its new place.
        for (const double p : { before, after })
            if (p > 0.0 && std::isfinite (p))
                repaint (juce::Rectangle<float> (paintedBodyArea.getX() + (float) p * paintedBodyArea.getWidth() - 2.5f,
                                                 paintedBodyArea.getY() - 1.0f, 5.0f, paintedBodyArea.getHeight() + 2.0f)
                             .getSmallestIntegerContainer());
    }
}

void WaveformNodeComponent::paintBody (juce::Graphics& g, juce::Rectangle<float> area)
{
    if (typed == nullptr)
        return;
    // Stored before the early return, so the refresh knows the body area even when there was no
    // waveform to draw.
    paintedBodyArea = area;
    if (! paintWaveform (g, area))
        return;

    for (int lane = 0; lane < Waveform::numLanes; ++lane)
    {
        const double p = shownPositions[(size_t) lane];
        // Relaxed order is enough because the flag only decides whether this line is drawn.
        // Position 0 counts as no playhead.
        if (! typed->getLane (lane).enabled.load (std::memory_order_relaxed) || ! (p > 0.0))
            continue;
        const float x = area.getX() + (float) std::min (p, 1.0) * area.getWidth();
        g.setColour (getLaneColour (lane).withAlpha (0.7f));
        g.drawLine (x, area.getY(), x, area.getBottom(), 2.0f);
    }
}

} // namespace orvel
