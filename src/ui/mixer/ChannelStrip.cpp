/*
 * Runs one channel of the mixer as a strip of controls. A user's change goes to the mixer node,
 * which holds the stored state, and for volume, pan and mute also straight to the plugin slot;
 * onEdited then hears whether the change is still under way or finished. In the other direction
 * setTrack loads the stored state into the controls and the plugin, and uiFrame follows the meter,
 * the spectrum and the playing Song while frames are taken. Values loaded or followed this way are
 * set without notification so that they don't return as edits, whereas MIDI controllers notify on
 * purpose. After neutralise the pointers are null and the channel is -1, and the tests at the head
 * of the methods turn later calls into no-ops.
 */
#include "ui/mixer/ChannelStrip.h"

#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/MixerNode.h"
#include "core/control/MidiCCBindingManager.h"
#include "core/project/OrvelProject.h"
#include "song/controller/SongController.h"
#include "engine/Engine.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/Edit.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/RoundedBoxFill.h"
#include "ui/lookandfeel/UiHelpers.h"
#include "ui/mixer/OutputPairItems.h"

#include <cmath>

namespace orvel
{

namespace
{
// Turns decibels into a linear factor: 0 dB gives 1, -6 dB about 0.501 and -60 dB 0.001. At -100
// dB or below the result is exactly zero, and so it is for NaN, which fails the comparison.
float decibelsToSlotGain (float db) noexcept
{
    return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
}

void setupStripButton (juce::TextButton& button, juce::Colour onColour)
{
    // The button flips its state before onClick runs, so a click handler reads the new state and
    // not the old one.
    button.setClickingTogglesState (true);
    button.setWantsKeyboardFocus (false);
    button.setMouseClickGrabsKeyboardFocus (false);
    button.setColour (juce::TextButton::buttonOnColourId, onColour);
    button.setColour (juce::TextButton::buttonColourId, OrvelLookAndFeel::getSurfaceColour().brighter (0.15f));
    button.setColour (juce::TextButton::textColourOffId, OrvelLookAndFeel::getTextColour());
    button.setColour (juce::TextButton::textColourOnId, OrvelLookAndFeel::getContrastingTextColour (onColour));
}
} // namespace

//==============================================================================
void ChannelStrip::MenuSlider::mouseDown (const juce::MouseEvent& e)
{
    // A popup click never reaches the slider, so opening the menu neither moves the value nor
    // starts a drag.
    if (e.mods.isPopupMenu())
    {
        if (onPopupClick != nullptr)
            onPopupClick();
        return;
    }
    juce::Slider::mouseDown (e);
}

void ChannelStrip::MenuSlider::mouseDrag (const juce::MouseEvent& e)
{
    // The slider saw no press for a popup click, so the drag and the release that belong to it are
    // held back too.
    if (! e.mods.isPopupMenu())
        juce::Slider::mouseDrag (e);
}

void ChannelStrip::MenuSlider::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu())
        juce::Slider::mouseUp (e);
}

void ChannelStrip::MenuButton::mouseDown (const juce::MouseEvent& e)
{
    // A popup click must not toggle the button. It opens no menu here either: the strip listens to
    // its buttons' mouse events and does that in its own mouseDown.
    if (! e.mods.isPopupMenu())
        juce::TextButton::mouseDown (e);
}

void ChannelStrip::MenuButton::mouseDrag (const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu())
        juce::TextButton::mouseDrag (e);
}

void ChannelStrip::MenuButton::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu())
        juce::TextButton::mouseUp (e);
}

//==============================================================================
ChannelStrip::ChannelStrip (engine::AudioTrack* trackToUse, MidiCCBindingManager* midiLearnToUse, CompositionNode* displayNodeToUse,
                            int channelToUse, MixerNode* mixerNodeToUse, MixerChannelPlugin* pluginToUse)
    : displayNode (displayNodeToUse),
      midiLearn (midiLearnToUse),
      channel (channelToUse),
      mixerNode (mixerNodeToUse),
      plugin (pluginToUse)
{
    // The ranges have to stand before setTrack fills in values. A slider clamps to its range,
    // which is 0 to 10 by default, so a stored -12 dB would otherwise end up as 0.
    setupControls();
    // The knobs, buttons and the name look different only after they repaint themselves (a
    // value, the pointer, the focus, a toggle) and cost more to draw than to copy: each keeps its
    // drawing as an image for the repaints of the whole mixer (a scroll, a resize). The fader and
    // the pan slider are mostly empty pixels, quicker drawn than copied.
    for (juce::Component* c : { (juce::Component*) &send1, (juce::Component*) &send2, (juce::Component*) &muteButton,
                                (juce::Component*) &soloButton, (juce::Component*) &nameLabel })
        c->setBufferedToImage (true);
    makeAutomationBindings();
    // Popup clicks on the label, the buttons and the meter open the strip's menu too; the sliders
    // open it themselves.
    for (juce::Component* child : { (juce::Component*) &nameLabel, (juce::Component*) &muteButton,
                                    (juce::Component*) &soloButton, (juce::Component*) &meter })
        child->addMouseListener (this, false);
    // Comes last because it fills the finished controls and also writes the stored state to the
    // plugin slot.
    setTrack (trackToUse);
}

void ChannelStrip::setTakingFrames (bool take)
{
    // A repeated request returns here, so the strip subscribes once for each time it is switched
    // on.
    if (take == takingFrames)
        return;
    takingFrames = take;
    if (take)
        UiFrameClock::Pump::instance().subscribe (this, frameRate);
    else
        UiFrameClock::Pump::instance().unsubscribe (this);
}

ChannelStrip::~ChannelStrip()
{
    // Done whatever the flag says, so the pump can't call a strip that is gone. An active capture
    // is switched off as well, not merely let go.
    UiFrameClock::Pump::instance().unsubscribe (this);
    if (capture != nullptr)
        capture->setActive (false);
}

void ChannelStrip::makeAutomationBindings()
{
    // The fader and the pan slider open the strip's own menu (which carries "Show Automation");
    // the send knobs open the binding's menu.
    const auto registry = [this] { return automationRegistry(); };
    // The registry and the address are handed over as functions that ask the strip at each call. A
    // binding therefore picks up a project that is set later, and gets null and an empty address
    // after neutralise. The names given below must match those used by the menu and by
    // followSongAutomation.
    const auto bind = [this, registry] (juce::Slider& slider, const char* name, std::function<void()> menu)
    {
        bindings.add (new SongSliderAutomationBinding (*this, slider, registry,
                                                       [this, parameterName = juce::String (name)] { return automationAddress (parameterName); },
                                                       std::move (menu)));
    };
    bind (volumeFader, "volumeDb", [this] { showStripContextMenu (true); });
    bind (panSlider, "pan", [this] { showStripContextMenu (false); });
    bind (send1, "bfx1Send", {});
    bind (send2, "bfx2Send", {});
}

song::ParameterAddress ChannelStrip::automationAddress (const juce::String& parameterName) const
{
    // Without a node or a channel the address is a default one. Otherwise the parameter part joins
    // the channel's id and the name, so pan reads as channel:, the id, then :pan.
    if (mixerNode == nullptr || channel < 0)
        return {};
    // A channel wired without stored state gets its id here, as the song bridge gives it one
    // when it registers the channel: both name the channel by the same id.
    return { mixerNode->getId(), "channel:" + mixerNode->getChannelId (channel).toString() + ":" + parameterName, juce::Uuid::null() };
}

song::SongParameterRegistry* ChannelStrip::automationRegistry() const
{
    // Null is a normal answer here, and callers test for it.
    if (project == nullptr || mixerNode == nullptr)
        return nullptr;
    return &project->getSongController().getParameterRegistry();
}

void ChannelStrip::setupControls()
{
    const auto accent = OrvelLookAndFeel::getAccentColour();

    volumeFader.setSliderStyle (juce::Slider::LinearVertical);
    volumeFader.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // Inside a scrolling viewport a drag on the fader moves the fader and does not scroll the
    // view.
    volumeFader.setViewportIgnoreDragFlag (true);
    volumeFader.setRange (MixerNode::minVolumeDb, MixerNode::maxVolumeDb, 0.1);
    // Puts -12 dB at half of the travel. The skew is worked out from the ends of the range, so it
    // has to follow setRange.
    volumeFader.setSkewFactorFromMidPoint (-12.0);
    volumeFader.setDoubleClickReturnValue (true, 0.0);
    volumeFader.setTextValueSuffix (" dB");
    volumeFader.setValue (0.0, juce::dontSendNotification);
    volumeFader.onValueChange = [this]
    {
        if (! canEdit())
            return;
        const auto db = (float) volumeFader.getValue();
        // The node stores decibels while the plugin slot takes a linear factor, so -6 dB is stored
        // as it is and sent as about 0.501. The node is written even when there is no plugin.
        mixerNode->setChannelVolume (channel, db);
        if (plugin != nullptr)
            plugin->setSlotGain (slot(), decibelsToSlotGain (db));
        // The strip's own paint draws the dB readout, so the fader's repaint alone would leave the
        // old number standing.
        repaint();
        report (false);
    };
    // Changes during a drag are reported as unfinished and its end as finished, which lets the
    // receiver treat the whole drag as one edit.
    volumeFader.onDragEnd = [this] { report (true); };
    addAndMakeVisible (volumeFader);
    addAndMakeVisible (meter);

    panSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    panSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    panSlider.setViewportIgnoreDragFlag (true);
    panSlider.setRange (-1.0, 1.0, 0.01);
    panSlider.setDoubleClickReturnValue (true, 0.0);
    panSlider.onValueChange = [this]
    {
        if (! canEdit())
            return;
        const auto pan = (float) panSlider.getValue();
        mixerNode->setChannelPan (channel, pan);
        if (plugin != nullptr)
            plugin->setSlotPan (slot(), pan);
        report (false);
    };
    panSlider.onDragEnd = [this] { report (true); };
    addAndMakeVisible (panSlider);

    for (int bus = 0; bus < 2; ++bus)
    {
        // The handler keeps a reference to this knob, which is a member and lives as long as the
        // strip. The bus number is a loop variable and is captured by value.
        auto& knob = bus == 0 ? send1 : send2;
        knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        knob.setViewportIgnoreDragFlag (true);
        knob.setRange (0.0, 1.0, 0.01);
        knob.setDoubleClickReturnValue (true, 0.0);
        knob.setColour (juce::Slider::rotarySliderFillColourId, accent);
        knob.setColour (juce::Slider::rotarySliderOutlineColourId, OrvelLookAndFeel::getSurfaceColour().brighter (0.2f));
        knob.onValueChange = [this, bus, &knob]
        {
            if (! canEdit())
                return;
            const auto level = (float) knob.getValue();
            mixerNode->setChannelSend (channel, bus, level);
            // Sends have no plugin slot call in this strip: the new level is stored in the node
            // and passed on through this callback.
            if (onSendLevelChanged != nullptr)
                onSendLevelChanged (bus, level);
            report (false);
        };
        knob.onDragEnd = [this] { report (true); };
        addAndMakeVisible (knob);
    }

    nameLabel.setJustificationType (juce::Justification::centred);
    nameLabel.setColour (juce::Label::textColourId, OrvelLookAndFeel::getTextColour());
    nameLabel.setColour (juce::Label::outlineWhenEditingColourId, accent);
    // A double click starts editing, a single click does not, and losing the focus keeps the typed
    // text.
    nameLabel.setEditable (false, true, false);
    nameLabel.setFont (OrvelLookAndFeel::getFont (1, 12.0f));
    nameLabel.onTextChange = [this]
    {
        if (! canEdit())
            return;
        auto text = nameLabel.getText();
        // The shown number is not part of the stored name. On channel 2 the prefix is "3. ", so
        // "3. Bass" is stored as "Bass", and text typed without the number is stored whole. An
        // empty name makes setTrack fall back to the node's or the track's name.
        const auto prefix = juce::String (channel + 1) + ". ";
        if (text.startsWith (prefix))
            text = text.substring (prefix.length());
        mixerNode->setChannelName (channel, text);
        report (true);
    };
    addAndMakeVisible (nameLabel);

    setupStripButton (muteButton, OrvelLookAndFeel::getArmColour());
    muteButton.onClick = [this]
    {
        if (! canEdit())
            return;
        const bool muted = muteButton.getToggleState();
        mixerNode->setChannelMuted (channel, muted);
        if (plugin != nullptr)
            plugin->setSlotMuted (slot(), muted);
        report (true);
    };
    addAndMakeVisible (muteButton);

    setupStripButton (soloButton, accent);
    soloButton.onClick = [this]
    {
        // Solo is neither stored nor reported here: the click is only handed on.
        if (onSoloClicked != nullptr)
            onSoloClicked();
    };
    addAndMakeVisible (soloButton);
}

bool ChannelStrip::canEdit() const noexcept
{
    // The plugin is not part of this test, so handlers check it separately before they write to a
    // slot.
    return mixerNode != nullptr && channel >= 0;
}

int ChannelStrip::slot() const noexcept
{
    // Keeps the index inside the plugin's slots. A channel of -1 would land on slot 0, another
    // channel's slot, so callers test the channel before they use this.
    return juce::jlimit (0, MixerChannelPlugin::numSlots - 1, channel);
}

void ChannelStrip::report (bool committed) const
{
    if (onEdited != nullptr)
        onEdited (committed);
}

void ChannelStrip::setTrack (engine::AudioTrack* newTrack)
{
    track = newTrack;
    // Without a track only the name changes, to "--"; the controls and the plugin keep their
    // values.
    if (track == nullptr)
    {
        nameLabel.setText ("--", juce::dontSendNotification);
        return;
    }

    const auto prefix = juce::String (channel + 1) + ". ";
    juce::String name;
    // The name is picked in this order: the channel's stored name, the display node's displayName,
    // its plain name, the track's name. The track's name is used only when there is no display
    // node.
    if (mixerNode != nullptr && channel >= 0 && mixerNode->getChannelName (channel).isNotEmpty())
        name = mixerNode->getChannelName (channel);
    else if (displayNode != nullptr)
        name = displayNode->displayName.isNotEmpty() ? displayNode->displayName : displayNode->name;
    else
        name = track->getName();
    setStripName (prefix + name);

    if (canEdit())
    {
        // The values are set silently, as the handlers would otherwise report the loading as user
        // edits. This also skips their writes to the plugin, which is why pushStateToPlugin has to
        // follow.
        const auto state = mixerNode->getChannelState (channel);
        volumeFader.setValue (state.volumeDb, juce::dontSendNotification);
        panSlider.setValue (state.pan, juce::dontSendNotification);
        muteButton.setToggleState (state.muted, juce::dontSendNotification);
        send1.setValue (state.bfx1Send, juce::dontSendNotification);
        send2.setValue (state.bfx2Send, juce::dontSendNotification);
        pushStateToPlugin();
    }
}

void ChannelStrip::setStripName (const juce::String& text)
{
    nameLabel.setText (text, juce::dontSendNotification);
    // Titles are what a screen reader announces, for example "3. Bass Volume", so they have to
    // change along with the label.
    volumeFader.setTitle (text + " Volume");
    panSlider.setTitle (text + " Pan");
}

void ChannelStrip::pushStateToPlugin()
{
    if (plugin == nullptr || ! canEdit())
        return;
    // Reads the node and not the controls, because a control may be showing a value that the Song
    // plays instead of the user's setting.
    const auto state = mixerNode->getChannelState (channel);
    plugin->setSlotGain (slot(), decibelsToSlotGain (state.volumeDb));
    plugin->setSlotPan (slot(), state.pan);
    plugin->setSlotMuted (slot(), state.muted);
}

void ChannelStrip::neutralise()
{
    // Has to come before the capture pointer is cleared, since it switches the capture off through
    // that pointer.
    setSpectrumOn (false);
    capture = nullptr;
    track = nullptr;
    displayNode = nullptr;
    mixerNode = nullptr;
    plugin = nullptr;
    project = nullptr;
    channel = -1;
}

//==============================================================================
juce::String ChannelStrip::getMidiTargetId() const
{
    // A track named Bass on channel 2 gives "Bass:2". The channel counts from zero here, unlike
    // the number in the name label. Volume and pan share this id and are told apart by the target
    // type.
    return track != nullptr ? track->getName() + ":" + juce::String (channel) : juce::String();
}

juce::PopupMenu ChannelStrip::buildStripContextMenu (bool forVolume)
{
    juce::PopupMenu menu;
    if (track == nullptr)
        return menu;

    const auto kind = juce::String (forVolume ? "Volume" : "Pan");
    const auto targetType = juce::String (forVolume ? "volume" : "pan");
    const auto targetId = getMidiTargetId();

    if (auto* registry = automationRegistry(); registry != nullptr && canEdit())
    {
        // The item is listed even when the registry doesn't know the parameter, but it is greyed
        // out then.
        const auto* descriptor = registry->findDescriptor (automationAddress (forVolume ? "volumeDb" : "pan"));
        menu.addItem (showAutomationItem, "Show Automation", descriptor != nullptr && descriptor->automatable);
        menu.addSeparator();
    }
    menu.addItem (learnItem, "MIDI Learn: " + track->getName() + " " + kind, midiLearn != nullptr);
    // One item is enough however many bindings point at this target, hence the break after the
    // first match.
    if (midiLearn != nullptr)
        for (const auto& binding : midiLearn->getBindings())
            if (binding.targetType == targetType && binding.targetId == targetId)
            {
                menu.addItem (removeBindingItem, "Remove MIDI binding");
                break;
            }

    // The submenu needs all three callbacks, and canChooseOutputPair has to agree at the moment
    // the menu is built.
    if (onOutputPairChosen != nullptr && currentOutputPair != nullptr && canChooseOutputPair != nullptr && canChooseOutputPair())
    {
        const int current = currentOutputPair();
        juce::PopupMenu output;
        addOutputPairItems (output, outputPairBase, current, outputPairName, outputPairAvailable);
        if (muteFxSendsOnAuxOut != nullptr && onMuteFxSendsOnAuxOutChanged != nullptr)
        {
            output.addSeparator();
            output.addItem (muteFxSendsItem, "Mute FX sends on aux out", true, muteFxSendsOnAuxOut());
        }
        menu.addSeparator();
        menu.addSubMenu ("Output", output);
    }
    return menu;
}

void ChannelStrip::showStripContextMenu (bool forVolume)
{
    if (track == nullptr)
        return;
    lastMenu = std::make_unique<juce::PopupMenu> (buildStripContextMenu (forVolume));
    lastMenuForVolume = forVolume;
    // The menu is asynchronous, so the strip may be deleted while it is open; the safe pointer is
    // null then and the choice is dropped.
    juce::Component::SafePointer<ChannelStrip> safeThis (this);
    lastMenu->showMenuAsync (menuOptionsFor (*this),
                             [safeThis, forVolume] (int result)
                             {
                                 if (auto* self = safeThis.getComponent())
                                     self->applyMenuResult (result, forVolume);
                             });
}

void ChannelStrip::applyMenuResult (int result, bool forVolume)
{
    // Zero means that the menu was closed without a choice. The track is tested again because it
    // may have been cleared while the menu was open.
    if (result == 0 || track == nullptr)
        return;
    const auto kind = juce::String (forVolume ? "Volume" : "Pan");
    const auto targetType = juce::String (forVolume ? "volume" : "pan");

    if (result == showAutomationItem)
    {
        if (auto* registry = automationRegistry())
            registry->requestShowAutomation (automationAddress (forVolume ? "volumeDb" : "pan"));
    }
    else if (result == learnItem && midiLearn != nullptr)
    {
        // The type and id stored here are the ones that attachMidiBinding compares later and that
        // the menu looks for when it offers to remove a binding.
        MidiCCBinding request;
        request.ccNumber = -1;
        request.channel = 0;
        request.targetType = targetType;
        request.targetId = getMidiTargetId();
        request.displayName = track->getName() + " " + kind;
        request.apply = makeCCApplier (forVolume);
        midiLearn->startLearning (request);
    }
    else if (result == removeBindingItem && midiLearn != nullptr)
    {
        midiLearn->removeBindingsForTarget (targetType, getMidiTargetId());
    }
    else if (result >= outputPairBase && result < outputPairBase + 8)
    {
        // The result is the base plus the pair's index, so base + 2 selects pair 2; eight pairs, 0
        // to 7, are accepted.
        if (onOutputPairChosen != nullptr)
            onOutputPairChosen (result - outputPairBase);
        report (true);
    }
    else if (result == muteFxSendsItem)
    {
        // Inverts the setting as it is now, not as it was when the menu was built.
        if (muteFxSendsOnAuxOut != nullptr && onMuteFxSendsOnAuxOutChanged != nullptr)
            onMuteFxSendsOnAuxOutChanged (! muteFxSendsOnAuxOut());
        report (true);
    }
}

std::function<void (float)> ChannelStrip::makeCCApplier (bool forVolume)
{
    // The function is stored in a binding that may outlive the strip, so it holds a safe pointer
    // and does nothing once the strip is gone.
    juce::Component::SafePointer<ChannelStrip> safeThis (this);
    return [safeThis, forVolume] (float x)
    {
        auto* self = safeThis.getComponent();
        // NaN has to be caught before the clamp, whose comparisons would let it through to the
        // slider.
        if (self == nullptr || ! std::isfinite (x))
            return;
        x = juce::jlimit (0.0f, 1.0f, x);
        // Maps 0 to -60 dB, 0.5 to -27 dB and 1 to +6 dB, linear in decibels and independent of
        // the fader's skew. The notification is wanted: it runs the slider's own handler, which
        // writes the node and the plugin as a user's move does. No drag ends here, so such a
        // change is reported only as unfinished.
        if (forVolume)
            self->volumeFader.setValue (x * 66.0f - 60.0f, juce::sendNotificationSync);
        else
            self->panSlider.setValue (x * 2.0f - 1.0f, juce::sendNotificationSync);
    };
}

bool ChannelStrip::attachMidiBinding (MidiCCBinding& binding)
{
    // A binding for another target is left untouched and answered with false. A matching one gets
    // a new apply function tied to this strip.
    if (track == nullptr || channel < 0 || binding.targetId != getMidiTargetId())
        return false;
    if (binding.targetType != "volume" && binding.targetType != "pan")
        return false;
    binding.apply = makeCCApplier (binding.targetType == "volume");
    return true;
}

//==============================================================================
void ChannelStrip::ensureSpectrumCapture()
{
    // An existing capture is kept. A track that is not part of an edit gets none, since the edit
    // is needed to make one.
    if (capture != nullptr || track == nullptr || ! track->isPartOfEdit())
        return;
    capture = SpectrumAnalysis::ensureCapture (track->getEdit(), *track);
}

void ChannelStrip::setSpectrumOn (bool on)
{
    if (on)
    {
        // The flag stays on even if no capture could be made yet; feedSpectrum then does nothing,
        // and another call with true tries again.
        spectrumOn = true;
        ensureSpectrumCapture();
        if (capture != nullptr)
            capture->setActive (true);
        return;
    }
    if (capture != nullptr)
        capture->setActive (false);
    spectrumOn = false;
    // Drops the old picture so that it doesn't reappear when the spectrum is next switched on.
    spectrum.clear();
}

void ChannelStrip::feedSpectrum()
{
    if (! spectrumOn || capture == nullptr)
        return;
    // Stands in when there is no project or when the device reports a rate of zero.
    double rate = 44100.0;
    if (project != nullptr)
        if (const double deviceRate = project->getEngine().getDeviceManager().getSampleRate(); deviceRate > 0.0)
            rate = deviceRate;
    spectrum.feedFrom (*capture, rate);
}

//==============================================================================
void ChannelStrip::updateMeter()
{
    // The plugin is used without a test here: uiFrame has already made sure of it.
    const auto raw = plugin->getSlotMeter (slot());
    const auto follow = [] (float& level, float& peak, float input)
    {
        // A single NaN would otherwise stay in the smoothed level for good, as each new level is
        // built from the last.
        if (! std::isfinite (input))
            input = 0.0f;
        // Moves the level a fixed share of the way to the input at each frame. If that share were
        // 0.25, an input of 1 would lift a level of 0 to 0.25 and then to 0.4375.
        level += (input - level) * meterSmoothing;
        // A level that reaches the peak holds it: a steady level keeps a steady peak marker.
        peak = level >= peak ? level : peak * peakDecay;
        // Smoothing and decay only creep towards zero, so small remainders are cut off to let the
        // meter come to rest.
        if (level < meterFloor)
            level = 0.0f;
        if (peak < meterFloor)
            peak = 0.0f;
    };
    follow (levelLeft, peakLeft, raw.left);
    follow (levelRight, peakRight, raw.right);
    meter.setLevels (levelLeft, levelRight);
    meter.setPeakLevels (peakLeft, peakRight);
}

void ChannelStrip::uiFrame()
{
    // Guards the three steps below, of which updateMeter relies on it.
    if (track == nullptr || plugin == nullptr || channel < 0)
        return;
    updateMeter();
    feedSpectrum();
    followSongAutomation();
}

void ChannelStrip::followSongAutomation()
{
    if (mixerNode == nullptr)
        return;
    const auto state = mixerNode->getChannelState (channel);
    const auto* song = project != nullptr ? &project->getSongController() : nullptr;
    const auto songValue = [&] (const char* name) -> std::optional<float>
    {
        return song != nullptr ? song->getPlayingAutomationValue (automationAddress (name)) : std::nullopt;
    };

    // Each control shows what the Song plays on it while it plays, then the user's setting again.
    // A control the user holds keeps their value.
    const std::pair<juce::Slider*, std::pair<const char*, float>> sliders[] = {
        { &volumeFader, { "volumeDb", state.volumeDb } },
        { &panSlider, { "pan", state.pan } },
        { &send1, { "bfx1Send", state.bfx1Send } },
        { &send2, { "bfx2Send", state.bfx2Send } },
    };
    for (size_t i = 0; i < std::size (sliders); ++i)
    {
        auto& slider = *sliders[i].first;
        if (slider.isMouseButtonDown())
            continue;
        const auto played = songValue (sliders[i].second.first);
        // showingSong marks a control that still shows a Song value. With -6 dB stored and -20 dB
        // played, the fader shows -20; in the first frame after the Song lets go this test still
        // passes, the fader returns to -6 and the mark is cleared. From then on the control is
        // left alone.
        if (! played.has_value() && ! showingSong[i])
            continue;
        showingSong[i] = played.has_value();
        const double shown = played.value_or (sliders[i].second.second);
        if (std::abs (slider.getValue() - shown) > 1.0e-4)
        {
            // Set silently, or the handler would store the Song's value in the node as the user's
            // own setting and there would be nothing to return to.
            slider.setValue (shown, juce::dontSendNotification);
            if (&slider == &volumeFader)
                repaint (getLocalBounds().removeFromBottom (20));   // the dB readout
        }
    }

    // Mutes changed elsewhere, by scenes or the Song, show at once.
    const auto mutedBySong = songValue ("muted");
    // Mute automation arrives as a number, and 0.5 or more counts as muted. Without it the stored
    // mute is shown.
    muteButton.setToggleState (mutedBySong.has_value() ? *mutedBySong >= 0.5f : state.muted, juce::dontSendNotification);
}

void ChannelStrip::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu())
        return;
    // Events from children carry the child's coordinates and are converted first. A click level
    // with the fader's top or lower, the meter included, opens the volume menu; one above it, on
    // the name or the buttons, opens the pan menu.
    showStripContextMenu (e.getEventRelativeTo (this).getPosition().y >= volumeFader.getY());
}

void ChannelStrip::resized()
{
    auto area = getLocalBounds().reduced (8, 4);
    // Cuts rows off from top to bottom, so the order of the calls is the layout. A call whose
    // result is unused leaves a gap.
    const auto take = [&area] (int height) { return area.removeFromTop (juce::jmin (height, area.getHeight())); };

    nameLabel.setBounds (take (20));
    take (3);
    auto buttons = take (24);
    // A strip 100 wide has 84 left inside its margins, so each button gets 38 with 8 between them.
    const int buttonWidth = (buttons.getWidth() - 8) / 2;
    muteButton.setBounds (buttons.removeFromLeft (buttonWidth));
    buttons.removeFromLeft (juce::jmin (8, buttons.getWidth()));
    soloButton.setBounds (buttons.removeFromLeft (buttonWidth));
    take (5);
    panSlider.setBounds (take (14));
    take (3);
    take (14);   // the send captions
    auto sends = take (28);
    const int knobWidth = (sends.getWidth() - 4) / 2;
    send1.setBounds (sends.removeFromLeft (knobWidth));
    sends.removeFromLeft (juce::jmin (4, sends.getWidth()));
    send2.setBounds (sends.removeFromLeft (knobWidth));
    take (3);
    // These 16 pixels and the margin of 4 below them make up the 20 in which paint draws the dB
    // readout.
    area.removeFromBottom (juce::jmin (16, area.getHeight()));
    meter.setBounds (area.removeFromLeft (juce::jmin (25, area.getWidth())));
    area.removeFromLeft (juce::jmin (7, area.getWidth()));
    // The fader gets what is left beside the meter: of 84 pixels, 25 go to the meter and 7 to the
    // gap, leaving 52.
    volumeFader.setBounds (area);
}

void ChannelStrip::paint (juce::Graphics& g)
{
    g.setColour (OrvelLookAndFeel::getSurfaceColour());
    fillRoundedBox (g, getLocalBounds(), 4.0f);

    const auto font = OrvelLookAndFeel::getFont (1, 11.0f);
    g.setFont (font);
    g.setColour (OrvelLookAndFeel::getAccentColour().withAlpha (0.7f));
    // The captions are placed from the knobs' positions and fill the 14-pixel row that resized
    // keeps free above them.
    g.drawText ("B1", send1.getX(), send1.getY() - 14, send1.getWidth(), 12, juce::Justification::centred);
    g.drawText ("B2", send2.getX(), send2.getY() - 14, send2.getWidth(), 12, juce::Justification::centred);

    g.setColour (OrvelLookAndFeel::getTextColour());
    // Uses the same bottom strip of 20 pixels that followSongAutomation repaints; the two have to
    // change together.
    g.drawText (juce::String (volumeFader.getValue(), 1) + " dB", getLocalBounds().removeFromBottom (20).reduced (4, 0),
                juce::Justification::centred);
}

} // namespace orvel
