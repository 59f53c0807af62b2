#pragma once

#include "ui/editors/NodeEditorPanel.h"

#include <functional>

namespace orvel
{

class PluginNode;

/** The editor of a Plugin node hosting an outside plug-in: the node's output gain and pan, a
    button that opens the plug-in's own window, and, for plug-ins that produce MIDI, a toggle
    that turns the node into a MIDI effect (and back).

    The toggle is shown for hosted instruments and MIDI effects, and for hosted audio effects
    only while their plug-in produces MIDI; it is never shown for built-in plug-ins. A 15 Hz
    timer follows that rule (the preferred height is 192 with the toggle, 164 without) and shows
    modulated gain and pan on the sliders without writing them. A role change reports an edit
    that takes an undo snapshot at once and then asks the owner, through onPluginRoleChanged, to
    make the node's box again, as its ports changed. Message thread only. */
class PluginEditorPanel : public NodeEditorPanel,
                          public juce::Timer
{
public:
    static constexpr int timerRateHz = 15;
    static constexpr int heightWithToggle = 192, heightWithoutToggle = 164;

    explicit PluginEditorPanel (CompositionNode* nodeToShow);
    ~PluginEditorPanel() override;

    /** Whether the toggle belongs on the panel for the node now (the rule above). */
    static bool shouldShowMidiEffectToggle (const PluginNode* node);

    /** Reads gain, pan and the MIDI-effect flag (no notifications) and applies the toggle rule. */
    void refreshFromNode();
    /** Opens the hosted plug-in's window, also after the user closed it; built-ins are ignored. */
    void openPluginWindow();
    /** Turns the node into a MIDI effect (true) or back (false), as a click on the toggle does. */
    void changeMidiEffectRole (bool useAsMidiEffect);

    PluginNode* getPluginNode() const noexcept { return pluginNode; }
    bool isToggleShown() const noexcept { return toggleShown; }

    void setNode (CompositionNode* newNode) override;
    int getPreferredHeight() override;
    void resized() override;
    void timerCallback() override;

    /** Called after a role change with the node, whose ports changed; set by the main window. */
    std::function<void (PluginNode*)> onPluginRoleChanged;

    juce::Label gainLabel { {}, "Gain" }, panLabel { {}, "Pan" };
    juce::Slider gainSlider, panSlider;
    juce::TextButton openButton { "Open Plugin" };
    juce::ToggleButton midiEffectToggle { "Use as MIDI Effect" };

private:
    void setupControls();
    /** Shows or hides the toggle; true when that changed. */
    bool applyToggleRule();

    PluginNode* pluginNode = nullptr;
    bool toggleShown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditorPanel)
};

} // namespace orvel
