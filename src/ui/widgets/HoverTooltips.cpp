#include "ui/widgets/HoverTooltips.h"

#include <algorithm>

namespace orvel
{

HoverTooltips::HoverTooltips (juce::Component& ownerToWatch, int delayBeforeTipMs)
    : owner (ownerToWatch), delayMs (delayBeforeTipMs)
{
    owner.addMouseListener (this, true);
    if (owner.isMouseOver (true))
        makeWindow();
}

HoverTooltips::~HoverTooltips()
{
    stopTimer();
    owner.removeMouseListener (this);
}

void HoverTooltips::setEnabled (bool shouldShowTips)
{
    enabled = shouldShowTips;
    if (! enabled)
    {
        stopTimer();
        window.reset();
    }
    else if (owner.isMouseOver (true))
        makeWindow();
}

void HoverTooltips::makeWindow()
{
    if (! enabled)
        return;
    if (window == nullptr)
        window = std::make_unique<juce::TooltipWindow> (&owner, delayMs);
    // Every move starts the pointer's rest again.
    startTimer (std::max (0, delayMs) + stillMsBeforeRest);
}

void HoverTooltips::timerCallback()
{
    if (window != nullptr && window->isVisible())
        return; // a tip is being read: the window stays, and this looks again later
    stopTimer();
    window.reset();
}

void HoverTooltips::mouseEnter (const juce::MouseEvent&)
{
    makeWindow();
}

void HoverTooltips::mouseMove (const juce::MouseEvent&)
{
    // A window dropped while a button was held (a drag that left the owner) comes back here.
    makeWindow();
}

void HoverTooltips::mouseExit (const juce::MouseEvent& event)
{
    // Moving from one child to the next also exits the first: only a pointer outside the owner
    // drops the window.
    if (window != nullptr && ! owner.getScreenBounds().contains (event.getScreenPosition()))
    {
        stopTimer();
        window.reset();
    }
}

} // namespace orvel
