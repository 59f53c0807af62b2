#include "ui/main/session/ChangeRecorder.h"

#include <gtest/gtest.h>

namespace orvel::test::changeRecorderTest
{
namespace
{

/** A project stand-in: one number the edits change, snapshots of it, and a restore that can be
    told to fail. */
struct RecorderFixture : ::testing::Test
{
    int value = 0;
    int recorded = 0;
    int steps = 0;
    bool restoreFails = false;
    ChangeRecorder recorder { makeContext() };

    ChangeRecorder::Context makeContext()
    {
        ChangeRecorder::Context context;
        context.takeSnapshot = [this]
        {
            juce::ValueTree state ("State");
            state.setProperty ("value", value, nullptr);
            return state;
        };
        context.afterRecord = [this] { ++recorded; };
        context.restoreSnapshot = [this] (const juce::ValueTree& state)
        {
            if (restoreFails)
                return false;
            value = state["value"];
            return true;
        };
        context.afterStep = [this] { ++steps; };
        return context;
    }

    void edit (int newValue, bool finished)
    {
        value = newValue;
        recorder.recordEdit (finished);
    }
};

TEST_F (RecorderFixture, PendingChangesAreOneStepRecordedAtTheFirstTickNoGestureHolds)
{
    recorder.recordNow();   // the starting state
    edit (1, false);
    edit (2, false);
    EXPECT_EQ (recorded, 1);
    EXPECT_TRUE (recorder.hasPendingChange());

    EXPECT_FALSE (recorder.recordPendingAtTick (true));   // a drag is still under way
    EXPECT_EQ (recorded, 1);
    EXPECT_TRUE (recorder.recordPendingAtTick (false));
    EXPECT_FALSE (recorder.recordPendingAtTick (false));   // nothing left for the tick after
    EXPECT_EQ (recorded, 2);
    EXPECT_EQ (recorder.getHistory().getNumSnapshots(), 2);

    recorder.undo();
    EXPECT_EQ (value, 0);   // both changes went back in one step
}

TEST_F (RecorderFixture, UndoAndRedoRecordAPendingChangeAsAStepOfItsOwnFirst)
{
    recorder.recordNow();
    edit (1, true);
    edit (2, false);

    recorder.undo();   // takes back the pending change, not the finished one before it
    EXPECT_EQ (value, 1);
    EXPECT_FALSE (recorder.hasPendingChange());

    edit (3, false);
    recorder.redo();   // the pending change ends what could be redone
    EXPECT_FALSE (recorder.getHistory().canRedo());
    EXPECT_EQ (value, 3);
    EXPECT_EQ (steps, 1);   // only the undo restored a step
    recorder.undo();
    EXPECT_EQ (value, 1);   // the recorded change is one step back
}

TEST_F (RecorderFixture, AStepThatCannotBeRestoredLeavesProjectAndHistoryAsTheyWere)
{
    struct Case { bool undo; };
    for (const auto c : { Case { true }, Case { false } })
    {
        SCOPED_TRACE (c.undo ? "undo" : "redo");
        recorder.getHistory().clear();
        restoreFails = false;
        value = 0;
        recorder.recordNow();
        edit (1, true);
        if (! c.undo)
            recorder.undo();
        const int valueBefore = value;
        const int indexBefore = recorder.getHistory().getCurrentIndex();

        restoreFails = true;
        c.undo ? recorder.undo() : recorder.redo();
        EXPECT_EQ (value, valueBefore);
        EXPECT_EQ (recorder.getHistory().getCurrentIndex(), indexBefore);
    }
}

TEST_F (RecorderFixture, DiscardedChangesNeedNoRecoveryCopyUntilTheProjectChangesAgain)
{
    recorder.recordNow();
    recorder.getHistory().markSaved();
    EXPECT_FALSE (recorder.holdsChangesToRecover());   // nothing changed since the save

    edit (1, false);
    EXPECT_TRUE (recorder.holdsChangesToRecover());   // the pending change is recorded for it
    EXPECT_FALSE (recorder.hasPendingChange());

    recorder.noteCurrentStateDiscarded();
    EXPECT_FALSE (recorder.holdsChangesToRecover());

    edit (2, true);
    EXPECT_TRUE (recorder.holdsChangesToRecover());
}

} // namespace
} // namespace orvel::test::changeRecorderTest
