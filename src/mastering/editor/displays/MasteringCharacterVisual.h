#pragma once

#include "mastering/MasteringState.h"
#include "mastering/MasteringVisualSnapshot.h"
#include "mastering/MeterSnapshot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>

namespace orvel::mastering
{

/** One graph shared by the Clean, Bass and Color modules, in three views: resonance control (mode 0:
    the treated range, cut limit, measured band cuts and the reduction law), low-end shape (mode 1:
    the weight shelf, transient gain line and low-band harmonic curve) and harmonic color (mode 2: the
    Color stage's transfer curve with its clip ceiling and the chain's peak envelopes). Handles 1-4,
    5-8 and 9-11 belong to the views; each is hovered, dragged, reset by a double-click, and the wheel
    nudges the view's main setting. Every edit is repaired by sanitize() and handed whole to onEdit.

    The owner feeds it on the message thread and may delete it inside onEdit: the handlers settle
    their own state before the callback and touch nothing after it unless the display still exists. */
class MasteringCharacterVisual final : public juce::Component,
                                       public juce::SettableTooltipClient
{
public:
    explicit MasteringCharacterVisual (int initialViewMode = 0);

    /** Called with the edited settings; commit is false for the steps of a drag and true when a gesture ends. */
    std::function<void (const MasteringState&, bool commit)> onEdit;

    /** Picks the view for a module: 1 for Bass, 2 for Color, 0 for any other. */
    void setModule (int moduleIndex);
    /** Ignored while a handle is dragged. */
    void setState (const MasteringState& state);
    void setMeters (const MeterSnapshot& meters);
    void setSnapshot (const MasteringVisualSnapshot& snapshot);

    int getViewMode() const noexcept { return viewMode; }
    const MasteringState& getState() const noexcept { return settings; }
    int getDragHandle() const noexcept { return dragHandle; }
    int getHoverHandle() const noexcept { return hoverHandle; }
    double getSampleRate() const noexcept { return sampleRate; }
    float getCleanCut (int band) const noexcept { return cleanCuts[(size_t) juce::jlimit (0, 7, band)]; }
    int getBassLevelCount() const noexcept { return bassCount; }
    /** The newest bass levels (fast, slow); zero while the history is empty. */
    juce::Point<float> getNewestBassLevels() const noexcept;
    float getSpectrumValue (int band) const noexcept { return spectrum[(size_t) juce::jlimit (0, 127, band)]; }

    /** The main, side and footer areas for a component's size and view; drawing and the mouse share them. */
    struct Layout
    {
        juce::Rectangle<float> area, footer, plot, main, side;
        bool wide = false;
        static Layout forSize (float width, float height, int viewMode) noexcept;
    };
    Layout layout() const noexcept { return Layout::forSize ((float) getWidth(), (float) getHeight(), viewMode); }

    /** Where a handle is drawn and hit; (0, 0) for 0 and numbers above 11. */
    juce::Point<float> handlePosition (int handle) const noexcept;
    /** The handle under a point, 0 when none lies closer than 18 pixels; the lower number wins a tie. */
    int hitTest (juce::Point<float> p) const noexcept;
    /** The text of a handle's value bubble. */
    juce::String bubbleText (int handle) const;
    /** The footer readout of the current view. */
    juce::String readout() const;
    /** Where along the transient line (0 sustain .. 1 attack) the low-end view's live dot sits; -1 while it is hidden. */
    float liveDotFraction() const noexcept;
    /** Whether the resonance view shows measured band cuts. */
    bool isCleanLive() const noexcept;

    /** The resonance view's highest frequency: 20 kHz or 0.49 of the sample rate, the lower. */
    float resonanceTopHz() const noexcept;
    /** The resonance view's response in dB at a frequency from the eight band cuts given. */
    double resonanceResponseDb (double hz, const std::array<float, 8>& cuts) const noexcept;
    /** The Bass weight shelf's response in dB at a frequency. */
    double weightCurveDb (double hz) const noexcept;
    /** The Color stage's static transfer at an input level. */
    float colorTransfer (float v) const noexcept;

    /** Whether the component is large enough for the plot; a smaller one shows its background
        only (the editor then says what is missing in its place). */
    bool canDrawPlot() const noexcept;

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

private:
    void setTooltipForMode();
    bool moduleLive (int module) const noexcept;
    /** Sanitises, repaints and calls onEdit through copies; returns false when the display was deleted. */
    bool commitEdit (bool commit);
    void applyDrag (int handle, juce::Point<float> q);
    void resetHandle (int handle);
    void hover (juce::Point<float> p);

    void paintResonance (juce::Graphics& g, const Layout& l);
    void paintLowEnd (juce::Graphics& g, const Layout& l);
    void paintColor (juce::Graphics& g, const Layout& l);
    void drawHandle (juce::Graphics& g, int handle, const juce::String& label);
    void drawSpectrum (juce::Graphics& g, juce::Rectangle<float> r, float lo, float hi);
    void drawGrid (juce::Graphics& g, juce::Rectangle<float> r, float lo, float hi, int lowest, int highest);
    void drawBubble (juce::Graphics& g);

    std::int32_t viewMode = 0;
    MasteringState settings = defaultState();
    MasteringState dragStartState;
    juce::Point<float> dragStartPosition;
    MeterSnapshot meters;
    std::array<float, 128> spectrum {};
    std::array<float, 8> cleanCuts {};
    std::array<float, 160> bassFast {}, bassSlow {};
    std::int32_t bassCount = 0, bassWrite = 0;
    std::array<float, 256> peakIn {}, peakOut {};
    std::int32_t peakCount = 0;
    std::int32_t spectrumCount = 0;
    std::int32_t cleanCutCount = 0;
    std::int32_t dragHandle = 0;
    std::int32_t hoverHandle = 0;
    bool dragMoved = false;
    bool snapshotValid = false;
    float spectrumLowHz = 40.0f, spectrumHighHz = 18000.0f;
    double sampleRate = 48000.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasteringCharacterVisual)
};

} // namespace orvel::mastering
