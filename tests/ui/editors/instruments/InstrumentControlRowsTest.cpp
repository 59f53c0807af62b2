/*
 * Checks the helpers that turn tables of controls into working parts of an instrument editor, and
 * those that place them. The set-up tests pass a table to a helper, compare each control with its
 * row, then change the controls and count calls of the shared action. They run once per tooltip
 * mode. The placing tests need no panel: they compare bounds with rectangles written out by hand,
 * including areas too small for their contents, where sizes shrink to zero and never go negative.
 */
#include "ui/editors/NodeEditorPanel.h"
#include "ui/editors/instruments/InstrumentControlRows.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace orvel::test::instrumentControlRowsTest
{

using instrumentControls::KnobSpec;
using instrumentControls::ListSpec;
using instrumentControls::TitleTooltip;

// Has no node behind it, so the helpers can be tested without a project.
class RowsPanel : public NodeEditorPanel
{
public:
    RowsPanel() : NodeEditorPanel (nullptr) {}
    int getPreferredHeight() override { return 200; }
};

TEST (InstrumentControlRows, KnobsTakeTheirTableRowsAndReportThroughTheAction)
{
    RowsPanel panel;
    ParamKnob plain { "Rate", "Made with this tooltip" }, skewed { "Cutoff", "Cutoff tooltip" };
    const KnobSpec knobs[] = {
        { &plain, 0.5, 12.0, 0.1, 5.0, 0.0, " Hz", "Vibrato Rate", "Rate readout", " Hz", 1 },
        { &skewed, 20.0, 20000.0, 1.0, 8000.0, 1000.0, " Hz", "Filter Frequency", "Filter Freq", " Hz", 0 },
    };
    // The order matters because the knobs outlive the loop: "same" overwrites their tooltips with
    // the titles, so "keep" has to run first to find the ones they were made with.
    for (const auto tooltip : { TitleTooltip::keep, TitleTooltip::same })
    {
        SCOPED_TRACE ((int) tooltip);
        int changes = 0;
        instrumentControls::setUpKnobs (panel, knobs, tooltip, [&changes] { ++changes; });

        for (const auto& spec : knobs)
        {
            auto& s = spec.knob->slider;
            EXPECT_EQ (s.getMinimum(), spec.minimum);
            EXPECT_EQ (s.getMaximum(), spec.maximum);
            EXPECT_EQ (s.getInterval(), spec.step);
            EXPECT_EQ (s.getDoubleClickReturnValue(), spec.defaultValue);
            EXPECT_EQ (s.getTextValueSuffix(), spec.suffix);
            EXPECT_EQ (s.getTitle(), spec.title);
            EXPECT_EQ (spec.knob->getParentComponent(), &panel);
            EXPECT_TRUE (spec.knob->isVisible());
            // The readout's hook carries its own label, not the title.
            const auto* hook = panel.findHook (s);
            ASSERT_NE (hook, nullptr);
            EXPECT_EQ (hook->label, spec.readout);
        }
        EXPECT_EQ (plain.slider.getTooltip(), tooltip == TitleTooltip::same ? "Vibrato Rate" : "Made with this tooltip");
        EXPECT_EQ (skewed.slider.getTooltip(), tooltip == TitleTooltip::same ? "Filter Frequency" : "Cutoff tooltip");
        // No skew stays linear; a mid point puts that value in the middle of the travel.
        EXPECT_DOUBLE_EQ (plain.slider.getSkewFactor(), 1.0);
        // A linear slider would show (20 + 20000) / 2 = 10010 here, so 1000 proves that the mid
        // point was applied.
        EXPECT_NEAR (skewed.slider.proportionOfLengthToValue (0.5), 1000.0, 1.0e-6);

        // Synchronous notification runs the action before setValue returns, so no message loop is
        // needed. A slider notifies only when its value changes, so the second pass also relies on
        // the set-up having moved the knobs off the 7 and 440 left by the first.
        plain.slider.setValue (7.0, juce::sendNotificationSync);
        skewed.slider.setValue (440.0, juce::sendNotificationSync);
        EXPECT_EQ (changes, 2);
    }
}

TEST (InstrumentControlRows, ListsAndSwitchesTakeTheirNamesTitlesAndAction)
{
    for (const auto tooltip : { TitleTooltip::keep, TitleTooltip::same })
    {
        SCOPED_TRACE ((int) tooltip);
        // Panel and controls are made anew in each pass, so unlike the knob test this one does not
        // depend on the order of the modes.
        RowsPanel panel;
        juce::ComboBox mode;
        juce::ToggleButton chorus { "On" }, reverb { "On" };
        // Only this control has a tooltip beforehand, which shows that "keep" preserves an
        // existing text while the list's stays empty.
        reverb.setTooltip ("Earlier tooltip");
        int actions = 0;
        const auto act = [&actions] { ++actions; };

        const ListSpec lists[] = { { &mode, { "Mono", "Legato", "Poly" }, "Voice Mode" } };
        instrumentControls::setUpLists (panel, lists, tooltip, act);
        instrumentControls::setUpSwitches (panel, { { &chorus, "Chorus Enable" }, { &reverb, "Reverb Enable" } }, tooltip, act);

        ASSERT_EQ (mode.getNumItems(), 3);
        // Item ids count from 1, because a ComboBox uses 0 for no selection; indices count from 0.
        // "Poly" is thus index 2 with id 3, and selecting id 2 below picks "Legato".
        EXPECT_EQ (mode.getItemId (0), 1);
        EXPECT_EQ (mode.getItemText (2), "Poly");
        EXPECT_EQ (mode.getTitle(), "Voice Mode");
        EXPECT_EQ (mode.getTooltip(), tooltip == TitleTooltip::same ? "Voice Mode" : "");
        EXPECT_EQ (chorus.getTitle(), "Chorus Enable");
        EXPECT_EQ (reverb.getTooltip(), tooltip == TitleTooltip::same ? "Reverb Enable" : "Earlier tooltip");
        // The casts give the braced list a single element type; without them it could not be
        // deduced from a ComboBox and two ToggleButtons.
        for (juce::Component* c : { (juce::Component*) &mode, (juce::Component*) &chorus, (juce::Component*) &reverb })
        {
            EXPECT_EQ (c->getParentComponent(), &panel);
            EXPECT_TRUE (c->isVisible());
        }

        mode.setSelectedId (2, juce::sendNotificationSync);
        chorus.setToggleState (true, juce::sendNotificationSync);
        reverb.setToggleState (true, juce::sendNotificationSync);
        EXPECT_EQ (actions, 3);
    }
}

TEST (InstrumentControlRows, KnobRowsAreCutToTheirArea)
{
    struct Case
    {
        int areaWidth, width, spacing;
        juce::Rectangle<int> first, second, third;
    };
    // Knobs advance by width plus spacing, 84 here, and are clipped at the area's right edge. With
    // 170 the area ends at 180 and the third knob starts at 10 + 2 * 84 = 178, so 2 pixels remain.
    // With 60 the first knob takes everything and the others sit at the edge, x = 70, with no
    // width. All three fit from 3 * 80 + 2 * 4 = 248 up.
    const Case cases[] = {
        { 300, 80, 4, { 10, 20, 80, 50 }, { 94, 20, 80, 50 }, { 178, 20, 80, 50 } },   // room for all
        { 170, 80, 4, { 10, 20, 80, 50 }, { 94, 20, 80, 50 }, { 178, 20, 2, 50 } },    // the last one cut
        { 60, 80, 4, { 10, 20, 60, 50 }, { 70, 20, 0, 50 }, { 70, 20, 0, 50 } },       // one fills the area
        { 0, 80, 4, { 10, 20, 0, 50 }, { 10, 20, 0, 50 }, { 10, 20, 0, 50 } },         // no area at all
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.areaWidth);
        ParamKnob a { "A", {} }, b { "B", {} }, d { "C", {} };
        instrumentControls::placeKnobs ({ 10, 20, c.areaWidth, 50 }, { &a, &b, &d }, c.width, c.spacing);
        EXPECT_EQ (a.getBounds(), c.first);
        EXPECT_EQ (b.getBounds(), c.second);
        EXPECT_EQ (d.getBounds(), c.third);
    }
}

TEST (InstrumentControlRows, BoxesFillRowsTakenFromTheTop)
{
    struct Case
    {
        juce::Rectangle<int> content;
        int columns;
        std::vector<juce::Rectangle<int>> boxes;
        juce::Rectangle<int> rest;
    };
    // Column widths are rounded down: five columns in 620 give (620 - 4 * 12) / 5 = 114.4, so 114,
    // and 2 pixels stay unused on the right. No gap is taken after the last row, so the first case
    // leaves 400 - (124 + 12 + 124) = 140. In the short one the second row starts at 136 and gets
    // 150 - 136 = 14.
    const Case cases[] = {
        // Three to a row: (312 - 2 * 12) / 3 = 96 wide, the second row 12 below the first.
        { { 10, 0, 312, 400 }, 3,
          { { 10, 0, 96, 124 }, { 118, 0, 96, 124 }, { 226, 0, 96, 124 }, { 10, 136, 96, 124 }, { 118, 136, 96, 124 } },
          { 10, 260, 312, 140 } },
        // All in one row.
        { { 0, 50, 620, 200 }, 5,
          { { 0, 50, 114, 124 }, { 126, 50, 114, 124 }, { 252, 50, 114, 124 }, { 378, 50, 114, 124 }, { 504, 50, 114, 124 } },
          { 0, 174, 620, 76 } },
        // Too short: the second row is cut to what is left, the third gets nothing.
        { { 0, 0, 100, 150 }, 2,
          { { 0, 0, 44, 124 }, { 56, 0, 44, 124 }, { 0, 136, 44, 14 }, { 56, 136, 44, 14 }, { 0, 150, 44, 0 } },
          { 0, 150, 100, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.content.toString());
        std::array<juce::Component, 5> boxes;
        juce::Component* const pointers[] = { &boxes[0], &boxes[1], &boxes[2], &boxes[3], &boxes[4] };
        // The layout call cuts the rows off the rectangle it is given, so it works on a copy; what
        // remains is compared with the expected rest.
        auto content = c.content;
        instrumentControls::layOutBoxRows (content, pointers, c.columns, 124, 12);
        for (size_t i = 0; i < boxes.size(); ++i)
            EXPECT_EQ (boxes[i].getBounds(), c.boxes[i]) << i;
        EXPECT_EQ (content, c.rest);
    }
}

TEST (InstrumentControlRows, InnerAreasStandEightPixelsInFromTheBoxSides)
{
    juce::Component box;
    box.setBounds (100, 40, 200, 120);
    // The result is in the coordinates of the box's parent: x = 100 + 8, y = 40 + 26, width = 200
    // - 2 * 8 = 184.
    EXPECT_EQ (instrumentControls::innerFrom (box, 26, 24), juce::Rectangle<int> (108, 66, 184, 24));
    // A negative height, as when a box is too short for its contents, becomes 0.
    EXPECT_EQ (instrumentControls::innerFrom (box, 50, -5), juce::Rectangle<int> (108, 90, 184, 0));
    box.setBounds (0, 0, 10, 10);
    // A width of 10 - 16 would be negative and is held at 0, while the 8-pixel inset stays.
    EXPECT_EQ (instrumentControls::innerFrom (box, 4, 6), juce::Rectangle<int> (8, 4, 0, 6));
}

} // namespace orvel::test::instrumentControlRowsTest
