#pragma once

#include "engine/playback/LevelMeasurer.h"
#include "ui/canvas/CanvasListenerList.h"
#include "ui/framework/UiFrameClock.h"
#include "ui/mixer/ChannelStrip.h"
#include "ui/mixer/MasteringChainPanel.h"
#include "ui/mixer/MixerBusReturns.h"
#include "ui/mixer/MixerChannelPlaceholder.h"
#include "ui/mixer/MixerMasteringSwitch.h"
#include "ui/mixer/MixerSolo.h"
#include "ui/mixer/SpectrumAnalysis.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace orvel
{

class CompositionNode;
class MidiCCBindingManager;
class MixerNode;
class OrvelProject;

/** The docked mixer: a strip for every Mixer channel that carries audio, an empty slot for every
    channel without a source, the two bus-effect returns, a header (channel count, spectrum, the
    mastering editor, mastering on or off), on request the summed spectrum of all strips at the
    right, or instead of all of that the mastering editor (the two exclude each other). The faders
    and knobs carry song automation bindings.

    Every edit goes at once into the Mixer node and the engine, and is reported through
    onMixerEdited (true for a finished edit). The strips point into the engine edit: the host
    calls detachFromEdit before anything replaces or rebuilds engine tracks or plug-ins and
    refresh afterwards, and rebindMidiLearn once bindings are loaded. The top 5 px are a grip
    that sets the height the host gives the panel. Message thread only.

    The panel builds and lays out the strips; MixerBusReturns runs the two returns, MixerSolo the
    exclusive solo and MixerMasteringSwitch the mastering button and editor. */
class MixerPanel : public juce::Component,
                   public UiFrameClock::Listener
{
public:
    static constexpr int headerHeight = 28;
    static constexpr int stripWidth = 72;
    static constexpr int stripPitch = 80;
    static constexpr int returnWidth = 50;
    static constexpr int returnsWidth = 112;
    static constexpr int gripHeight = 5;
    static constexpr int minimumHeight = 120;
    static constexpr int maximumHeight = 800;
    /** The height docked while the user has chosen none. */
    static constexpr int defaultHeight = 360;
    static constexpr int idleFrameRate = 30;
    static constexpr int spectrumFrameRate = 60;
    static constexpr int minimumSpectrumWidth = 51;

    /** Hears the panel let go of the engine edit and build itself again. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void mixerPanelDetached() {}
        virtual void mixerPanelRefreshed() {}
    };

    MixerPanel (OrvelProject* project, MidiCCBindingManager* midiLearn);
    ~MixerPanel() override;

    /** Called with the new channel count (8 or 16) after the count button was used. */
    std::function<void (int)> onChannelCountChanged;
    /** After every edit: true for a finished one, false for an intermediate slider value. */
    std::function<void (bool committed)> onMixerEdited;
    /** Opening the mastering editor made the project's mastering chain: it is part of the
        project from now on, but no edit of the user's. */
    std::function<void()> onMasteringChainCreated;

    /** The project's Mixer node; set by the host whenever it makes, loads or replaces it. Only a
        MixerNode has channel state; another node still gives strips, without it. */
    void setMixerNode (CompositionNode* node) noexcept { mixerNode = node; }
    CompositionNode* getMixerNode() const noexcept { return mixerNode; }

    /** Rebuilds the strips from the graph and the engine; safe at any time, also without project. */
    void refresh();
    /** Lets go of everything that points into the engine edit and deletes the strips. */
    void detachFromEdit();
    /** Gives the stored "volume" and "pan" MIDI bindings their strips' value callbacks again. */
    void rebindMidiLearn();

    /** Shows the mastering editor in place of everything else (hiding the spectrum), or hides it,
        which switches its preview off and its metering inactive. */
    void setMasteringVisible (bool visible) { masteringSwitch.setMasteringVisible (visible); }
    bool isMasteringVisible() const noexcept { return masteringVisible; }
    /** Made on first use; null until then. */
    MasteringChainPanel* getMasteringPanel() const noexcept { return masteringPanel.get(); }

    void setSpectrumVisible (bool visible);
    bool isSpectrumVisible() const noexcept { return spectrumVisible; }
    /** Exclusive solo of the strip's channel; soloing it again clears every solo. */
    void toggleSolo (ChannelStrip* strip) { solo.toggleSolo (strip); }
    int getSoloedChannel() const noexcept { return solo.getSoloedChannel(); }

    /** The height the user dragged the panel to, 120..800; -1 until then. */
    int getPreferredHeight() const noexcept { return preferredHeight; }
    /** The height the panel takes when docked above a free height: all of it while the mastering
        editor shows, else the chosen height (360 while none is chosen), never more than there is. */
    int getDockedHeight (int available) const noexcept;

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    int getNumStrips() const noexcept { return strips.size(); }
    ChannelStrip* getStrip (int index) const noexcept { return strips[index]; }
    /** The strip of a channel, or null. */
    ChannelStrip* getStripForChannel (int channel) const noexcept;
    int getNumPlaceholders() const noexcept { return placeholders.size(); }
    MixerChannelPlaceholder* getPlaceholder (int index) const noexcept { return placeholders[index]; }
    juce::Component& getContent() noexcept { return content; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::TextButton& getCountButton() noexcept { return countButton; }
    juce::TextButton& getSpectrumButton() noexcept { return spectrumButton; }
    juce::TextButton& getPowerButton() noexcept { return powerButton; }
    juce::TextButton& getMasteringButton() noexcept { return masteringButton; }
    /** The song automation binding of a return fader. */
    SongSliderAutomationBinding* getReturnBinding (int k) const noexcept { return returnBindings[k]; }
    juce::Slider& getReturnFader (int k) noexcept { return returnFaders[(size_t) (k & 1)]; }
    juce::TextButton& getReturnMute (int k) noexcept { return returnMutes[(size_t) (k & 1)]; }
    juce::Label& getReturnLabel (int k) noexcept { return returnLabels[(size_t) (k & 1)]; }
    const SpectrumAnalysis::Bands& getSummedLevels() const noexcept { return summedLevels; }
    const SpectrumAnalysis::Bands& getSummedPeaks() const noexcept { return summedPeaks; }
    /** Where the spectrum display is drawn (empty while it is hidden or too narrow). */
    juce::Rectangle<int> getSpectrumArea() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    void uiFrame() override;
    bool wantsFrame() override { return isShowing(); }

    /** Draws the summed spectrum into an area (public for the benchmark). */
    void paintSpectrum (juce::Graphics&, juce::Rectangle<int> area) const;

private:
    friend class MixerBusReturns;
    friend class MixerMasteringSwitch;
    friend class MixerSolo;

    struct ReturnTap
    {
        engine::LevelMeasurer::Client client;
        juce::WeakReference<engine::LevelMeasurer> measurer;
        float display = 0.0f;
    };

    void setupHeaderButtons();
    /** Subscribes the panel and its strips to the frame clock while the panel is on screen and
        unsubscribes them otherwise. */
    void updateFrameSubscriptions();
    /** Header buttons and strips show unless the mastering editor takes the panel. */
    void updateControlVisibility();
    song::SongParameterRegistry* automationRegistry() const;
    void neutraliseStrips();
    void wireStrip (ChannelStrip& strip, const juce::Uuid& sourceId, int extraOutput);
    void attachMidiBindings();
    void sumSpectra();
    /** Where return k's meter is drawn, in panel coordinates; empty while its fader is hidden. */
    juce::Rectangle<float> returnMeterBar (int k) const;
    MixerNode* asMixerNode() const noexcept;
    void report (bool committed) const;
    void layoutParent();

    // The parts come first, so that they outlive the controls whose callbacks reach them.
    MixerBusReturns returns { *this };
    MixerSolo solo { *this };
    MixerMasteringSwitch masteringSwitch { *this };

    OrvelProject* project = nullptr;
    CompositionNode* mixerNode = nullptr;
    MidiCCBindingManager* midiLearn = nullptr;

    juce::OwnedArray<ChannelStrip> strips;
    juce::OwnedArray<MixerChannelPlaceholder> placeholders;
    juce::Viewport viewport;
    juce::Component content;

    std::array<juce::Slider, 2> returnFaders;
    std::array<juce::TextButton, 2> returnMutes;
    std::array<juce::Label, 2> returnLabels;
    std::array<ReturnTap, 2> returnTaps;
    /** The return levels the last frame repainted. */
    std::array<float, 2> framedReturnLevels {};
    // After the faders, so the bindings go first.
    juce::OwnedArray<SongSliderAutomationBinding> returnBindings;
    /** Per return: whether its fader shows the Song's value. */
    std::array<bool, 2> returnShowsSong {};

    juce::TextButton countButton { "8ch" }, spectrumButton { "Spectrum" }, masteringButton { "Mastering" },
        powerButton { "Mastering On" };
    bool spectrumVisible = false, masteringVisible = false;
    std::unique_ptr<MasteringChainPanel> masteringPanel;
    SpectrumAnalysis::Bands summedLevels {}, summedPeaks {};
    /** The summed bands the last frame repainted. */
    SpectrumAnalysis::Bands framedLevels {}, framedPeaks {};

    int preferredHeight = -1;
    bool resizeDragActive = false;
    int resizeStartHeight = 0, resizeStartScreenY = 0;

    CanvasListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixerPanel)
};

} // namespace orvel
