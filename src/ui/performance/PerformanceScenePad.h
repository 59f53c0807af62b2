#pragma once

#include "ui/performance/PerformanceView.h"

namespace orvel
{

/** One scene slot of the performance view: its number, its state ("QUEUED", "TRANSITION",
    "ACTIVE") and the scene's name, or "+" while empty. A mouse press acts at once (Ctrl+click
    captures, a plain click launches a stored scene); Return acts while it has the keyboard
    focus, which a click does not give it. */
class PerformanceView::ScenePad : public PaintTimed<juce::Component>,
                                  public juce::SettableTooltipClient
{
public:
    ScenePad (PerformanceView& ownerView, int slotIndex);

    const int slot;
    bool isOccupied = false;
    bool isActive = false;
    bool isTransitionTarget = false;
    bool isQueued = false;
    juce::String sceneName;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }

protected:
    void timedPaint (juce::Graphics&) override;

private:
    PerformanceView& owner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScenePad)
};

} // namespace orvel
