#include "ui/editors/shared/ClipEditorFrame.h"
#include "ui/widgets/StateSelector.h"

#include <gtest/gtest.h>

namespace orvel::test::clipEditorFrameTest
{

TEST (ClipEditorFrame, TheTopHoldsTheStateSelectorThenTheToolbarWithItsLengthGroup)
{
    const ToolbarFlow toolbar { { 100, 200, 80 } };
    struct Case
    {
        juce::Rectangle<int> content;
        juce::Rectangle<int> selector, first, label, slider, last, rest;
    };
    const Case cases[] = {
        // One toolbar row: 28 for the selector, 8, the row, 40 below it.
        { { 10, 20, 500, 300 }, { 10, 20, 500, 28 }, { 10, 56, 100, 28 }, { 118, 56, 50, 28 }, { 168, 56, 150, 28 },
          { 326, 56, 80, 28 }, { 10, 96, 500, 224 } },
        // Two rows: the last item wraps, the rest starts 40 below the second row's top.
        { { 0, 0, 350, 300 }, { 0, 0, 350, 28 }, { 0, 36, 100, 28 }, { 108, 36, 50, 28 }, { 158, 36, 150, 28 },
          { 0, 72, 80, 28 }, { 0, 112, 350, 188 } },
        // Too narrow for the length group: it is cut to the content and the label keeps 50.
        { { 0, 0, 90, 400 }, { 0, 0, 90, 28 }, { 0, 36, 90, 28 }, { 0, 72, 50, 28 }, { 50, 72, 40, 28 },
          { 0, 108, 80, 28 }, { 0, 148, 90, 252 } },
        // Too short for it all: what is left is empty at the content's bottom.
        { { 0, 0, 500, 50 }, { 0, 0, 500, 28 }, { 0, 36, 100, 28 }, { 108, 36, 50, 28 }, { 158, 36, 150, 28 },
          { 316, 36, 80, 28 }, { 0, 50, 500, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.content.toString());
        StateSelector selector;
        juce::TextButton first, last;
        juce::Label label;
        juce::Slider slider;
        juce::Component* const items[] = { &first, nullptr, &last };
        const auto rest = ClipEditorFrame::layOutTop (c.content, selector, toolbar, items, label, slider);
        EXPECT_EQ (selector.getBounds(), c.selector);
        EXPECT_EQ (first.getBounds(), c.first);
        EXPECT_EQ (label.getBounds(), c.label);
        EXPECT_EQ (slider.getBounds(), c.slider);
        EXPECT_EQ (last.getBounds(), c.last);
        EXPECT_EQ (rest, c.rest);
    }
}

TEST (ClipEditorFrame, TheLengthLabelReadsLength)
{
    juce::Label label;
    ClipEditorFrame::setUpLengthLabel (label);
    EXPECT_EQ (label.getText(), "Length");
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 12.0f);
}

} // namespace orvel::test::clipEditorFrameTest
