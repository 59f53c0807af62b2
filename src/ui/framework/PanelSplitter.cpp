/*
 * Draws the divider line and turns a sideways drag into a clamped panel size, which it only
 * reports through onSizeChanged.
 */
#include "ui/framework/PanelSplitter.h"

#include "ui/lookandfeel/ThemePalette.h"

namespace orvel
{

PanelSplitter::PanelSplitter()
{
    setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
}

void PanelSplitter::paint (juce::Graphics& g)
{
    const float lineWidth = (float) juce::jmin (getWidth(), 2);
    g.setColour (ThemePalette::getModulationOutlineColour().withAlpha (hovered ? 0.7f : 0.3f));
    g.fillRect ((float) getWidth() / 2.0f - lineWidth / 2.0f, 6.0f, lineWidth, (float) getHeight() - 12.0f);
}

void PanelSplitter::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void PanelSplitter::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void PanelSplitter::mouseDown (const juce::MouseEvent&)
{
    // Later drag events measure from this snapshot; measuring from currentSize, which the owner
    // updates meanwhile, would count the same distance repeatedly.
    dragStartSize = currentSize;
}

void PanelSplitter::mouseDrag (const juce::MouseEvent& e)
{
    const auto distance = (juce::int64) juce::roundToInt (e.position.x - e.mouseDownPosition.x);
    // With the default limits, 400 dragged 50 left gives 450; dragged 200 right, 200 becomes 280.
    const auto size = juce::jmax (juce::jmin ((juce::int64) dragStartSize - distance, (juce::int64) maxSize), (juce::int64) minSize);
    if (onSizeChanged)
        onSizeChanged ((int) size);
}

} // namespace orvel
