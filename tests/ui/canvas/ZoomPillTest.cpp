// The canvas's zoom pill through clicks on its buttons: zoom steps clamped to the range, the
// level text, the selection button's state, the hand tool and the one- or two-row layout.

#include "ui/canvas/CanvasTestSupport.h"
#include "ui/canvas/MinimapOverlay.h"
#include "ui/canvas/parts/NodeCanvasGestures.h"
#include "ui/canvas/ZoomPill.h"
#include "ui/commands/KeyboardShortcutManager.h"

namespace orvel::test::zoomPillTest
{

using Pill = NodeCanvas::ZoomPill;

// A step multiplies or divides the zoom by 1.25 and is then held between 0.25 and 4: 1 / 1.25 is
// 0.8, and 3.5 * 1.25 = 4.375 becomes 4.
TEST (ZoomPill, ZoomButtonsStepAboutTheCentreWithinTheRange)
{
    ASSERT_TRUE (displayAvailable());
    ShownCanvas s;
    auto& pill = s.canvas.getZoomPill();

    struct Case { float zoomBefore; Pill::ButtonIndex button; float zoomAfter; const char* level; };
    const Case cases[] = {
        { 0.25f, Pill::zoomOutButton, 0.25f, "25%" },  // clamped: differs by less than 0.001
        { 3.5f, Pill::zoomInButton, 4.0f, "400%" },    // not 4.375
        { 1.0f, Pill::zoomInButton, 1.25f, "125%" },
        { 1.0f, Pill::zoomOutButton, 0.8f, "80%" },
    };
    for (const auto& c : cases)
    {
        // The pan is not zero, so a zoom about the canvas origin would show up as a shifted
        // centre.
        ASSERT_TRUE (s.canvas.setViewState ({ 40.0f, -30.0f }, c.zoomBefore));
        // The middle of the view as a canvas point. The same view point is converted again after
        // the click, and the two must agree.
        const auto centreBefore = s.canvas.viewToCanvas ({ 800.0f, 500.0f });
        ASSERT_TRUE (clickComponent (pill.getButton (c.button)));
        EXPECT_FLOAT_EQ (s.canvas.getZoom(), c.zoomAfter) << c.zoomBefore;
        EXPECT_EQ (pill.getButton (Pill::zoomLevelButton).getButtonText(), c.level);
        const auto centreAfter = s.canvas.viewToCanvas ({ 800.0f, 500.0f });
        EXPECT_NEAR (centreAfter.x, centreBefore.x, 1e-3f) << "the canvas centre stays put";
        EXPECT_NEAR (centreAfter.y, centreBefore.y, 1e-3f);
    }

    // A preset of 100% from 200% halves the zoom about the centre; at 100% it changes nothing.
    ASSERT_TRUE (s.canvas.setViewState ({}, 2.0f));
    pill.zoomAboutCentre (1.0f);
    EXPECT_FLOAT_EQ (s.canvas.getZoom(), 1.0f);
    // At zoom 2 without pan the view centre 800, 500 shows canvas point 400, 250. At zoom 1 that
    // point stays in the centre only with a pan of 800 - 400 and 500 - 250.
    EXPECT_EQ (s.canvas.getPan(), juce::Point<float> (400.0f, 250.0f));
    pill.zoomAboutCentre (1.0f);
    EXPECT_EQ (s.canvas.getPan(), juce::Point<float> (400.0f, 250.0f));
}

TEST (ZoomPill, SelectionButtonFollowsTheSelectionAndFitsIt)
{
    ASSERT_TRUE (displayAvailable());
    ShownCanvas s;
    auto& pill = s.canvas.getZoomPill();
    auto& fitSelection = pill.getButton (Pill::fitSelectionButton);
    auto* a = s.boxOf (s.addNode (0, "A", 100.0f, 100.0f));
    // A second box far away makes fitting the selection differ from fitting everything.
    s.addNode (0, "B", 2000.0f, 1500.0f);

    EXPECT_FALSE (fitSelection.isEnabled()) << "nothing selected";
    const auto panBefore = s.canvas.getPan();
    clickComponent (fitSelection);
    EXPECT_EQ (s.canvas.getPan(), panBefore) << "a disabled button does nothing";

    s.canvas.selectOnly (a);
    // No messages are pumped in between, so the selection change itself has to update the button.
    EXPECT_TRUE (fitSelection.isEnabled()) << "enabled at once";
    ASSERT_TRUE (clickComponent (fitSelection));
    // A single box would leave room for a higher zoom in this view, so fitting does not enlarge
    // beyond 1.
    EXPECT_FLOAT_EQ (s.canvas.getZoom(), 1.0f) << "one box fits at zoom 1";
    EXPECT_NEAR (s.canvas.getViewCentre().x, 100.0f + (float) a->getWidth() / 2.0f, 0.5f) << "centred on the box";

    s.canvas.clearSelection();
    EXPECT_FALSE (fitSelection.isEnabled());
}

TEST (ZoomPill, HandToolAndMapButtonsToggleTheCanvas)
{
    ASSERT_TRUE (displayAvailable());
    ShownCanvas s;
    auto& pill = s.canvas.getZoomPill();

    // One click must change three things together: the gesture mode, the button's toggle state and
    // the cursor. The second click has to undo them.
    ASSERT_TRUE (clickComponent (pill.getButton (Pill::panButton)));
    EXPECT_TRUE (s.canvas.getGestures().isPanMode());
    EXPECT_TRUE (pill.getButton (Pill::panButton).getToggleState());
    EXPECT_EQ (s.canvas.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::DraggingHandCursor));
    ASSERT_TRUE (clickComponent (pill.getButton (Pill::panButton)));
    EXPECT_FALSE (s.canvas.getGestures().isPanMode());
    EXPECT_EQ (s.canvas.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));

    EXPECT_TRUE (pill.getButton (Pill::mapButton).getToggleState()) << "the map shows by default";
    ASSERT_TRUE (clickComponent (pill.getButton (Pill::mapButton)));
    // Both the canvas's setting and the map component are checked, as one could change without the
    // other.
    EXPECT_FALSE (s.canvas.isMinimapVisible());
    EXPECT_FALSE (s.canvas.getMinimap().isVisible());
    EXPECT_FALSE (pill.getButton (Pill::mapButton).getToggleState());
}

// The bounds follow from setSize() alone, so this test needs no shown window.
TEST (ZoomPill, OneRowFrom466PixelsTwoRowsBelow)
{
    NodeCanvas canvas (nullptr, nullptr);
    auto& pill = canvas.getZoomPill();

    pill.setSize (466, 40);
    const auto level = pill.getButton (Pill::zoomLevelButton).getBounds();
    EXPECT_EQ (pill.getButton (Pill::addButton).getBounds(), juce::Rectangle<int> (6, 6, 54, 28));
    EXPECT_EQ (pill.getButton (Pill::mapButton).getBounds(), juce::Rectangle<int> (165, 6, 44, 28));
    EXPECT_EQ (level, juce::Rectangle<int> (247, 6, 48, 28));
    // 384 + 76 is 460, which with the 6 px margin makes exactly 466. That is why one pixel less
    // needs the second row.
    EXPECT_EQ (pill.getButton (Pill::fitSelectionButton).getBounds(), juce::Rectangle<int> (384, 6, 76, 28)) << "ends 6 px from the right";

    pill.setSize (465, 72);
    // The second row is 26 px high from 40 to 66, which leaves the same 6 px margin in a height of
    // 72.
    EXPECT_EQ (pill.getButton (Pill::zoomOutButton).getBounds(), juce::Rectangle<int> (6, 40, 26, 26)) << "second row";
    EXPECT_EQ (pill.getButton (Pill::fitSelectionButton).getBounds(), juce::Rectangle<int> (172, 40, 76, 26));

    // Narrower than the row: the last buttons get what is left, never a negative width.
    pill.setSize (150, 72);
    EXPECT_EQ (pill.getButton (Pill::fitSelectionButton).getWidth(), 0);
    // The row may reach to 150 - 6 = 144, so the button at 121 keeps 23 px, and the one after it
    // gets nothing.
    EXPECT_EQ (pill.getButton (Pill::fitAllButton).getBounds(), juce::Rectangle<int> (121, 40, 23, 26));
}

// Compares each tooltip with the binding in the shortcut manager, so changing a key in only one of
// the two places fails here.
TEST (ZoomPill, TooltipsNameTheKeysThatOpenThePaletteOnThisSystem)
{
    ASSERT_TRUE (displayAvailable());
    ShownCanvas s;
    auto& pill = s.canvas.getZoomPill();
    KeyboardShortcutManager shortcuts;
    struct Case
    {
        Pill::ButtonIndex button;
        const char* command;
        const char* keys;
    };
    for (const auto& c : { Case { Pill::addButton, "showNodePalette", "(Ctrl+Shift+A)" }, Case { Pill::findButton, "findGraphNode", "(Ctrl+Shift+F)" } })
    {
        SCOPED_TRACE (c.command);
        const auto tip = pill.getButton (c.button).getTooltip();
        EXPECT_TRUE (tip.endsWith (c.keys)) << tip;
        const auto key = shortcuts.getKeyPressForCommand (c.command);
        EXPECT_TRUE (key.getModifiers().isCtrlDown() && key.getModifiers().isShiftDown()) << "the keys the tooltip names";
        // Index 12 is the letter in "(Ctrl+Shift+A)", after the bracket, "Ctrl+" and "Shift+". A
        // new key text must keep that shape. The key code is put in upper case so that either case
        // of the letter matches.
        EXPECT_EQ (juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode()), (juce::juce_wchar) c.keys[12]);
    }
    // Goes through all the buttons, including those whose tooltips were not compared above.
    for (int i = 0; i < Pill::numButtons; ++i)
        EXPECT_FALSE (pill.getButton ((Pill::ButtonIndex) i).getTooltip().contains ("Cmd")) << "no Mac keys on this system";
}

} // namespace orvel::test::zoomPillTest
