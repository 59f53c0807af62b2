/*
 * Checks how a panel's knobs reach a song parameter registry, using a panel with two knobs and a
 * registry that knows just one of them. The first test takes the menu path: hook, resolved
 * address, menu result, registry callback. The second sends real mouse events to a panel on the
 * desktop and reads back the gestures the registry passed on. In both, the panel is built first,
 * its timer is stopped, and `automation` is pointed at the registry before any control is used.
 */
#include "composition/nodes/CompositionNode.h"
#include "song/automation/SongParameterRegistry.h"
#include "support/SyntheticInput.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/widgets/ParamKnob.h"

#include <gtest/gtest.h>

namespace orvel::test::nodeEditorPanelSongRegistryTest
{

using namespace orvel::song;

class PlainNode : public CompositionNode
{
public:
    PlainNode() : CompositionNode (1) { name = "Generator"; }
    void tick (double) override {}
    void reset() override {}
};

// Both knobs get the same range and go through the same binding calls, so a difference in how they
// behave can come only from the registry. The last `setup` argument is the starting value, 1,
// which the drag test compares against.
class KnobPanel : public NodeEditorPanel
{
public:
    explicit KnobPanel (CompositionNode* n) : NodeEditorPanel (n)
    {
        for (auto* knob : { &rate, &depth })
        {
            knob->setup ({}, 0, 10, 0.1, 1);
            addAndMakeVisible (*knob);
        }
        addModulatedKnob (rate, ":rate");
        addModulatedKnob (depth, ":depth");
    }
    int getPreferredHeight() override { return 160; }
    void resized() override
    {
        NodeEditorPanel::resized();
        auto area = getContentBounds().reduced (8);
        rate.setBounds (area.removeFromLeft (90));
        depth.setBounds (area.removeFromLeft (90));
    }

    ParamKnob rate { "Rate", {} };
    ParamKnob depth { "Depth", {} };
};

/** The registry as the song controller will own it: "rate" registered, "depth" not. */
struct RegistryFixture
{
    // The callbacks capture `this` and append to the fixture's own vectors, so a fixture must stay
    // where it was built: a copy or move would leave them pointing at the old object.
    explicit RegistryFixture (const juce::Uuid& owner)
    {
        ParameterDescriptor d;
        d.address = { owner, "rate", juce::Uuid::null() };
        d.label = "Rate";
        d.range = { 0.0f, 10.0f };
        registry.add (d);
        registry.onShowAutomation = [this] (const ParameterAddress& a) { shown.push_back (a); };
        registry.onGesture = [this] (const ParameterAddress& a, ParameterGesturePhase p, float v, ParameterChangeOrigin o)
        { gestures.push_back ({ a, p, v, o }); };
    }

    struct Gesture
    {
        ParameterAddress address;
        ParameterGesturePhase phase;
        float value;
        ParameterChangeOrigin origin;
    };
    SongParameterRegistry registry;
    std::vector<ParameterAddress> shown;
    std::vector<Gesture> gestures;
};

bool showAutomationEnabled (const NodeEditorPanel::SliderAutomationHook& hook)
{
    // The menu is kept in a local because the iterator walks it by reference. `next()` must run
    // before `getItem()`, and an empty menu gives false.
    const auto menu = hook.buildMenu();
    juce::PopupMenu::MenuItemIterator it (menu);
    return it.next() && it.getItem().itemID == 1 && it.getItem().text == "Show Automation" && it.getItem().isEnabled;
}

TEST (NodeEditorPanelSongRegistry, OffersShowAutomationOnlyForRegisteredControls)
{
    PlainNode node;
    KnobPanel panel (&node);
    panel.getPanelTimer().stopTimer();
    RegistryFixture f (node.getId());
    panel.automation = &f.registry;

    auto* rateHook = panel.findHook (panel.rate.slider);
    auto* depthHook = panel.findHook (panel.depth.slider);
    ASSERT_NE (rateHook, nullptr);
    ASSERT_NE (depthHook, nullptr);
    EXPECT_TRUE (showAutomationEnabled (*rateHook));
    EXPECT_FALSE (showAutomationEnabled (*depthHook));

    const juce::Component::SafePointer<NodeEditorPanel> weak (&panel);
    // Both calls pass result 1, the Show Automation item. They differ only in the resolved
    // address, so the single entry in `shown` means the "depth" request was dropped.
    NodeEditorPanel::SliderAutomationHook::handleMenuResult (weak, 1, panel.resolveAutomationTarget (*rateHook), juce::Uuid::null());
    NodeEditorPanel::SliderAutomationHook::handleMenuResult (weak, 1, panel.resolveAutomationTarget (*depthHook), juce::Uuid::null());
    ASSERT_EQ (f.shown.size(), 1u);
    EXPECT_EQ (f.shown[0], (ParameterAddress { node.getId(), "rate", juce::Uuid::null() }));
}

TEST (NodeEditorPanelSongRegistry, AKnobDragReportsBeginUpdatesAndEnd)
{
    ASSERT_TRUE (displayAvailable());
    tolerateXErrors();
    PlainNode node;
    OrvelLookAndFeel lookAndFeel;
    KnobPanel panel (&node);
    panel.getPanelTimer().stopTimer();
    panel.setLookAndFeel (&lookAndFeel);
    panel.setBounds (200, 900, 320, 160);
    panel.addToDesktop (0);
    panel.setVisible (true);
    pumpUiMessages (30);
    RegistryFixture f (node.getId());
    panel.automation = &f.registry;

    for (auto* knob : { &panel.rate, &panel.depth })
    {
        // Events are sent to the panel, so the slider's centre is converted into panel coordinates
        // first.
        const auto start = panel.getLocalPoint (&knob->slider, knob->slider.getLocalBounds().getCentre()).toFloat();
        const auto left = juce::ModifierKeys::leftButtonModifier;
        // One drag is a hover, a press, four moves of 10 pixels up to 40 above the start, then a
        // release there.
        sendMouseEvent (panel, start, {});
        sendMouseEvent (panel, start, left);
        for (int step = 1; step <= 4; ++step)
            sendMouseEvent (panel, start - juce::Point<float> (0.0f, 10.0f * (float) step), left);
        sendMouseEvent (panel, start - juce::Point<float> (0.0f, 40.0f), {});
        startNewClickSequence();
    }
    saveScreenshot (panel, "node_editor_song_registry");

    // Only the registered knob reached the registry.
    ASSERT_GE (f.gestures.size(), 3u);
    EXPECT_EQ (f.gestures.front().phase, ParameterGesturePhase::Begin);
    EXPECT_EQ (f.gestures.back().phase, ParameterGesturePhase::End);
    // Skips the first and last entries: with six gestures it checks indices 1 to 4.
    for (size_t i = 1; i + 1 < f.gestures.size(); ++i)
        EXPECT_EQ (f.gestures[i].phase, ParameterGesturePhase::Update) << i;
    for (const auto& g : f.gestures)
    {
        EXPECT_EQ (static_cast<int> (g.origin), 0);
        EXPECT_EQ (g.address, (ParameterAddress { node.getId(), "rate", juce::Uuid::null() }));
    }
    EXPECT_GT (panel.rate.slider.getValue(), 1.0);
    // The closing gesture must carry the value the slider came to rest on, compared as float
    // because that is what the registry passes.
    EXPECT_FLOAT_EQ (f.gestures.back().value, (float) panel.rate.slider.getValue());
    EXPECT_GT (panel.depth.slider.getValue(), 1.0); // the other knob moved too, unreported

    panel.removeFromDesktop();
    // `lookAndFeel` is declared before the panel and so outlives it; the panel still lets go of it
    // explicitly.
    panel.setLookAndFeel (nullptr);
}

} // namespace orvel::test::nodeEditorPanelSongRegistryTest
