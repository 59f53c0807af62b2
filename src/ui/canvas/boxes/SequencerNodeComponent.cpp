/*
 * Draws the end mode and a grid of steps straight from the sequencer. refreshSummary keeps the
 * last step only to notice a change and start a flash; paintBody asks the node again for the
 * position, the steps and their validity. stepFillFor and modeLineFor are static and work from
 * their arguments and the theme, so they need no node.
 */
#include "ui/canvas/boxes/SequencerNodeComponent.h"

#include "composition/nodes/Sequencer.h"
#include "ui/lookandfeel/ThemePalette.h"

namespace orvel
{

SequencerNodeComponent::SequencerNodeComponent (CompositionNode* nodeToShow)
    : NodeComponent (nodeToShow), typed (dynamic_cast<Sequencer*> (nodeToShow))
{
    setSize (160, 100);
}

juce::Colour SequencerNodeComponent::getAccentColour() const
{
    return ThemePalette::getControlPortColour();
}

void SequencerNodeComponent::refreshSummary()
{
    if (typed == nullptr)
        return;
    // The cache starts at -1, so a new box flashes once; the fade's repaints redraw the grid.
    const int step = typed->getPosition();
    if (step != lastStep)
    {
        lastStep = step;
        flashActivity();
    }
}

juce::String SequencerNodeComponent::modeLineFor (int endMode)
{
    const char* names[] = { "Loop", "Hold", "Jump" };
    // The range test guards the array index; another value leaves the text after the colon empty.
    return juce::String ("Mode: ") + (endMode >= 0 && endMode <= 2 ? names[endMode] : "");
}

juce::Colour SequencerNodeComponent::stepFillFor (int state, bool valid, bool current)
{
    // The order of the tests sets the priority. A filled but invalid step is handled first, so
    // when current it takes the current-step colour at alpha 0.5 and not the accent colour.
    // Validity has no effect on an empty step, whose state is negative.
    if (state >= 0 && ! valid)
        return current ? ThemePalette::getSequencerCurrentStepColour().withAlpha (0.5f)
                       : ThemePalette::getSequencerStepColour().withAlpha (0.35f);
    if (current)
        return ThemePalette::getAccentColour().withAlpha (0.6f);
    return state < 0 ? ThemePalette::getFieldBackgroundColour() : ThemePalette::getToggleOffColour();
}

juce::StringArray SequencerNodeComponent::getBodyLines() const
{
    if (typed == nullptr)
        return {};
    juce::StringArray lines { modeLineFor (typed->getEndMode()) };
    // State 0 becomes "A" and state 2 "C". Empty steps are skipped, so a line's place in the list
    // is not its step number.
    for (int s = 0; s < Sequencer::numSteps; ++s)
        if (const int st = typed->getStep (s); st >= 0)
            lines.add (juce::String::charToString ((juce::juce_wchar) ('A' + st)));
    return lines;
}

void SequencerNodeComponent::paintBody (juce::Graphics& g, juce::Rectangle<float> area)
{
    if (typed == nullptr)
        return;

    const float m = std::min (area.getHeight(), 12.0f);
    g.setColour (ThemePalette::getSecondaryTextColour());
    g.setFont (getTitleFont (9.0f));
    g.drawText (modeLineFor (typed->getEndMode()), juce::Rectangle<float> (area.getX(), area.getY(), area.getWidth(), m),
                juce::Justification::centredLeft, true);

    // The mode line takes up to 12 units and the grid gets the rest less a margin of 2 on each
    // side. An area of 140 x 80 gives cells 136 / 8 = 17 wide and 64 / 4 = 16 high.
    const float gx = area.getX() + 2.0f, gy = area.getY() + m + 2.0f;
    const float cw = std::max (0.0f, area.getWidth() - 4.0f) / 8.0f;
    const float ch = std::max (0.0f, area.getHeight() - m - 4.0f) / 4.0f;
    // Read once before the loop, so a step change during painting cannot light two cells.
    const int current = typed->getPosition();
    const auto letterFont = getTitleFont (8.0f);

    for (int s = 0; s < Sequencer::numSteps; ++s)
    {
        // Steps run row by row: step 13 is row 1, column 5. The 8 columns here and the 4 rows in
        // ch are fixed numbers, so changing numSteps means changing them too.
        const int r = s / 8, c = s % 8;
        const juce::Rectangle<float> cell (gx + (float) c * cw + 0.5f, gy + (float) r * ch + 0.5f, cw - 1.0f, ch - 1.0f);
        const int st = typed->getStep (s);
        const bool valid = typed->isStepValid (s);
        g.setColour (stepFillFor (st, valid, s == current));
        g.fillRoundedRectangle (cell, 2.0f);
        if (st >= 0)
        {
            g.setColour ((valid ? ThemePalette::getTextColour() : ThemePalette::getSequencerStepTextColour()).withAlpha (0.8f));
            g.setFont (letterFont);
            g.drawText (juce::String::charToString ((juce::juce_wchar) ('A' + st)), cell, juce::Justification::centred, false);
        }
    }
}

} // namespace orvel
