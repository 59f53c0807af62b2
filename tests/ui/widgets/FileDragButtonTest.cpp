#include "support/SyntheticInput.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/widgets/FileDragButton.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvel::test::fileDragButtonTest
{
namespace
{

/** A button in a window whose external drags are recorded instead of started. */
struct ShownButton
{
    ShownButton()
    {
        button.setBounds (100, 100, 60, 28);
        button.onClick = [this] { ++clicks; };
        button.startExternalDrag = [this] (const juce::File& f)
        {
            dragged.push_back (f);
            return true;
        };
        tolerateXErrors();
        button.addToDesktop (0);
        button.setVisible (true);
        pumpUiMessages (20);
    }

    ~ShownButton()
    {
        juce::ModifierKeys::currentModifiers = {};
        button.removeFromDesktop();
        // The display's pointer is shared with other windows: it goes back out of the way.
        const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds (true);
        juce::Desktop::setMousePosition (screen.getBottomRight() - juce::Point<int> (1, 1));
    }

    /** Sends a mouse event and puts the display's pointer at the same place: a button asks the
        display where the pointer is to decide whether a drag still is over it. */
    void sendAt (juce::Point<float> p, juce::ModifierKeys mods)
    {
        juce::Desktop::setMousePosition (button.localPointToGlobal (p).roundToInt());
        sendMouseEvent (button, p, mods);
    }

    /** Presses at the button's left, drags right through the offsets and releases at the last. */
    void drag (std::initializer_list<float> offsets)
    {
        const juce::Point<float> start (10.0f, 14.0f);
        const auto held = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        sendAt (start, {});
        sendAt (start, held);
        auto last = start;
        for (float dx : offsets)
        {
            last = start + juce::Point<float> (dx, 0.0f);
            sendAt (last, held);
        }
        sendAt (last, {});
    }

    FileDragButton button { "MIDI" };
    std::vector<juce::File> dragged;
    int clicks = 0;
};

TEST (FileDragButton, ADragOfEightPixelsHandsTheOwnersFileToAnExternalDragOnce)
{
    ASSERT_TRUE (displayAvailable());
    ShownButton s;
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("orvel-drag-" + juce::Uuid().toString() + ".mid");
    ASSERT_TRUE (file.replaceWithText ("x"));
    int asked = 0;
    s.button.getDragFile = [&]
    {
        ++asked;
        return file;
    };

    s.drag ({ 3.0f, 7.0f });
    EXPECT_TRUE (s.dragged.empty());
    EXPECT_EQ (asked, 0);
    EXPECT_EQ (s.clicks, 1) << "a short drag released over the button is a click";

    s.drag ({ 4.0f, 8.0f, 20.0f, 30.0f });
    ASSERT_EQ (s.dragged.size(), 1u);
    EXPECT_EQ (s.dragged[0], file);
    EXPECT_EQ (asked, 1);
    EXPECT_FALSE (s.button.dragStarted) << "the release ends the drag";

    // An empty file means there is nothing to export: nothing is dragged.
    s.button.getDragFile = [] { return juce::File(); };
    s.drag ({ 12.0f });
    EXPECT_EQ (s.dragged.size(), 1u);

    // Without a provider nothing starts either.
    s.button.getDragFile = nullptr;
    s.drag ({ 12.0f });
    EXPECT_EQ (s.dragged.size(), 1u);
    EXPECT_FALSE (s.button.dragStarted);
    file.deleteFile();
}

} // namespace
} // namespace orvel::test::fileDragButtonTest
