#pragma once

// The project's own timers, shared by its transport and clock-hook sources.

#include "core/project/OrvelProject.h"

#include <juce_events/juce_events.h>

namespace orvel
{

/** Runs the project's 60 Hz pass on the message thread from construction to destruction. */
class OrvelProject::CallbackTimer : private juce::Timer
{
public:
    explicit CallbackTimer (OrvelProject& p) : project (p) { startTimerHz (OrvelProject::callbackTimerHz); }
    ~CallbackTimer() override { stopTimer(); }

    void stop() { stopTimer(); }

private:
    void timerCallback() override { project.callbackTimerTick(); }

    OrvelProject& project;
};

/** Carries a tempo set on the clock thread to the edit on the message thread. */
class OrvelProject::TempoUpdater : public juce::AsyncUpdater
{
public:
    explicit TempoUpdater (OrvelProject& p) : project (p) {}
    ~TempoUpdater() override { cancelPendingUpdate(); }

private:
    void handleAsyncUpdate() override { project.handleAsyncUpdate(); }

    OrvelProject& project;
};

/** The project's own timer: polls a playback-graph rebuild that waits. */
class OrvelProject::PollTimer : private juce::Timer
{
public:
    explicit PollTimer (OrvelProject& p) : project (p) {}
    ~PollTimer() override { stopTimer(); }

    void start() { startTimer (OrvelProject::pollIntervalMs); }
    void stop() { stopTimer(); }
    bool isRunning() const noexcept { return isTimerRunning(); }

private:
    void timerCallback() override { project.timerCallback(); }

    OrvelProject& project;
};

} // namespace orvel
