#include "ui/framework/OneModalAtATime.h"

#include "core/services/DelayedCall.h"

#include <deque>

namespace orvel::OneModalAtATime
{

namespace
{
struct Waiting
{
    juce::Component::SafePointer<juce::Component> owner;
    std::function<void()> opensAModalWindow;
};

/** The functions waiting their turn, first come first served, and whether a step is on its way. */
struct Queue
{
    std::deque<Waiting> waiting;
    bool stepping = false;
};

Queue& queue()
{
    static Queue q;
    return q;
}

/** A message box shows from a message posted when it is asked for: the way counts as free once
    no modal window was up at two turns of the message loop in a row. After each function the
    next one looks again from the start, so it sees the window the last one opened. */
void step (bool seenFree)
{
    auto& q = queue();
    while (! q.waiting.empty() && q.waiting.front().owner == nullptr)
        q.waiting.pop_front();
    if (q.waiting.empty())
    {
        q.stepping = false;
        return;
    }

    if (isModalWindowUp())
    {
        DelayedCall::start (checkIntervalMs, [] { step (false); });
        return;
    }
    if (! seenFree)
    {
        juce::MessageManager::callAsync ([] { step (true); });
        return;
    }

    auto next = std::move (q.waiting.front());
    q.waiting.pop_front();
    juce::MessageManager::callAsync ([] { step (false); });
    next.opensAModalWindow();
}
} // namespace

bool isModalWindowUp()
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0;
}

void run (juce::Component& owner, std::function<void()> opensAModalWindow)
{
    auto& q = queue();
    q.waiting.push_back ({ juce::Component::SafePointer<juce::Component> (&owner), std::move (opensAModalWindow) });
    if (q.stepping)
        return;
    q.stepping = true;
    juce::MessageManager::callAsync ([] { step (false); });
}

} // namespace orvel::OneModalAtATime
