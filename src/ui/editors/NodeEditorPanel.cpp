/*
 * Builds the editor panel for a composition node and gives it its shared behaviour: header, height
 * grip, knob refresh and automation. createForNode turns a node's kind into a class name and then
 * into a panel object. Sliders bound through bindAutomationSlider get a hook that resolves its
 * parameter address on each use, against the current node and the active registry, so hooks keep
 * working after setNode or a registry change. One timer drives value labels, modulation display
 * and refresh at fractions of its rate. Edits leave through the callbacks onNodeChanged,
 * onNodeRenamed, onStatusMessage and onResizeRequested, which are tested before each call.
 */
#include "ui/editors/NodeEditorPanel.h"
#include "ui/editors/GeneratorEditorPanel.h"

#include "composition/nodes/BuiltInInstrumentGlue.h"
#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/PluginNode.h"
#include "ui/editors/PendingEditorPanel.h"
#include "ui/editors/effects/InternalEffectEditorPanel.h"
#include "ui/editors/SequencerEditorPanel.h"
#include "ui/editors/LiveCodeEditorPanel.h"
#include "ui/editors/instruments/AmbrelEditorPanel.h"
#include "ui/editors/instruments/PettorEditorPanel.h"
#include "ui/editors/instruments/LorvasEditorPanel.h"
#include "ui/editors/instruments/QuarroEditorPanel.h"
#include "ui/editors/instruments/TidwelEditorPanel.h"
#include "ui/editors/io/AudioInputEditorPanel.h"
#include "ui/editors/io/MidiCCOutEditorPanel.h"
#include "ui/editors/io/MidiInputEditorPanel.h"
#include "ui/editors/io/MidiOutputEditorPanel.h"
#include "ui/editors/io/MidiSplitterEditorPanel.h"
#include "ui/editors/io/OscInputEditorPanel.h"
#include "ui/editors/io/OscOutputEditorPanel.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/lookandfeel/UiHelpers.h"
#include "ui/pattern/PatternEditorPanel.h"
#include "ui/plugins/PluginEditorPanel.h"
#include "ui/rhythm/RhythmEditorPanel.h"
#include "ui/editors/TransformerEditorPanel.h"
#include "ui/editors/samples/WaveformEditorPanel.h"
#include "ui/editors/samples/SlicerEditorPanel.h"
#include "ui/editors/samples/GranularEditorPanel.h"

#include <algorithm>

namespace orvel
{

namespace
{

/** Lower case, keeping only letters a-z and digits: how slider labels meet parameter labels. */
juce::String automationMatchKey (const juce::String& text)
{
    // Lower-casing has to come first, since the kept set holds no capitals. "Dev. Probability"
    // becomes "devprobability"; a label made only of symbols becomes empty.
    return text.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789");
}

/** The key of a slider label, with the three labels whose parameters are named differently. */
juce::String automationLabelKey (const juce::String& label)
{
    // The comparisons are against the already reduced key, so "Dev Probability" and
    // "dev-probability" both end as "developmentprob".
    const auto key = automationMatchKey (label);
    if (key == "cycle") return "cyclelength";
    if (key == "variation") return "variationamount";
    if (key == "devprobability") return "developmentprob";
    return key;
}

} // namespace

//==============================================================================
NodeEditorPanel::SliderAutomationHook::SliderAutomationHook (NodeEditorPanel& owner, juce::Slider& s)
    : panel (&owner), slider (&s)
{
    // The hook registers itself by raw pointer, so it must stay at one address and unregister
    // before it dies. Passing false leaves out mouse events from the slider's child components,
    // such as its text box.
    s.addListener (this);
    s.addMouseListener (this, false);
}

// Sliders that are members of a derived panel are already destroyed when the base destructor
// clears the hooks. The SafePointer is null by then, and there is nothing left to unregister from.
NodeEditorPanel::SliderAutomationHook::~SliderAutomationHook()
{
    if (auto* s = slider.getComponent())
    {
        s->removeListener (this);
        s->removeMouseListener (this);
    }
}

void NodeEditorPanel::SliderAutomationHook::sliderDragStarted (juce::Slider*)
{
    // Set before Begin is reported, so that the value changes that follow count as part of this
    // gesture.
    dragging = true;
    reportGesture (song::ParameterGesturePhase::Begin);
}

void NodeEditorPanel::SliderAutomationHook::sliderValueChanged (juce::Slider*)
{
    // Value changes outside a drag, such as typed values or setValue calls that notify, are not
    // reported, so each Update falls between a Begin and an End.
    if (dragging)
        reportGesture (song::ParameterGesturePhase::Update);
}

void NodeEditorPanel::SliderAutomationHook::sliderDragEnded (juce::Slider*)
{
    if (dragging)
        reportGesture (song::ParameterGesturePhase::End);
    // Cleared only after End has been reported, which closes the gesture to later value changes.
    dragging = false;
}

// Sends one phase of a gesture with the slider's present value. The registry and address are
// looked up afresh each time; with no registry, no slider or no matching parameter the phase is
// dropped silently.
void NodeEditorPanel::SliderAutomationHook::reportGesture (song::ParameterGesturePhase phase)
{
    auto* registry = panel->getActiveAutomationRegistry();
    auto* s = slider.getComponent();
    if (registry == nullptr || s == nullptr)
        return;
    const auto address = panel->resolveAutomationTarget (*this);
    if (address.isValid())
        registry->reportGesture (address, phase, (float) s->getValue(), song::ParameterChangeOrigin::UserGesture);
}

void NodeEditorPanel::SliderAutomationHook::mouseDown (const juce::MouseEvent& e)
{
    auto* s = slider.getComponent();
    if (s == nullptr || e.eventComponent != s || ! e.mods.isPopupMenu())
        return;
    // A slider inside a ParamKnob gets its menu through the knob's onContextMenuRequested, set in
    // bindAutomationSlider, so only sliders with another parent open it here.
    if (dynamic_cast<ParamKnob*> (s->getParentComponent()) == nullptr)
        menu();
}

juce::PopupMenu NodeEditorPanel::SliderAutomationHook::buildMenu() const
{
    // Stays false without a registry or a descriptor, so the item is still shown but greyed out.
    bool enabled = false;
    if (auto* registry = panel->getActiveAutomationRegistry())
        if (const auto descriptor = registry->findDescriptor (panel->resolveAutomationTarget (*this)))
            enabled = descriptor->automatable;

    juce::PopupMenu m;
    m.addItem (1, "Show Automation", enabled);
    return m;
}

void NodeEditorPanel::SliderAutomationHook::menu()
{
    auto* s = slider.getComponent();
    if (panel->getActiveAutomationRegistry() == nullptr || s == nullptr)
        return;

    // The address and occurrence are fixed when the menu opens, so the choice applies to what the
    // user clicked even if the panel switches node meanwhile. The callback runs later and captures
    // no hook, only a weak panel pointer, so hook and panel may both be gone by then.
    const auto address = panel->resolveAutomationTarget (*this);
    juce::Component::SafePointer<NodeEditorPanel> weakPanel (panel);
    const auto occurrence = panel->songOccurrenceId;
    buildMenu().showMenuAsync (menuOptionsFor (*s), [weakPanel, address, occurrence] (int result)
                               { handleMenuResult (weakPanel, result, address, occurrence); });
}

void NodeEditorPanel::SliderAutomationHook::handleMenuResult (juce::Component::SafePointer<NodeEditorPanel> target, int result,
                                                              const song::ParameterAddress& address, const juce::Uuid& occurrence)
{
    // Result 0 means that the menu was dismissed without a choice.
    if (result != 1 || target == nullptr)
        return;
    // Looked up again, because the active registry may have been changed or cleared while the menu
    // was open.
    auto* registry = target->getActiveAutomationRegistry();
    if (registry == nullptr)
        return;
    // A null occurrence means that the panel is not tied to a place in the song, so the registry
    // is just asked to show the parameter. Otherwise a lane is added for that one occurrence.
    if (occurrence.isNull())
        registry->requestShowAutomation (address);
    else
        registry->addAutomationLane (address, occurrence);
}

//==============================================================================
NodeEditorPanel::NodeEditorPanel (CompositionNode* nodeToShow)
    : node (nodeToShow)
{
    // The callback captures this, which is why the destructor stops the timer before anything
    // else.
    panelTimer.onTick = [this] { panelTimerTick(); };
    panelTimer.startTimerHz (timerHz);
    applyHeaderColours();

    titleLabel.setJustificationType (juce::Justification::centredLeft);
    // Editing starts on a double click, not a single one. The last false makes loss of focus keep
    // the typed text, which then reaches labelTextChanged.
    titleLabel.setEditable (false, true, false);
    titleLabel.addListener (this);
    addAndMakeVisible (titleLabel);

    subtitleLabel.setJustificationType (juce::Justification::centredLeft);
    subtitleLabel.setFont (OrvelLookAndFeel::getFont (1, 11.0f));
    addAndMakeVisible (subtitleLabel);

    freezeButton.setButtonText (juce::String::charToString ((juce::juce_wchar) 0xEB3B));
    // The button flips its state before onClick runs, so the handler below reads the new state.
    freezeButton.setClickingTogglesState (true);
    freezeButton.setTooltip ("Freeze: repeat the same random choices");
    freezeButton.onClick = [this]
    {
        if (node == nullptr)
            return;
        node->setFrozen (freezeButton.getToggleState());
        if (onNodeChanged)
            onNodeChanged (true);
    };
    // Nodes without randomness never get the button as a child, and resized then leaves its space
    // to the title.
    if (node != nullptr && node->usesRandomness())
    {
        freezeButton.setToggleState (node->isFrozen(), juce::dontSendNotification);
        addAndMakeVisible (freezeButton);
    }
    // Comes last because it ends in resized, which needs to know whether the freeze button is
    // present. Inside the constructor that call reaches this class's resized, not a derived
    // override.
    updateHeader();
}

NodeEditorPanel::~NodeEditorPanel()
{
    // Timer first, then hooks: no tick can arrive during teardown, and the hooks unregister from
    // any sliders still alive while the rest of the panel is intact.
    panelTimer.stopTimer();
    automationHooks.clear();
}

//==============================================================================
juce::String NodeEditorPanel::editorClassNameFor (const CompositionNode* candidate)
{
    // An empty result means "no editor", and createForNode turns it into a null pointer.
    if (candidate == nullptr)
        return {};

    switch (static_cast<NodeType> (candidate->getNodeType()))
    {
        case NodeType::pattern:      return "PatternEditorPanel";
        case NodeType::generator:    return "GeneratorEditorPanel";
        case NodeType::transformer:  return "TransformerEditorPanel";
        case NodeType::rhythm:       return "RhythmEditorPanel";
        case NodeType::waveform:     return "WaveformEditorPanel";
        case NodeType::slicer:       return "SlicerEditorPanel";
        case NodeType::sequencer:    return "SequencerEditorPanel";
        case NodeType::midiOutput:   return "MidiOutputEditorPanel";
        case NodeType::midiInput:    return "MidiInputEditorPanel";
        // Groups have no editor class of their own and use the plain base panel.
        case NodeType::group:        return "NodeEditorPanel";
        case NodeType::liveCode:     return "LiveCodeEditorPanel";
        case NodeType::granular:     return "GranularEditorPanel";
        case NodeType::oscInput:     return "OscInputEditorPanel";
        case NodeType::oscOutput:    return "OscOutputEditorPanel";
        case NodeType::audioInput:   return "AudioInputEditorPanel";
        case NodeType::midiSplitter: return "MidiSplitterEditorPanel";
        case NodeType::midiCCOut:    return "MidiCCOutEditorPanel";
        case NodeType::plugin:
        {
            const auto* plugin = dynamic_cast<const PluginNode*> (candidate);
            if (plugin == nullptr)
                return {};
            // The named instruments are tested first, then the internal effects; any other type
            // falls through to the general plugin panel.
            const auto& type = plugin->internalType;
            if (type == "ambrel") return "AmbrelEditorPanel";
            if (type == "pettor") return "PettorEditorPanel";
            if (type == "tidwel") return "TidwelEditorPanel";
            if (type == "lorvas") return "LorvasEditorPanel";
            if (type == "quarro") return "QuarroEditorPanel";
            if (isInternalEffectId (type)) return "InternalEffectEditorPanel";
            return "PluginEditorPanel";
        }
        // These kinds, and any value the switch does not list, get no editor panel.
        case NodeType::playhead:
        case NodeType::mixer:
        case NodeType::groupInput:
        case NodeType::groupOutput:
        case NodeType::linkAudioInput:
        default:
            return {};
    }
}

std::unique_ptr<NodeEditorPanel> NodeEditorPanel::createForNode (CompositionNode* candidate)
{
    // The names are the only link between the two methods, so they must match exactly. A name
    // returned by editorClassNameFor without a branch here ends at the PendingEditorPanel
    // fallback.
    const auto className = editorClassNameFor (candidate);
    if (className.isEmpty())
        return nullptr;
    if (className == "NodeEditorPanel")
        return std::make_unique<NodeEditorPanel> (candidate);
    if (className == "PatternEditorPanel")
        return std::make_unique<PatternEditorPanel> (candidate);
    if (className == "GeneratorEditorPanel")
        return std::make_unique<GeneratorEditorPanel> (candidate);
    if (className == "TransformerEditorPanel")
        return std::make_unique<TransformerEditorPanel> (candidate);
    if (className == "RhythmEditorPanel")
        return std::make_unique<RhythmEditorPanel> (candidate);
    if (className == "WaveformEditorPanel")
        return std::make_unique<WaveformEditorPanel> (candidate);
    if (className == "InternalEffectEditorPanel")
        return std::make_unique<InternalEffectEditorPanel> (candidate);
    if (className == "SlicerEditorPanel")
        return std::make_unique<SlicerEditorPanel> (candidate);
    if (className == "GranularEditorPanel")
        return std::make_unique<GranularEditorPanel> (candidate);
    if (className == "AmbrelEditorPanel")
        return std::make_unique<AmbrelEditorPanel> (candidate);
    if (className == "PettorEditorPanel")
        return std::make_unique<PettorEditorPanel> (candidate);
    if (className == "PluginEditorPanel")
        return std::make_unique<PluginEditorPanel> (candidate);
    if (className == "TidwelEditorPanel")
        return std::make_unique<TidwelEditorPanel> (candidate);
    if (className == "QuarroEditorPanel")
        return std::make_unique<QuarroEditorPanel> (candidate);
    if (className == "MidiOutputEditorPanel")
        return std::make_unique<MidiOutputEditorPanel> (candidate);
    if (className == "MidiInputEditorPanel")
        return std::make_unique<MidiInputEditorPanel> (candidate);
    if (className == "MidiCCOutEditorPanel")
        return std::make_unique<MidiCCOutEditorPanel> (candidate);
    if (className == "MidiSplitterEditorPanel")
        return std::make_unique<MidiSplitterEditorPanel> (candidate);
    if (className == "AudioInputEditorPanel")
        return std::make_unique<AudioInputEditorPanel> (candidate);
    if (className == "OscInputEditorPanel")
        return std::make_unique<OscInputEditorPanel> (candidate);
    if (className == "OscOutputEditorPanel")
        return std::make_unique<OscOutputEditorPanel> (candidate);
    if (className == "SequencerEditorPanel")
        return std::make_unique<SequencerEditorPanel> (candidate);
    if (className == "LiveCodeEditorPanel")
        return std::make_unique<LiveCodeEditorPanel> (candidate);
    if (className == "LorvasEditorPanel")
        return std::make_unique<LorvasEditorPanel> (candidate);
    // Kinds whose own editor is not in this build get a header-only panel that names it.
    return std::make_unique<PendingEditorPanel> (candidate, className);
}

//==============================================================================
void NodeEditorPanel::setNode (CompositionNode* newNode)
{
    // Only the node pointer and the header change here. Knobs, hooks and modulation entries stay
    // registered and apply to the new node from now on, since their ids are built from the node at
    // the time of use.
    node = newNode;
    if (node != nullptr && node->usesRandomness())
    {
        addAndMakeVisible (freezeButton);
        // No notification is sent, so showing the new node's state does not count as the user
        // toggling freeze.
        freezeButton.setToggleState (node->isFrozen(), juce::dontSendNotification);
    }
    else
    {
        removeChildComponent (&freezeButton);
        freezeButton.setVisible (false);
    }
    updateHeader();
}

void NodeEditorPanel::updateHeader()
{
    // A panel may have no node; its header is then blank.
    if (node == nullptr)
    {
        titleLabel.setText ({}, juce::dontSendNotification);
        subtitleLabel.setText ({}, juce::dontSendNotification);
        return;
    }
    // A node with a name given by the user shows that name as the title and its own name in
    // brackets, as in "Lead" with "(Pattern)". Setting the text without notification keeps
    // labelTextChanged from being entered again.
    if (node->displayName.isNotEmpty())
    {
        titleLabel.setText (node->displayName, juce::dontSendNotification);
        subtitleLabel.setText ("(" + node->name + ")", juce::dontSendNotification);
    }
    else
    {
        titleLabel.setText (node->name, juce::dontSendNotification);
        subtitleLabel.setText ({}, juce::dontSendNotification);
    }
    // The split between title and subtitle depends on the subtitle's text, so the header must be
    // laid out again.
    resized();
}

juce::StringArray NodeEditorPanel::getModulatedKnobTargets() const
{
    juce::StringArray targets;
    // An entry whose knob has been deleted still lists its suffix, since entries go only through
    // clearModulatedKnobs.
    for (const auto& m : modulatedKnobs)
        targets.add (m.targetSuffix);
    return targets;
}

ParamKnob* NodeEditorPanel::findModulatedKnob (const juce::String& targetSuffix) const
{
    // With duplicate suffixes the first entry wins, and the result is null if that entry's knob
    // has been deleted.
    for (const auto& m : modulatedKnobs)
        if (m.targetSuffix == targetSuffix)
            return m.knob.getComponent();
    return nullptr;
}

juce::Rectangle<int> NodeEditorPanel::getContentBounds() const
{
    const auto b = getLocalBounds();
    // The 56 is the 40 px header plus 8 px margins above and below the content. A 300 x 200 panel
    // gives x 8, y 48, width 284, height 144; at 56 px or less the height is 0, never negative.
    const int h = b.getHeight() - headerHeight > 16 ? b.getHeight() - 56 : 0;
    return { b.getX() + 8, b.getY() + 48, juce::jmax (b.getWidth() - 16, 0), h };
}

void NodeEditorPanel::labelTextChanged (juce::Label* label)
{
    if (label != &titleLabel || node == nullptr)
        return;
    const auto text = titleLabel.getText().trim();
    const auto before = node->displayName;
    // A blank entry, or the node's own name, clears the display name, which is how the user gets
    // back to the default. For a node named "Pattern", typing " Lead " stores "Lead", and typing
    // "Pattern" stores nothing.
    node->displayName = (text.isNotEmpty() && text != node->name) ? text : juce::String();
    updateHeader();
    // Runs only when the stored name differs from before, whereas onNodeChanged below follows each
    // commit in the title.
    if (node->displayName != before && onNodeRenamed)
        onNodeRenamed();
    if (onNodeChanged)
        onNodeChanged (true);
}

void NodeEditorPanel::addKnob (ParamKnob* knob)
{
    // The list holds raw pointers without ownership, so a knob must be taken out with removeKnob
    // before it is destroyed, or the next label update uses a dead pointer. Skipping duplicates
    // keeps it to one update per round.
    if (knob != nullptr && std::find (hostedKnobs.begin(), hostedKnobs.end(), knob) == hostedKnobs.end())
        hostedKnobs.push_back (knob);
}

void NodeEditorPanel::removeKnob (ParamKnob* knob)
{
    // Removing a knob that is not in the list does nothing.
    hostedKnobs.erase (std::remove (hostedKnobs.begin(), hostedKnobs.end(), knob), hostedKnobs.end());
}

//==============================================================================
void NodeEditorPanel::addModulatedKnob (ParamKnob& knob, const juce::String& targetSuffix)
{
    modulatedKnobs.push_back ({ &knob, targetSuffix, false });
    // The suffix is kept whole for modulation targets, but automation ids have no leading colon:
    // ":cutoff" is bound as parameter "cutoff".
    const auto parameterId = targetSuffix.startsWithChar (':') ? targetSuffix.substring (1) : targetSuffix;
    bindAutomationSlider (knob.slider, {}, parameterId);
}

NodeEditorPanel::SliderAutomationHook* NodeEditorPanel::findHook (const juce::Slider& slider) const
{
    // A hook whose slider has been deleted holds null and so can never match.
    for (auto& hook : automationHooks)
        if (hook->slider.getComponent() == &slider)
            return hook.get();
    return nullptr;
}

NodeEditorPanel::SliderAutomationHook& NodeEditorPanel::bindAutomationSlider (juce::Slider& slider, const juce::String& label,
                                                                              const juce::String& parameterId)
{
    // A slider has at most one hook. Binding it again updates that hook, and an empty label or id
    // leaves the earlier one in place, so addModulatedKnob and setupSliderReadout can both be used
    // on one slider.
    auto* hook = findHook (slider);
    if (hook == nullptr)
    {
        // Held by unique_ptr so that the hook stays at its address when the vector grows; the
        // slider's listener lists and the returned reference depend on that.
        automationHooks.push_back (std::make_unique<SliderAutomationHook> (*this, slider));
        hook = automationHooks.back().get();
    }
    if (label.isNotEmpty())
        hook->label = label;
    if (parameterId.isNotEmpty())
    {
        hook->parameterId = parameterId;
        slider.getProperties().set ("orvelParameterId", parameterId);
    }

    // This works only if the slider already sits inside its ParamKnob when it is bound.
    if (auto* knob = dynamic_cast<ParamKnob*> (slider.getParentComponent()))
    {
        // The callback is stored in the knob, which may outlive the panel, so both pointers are
        // weak and the hook is looked up at the time of the click.
        juce::Component::SafePointer<NodeEditorPanel> weakPanel (this);
        juce::Component::SafePointer<juce::Slider> weakSlider (&slider);
        knob->onContextMenuRequested = [weakPanel, weakSlider] (juce::Point<float>)
        {
            if (weakPanel == nullptr || weakSlider == nullptr)
                return;
            if (auto* h = weakPanel->findHook (*weakSlider))
                h->menu();
        };
    }
    return *hook;
}

void NodeEditorPanel::setupSliderReadout (juce::Slider& slider, const juce::String& label, const juce::String& suffix, int decimals)
{
    bindAutomationSlider (slider, label, {});

    juce::Component::SafePointer<NodeEditorPanel> weakPanel (this);
    // A raw pointer is enough here, since the callback that uses it belongs to the slider itself.
    juce::Slider* s = &slider;
    // A callback set earlier is kept and runs first. One assigned to the slider after this call
    // replaces the readout, and a second call to this method stacks a second readout on the first.
    auto previousValueChange = std::move (slider.onValueChange);
    slider.onValueChange = [weakPanel, s, label, suffix, decimals, previousValueChange]
    {
        if (previousValueChange)
            previousValueChange();
        // The status text appears only while the mouse is held on the slider, not for typed or
        // programmatic changes.
        if (weakPanel == nullptr || ! weakPanel->onStatusMessage || ! s->isMouseButtonDown (false))
            return;
        // The slider's own text function wins, and suffix and decimals are then unused. Without
        // one, label "Gain", value 0.5, two decimals and suffix " dB" give "Gain: 0.50 dB".
        const auto valueText = s->textFromValueFunction ? s->textFromValueFunction (s->getValue())
                                                        : juce::String (s->getValue(), decimals) + suffix;
        weakPanel->onStatusMessage (label + ": " + valueText);
    };

    auto previousDragEnd = std::move (slider.onDragEnd);
    slider.onDragEnd = [weakPanel, previousDragEnd]
    {
        if (previousDragEnd)
            previousDragEnd();
        // An empty message clears the readout when the drag ends.
        if (weakPanel != nullptr && weakPanel->onStatusMessage)
            weakPanel->onStatusMessage ({});
    };
}

song::ParameterAddress NodeEditorPanel::resolveAutomationTarget (const SliderAutomationHook& hook) const
{
    auto* registry = getActiveAutomationRegistry();
    if (registry == nullptr || node == nullptr)
        return {};

    const auto owner = node->getId();
    // An explicit id is final: if the registry has no such parameter for this node, the result is
    // the empty address, with no attempt to match the label.
    if (hook.parameterId.isNotEmpty())
    {
        song::ParameterAddress address { owner, hook.parameterId, juce::Uuid::null() };
        return registry->findDescriptor (address) != nullptr ? address : song::ParameterAddress {};
    }

    // Without an id the label is compared with the node's descriptors. A slider labelled "Cycle"
    // looks for "cyclelength" and so finds a parameter labelled "Cycle Length".
    const auto key = automationLabelKey (hook.label);
    if (key.isEmpty())
        return {};

    int matches = 0;
    juce::String matchedId;
    for (const auto& descriptor : registry->getDescriptorsOf (owner))
    {
        if (descriptor.address.ownerId != owner)
            continue;
        auto bareId = descriptor.address.parameterId;
        // The prefix is 7 characters long and is dropped only for the comparison; matchedId keeps
        // the full id that the registry knows.
        if (bareId.startsWith ("plugin:"))
            bareId = bareId.substring (7);
        // Label and id are tested in one condition, so a descriptor that matches on both still
        // counts once.
        if (automationMatchKey (descriptor.label) == key || automationMatchKey (bareId) == key)
        {
            ++matches;
            matchedId = descriptor.address.parameterId;
        }
    }
    // Two or more candidates give no target rather than a guess, so the slider never drives the
    // wrong parameter.
    if (matches != 1)
        return {};
    return { owner, matchedId, juce::Uuid::null() };
}

//==============================================================================
void NodeEditorPanel::panelTimerTick()
{
    // Counting starts at 0, so the first tick already has phase 0 and runs the colour update and
    // refresh at once.
    const int c = tickCount++;
    if (c % 2 == 1)
    {
        const auto knobs = hostedKnobs; // a label update may not change the list, but be safe
        for (auto* knob : knobs)
            knob->updateValueLabel();
    }
    // Phase 0 comes round every 15 ticks, which at 30 ticks a second is twice a second.
    const int phase = c % 15;

    if (node != nullptr && modulation != nullptr && ! modulatedKnobs.empty())
    {
        const auto& idText = node->getIdText();
        for (auto& entry : modulatedKnobs)
        {
            auto* knob = entry.knob.getComponent();
            // The knob may have been deleted since it was registered; its entry remains and is
            // passed over.
            if (knob == nullptr)
                continue;
            const auto targetId = idText + entry.targetSuffix;
            const bool routed = modulation->hasRoutesForTarget (targetId);
            // The ring colour is looked up only in phase 0, while the value below follows on every
            // tick. Transparent black stands for "not modulated".
            if (phase == 0)
            {
                auto colour = juce::Colours::transparentBlack;
                if (routed)
                    if (const auto source = modulation->getFirstRouteSourceColour (targetId))
                        colour = *source;
                knob->setModulationColour (colour);
            }
            // wasModulated gives one more update after the last route has gone, so the knob does
            // not stay at its last modulated position. A knob held by the mouse is left alone, so
            // modulation does not fight the user, and the silent setValue keeps displayed values
            // from being taken for edits.
            if ((routed || entry.wasModulated) && ! knob->slider.isMouseButtonDown (false))
                if (const auto current = modulation->getTargetCurrentValue (targetId))
                    knob->slider.setValue (*current, juce::dontSendNotification);
            entry.wasModulated = routed;
        }
    }

    if (phase == 0)
        refresh();
}

//==============================================================================
void NodeEditorPanel::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (e.position.y < (float) resizeGripHeight ? juce::MouseCursor::UpDownResizeCursor
                                                            : juce::MouseCursor::NormalCursor);
}

void NodeEditorPanel::mouseDown (const juce::MouseEvent& e)
{
    if (e.position.y >= (float) resizeGripHeight)
        return;
    resizing = true;
    // Without an override (-1 at first, or any value not above 0) the drag starts from the larger
    // of preferred and minimum height. With one, it starts from the smaller of the two: natural
    // 300 and override 200 give 200, but override 400 gives 300.
    const int natural = juce::jmax (getPreferredHeight(), getMinimumHeight());
    dragStartHeight = heightOverride > 0 ? juce::jmin (natural, heightOverride) : natural;
    // Screen coordinates are used because the panel itself moves and resizes during the drag,
    // which would shift local ones.
    dragStartY = e.getScreenY();
}

void NodeEditorPanel::mouseDrag (const juce::MouseEvent& e)
{
    if (! resizing)
        return;
    // The grip is on the top edge, so moving up enlarges the panel: from height 300, a drag from
    // screen y 500 to 450 gives 350. The result is held within 120 to 800.
    heightOverride = juce::jlimit (minimumUserHeight, maximumUserHeight, dragStartHeight + (dragStartY - e.getScreenY()));
    // The owner's handler takes precedence; without one the parent is simply made to lay out its
    // children again.
    if (onResizeRequested)
        onResizeRequested();
    else if (auto* parent = getParentComponent())
        parent->resized();
}

void NodeEditorPanel::mouseUp (const juce::MouseEvent&)
{
    resizing = false;
}

//==============================================================================
void NodeEditorPanel::applyHeaderColours()
{
    using LnF = OrvelLookAndFeel;
    // The colours are copied into the labels and the button, so this must run again whenever the
    // theme changes, as lookAndFeelChanged does.
    titleLabel.setFont (LnF::getFont (3, 16.0f));
    titleLabel.setColour (juce::Label::textColourId, ThemePalette::getTextColour());
    titleLabel.setColour (juce::Label::textWhenEditingColourId, ThemePalette::getTextColour());
    titleLabel.setColour (juce::Label::backgroundWhenEditingColourId, ThemePalette::getFieldBackgroundColour());
    titleLabel.setColour (juce::Label::outlineWhenEditingColourId, ThemePalette::getAccentColour().withAlpha (0.6f));
    subtitleLabel.setColour (juce::Label::textColourId, ThemePalette::getSecondaryTextColour());

    const auto source = ThemePalette::getDefaultSourceColour();
    freezeButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    freezeButton.setColour (juce::TextButton::buttonOnColourId, source.withAlpha (0.3f));
    freezeButton.setColour (juce::TextButton::textColourOffId, ThemePalette::getSecondaryTextColour());
    freezeButton.setColour (juce::TextButton::textColourOnId, source);
}

void NodeEditorPanel::lookAndFeelChanged()
{
    applyHeaderColours();
    // Lets a derived panel update its own colours after the header has been done and before the
    // repaint.
    applyThemeColours();
    repaint();
}

void NodeEditorPanel::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (ThemePalette::getSurfaceColour());
    g.fillRoundedRectangle (bounds, 4.0f);
    g.fillRoundedRectangle (bounds.withHeight (juce::jmin (bounds.getHeight(), (float) headerHeight)), 4.0f);
    g.setColour (ThemePalette::getHairlineColour());
    g.drawHorizontalLine (headerHeight - 1, 0.0f, bounds.getWidth());
    g.setColour (ThemePalette::getSecondaryTextColour().withAlpha (0.4f));
    // The grip mark is 40 px wide, centred, and covers y 2 to 5, inside the strip where mouseDown
    // starts a resize. At width 240 it starts at x 100.
    g.fillRoundedRectangle ((bounds.getWidth() - 40.0f) * 0.5f, 2.0f, 40.0f, 3.0f, 1.5f);
}

void NodeEditorPanel::resized()
{
    const auto b = getLocalBounds();
    // At full header height the row is 32 px high, starting at y 4. Smaller panels shrink it, and
    // the jmax calls keep width and height from going negative.
    juce::Rectangle<int> row (b.getX() + 8, b.getY() + 4, juce::jmax (b.getWidth() - 16, 0),
                              juce::jmax (juce::jmin (b.getHeight(), headerHeight) - 8, 0));
    // The button takes its 24 px from the right before the title and subtitle share what is left.
    if (freezeButton.isVisible() && freezeButton.getParentComponent() == this)
        freezeButton.setBounds (row.removeFromRight (juce::jmin (row.getWidth(), 24)));

    const auto subtitle = subtitleLabel.getText();
    if (subtitle.isNotEmpty())
    {
        // The subtitle gets its text width plus 12 px, but at most a third of the row. In a 300 px
        // row, text of 50 px takes 62 and leaves the title 238; text of 150 px is cut to 100 and
        // leaves 200.
        const int s = (int) (measureText (subtitleLabel.getFont(), subtitle).getWidth() + 12.0f);
        const int titleWidth = row.getWidth() - juce::jmin (row.getWidth() / 3, s);
        titleLabel.setBounds (row.removeFromLeft (titleWidth));
        subtitleLabel.setBounds (row);
    }
    else
    {
        titleLabel.setBounds (row);
        subtitleLabel.setBounds ({});
    }
}

} // namespace orvel
