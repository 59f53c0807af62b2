/*
 * Draws the shared parts of the input and output boxes and leaves the wording to subclasses
 * through virtual hooks. A refresh compares the node's activity count with the last one seen and
 * flashes on a change; painting shows a glow behind the tag while the activity level is above
 * zero. Painting and the body lines take the same branch: the tag, then either two text lines or
 * the kind's own replacement. Both stop early when the shown node is null, which lets subclasses
 * use their typed pointer in the line hooks without a check.
 */
#include "ui/canvas/boxes/IoNodeComponent.h"

#include "composition/nodes/CompositionNode.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

namespace orvel
{

IoNodeComponent::IoNodeComponent (CompositionNode* nodeToShow, CompositionNode* shownNode, int numInputs, int numOutputs, int entry)
    : NodeComponent (nodeToShow), shown (shownNode), inputs (numInputs), outputs (numOutputs), accentEntry (entry)
{
    setSize (140, 90);
}

juce::Colour IoNodeComponent::getAccentColour() const
{
    return ThemePalette::getNodeTypeColour (accentEntry);
}

void IoNodeComponent::refreshSummary()
{
    if (shown == nullptr)
        return;
    const int count = shown->getActivityCount();
    // Any difference counts, so several events between two polls give a single flash.
    if (count != lastActivityCount)
    {
        lastActivityCount = count;
        flashActivity();
        repaint();
    }
}

juce::StringArray IoNodeComponent::getBodyLines() const
{
    if (shown == nullptr)
        return {};
    juce::StringArray lines { getTag() };
    if (drawsTextLines())
    {
        lines.add (getFirstLine());
        lines.add (getSecondLine());
    }
    else
    {
        lines.addArray (getLinesInsteadOfText());
    }
    return lines;
}

void IoNodeComponent::paintBody (juce::Graphics& g, juce::Rectangle<float> area)
{
    if (shown == nullptr)
        return;

    const float xB = area.getX() + 8.0f, yB = area.getY() + 4.0f;
    const float wB = std::max (0.0f, area.getWidth() - 16.0f);
    // The tag row takes at most 20 px: an area 60 high gives 20, puts the 16 px pill 2 px down and
    // leaves 32 for the text.
    const float hB = std::min (std::max (0.0f, area.getHeight() - 8.0f), 20.0f);
    const float q = getTagWidth();
    const juce::Point<float> p (xB + (wB - q) * 0.5f, yB + (hB - 16.0f) * 0.5f);
    const bool osc = usesOscLook();

    if (activityLevel > 0.0f)
    {
        g.setColour (ThemePalette::getAccentColour().withAlpha (0.4f * activityLevel));
        g.fillRoundedRectangle (p.x - 3.0f, p.y - 3.0f, q + 6.0f, 22.0f, 4.0f);
    }

    const float e = hasWidePillMargin() ? 4.0f : 2.0f;
    const auto fill = getPillColour().brighter (0.3f);
    const juce::Rectangle<float> pill (p.x - e, p.y, q + 2.0f * e, 16.0f);
    g.setColour (fill);
    g.fillRoundedRectangle (pill, 3.0f);
    g.setColour (ThemePalette::getContrastingTextColour (fill));
    g.setFont (OrvelLookAndFeel::getFont (4, osc ? 9.0f : 10.0f));
    g.drawText (getTag(), pill, juce::Justification::centred, false);

    if (! drawsTextLines())
    {
        paintInsteadOfLines (g, area);
        return;
    }

    float r1 = std::max (0.0f, area.getHeight() - 8.0f) - hB;
    float y1 = yB + hB;
    if (osc)
    {
        const float gap = std::min (r1, 2.0f);
        y1 += gap;
        r1 -= gap;
    }
    // Heights are clipped to what remains: 32 px give lines of 14 and 12, and a short box gets
    // flatter lines.
    const float h1 = std::min (r1, 14.0f);

    g.setColour (ThemePalette::getTextColour().withAlpha (0.8f));
    g.setFont (OrvelLookAndFeel::getFont (4, osc ? 10.0f : 11.0f));
    g.drawText (getFirstLine(), juce::Rectangle<float> (xB, y1, wB, h1), juce::Justification::centred, true);

    g.setColour (ThemePalette::getSecondaryTextColour());
    g.setFont (OrvelLookAndFeel::getFont (osc ? 1u : 4u, getSecondLineHeight()));
    g.drawText (getSecondLine(), juce::Rectangle<float> (xB, y1 + h1, wB, std::min (r1 - h1, 12.0f)),
                juce::Justification::centred, true);
}

} // namespace orvel
