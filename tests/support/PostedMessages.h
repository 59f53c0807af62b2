#pragma once

// Waiting for posted messages instead of running the message loop for a while.

#include <juce_events/juce_events.h>

#include <memory>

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

} // namespace orvel::test
