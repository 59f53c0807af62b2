#pragma once

#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/NoteEvent.h"
#include "composition/sources/PatternNote.h"
#include "composition/sources/RhythmState.h"

#include <array>
#include <atomic>
#include <functional>
#include <utility>
#include <vector>

namespace orvel
{

class Pattern;

/** The drum step source (node type 6): eight lanes, each a drum note with a list of hits, in up
    to sixteen states (A to P) with their own length and loop range. The active state's hits play in
    a loop on the clock; every hit is a quarter-beat note on channel 1 that leaves by its lane's
    output index. The Rhythm draws no random numbers.

    Threads: the clock thread ticks the node holding the node mutex (the project's graph lock);
    every editing, state, save and restore operation takes it too (none before adoption). The
    canvas reads the playhead progress through published atomics. */
class Rhythm : public CompositionNode
{
public:
    static constexpr int maxStates = 16;
    static constexpr int numLanes = RhythmState::numLanes;
    /** Every hit sounds for this many ticked beats. */
    static constexpr double hitDuration = 0.25;

    Rhythm();
    ~Rhythm() override;

    //==============================================================================
    bool acceptsSequencer() const override { return true; }
    /** The number of pending note-offs. */
    int getActivityCount() const override;

    int getNumStates() const override { return numStates.load (std::memory_order_acquire); }
    int getActiveState() const override { return activeState.load (std::memory_order_acquire); }
    /** Ends the pending notes and moves the playhead to the new state's loop start. */
    void setActiveState (int index) override;
    int addState() override;
    int duplicateState (int index) override;
    /** Keeps the active index unless it falls off the end; releases nothing. */
    void removeState (int index) override;

    void tick (double deltaBeats) override;
    /** Ends the pending notes and rewinds to the active state's loop start. */
    void reset() override;

    juce::ValueTree saveState() const override;
    void restoreState (const juce::ValueTree& tree) override;

    //==============================================================================
    // Lane and hit editing on the active state; lanes outside 0..7 are ignored.
    void setLaneNote (int lane, int note);
    /** 60 for a lane outside 0..7. */
    int getLaneNote (int lane) const;
    /** A hit within 0.01 beats of an existing one changes that hit's velocity. */
    void setHit (int lane, double beat, float velocity);
    void removeHit (int lane, double beat);
    void clearHits();
    /** A played drum note: its lane is the one with that note, else the first empty lane (which
        takes the note), else lane 7; the beat is wrapped into the state length. */
    void recordHit (int note, float velocity, double beat);

    /** Replaces the active state's hits and length by the notes of the Pattern's active state. */
    void loadNotesFromPattern (const Pattern& pattern);
    /** Adds a state of that length whose hits are the notes; -1 when 16 states are in use. The
        active state does not change. */
    int addStateFromNotes (const std::vector<PatternNote>& notes, double length);

    /** One note per hit of the active state (lanes in order, hits in stored order): the hit's start,
        a quarter beat long, the lane's note, the hit's velocity, channel 1. */
    std::vector<PatternNote> getActiveStateNotes() const;

    /** (pending note-offs, playhead / length clamped to 0..1); safe from any thread. */
    std::pair<int, double> getPlayheadProgress() const noexcept;

    //==============================================================================
    /** All sixteen records always exist; getNumStates() says how many are in use. Editors read and
        change them holding the node mutex. */
    std::array<RhythmState, maxStates> states;

    /** The note sink; installed by the project (under the node mutex). Empty: nothing is emitted. */
    std::function<void (const NoteEvent&)> onNoteEvent;

    double getPlayhead() const noexcept { return playhead; }
    const std::vector<RhythmPendingOff>& getPendingOffs() const noexcept { return pendingOffs; }

private:
    RhythmState& activeRecord() noexcept { return states[(size_t) activeState.load (std::memory_order_relaxed)]; }
    const RhythmState& activeRecord() const noexcept { return states[(size_t) activeState.load (std::memory_order_relaxed)]; }

    void setHitLocked (int lane, double beat, float velocity);
    void releasePendingOffs();
    void fireHits (double from, double to);
    void fireHitsInSpan (double from, double to);
    void emitOff (const RhythmPendingOff& off);
    void publish() noexcept;

    std::atomic<int> numStates { 1 };
    std::atomic<int> activeState { 0 };

    double playhead = 0.0, previousPlayhead = 0.0;
    std::vector<RhythmPendingOff> pendingOffs;

    NodeParameter* velocityScaleParameter = nullptr;

    std::atomic<int> publishedPendingCount { 0 };
    std::atomic<double> publishedProgress { 0.0 };
};

} // namespace orvel
