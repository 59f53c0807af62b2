#pragma once

// The project's own timers, shared by its transport and clock-hook sources.

#include "core/project/OrvelProject.h"

#include <juce_events/juce_events.h>

namespace orvel
{

/** Runs the project's message-thread pass: 60 times a second while it has work (playing, the
    Song, MIDI taps, modulation sources, a Plugin node's gain or pan waiting to be handed on,
    MIDI outputs and their clock), twice a second while the project rests, so that a resting
    project wakes the message thread rarely. Whatever starts work (a start of the transport, a new node or tap)
    wakes it at once; the slow pass catches any other change within half a second. */
class OrvelProject::CallbackTimer : private juce::Timer
{
public:
    static constexpr int restIntervalMs = 500;

    explicit CallbackTimer (OrvelProject& p) : project (p) { startTimerHz (OrvelProject::callbackTimerHz); }
    ~CallbackTimer() override { stopTimer(); }

    void stop()
    {
        stopped = true;
        stopTimer();
    }

    /** Back to the full rate now (message thread, or any thread holding no timer lock). */
    void wake()
    {
        if (! stopped && getTimerInterval() != fullIntervalMs())
            startTimerHz (OrvelProject::callbackTimerHz);
    }

    /** Whether the pass runs at its resting rate now. */
    bool isResting() const noexcept { return ! stopped && getTimerInterval() == restIntervalMs; }

    /** Whether the project has nothing for the pass to do but watch. */
    static bool projectRests (const OrvelProject& project);

private:
    static int fullIntervalMs() noexcept { return juce::jmax (1, 1000 / OrvelProject::callbackTimerHz); }

    void timerCallback() override
    {
        project.callbackTimerTick();
        const bool rests = projectRests (project);
        if (rests && getTimerInterval() != restIntervalMs)
            startTimer (restIntervalMs);
        else if (! rests && getTimerInterval() != fullIntervalMs())
            startTimerHz (OrvelProject::callbackTimerHz);
    }

    OrvelProject& project;
    bool stopped = false;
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
