/*
 * Drives the envelope editor through synthetic mouse events in a real window and checks the values
 * it stores, the callbacks it makes and what it draws. The fixture opens the window, records each
 * callback as a name and a value, and turns a list of points into a press, moves and a release.
 * Tests usually set the values, read the geometry to find where a handle lies, drag from there and
 * compare the recorded calls. The geometry depends on the current values, so it has to be read
 * after they are set. All the tests need a display.
 */
#include "support/SyntheticInput.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/modulation/AdsrShapeEditor.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace orvel::test::adsrShapeEditorTest
{

using Call = std::pair<juce::String, float>;
// Stands for an invalid value in the clamping cases.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

/** An envelope editor in a window of its own, 400 by 120 px, its callbacks recorded. */
struct ShownEnvelope
{
    explicit ShownEnvelope (bool fullWidth = false)
    {
        tolerateXErrors();
        editor.useFullWidth = fullWidth;
        // The handler captures this, so the recorded calls belong to this object and it has to
        // stay where it was built.
        editor.onValueChange = [this] (const juce::String& name, float value) { calls.push_back ({ name, value }); };
        editor.setBounds (100, 100, 400, 120);
        editor.addToDesktop (0);
        editor.setVisible (true);
    }

    ~ShownEnvelope() { editor.removeFromDesktop(); }

    /** Presses at one point, moves through the others with the button held, and releases. */
    void drag (juce::Point<float> from, std::initializer_list<juce::Point<float>> through)
    {
        const auto left = juce::ModifierKeys::leftButtonModifier;
        // No button is held here, so this is a plain move that brings the pointer to the start
        // before the press.
        sendMouseEvent (editor, from, {});
        sendMouseEvent (editor, from, left);
        auto last = from;
        for (auto p : through)
        {
            sendMouseEvent (editor, p, left);
            last = p;
        }
        // Releases where the last move ended, so the release brings no new position. With a press
        // and a release that report nothing, the recorded calls come from the points in between.
        sendMouseEvent (editor, last, {});
    }

    std::vector<juce::String> names() const
    {
        std::vector<juce::String> out;
        for (const auto& call : calls)
            out.push_back (call.first);
        return out;
    }

    AdsrShapeEditor editor;
    std::vector<Call> calls;
};

TEST (AdsrShapeEditor, SetValuesClampsDrawsInsideAndCallsNothing)
{
    ASSERT_TRUE (displayAvailable());
    struct Case
    {
        float a, d, s, r;
        float attack, decay, sustain, release;
    };
    // Times are held to 0.001..5 and sustain to 0..1, and NaN falls to the lower limit. In the
    // first row 10 becomes 5 and 1.5 becomes 1, while the last row is in range and passes
    // unchanged.
    const Case cases[] = {
        { 10.0f, 0.2f, 1.5f, 0.3f, 5.0f, 0.2f, 1.0f, 0.3f },
        { nan, -1.0f, -0.5f, nan, 0.001f, 0.001f, 0.0f, 0.001f },
        { 0.0f, 7.0f, nan, 100.0f, 0.001f, 5.0f, 0.0f, 5.0f },
        { 1.0f, 2.0f, 0.5f, 3.0f, 1.0f, 2.0f, 0.5f, 3.0f },
    };
    ShownEnvelope shown;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.a) + " " + juce::String (c.d) + " " + juce::String (c.s) + " " + juce::String (c.r));
        shown.editor.setValues (c.a, c.d, c.s, c.r);
        EXPECT_FLOAT_EQ (shown.editor.attack, c.attack);
        EXPECT_FLOAT_EQ (shown.editor.decay, c.decay);
        EXPECT_FLOAT_EQ (shown.editor.sustain, c.sustain);
        EXPECT_FLOAT_EQ (shown.editor.release, c.release);

        const auto g = shown.editor.getGeometry();
        // Relies on the handle constants being consecutive from attack to release.
        for (int handle = AdsrShapeEditor::attackHandle; handle <= AdsrShapeEditor::releaseHandle; ++handle)
            EXPECT_TRUE (shown.editor.getLocalBounds().toFloat().contains (g.handle (handle))) << "handle " << handle;
    }
    // An owner can therefore push values into the editor without getting them back as if the user
    // had changed them.
    EXPECT_TRUE (shown.calls.empty());
}

TEST (AdsrShapeEditor, TheDecayHandleDraggedToTheBottomReportsDecayThenSustainPerEvent)
{
    ASSERT_TRUE (displayAvailable());
    ShownEnvelope shown;
    shown.editor.setValues (0.5f, 0.5f, 0.7f, 0.3f);
    const auto g = shown.editor.getGeometry();
    const auto decayPoint = g.handle (AdsrShapeEditor::decayHandle);

    // One handle sets two values, decay by x and sustain by y, so two moves give four calls. The
    // second point lies far below the 120 px editor, which takes sustain to its lower limit.
    shown.drag (decayPoint, { decayPoint + juce::Point<float> (10.0f, 20.0f), { decayPoint.x + 20.0f, 400.0f } });

    EXPECT_EQ (shown.names(), (std::vector<juce::String> { "decay", "sustain", "decay", "sustain" }));
    ASSERT_EQ (shown.calls.size(), 4u);
    // One segment width stands for a time of 5, measured from the end of the attack. The 20 px
    // moved to the right therefore add 100 / segment to the decay.
    EXPECT_NEAR (shown.calls[2].second, (decayPoint.x + 20.0f - g.attackX) / g.segment * 5.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ (shown.calls[3].second, 0.0f);
    EXPECT_FLOAT_EQ (shown.editor.sustain, 0.0f);
    EXPECT_NEAR (shown.editor.attack, 0.5f, 1.0e-6f) << "the other handles keep their values";
    EXPECT_EQ (shown.editor.draggedHandle, AdsrShapeEditor::none);
}

TEST (AdsrShapeEditor, APressRightOfTheDrawnShapeStartsNoDrag)
{
    ASSERT_TRUE (displayAvailable());
    struct Case
    {
        bool fullWidth;
        bool drags;
    };
    // The same press at x = 300 is tried in both layouts. It lies beyond the shape in the normal
    // one and within it when the shape uses the full width.
    for (const auto& c : { Case { false, false }, Case { true, true } })
    {
        SCOPED_TRACE (c.fullWidth);
        ShownEnvelope shown (c.fullWidth);
        shown.editor.setValues (0.5f, 0.5f, 0.7f, 0.3f);
        shown.drag ({ 300.0f, 60.0f }, { { 350.0f, 10.0f } });
        EXPECT_EQ (! shown.calls.empty(), c.drags);
        if (! c.drags)
        {
            // The values are checked as well as the calls, since a drag could change them without
            // reporting it.
            EXPECT_FLOAT_EQ (shown.editor.release, 0.3f);
            EXPECT_FLOAT_EQ (shown.editor.sustain, 0.7f);
        }
    }
}

TEST (AdsrShapeEditor, EachHandleDragsItsOwnValueToItsLimits)
{
    ASSERT_TRUE (displayAvailable());
    struct Case
    {
        int handle;
        juce::Point<float> target;
        const char* name;
        float value;
    };
    // The targets lie far beyond the editor on both sides, so the result must stop at a limit. The
    // moves continue outside the window because the button is held.
    const Case cases[] = {
        { AdsrShapeEditor::attackHandle, { 1000.0f, 6.0f }, "attack", 5.0f },
        { AdsrShapeEditor::attackHandle, { -100.0f, 6.0f }, "attack", 0.001f },
        { AdsrShapeEditor::sustainHandle, { 200.0f, -100.0f }, "sustain", 1.0f },
        { AdsrShapeEditor::sustainHandle, { 200.0f, 1000.0f }, "sustain", 0.0f },
        { AdsrShapeEditor::releaseHandle, { 2000.0f, 114.0f }, "release", 5.0f },
        { AdsrShapeEditor::releaseHandle, { -500.0f, 114.0f }, "release", 0.001f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + " to " + c.target.toString());
        ShownEnvelope shown;
        // Each value starts between its limits, so a drag either way has to change it.
        shown.editor.setValues (1.0f, 1.0f, 0.5f, 1.0f);
        shown.drag (shown.editor.getGeometry().handle (c.handle), { c.target });
        // One move gives exactly one call for these three handles, unlike the decay handle, which
        // reports two values.
        ASSERT_EQ (shown.calls.size(), 1u);
        EXPECT_EQ (shown.calls[0].first, c.name);
        EXPECT_FLOAT_EQ (shown.calls[0].second, c.value);
    }
}

TEST (AdsrShapeEditor, APressOffTheHandlesPicksTheHandleByItsSegment)
{
    ASSERT_TRUE (displayAvailable());
    ShownEnvelope shown;
    shown.editor.setValues (2.0f, 2.0f, 1.0f, 2.0f);
    const auto g = shown.editor.getGeometry();
    struct Case
    {
        float x;
        const char* firstName;
    };
    const Case cases[] = {
        { g.attackX - 12.0f, "attack" },
        { (g.attackX + g.decayX) * 0.5f, "decay" },
        { (g.decayX + g.sustainEndX) * 0.5f, "sustain" },
        { g.sustainEndX + 12.0f, "release" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.firstName);
        shown.calls.clear();
        // The previous drag changed a value and with it the geometry. Setting the same values
        // again keeps the positions in g valid for every case.
        shown.editor.setValues (2.0f, 2.0f, 1.0f, 2.0f);
        const juce::Point<float> press { c.x, g.bottom - 2.0f }; // far from the handles at the top
        // Makes sure the press misses all handles, so that the x position alone decides which one
        // is dragged.
        ASSERT_EQ (shown.editor.hitHandle (press), AdsrShapeEditor::none);
        shown.drag (press, { press + juce::Point<float> (1.0f, -1.0f) });
        ASSERT_FALSE (shown.calls.empty());
        // Only the first call is compared, because a drag in the decay segment goes on to report
        // sustain too.
        EXPECT_EQ (shown.calls[0].first, c.firstName);
    }
}

TEST (AdsrShapeEditor, HoveringAHandleGrowsItAndShowsTheDraggingHand)
{
    ASSERT_TRUE (displayAvailable());
    ShownEnvelope shown;
    const auto release = shown.editor.getGeometry().handle (AdsrShapeEditor::releaseHandle);
    // This is about 4.2 px from the centre, so the pointer need not be exactly on the handle to
    // hover it.
    sendMouseEvent (shown.editor, release + juce::Point<float> (3.0f, -3.0f), {});
    EXPECT_EQ (shown.editor.hoveredHandle, AdsrShapeEditor::releaseHandle);
    EXPECT_EQ (shown.editor.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::DraggingHandCursor));

    // Drawn while the handle is still hovered. The pointer then moves to an empty part of the
    // editor for the second image.
    const auto before = renderComponent (shown.editor);
    sendMouseEvent (shown.editor, { 390.0f, 60.0f }, {});
    EXPECT_EQ (shown.editor.hoveredHandle, AdsrShapeEditor::none);
    EXPECT_EQ (shown.editor.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    const auto after = renderComponent (shown.editor);
    // The handle is drawn 6 px wide while hovered, 4.5 px otherwise: 5 px out from its centre.
    const int x = juce::roundToInt (release.x) + 5, y = juce::roundToInt (release.y);
    EXPECT_NE (before.getPixelAt (x, y), after.getPixelAt (x, y));
}

} // namespace orvel::test::adsrShapeEditorTest
