#pragma once

#include "core/project/file/ProjectUndoHistory.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace orvel
{

/** Turns the window's edits into undo steps. A finished edit is recorded at once; one still on
    its way (a drag, a value being typed) is marked pending and recorded by the next timer tick
    that no gesture is holding, so that all changes since form one step. Undo and redo restore
    the history's snapshots through the window. Also remembers the state whose changes the user
    threw away, so that no recovery copy of it is written again. Message thread only. */
class ChangeRecorder
{
public:
    /** What the recorder needs from the window, called only after construction. */
    struct Context
    {
        /** The project's state as a new snapshot (its state version moved on first). */
        std::function<juce::ValueTree()> takeSnapshot;
        /** After each recorded step: the views that show the project and the title catch up. */
        std::function<void()> afterRecord;
        /** Replaces the project's content by a snapshot; false when it could not be restored. */
        std::function<bool (const juce::ValueTree&)> restoreSnapshot;
        /** After an undo or redo step (also one that did nothing): title and menus. */
        std::function<void()> afterStep;
    };

    explicit ChangeRecorder (Context context);

    ProjectUndoHistory& getHistory() noexcept { return history; }
    const ProjectUndoHistory& getHistory() const noexcept { return history; }

    /** Records a snapshot of the project now; a pending change is part of it. */
    void recordNow();
    void markChanged() noexcept { pendingChange = true; }
    /** A finished edit is recorded now, one still on its way at the next tick. */
    void recordEdit (bool finished) { finished ? recordNow() : markChanged(); }
    /** Records a change still waiting for the timer, before another edit or a save. */
    void flushPending() { if (pendingChange) recordNow(); }
    bool hasPendingChange() const noexcept { return pendingChange; }
    /** Forgets a pending change, for a project whose content was replaced as a whole. */
    void dropPendingChange() noexcept { pendingChange = false; }

    /** The timer's step: records a pending change unless a gesture is under way, which records
        it itself on release or leaves it for the tick after. True when a step was recorded. */
    bool recordPendingAtTick (bool gestureUnderWay);

    /** A pending change is a step of its own: undo takes it back first; redo records it first,
        which ends what can be redone. A step that cannot be restored leaves the project and the
        history as they were. */
    void undo();
    void redo();

    /** The user threw the unsaved changes away: the current state is remembered as discarded. */
    void noteCurrentStateDiscarded();
    /** Whether the project holds changes worth a recovery copy: modified and not the state
        whose changes were discarded. A pending change is recorded first. */
    bool holdsChangesToRecover();

private:
    Context context;
    ProjectUndoHistory history;
    bool pendingChange = false;
    juce::ValueTree discardedSnapshot;   // the history's snapshot whose changes were discarded

    JUCE_DECLARE_NON_COPYABLE (ChangeRecorder)
};

} // namespace orvel
