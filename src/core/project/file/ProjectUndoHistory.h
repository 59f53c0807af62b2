#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace orvel
{

/** Undo and redo over whole-project snapshots (the project trees that saveToValueTree makes).

    The history keeps at most `maxSnapshots` deep copies, oldest first, with the index of the one
    matching the live project and the index of the one matching the file on disk. A coalescing
    group (they nest) folds all pushes after its first into that one snapshot, so a continuous
    gesture undoes in one step. Message thread only. */
class ProjectUndoHistory
{
public:
    static constexpr int maxSnapshots = 100;

    ProjectUndoHistory() = default;

    /** Records a deep copy of `state`, unless it is equivalent to the current snapshot or is
        an invalid tree. */
    void push (const juce::ValueTree& state);

    /** As push(), but keeps `freshState` itself instead of a copy: for a tree that no other handle
        reaches, such as the one saveToValueTree has just built. Saves the deep copy of the whole
        project on every edit. */
    void pushFresh (juce::ValueTree freshState);

    /** Replaces the current snapshot with `freshState` (kept, not copied) without making a step:
        for state the project gains without an edit, such as a part created on first use, so
        that undoing the next edit goes back to it. Nothing happens on an empty history or
        with an invalid tree; the saved mark stays where it is. */
    void refreshCurrent (juce::ValueTree freshState);

    /** Opens a coalescing group; returns the depth before the call. */
    int beginCoalescing();

    /** Closes one group; returns the depth after the call (0 when none was open). */
    int endCoalescing();

    bool canUndo() const noexcept { return currentIndex > 0; }
    bool canRedo() const noexcept { return currentIndex < getNumSnapshots() - 1; }

    /** Steps back one snapshot and returns a deep copy of it; an invalid tree when there is
        nothing to undo. */
    juce::ValueTree undo();

    /** Steps forward one snapshot and returns a deep copy of it; an invalid tree when there is
        nothing to redo. */
    juce::ValueTree redo();

    /** Removes every snapshot; nothing counts as saved until the next markSaved(). The
        coalescing state stays as it is. */
    void clear();

    /** The current snapshot is the one on disk. */
    void markSaved() noexcept { savedIndex = currentIndex; }

    bool isModified() const noexcept { return currentIndex != savedIndex; }

    int getNumSnapshots() const noexcept { return static_cast<int> (snapshots.size()); }
    int getCurrentIndex() const noexcept { return currentIndex; }
    int getSavedIndex() const noexcept { return savedIndex; }
    int getCoalescingDepth() const noexcept { return coalescingDepth; }

    /** The snapshot at `index` as stored (not a copy); an invalid tree outside the history.
        Callers must not modify it. */
    juce::ValueTree getSnapshot (int index) const;

private:
    void record (const juce::ValueTree& state, bool copy);

    std::vector<juce::ValueTree> snapshots;
    int currentIndex = -1;
    int savedIndex = -1;
    int coalescingDepth = 0;
    bool groupHasSnapshot = false;

    JUCE_DECLARE_NON_COPYABLE (ProjectUndoHistory)
};

} // namespace orvel
