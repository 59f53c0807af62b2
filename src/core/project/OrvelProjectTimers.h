#pragma once

// The project's own timers, shared by its transport and clock-hook sources.

#include "core/project/OrvelProject.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace orvel
{

/** Runs the project's message-thread pass: 60 times a second while it has work (playing, the
    Song, MIDI taps, modulation sources, a Plugin node's gain or pan waiting to be handed on,
    MIDI outputs and their clock), twice a second while the project rests, so that a resting
    project wakes the message thread rarely. Whatever starts work (a start of the transport, a new node or tap)
    wakes it at once; the slow pass catches any other change within half a second. Once an outside
    tick of that rate has taken the resting pass (the main window's), the timer stops while the
    project rests and that tick runs the pass instead. */
class OrvelProject::CallbackTimer : private juce::Timer
{
public:
    static constexpr int restIntervalMs = 500;

    explicit CallbackTimer (OrvelProject& p) : project (p) { startTimerHz (OrvelProject::callbackTimerHz); }
    ~CallbackTimer() override { stopTimer(); }

    void stop()
    {
        stopped = true;
        restsInOutsideTick = false;
        stopTimer();
    }

    /** Back to the full rate now (message thread, or any thread holding no timer lock). */
    void wake()
    {
        if (! stopped && (restsInOutsideTick || getTimerInterval() != fullIntervalMs()))
        {
            restsInOutsideTick = false;
            startTimerHz (OrvelProject::callbackTimerHz);
        }
    }

    /** Whether the pass runs at its resting rate now (its own timer's, or an outside tick's). */
    bool isResting() const noexcept { return ! stopped && (restsInOutsideTick || getTimerInterval() == restIntervalMs); }

    /** From now on an outside tick runs the resting pass: the timer stops while the project rests. */
    void handRestToOutsideTick()
    {
        if (outsideTickRuns)
            return;
        outsideTickRuns = true;
        if (! stopped && getTimerInterval() == restIntervalMs)
            restInOutsideTick();
    }

    /** The outside tick's turn: the resting pass, or the full rate again once there is work. */
    void outsideTick()
    {
        if (! restsInOutsideTick)
            return;
        if (! projectRests (project))
        {
            wake();
            return;
        }
        project.callbackTimerTick();
    }

    /** Whether the project has nothing for the pass to do but watch. */
    static bool projectRests (const OrvelProject& project);

private:
    static int fullIntervalMs() noexcept { return juce::jmax (1, 1000 / OrvelProject::callbackTimerHz); }

    void timerCallback() override
    {
        project.callbackTimerTick();
        const bool rests = projectRests (project);
        if (rests && outsideTickRuns)
            restInOutsideTick();
        else if (rests && getTimerInterval() != restIntervalMs)
            startTimer (restIntervalMs);
        else if (! rests && getTimerInterval() != fullIntervalMs())
            startTimerHz (OrvelProject::callbackTimerHz);
    }

    void restInOutsideTick()
    {
        restsInOutsideTick = true;
        stopTimer();
    }

    OrvelProject& project;
    bool stopped = false;
    bool outsideTickRuns = false;      // an outside tick has taken the resting pass
    std::atomic<bool> restsInOutsideTick { false };   // the timer is stopped and that tick runs the pass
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
