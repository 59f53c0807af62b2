#pragma once

// A MIDI node with its editor shown on the desktop: the panel's timers stopped (tests drive
// frames), its reports recorded, the system's port lists replaced by the test's own, and the
// node's saved tree watched for what each action changes.

#include "support/OwnDisplay.h"
#include "composition/nodes/CompositionNode.h"
#include "support/NodeChangeRecorder.h"
#include "support/SliderTyping.h"
#include "support/SyntheticInput.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/editors/instruments/InstrumentEditorTestKit.h"
#include "ui/editors/io/MidiDeviceLists.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace orvel::test
{

/** The properties of a node's saved tree (children as Type[index]/property) that differ from a
    snapshot, sorted. */
class NodeTreeWatch
{
public:
    explicit NodeTreeWatch (const CompositionNode& watched) : node (watched) { reset(); }

    void reset() { before = node.saveState(); }

    std::vector<std::string> changes() const
    {
        std::vector<std::string> out;
        diff (before, node.saveState(), {}, out);
        std::sort (out.begin(), out.end());
        out.erase (std::unique (out.begin(), out.end()), out.end());
        return out;
    }

private:
    static void diff (const juce::ValueTree& a, const juce::ValueTree& b, const std::string& path, std::vector<std::string>& out)
    {
        const auto prefix = path.empty() ? std::string() : path + "/";
        for (const auto& tree : { a, b })
            for (int i = 0; i < tree.getNumProperties(); ++i)
            {
                const auto name = tree.getPropertyName (i);
                if (! a.hasProperty (name) || ! b.hasProperty (name) || a[name] != b[name])
                    out.push_back (prefix + name.toString().toStdString());
            }
        for (int i = 0; i < std::max (a.getNumChildren(), b.getNumChildren()); ++i)
        {
            const auto x = a.getChild (i), y = b.getChild (i);
            const auto type = (x.isValid() ? x : y).getType().toString().toStdString();
            const auto childPath = prefix + type + "[" + std::to_string (i) + "]";
            if (! x.isValid() || ! y.isValid() || x.getType() != y.getType())
                out.push_back (childPath + (x.isValid() ? " removed" : " added"));
            else
                diff (x, y, childPath, out);
        }
    }

    const CompositionNode& node;
    juce::ValueTree before;
};

/** Port lists a test sets; the editors read them through MidiDeviceLists. */
struct FakeMidiPorts
{
    static juce::MidiDeviceInfo port (const juce::String& name, const juce::String& identifier) { return { name, identifier }; }

    juce::Array<juce::MidiDeviceInfo> inputs, outputs;
    MidiDeviceLists::ScopedReplacement replacement { [this] { return inputs; }, [this] { return outputs; } };
};

template <typename Panel, typename Base = ::testing::Test>
struct MidiIoEditorFixture : Base
{
    // Clicks give fields the keys only while the panel's window has the server's focus, which other
    // tests' windows on a shared display can take: these tests run on a display of their own.
    MidiIoEditorFixture()
    {
        EXPECT_TRUE (useOwnDisplayUnlessOneIsOpen()) << "Xvfb could not be started";
        tolerateXErrors();
    }
    ~MidiIoEditorFixture() override { closePanel(); }

    /** Opens the editor the program makes for the node, on the desktop. */
    Panel& showPanel (CompositionNode* shown, int width = 500, int height = 400)
    {
        closePanel();
        auto made = NodeEditorPanel::createForNode (shown);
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

    /** A row of a control table: what a user does on the panel, the node fields that must change
        (as the watch lists them) and the reports (their commit flags) the panel must make. */
    struct ControlRow
    {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> expected;
        std::vector<bool> reported;
    };

    /** Acts each row in order, from a cleared watch and report list, and expects exactly its
        changes and reports. */
    void expectControlTable (NodeTreeWatch& watch, std::initializer_list<ControlRow> rows)
    {
        for (const auto& row : rows)
        {
            SCOPED_TRACE (row.what);
            watch.reset();
            recorder->clear();
            row.act();
            EXPECT_EQ (watch.changes(), row.expected);
            EXPECT_EQ (reports(), row.reported);
        }
    }

    /** Steps a list one item with an arrow key (down unless on its last item) and waits for the
        change to arrive. */
    void stepList (juce::ComboBox& box)
    {
        const auto before = reports().size();
        const bool down = box.getSelectedItemIndex() < box.getNumItems() - 1;
        const juce::KeyPress key (down ? juce::KeyPress::downKey : juce::KeyPress::upKey);
        box.grabKeyboardFocus();
        if (! (box.hasKeyboardFocus (false) && pressKey (box, key)))
            box.keyPressed (key);
        EXPECT_TRUE (dispatchUntil ([&] { return reports().size() > before; })) << box.getTitle();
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

    /** Presses a horizontal slider, moves it once by dx pixels and releases it. */
    static void dragSlider (juce::Slider& s, float dx)
    {
        const auto left = juce::ModifierKeys::leftButtonModifier;
        const auto start = s.getLocalBounds().toFloat().getCentre();
        const auto end = start + juce::Point<float> (dx, 0.0f);
        sendMouseEvent (s, start, {});
        sendMouseEvent (s, start, left);
        sendMouseEvent (s, end, left);
        sendMouseEvent (s, end, {});
        sendMouseEvent (s, end + juce::Point<float> (0.0f, 2000.0f), {});
        startNewClickSequence();
    }

    OrvelLookAndFeel lookAndFeel;
    FakeMidiPorts ports;
    std::unique_ptr<Panel> panel;
    std::unique_ptr<NodeChangeRecorder> recorder;
};

} // namespace orvel::test
