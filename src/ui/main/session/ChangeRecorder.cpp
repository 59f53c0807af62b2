/*
 * Keeps project snapshots as undo steps. Undo, redo and the two discard methods flush a pending
 * change first, so the history's current entry includes it.
 */
#include "ui/main/session/ChangeRecorder.h"

namespace orvel
{

ChangeRecorder::ChangeRecorder (Context contextToUse) : context (std::move (contextToUse))
{
}

void ChangeRecorder::recordNow()
{
    // Cleared first, so a flush from inside the callbacks finds nothing pending.
    pendingChange = false;
    history.pushFresh (context.takeSnapshot());
    if (context.afterRecord != nullptr)
        context.afterRecord();
}

bool ChangeRecorder::recordPendingAtTick (bool gestureUnderWay)
{
    if (! pendingChange || gestureUnderWay)
        return false;
    recordNow();
    return true;
}

void ChangeRecorder::undo()
{
    flushPending();
    if (! history.canUndo())
        return;
    const auto state = history.undo();
    // The history has already stepped back here, so a failed restore steps it forward again.
    if (state.isValid() && ! context.restoreSnapshot (state))
        history.redo();
    if (context.afterStep != nullptr)
        context.afterStep();
}

void ChangeRecorder::redo()
{
    flushPending();
    if (! history.canRedo())
        return;
    const auto state = history.redo();
    if (state.isValid() && ! context.restoreSnapshot (state))
        history.undo();
    if (context.afterStep != nullptr)
        context.afterStep();
}

void ChangeRecorder::noteCurrentStateDiscarded()
{
    flushPending();
    discardedSnapshot = history.getSnapshot (history.getCurrentIndex());
}

bool ChangeRecorder::holdsChangesToRecover()
{
    flushPending();
    if (! history.isModified())
        return false;
    // ValueTree's == asks whether both refer to the same tree, not whether their contents match.
    return ! (discardedSnapshot.isValid() && history.getSnapshot (history.getCurrentIndex()) == discardedSnapshot);
}

} // namespace orvel
