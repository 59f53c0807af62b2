/*
 * Lays out by consuming one rectangle from the top, so each part starts where the previous cut
 * ended and the remainder becomes the return value. No state is kept between calls.
 */
#include "ui/editors/shared/ClipEditorFrame.h"

#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/widgets/StateSelector.h"

namespace orvel
{

void ClipEditorFrame::setUpLengthLabel (juce::Label& label)
{
    label.setText ("Length", juce::dontSendNotification);
    label.setFont (OrvelLookAndFeel::getFont (1, 12.0f));
}

juce::Rectangle<int> ClipEditorFrame::layOutTop (juce::Rectangle<int> content, StateSelector& stateSelector, const ToolbarFlow& toolbar,
                                                 std::span<juce::Component* const> items, juce::Label& lengthLabel,
                                                 juce::Slider& lengthSlider)
{
    // The callback below indexes items with the flow's own index, so both must have the same
    // length.
    jassert (items.size() == toolbar.size());
    const int X = content.getX(), W = content.getWidth();
    auto area = content;
    // Clamped to the height left: when the content is too short, later cuts shrink to zero and the
    // returned rectangle ends up empty.
    const auto cutTop = [&area] (int h) { return area.removeFromTop (juce::jmin (h, area.getHeight())); };

    stateSelector.setBounds (cutTop (stateSelectorHeight));
    cutTop (stateSelectorGap);

    const int y0 = area.getY();
    const int last = toolbar.flow (W, [&] (size_t i, int x, int y, int w)
    {
        const juce::Rectangle<int> r (X + x, y0 + y, w, ToolbarFlow::itemHeight);
        if (items[i] != nullptr)
        {
            items[i]->setBounds (r);
            return;
        }
        // A group 200 wide gives the label 50 and the slider 150; one only 40 wide gives the label
        // all 40 and the slider nothing.
        const int labelWidth = juce::jmin (lengthLabelWidth, r.getWidth());
        lengthLabel.setBounds (r.withWidth (labelWidth));
        lengthSlider.setBounds (r.withTrimmedLeft (labelWidth));
    });
    cutTop (last + toolbarGap);
    return area;
}

} // namespace orvel
