/*
 * Links a Plugin node's gain, pan and MIDI-effect role to controls, and writes the user's changes
 * back to the node. Values reach the controls through refreshFromNode when a node is set and
 * through the timer while a parameter is modulated, both without notifications, so showing a value
 * does not write it back. The toggle rule is worked out in one static method and applied by
 * applyToggleRule, whose result tells its caller to ask the owner for a new height. pluginNode is
 * null when the shown node is not a Plugin node, and the methods that use it check for that.
 */
#include "ui/plugins/PluginEditorPanel.h"

#include "composition/nodes/PluginNode.h"
#include "core/project/OrvelProject.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/PluginList.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <cmath>

namespace orvel
{

PluginEditorPanel::PluginEditorPanel (CompositionNode* nodeToShow)
    : NodeEditorPanel (nodeToShow),
      pluginNode (dynamic_cast<PluginNode*> (nodeToShow))
{
    // The ranges must be set before refreshFromNode hands over the values, because a JUCE slider
    // clips a value to the range it has at that moment.
    setupControls();
    refreshFromNode();
    startTimerHz (timerRateHz);
}

PluginEditorPanel::~PluginEditorPanel()
{
    stopTimer();
}

void PluginEditorPanel::setupControls()
{
    for (auto* label : { &gainLabel, &panLabel })
    {
        label->setColour (juce::Label::textColourId, ThemePalette::getSecondaryTextColour());
        label->setFont (OrvelLookAndFeel::getFont (1, 10.0f));
        addAndMakeVisible (label);
    }

    const auto setupSlider = [this] (juce::Slider& slider, double minimum, double maximum, double step, const juce::String& suffix,
                                     const juce::String& title)
    {
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 50, 18);
        slider.setRange (minimum, maximum, step);
        slider.setTextValueSuffix (suffix);
        slider.setDoubleClickReturnValue (true, 0.0);
        slider.setTitle (title);
        addAndMakeVisible (slider);
    };
    setupSlider (gainSlider, PluginNode::minGainDb, PluginNode::maxGainDb, 0.1, " dB", "Gain");
    setupSlider (panSlider, -1.0, 1.0, 0.01, {}, "Pan");
    // A single drag can fire this many times, so onNodeChanged gets false; a role change passes
    // true to have its undo snapshot taken at once.
    gainSlider.onValueChange = [this]
    {
        if (pluginNode != nullptr)
            pluginNode->setGainDb ((float) gainSlider.getValue());
        if (onNodeChanged)
            onNodeChanged (false);
    };
    panSlider.onValueChange = [this]
    {
        if (pluginNode != nullptr)
            pluginNode->setPan ((float) panSlider.getValue());
        if (onNodeChanged)
            onNodeChanged (false);
    };

    openButton.setTitle ("Open Plugin");
    openButton.onClick = [this] { openPluginWindow(); };
    addAndMakeVisible (openButton);

    // The toggle is prepared but not added here: toggleShown starts as false, and applyToggleRule
    // adds the child once the rule allows it.
    midiEffectToggle.setTitle ("Use as MIDI Effect");
    midiEffectToggle.setColour (juce::ToggleButton::textColourId, ThemePalette::getTextColour());
    midiEffectToggle.setColour (juce::ToggleButton::tickColourId, ThemePalette::getMidiPortColour());
    midiEffectToggle.onClick = [this] { changeMidiEffectRole (midiEffectToggle.getToggleState()); };
}

//==============================================================================
bool PluginEditorPanel::shouldShowMidiEffectToggle (const PluginNode* node)
{
    if (node == nullptr || node->internalType.isNotEmpty())
        return false;
    // Turning a node into a MIDI effect clears its effect flag, so such a node passes this test
    // and keeps the toggle it needs to turn back.
    if (node->effect)
        return node->producesMidi();
    return true;
}

bool PluginEditorPanel::applyToggleRule()
{
    const bool show = shouldShowMidiEffectToggle (pluginNode);
    // Returning false for an unchanged rule lets the timer call this on every tick without a new
    // layout or resize request.
    if (show == toggleShown)
        return false;
    toggleShown = show;
    if (show)
    {
        addAndMakeVisible (midiEffectToggle);
    }
    else
    {
        midiEffectToggle.setVisible (false);
        removeChildComponent (&midiEffectToggle);
    }
    // The toggle may have been hidden while the role changed, so its state is read again from the
    // node, without firing a click.
    if (pluginNode != nullptr)
        midiEffectToggle.setToggleState (pluginNode->midiEffect, juce::dontSendNotification);
    resized();
    return true;
}

void PluginEditorPanel::refreshFromNode()
{
    if (pluginNode == nullptr)
    {
        // Without a Plugin node the rule answers false, so a toggle left from the previous node is
        // taken away and the panel shrinks.
        if (applyToggleRule() && onResizeRequested)
            onResizeRequested();
        return;
    }
    gainSlider.setValue (pluginNode->getGainDb(), juce::dontSendNotification);
    panSlider.setValue (pluginNode->getPan(), juce::dontSendNotification);
    midiEffectToggle.setToggleState (pluginNode->midiEffect, juce::dontSendNotification);
    if (applyToggleRule() && onResizeRequested)
        onResizeRequested();
}

void PluginEditorPanel::setNode (CompositionNode* newNode)
{
    NodeEditorPanel::setNode (newNode);
    // The cast must be repeated for each new node; otherwise the sliders would go on writing to
    // the previous one.
    pluginNode = dynamic_cast<PluginNode*> (newNode);
    refreshFromNode();
}

//==============================================================================
void PluginEditorPanel::openPluginWindow()
{
    if (pluginNode == nullptr)
        return;
    // A null plug-in or a built-in one makes the cast give null, and then nothing opens.
    if (auto* hosted = dynamic_cast<engine::ExternalPlugin*> (pluginNode->getPlugin()))
        hosted->showWindowExplicitly();
}

void PluginEditorPanel::changeMidiEffectRole (bool useAsMidiEffect)
{
    if (pluginNode == nullptr || project == nullptr)
        return;
    // The node is held in a local because onNodeChanged may delete this panel or give it another
    // node before the role callback needs it.
    auto* target = pluginNode;

    if (useAsMidiEffect && ! target->midiEffect)
    {
        // An effect's audio cables cannot carry a MIDI effect's notes: they go first.
        if (target->effect)
            project->disconnectAllConnections (target);
        target->effect = false;
        target->midiEffect = true;
        project->ensureMidiEffectHoldingTrack (target);
    }
    else if (! useAsMidiEffect && target->midiEffect)
    {
        // A MIDI effect hosted by an instrument is moved to its holding track first, while its
        // MIDI-effect flag is still set; the code below then hands that track back to the node.
        if (! target->hostInstrumentNodeId.isNull())
            project->moveMidiEffectToHoldingTrack (target);
        target->midiEffect = false;
        target->effect = target->isEffect();
        if (auto* own = target->holdingTrack.get())
        {
            // The holding track becomes the node's own track again, heard unless it is an effect.
            own->setName (target->getIdText());
            // An instrument ends here unmuted at 0 dB, while an audio effect's own track is muted.
            own->setMute (target->effect);
            if (auto* volume = own->getPluginList().getVolumePlugin())
                volume->setVolumeDb (0.0f);
            target->holdingTrack = nullptr;
        }
        target->midiEffectHosting = PluginNode::MidiEffectHosting::NotConnected;
    }

    // This runs after the flags and tracks are settled. It also runs, as do the callbacks below,
    // when the node already had the requested role.
    project->updateAllMidiEffectHosting();

    // The edit callback may destroy this panel, so the safe pointer is tested before the member
    // onPluginRoleChanged is read.
    juce::Component::SafePointer<PluginEditorPanel> self (this);
    if (onNodeChanged)
        onNodeChanged (true);
    if (self != nullptr && onPluginRoleChanged)
        onPluginRoleChanged (target);
}

//==============================================================================
void PluginEditorPanel::timerCallback()
{
    if (pluginNode == nullptr)
        return;
    // The node's answer can change while the panel is open, for example when an effect's plug-in
    // starts to produce MIDI, so the rule is tested on each tick.
    if (applyToggleRule() && onResizeRequested)
        onResizeRequested();

    const std::pair<const char*, juce::Slider*> controls[] = { { "gain", &gainSlider }, { "pan", &panSlider } };
    for (const auto& [parameterId, slider] : controls)
        if (const auto* parameter = pluginNode->findParameter (parameterId))
        {
            // The slider shows the base value plus the offset, held within the parameter's range:
            // with a maximum of 1, a pan of 0.8 modulated by 0.5 gives 1.3 and is shown as 1. A
            // notification here would store the modulated value as the node's own.
            const float offset = parameter->getModulation();
            if (std::abs (offset) > 1.0e-7f)
                slider->setValue (juce::jlimit (parameter->minimum, parameter->maximum, parameter->getValue() + offset),
                                  juce::dontSendNotification);
        }
}

//==============================================================================
int PluginEditorPanel::getPreferredHeight()
{
    return toggleShown ? heightWithToggle : heightWithoutToggle;
}

void PluginEditorPanel::resized()
{
    NodeEditorPanel::resized();
    const auto content = getContentBounds();
    const int width = content.getWidth();
    auto area = content.withTrimmedLeft (juce::jmin (6, width)).withTrimmedTop (juce::jmin (6, content.getHeight()));
    // Rows keep 6 pixels free on each side. In a content area 240 wide a row is 228 wide, of which
    // the label takes 40 and the slider 188.
    const int rowWidth = juce::jmax (0, width - 12);
    // Each call cuts a strip off the top of what is left, so the order of calls is the layout from
    // top to bottom. A panel that is too short gives low or empty rows, never negative heights.
    auto take = [&area] (int height) { return area.removeFromTop (juce::jmax (0, juce::jmin (height, area.getHeight()))); };

    auto gainRow = take (28).withWidth (rowWidth);
    gainLabel.setBounds (gainRow.removeFromLeft (juce::jmin (40, gainRow.getWidth())));
    gainSlider.setBounds (gainRow);
    take (4);
    auto panRow = take (28).withWidth (rowWidth);
    panLabel.setBounds (panRow.removeFromLeft (juce::jmin (40, panRow.getWidth())));
    panSlider.setBounds (panRow);
    take (8);
    const auto openRow = take (28);
    // The button is centred by its margins, 46 on each side: at a width of 240 it is 148 wide.
    openButton.setBounds (content.getX() + 46, openRow.getY(), juce::jmax (0, width - 92), openRow.getHeight());
    if (toggleShown)
    {
        // The gap of 4 and the row of 24 make up the 28 pixels between the two preferred heights.
        take (4);
        const auto toggleRow = take (24);
        midiEffectToggle.setBounds (content.getX() + 26, toggleRow.getY(), juce::jmax (0, width - 52), toggleRow.getHeight());
    }
}

} // namespace orvel
