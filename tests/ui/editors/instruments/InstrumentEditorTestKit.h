#pragma once

// A built-in instrument's node in a real project with its editor shown on the desktop: the
// panel's own timer stopped (tests drive frames), its reports recorded, and the moves a musician
// makes with the mouse and keyboard synthesized through the window. Each instrument's fixture
// derives from InstrumentEditorFixture with its panel class.

#include "core/project/ConnectionTestSupport.h"
#include "support/NodeChangeRecorder.h"
#include "support/PluginChangeWatch.h"
#include "support/SyntheticInput.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/modulation/AdsrShapeEditor.h"

#include <memory>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace orvel::test
{

/** Dispatches messages until the condition holds (true) or five seconds pass (false). */
template <typename Condition>
bool dispatchUntil (Condition&& condition)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + 5000.0;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::yield();
    }
    return true;
}

template <typename Panel>
struct InstrumentEditorFixture : ConnectionTest
{
    InstrumentEditorFixture() { tolerateXErrors(); }
    ~InstrumentEditorFixture() override { closePanel(); }

    /** Opens the editor the program makes for the node (or the one given), on the desktop. */
    Panel& showPanel (int width, int height, CompositionNode* shown)
    {
        closePanel();
        auto made = NodeEditorPanel::createForNode (shown != nullptr ? shown : node);
        panel.reset (dynamic_cast<Panel*> (made.release()));
        EXPECT_NE (panel, nullptr);
        panel->getPanelTimer().stopTimer();
        recorder = std::make_unique<NodeChangeRecorder> (*panel);
        panel->setLookAndFeel (&lookAndFeel);
        panel->setBounds (40, 40, width, height);
        panel->addToDesktop (0);
        panel->setVisible (true);
        return *panel;
    }

    void closePanel()
    {
        if (panel == nullptr)
            return;
        panel->removeFromDesktop();
        panel->setLookAndFeel (nullptr);
        panel.reset();
        recorder.reset();
    }

    std::vector<bool> reports() const { return recorder != nullptr ? recorder->reports : std::vector<bool>(); }

    /** Presses a slider, moves it once by dy pixels (negative: up) and releases it. */
    static void dragSlider (juce::Slider& s, float dy)
    {
        const auto left = juce::ModifierKeys::leftButtonModifier;
        const auto start = s.getLocalBounds().toFloat().getCentre();
        const auto end = start + juce::Point<float> (0.0f, dy);
        sendMouseEvent (s, start, {});
        sendMouseEvent (s, start, left);
        sendMouseEvent (s, end, left);
        sendMouseEvent (s, end, {});
        // Far away, so the next press is no double-click.
        sendMouseEvent (s, end + juce::Point<float> (0.0f, 2000.0f), {});
    }

    /** Moves a slider by one drag, upwards unless it stands in the upper half of its range. */
    static void nudgeSlider (juce::Slider& s)
    {
        const bool up = s.valueToProportionOfLength (s.getValue()) < 0.5;
        dragSlider (s, up ? -30.0f : 30.0f);
    }

    /** Drags an envelope editor's handle by an offset, in one move. */
    static void dragHandle (AdsrShapeEditor& envelope, int handle, juce::Point<float> offset)
    {
        const auto left = juce::ModifierKeys::leftButtonModifier;
        const auto start = envelope.getGeometry().handle (handle);
        sendMouseEvent (envelope, start, {});
        sendMouseEvent (envelope, start, left);
        sendMouseEvent (envelope, start + offset, left);
        sendMouseEvent (envelope, start + offset, {});
    }

    /** Clicks a button in its middle. */
    static void click (juce::Component& c)
    {
        const auto left = juce::ModifierKeys::leftButtonModifier;
        const auto centre = c.getLocalBounds().toFloat().getCentre();
        sendMouseEvent (c, centre, {});
        sendMouseEvent (c, centre, left);
        sendMouseEvent (c, centre, {});
        sendMouseEvent (c, centre + juce::Point<float> (0.0f, 2000.0f), {});
    }

    /** Steps a list one item with an arrow key (down unless on its last item), as the keyboard
        does, and waits for the list's change to arrive. */
    void stepList (juce::ComboBox& box)
    {
        const auto before = reports().size();
        const bool down = box.getSelectedItemIndex() < box.getNumItems() - 1;
        const juce::KeyPress key (down ? juce::KeyPress::downKey : juce::KeyPress::upKey);
        box.grabKeyboardFocus();
        if (! (box.hasKeyboardFocus (false) && pressKey (box, key)))
            box.keyPressed (key);
        EXPECT_TRUE (dispatchUntil ([&] { return reports().size() > before; }));
    }

    /** The path of the node tree's child of the given type as the change watch names it. */
    std::string patchPath (const char* type) const
    {
        const auto tree = node->saveState();
        for (int i = 0; i < tree.getNumChildren(); ++i)
            if (tree.getChild (i).hasType (type))
                return std::string (type) + "[" + std::to_string (i) + "]";
        return std::string (type) + "[?]";
    }

    OrvelLookAndFeel lookAndFeel;
    PluginNode* node = nullptr;
    std::unique_ptr<Panel> panel;
    std::unique_ptr<NodeChangeRecorder> recorder;
};

} // namespace orvel::test
