#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvel
{

/** A thin vertical divider between the canvas and a side panel on its right.

    Dragging it sideways reports a new panel width, clamped to minSize..maxSize (the minimum wins
    when the range is inverted): dragging to the left widens the panel. The splitter never writes
    currentSize itself; the owner stores the reported width there and lays itself out again. */
class PanelSplitter : public juce::Component
{
public:
    PanelSplitter();
    ~PanelSplitter() override = default;

    /** Called with the new panel size during a drag; may be empty. */
    std::function<void (int)> onSizeChanged;

    /** The panel size a drag starts from, kept up to date by the owner. */
    int currentSize = 0;

    int minSize = 280;
    int maxSize = 700;

    /** Whether the mouse is over the splitter (drawn brighter then). */
    bool isHovered() const noexcept { return hovered; }

    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

private:
    int dragStartSize = 0;
    bool hovered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelSplitter)
};

} // namespace orvel
