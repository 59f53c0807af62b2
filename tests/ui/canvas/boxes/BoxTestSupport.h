#pragma once

// Counting the repaints a node box asks for, without a window: a visible component hands every
// repaint request to its cached image first, and this one only counts them.

#include "ui/canvas/NodeComponent.h"

#include <vector>

namespace orvel::test
{

class RepaintCounter final : public juce::CachedComponentImage
{
public:
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++count; return false; }
    bool invalidate (const juce::Rectangle<int>&) override { ++count; return false; }
    void releaseResources() override {}

    int count = 0;
};

/** Records the parts of a box it asks to repaint, and how often it asked for the whole box. */
class RepaintAreas final : public juce::CachedComponentImage
{
public:
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++wholeBox; return false; }
    bool invalidate (const juce::Rectangle<int>& area) override { parts.push_back (area); return false; }
    void releaseResources() override {}

    int wholeBox = 0;
    std::vector<juce::Rectangle<int>> parts;
};

/** Makes the box visible and gives it a counter (owned by the box). */
inline RepaintCounter& countRepaintsOf (NodeComponent& box)
{
    box.setVisible (true);
    auto* counter = new RepaintCounter();
    box.setCachedComponentImage (counter);
    return *counter;
}

/** Runs one display frame of the box and says whether it asked for a repaint. */
inline bool frameRepaints (NodeComponent& box, RepaintCounter& counter, float dt = 1.0f / 60.0f)
{
    const int before = counter.count;
    box.tick (dt);
    return counter.count != before;
}

} // namespace orvel::test
