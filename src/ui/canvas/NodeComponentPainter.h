#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvel
{

class NodeComponent;

/** The paint of a NodeComponent's common body: the drag shadow, the body and header with their
    pills, title and frozen, bypass and missing marks, the activity dot, the hover and selection
    outlines, the kind's own body and the ports with their halos. What lies wholly outside the
    clip is not drawn, so a part of the box drawn again costs that part. Made for one paint; it
    reads the box and keeps nothing of its own (the outline's stroke is kept on the box).
    Message thread only. */
class NodeComponentPainter
{
public:
    explicit NodeComponentPainter (NodeComponent& boxToPaint) noexcept : box (boxToPaint) {}

    void paint (juce::Graphics& g);

private:
    juce::Colour bodyFillColour() const;
    void paintHeader (juce::Graphics&, juce::Rectangle<float> body, juce::Colour accent, bool frozen, juce::Colour labelText);
    /** Whether the clip reaches any pixel the outline around the body may touch. */
    static bool touchesOutline (const juce::Graphics&, juce::Rectangle<float> body);
    void paintOutline (juce::Graphics&, juce::Rectangle<float> body);
    void strokeOutline (juce::Graphics&, juce::Rectangle<float> area, float thickness);
    void paintPill (juce::Graphics&, const juce::String& text, float& x, float& w, float top,
                    juce::Colour fill, juce::Colour textColour);

    NodeComponent& box;

    JUCE_DECLARE_NON_COPYABLE (NodeComponentPainter)
};

} // namespace orvel
