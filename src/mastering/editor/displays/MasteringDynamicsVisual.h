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

/** The Dynamics module's graph. Above, a 20 Hz..20 kHz plot with the chain's input spectrum and one
    column per compressor (the glue compressor over the whole range, or the four band compressors
    between the crossovers) showing its threshold and gain reduction; below, one card per compressor
    with its static curve, reduction, cap, attack/release shape and ratio strip. Thresholds, ratios
    and crossovers are edited with the mouse; every edit is repaired by sanitize() and handed whole
    to onEdit.

    The owner feeds it on the message thread and may delete it inside onEdit or onBandSelected: the
    handlers settle their own state before a callback and touch nothing after it unless the display
    still exists. */
class MasteringDynamicsVisual final : public juce::Component,
                                      public juce::SettableTooltipClient
{
public:
    MasteringDynamicsVisual();

    /** Called with the edited settings; commit is false for the steps of a drag and true when a gesture ends. */
    std::function<void (const MasteringState&, bool commit)> onEdit;
    /** Called with the band the user focused by pressing its column or card. */
    std::function<void (int)> onBandSelected;

    void setState (const MasteringState& state);
    void setMeters (const MeterSnapshot& meters);
    void setSnapshot (const MasteringVisualSnapshot& snapshot);
    void setFocusedBand (int band);

    const MasteringState& getState() const noexcept { return settings; }
    int getFocusedBand() const noexcept { return focusedBand; }
    int getDragMode() const noexcept { return dragMode; }
    int getDragIndex() const noexcept { return dragIndex; }
    int getSpectrumCount() const noexcept { return spectrumCount; }
    float getSpectrumLevel (int k) const noexcept { return spectrumLevels[(size_t) juce::jlimit (0, 127, k)]; }

    enum DragMode : std::int32_t
    {
        dragNone = 0,
        dragThreshold = 1,
        dragRatio = 2,
        dragCrossover = 3
    };

    /** The plot and strip for a component's bounds; drawing and the mouse share them. */
    struct Geometry
    {
        float left = 0, top = 0, width = 0, plotHeight = 1, bottom = 0; // L, Y, W, Hp, Yb
        float stripHeight = 0;
        float componentHeight = 0;

        static Geometry forBounds (juce::Rectangle<int> bounds) noexcept;
        float xOfFrequency (float hz) const noexcept;
        float yOfLevel (float db) const noexcept;
        /** Card k of n across the strip. */
        juce::Rectangle<float> card (int k, int n) const noexcept;
    };

    Geometry geometry() const noexcept { return Geometry::forBounds (getLocalBounds()); }
    int numColumns() const noexcept { return settings.multiband ? 4 : 1; }
    const DynamicsBand& compressor (int band) const noexcept;
    /** The column of a band in the plot. */
    juce::Rectangle<float> bandArea (int band) const noexcept;
    /** The crossover divider within 8 px of x, or -1 (always -1 in broadband form). */
    int crossoverAt (float x) const noexcept;

    /** The compressor's static output level in dB for an input level in dB. */
    static float transferCurve (const DynamicsBand& c, float inputDb) noexcept;
    /** The glue detector's high-pass response in dB at a frequency. */
    static double detectorResponseDb (float cutoffHz, double sampleRate, double hz) noexcept;
    /** The header's reduction in dB (positive), 0 while the module is inactive. */
    float headerReductionDb() const noexcept;
    /** The reduction a column shows in dB, or a negative value when it shows none. */
    float columnReductionDb (int band) const noexcept;

    /** Whether the component is large enough for the plot; a smaller one shows its background
        only (the editor then says what is missing in its place). */
    bool canDrawPlot() const noexcept;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

private:
    bool isActive() const noexcept;
    DynamicsBand& compressorToEdit (int band) noexcept;
    /** The band whose column (in the plot) or card (below it) lies under a point, or -1. */
    int columnAt (float x) const noexcept;
    int cardAt (juce::Point<float> p) const noexcept;
    bool inPlot (juce::Point<float> p) const noexcept;
    /** The line between the cards' upper parts and their ratio zones. */
    float ratioZoneLine() const noexcept;
    /** Sets the focused band and reports it; returns false when the display was deleted meanwhile. */
    bool focusBand (int band);
    /** Sanitises, repaints and calls onEdit through copies; returns false when the display was deleted. */
    bool commitEdit (bool commit);

    void paintColumn (juce::Graphics& g, const Geometry& geo, int k, juce::Colour text, juce::Colour dim, bool active);

    MasteringState settings;
    MeterSnapshot meters;
    std::array<float, 128> spectrumLevels {};
    std::array<float, 4> bandReductionDb {};
    std::int32_t spectrumCount = 0;
    std::int32_t focusedBand = 0;
    std::int32_t dragIndex = -1;
    bool metersValid = false;
    std::int32_t dragMode = dragNone;
    float dragStartValue = 0.0f;
    float dragStartY = 0.0f;
    double displaySampleRate = 48000.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasteringDynamicsVisual)
};

} // namespace orvel::mastering
