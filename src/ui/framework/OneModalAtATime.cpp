#include "ui/framework/OneModalAtATime.h"

#include "base/DelayedCall.h"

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
    int blockedLooks = 0;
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
        ++queue().blockedLooks;
        // The window on top calls the next step when it closes (or goes), so nothing wakes
        // while it is up; a modal state the manager cannot call back from is looked at again.
        auto* modal = juce::ModalComponentManager::getInstance();
        if (auto* top = modal->getModalComponent (0))
            modal->attachCallback (top, juce::ModalCallbackFunction::create ([] (int) { step (false); }));
        else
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

int getBlockedLooks()
{
    return queue().blockedLooks;
}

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
