#pragma once

#include "core/scenes/SceneManager.h"
#include "ui/framework/PaintDiagnosticsCollector.h"
#include "ui/framework/PaintTimed.h"
#include "ui/framework/UiFrameClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace orvel
{

class OrvelProject;

/** The full-window live view shown in place of the canvas: a transport header, a 4 x 4 grid of
    scene pads that capture and launch the project's sixteen scene slots with a chosen
    transition length, one slider per macro knob source, and a compact mixer of volume faders
    with level meters for the tracks that feed the project's Mixer node.

    It owns no musical state: scenes belong to the scene manager, macro values to their sources
    (looked up by id on every use, so a removed source is simply skipped), volumes to the nodes
    that feed the Mixer (nodes and tracks are found again by id on every use). Captures and
    finished gestures are reported to the owner, which records them as edits. The owner
    calls setProject (nullptr) before it tears down or replaces the project and setProject again
    afterwards. Repaints from the shared frame clock at 30 frames per second while showing.
    Message thread only. */
class PerformanceView : public PaintTimed<juce::Component>,
                        public SceneManager::Listener,
                        private UiFrameClock::Listener
{
public:
    class ScenePad;
    class MixerStrip;

    /** A component whose paint calls a callback (none: nothing). */
    class PaintedContent : public juce::Component
    {
    public:
        std::function<void (juce::Graphics&)> paintCallback;
        void paint (juce::Graphics& g) override
        {
            if (paintCallback != nullptr)
                paintCallback (g);
        }
    };

    static constexpr int framesPerSecond = 30;
    static constexpr int numPads = SceneManager::numSlots;
    static constexpr int stripWidth = 112;
    static constexpr double slowPaintMicroseconds = 4000.0;

    PerformanceView();
    ~PerformanceView() override;

    /** Shows another project, or none. */
    void setProject (OrvelProject* newProject);
    OrvelProject* getProject() const noexcept { return project; }

    /** The chosen transition: 0 for "Instant" (or nothing chosen), else 1, 2, 4, 8 or 16 beats. */
    double getTransitionBeats() const;

    /** Called by the back button. */
    std::function<void()> onBackToCanvas;
    /** An edit of the project made in the view: a captured scene, or a fader or macro gesture that
        has ended (committed), or a change on its way by keys or the wheel (not committed). */
    std::function<void (bool committed)> onEdited;

    void rebuildMixerStrips();
    void refreshMacroKnobs();
    void refreshScenePads();
    void updateTransportHeader();

    /** "bar:beat.tick" of a master beat (ticks of 1/960 beat), from 1:1.000. */
    static juce::String formatPosition (double beat, int beatsPerBar);
    /** The integer part of a tempo followed by " BPM". */
    static juce::String formatTempo (double bpm);
    /** The mixer header's count: "1 channel", "2 channels". */
    static juce::String channelCountText (int strips);

    /** What a pad press does: with Command held it captures into the slot, else it recalls a
        stored scene with the chosen transition; nothing without a project. */
    void padPressed (int slot, bool commandDown);

    // Scene listener
    void activeSceneChanged (int index) override;
    void crossfadeStarted (int index) override;
    void crossfadeCompleted (int index) override;
    void crossfadeProgress (float progress) override;
    void sceneContentChanged (int index) override;
    void scenePending (int index) override;

    // Frame clock (public so that tests and benchmarks can step it)
    void uiFrame() override;
    bool wantsFrame() override { return UiFrameClock::isShowingOnScreen (*this); }

    void resized() override;
    void lookAndFeelChanged() override;

    // What tests and the owner look at
    ScenePad& getPad (int slot) const { return *pads[(size_t) slot]; }
    int getNumStrips() const noexcept { return (int) strips.size(); }
    MixerStrip& getStrip (int index) const { return *strips[(size_t) index]; }
    int getNumMacroControls() const noexcept { return (int) macroControls.size(); }
    juce::Slider& getMacroSlider (int index) const;
    juce::Label& getTempoLabel() noexcept { return tempoLabel; }
    juce::Label& getPositionLabel() noexcept { return positionLabel; }
    juce::Label& getHintLabel() noexcept { return macroHint; }
    juce::ComboBox& getTransitionBox() noexcept { return transitionBox; }
    juce::TextButton& getPlayButton() noexcept { return playButton; }
    juce::TextButton& getBackButton() noexcept { return backButton; }
    juce::Viewport& getScrollViewport() noexcept { return scrollViewport; }
    juce::Viewport& getMixerViewport() noexcept { return mixerViewport; }
    PaintedContent& getScrollContent() noexcept { return scrollContent; }
    PaintedContent& getMixerContent() noexcept { return mixerContent; }
    juce::Rectangle<int> getScenesSection() const noexcept { return scenesSection; }
    juce::Rectangle<int> getMacrosSection() const noexcept { return macrosSection; }
    juce::Rectangle<int> getMixerHeaderBounds() const noexcept { return mixerHeaderBounds; }
    bool isCrossfading() const noexcept { return crossfading; }
    float getCrossfadeProgress() const noexcept { return crossfadeProgressValue; }

protected:
    void timedPaint (juce::Graphics&) override;

private:
    struct MacroControl;

    void reportEdit (bool committed);
    /** Reports the end of a slider's gesture as a committed edit. */
    void reportGestureEdits (juce::Slider& slider);
    /** Reports a value change that no held mouse button is still making. */
    void reportValueChange (const juce::Slider& slider);
    /** Lets go of every strip's level client while holding the transport's reallocation inhibitor. */
    void detachLevelClients();
    void deleteStrips();
    void paintScrollContent (juce::Graphics&);
    void paintMixerContent (juce::Graphics&);
    void layoutScrollContent();
    void postSceneRefresh (bool repaintAll);
    void logSlowPaints();
    juce::Colour colourFor (int id, juce::Colour fallback) const;

    OrvelProject* project = nullptr;
    juce::TextButton playButton, stopButton, resetButton;
    juce::Label tempoLabel, positionLabel;
    juce::TextButton backButton;
    int lastTempoShown = 0;
    juce::String lastPositionText;
    PaintedContent scrollContent, mixerContent;
    juce::Viewport scrollViewport, mixerViewport;
    std::vector<std::unique_ptr<ScenePad>> pads;
    juce::Rectangle<int> mixerHeaderBounds, scenesSection, macrosSection;
    juce::Label transitionLabel;
    juce::ComboBox transitionBox;
    std::vector<std::unique_ptr<MacroControl>> macroControls;
    juce::Label macroHint;
    std::vector<std::unique_ptr<MixerStrip>> strips;
    PaintDiagnosticsCollector paintStatistics;
    float crossfadeProgressValue = 0.0f;
    bool crossfading = false;
    bool wasCrossfading = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PerformanceView)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PerformanceView)
};

} // namespace orvel
