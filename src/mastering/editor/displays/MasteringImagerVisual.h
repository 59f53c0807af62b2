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

/** The Imager module's graph: the stereo width of four bands between three draggable crossovers over
    a faint trace of the chain's output spectrum, a vectorscope of the output samples on wide
    components and a correlation meter along the bottom. A band's width is dragged up or down, reset
    to 100 % by a double-click and nudged by the wheel; every edit is repaired by sanitize() and
    handed whole to onEdit.

    The owner feeds it on the message thread and may delete it inside onEdit: the handlers settle
    their own state before the callback and touch nothing after it unless the display still exists. */
class MasteringImagerVisual final : public juce::Component,
                                    public juce::SettableTooltipClient
{
public:
    MasteringImagerVisual();

    /** Called with the edited settings; commit is false for the moves of a drag and true when a gesture ends. */
    std::function<void (const MasteringState&, bool commit)> onEdit;

    void setState (const MasteringState& state);
    void setMeters (const MeterSnapshot& meters);
    void setSnapshot (const MasteringVisualSnapshot& snapshot);

    const MasteringState& getState() const noexcept { return settings; }
    int getDragBand() const noexcept { return dragBand; }
    int getDragCrossover() const noexcept { return dragCrossover; }
    int getScopeCount() const noexcept { return scopeCount; }
    juce::Point<float> getScopePoint (int j) const noexcept { return scope[(size_t) juce::jlimit (0, 255, j)]; }

    /** The plot and side panel for a component's size; drawing and the mouse share them. */
    struct Geometry
    {
        bool hasSide = false;
        float sideWidth = 0, sideHeight = 0, sideLeft = 0; // s, t, x0
        float plotWidth = 1, plotHeight = 1, bottom = 0;   // pw, ph
        static constexpr float left = 12.0f, top = 29.0f;

        static Geometry forSize (int width, int height) noexcept;
        float xOfFrequency (float hz) const noexcept;
        float yOfWidth (float w) const noexcept;
        /** The vectorscope's square. */
        juce::Rectangle<float> scopeSquare() const noexcept;
    };

    Geometry geometry() const noexcept { return Geometry::forSize (getWidth(), getHeight()); }
    /** Left and right edges of a band in the plot. */
    juce::Range<float> bandEdges (int band) const noexcept;
    int bandAt (float x) const noexcept;
    int crossoverAt (float x) const noexcept;
    bool inPlot (juce::Point<float> p) const noexcept;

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
    /** Sanitises, repaints and calls onEdit through copies; returns false when the display was deleted. */
    bool commitEdit (bool commit);

    MasteringState settings = defaultState();
    MeterSnapshot meters;
    std::array<float, 128> spectrum {};
    std::array<juce::Point<float>, 256> scope {};
    std::int32_t spectrumCount = 0;
    std::int32_t scopeCount = 0;
    std::int32_t dragBand = -1;
    std::int32_t dragCrossover = -1;
    float dragStartWidth = 1.0f;
    float dragStartY = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasteringImagerVisual)
};

} // namespace orvel::mastering
