/*
 * Draws the slicer's waveform, tints the slices that sound and marks where slices start. A refresh
 * first lets the base class follow the audio, then repaints while the mask of sounding slices is
 * not zero or when the activity count has changed. Painting asks the node for slices, audio length
 * and mask each time and keeps no copy of them. Slice starts are counted in samples, and dividing
 * by the buffer's length turns them into places across the body.
 */
#include "ui/canvas/boxes/samples/SlicerNodeComponent.h"

#include "composition/nodes/samples/Slicer.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

namespace orvel
{

namespace
{
SampleNodeAudio* audioOf (Slicer* slicer) noexcept
{
    return slicer != nullptr ? &slicer->sample : nullptr;
}
} // namespace

SlicerNodeComponent::SlicerNodeComponent (CompositionNode* nodeToShow)
    : SampleNodeComponent (nodeToShow, audioOf (dynamic_cast<Slicer*> (nodeToShow))), typed (dynamic_cast<Slicer*> (nodeToShow))
{
}

juce::Colour SlicerNodeComponent::getAccentColour() const
{
    return ThemePalette::getNodeTypeColour (8);
}

juce::Colour SlicerNodeComponent::getInputPortColour (int port) const
{
    // Notes trigger the slices; the second input takes the audio the node records.
    return colourForPortKind (port == 1 ? 1 : 0);
}

void SlicerNodeComponent::refreshSummary()
{
    // When the thumbnail has repainted, the rest waits for a later refresh. lastActivityCount is
    // left alone in that case, so the change is still found then and flashes.
    if (typed == nullptr || refreshThumbnail())
        return;
    if (typed->getActiveSliceMask() != 0)
        repaint();
    if (const int count = typed->getActivityCount(); count != lastActivityCount)
    {
        lastActivityCount = count;
        flashActivity();
        repaint();
    }
}

juce::StringArray SlicerNodeComponent::getBodyLines() const
{
    // The base class's text about missing audio goes first; slices are only asked about once there
    // is a waveform.
    if (auto lines = SampleNodeComponent::getBodyLines(); ! lines.isEmpty())
        return lines;
    if (typed != nullptr && hasWaveform() && typed->getSlices().empty())
        return { "No slices" };
    return {};
}

std::vector<float> SlicerNodeComponent::markerPositions (juce::Rectangle<float> area) const
{
    std::vector<float> xs;
    if (typed == nullptr)
        return xs;
    const auto slices = typed->getSlices();
    const auto samples = (double) typed->getAudioBuffer()->getNumSamples();
    // The first start gets no marker, so fewer than two slices leave nothing to place. An empty
    // buffer is turned away here before it becomes a divisor.
    if (slices.size() < 2 || ! (samples > 0.0))
        return xs;
    xs.reserve (slices.size() - 1);
    // With 1000 samples, starts at 0, 250 and 500 and an area 200 wide from x = 10, the markers
    // lie at 60 and 110.
    for (size_t i = 1; i < slices.size(); ++i)
        xs.push_back (area.getX() + (float) ((double) slices[i] / samples) * area.getWidth());
    return xs;
}

void SlicerNodeComponent::paintBody (juce::Graphics& g, juce::Rectangle<float> area)
{
    if (typed == nullptr || ! paintWaveform (g, area))
        return;

    const auto slices = typed->getSlices();
    const auto samples = (double) typed->getAudioBuffer()->getNumSamples();
    const auto colour = ThemePalette::getNodeTypeColour (8);
    if (slices.empty() || ! (samples > 0.0))
    {
        // Audio without slices plays nothing: the box says so under the waveform.
        g.setColour (ThemePalette::getSecondaryTextColour());
        g.setFont (OrvelLookAndFeel::getFont (1, 9.0f));
        // With slices but an empty buffer getBodyLines can be empty; StringArray then returns an
        // empty string for index 0 and no text appears.
        g.drawText (getBodyLines()[0], area.withTrimmedTop (std::max (0.0f, area.getHeight() - 12.0f)), juce::Justification::centredRight, true);
        return;
    }

    const auto x = [&] (double s) { return area.getX() + (float) (s / samples) * area.getWidth(); };
    const std::uint64_t sounding = typed->getActiveSliceMask();
    g.setColour (colour.withAlpha (0.35f));
    // Bit i of the mask stands for slice i. The limit of 64 keeps the shift within the width of
    // the mask, so later slices are not tinted.
    for (size_t i = 0; i < slices.size() && i < 64; ++i)
        if ((sounding >> i) & 1u)
        {
            // A slice reaches to the start of the next one, the last to the end of the audio. Both
            // edges are held inside the area and right is never less than left, so the width
            // cannot be negative.
            const double end = i + 1 < slices.size() ? (double) slices[i + 1] : samples;
            const float left = juce::jlimit (area.getX(), area.getRight(), x ((double) slices[i]));
            const float right = juce::jlimit (left, area.getRight(), x (end));
            g.fillRect (juce::Rectangle<float> (left, area.getY(), right - left, area.getHeight()));
        }

    g.setColour (colour.withAlpha (0.6f));
    // Markers outside the area are dropped and not moved to its edge, where they would show a
    // start that is not there.
    for (const float mx : markerPositions (area))
        if (mx >= area.getX() && mx <= area.getRight())
            g.drawLine (mx, area.getY(), mx, area.getBottom(), 1.0f);
}

} // namespace orvel
