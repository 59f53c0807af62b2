#pragma once

#include "ui/editors/samples/ThumbnailImageCache.h"
#include "ui/framework/UiFrameClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

namespace orvel
{

class Granular;

/** The Granular editor's picture of the node's audio: the recording, the band the grains are
    scattered over around the position, a line at the position (both following modulation) and
    the number of sounding grains. Repaints on the shared frame clock, 30 times a second while it
    shows a node. Message thread; reads the parameters and the grain mask as single values. */
class GranularWaveformDisplay : public juce::Component,
                                private UiFrameClock::Listener
{
public:
    static constexpr int framesPerSecond = 30;
    /** Scatter at or below this draws no band. */
    static constexpr float minimumDrawnScatter = 0.01f;

    GranularWaveformDisplay();
    ~GranularWaveformDisplay() override;

    void setNode (Granular* node);
    Granular* getNode() const noexcept { return granular; }

    /** The sounding-grain word of the node's player (set by the panel); none: no grains. */
    std::function<std::uint64_t()> activeGrainMask;

    /** The frame the audio is drawn in (the bounds less 1 px). */
    juce::Rectangle<float> getFrame() const;
    /** The scatter band's horizontal extent in the frame, or an empty range when none is drawn. */
    juce::Range<float> getScatterBand() const;

    void paint (juce::Graphics& g) override;

private:
    void uiFrame() override;
    bool wantsFrame() override { return isShowing(); }
    juce::Colour colourOr (int colourId, juce::Colour fallback) const;

    Granular* granular = nullptr;
    ThumbnailImageCache waveImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GranularWaveformDisplay)
};

} // namespace orvel
