#include "core/project/file/ProjectUndoHistory.h"

#include <gtest/gtest.h>

#include <vector>

namespace projectUndoHistoryTest
{

using namespace orvel;

namespace
{
/** A small project tree told apart by `edit`, with a node child so that copies are deep. */
juce::ValueTree makeState (int edit)
{
    juce::ValueTree project ("OrvelProject");
    project.setProperty ("edit", edit, nullptr);
    juce::ValueTree nodes ("Nodes");
    juce::ValueTree node ("CompositionNode");
    node.setProperty ("posX", edit * 10, nullptr);
    nodes.appendChild (node, nullptr);
    project.appendChild (nodes, nullptr);
    return project;
}

int editOf (const juce::ValueTree& state)
{
    return state.isValid() ? static_cast<int> (state.getProperty ("edit")) : -1;
}

/** The edits of every snapshot, oldest first. */
std::vector<int> editsOf (const ProjectUndoHistory& history)
{
    std::vector<int> edits;
    for (int i = 0; i < history.getNumSnapshots(); ++i)
        edits.push_back (editOf (history.getSnapshot (i)));
    return edits;
}
} // namespace

//==============================================================================
TEST (ProjectUndoHistory, PushRecordsDeepCopiesOfChangedStatesOnly)
{
    ProjectUndoHistory history;
    auto state = makeState (1);

    history.push (state);
    history.push (state);
    history.push (makeState (1)); // equivalent, not the same object
    history.push (juce::ValueTree());
    EXPECT_EQ (history.getNumSnapshots(), 1);
    EXPECT_TRUE (history.isModified()); // nothing saved yet

    // Changing the caller's tree afterwards changes no snapshot; the changed tree is new.
    state.getChild (0).getChild (0).setProperty ("posX", 999, nullptr);
    EXPECT_EQ (static_cast<int> (history.getSnapshot (0).getChild (0).getChild (0).getProperty ("posX")), 10);
    history.push (state);
    EXPECT_EQ (history.getNumSnapshots(), 2);

    // A returned tree is a copy too.
    auto undone = history.undo();
    undone.getChild (0).getChild (0).setProperty ("posX", -5, nullptr);
    EXPECT_TRUE (history.getSnapshot (0).isEquivalentTo (makeState (1)));
    EXPECT_EQ (history.getCurrentIndex(), 0);
}

TEST (ProjectUndoHistory, AFreshTreeIsKeptItselfWithTheSameRules)
{
    ProjectUndoHistory history;
    const auto first = makeState (1);
    history.pushFresh (first);
    EXPECT_TRUE (history.getSnapshot (0) == first); // the same tree, not a copy

    history.pushFresh (makeState (1)); // equivalent: nothing recorded
    history.pushFresh (juce::ValueTree());
    EXPECT_EQ (history.getNumSnapshots(), 1);

    // Inside a group the fresh tree replaces the group's snapshot, as push() does.
    history.beginCoalescing();
    history.pushFresh (makeState (2));
    const auto third = makeState (3);
    history.pushFresh (third);
    history.endCoalescing();
    ASSERT_EQ (history.getNumSnapshots(), 2);
    EXPECT_TRUE (history.getSnapshot (1) == third);

    // What undo hands out is still a copy.
    auto undone = history.undo();
    undone.getChild (0).getChild (0).setProperty ("posX", -5, nullptr);
    EXPECT_TRUE (history.getSnapshot (0).isEquivalentTo (makeState (1)));
}

TEST (ProjectUndoHistory, RefreshingTheCurrentSnapshotMakesNoStepAndKeepsTheSavedMark)
{
    ProjectUndoHistory history;
    history.refreshCurrent (makeState (1)); // an empty history gains nothing
    EXPECT_EQ (history.getNumSnapshots(), 0);

    history.push (makeState (1));
    history.markSaved();
    history.push (makeState (2));
    history.undo();

    // The current snapshot (the saved one) takes the fresh tree; the redo step stays.
    const auto refreshed = makeState (7);
    history.refreshCurrent (refreshed);
    history.refreshCurrent (juce::ValueTree());
    EXPECT_EQ (editsOf (history), (std::vector<int> { 7, 2 }));
    EXPECT_TRUE (history.getSnapshot (0) == refreshed);
    EXPECT_FALSE (history.isModified());
    EXPECT_TRUE (history.canRedo());

    // Undoing the next step goes back to the refreshed state.
    EXPECT_EQ (editOf (history.redo()), 2);
    EXPECT_EQ (editOf (history.undo()), 7);
}

TEST (ProjectUndoHistory, UndoAndRedoWalkTheSnapshotsAndStopAtTheEnds)
{
    ProjectUndoHistory history;
    EXPECT_FALSE (history.canUndo());
    EXPECT_FALSE (history.canRedo());
    EXPECT_FALSE (history.undo().isValid());
    EXPECT_FALSE (history.redo().isValid());
    EXPECT_EQ (history.getCurrentIndex(), -1);

    for (int edit = 1; edit <= 3; ++edit)
        history.push (makeState (edit));

    EXPECT_FALSE (history.redo().isValid());
    EXPECT_EQ (editOf (history.undo()), 2);
    EXPECT_EQ (editOf (history.undo()), 1);
    EXPECT_FALSE (history.canUndo());
    EXPECT_FALSE (history.undo().isValid());
    EXPECT_EQ (history.getCurrentIndex(), 0);
    EXPECT_TRUE (history.canRedo());
    EXPECT_EQ (editOf (history.redo()), 2);
    EXPECT_EQ (editOf (history.redo()), 3);
    EXPECT_FALSE (history.canRedo());
    EXPECT_EQ (history.getCurrentIndex(), 2);
    EXPECT_EQ (history.getNumSnapshots(), 3);
}

//==============================================================================
// The limit of 100: the oldest snapshots go, and the saved position follows its snapshot.

struct LimitCase
{
    const char* what;
    int markSavedAfterPush; // 0 = never
    int expectedSavedIndex;
};

TEST (ProjectUndoHistory, HundredAndOnePushesKeepTheNewestHundred)
{
    const std::vector<LimitCase> cases {
        { "never saved", 0, -1 },
        { "saved at the first snapshot, which is dropped", 1, -1 },
        { "saved at index 1", 2, 0 },
        { "saved at index 50", 51, 49 },
        { "saved at the hundredth", 100, 98 },
        { "saved at the newest", 101, 99 },
    };

    for (const auto& c : cases)
    {
        ProjectUndoHistory history;
        for (int edit = 1; edit <= 101; ++edit)
        {
            history.push (makeState (edit));
            if (edit == c.markSavedAfterPush)
                history.markSaved();
        }

        EXPECT_EQ (history.getNumSnapshots(), ProjectUndoHistory::maxSnapshots) << c.what;
        EXPECT_EQ (history.getCurrentIndex(), 99) << c.what;
        EXPECT_EQ (history.getSavedIndex(), c.expectedSavedIndex) << c.what;
        EXPECT_EQ (history.isModified(), c.markSavedAfterPush != 101) << c.what;
        EXPECT_EQ (editOf (history.getSnapshot (0)), 2) << c.what;
        EXPECT_EQ (editOf (history.getSnapshot (99)), 101) << c.what;
        if (c.expectedSavedIndex >= 0)
        {
            EXPECT_EQ (editOf (history.getSnapshot (c.expectedSavedIndex)), c.markSavedAfterPush) << c.what;
        }

        int undos = 0;
        while (history.undo().isValid())
            ++undos;
        EXPECT_EQ (undos, 99) << c.what;
    }
}

//==============================================================================
// A new push after undoing drops the redo tail, and with it a saved position inside the tail.

struct TailCase
{
    const char* what;
    int savedAt;    // index marked saved among the snapshots of edits 1, 2, 3
    int undos;      // undos before the new push
    std::vector<int> expectedEdits;
    int expectedSavedIndex;
};

TEST (ProjectUndoHistory, NewPushDropsTheRedoTail)
{
    const std::vector<TailCase> cases {
        { "saved snapshot in the tail", 2, 2, { 1, 9 }, -1 },
        { "saved snapshot is the one undone to", 0, 2, { 1, 9 }, 0 },
        { "saved snapshot kept, one undo", 1, 1, { 1, 2, 9 }, 1 },
        { "saved snapshot just past the current one", 1, 2, { 1, 9 }, -1 },
    };

    for (const auto& c : cases)
    {
        ProjectUndoHistory history;
        for (int edit = 1; edit <= 3; ++edit)
        {
            history.push (makeState (edit));
            if (history.getCurrentIndex() == c.savedAt)
                history.markSaved();
        }
        for (int i = 0; i < c.undos; ++i)
            ASSERT_TRUE (history.undo().isValid()) << c.what;

        history.push (makeState (9));

        EXPECT_EQ (editsOf (history), c.expectedEdits) << c.what;
        EXPECT_FALSE (history.canRedo()) << c.what;
        EXPECT_EQ (history.getSavedIndex(), c.expectedSavedIndex) << c.what;
        EXPECT_TRUE (history.isModified()) << c.what;

        // Back to the snapshot before the new one: unmodified only when that one is the saved one.
        history.undo();
        EXPECT_EQ (history.isModified(), c.expectedSavedIndex != history.getCurrentIndex()) << c.what;
    }
}

//==============================================================================
// Coalescing groups.

TEST (ProjectUndoHistory, AGroupEndsAsOneUndoStep)
{
    ProjectUndoHistory history;
    history.push (makeState (1));

    EXPECT_EQ (history.beginCoalescing(), 0);
    for (int edit = 10; edit <= 14; ++edit)
        history.push (makeState (edit));
    EXPECT_EQ (history.endCoalescing(), 0);

    EXPECT_EQ (editsOf (history), (std::vector<int> { 1, 14 }));
    EXPECT_EQ (editOf (history.undo()), 1);
    EXPECT_EQ (editOf (history.redo()), 14);

    // The next group starts a new snapshot of its own, and so does a push outside any group.
    history.beginCoalescing();
    history.push (makeState (20));
    history.push (makeState (21));
    history.endCoalescing();
    history.push (makeState (30));
    history.push (makeState (31));
    EXPECT_EQ (editsOf (history), (std::vector<int> { 1, 14, 21, 30, 31 }));
}

TEST (ProjectUndoHistory, UndoInsideAGroupMakesTheNextPushANewSnapshot)
{
    ProjectUndoHistory history;
    history.push (makeState (1));
    history.beginCoalescing();
    history.push (makeState (2));
    history.push (makeState (3));
    EXPECT_EQ (editOf (history.undo()), 1);

    history.push (makeState (4)); // the current snapshot is not the last: the tail goes, 4 is added
    EXPECT_EQ (editsOf (history), (std::vector<int> { 1, 4 }));
    history.push (makeState (5)); // and the group replaces again from here
    history.endCoalescing();
    EXPECT_EQ (editsOf (history), (std::vector<int> { 1, 5 }));
}

TEST (ProjectUndoHistory, GroupsNest)
{
    ProjectUndoHistory history;
    history.push (makeState (1));

    EXPECT_EQ (history.beginCoalescing(), 0);
    EXPECT_EQ (history.beginCoalescing(), 1);
    history.push (makeState (2));
    EXPECT_EQ (history.endCoalescing(), 1);
    history.push (makeState (3)); // still inside the outer group
    EXPECT_EQ (history.getCoalescingDepth(), 1);
    EXPECT_EQ (history.endCoalescing(), 0);
    history.push (makeState (4));

    EXPECT_EQ (editsOf (history), (std::vector<int> { 1, 3, 4 }));

    // An end without a begin changes nothing.
    EXPECT_EQ (history.endCoalescing(), 0);
    EXPECT_EQ (history.getCoalescingDepth(), 0);
    history.push (makeState (5));
    EXPECT_EQ (editsOf (history), (std::vector<int> { 1, 3, 4, 5 }));
}

TEST (ProjectUndoHistory, ReplacingTheSavedSnapshotCountsAsModified)
{
    ProjectUndoHistory history;
    history.push (makeState (1));
    history.beginCoalescing();
    history.push (makeState (2));
    history.markSaved();
    EXPECT_FALSE (history.isModified());

    history.push (makeState (3));
    history.endCoalescing();

    EXPECT_EQ (editsOf (history), (std::vector<int> { 1, 3 }));
    EXPECT_EQ (history.getSavedIndex(), -1);
    EXPECT_TRUE (history.isModified());
    history.undo();
    EXPECT_TRUE (history.isModified());
}

//==============================================================================
TEST (ProjectUndoHistory, ClearForgetsSnapshotsAndTheSavedPosition)
{
    struct ClearCase
    {
        const char* what;
        int savedIndexBefore;
        bool markSavedAfterPush;
        bool expectedModified;
    };
    const ClearCase cases[] {
        { "saved at 0, the new state not marked saved", 0, false, true },
        { "saved at 2, the new state not marked saved", 2, false, true },
        { "the new state marked saved", 2, true, false },
    };

    for (const auto& c : cases)
    {
        ProjectUndoHistory history;
        for (int edit = 1; edit <= 4; ++edit)
        {
            history.push (makeState (edit));
            if (history.getCurrentIndex() == c.savedIndexBefore)
                history.markSaved();
        }
        history.beginCoalescing();

        history.clear();
        EXPECT_EQ (history.getNumSnapshots(), 0) << c.what;
        EXPECT_EQ (history.getCurrentIndex(), -1) << c.what;
        EXPECT_EQ (history.getCoalescingDepth(), 1) << c.what;
        EXPECT_FALSE (history.canUndo()) << c.what;
        EXPECT_FALSE (history.canRedo()) << c.what;

        history.endCoalescing();
        history.push (makeState (50));
        if (c.markSavedAfterPush)
            history.markSaved();
        EXPECT_EQ (history.isModified(), c.expectedModified) << c.what;

        // Later snapshots at the old saved position never pass for the saved file.
        for (int edit = 51; edit <= 54; ++edit)
            history.push (makeState (edit));
        while (history.getCurrentIndex() > c.savedIndexBefore)
            history.undo();
        EXPECT_EQ (history.isModified(), c.expectedModified || c.savedIndexBefore != 0) << c.what;
    }
}

} // namespace projectUndoHistoryTest
