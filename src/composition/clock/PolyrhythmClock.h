#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace orvel
{

class CompositionNode;

/** The composition time base: a master beat at the project tempo and a list of clocks, each a
    ratio num:den of the master beat with a phase offset. Every node assigned to a clock is ticked
    with that clock's share of each step.

    A thread of its own drives it: it sleeps to the next due step, the earliest moment at which a
    node or the owner's hooks could change anything (at least 1 ms, and exactly 1 ms while one of
    them cannot say), and each wake-up catches up the time passed since the last one in steps of
    at most 8 ms. An edit of the graph, a new tempo or position wakes it to look again. Each step holds the tick lock for its whole length and the state
    lock (the project's graph lock) around its bookkeeping, around each single node's tick and
    around the post-tick hook. Lock order: tick lock before state lock, never the reverse. */
class PolyrhythmClock
{
public:
    struct Clock
    {
        juce::String name;
        int ratioNum = 1, ratioDen = 1;
        double phaseOffset = 0.0;
        double phase = 0.0;   // position within the clock's current beat, in [0, 1)

        std::vector<CompositionNode*> nodes;
        /** Immutable copy of nodes, replaced (never changed) whenever nodes changes, so the
            clock thread walks a list nobody edits. */
        std::shared_ptr<const std::vector<CompositionNode*>> snapshot;
    };

    /** Milliseconds of a monotonic counter; fractions count, so a driver can step the clock by
        exactly one audio block. */
    using TimeSource = std::function<double()>;
    /** Runs a function later on the message thread. */
    using MessagePoster = std::function<void (std::function<void()>)>;

    static constexpr double minTempo = 20.0, maxTempo = 999.0;
    static constexpr int timerIntervalMs = 1;
    static constexpr std::int64_t maxStepMs = 8;
    /** A callback that finds more time passed than this (the thread was stalled) catches up only
        this much; the rest is dropped, so a stall never turns into a burst of notes. */
    static constexpr std::int64_t maxCatchUpMs = 1000;

    explicit PolyrhythmClock (double initialTempo);
    ~PolyrhythmClock();

    //==============================================================================
    /** Appends a clock and returns its index. */
    int addClock (const juce::String& name, int ratioNum, int ratioDen, double phaseOffset);

    void setTempo (double bpm);
    double getTempo() const noexcept { return tempo.load(); }

    /** Starts the clock thread, unless already running. */
    void start();
    /** Stops the clock thread, waiting for a step in progress. Never call it holding the state or
        tick lock. */
    void stop();
    /** Moves to a beat (below 0 for a count-in), resets every clock's phase, then starts. */
    void startFrom (double beat);

    void resetPosition();
    void setPosition (double beat);
    void nudge (double beats);
    /** Adds beats to apply at the start of the next step; callable from any thread. */
    void requestNudge (double beats);

    /** Moves the node to a clock (from whichever clock held it) and gives it that clock's ratio.
        An invalid index only removes it from its old clock. */
    void assignNode (CompositionNode* node, int clockIndex);
    /** Once this returns, the node is never ticked again and may be deleted. */
    void removeNode (CompositionNode* node);
    void clearNodes();

    /** Above 0, the clock stops at that beat. */
    void setEndBeat (double beat) noexcept { endBeat.store (beat); }
    double getEndBeat() const noexcept { return endBeat.load(); }
    double getBeat() const noexcept { return masterBeat.load(); }
    /** Seconds played since beat 0 at the tempo of each step: 0 before beat 0, and set from the
        beat at the current tempo when the position is set. Any thread. */
    double getElapsedSeconds() const noexcept { return elapsedSeconds.load(); }
    bool isRunning() const noexcept { return running.load(); }
    int getBeatsPerBar() const noexcept { return beatsPerBar; }

    /** The state lock, which is also the project's graph lock. */
    juce::CriticalSection& getStateLock() noexcept { return stateLock; }

    /** Copies of the clock list, for display and tests. */
    std::vector<Clock> getClocks() const;

    //==============================================================================
    /** One step of deltaBeats. Called by the timer; tests and offline drivers may call it directly. */
    void processTick (double deltaBeats);

    /** What the clock thread does at each wake-up while running: reads the time source and catches
        up the time passed since the last step (at most maxCatchUpMs). */
    void timerStep();

    /** Advances by a span of time in steps of at most 8 ms (8, 8 and 4 ms for 20 ms). */
    void advanceByMilliseconds (double elapsedMs);

    /** Master beats from the last step until the next one that is due: the earliest of what every
        ticked node (CompositionNode::beatsUntilDue, at its clock's ratio), the owner's hooks
        (beatsUntilHooksDue), a pending nudge and the end beat report. CompositionNode::dueUnknown
        when any of them cannot say, dueNever when nothing is due. Takes the state lock. */
    double beatsUntilNextDue() const;
    /** What the clock thread sleeps after a step: the due beats at the current tempo, at least
        timerIntervalMs, and exactly timerIntervalMs while the due time is unknown. */
    double millisecondsUntilNextStep() const;
    /** Makes a sleeping clock thread look again at when its next step is due (any thread). */
    void wake() noexcept;
    /** How many times the clock thread has woken since the clock was made (for measuring). */
    std::int64_t getWakeCount() const noexcept { return wakeCount.load(); }

    //==============================================================================
    // The hooks are set by the owner before the clock starts (or under the state lock).

    /** Called under both locks at the start of every step at or after beat 0 (beat, seconds). */
    std::function<void (double, double)> onPreTick;
    /** Called under both locks at the end of every step (beat), count-in steps included. */
    std::function<void (double)> onPostTick;
    /** Master beats from the last step until the hooks next need a step (beat of that step);
        CompositionNode::dueUnknown while they need every step. Without it, while either of the
        hooks above is set, the clock steps every millisecond. Called under the state lock. */
    std::function<double (double)> beatsUntilHooksDue;
    /** Called on the message thread after the clock stopped itself at its end beat. */
    std::function<void()> onStoppedAtEnd;

    /** Replaces the time source (default: the framework's monotonic high-resolution counter).
        Set it while stopped. */
    void setTimeSource (TimeSource source);
    /** Replaces how the end-of-run stop reaches the message thread (default: an asynchronous
        call). Set it while stopped. */
    void setMessagePoster (MessagePoster poster);
    /** When false, start() only marks the clock running and its owner calls timerStep() itself;
        used to drive the clock deterministically. Set it while stopped. */
    void setUsesTimerThread (bool shouldUseThread);
    bool getUsesTimerThread() const noexcept { return usesTimerThread; }

private:
    struct WorkItem
    {
        int clockIndex;
        std::shared_ptr<const std::vector<CompositionNode*>> nodes;
        double deltaBeats;
    };

    void startThread();
    void stopThread();
    void threadLoop();
    void publishSnapshot (Clock& clock);
    void advancePhases (double masterBeats);
    void tickNodes (std::int64_t versionAtStart);
    void postStopAtEnd();
    double now() const;

    std::atomic<double> tempo;
    std::atomic<double> masterBeat { 0.0 };
    std::atomic<double> elapsedSeconds { 0.0 };
    std::atomic<double> pendingNudge { 0.0 };
    std::atomic<bool> running { false };
    std::atomic<double> endBeat { -1.0 };
    std::atomic<bool> stopAtEndPosted { false };
    std::atomic<double> lastTimeMs { 0.0 };
    const int beatsPerBar = 4;

    std::vector<Clock> clocks;
    std::int64_t clocksVersion = 0;
    std::vector<WorkItem> workList;

    juce::CriticalSection tickLock, stateLock;
    std::shared_ptr<std::atomic<bool>> aliveFlag = std::make_shared<std::atomic<bool>> (true);

    // The clock thread and its sleep; never take the state or tick lock while holding sleepLock.
    class ClockThread;
    std::unique_ptr<ClockThread> thread;
    std::mutex sleepLock;
    std::condition_variable sleepCondition;
    bool threadShouldExit = false;
    bool woken = false;
    std::atomic<std::int64_t> wakeCount { 0 };

    TimeSource timeSource;
    MessagePoster messagePoster;
    bool usesTimerThread = true;

    JUCE_DECLARE_NON_COPYABLE (PolyrhythmClock)
};

} // namespace orvel
