#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvel
{

/** The main window's title row: the menu bar's place at the left and the workspace buttons
    ("Canvas", "Song", "Performance") at the right end, tabs that show which workspace is open.
    Message thread only. */
class TitleRow
{
public:
    TitleRow() = default;

    /** The buttons as tabs with their texts and titles, added to the window; the Performance
        button stays off until the performance view's host is set up. */
    void setUp (juce::Component& window);
    /** Lays the row out across the top of the bounds, the given height tall; the Canvas and
        Song buttons show whether the Song view is open, the Performance button is off. */
    void layout (juce::Rectangle<int> bounds, int height, juce::Component& menuBar, bool songViewOpen);

    juce::TextButton& getCanvasButton() noexcept { return canvasButton; }
    juce::TextButton& getSongButton() noexcept { return songButton; }
    juce::TextButton& getPerformanceButton() noexcept { return performanceButton; }

private:
    juce::TextButton canvasButton, songButton, performanceButton;

    JUCE_DECLARE_NON_COPYABLE (TitleRow)
};

} // namespace orvel
