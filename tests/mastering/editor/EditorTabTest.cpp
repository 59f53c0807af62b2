/*
 * Checks which role EditorTab reports and where it places its text, first as numbers and then as
 * pixels. The area cases pass width, text and role straight to textAreaFor, while the drawing test
 * renders a real tab and finds the text's edges with inkColumns. Both rely on the same limits,
 * 36/37 for the padding and 64/65 for role 4, so a changed limit must be changed in both.
 */
#include "mastering/editor/EditorTab.h"
#include "mastering/editor/MasteringWidgetTestSupport.h"

#include <gtest/gtest.h>

namespace orvel::mastering::test::editorTabTest
{
using orvel::test::renderComponent;
using Rect = juce::Rectangle<int>;

TEST (EditorTab, TextAreaPaddingAndRoomForTheSwitch)
{
    struct Case
    {
        int width;
        int role;
        const char* text;
        Rect area;
    };
    const juce::String icon = juce::String::charToString ((juce::juce_wchar) 0xE037);
    // At 65 with role 4 the text starts at 6 + 28 = 34 and keeps 65 - 34 - 6 = 25. Role 5 moves it
    // by 14 instead, and an empty text is not moved. Too small a width gives zero, not a negative
    // size.
    const Case cases[] = {
        { 36, 0, "Tab", { 2, 2, 32, 26 } },
        { 37, 0, "Tab", { 6, 2, 25, 26 } },
        { 64, 4, "On", { 6, 2, 52, 26 } },
        { 65, 4, "On", { 34, 2, 25, 26 } },
        { 65, 4, "", { 6, 2, 53, 26 } },
        { 120, 3, "Chain", { 6, 2, 108, 26 } },
        { 40, 5, "More", { 20, 2, 14, 26 } },
        { 3, 5, "x", { 2, 2, 0, 26 } },
        { 0, 4, "On", { 0, 2, 0, 26 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (EditorTab::textAreaFor ({ 0, 0, c.width, 30 }, c.text, c.role), c.area) << c.width << " role " << c.role;
    // 80 is wide enough for the shift, but the leading icon character leaves only the padding: 80
    // - 12 = 68.
    EXPECT_EQ (EditorTab::textAreaFor ({ 0, 0, 80, 30 }, icon + "x", 4), Rect (6, 2, 68, 26)) << "an icon text keeps its place";
    EXPECT_EQ (EditorTab::textAreaFor ({ 0, 0, 80, 3 }, "On", 4).getHeight(), 0);
}

TEST (EditorTab, RoleComesFromThePropertyElseFromTheButtonsBehaviour)
{
    EditorTab plain ("Plain"), toggling ("Toggle"), grouped ("Grouped"), tagged ("Tagged");
    toggling.setClickingTogglesState (true);
    grouped.setRadioGroupId (7);
    // This button both toggles and has a group; the group wins, giving 6 and not 4.
    grouped.setClickingTogglesState (true);
    tagged.getProperties().set ("orvelButtonRole", 3);
    EXPECT_EQ (plain.drawingRole(), 0);
    EXPECT_EQ (toggling.drawingRole(), 4);
    EXPECT_EQ (grouped.drawingRole(), 6);
    EXPECT_EQ (tagged.drawingRole(), 3);
}

/** The columns where the text's ink lies: the button drawn with the text minus the same button
    drawn with a blank text (the background of both is the same). */
juce::Range<int> inkColumns (EditorTab& tab, const juce::String& text)
{
    tab.setButtonText (text);
    const auto withText = renderComponent (tab);
    tab.setButtonText (" ");
    const auto blank = renderComponent (tab);
    int first = -1, last = -1;
    for (int x = 0; x < withText.getWidth(); ++x)
        for (int y = 0; y < withText.getHeight(); ++y)
            if (withText.getPixelAt (x, y) != blank.getPixelAt (x, y))
            {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    // The end of a juce::Range is exclusive, hence last + 1. Without any ink the range is empty,
    // so callers check that before using its edges.
    return first < 0 ? juce::Range<int>() : juce::Range<int> (first, last + 1);
}

TEST (EditorTab, TextIsDrawnInsideItsAreaIntoAnImage)
{
    // Declared before the tab so that it outlives it, even when a failed ASSERT returns early.
    OrvelLookAndFeel lookAndFeel;
    EditorTab tab;
    tab.setLookAndFeel (&lookAndFeel);

    // Narrow buttons pad by 2, from 37 pixels by 6: a long text is cut at the padding.
    tab.setSize (36, 28);
    const auto narrow = inkColumns (tab, "MMMMMMMMMM");
    ASSERT_FALSE (narrow.isEmpty());
    EXPECT_GE (narrow.getStart(), 2);
    EXPECT_LT (narrow.getStart(), 6);
    EXPECT_LE (narrow.getEnd(), 34);
    tab.setSize (37, 28);
    const auto wider = inkColumns (tab, "MMMMMMMMMM");
    ASSERT_FALSE (wider.isEmpty());
    EXPECT_GE (wider.getStart(), 6);
    EXPECT_LE (wider.getEnd(), 31);

    // A switch 64 wide centres its text over the whole button; at 65 the text moves right of the switch.
    tab.setClickingTogglesState (true);
    tab.getProperties().set ("orvelButtonRole", 4);
    tab.setSize (64, 28);
    const auto centred = inkColumns (tab, "On");
    tab.setSize (65, 28);
    const auto shifted = inkColumns (tab, "On");
    ASSERT_FALSE (centred.isEmpty());
    ASSERT_FALSE (shifted.isEmpty());
    const double centredMiddle = (centred.getStart() + centred.getEnd()) * 0.5;
    const double shiftedMiddle = (shifted.getStart() + shifted.getEnd()) * 0.5;
    EXPECT_NEAR (centredMiddle, 32.0, 2.0);
    // The middle of the shifted area is 46.5; unshifted text would sit near 32.5, far outside the
    // tolerance.
    EXPECT_NEAR (shiftedMiddle, 34 + 25 / 2.0, 2.0);
    EXPECT_GE (shifted.getStart(), 34) << "nothing of the text over the switch's 28 pixels";
    tab.setLookAndFeel (nullptr);
}

} // namespace orvel::mastering::test::editorTabTest
