#include "ui/framework/UiFrameClock.h"

#include <algorithm>
#include <array>

namespace orvel
{

bool UiFrameClock::isShowingOnScreen (const juce::Component& component)
{
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return false;

    auto* peer = component.getPeer();
    if (peer == nullptr)
        return false;

    // A few windows animate at once; the oldest answer makes way for a new window.
    struct Answer
    {
        juce::uint32 peerId = 0;
        double askedMs = -1.0e9;
        bool minimised = false;
    };
    static std::array<Answer, 4> answers;
    const auto now = juce::Time::getMillisecondCounterHiRes();
    auto* answer = std::find_if (answers.begin(), answers.end(), [peer] (const Answer& a) { return a.peerId == peer->getUniqueID(); });
    if (answer == answers.end())
    {
        answer = std::min_element (answers.begin(), answers.end(), [] (const Answer& a, const Answer& b) { return a.askedMs < b.askedMs; });
        *answer = { peer->getUniqueID(), -1.0e9, false };
    }
    if (now - answer->askedMs >= minimisedCheckMs || now < answer->askedMs)
    {
        answer->askedMs = now;
        answer->minimised = peer->isMinimised();
    }
    return ! answer->minimised;
}

UiFrameClock::Pump& UiFrameClock::Pump::instance()
{
    static Pump shared;
    return shared;
}

int UiFrameClock::Pump::clampRate (int rate) noexcept
{
    return std::clamp (rate, 1, ticksPerSecond);
}

void UiFrameClock::Pump::subscribe (Listener* listener, int rate)
{
    if (listener == nullptr)
        return;

    unsubscribe (listener);
    entries.push_back ({ listener, clampRate (rate), 0 });
    if (! dispatching)
        updateTimerState();
}

void UiFrameClock::Pump::unsubscribe (Listener* listener)
{
    if (dispatching)
    {
        // The dispatch loop indexes the list: clear the entries now and remove them afterwards.
        for (auto& entry : entries)
            if (entry.listener == listener && listener != nullptr)
            {
                entry.listener = nullptr;
                needsCompaction = true;
            }
        return;
    }

    removeEntriesOf (listener);
    updateTimerState();
}

void UiFrameClock::Pump::setRate (Listener* listener, int rate)
{
    if (listener == nullptr)
        return;

    for (auto& entry : entries)
        if (entry.listener == listener)
        {
            entry.rate = clampRate (rate);
            entry.counter = 0;
            return;
        }

    subscribe (listener, rate);
}

void UiFrameClock::Pump::timerCallback()
{
    dispatching = true;
    const size_t numAtStart = entries.size();

    // A callback may subscribe (moving the array) or unsubscribe (clearing entries), so the
    // list is read afresh at every step; entries appended now are first visited next tick.
    for (size_t i = 0; i < numAtStart && i < entries.size(); ++i)
    {
        auto* listener = entries[i].listener;
        if (listener == nullptr)
            continue;

        const int interval = std::max (1, ticksPerSecond / std::max (entries[i].rate, 1));
        const int count = entries[i].counter;
        // Kept below the interval: the same due ticks as a plain count, without ever overflowing.
        entries[i].counter = (count + 1) % interval;

        // wantsFrame may itself unsubscribe the listener: then it gets no frame.
        if (count % interval == 0 && listener->wantsFrame() && entries[i].listener == listener)
            listener->uiFrame();
    }

    dispatching = false;
    if (needsCompaction)
    {
        needsCompaction = false;
        removeEntriesOf (nullptr);
        updateTimerState();
    }
}

void UiFrameClock::Pump::removeEntriesOf (Listener* listener)
{
    entries.erase (std::remove_if (entries.begin(), entries.end(), [listener] (const Entry& e) { return e.listener == listener; }),
                   entries.end());
}

void UiFrameClock::Pump::followFramesOf (juce::Component* window)
{
    followedWindow = window;
    following = false;
    frames = juce::VBlankAttachment();
    if (timer.has_value())
    {
        timer->stopTimer();
        timer.reset();
    }
    updateTimerState();
}

void UiFrameClock::Pump::frameArrived (double nowMs)
{
    constexpr double tickMs = 1000.0 / ticksPerSecond;
    if (lastFrameMs >= 0.0 && nowMs > lastFrameMs)
        owedMs += nowMs - lastFrameMs;
    lastFrameMs = nowMs;

    // A tick is due once a tick's time has passed (a little early is on time: frames jitter).
    // At most one a frame, and a stall is not caught up in a burst.
    if (owedMs < tickMs * 0.75)
        return;
    owedMs = std::min (owedMs - tickMs, tickMs);
    timerCallback();
}

void UiFrameClock::Pump::updateTimerState()
{
    const bool wanted = ! entries.empty();
    const bool useFrames = followedWindow != nullptr && followedWindow->getPeer() != nullptr;

    if (wanted && useFrames)
    {
        if (! following)
        {
            following = true;
            lastFrameMs = -1.0;
            // The first frame after a start ticks at once, as the timer's first tick would soon.
            owedMs = 1000.0 / ticksPerSecond;
            frames = juce::VBlankAttachment (followedWindow, [this] { frameArrived (juce::Time::getMillisecondCounterHiRes()); });
        }
        return;
    }

    if (following)
    {
        following = false;
        frames = juce::VBlankAttachment();
    }

    if (! wanted && timer.has_value())
    {
        timer->stopTimer();
        timer.reset();
    }
    else if (wanted && ! timer.has_value())
    {
        timer.emplace (*this);
        timer->startTimerHz (ticksPerSecond);
    }
}

} // namespace orvel
