#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvel::test
{

/** Records every area of a component that is asked to repaint (its own and its children's, in
    the component's pixels) and paints the component as it would without it. Installed with
    setCachedComponentImage, which hands it to the component. */
class RepaintRecorder final : public juce::CachedComponentImage
{
public:
    explicit RepaintRecorder (juce::Component& c) : owner (c) {}

    void paint (juce::Graphics& g) override { owner.paintEntireComponent (g, false); }
    bool invalidateAll() override
    {
        areas.add (owner.getLocalBounds());
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area);
        return true;
    }
    void releaseResources() override {}

    juce::RectangleList<int> areas;

private:
    juce::Component& owner;
};

} // namespace orvel::test
