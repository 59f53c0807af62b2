#pragma once

// An Ambrel node of a real project with its editor shown on the desktop: the panel's own timer
// stopped (tests drive frames), its reports recorded, and the moves a musician makes with the
// mouse and keyboard synthesized through the window.

#include "core/project/ConnectionTestSupport.h"
#include "core/project/InternalPluginHelpers.h"
#include "engine/plugins/FourOscPlugin.h"
#include "support/NodeChangeRecorder.h"
#include "support/PluginChangeWatch.h"
#include "support/SyntheticInput.h"
#include "ui/editors/instruments/AmbrelEditorPanel.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"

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

struct AmbrelEditorFixture : ConnectionTest
{
    AmbrelEditorFixture()
    {
        tolerateXErrors();
        node = project->loadInternalPluginAsNode ("ambrel");
        synth = node != nullptr ? dynamic_cast<engine::FourOscPlugin*> (node->getPlugin()) : nullptr;
        // A new Ambrel starts on a random preset; the tests start on "Velvet".
        applyAmbrelPreset (synth, velvetPreset);
    }

    static constexpr int velvetPreset = 1;

    ~AmbrelEditorFixture() override { closePanel(); }

    /** Opens the editor the program makes for the node, on the desktop at the given size. */
    AmbrelEditorPanel& openPanel (int width = 1000, int height = 558, CompositionNode* shown = nullptr)
    {
        closePanel();
        auto made = NodeEditorPanel::createForNode (shown != nullptr ? shown : node);
        panel.reset (dynamic_cast<AmbrelEditorPanel*> (made.release()));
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

    /** The path of the node tree's "AmbrelPatch" child as the change watch names it. */
    std::string patchPath() const
    {
        const auto tree = node->saveState();
        for (int i = 0; i < tree.getNumChildren(); ++i)
            if (tree.getChild (i).hasType ("AmbrelPatch"))
                return "AmbrelPatch[" + std::to_string (i) + "]";
        return "AmbrelPatch[?]";
    }

    OrvelLookAndFeel lookAndFeel;
    PluginNode* node = nullptr;
    engine::FourOscPlugin* synth = nullptr;
    std::unique_ptr<AmbrelEditorPanel> panel;
    std::unique_ptr<NodeChangeRecorder> recorder;
};

} // namespace orvel::test
