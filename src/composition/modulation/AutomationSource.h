#pragma once

#include "composition/modulation/ModSource.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace orvel
{

/** Plays a drawn curve of breakpoints over transport beats (linear, step or smooth between
    neighbours) and records a target's value into such a curve. The position follows the
    transport through syncToTransport and runs on at its own stored tempo between syncs.

    The breakpoint list changes on the message thread and is read on the clock thread, so every
    list operation holds the matrix lock, except recordValue and getValueAtBeat, which the matrix
    calls while already holding it. Recording inserts each point at its place in room reserved
    when recording starts and never grows the list: a take that fills the room stops on its own,
    and the message thread finishes it with stopRecording. Stopping thins the take. Editors keep a juce::WeakReference to it. */
class AutomationSource : public ModSource
{
public:
    struct Breakpoint
    {
        double beat = 0.0;
        float value = 0.0f;
    };

    enum Interpolation
    {
        linear = 0,
        step = 1,
        smooth = 2
    };

    /** Points reserved when recording starts, and the most one take adds: about 90 s at one point
        per 1.5 ms block. */
    static constexpr int recordingReserve = 1 << 17;
    /** The tolerance stopRecording thins a take with. */
    static constexpr float recordingTolerance = 0.02f;

    AutomationSource();
    ~AutomationSource() override;

    float getValue() const override { return getValueAtBeat (position); }
    void advance (double deltaSeconds) override;
    void reset() override { position = 0.0; }
    juce::ValueTree toValueTree() const override;
    void fromValueTree (const juce::ValueTree& tree) override;

    /** position = beat, playback tempo = tempo. */
    void syncToTransport (double newBeat, double newTempo) noexcept;

    /** Inserts a point with its value clamped to -1..1; a beat or value that is not finite is
        refused. */
    void addBreakpoint (double pointBeat, float value);
    /** Removes the breakpoint at an index of the sorted list; other indexes do nothing. */
    void removeBreakpoint (int index);
    /** Moves a breakpoint (value clamped to -1..1) and keeps the list sorted; other indexes,
        and a beat or value that is not finite, do nothing. */
    void moveBreakpoint (int index, double pointBeat, float value);
    void clearBreakpoints();
    /** A copy of the list. */
    std::vector<Breakpoint> getBreakpoints() const;
    int getNumBreakpoints() const;
    /** Whether the list holds a point; the caller holds the matrix lock when the source is in one. */
    bool hasBreakpoints() const noexcept { return ! breakpoints.empty(); }

    /** Arms recording and reserves room for a take. */
    void startRecording();
    /** Ends recording and thins the take with the recording tolerance. */
    void stopRecording();
    bool isRecording() const noexcept { return recording.load(); }
    /** While recording: inserts the point (unclamped) at its place; points that are not finite
        are dropped. When the reserved room is full the take stops instead (takeReachedLimit).
        Never allocates. The caller holds the matrix lock. */
    void recordValue (double pointBeat, float value);
    /** True from a take's stop at its size limit until stopRecording finishes the take. */
    bool takeReachedLimit() const noexcept { return takeFull.load(); }
    /** What the user is told of a take that stopped at its size limit. */
    static juce::String takeLimitMessage();

    /** Ramer-Douglas-Peucker thinning of the list: keeps the ends and every point further than
        the tolerance from the line of the kept neighbours. Iterative, so long takes cannot
        exhaust the stack. It works on a copy outside the matrix lock and swaps the result in
        under it, so a long take does not hold up the clock. */
    void simplifyBreakpoints (float tolerance);

    /** The thinning itself on a list sorted by beat. */
    static void simplifyPoints (std::vector<Breakpoint>& points, float tolerance);

    /** The curve's value at a beat; the caller holds the matrix lock when the source is in one. */
    float getValueAtBeat (double atBeat) const noexcept;

    int getInterpolation() const noexcept { return interpolation.load (std::memory_order_relaxed); }
    void setInterpolation (int newInterpolation) noexcept { interpolation.store (newInterpolation, std::memory_order_relaxed); }

    double getPosition() const noexcept { return position; }
    double getPlaybackTempo() const noexcept { return playbackTempo; }

private:
    void insertSorted (const Breakpoint& point);
    void sortBreakpoints();
    /** Counts list changes, so a thinning computed outside the lock knows whether it is stale. */
    std::uint64_t listVersion = 0;

    std::vector<Breakpoint> breakpoints;
    std::atomic<int> interpolation { linear };
    double position = 0.0;
    double playbackTempo = 120.0;
    std::atomic<bool> recording { false };
    std::atomic<bool> takeFull { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (AutomationSource)
};

} // namespace orvel
