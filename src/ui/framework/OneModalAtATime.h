#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvel
{

/** Runs a function that opens a modal window once no other modal window is up: after the
    messages already waiting (a message box asked for shows from one of them), as soon as the
    last modal window has closed, and after the functions given before it. Two modal windows at once are stacked the
    wrong way round by the framework's Linux window code when the focus comes back to a window
    they block: under a window manager the newer one then lies hidden behind the older, or
    behind the main window, and no click reaches it. The function is dropped when the component
    it belongs to is gone by then. Message thread. */
namespace OneModalAtATime
{
static constexpr int checkIntervalMs = 50;

bool isModalWindowUp();
/** How many times a waiting function found a modal window up (each look waits for that window
    to close, without polling); for tests. */
int getBlockedLooks();
void run (juce::Component& owner, std::function<void()> opensAModalWindow);
} // namespace OneModalAtATime

} // namespace orvel
