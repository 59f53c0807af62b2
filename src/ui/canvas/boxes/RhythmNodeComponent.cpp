/*
 * Shows the active state's drum hits as dots with one playhead line. layoutHits is the single
 * source of the dots, for painting and for deciding whether the box is empty, while refreshSummary
 * caches the playhead that paintBody draws. Unlike the pattern box, a move repaints the whole box.
 */
#include "ui/canvas/boxes/RhythmNodeComponent.h"

#include "composition/sources/Rhythm.h"
#include "ui/lookandfeel/ThemePalette.h"

namespace orvel
{

RhythmNodeComponent::RhythmNodeComponent (CompositionNode* nodeToShow)
    : NodeComponent (nodeToShow), typed (dynamic_cast<Rhythm*> (nodeToShow))
{
    setSize (160, 150);
}

int RhythmNodeComponent::getNumOutputs() const
{
    if (typed == nullptr)
        return 1;
    return typed->states[(size_t) typed->getActiveState()].outputRouting == 1 ? RhythmState::numLanes : 1;
}

juce::Colour RhythmNodeComponent::getAccentColour() const
{
    return ThemePalette::getNodeTypeColour (6);
}

void RhythmNodeComponent::refreshSummary()
{
    if (typed == nullptr)
        return;
    // The box flashes as long as n is above zero, and a change in n repaints it even while the
    // position stands still.
    const auto [n, pos] = typed->getPlayheadProgress();
    if (n > 0)
        flashActivity();
    if (std::abs (pos - position) > 1e-9 || n != pendingOffs)
    {
        position = pos;
        pendingOffs = n;
        repaint();
    }
}

std::vector<RhythmNodeComponent::Dot> RhythmNodeComponent::layoutHits (juce::Rectangle<float> area) const
{
    std::vector<Dot> dots;
    if (typed == nullptr)
        return dots;

    // The lanes are copied so that the lock is held just for the copy and not while the dots are
    // laid out.
    std::array<DrumLane, RhythmState::numLanes> lanes;
    double length = 4.0;
    {
        // Live recording adds hits under the graph lock: copy them under it.
        const CompositionNode::GraphLock lock (typed->nodeMutex);
        // This reference points into data guarded by the lock, so it must not be used beyond this
        // block.
        const auto& state = typed->states[(size_t) typed->getActiveState()];
        lanes = state.lanes;
        if (state.length > 0.0)
            length = state.length; // a state without a length draws as 4 beats, as the grid does
    }

    const float h = area.getHeight() / 8.0f;
    const float d = std::min (h - 1.0f, 3.0f);
    // Lane 0 goes in the bottom row: at area height 80 a row is 10 high and a dot 3, so its dots
    // sit at 70 + 3.5 below the top. Velocity 0 gives alpha 0.5 and velocity 1 gives 1.0, which
    // keeps soft hits visible.
    for (int i = 0; i < RhythmState::numLanes; ++i)
        for (const auto& hit : lanes[(size_t) i].hits)
            dots.push_back ({ { area.getX() + (float) (hit.start / length) * area.getWidth(),
                                area.getY() + (float) (7 - i) * h + (h - d) * 0.5f, d, d },
                              0.5f + 0.5f * juce::jlimit (0.0f, 1.0f, hit.velocity) });
    return dots;
}

juce::StringArray RhythmNodeComponent::getBodyLines() const
{
    // Whether there are hits does not depend on the size, so any area would do here.
    if (typed == nullptr || ! layoutHits ({ 0.0f, 0.0f, 100.0f, 100.0f }).empty())
        return {};
    return { "Empty" };
}

void RhythmNodeComponent::paintBody (juce::Graphics& g, juce::Rectangle<float> area)
{
    if (typed == nullptr)
        return;

    const auto dots = layoutHits (area);
    if (dots.empty())
    {
        g.setColour (ThemePalette::getSecondaryTextColour());
        g.setFont (getTitleFont (10.0f));
        g.drawText ("Empty", area, juce::Justification::centred, true);
        return;
    }

    const auto text = ThemePalette::getTextColour();
    for (const auto& dot : dots)
    {
        g.setColour (text.withAlpha (dot.alpha));
        g.fillRect (dot.bounds);
    }

    // Position 0 draws no line, so the playhead is hidden at the very start.
    if (position > 0.0)
    {
        const float x = area.getX() + (float) position * area.getWidth();
        g.setColour (ThemePalette::getPlayheadColour().withAlpha (0.7f));
        g.drawLine (x, area.getY(), x, area.getBottom(), 2.0f);
    }
}

} // namespace orvel
