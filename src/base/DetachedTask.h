#pragma once

#include <functional>

namespace orvel
{

/** Runs a function once on a new thread of its own that nobody joins, for short background jobs
    whose result is posted back to the message thread (an update check, a download).

    juce::Thread::launch is not used: its thread can delete itself when its function ends while
    the launching thread still holds the new thread's start lock. Returns false, and runs nothing,
    when no thread could be started. */
bool launchDetachedTask (std::function<void()> task);

} // namespace orvel
