#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <utility>

namespace orvel
{

/** A function called once on the message thread after a delay. Unlike
    juce::Timer::callAfterDelay, a call still waiting when the framework shuts down is deleted
    with everything it captured (it is one of the objects deleted at shutdown) instead of being
    lost for good. The function checks for itself that what it works on is still there: it is
    called whatever happened meanwhile. Message thread only. */
class DelayedCall final : private juce::Timer,
                          private juce::DeletedAtShutdown
{
public:
    /** Calls the function once, after the delay in milliseconds (at least 1). */
    static void start (int delayMs, std::function<void()> function)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        new DelayedCall (delayMs, std::move (function));
    }

    ~DelayedCall() override { stopTimer(); }

private:
    DelayedCall (int delayMs, std::function<void()> f) : function (std::move (f))
    {
        startTimer (juce::jmax (1, delayMs));
    }

    void timerCallback() override
    {
        // The call may start other calls or end in a shutdown: it runs after this one is gone.
        auto call = std::move (function);
        delete this;
        call();
    }

    std::function<void()> function;

    JUCE_DECLARE_NON_COPYABLE (DelayedCall)
};

} // namespace orvel
