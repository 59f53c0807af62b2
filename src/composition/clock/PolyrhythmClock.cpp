/*
 * Advances a master beat in steps and ticks the nodes of each clock by its ratio of that beat. The
 * thread sleeps in threadLoop until the next due moment or a wake(), then timerStep turns elapsed
 * time into beats and processTick moves the phases and ticks the nodes. Node edits take stateLock,
 * publish a new snapshot and wake the thread, which works out its sleep afresh. Locks nest in the
 * order tickLock, stateLock, sleepLock. Reaching the end beat posts the stop to the message
 * thread, as the clock thread cannot join itself.
 */
#include "composition/clock/PolyrhythmClock.h"

#include "composition/clock/GraphEditWake.h"
#include "composition/nodes/CompositionNode.h"
#include "base/Logger.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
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
    // Floor rather than truncation also handles backward nudges: -0.25 becomes 0.75.
    return phase - std::floor (phase);
}

double ratioOf (const PolyrhythmClock::Clock& clock)
{
    return (double) clock.ratioNum / (double) clock.ratioDen;
}

double clockSecondsAtBeat (double beat, double bpm)
{
    // Assumes one tempo from beat 0 on: beat 8 at 120 BPM is 8 * 60 / 120 = 4 s. A count-in gives
    // 0.
    return (beat > 0.0 && bpm > 0.0 && std::isfinite (beat)) ? beat * 60.0 / bpm : 0.0;
}

// A wake-up a little past the due moment, so that the step it makes passes the due beat even
// after the milliseconds are turned into beats and back (a microsecond: far above the rounding
// of those sums, far below a sample).
constexpr double dueMarginMs = 0.001;

/** Wakes the clock once the function it guards is done (declared before that function's lock,
    it fires after the lock is released), so the clock looks at the finished edit. */
struct WakeOnExit
{
    PolyrhythmClock& clock;
    ~WakeOnExit() { clock.wake(); }
};
} // namespace

/** Runs the clock's sleep-and-step loop at the priority the framework's high-resolution timers use. */
class PolyrhythmClock::ClockThread : public juce::Thread
{
public:
    explicit ClockThread (PolyrhythmClock& c) : juce::Thread ("Orvel clock"), clock (c) {}
    void run() override { clock.threadLoop(); }

private:
    PolyrhythmClock& clock;
};

PolyrhythmClock::PolyrhythmClock (double initialTempo)
    : tempo (initialTempo)
{
    workList.reserve (16);
    addClock ("Master", 1, 1, 0.0);
    GraphEditWake::add (stateLock, *this);
}

PolyrhythmClock::~PolyrhythmClock()
{
    // Unregistered first, so that an edit on another thread cannot wake the clock while it is
    // being torn down.
    GraphEditWake::remove (*this);
    // A pending end-of-run message must find the clock gone before anything else happens.
    aliveFlag->store (false);
    running.store (false);
    stopThread();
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
    // A step in progress holds indices into clocks; the new version tells tickNodes to give up the
    // rest of that step.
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
    const double clamped = clampTempo (bpm);
    // Sleep lengths are worked out from the tempo, so a changed value must interrupt the current
    // sleep.
    if (tempo.exchange (clamped) != clamped)
        wake();
}

//==============================================================================
void PolyrhythmClock::start()
{
    bool expected = false;
    if (! running.compare_exchange_strong (expected, true))
        return;

    stopAtEndPosted.store (false);
    // Time spent stopped must not count as elapsed in the first step.
    lastTimeMs.store (now());

    if (usesTimerThread)
        startThread();
}

void PolyrhythmClock::stop()
{
    // Do not call this from another thread while holding stateLock: the join waits without limit
    // for a step that may itself be waiting for that lock.
    running.store (false);
    stopThread();
}

void PolyrhythmClock::startThread()
{
    // Joins a thread left over from a stop made on the clock thread itself; the exit flag that
    // stop set is cleared below.
    stopThread();
    {
        const std::lock_guard<std::mutex> sl (sleepLock);
        threadShouldExit = false;
        woken = false;
    }
    thread = std::make_unique<ClockThread> (*this);
    thread->startThread (juce::Thread::Priority::high);
}

void PolyrhythmClock::stopThread()
{
    if (thread == nullptr)
        return;

    {
        const std::lock_guard<std::mutex> sl (sleepLock);
        threadShouldExit = true;
    }
    sleepCondition.notify_all();

    // A hook that stops the clock from its own thread only asks it to end.
    if (juce::Thread::getCurrentThreadId() == thread->getThreadId())
        return;

    thread->stopThread (-1);
    thread.reset();
}

void PolyrhythmClock::wake() noexcept
{
    {
        const std::lock_guard<std::mutex> sl (sleepLock);
        // Stays set until threadLoop takes it, so a wake made during a step is not lost. Several
        // wakes before then count as one.
        woken = true;
    }
    sleepCondition.notify_all();
}

void PolyrhythmClock::threadLoop()
{
    using SteadyClock = std::chrono::steady_clock;
    // The step last made, in the time source's milliseconds, and the sleep after it.
    double lastStepMs = now();
    double sleepMs = (double) timerIntervalMs;

    for (;;)
    {
        {
            std::unique_lock<std::mutex> sl (sleepLock);
            // Measured with now() and only then turned into a steady_clock deadline, since an
            // injected time source may have another origin. A moment already past gives 0.
            const double fromNow = std::max (0.0, lastStepMs + sleepMs - now());
            const auto deadline = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration> (std::chrono::duration<double, std::milli> (fromNow));
            sleepCondition.wait_until (sl, deadline, [this] { return threadShouldExit || woken; });
            if (threadShouldExit)
                return;
            wakeCount.fetch_add (1);
            if (std::exchange (woken, false))
            {
                // Something changed: look again at when the next step is due, and sleep on
                // unless it is due now.
                sl.unlock();
                // The sleep lock is released first because this call takes stateLock, and other
                // threads can call wake() while holding stateLock, as assignNode does through
                // removeNode. Holding both here could deadlock.
                sleepMs = millisecondsUntilNextStep();
                // Still counted from the last step, because the time since then has not been
                // turned into beats yet.
                if (now() < lastStepMs + sleepMs)
                    continue;
            }
        }

        timerStep();
        // The time stored by timerStep, not now(), so that time spent ticking nodes shortens the
        // next sleep.
        lastStepMs = lastTimeMs.load();
        sleepMs = millisecondsUntilNextStep();
    }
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
    const WakeOnExit wakeAfterwards { *this };
    const juce::ScopedLock sl (stateLock);
    masterBeat.store (0.0);
    elapsedSeconds.store (0.0);
    for (auto& clock : clocks)
        clock.phase = clock.phaseOffset;
}

void PolyrhythmClock::setPosition (double beat)
{
    const WakeOnExit wakeAfterwards { *this };
    const juce::ScopedLock sl (stateLock);
    masterBeat.store (beat);
    elapsedSeconds.store (clockSecondsAtBeat (beat, tempo.load()));
    for (auto& clock : clocks)
    {
        const double position = ratioOf (clock) * beat + clock.phaseOffset;
        // Truncation leaves a negative fraction before beat 0, corrected below. With ratio 3:2 and
        // no offset, beat 2.5 gives 3.75 and phase 0.75; beat -0.5 gives -0.75 and phase 0.25.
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

    const WakeOnExit wakeAfterwards { *this };
    const juce::ScopedLock sl (stateLock);
    masterBeat.store (masterBeat.load() + beats);
    advancePhases (beats);
}

void PolyrhythmClock::requestNudge (double beats)
{
    if (beats == 0.0)
        return;

    // Requests add up: a failed exchange reloads current and tries again, so concurrent nudges are
    // all kept. processTick applies the sum.
    double current = pendingNudge.load();
    while (! pendingNudge.compare_exchange_weak (current, current + beats))
    {
    }
    wake();
}

//==============================================================================
void PolyrhythmClock::publishSnapshot (Clock& clock)
{
    // The old vector stays untouched for a step still walking it. Call this with stateLock held
    // after each change to clock.nodes.
    clock.snapshot = std::make_shared<const std::vector<CompositionNode*>> (clock.nodes);
}

void PolyrhythmClock::assignNode (CompositionNode* node, int clockIndex)
{
    const WakeOnExit wakeAfterwards { *this };
    const juce::ScopedLock sl (stateLock);

    // Keeps a node on one clock at most, which lets removeNode stop at the first match. With an
    // invalid index the node ends up unassigned.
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
    const WakeOnExit wakeAfterwards { *this };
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
    const WakeOnExit wakeAfterwards { *this };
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
    // Set this while the clock is stopped: the clock thread reads the function without a lock.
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
        // At 120 BPM a 5 ms chunk gives 120 / 60000 * 5 = 0.01 beats. The tempo is read again for
        // each chunk.
        processTick (tempo.load() / 60000.0 * chunk);
        elapsedMs -= chunk;
    }
}

double PolyrhythmClock::beatsUntilNextDue() const
{
    const juce::ScopedLock stateScope (stateLock);

    if (pendingNudge.load() != 0.0)
        return 0.0;

    const double beat = masterBeat.load();
    double due = CompositionNode::dueNever;
    // Keeps the nearer of two distances. A negative or NaN one is refused, and the caller then
    // gives up with dueUnknown.
    const auto earliest = [&due] (double beats)
    {
        if (beats < 0.0 || std::isnan (beats))
            return false;
        due = std::min (due, beats);
        return true;
    };

    // An end already passed counts as due now, not as unknown. An end beat of 0 or less means
    // there is none.
    if (const double end = endBeat.load(); end > 0.0)
        earliest (std::max (0.0, end - beat));

    if (onPreTick || onPostTick)
    {
        // Without a forecast for the hooks, no long sleep can be allowed.
        if (! beatsUntilHooksDue || ! earliest (beatsUntilHooksDue (beat)))
            return CompositionNode::dueUnknown;
    }

    // Nodes are first ticked at beat 0.
    const double toFirstTick = beat < 0.0 ? -beat : 0.0;
    for (const auto& clock : clocks)
    {
        if (clock.nodes.empty())
            continue;
        const double ratio = ratioOf (clock);
        if (! (ratio > 0.0) || ! std::isfinite (ratio))
            return CompositionNode::dueUnknown;
        // Nodes answer in beats of their own clock: with ratio 3:2, 3 of those are 2 master beats.
        for (const auto* node : clock.nodes)
            if (! earliest (toFirstTick + node->beatsUntilDue() / ratio))
                return CompositionNode::dueUnknown;
    }

    return due;
}

double PolyrhythmClock::millisecondsUntilNextStep() const
{
    const double due = beatsUntilNextDue();
    const double bpm = tempo.load();
    if (due < 0.0 || ! (bpm > 0.0))
        return (double) timerIntervalMs;
    // Nothing due for long: the clock still steps twice within the span a wake-up may catch up,
    // so that a long sleep is never taken for a stalled thread.
    const double ms = std::min (due * 60000.0 / bpm + dueMarginMs, 0.5 * (double) maxCatchUpMs);
    // Never below the timer interval, so something due now cannot make the thread spin.
    return std::max ((double) timerIntervalMs, ms);
}

//==============================================================================
void PolyrhythmClock::processTick (double deltaBeats)
{
    // Held for the whole step, as workList serves one step at a time. stateLock is taken only in
    // parts, after this one.
    const juce::ScopedLock tickScope (tickLock);
    workList.clear();

    double newBeat = 0.0;
    std::int64_t versionAtStart = 0;
    {
        const juce::ScopedLock stateScope (stateLock);

        // Taken and cleared in one exchange, so a nudge requested meanwhile waits for the next
        // step.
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
            // The beat is pinned to the end and the step stops here, so neither the nodes nor
            // onPostTick run for it.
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
            // Going from -0.25 to 0.25 counts 0.25 beats, 0.125 s at 120 BPM.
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
                // Copying the shared pointer keeps the list alive after stateLock is released,
                // even if an edit replaces it.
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
            // Locked per node so that edits get a turn between ticks, which is why the checks
            // below are repeated each time.
            const juce::ScopedLock stateScope (stateLock);

            if (clocksVersion != versionAtStart)
                return;

            const auto& clock = clocks[(size_t) item.clockIndex];
            // While the clock still publishes the snapshot this step took, its node list is unchanged.
            const bool stillAssigned = clock.snapshot == item.nodes
                || std::find (clock.nodes.begin(), clock.nodes.end(), node) != clock.nodes.end();

            // Snapshot pointers do not own their nodes, so a node is only touched once it is known
            // to be still assigned.
            if (stillAssigned)
                node->tick (item.deltaBeats);
        }
    }
}

void PolyrhythmClock::postStopAtEnd()
{
    // Steps may keep reaching the end until the message thread stops the clock. Only the first one
    // posts; start() arms this again.
    if (stopAtEndPosted.exchange (true))
        return;

    // The message holds its own copy of aliveFlag, so it can test the flag before touching a clock
    // that may be gone.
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
