#pragma once

// Waiting for posted messages instead of running the message loop for a while.

#include <juce_events/juce_events.h>

#include <chrono>
#include <memory>
#include <thread>

namespace juce
{
// The framework's own dispatch of one message from the system queue (defined in juce_events).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace orvel::test
{

/** Runs the message loop until every message posted before the call has been handled (the
    queue is first in, first out): a posted click, change notice or menu callback has then had
    its effect, however slowly a loaded machine runs. */
inline void pumpPostedMessages()
{
    auto handled = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([handled] { *handled = true; });
    while (! *handled)
        juce::dispatchNextMessageOnSystemQueue (false);
}

/** Handles posted messages until the condition holds, for work that ends on another thread and
    reports through the message loop; false once the bound has passed (it only ends a test whose
    event never comes). */
template <typename Condition>
bool pumpPostedMessagesUntil (Condition condition, std::chrono::milliseconds bound = std::chrono::seconds (30))
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        pumpPostedMessages();
        std::this_thread::yield();
    }
    return true;
}

/** Runs the message loop over a number of callbacks of a framework timer of its own (at the
    given interval), or until stopEarly holds: the span over which other timers had their turns,
    counted in timer events rather than slept. How many callbacks ran. */
template <typename Condition>
int runTimerCallbacks (int callbacks, int intervalMs, Condition stopEarly)
{
    struct Counter final : juce::Timer
    {
        int count = 0;
        void timerCallback() override { ++count; }
    } counter;
    counter.startTimer (intervalMs);
    while (counter.count < callbacks && ! stopEarly())
        juce::dispatchNextMessageOnSystemQueue (false);
    counter.stopTimer();
    return counter.count;
}

} // namespace orvel::test
