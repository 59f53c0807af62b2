#pragma once

#include "composition/nodes/CompositionNode.h"
#include "composition/sources/PatternLane.h"
#include "composition/sources/PatternState.h"

#include <array>
#include <atomic>
#include <functional>
#include <vector>

namespace orvel
{

/** The piano-roll note source (node type 0): up to sixteen states of notes, played by four
    independent playhead lanes with their own speed, direction, loop behaviour and note
    transformation, and varied from loop to loop by mutation.

    Threads: the clock thread ticks the node holding the node mutex (the project's graph lock);
    every editing operation here takes the node mutex too (none before the project adopts the
    node). The note lists are also guarded by notesLock, which every replacement or change of a
    list holds, so that the editor and canvas can copy the notes under notesLock alone (copyNotes)
    while the clock thread swaps in the result of a mutation pass. */
class Pattern : public CompositionNode
{
public:
    static constexpr int maxStates = 16;
    static constexpr int numLanes = PatternState::numLanes;

    Pattern();
    ~Pattern() override;

    //==============================================================================
    int getNumStates() const override { return numStates.load (std::memory_order_acquire); }
    int getActiveState() const override { return activeState.load (std::memory_order_acquire); }
    /** Writes back the live lanes, ends the sounding notes and rewinds the lanes to the new state's
        loop start; captures its baseline when its mutation is on. Same or invalid index: nothing. */
    void setActiveState (int index) override;
    int addState() override;
    int duplicateState (int index) override;
    /** Keeps at least one state; the same state stays active unless it is the one removed, in
        which case its successor (or the new last state) becomes active. */
    void removeState (int index) override;

    bool acceptsSequencer() const override { return true; }
    bool usesRandomness() const override { return true; }
    /** The number of held notes of the four lanes together. */
    int getActivityCount() const override;
    /** The base seeding, then the mutation generator takes seed XOR 0xA5A5A5A5A5A5A5A5. */
    void setRandomSeed (std::uint64_t seed) override;

    //==============================================================================
    // Playback (clock thread, node mutex held)
    void tick (double deltaBeats) override;
    /** Exact for forward lanes: the next note on or off, the first lane's loop end, a pending
        lane switch; unknown while a reverse or pendulum lane plays. */
    double beatsUntilDue() const override;
    /** Ends the sounding notes and rewinds every lane to beat 0 of the state. */
    void reset() override;
    /** Ends every started held note of every lane (with a note sink set) and empties the lists. */
    void releaseAllNotes();
    std::array<LanePlayhead, numLanes> getLanePlayheads() const;
    /** Switches a lane on or off at once (an editor's request, node mutex taken): the notes the
        lane started are ended first, a pending switch is dropped, and a lane switched on restarts
        at the loop start moving forward. An index outside 0..3 is ignored. */
    void switchLaneNow (int laneIndex, bool on);

    //==============================================================================
    // Note editing on the active state (each holds the node mutex)
    void addNote (const PatternNote& note);
    void sortNotes();
    /** Sorts one state's notes by start (an editor whose gesture outlived its state's turn as the
        active one); an index outside the states in use is ignored. */
    void sortNotes (int stateIndex);
    /** An index beyond the list is ignored. */
    void removeNote (std::size_t index);
    void clearNotes();
    /** Replaces the active state's notes by these, sorted, under one hold of the node mutex, so a
        tick never sees the state half refilled. */
    void replaceNotes (std::vector<PatternNote> newNotes);
    /** Adds a played note at beat modulo the state length, clamped into the note ranges. */
    void recordNote (int pitch, float velocity, double beat, double duration);
    void captureBaseline();
    /** The notes become the baseline again (sorted); an empty baseline changes nothing. */
    void resetToBaseline();
    /** Adds a state holding a sorted copy of the notes and the length; -1 when no state can be
        added. The active state does not change. */
    int addStateFromNotes (const std::vector<PatternNote>& notesToAdd, double length);

    /** An editor's gesture holds the note indices it grabbed: while at least one gesture is
        open, a completed loop skips its mutation pass, so the clock thread does not replace the
        list under the gesture. Message thread; every begin is paired with one end. */
    void beginEditGesture() noexcept { editGestures.fetch_add (1, std::memory_order_acq_rel); }
    void endEditGesture() noexcept { editGestures.fetch_sub (1, std::memory_order_acq_rel); }
    bool isEditGestureOpen() const noexcept { return editGestures.load (std::memory_order_acquire) > 0; }

    /** A copy of a state's notes taken under notesLock alone, for painting; an index outside the
        states in use gives an empty list. */
    std::vector<PatternNote> copyNotes (int stateIndex) const;

    //==============================================================================
    juce::ValueTree saveState() const override;
    void restoreState (const juce::ValueTree& tree) override;

    //==============================================================================
    /** Guards the note lists for readers that do not hold the node mutex. */
    mutable juce::SpinLock notesLock;

    /** All sixteen records always exist; getNumStates() says how many are in use. Editors read and
        change them holding the node mutex; the active state's lane settings live in `lanes`. */
    std::array<PatternState, maxStates> states;

    /** The live playheads, holding the active state's lane settings. */
    std::array<PatternLane, numLanes> lanes;

    /** The note sink; installed by the project (under the node mutex). Empty: nothing is emitted. */
    std::function<void (const NoteEvent&)> onNoteEvent;

    /** Used by mutation only; seeded with 42 at construction. */
    NodeRng mutationRng;

    /** Node beats ticked since the last reset. */
    double elapsedBeats = 0.0;

private:
    struct LoopBounds
    {
        double start, end, length;   // b, c, d of the active state
    };

    PatternState& activeRecord() noexcept { return states[(size_t) activeState.load (std::memory_order_relaxed)]; }
    const PatternState& activeRecord() const noexcept { return states[(size_t) activeState.load (std::memory_order_relaxed)]; }
    LoopBounds getLoopBounds() const noexcept;

    void writeBackLanes();
    void loadLanes();
    void sortActiveNotesLocked();

    void applyPendingToggles (const LoopBounds& bounds);
    void advanceLane (PatternLane& lane, int index, double deltaBeats, const LoopBounds& bounds);
    void completeLoopOnFirstLane();
    void updateHeldNotes (PatternLane& lane, int index, double step);
    void emitNotesInRange (PatternLane& lane, int index, double lo, double hi, const LoopBounds& bounds);
    void emitNotesInSpan (PatternLane& lane, int index, double lo, double hi, double loopSpan);
    PatternNote makeLaneNote (const PatternNote& note, const PatternLane& lane) const noexcept;
    void endStartedNotes (PatternLane& lane, int index);
    void emit (const PatternNote& note, bool isNoteOn, const PatternLane& lane, int index);

    void mutate();
    void replaceActiveNotesWithBaseline();

    std::atomic<int> numStates { 1 };
    std::atomic<int> activeState { 0 };
    std::atomic<int> editGestures { 0 };
    bool loopCompleted = false;

    NodeParameter* transposeParameter = nullptr;
    NodeParameter* velocityScaleParameter = nullptr;

    /** Spare note list that a clock-thread replacement swaps with the active list, so that steady
        mutation reuses capacity instead of allocating. */
    std::vector<PatternNote> spareNotes;
};

} // namespace orvel
