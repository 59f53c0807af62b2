#pragma once

#include "audio/MixerChannelPlugin.h"
#include "audio/SpectrumCapturePlugin.h"
#include "engine/model/AudioTrack.h"
#include "ui/framework/UiFrameClock.h"
#include "ui/mixer/SongSliderAutomationBinding.h"
#include "ui/mixer/SpectrumAnalysis.h"
#include "ui/widgets/LevelMeter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace orvel
{

class CompositionNode;
class MidiCCBindingManager;
struct MidiCCBinding;
class MixerNode;
class OrvelProject;

/** One channel of the mixer panel: volume fader with a stereo meter, pan, mute and solo, the two
    bus-effect sends, an editable name and a dB readout. It edits one input port (channel) of the
    Mixer node and the matching slot of the mixer channel plug-in on the source's track; what
    needs the rest of the project goes through the callbacks the panel installs (all optional).

    A popup click (right button) opens the channel's menu: on the pan slider and above the fader's
    top edge for the pan, on and below the fader for the volume. The engine objects are held by
    reference count, so a track removed under the strip is never touched after it is gone; the
    panel neutralises a strip before deleting it, after which every action does nothing.
    Message thread only. */
class ChannelStrip : public juce::Component,
                     public UiFrameClock::Listener
{
public:
    static constexpr int frameRate = 60;
    static constexpr float meterSmoothing = 0.17f;
    static constexpr float peakDecay = 0.975f;
    static constexpr float meterFloor = 0.005f;

    /** Menu item ids. */
    enum MenuId
    {
        learnItem = 1,
        removeBindingItem = 2,
        showAutomationItem = 3,
        muteFxSendsItem = 99,
        outputPairBase = 100
    };

    ChannelStrip (engine::AudioTrack* track, MidiCCBindingManager* midiLearn, CompositionNode* displayNode, int channel,
                  MixerNode* mixerNode, MixerChannelPlugin* plugin);
    ~ChannelStrip() override;

    std::function<void()> onSoloClicked;
    std::function<void (int bus, float level)> onSendLevelChanged;
    std::function<void (int pair)> onOutputPairChosen;
    std::function<int()> currentOutputPair;
    std::function<bool()> canChooseOutputPair;
    std::function<juce::String (int pair)> outputPairName;
    std::function<bool (int pair)> outputPairAvailable;
    std::function<bool()> muteFxSendsOnAuxOut;
    std::function<void (bool)> onMuteFxSendsOnAuxOutChanged;
    /** After every edit: true for a finished one, false for an intermediate slider value. */
    std::function<void (bool committed)> onEdited;

    /** Binds the strip to a track and loads it: name, control values, the plug-in slot. */
    void setTrack (engine::AudioTrack* track);
    void setStripName (const juce::String& text);
    void setProject (OrvelProject* p) noexcept { project = p; }
    /** Writes the channel's gain, pan and mute into the plug-in slot. */
    void pushStateToPlugin();

    /** The menu for the volume (true) or the pan control; nothing without a track. */
    void showStripContextMenu (bool forVolume);
    /** The menu's items as showStripContextMenu offers them. */
    juce::PopupMenu buildStripContextMenu (bool forVolume);
    /** Carries out a menu result; 0 (dismissed) does nothing. */
    void applyMenuResult (int result, bool forVolume);

    /** Takes a stored "volume" or "pan" binding whose target is "<track name>:<channel>" and
        installs its value callback; false for any other binding, or without track or channel. */
    bool attachMidiBinding (MidiCCBinding& binding);
    /** The value callback of a MIDI binding: 0..1 sets -60..+6 dB or pan -1..1, as an edit. */
    std::function<void (float)> makeCCApplier (bool forVolume);
    juce::String getMidiTargetId() const;

    /** Forgets the track, nodes, plug-ins and project, switches the spectrum off; channel -1. */
    void neutralise();

    // Spectrum
    /** Finds or inserts the capture plug-in on the track (nothing without a track). */
    void ensureSpectrumCapture();
    /** On: capture on (inserting the plug-in first); off: capture off and the bands cleared. */
    void setSpectrumOn (bool on);
    bool isSpectrumOn() const noexcept { return spectrumOn; }
    SpectrumCapturePlugin* getCapturePlugin() const noexcept { return capture.get(); }
    const SpectrumAnalysis& getSpectrum() const noexcept { return spectrum; }
    /** Analyses every complete block waiting in the capture ring. */
    void feedSpectrum();

    int getChannel() const noexcept { return channel; }
    engine::AudioTrack* getTrack() const noexcept { return track.get(); }
    MixerChannelPlugin* getMixerChannelPlugin() const noexcept { return plugin.get(); }
    juce::Slider& getVolumeFader() noexcept { return volumeFader; }
    juce::Slider& getPanSlider() noexcept { return panSlider; }
    juce::Slider& getSendKnob (int bus) noexcept { return bus == 0 ? send1 : send2; }
    juce::Label& getNameLabel() noexcept { return nameLabel; }
    juce::TextButton& getMuteButton() noexcept { return muteButton; }
    juce::TextButton& getSoloButton() noexcept { return soloButton; }
    LevelMeter& getMeter() noexcept { return meter; }
    /** The song parameter a control drives ("volumeDb", "pan", "bfx1Send", "bfx2Send"): owner the
        Mixer node, parameter "channel:<channel node id>:<name>"; empty without Mixer node or channel. */
    song::ParameterAddress automationAddress (const juce::String& parameterName) const;
    /** The project's song parameter registry while the strip edits a Mixer node; else null. */
    song::SongParameterRegistry* automationRegistry() const;
    /** The automation bindings of volume, pan, send 1 and send 2, in that order. */
    SongSliderAutomationBinding* getAutomationBinding (int index) const noexcept { return bindings[index]; }

    /** The menu last built by a popup click (tests read it instead of the open window). */
    const juce::PopupMenu* getLastMenu() const noexcept { return lastMenu.get(); }
    bool wasLastMenuForVolume() const noexcept { return lastMenuForVolume; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    /** Takes frames from the shared clock (meters, spectrum) or stops taking them; the panel
        turns this on only while it is on screen, so a hidden mixer costs no timer. */
    void setTakingFrames (bool take);

    void uiFrame() override;
    bool wantsFrame() override { return isShowing(); }

    /** A slider whose popup clicks go to its owner instead of moving it. */
    class MenuSlider : public juce::Slider
    {
    public:
        std::function<void()> onPopupClick;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
    };

    /** A toggle button that leaves popup clicks to its owner instead of toggling. */
    class MenuButton : public juce::TextButton
    {
    public:
        using juce::TextButton::TextButton;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
    };

private:
    void setupControls();
    void makeAutomationBindings();
    bool canEdit() const noexcept;
    int slot() const noexcept;
    void report (bool committed) const;
    void updateMeter();
    /** Volume, pan, sends and mute show the Song's automation of them while it plays. */
    void followSongAutomation();

    engine::AudioTrack::Ptr track;
    CompositionNode* displayNode = nullptr;
    MidiCCBindingManager* midiLearn = nullptr;
    int channel = -1;
    MixerNode* mixerNode = nullptr;
    juce::ReferenceCountedObjectPtr<MixerChannelPlugin> plugin;
    OrvelProject* project = nullptr;

    MenuSlider volumeFader, panSlider, send1, send2;
    juce::Label nameLabel;
    MenuButton muteButton { "M" }, soloButton { "S" };
    // After the sliders, so the bindings go first.
    juce::OwnedArray<SongSliderAutomationBinding> bindings;
    LevelMeter meter { LevelMeter::vertical };
    float levelLeft = 0.0f, levelRight = 0.0f, peakLeft = 0.0f, peakRight = 0.0f;

    bool spectrumOn = false;
    SpectrumAnalysis spectrum;
    juce::ReferenceCountedObjectPtr<SpectrumCapturePlugin> capture;

    std::unique_ptr<juce::PopupMenu> lastMenu;
    bool lastMenuForVolume = false;
    bool takingFrames = false;
    /** Per volume, pan, send 1 and send 2: whether the control shows the Song's value. */
    bool showingSong[4] = {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelStrip)
};

} // namespace orvel
