#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace orvel
{

/** Asks the desktop to open a web address, file or folder with its default handler: starts
    "xdg-open" with the target as its one argument (no shell, so no character of the target is
    ever interpreted) and reaps the child on a detached thread. A target that is empty or begins
    with "-" is refused. Returns false when xdg-open could not be started. */
bool openWithDesktop (const juce::String& target);

/** Replaces the opener (tests observe what would be opened); an empty function restores it. */
void setDesktopOpenerForTesting (std::function<bool (const juce::String&)> opener);

} // namespace orvel
