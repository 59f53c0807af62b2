/*
 * Exercises the base editor panel with fakes for the node, the modulation view and the automation
 * registry, each of which answers from plain containers the tests fill. The tests cover the choice
 * of editor class, the header row, resizing by the top edge, the periodic tick,
 * slider-to-parameter lookup, drag gestures and object lifetimes. Where tick order matters, the
 * panel's timer is stopped and `panelTimerTick()` is called by hand, so the tick numbers in the
 * comments count from 0. Tests that need real input put the panel on the desktop and send events
 * through it.
 */
#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/PluginNode.h"
#include "support/SyntheticInput.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/editors/PendingEditorPanel.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"

#include <gtest/gtest.h>

#include <map>

namespace orvel::test::nodeEditorPanelTest
{

/** A node of any type number, optionally using randomness. */
class FakeNode : public CompositionNode
{
public:
    // The name "Pattern" matters to the header tests: it is the title when no display name is set,
    // and the bracketed subtitle when one is.
    explicit FakeNode (int type, bool random = false) : CompositionNode (type), randomness (random) { name = "Pattern"; }
    void tick (double) override {}
    void reset() override {}
    bool usesRandomness() const override { return randomness; }
    bool randomness;
};

// Makes the two overridable parts observable: `preferred` is the natural height that a resize
// starts from, and `refreshes` counts how often the tick calls `refresh()`.
class TestPanel : public NodeEditorPanel
{
public:
    using NodeEditorPanel::NodeEditorPanel;
    int getPreferredHeight() override { return preferred; }
    void refresh() override { ++refreshes; }
    int preferred = 56;
    int refreshes = 0;
};

// Routes and values are separate maps so that a test can remove a route while the target still has
// a value, which the timer test needs to check the last update after a route goes.
struct FakeModulation : EditorModulationView
{
    bool hasRoutesForTarget (const juce::String& id) const override { return routed.count (id) > 0; }
    std::optional<juce::Colour> getFirstRouteSourceColour (const juce::String& id) const override
    {
        if (auto it = routed.find (id); it != routed.end())
            return it->second;
        return std::nullopt;
    }
    std::optional<double> getTargetCurrentValue (const juce::String& id) const override
    {
        if (auto it = values.find (id); it != values.end())
            return it->second;
        return std::nullopt;
    }
    std::map<juce::String, juce::Colour> routed;
    std::map<juce::String, double> values;
};

/** A descriptor with only what the editor reads: address, label and whether it is automatable. */
AutomationDescriptor entry (const song::ParameterAddress& address, const juce::String& label, bool automatable)
{
    AutomationDescriptor d;
    d.address = address;
    d.label = label;
    d.automatable = automatable;
    return d;
}

struct FakeRegistry : AutomationRegistry
{
    // The result points into `descriptors`, so it holds only until that vector is changed. An
    // unknown address gives null.
    const AutomationDescriptor* findDescriptor (const song::ParameterAddress& a) const override
    {
        for (const auto& d : descriptors)
            if (d.address == a)
                return &d;
        return nullptr;
    }
    std::vector<AutomationDescriptor> getDescriptorsOf (const juce::Uuid& owner) const override
    {
        std::vector<AutomationDescriptor> result;
        for (const auto& d : descriptors)
            if (d.address.ownerId == owner)
                result.push_back (d);
        return result;
    }
    void reportGesture (const song::ParameterAddress& a, song::ParameterGesturePhase phase, float value,
                        song::ParameterChangeOrigin origin) override
    {
        // Phase and origin are kept as plain ints; the drag test expects 0, then 1 for every
        // update, then 2.
        gestures.push_back ({ a.parameterId, static_cast<int> (phase), static_cast<int> (origin), value });
    }
    void requestShowAutomation (const song::ParameterAddress& a) override { shown.push_back (a.parameterId); }
    void addAutomationLane (const song::ParameterAddress& a, const juce::Uuid&) override { lanes.push_back (a.parameterId); }

    struct Gesture
    {
        juce::String id;
        int phase;
        int origin;
        double value;
    };
    std::vector<AutomationDescriptor> descriptors;
    std::vector<Gesture> gestures;
    std::vector<juce::String> shown, lanes;
};

/** A panel on the desktop, for input through its peer; its timer is stopped so tests drive ticks. */
struct ShownPanel
{
    explicit ShownPanel (CompositionNode* node)
        : panel (node)
    {
        tolerateXErrors();
        // Stopped before `pumpUiMessages`, so no tick can run while messages are handled and the
        // first manual call is tick 0.
        panel.getPanelTimer().stopTimer();
        panel.setLookAndFeel (&lookAndFeel);
        panel.setBounds (200, 900, 600, 200);
        panel.addToDesktop (0);
        panel.setVisible (true);
        pumpUiMessages (30);
    }
    ~ShownPanel()
    {
        panel.removeFromDesktop();
        panel.setLookAndFeel (nullptr);
    }
    // Declared before `panel` so that it is destroyed after it; swapping the two would end the
    // look and feel while the panel still exists.
    OrvelLookAndFeel lookAndFeel;
    TestPanel panel;
};

TEST (NodeEditorPanel, CreateForNodePicksTheEditorOfEveryKind)
{
    const std::map<int, juce::String> expected {
        { 0, "PatternEditorPanel" },     { 1, "GeneratorEditorPanel" },   { 3, "TransformerEditorPanel" },
        { 6, "RhythmEditorPanel" },      { 7, "WaveformEditorPanel" },    { 8, "SlicerEditorPanel" },
        { 9, "SequencerEditorPanel" },   { 10, "MidiOutputEditorPanel" }, { 11, "MidiInputEditorPanel" },
        { 12, "NodeEditorPanel" },       { 15, "LiveCodeEditorPanel" },   { 16, "GranularEditorPanel" },
        { 17, "OscInputEditorPanel" },   { 18, "OscOutputEditorPanel" },  { 19, "AudioInputEditorPanel" },
        { 21, "MidiSplitterEditorPanel" }, { 22, "MidiCCOutEditorPanel" },
    };
    // Type 4 is only a Plugin node when it is one: a bare type-4 node gets no editor.
    for (int type : { -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 99 })
    {
        SCOPED_TRACE (type);
        FakeNode node (type);
        const auto it = expected.find (type);
        // Types absent from the map, such as 2, 13 or 99, want an empty class name, and the check
        // below then expects no panel at all.
        const juce::String want = it != expected.end() ? it->second : juce::String();
        EXPECT_EQ (NodeEditorPanel::editorClassNameFor (&node), want);
        auto panel = NodeEditorPanel::createForNode (&node);
        EXPECT_EQ (panel != nullptr, want.isNotEmpty());
        if (auto* pending = dynamic_cast<PendingEditorPanel*> (panel.get()))
        {
            EXPECT_EQ (pending->getStandInFor(), want);
        }
    }
    EXPECT_EQ (NodeEditorPanel::createForNode (nullptr), nullptr);

    FakeNode group (12);
    auto groupPanel = NodeEditorPanel::createForNode (&group);
    ASSERT_NE (groupPanel, nullptr);
    EXPECT_EQ (dynamic_cast<PendingEditorPanel*> (groupPanel.get()), nullptr);
    EXPECT_EQ (groupPanel->getPreferredHeight(), 56);
}

TEST (NodeEditorPanel, PluginNodesGoByTheirInternalTypeExactly)
{
    // The match is case-sensitive: "reverb" gets the internal effect editor, while "Reverb" falls
    // through to the general plugin editor. "reverb" and "delay" share one editor.
    const std::pair<const char*, const char*> cases[] = {
        { "ambrel", "AmbrelEditorPanel" },  { "pettor", "PettorEditorPanel" }, { "tidwel", "TidwelEditorPanel" },
        { "lorvas", "LorvasEditorPanel" },  { "quarro", "QuarroEditorPanel" }, { "reverb", "InternalEffectEditorPanel" },
        { "delay", "InternalEffectEditorPanel" }, { "Ambrel", "PluginEditorPanel" }, { "", "PluginEditorPanel" },
        { "Reverb", "PluginEditorPanel" },
    };
    for (const auto& [type, editor] : cases)
    {
        SCOPED_TRACE (type);
        PluginNode node;
        node.internalType = type;
        EXPECT_EQ (NodeEditorPanel::editorClassNameFor (&node), juce::String (editor));
    }
}

TEST (NodeEditorPanel, HeaderShowsDisplayNameAndRenamingClearsBlankOrOwnName)
{
    FakeNode node (0);
    TestPanel panel (&node);
    panel.setSize (600, 200);
    int snapshots = 0;
    // Counts only reports with the flag set; each of the four renames below must produce exactly
    // one, including those that clear the name.
    panel.onNodeChanged = [&] (bool now) { snapshots += now ? 1 : 0; };

    struct Case
    {
        const char* typed;
        const char* displayName;
        const char* title;
        const char* subtitle;
    };
    // Text is trimmed before it is compared. " Pattern" becomes "Pattern", which equals the node's
    // own name, so the display name is cleared rather than stored and the subtitle disappears.
    const Case cases[] = {
        { "  Lead line ", "Lead line", "Lead line", "(Pattern)" },
        { "   ", "", "Pattern", "" },
        { "Bass", "Bass", "Bass", "(Pattern)" },
        { " Pattern", "", "Pattern", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        // Synchronous notification makes the rename finish before the checks. The label notifies
        // only when its text changes, and each typed string differs from the title left by the
        // case before.
        panel.titleLabel.setText (c.typed, juce::sendNotificationSync);
        EXPECT_EQ (node.displayName, juce::String (c.displayName));
        EXPECT_EQ (panel.titleLabel.getText(), juce::String (c.title));
        EXPECT_EQ (panel.subtitleLabel.getText(), juce::String (c.subtitle));
        EXPECT_EQ (panel.subtitleLabel.getBounds().isEmpty(), juce::String (c.subtitle).isEmpty());
    }
    EXPECT_EQ (snapshots, 4);
}

TEST (NodeEditorPanel, HeaderRowMakesRoomForFreezeAndCapsTheSubtitle)
{
    FakeNode randomNode (1, true);
    FakeNode plainNode (0);
    TestPanel panel (&randomNode);
    panel.setSize (300, 100);
    EXPECT_TRUE (panel.freezeButton.isVisible());
    // The button ends at 268 + 24 = 292, leaving an 8-pixel margin on the right of the 300-pixel
    // panel.
    EXPECT_EQ (panel.freezeButton.getBounds(), juce::Rectangle<int> (268, 4, 24, 32));
    const int titleWithFreeze = panel.titleLabel.getWidth();

    // Switching to a node without randomness takes the button out of the panel, and its 24 pixels
    // go to the title.
    panel.setNode (&plainNode);
    EXPECT_EQ (panel.freezeButton.getParentComponent(), nullptr);
    EXPECT_EQ (panel.titleLabel.getWidth(), titleWithFreeze + 24);

    plainNode.displayName = juce::String::repeatedString ("Very long name ", 20);
    plainNode.name = juce::String::repeatedString ("Pattern ", 30);
    // Writing the node's fields directly does not touch the labels, so the header has to be
    // updated by hand.
    panel.updateHeader();
    // With both texts too long, the subtitle is held to a third of the row: 300 less two 8-pixel
    // margins is 284, and 284 / 3 truncates to 94. The title takes the other 190.
    EXPECT_EQ (panel.subtitleLabel.getWidth(), 94); // row 284 / 3
    EXPECT_EQ (panel.titleLabel.getWidth(), 284 - 94);
}

TEST (NodeEditorPanel, FreezeToggleFreezesTheNode)
{
    FakeNode node (1, true);
    TestPanel panel (&node);
    std::vector<bool> reports;
    panel.onNodeChanged = [&] (bool now) { reports.push_back (now); };
    // `triggerClick()` posts a message instead of clicking at once, so the message loop must run
    // before the result can be checked.
    panel.freezeButton.triggerClick();
    pumpUiMessages (20);
    EXPECT_TRUE (node.isFrozen());
    EXPECT_EQ (reports, std::vector<bool> { true });
}

TEST (NodeEditorPanel, TopEdgeDragResizesWithinLimits)
{
    ASSERT_TRUE (displayAvailable());
    FakeNode node (0);
    ShownPanel shown (&node);
    auto& panel = shown.panel;
    panel.preferred = 200;
    int requests = 0;
    // The callback only counts and does not resize the panel, so the panel coordinates sent during
    // a drag keep their meaning.
    panel.onResizeRequested = [&] { ++requests; };
    const auto left = juce::ModifierKeys::leftButtonModifier;

    // x = 4 is in the header's margin, where no header control covers the panel.
    auto pressAt = [&] (float y)
    {
        sendMouseEvent (panel, { 4.0f, y }, {});
        sendMouseEvent (panel, { 4.0f, y }, left);
    };
    auto release = [&] (float y) { sendMouseEvent (panel, { 4.0f, y }, {}); };

    // The grab zone ends just short of y = 5: a press at 5.0 starts nothing, while the cases below
    // press at 4.9. The override stays at -1, which means none is set.
    pressAt (5.0f);
    EXPECT_FALSE (panel.isResizing());
    sendMouseEvent (panel, { 4.0f, -100.0f }, left);
    release (-100.0f);
    EXPECT_EQ (panel.getHeightOverride(), -1);
    EXPECT_EQ (requests, 0);

    struct Case
    {
        const char* name;
        int overrideAtStart;
        float dy;
        int expected;
    };
    // The start height is the smaller of override and natural height, or the natural height when
    // there is no override. Moving up makes the panel taller, and the result is held between 120
    // and 800. For the second case, 200 + 700 = 900 becomes 800; for the third, 200 - 600 = -400
    // becomes 120.
    const Case cases[] = {
        { "override 300 over natural 200 starts at 200; 50 up", 300, -50.0f, 250 },
        { "700 up stops at 800", 300, -700.0f, 800 },
        { "far down stops at 120", 300, 600.0f, 120 },
        { "override 150 under natural 200 starts at 150", 150, -10.0f, 160 },
        { "no override starts at natural", -1, 30.0f, 170 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        panel.setHeightOverride (c.overrideAtStart);
        pressAt (4.9f);
        EXPECT_TRUE (panel.isResizing());
        // The drag arrives in two moves, half way and then the full distance, and the height must
        // depend on the distance from the press. Adding both offsets in the first case would give
        // 200 + 25 + 50 = 275 instead of 250.
        sendMouseEvent (panel, { 4.0f, 4.9f + c.dy * 0.5f }, left);
        sendMouseEvent (panel, { 4.0f, 4.9f + c.dy }, left);
        release (4.9f + c.dy);
        EXPECT_FALSE (panel.isResizing());
        EXPECT_EQ (panel.getHeightOverride(), c.expected);
    }
    EXPECT_GT (requests, 0);
}

TEST (NodeEditorPanel, TimerStaggersLabelsColoursValuesAndRefresh)
{
    ASSERT_TRUE (displayAvailable());
    FakeNode node (0);
    ShownPanel shown (&node);
    auto& panel = shown.panel;
    FakeModulation modulation;
    panel.modulation = &modulation;

    ParamKnob knob ("Rate", {});
    knob.setup ({}, 0, 10, 0.1, 2);
    knob.setBounds (20, 50, 80, 100);
    panel.addAndMakeVisible (knob);
    knob.setShowValueLabel (true);
    ASSERT_EQ (panel.getHostedKnobs(), std::vector<ParamKnob*> { &knob });
    panel.addModulatedKnob (knob, ":rate");
    // Modulation is looked up by the node's id text followed by the suffix given to
    // `addModulatedKnob`.
    const auto target = node.getIdText() + ":rate";

    // Tick 0: colours and refresh; value labels wait for the odd ticks.
    modulation.routed[target] = juce::Colours::orange;
    modulation.values[target] = 7.0;
    // Set silently to a value that is neither the starting 2 nor the modulated 7, so the checks
    // after the tick can tell which source the slider and the label show.
    knob.slider.setValue (3.0, juce::dontSendNotification);
    panel.panelTimerTick();
    EXPECT_EQ (panel.refreshes, 1);
    EXPECT_EQ (knob.getModulationColour(), juce::Colours::orange);
    EXPECT_DOUBLE_EQ (knob.slider.getValue(), 7.0);
    // Still the starting value from `setup`, because tick 0 moves the slider without rewriting its
    // label.
    EXPECT_EQ (knob.valueLabel.getText(), "2.0");
    panel.panelTimerTick(); // tick 1
    EXPECT_EQ (knob.valueLabel.getText(), "7.0");

    // Colours change only on every fifteenth tick; positions follow every tick.
    modulation.routed[target] = juce::Colours::cyan;
    modulation.values[target] = 5.0;
    panel.panelTimerTick(); // tick 2
    EXPECT_EQ (knob.getModulationColour(), juce::Colours::orange);
    EXPECT_DOUBLE_EQ (knob.slider.getValue(), 5.0);

    // A knob under the mouse is left where the user holds it.
    const auto onSlider = panel.getLocalPoint (&knob.slider, knob.slider.getLocalBounds().getCentre()).toFloat();
    // The slider must really be held for this step, so the pointer hovers, presses, and the button
    // state is asserted before the tick. The modulated 9.0 is then ignored and the slider stays at
    // 5.0.
    sendMouseEvent (panel, onSlider, {});
    sendMouseEvent (panel, onSlider, juce::ModifierKeys::leftButtonModifier);
    ASSERT_TRUE (knob.slider.isMouseButtonDown (false));
    modulation.values[target] = 9.0;
    panel.panelTimerTick(); // tick 3
    EXPECT_DOUBLE_EQ (knob.slider.getValue(), 5.0);
    // Without this release the knob would still count as held, and tick 4 could not move it.
    sendMouseEvent (panel, onSlider, {});

    // The route goes: one more update puts the knob on the unmodulated value, then none.
    modulation.routed.clear();
    modulation.values[target] = 4.0;
    panel.panelTimerTick(); // tick 4
    EXPECT_DOUBLE_EQ (knob.slider.getValue(), 4.0);
    // Tick 4 already made the final update, so this new value must not reach the slider: an
    // unrouted knob belongs to the user again.
    modulation.values[target] = 8.0;
    panel.panelTimerTick(); // tick 5
    EXPECT_DOUBLE_EQ (knob.slider.getValue(), 4.0);

    for (int tick = 6; tick < 15; ++tick)
        panel.panelTimerTick();
    // Ticks 6 to 14 add no refresh. Refresh and colours share the multiples of fifteen, here ticks
    // 0 and 15.
    EXPECT_EQ (panel.refreshes, 1);
    EXPECT_EQ (knob.getModulationColour(), juce::Colours::orange) << "the cyan route came and went between colour ticks";
    panel.panelTimerTick(); // tick 15
    EXPECT_EQ (panel.refreshes, 2);
    EXPECT_FALSE (knob.hasModulationDot());

    // The knob is a local, not owned by the panel; removing it as a child also takes it out of the
    // hosted list.
    panel.removeChildComponent (&knob);
    EXPECT_TRUE (panel.getHostedKnobs().empty());
}

TEST (NodeEditorPanel, SliderLabelsResolveToOneParameterOfTheNode)
{
    FakeNode node (1);
    FakeNode other (1);
    TestPanel panel (&node);
    FakeRegistry registry;
    panel.automation = &registry;
    const auto id = node.getId();
    registry.descriptors = {
        entry ({ id, "cyclelength", juce::Uuid::null() }, "Length", true),
        entry ({ id, "plugin:cutoff", juce::Uuid::null() }, "Filter", true),
        entry ({ id, "plugin:res", juce::Uuid::null() }, "Resonance", false),
        entry ({ id, "variationamount", juce::Uuid::null() }, "Variation", true),
        entry ({ id, "variation", juce::Uuid::null() }, "Var", true),
        entry ({ id, "plugin:amount", juce::Uuid::null() }, "Variation Amount", true),
        entry ({ other.getId(), "swing", juce::Uuid::null() }, "Swing", true),
    };

    juce::Slider slider;
    // The binding returns a reference to the panel's hook. The cases edit its label and parameter
    // id in place, which works because the target is resolved on each call and not fixed at
    // binding time.
    auto& hook = panel.bindAutomationSlider (slider, "Cycle", {});
    struct Case
    {
        const char* label;
        const char* parameterId;
        const char* expected;
    };
    const Case cases[] = {
        { "Cycle", "", "cyclelength" },      // renamed key, found by parameter id
        { "Cut-off", "", "plugin:cutoff" },  // found by id without its "plugin:" prefix
        { "RESONANCE", "", "plugin:res" },   // found by label
        { "Variation", "", "" },             // renamed key: two descriptors match, so none
        { "Swing", "", "" },                 // another node's parameter
        { "", "plugin:res", "plugin:res" },  // an explicit id with a descriptor
        { "", "gain", "" },                  // an explicit id without one
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.label) + "/" + c.parameterId);
        hook.label = c.label;
        hook.parameterId = c.parameterId;
        const auto address = panel.resolveAutomationTarget (hook);
        EXPECT_EQ (address.parameterId, juce::String (c.expected));
        // A failed lookup must not return a half-filled address: the parameter id is empty and the
        // owner is not this node.
        EXPECT_EQ (address.ownerId == id, juce::String (c.expected).isNotEmpty());
    }

    // The menu item is enabled only for an automatable descriptor.
    const auto itemEnabled = [&]
    {
        const auto menu = hook.buildMenu();
        juce::PopupMenu::MenuItemIterator it (menu);
        return it.next() && it.getItem().itemID == 1 && it.getItem().text == "Show Automation" && it.getItem().isEnabled;
    };
    // The last case left "gain" here; it is cleared so that the label alone decides the target.
    hook.parameterId = {};
    hook.label = "Cycle";
    EXPECT_TRUE (itemEnabled());
    hook.label = "Variation";
    EXPECT_FALSE (itemEnabled());
    // This label does resolve, as "RESONANCE" did above, but its descriptor is not automatable.
    // The item is disabled here for a different reason than for "Variation", which has no target
    // at all.
    hook.label = "Resonance";
    EXPECT_FALSE (itemEnabled());

    // The menu's action: the live project shows automation, a Song copy adds a lane.
    hook.label = "Cycle";
    juce::Component::SafePointer<NodeEditorPanel> weak (&panel);
    const auto address = panel.resolveAutomationTarget (hook);
    // A null id stands for the live project, whereas `juce::Uuid()` generates a fresh non-null id
    // and so takes the lane path. Result 0 is what a menu gives when it is dismissed. Of the three
    // calls, one reaches `shown`, one reaches `lanes` and the last reaches neither.
    NodeEditorPanel::SliderAutomationHook::handleMenuResult (weak, 1, address, juce::Uuid::null());
    NodeEditorPanel::SliderAutomationHook::handleMenuResult (weak, 1, address, juce::Uuid());
    NodeEditorPanel::SliderAutomationHook::handleMenuResult (weak, 0, address, juce::Uuid::null());
    EXPECT_EQ (registry.shown, std::vector<juce::String> { "cyclelength" });
    EXPECT_EQ (registry.lanes, std::vector<juce::String> { "cyclelength" });
}

TEST (NodeEditorPanel, DragsReportGesturesAndReadouts)
{
    ASSERT_TRUE (displayAvailable());
    FakeNode node (1);
    ShownPanel shown (&node);
    auto& panel = shown.panel;
    FakeRegistry registry;
    panel.automation = &registry;
    registry.descriptors = { entry ({ node.getId(), "rate", juce::Uuid::null() }, "Rate", true) };
    std::vector<juce::String> status;
    panel.onStatusMessage = [&] (const juce::String& s) { status.push_back (s); };

    ParamKnob knob ("Rate", {});
    knob.setup ({}, 0, 10, 0.1, 1);
    knob.setBounds (20, 50, 80, 100);
    panel.addAndMakeVisible (knob);
    panel.addModulatedKnob (knob, ":rate");
    // The id stored on the slider is the suffix without its leading colon.
    EXPECT_EQ (knob.slider.getProperties()["orvelParameterId"].toString(), "rate");
    panel.setupSliderReadout (knob.slider, "Rate", " Hz", 1);

    const auto start = panel.getLocalPoint (&knob.slider, knob.slider.getLocalBounds().getCentre()).toFloat();
    const auto left = juce::ModifierKeys::leftButtonModifier;
    sendMouseEvent (panel, start, {});
    sendMouseEvent (panel, start, left);
    for (int step = 1; step <= 4; ++step)
        sendMouseEvent (panel, start - juce::Point<float> (0.0f, 10.0f * (float) step), left);
    sendMouseEvent (panel, start - juce::Point<float> (0.0f, 40.0f), {});

    ASSERT_GE (registry.gestures.size(), 3u);
    EXPECT_EQ (registry.gestures.front().phase, 0);
    EXPECT_EQ (registry.gestures.back().phase, 2);
    for (size_t i = 1; i + 1 < registry.gestures.size(); ++i)
        EXPECT_EQ (registry.gestures[i].phase, 1);
    for (const auto& g : registry.gestures)
        EXPECT_EQ (g.origin, 0); // the user
    EXPECT_GT (knob.slider.getValue(), 1.0);
    EXPECT_FLOAT_EQ ((float) registry.gestures.back().value, (float) knob.slider.getValue());

    ASSERT_GE (status.size(), 2u);
    // The last two messages are the readout at the final value, for example "Rate: 4.2 Hz" for 4.2
    // with one decimal, and then an empty text that clears it when the drag ends.
    EXPECT_EQ (status[status.size() - 2], "Rate: " + juce::String (knob.slider.getValue(), 1) + " Hz");
    EXPECT_EQ (status.back(), "");

    // A value set from elsewhere is no gesture and no readout.
    const auto gestures = registry.gestures.size();
    const auto texts = status.size();
    // Listeners are notified synchronously, so anything they reported would already be in the
    // counts below. A value change must therefore be told apart from a drag, not just noticed.
    knob.slider.setValue (3.0, juce::sendNotificationSync);
    EXPECT_EQ (registry.gestures.size(), gestures);
    EXPECT_EQ (status.size(), texts);
    panel.removeChildComponent (&knob);
}

TEST (NodeEditorPanel, DeletedKnobsAndPanelsAreSkipped)
{
    FakeNode node (0);
    FakeModulation modulation;
    FakeRegistry registry;
    // Declared outside the inner block so that it outlives the panel it is added to.
    ParamKnob survivor ("Rate", {});
    {
        TestPanel panel (&node);
        panel.getPanelTimer().stopTimer();
        panel.modulation = &modulation;
        panel.automation = &registry;
        auto doomed = std::make_unique<ParamKnob> ("Depth", juce::String());
        panel.addAndMakeVisible (*doomed);
        panel.addAndMakeVisible (survivor);
        doomed->setShowValueLabel (true);
        panel.addModulatedKnob (*doomed, ":depth");
        panel.addModulatedKnob (survivor, ":rate");
        // Gives the knob about to be deleted a live route and value, so the ticks would have work
        // to do on it if the panel still kept it.
        modulation.routed[node.getIdText() + ":depth"] = juce::Colours::red;
        modulation.values[node.getIdText() + ":depth"] = 0.5;
        // Both knobs are children, but only the one showing its value label counts as hosted.
        ASSERT_EQ (panel.getHostedKnobs().size(), 1u);

        doomed.reset();
        EXPECT_TRUE (panel.getHostedKnobs().empty());
        // Sixteen ticks, 0 to 15, pass through every branch of the schedule: odd ticks for labels,
        // and both 0 and 15 for colours and refresh.
        for (int tick = 0; tick < 16; ++tick)
            panel.panelTimerTick();
        // Confirms that binding installed the callback, since it is called below once the panel is
        // gone.
        ASSERT_TRUE (survivor.onContextMenuRequested != nullptr);
    }
    // The knob's menu callback outlives its panel and then does nothing.
    survivor.onContextMenuRequested ({});
    EXPECT_TRUE (registry.shown.empty());
}

} // namespace orvel::test::nodeEditorPanelTest
