/*
 * Keeps project snapshots in a vector with two positions in it, the current one and the saved one.
 * Both push variants go through record(), which skips unchanged states, folds grouped pushes,
 * drops the redo tail and trims the oldest entries. Whatever moves or overwrites snapshots must
 * correct savedIndex too, with -1 meaning that no snapshot matches the disk.
 */
#include "core/project/file/ProjectUndoHistory.h"

namespace orvel
{

void ProjectUndoHistory::push (const juce::ValueTree& state)
{
    record (state, true);
}

void ProjectUndoHistory::pushFresh (juce::ValueTree freshState)
{
    record (freshState, false);
}

void ProjectUndoHistory::refreshCurrent (juce::ValueTree freshState)
{
    if (freshState.isValid() && currentIndex >= 0 && currentIndex < getNumSnapshots())
        snapshots[(size_t) currentIndex] = freshState;
}

void ProjectUndoHistory::record (const juce::ValueTree& state, bool copy)
{
    // An invalid tree is no project: undoing to it could restore nothing.
    if (! state.isValid())
        return;

    const bool currentIsValid = currentIndex >= 0 && currentIndex < getNumSnapshots();

    // Compared with the current snapshot, not the newest, so pushing an unchanged state after an
    // undo keeps the redo tail. It also leaves an open group still waiting for its first snapshot.
    if (currentIsValid && state.isEquivalentTo (snapshots[(size_t) currentIndex]))
        return;

    if (coalescingDepth > 0)
    {
        // After an undo inside the group the current snapshot is no longer the last one, and the
        // push then makes a new step.
        if (groupHasSnapshot && currentIsValid && currentIndex == getNumSnapshots() - 1)
        {
            snapshots.back() = copy ? state.createCopy() : state;
            // The content that matched the disk has just been overwritten.
            if (savedIndex == currentIndex)
                savedIndex = -1;
            return;
        }

        groupHasSnapshot = true;
    }

    // A new edit after undoing drops the redo tail.
    if (currentIndex + 1 < getNumSnapshots())
    {
        snapshots.erase (snapshots.begin() + (currentIndex + 1), snapshots.end());
        if (savedIndex > currentIndex)
            savedIndex = -1;
    }

    snapshots.push_back (copy ? state.createCopy() : state);
    currentIndex = getNumSnapshots() - 1;

    if (const int excess = getNumSnapshots() - maxSnapshots; excess > 0)
    {
        // With 101 snapshots the excess is 1: current index 100 becomes 99, and a saved index of 0
        // becomes -1.
        snapshots.erase (snapshots.begin(), snapshots.begin() + excess);
        currentIndex -= excess;
        savedIndex = savedIndex - excess < 0 ? -1 : savedIndex - excess;
    }
}

int ProjectUndoHistory::beginCoalescing()
{
    const int before = coalescingDepth;
    if (before == 0)
        groupHasSnapshot = false;
    ++coalescingDepth;
    return before;
}

int ProjectUndoHistory::endCoalescing()
{
    if (coalescingDepth == 0)
        return 0;

    if (--coalescingDepth == 0)
        groupHasSnapshot = false;
    return coalescingDepth;
}

juce::ValueTree ProjectUndoHistory::undo()
{
    if (! canUndo())
        return {};

    --currentIndex;
    // Handing out the stored tree would let later edits of the live project change the history.
    return snapshots[(size_t) currentIndex].createCopy();
}

juce::ValueTree ProjectUndoHistory::redo()
{
    if (! canRedo())
        return {};

    ++currentIndex;
    return snapshots[(size_t) currentIndex].createCopy();
}

void ProjectUndoHistory::clear()
{
    snapshots.clear();
    currentIndex = -1;
    // No snapshot is left that matches the file on disk; keeping an old index would let a later,
    // unrelated snapshot at that position pass for the saved one.
    savedIndex = -1;
}

juce::ValueTree ProjectUndoHistory::getSnapshot (int index) const
{
    if (index < 0 || index >= getNumSnapshots())
        return {};
    return snapshots[(size_t) index];
}

} // namespace orvel
