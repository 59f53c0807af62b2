// The framework declares its X window system only with its X headers included: this file is built
// on its own (no batch, no precompiled header) so that no other source sees the X macros.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "clap/X11DisplaySync.h"

namespace orvel
{

void syncFrameworkDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windowSystem == nullptr)
        return;
    if (auto* display = windowSystem->getDisplay())
        juce::X11Symbols::getInstance()->xSync (display, False);
}

bool frameworkDisplayHoldsReadEvents()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windowSystem == nullptr)
        return false;
    auto* display = windowSystem->getDisplay();
    if (display == nullptr)
        return false;
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* x = juce::X11Symbols::getInstance();
    x->xFlush (display);
    return x->xEventsQueued (display, QueuedAlready) > 0;
}

} // namespace orvel
