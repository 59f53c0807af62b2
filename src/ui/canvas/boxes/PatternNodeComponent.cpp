/*
 * Draws the active state's notes as a small piano roll and moves the playhead lines over it with
 * narrow repaints. refreshSummary compares the pattern's live playheads with cachedLanes and
 * invalidates the strips that changed; paintBody then draws the lines from that cache. In return
 * paintBody records the area it drew in, which refreshSummary needs to place the strips. Notes are
 * not cached: layoutNotes copies them afresh for each paint.
 */
#include "ui/canvas/boxes/PatternNodeComponent.h"

#include "composition/sources/Pattern.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <cmath>

namespace orvel
{

// The cast gives null for a node of another class, which is why the methods that read typed test
// it first.
PatternNodeComponent::PatternNodeComponent (CompositionNode* nodeToShow)
    : NodeComponent (nodeToShow), typed (dynamic_cast<Pattern*> (nodeToShow))
{
    setSize (160, 110);
}

int PatternNodeComponent::getNumOutputs() const
{
    if (typed == nullptr)
        return 1;
    return typed->states[(size_t) typed->getActiveState()].outputRouting == 1 ? 4 : 1;
}

juce::Colour PatternNodeComponent::getAccentColour() const
{
    return ThemePalette::getNodeTypeColour (0);
}

void PatternNodeComponent::refreshSummary()
{
    if (typed == nullptr)
        return;

    // The box flashes on every refresh while some lane has notes sounding, not just when a note
    // begins.
    const auto lanes = typed->getLanePlayheads();
    bool sounding = false;
    for (const auto& lane : lanes)
        sounding = sounding || lane.activeNotes > 0;
    if (sounding)
        flashActivity();

    for (size_t i = 0; i < lanes.size(); ++i)
    {
        cachedLanes[i].activeNotes = lanes[i].activeNotes;
        const int before = playheadColumn (cachedLanes[i].position);
        const int after = playheadColumn (lanes[i].position);
        if (before == after)
            continue;
        // The position is stored only when its column changes, so smaller moves are measured
        // against the last stored place and add up until they cross a column.
        cachedLanes[i].position = lanes[i].position;
        if (paintedBodyArea.isEmpty())
        {
            repaint();
            continue;
        }
        // The line is 2 units wide and smoothed: a strip of 4 units around each place.
        for (const int column : { before, after })
            if (column >= 0)
                repaint (juce::Rectangle<float> ((float) column * 0.5f - 2.5f, paintedBodyArea.getY() - 1.0f, 5.0f,
                                                 paintedBodyArea.getHeight() + 2.0f)
                             .getSmallestIntegerContainer());
    }
}

// With the body at x 10 and 140 wide, position 0.5 gives (10 + 70) * 2 = column 160, which
// refreshSummary halves back to x 80. The negated test also sends NaN to -1, and no strip is
// repainted for -1.
int PatternNodeComponent::playheadColumn (double position) const noexcept
{
    if (! (position > 0.0) || ! std::isfinite (position))
        return -1;
    if (paintedBodyArea.isEmpty())
        return (int) std::floor (position * 1.0e6); // not painted yet: every move counts
    return (int) std::floor ((paintedBodyArea.getX() + position * paintedBodyArea.getWidth()) * 2.0);
}

std::vector<juce::Rectangle<float>> PatternNodeComponent::layoutNotes (juce::Rectangle<float> area) const
{
    std::vector<juce::Rectangle<float>> result;
    if (typed == nullptr)
        return result;

    const int state = typed->getActiveState();
    const auto notes = typed->copyNotes (state); // the clock thread may rewrite the list meanwhile
    if (notes.empty())
        return result;

    // The bounds start reversed so that the first note sets both.
    int lo = 127, hi = 0;
    for (const auto& n : notes)
    {
        lo = std::min (lo, (int) n.pitch);
        hi = std::max (hi, (int) n.pitch);
    }
    // For pitches 60 to 67 the range is 7 and there are 8 rows, so the top note still fits inside
    // the area. A single pitch uses a range of 1 and fills the lower half.
    const int range = std::max (1, hi - lo);
    double length = typed->states[(size_t) state].length;
    if (! (length > 0.0))
        length = 4.0; // as the editors draw a state without a length
    const float h = area.getHeight() / (float) (range + 1);

    result.reserve (notes.size());
    for (const auto& n : notes)
    {
        const float x = area.getX() + (float) (n.start / length) * area.getWidth();
        // Very short notes keep a width of 2 so they stay visible.
        const float w = std::max (2.0f, (float) (n.duration / length) * area.getWidth());
        const float bottom = area.getBottom() - (float) (n.pitch - lo) * h;
        result.emplace_back (x, bottom - h, w, h);
    }
    return result;
}

juce::StringArray PatternNodeComponent::getBodyLines() const
{
    if (typed == nullptr || ! typed->copyNotes (typed->getActiveState()).empty())
        return {};
    return { "Empty" };
}

void PatternNodeComponent::paintBody (juce::Graphics& g, juce::Rectangle<float> area)
{
    if (typed == nullptr)
        return;
    // Stored before the early return for an empty state, so playheadColumn has a real area in that
    // case too.
    paintedBodyArea = area;

    const auto rects = layoutNotes (area);
    if (rects.empty())
    {
        g.setColour (ThemePalette::getSecondaryTextColour());
        g.setFont (getTitleFont (10.0f));
        g.drawText ("Empty", area, juce::Justification::centred, true);
        return;
    }

    // A playhead moving draws a narrow strip again: only the notes it crosses are drawn.
    g.setColour (ThemePalette::getAccentColour());
    for (const auto& r : rects)
        if (g.clipRegionIntersects (r.getSmallestIntegerContainer().expanded (1)))
            g.fillRoundedRectangle (r, 1.0f);

    // A disabled lane reports position 0, so only playing lanes draw.
    for (int lane = 0; lane < 4; ++lane)
    {
        // The cached position is drawn, not the live one, because the repainted strips were
        // computed from it; a newer position could fall outside them.
        const double p = cachedLanes[(size_t) lane].position;
        if (p <= 0.0)
            continue;
        const float x = area.getX() + (float) p * area.getWidth();
        g.setColour (getLaneColour (lane).withAlpha (0.7f));
        g.drawLine (x, area.getY(), x, area.getBottom(), 2.0f);
    }
}

} // namespace orvel
