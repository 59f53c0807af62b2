#pragma once

#include "mastering/MasteringState.h"
#include "mastering/MasteringVisualSnapshot.h"
#include "mastering/MeterSnapshot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

namespace orvel::mastering
{

/** The maximizer's graph. Left (74 % of the plot): 2.56 s of the chain's input and output peaks,
    the output ceiling as a draggable line and the gain reduction hanging from the top. Right: the
    release shape, the static gain curve with the ceiling and the left/right link, each set by
    dragging inside its panel. A double-click restores the natural settings. Every change hands the
    whole settings copy to onEdit.

    The owner feeds it on the message thread through setState, setMeters and setSnapshot and may
    delete it inside onEdit: the mouse handlers settle their own state before the callback and
    touch nothing after it unless the display still exists. */
class MasteringMaximizerVisual final : public juce::Component,
                                       public juce::SettableTooltipClient
{
public:
    MasteringMaximizerVisual();

    /** Called with the edited settings; commit is false during a drag and true when a gesture ends. */
    std::function<void (const MasteringState&, bool commit)> onEdit;

    /** The settings shown and edited; repaired to their ranges on the way in. */
    void setState (const MasteringState& state);
    void setMeters (const MeterSnapshot& meters);
    void setSnapshot (const MasteringVisualSnapshot& snapshot);

    const MasteringState& getState() const noexcept { return settings; }

    enum DragMode : std::int32_t
    {
        dragNone = 0,
        dragCeiling = 1,
        dragRelease = 2,
        dragDrive = 3,
        dragLink = 4
    };
    std::int32_t getDragMode() const noexcept { return dragMode; }

    /** The areas of the plot for a component's bounds; drawing and the mouse share them. */
    struct Geometry
    {
        float plotWidth = 0.0f, height = 0.0f; // P and H
        float left = 0.0f, top = 0.0f, bottom = 0.0f;
        float historyWidth = 0.0f, historyRight = 0.0f;  // Wh, Rh
        float sideLeft = 0.0f, sideWidth = 0.0f;         // S, Ws
        float releaseHeight = 0.0f;                      // Hr
        float gainTop = 0.0f, gainHeight = 0.0f, gainBottom = 0.0f;
        float linkY = 0.0f, linkCentre = 0.0f;

        static Geometry forBounds (juce::Rectangle<int> bounds) noexcept;
        bool isEmpty() const noexcept { return historyWidth <= 0.0f || height <= 0.0f || sideWidth <= 0.0f; }
        /** The level axis of the history and the ceiling: -48 dB at the bottom, +12 dB at the top. */
        float yOfLevelDb (float db) const noexcept;
        /** A linear peak on the level axis (0, negative and NaN at the bottom). */
        float yOfPeak (float peak) const noexcept;
        /** A gain reduction in dB: 0 at the top, -18 dB and below at 35 % of the height. */
        float yOfGainReduction (float db) const noexcept;
        float gainCurveX (float inputDb) const noexcept;
        float gainCurveY (float outputDb) const noexcept;
    };

    /** Where the "CEILING" and "GR" labels' texts lie, with a small margin; the gain-reduction
        trace passes behind both. Empty while the plot is too small to be drawn. */
    juce::Rectangle<float> getCeilingLabelArea() const;
    juce::Rectangle<float> getGainReductionLabelArea() const;

    /** Whether the component is large enough for the plot; a smaller one shows its background
        only (the editor then says what is missing in its place). */
    bool canDrawPlot() const noexcept;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

private:
    bool isBypassed() const noexcept;
    juce::String ceilingText() const;
    juce::String gainReductionText() const;
    juce::Rectangle<float> ceilingLabelBox (const Geometry& geo) const noexcept;
    static juce::Rectangle<float> gainReductionLabelBox (const Geometry& geo) noexcept;
    /** Calls onEdit through copies; returns false when the display was deleted inside it. */
    bool notify (bool commit);

    MasteringState settings;
    MeterSnapshot meters;
    MasteringVisualSnapshot visual;
    std::int32_t dragMode = dragNone;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasteringMaximizerVisual)
};

} // namespace orvel::mastering
