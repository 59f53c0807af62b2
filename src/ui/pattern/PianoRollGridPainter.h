#pragma once

#include "ui/pattern/PianoRollGrid.h"

namespace orvel
{

/** The drawing of a PianoRollGrid. The static content (ruler, loop band, keyboard column, rows,
    beat lines, loop shading, notes) is drawn into a cache image at the display's physical pixel
    scale; playhead frames ask for narrow columns that are served from that cache, and any wider
    repaint draws the cache again. The playheads and the marquee are drawn over it on every paint.
    Message thread only. */
class PianoRollGridPainter
{
public:
    using DragMode = PianoRollGrid::DragMode;

    explicit PianoRollGridPainter (PianoRollGrid& grid) noexcept : owner (grid) {}

    /** Paints the whole grid (or the hint without a Pattern). */
    void paint (juce::Graphics&);
    /** Reads the lanes' playheads and asks for repaints of the columns that moved. */
    void followPlayheads();

    /** The cache is drawn again at the next paint. */
    void invalidate() noexcept { cacheDirty = true; }
    /** Forgets the shown playheads and drops the cache (a Pattern being replaced). */
    void reset() noexcept;

    int getCacheRenderCount() const noexcept { return cacheRenderCount; }
    const std::array<LanePlayhead, 4>& getShownPlayheads() const noexcept { return shownPlayheads; }

private:
    void paintContent (juce::Graphics&);
    void paintOverlay (juce::Graphics&);
    void renderBackgroundCache (float scale);
    bool canServeFromCache (juce::Graphics&, float scale) const;
    double playheadX (double position) const noexcept;
    juce::Rectangle<int> playheadColumn (double position) const noexcept;

    PianoRollGrid& owner;
    std::array<LanePlayhead, 4> shownPlayheads {};
    /** The playhead columns asked for since the last paint: a paint whose clip lies inside them
        is served from the cache however far apart they are. */
    juce::RectangleList<int> pendingPlayheadColumns;

    juce::Image backgroundCache;
    float cacheScale = 0.0f;
    bool cacheDirty = true;
    int cacheRenderCount = 0;

    JUCE_DECLARE_NON_COPYABLE (PianoRollGridPainter)
};

} // namespace orvel
