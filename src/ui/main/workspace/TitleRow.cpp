/*
 * Puts the three workspace buttons straight into the window as its children and places them beside
 * a menu bar that the caller passes in for positioning only.
 */
#include "ui/main/workspace/TitleRow.h"

#include "ui/lookandfeel/UiHelpers.h"

namespace orvel
{

void TitleRow::setUp (juce::Component& window)
{
    for (auto* button : { &canvasButton, &songButton, &performanceButton })
    {
        setButtonRole (*button, ButtonRole::tab);
        window.addAndMakeVisible (*button);
    }
    canvasButton.setButtonText ("Canvas");
    songButton.setButtonText ("Song");
    performanceButton.setButtonText ("Performance");
    // Each title is built from the button's text, so the texts have to be set first; Canvas gets
    // "Canvas workspace".
    for (auto* button : { &canvasButton, &songButton, &performanceButton })
        button->setTitle (button->getButtonText() + " workspace");
    // The performance workspace is not part of the window yet.
    performanceButton.setEnabled (false);
}

void TitleRow::layout (juce::Rectangle<int> bounds, int height, juce::Component& menuBar, bool songViewOpen)
{
    const int x = bounds.getX();
    const int w = bounds.getWidth();

    // The menu bar's place at the left, the workspace buttons at the right end.
    const int menuWidth = juce::jmin (w / 3, 260);
    const int rest = w - menuWidth;
    // At least 8 pixels stay free beside the menu bar, and a tiny row gives 0, not a negative
    // width. A 1200 wide row gives 312, split 100, 100 and 112; a 300 wide one gives 192, split 64
    // each.
    const int v = juce::jmax (0, juce::jmin (rest - 8, 312));
    const int canvasW = juce::jmin (v, juce::jmin (v / 3, 100));
    const int songW = juce::jmin (v - canvasW, juce::jmin (v / 3, 100));
    const int performanceW = v - canvasW - songW;
    menuBar.setBounds (x, bounds.getY(), menuWidth, height);
    int buttonX = x + w - v;
    canvasButton.setBounds (buttonX, bounds.getY(), canvasW, height);
    buttonX += canvasW;
    songButton.setBounds (buttonX, bounds.getY(), songW, height);
    buttonX += songW;
    performanceButton.setBounds (buttonX, bounds.getY(), performanceW, height);

    // PerformanceViewHost::layout reads the Song button's state and then sets the other two, so it
    // has to run after this.
    canvasButton.setToggleState (! songViewOpen, juce::dontSendNotification);
    songButton.setToggleState (songViewOpen, juce::dontSendNotification);
    performanceButton.setToggleState (false, juce::dontSendNotification);
}

} // namespace orvel
