#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace orvel
{

/** A message-thread timer that calls a function on every tick. */
class FunctionTimer : public juce::Timer
{
public:
    FunctionTimer() = default;
    explicit FunctionTimer (std::function<void()> callback) : onTick (std::move (callback)) {}
    ~FunctionTimer() override { stopTimer(); }

    void timerCallback() override
    {
        if (onTick)
            onTick();
    }

    std::function<void()> onTick;
};

} // namespace orvel
