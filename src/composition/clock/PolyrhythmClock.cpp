#include "composition/clock/PolyrhythmClock.h"

#include "composition/nodes/CompositionNode.h"
#include "base/Logger.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>

namespace orvel
{

namespace
{
double clampTempo (double bpm)
{
    return juce::jlimit (PolyrhythmClock::minTempo, PolyrhythmClock::maxTempo, bpm);
}

double wrapPhase (double phase)
{
    return phase - std::floor (phase);
}

double ratioOf (const PolyrhythmClock::Clock& clock)
{
    return (double) clock.ratioNum / (double) clock.ratioDen;
}

double clockSecondsAtBeat (double beat, double bpm)
{
    return (beat > 0.0 && bpm > 0.0 && std::isfinite (beat)) ? beat * 60.0 / bpm : 0.0;
}
} // namespace

PolyrhythmClock::PolyrhythmClock (double initialTempo)
    : tempo (initialTempo)
{
    workList.reserve (16);
    addClock ("Master", 1, 1, 0.0);
}

PolyrhythmClock::~PolyrhythmClock()
{
    // A pending end-of-run message must find the clock gone before anything else happens.
    aliveFlag->store (false);
    running.store (false);
    stopTimer();
}

//==============================================================================
int PolyrhythmClock::addClock (const juce::String& name, int ratioNum, int ratioDen, double phaseOffset)
{
    const juce::ScopedLock sl (stateLock);
    Clock clock;
    clock.name = name;
    clock.ratioNum = ratioNum;
    clock.ratioDen = ratioDen;
    clock.phaseOffset = phaseOffset;
    clock.phase = phaseOffset;
    clock.snapshot = std::make_shared<const std::vector<CompositionNode*>>();
    clocks.push_back (std::move (clock));
    ++clocksVersion;
    return (int) clocks.size() - 1;
}

std::vector<PolyrhythmClock::Clock> PolyrhythmClock::getClocks() const
{
    const juce::ScopedLock sl (stateLock);
    return clocks;
}

void PolyrhythmClock::setTempo (double bpm)
{
    tempo.store (clampTempo (bpm));
}

//==============================================================================
void PolyrhythmClock::start()
{
    bool expected = false;
    if (! running.compare_exchange_strong (expected, true))
        return;

    stopAtEndPosted.store (false);
    lastTimeMs.store (now());

    if (usesTimerThread)
        startTimer (timerIntervalMs);
}

void PolyrhythmClock::stop()
{
    running.store (false);
    stopTimer();
}

void PolyrhythmClock::startFrom (double beat)
{
    {
        const juce::ScopedLock sl (stateLock);
        masterBeat.store (beat);
        elapsedSeconds.store (clockSecondsAtBeat (beat, tempo.load()));
        for (auto& clock : clocks)
            clock.phase = clock.phaseOffset;
    }
    start();
}

void PolyrhythmClock::resetPosition()
{
    const juce::ScopedLock sl (stateLock);
    masterBeat.store (0.0);
    elapsedSeconds.store (0.0);
    for (auto& clock : clocks)
        clock.phase = clock.phaseOffset;
}

void PolyrhythmClock::setPosition (double beat)
{
    const juce::ScopedLock sl (stateLock);
    masterBeat.store (beat);
    elapsedSeconds.store (clockSecondsAtBeat (beat, tempo.load()));
    for (auto& clock : clocks)
    {
        const double position = ratioOf (clock) * beat + clock.phaseOffset;
        double phase = position - std::trunc (position);
        if (phase < 0.0)
            phase += 1.0;
        clock.phase = phase;
    }
}

void PolyrhythmClock::advancePhases (double masterBeats)
{
    for (auto& clock : clocks)
        clock.phase = wrapPhase (clock.phase + ratioOf (clock) * masterBeats);
}

void PolyrhythmClock::nudge (double beats)
{
    if (beats == 0.0)
        return;

    const juce::ScopedLock sl (stateLock);
    masterBeat.store (masterBeat.load() + beats);
    advancePhases (beats);
}

void PolyrhythmClock::requestNudge (double beats)
{
    if (beats == 0.0)
        return;

    double current = pendingNudge.load();
    while (! pendingNudge.compare_exchange_weak (current, current + beats))
    {
    }
}

//==============================================================================
void PolyrhythmClock::publishSnapshot (Clock& clock)
{
    clock.snapshot = std::make_shared<const std::vector<CompositionNode*>> (clock.nodes);
}

void PolyrhythmClock::assignNode (CompositionNode* node, int clockIndex)
{
    const juce::ScopedLock sl (stateLock);

    removeNode (node);

    if (node == nullptr || clockIndex < 0 || clockIndex >= (int) clocks.size())
        return;

    auto& clock = clocks[(size_t) clockIndex];
    clock.nodes.push_back (node);
    publishSnapshot (clock);
    node->ratioNum = clock.ratioNum;
    node->ratioDen = clock.ratioDen;
}

void PolyrhythmClock::removeNode (CompositionNode* node)
{
    const juce::ScopedLock sl (stateLock);

    for (auto& clock : clocks)
    {
        auto found = std::find (clock.nodes.begin(), clock.nodes.end(), node);
        if (found != clock.nodes.end())
        {
            clock.nodes.erase (found);
            publishSnapshot (clock);
            return;
        }
    }
}

void PolyrhythmClock::clearNodes()
{
    const juce::ScopedLock sl (stateLock);
    for (auto& clock : clocks)
    {
        clock.nodes.clear();
        publishSnapshot (clock);
    }
}

//==============================================================================
void PolyrhythmClock::setTimeSource (TimeSource source)
{
    timeSource = std::move (source);
}

void PolyrhythmClock::setMessagePoster (MessagePoster poster)
{
    messagePoster = std::move (poster);
}

void PolyrhythmClock::setUsesTimerThread (bool shouldUseThread)
{
    usesTimerThread = shouldUseThread;
}

double PolyrhythmClock::now() const
{
    if (timeSource)
        return timeSource();

    // Monotonic: a wall clock set forward would be caught up tick by tick as a burst of notes.
    return juce::Time::getMillisecondCounterHiRes();
}

void PolyrhythmClock::hiResTimerCallback()
{
    timerStep();
}

void PolyrhythmClock::timerStep()
{
    if (! running.load())
        return;

    const auto current = now();
    const auto previous = lastTimeMs.exchange (current);
    if (previous >= current)
        return;

    auto elapsed = current - previous;
    if (! std::isfinite (elapsed))
        return;
    if (elapsed > (double) maxCatchUpMs)
    {
        ORVEL_LOG_WARN ("PolyrhythmClock::timerStep: clock thread stalled for %.0f ms, %.0f ms dropped",
                        elapsed, elapsed - (double) maxCatchUpMs);
        elapsed = (double) maxCatchUpMs;
    }

    advanceByMilliseconds (elapsed);
}

void PolyrhythmClock::advanceByMilliseconds (double elapsedMs)
{
    if (! std::isfinite (elapsedMs))
        return;

    while (elapsedMs > 0.0)
    {
        const double chunk = std::min (elapsedMs, (double) maxStepMs);
        processTick (tempo.load() / 60000.0 * chunk);
        elapsedMs -= chunk;
    }
}

//==============================================================================
void PolyrhythmClock::processTick (double deltaBeats)
{
    const juce::ScopedLock tickScope (tickLock);
    workList.clear();

    double newBeat = 0.0;
    std::int64_t versionAtStart = 0;
    {
        const juce::ScopedLock stateScope (stateLock);

        if (const double nudgeBeats = pendingNudge.exchange (0.0); nudgeBeats != 0.0)
        {
            masterBeat.store (masterBeat.load() + nudgeBeats);
            advancePhases (nudgeBeats);
        }

        newBeat = masterBeat.load() + deltaBeats;

        if (newBeat >= 0.0 && onPreTick)
        {
            const double bpm = tempo.load();
            onPreTick (newBeat, bpm > 0.0 ? deltaBeats / bpm * 60.0 : 0.0);
        }

        if (const double end = endBeat.load(); end > 0.0 && newBeat >= end)
        {
            masterBeat.store (end);
            postStopAtEnd();
            return;
        }

        const double previousBeat = masterBeat.load();
        masterBeat.store (newBeat);
        if (newBeat >= 0.0)
        {
            // Only the part of the step at or after beat 0 counts (a count-in ends inside a step).
            const double bpm = tempo.load();
            const double playedBeats = newBeat - std::max (0.0, previousBeat);
            if (bpm > 0.0 && playedBeats > 0.0)
                elapsedSeconds.store (elapsedSeconds.load() + playedBeats * 60.0 / bpm);
        }

        if (newBeat >= 0.0)
        {
            for (size_t i = 0; i < clocks.size(); ++i)
            {
                auto& clock = clocks[i];
                const double delta = ratioOf (clock) * deltaBeats;
                clock.phase += delta;
                while (clock.phase >= 1.0)
                    clock.phase -= 1.0;
                workList.push_back ({ (int) i, clock.snapshot, delta });
            }
        }

        versionAtStart = clocksVersion;
    }

    tickNodes (versionAtStart);

    {
        const juce::ScopedLock stateScope (stateLock);
        if (onPostTick)
            onPostTick (newBeat);
    }
}

void PolyrhythmClock::tickNodes (std::int64_t versionAtStart)
{
    for (const auto& item : workList)
    {
        for (auto* node : *item.nodes)
        {
            const juce::ScopedLock stateScope (stateLock);

            if (clocksVersion != versionAtStart)
                return;

            const auto& clock = clocks[(size_t) item.clockIndex];
            // While the clock still publishes the snapshot this step took, its node list is unchanged.
            const bool stillAssigned = clock.snapshot == item.nodes
                || std::find (clock.nodes.begin(), clock.nodes.end(), node) != clock.nodes.end();

            if (stillAssigned)
                node->tick (item.deltaBeats);
        }
    }
}

void PolyrhythmClock::postStopAtEnd()
{
    if (stopAtEndPosted.exchange (true))
        return;

    auto stopOnMessageThread = [this, alive = aliveFlag]
    {
        if (! alive->load())
            return;

        stop();
        if (onStoppedAtEnd)
            onStoppedAtEnd();
    };

    if (messagePoster)
        messagePoster (std::move (stopOnMessageThread));
    else
        juce::MessageManager::callAsync (std::move (stopOnMessageThread));
}

} // namespace orvel
