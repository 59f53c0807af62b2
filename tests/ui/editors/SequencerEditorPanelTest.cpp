// The Sequencer editor on the desktop with synthesized mouse and key input: cells walked through
// the states, validity against the target's state count, the end mode and its jump target, the
// target line, clicks on the grid's edges, what each control writes and reports, clicks while the
// clock thread steps the node, and fields out of range in a saved tree.

#include "ui/editors/instruments/InstrumentEditorTestKit.h"
#include "ui/editors/NodeTreeDiff.h"
#include "ui/lookandfeel/ThemePalette.h"

#include "composition/nodes/LiveCode.h"
#include "composition/nodes/Sequencer.h"
#include "ui/editors/SequencerEditorPanel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace orvel::test::sequencerEditorPanelTest
{
namespace
{

// Holds one Sequencer inside the fixture's project. Tests set the node up first, call open, then
// act through the panel and compare the node, its saved tree and reports(), where true stands for
// an undoable edit and false for a mere change mark.
struct SequencerEditorTest : InstrumentEditorFixture<SequencerEditorPanel>
{
    SequencerEditorTest()
    {
        // The project takes ownership through the unique_ptr, and the fixture keeps a plain
        // pointer that is valid as long as the project holds the node.
        sequencer = static_cast<Sequencer*> (project->addNode (std::make_unique<Sequencer>()));
    }

    // Shows the panel at a fixed size and hands it the project. The second read of the node is
    // needed because showPanel receives the node before the project pointer is set. Values stored
    // on the Sequencer before this call are what the controls first show.
    SequencerEditorPanel& open()
    {
        auto& p = showPanel (900, 260, sequencer);
        p.project = project.get();
        p.refreshFromNode();
        return p;
    }

    /** A LiveCode node with that many states, linked as the Sequencer's target. */
    LiveCode* linkTarget (int states)
    {
        auto* target = static_cast<LiveCode*> (project->addNode (std::make_unique<LiveCode>()));
        // Adds states until the count is reached. A new node that already has more than that keeps
        // them, since nothing is removed here.
        while (target->getNumStates() < states)
            target->addState();
        project->connectSequencerToTarget (sequencer, target);
        return target;
    }

    /** Presses and releases a button at a point of the panel. */
    void pressAt (juce::Point<float> p, juce::ModifierKeys button)
    {
        // Hover, press and release follow in this order, each as its own event. The first carries
        // no button, so the second is seen as the button going down at that point rather than as a
        // move with it held.
        startNewClickSequence();
        sendMouseEvent (*panel, p, {});
        sendMouseEvent (*panel, p, button);
        sendMouseEvent (*panel, p, {});
    }

    void clickStep (int step, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        pressAt (panel->getCellBounds (step).getCentre(), button);
    }

    Sequencer* sequencer = nullptr;
};

//==============================================================================
TEST_F (SequencerEditorTest, SeventeenClicksWalkAThroughPAndBackToEmptyAndARightClickGivesP)
{
    auto& p = open();
    // The first cell, one in the middle and the last cell of the 32.
    for (const int step : { 0, 13, 31 })
    {
        recorder->clear();
        std::vector<int> seen;
        for (int i = 0; i < 17; ++i)
        {
            clickStep (step);
            seen.push_back (sequencer->getStep (step));
        }
        std::vector<int> expected;
        // From an empty cell the first click gives 0 (A) and the sixteenth gives 15 (P). The
        // seventeenth returns to empty, which makes a cycle of 17 values.
        for (int s = 0; s < 16; ++s)
            expected.push_back (s);
        expected.push_back (Sequencer::emptyStep);
        EXPECT_EQ (seen, expected) << "step " << step;
        EXPECT_EQ (reports(), std::vector<bool> (17, true)) << "every cell click is one undoable edit";
        EXPECT_EQ (p.lookOfStep (step).label, juce::String::fromUTF8 ("\xe2\x80\x94"));
    }

    // The right button walks the same cycle backwards: from empty it goes to 15, then to 14.
    clickStep (7, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (sequencer->getStep (7), 15);
    EXPECT_EQ (p.lookOfStep (7).label, "P");
    clickStep (7, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (sequencer->getStep (7), 14);

    sequencer->setStep (8, 0);
    clickStep (8, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (sequencer->getStep (8), Sequencer::emptyStep) << "a right click steps A back to empty";
}

TEST_F (SequencerEditorTest, ClicksOnTheGridsRightAndBottomEdgesAndOutsideItChangeNoStep)
{
    auto& p = open();
    const auto grid = p.getGridBounds();
    ASSERT_GT (grid.getWidth(), 0.0f);
    ASSERT_GT (grid.getHeight(), 0.0f);
    const auto before = sequencer->saveState();

    // The right and bottom edges lie outside the grid, so a point exactly on them hits no cell.
    // The left and top edges belong to it, which is why those two points sit one pixel further
    // out.
    const juce::Point<float> points[] = {
        { grid.getRight(), grid.getCentreY() },
        { grid.getCentreX(), grid.getBottom() },
        { grid.getRight(), grid.getBottom() },
        { grid.getX() - 1.0f, grid.getCentreY() },
        { grid.getCentreX(), grid.getY() - 1.0f },
    };
    for (const auto& point : points)
    {
        EXPECT_EQ (p.stepAt (point), -1) << point.toString();
        pressAt (point, juce::ModifierKeys::leftButtonModifier);
    }
    EXPECT_TRUE (treeChanges (before, sequencer->saveState()).empty());
    EXPECT_TRUE (reports().empty());

    // Just inside the corners, the first and the last step.
    EXPECT_EQ (p.stepAt (grid.getTopLeft()), 0);
    EXPECT_EQ (p.stepAt (grid.getBottomRight() - juce::Point<float> (0.5f, 0.5f)), 31);
}

TEST_F (SequencerEditorTest, AStepBeyondTheTargetsStatesDrawsInvalidUntilTheTargetHasIt)
{
    auto* target = linkTarget (3);
    // The target has three states, so indices 0 to 2 are valid. Step 1 holds 3 and is invalid,
    // step 2 holds 2 and is just valid. Neither is the current step, so their looks can be
    // compared directly.
    sequencer->setStep (0, 0);   // A, the current step
    sequencer->setStep (1, 3);   // D
    sequencer->setStep (2, 2);   // C
    auto& p = open();
    EXPECT_EQ (p.targetLabel.getText(), "Target: connected");

    const auto invalidText = ThemePalette::getSequencerStepTextColour();
    EXPECT_EQ (p.lookOfStep (1).text, invalidText);
    EXPECT_EQ (p.lookOfStep (2).text, ThemePalette::getTextColour());
    EXPECT_NE (p.lookOfStep (1).fill, p.lookOfStep (2).fill);
    // Taken while step 1 is still invalid, to be compared with a second rendering once the target
    // has grown.
    const auto invalidPicture = renderComponent (p);

    // With a fourth state index 3 becomes valid. The stored step is left as it was, and only its
    // look changes.
    target->addState();
    p.refreshFromNode();
    EXPECT_EQ (sequencer->targetNumStates.load(), 4);
    EXPECT_EQ (p.lookOfStep (1).text, ThemePalette::getTextColour());
    EXPECT_EQ (p.lookOfStep (1).fill, p.lookOfStep (2).fill);

    // The cell itself is drawn differently, not only described so.
    const auto cell = p.getCellBounds (1).reduced (3.0f).getTopLeft().toInt();
    EXPECT_NE (invalidPicture.getPixelAt (cell.x, cell.y), renderComponent (p).getPixelAt (cell.x, cell.y));
}

TEST_F (SequencerEditorTest, WithoutATargetTheLineAsksForOne)
{
    auto& p = open();
    EXPECT_EQ (p.targetLabel.getText(), "No target (connect to a node)");
    linkTarget (2);
    p.refreshFromNode();
    EXPECT_EQ (p.targetLabel.getText(), "Target: connected");
}

TEST_F (SequencerEditorTest, TheJumpSliderShowsOnlyForJumpToStepAndEachListChoiceIsOneUndoableEdit)
{
    auto& p = open();
    // Item ids are the mode plus one: the loop mode has id 1 and the jump mode id 3.
    ASSERT_EQ (p.endModeBox.getSelectedId(), 1);
    EXPECT_FALSE (p.jumpSlider.isVisible());

    struct Case { int key; int expectedMode; bool sliderShown; };
    // The cases build on one another. The keys walk from loop down to hold and jump, then back up
    // to hold and loop, so the slider is shown after the second key alone.
    const Case cases[] = { { juce::KeyPress::downKey, Sequencer::holdLast, false },
                           { juce::KeyPress::downKey, Sequencer::jumpToStep, true },
                           { juce::KeyPress::upKey, Sequencer::holdLast, false },
                           { juce::KeyPress::upKey, Sequencer::loop, false } };
    for (const auto& c : cases)
    {
        const auto before = sequencer->saveState();
        recorder->clear();
        p.endModeBox.grabKeyboardFocus();
        const juce::KeyPress key (c.key);
        // The key goes through the window when the box has the focus and the key is taken.
        // Otherwise it is handed straight to the box, so the test does not hang on the desktop
        // granting focus.
        if (! (p.endModeBox.hasKeyboardFocus (false) && pressKey (p.endModeBox, key)))
            p.endModeBox.keyPressed (key);
        // The choice may be reported after the key call has returned, so messages are dispatched
        // until a report is there. The checks below rely on it.
        EXPECT_TRUE (dispatchUntil ([&] { return ! reports().empty(); }));
        EXPECT_EQ (sequencer->getEndMode(), c.expectedMode);
        EXPECT_EQ (p.jumpSlider.isVisible(), c.sliderShown);
        EXPECT_EQ (p.jumpLabel.isVisible(), c.sliderShown);
        EXPECT_EQ (treeChanges (before, sequencer->saveState()), (std::set<std::string> { "endMode" }));
        EXPECT_EQ (reports(), std::vector<bool> { true });
    }
}

TEST_F (SequencerEditorTest, TheJumpSliderStoresOneLessThanItShowsAndReportsItsDragAsAStream)
{
    sequencer->setEndMode (Sequencer::jumpToStep);
    sequencer->setJumpTarget (10);
    auto& p = open();
    ASSERT_TRUE (p.jumpSlider.isVisible());
    // The node counts steps from 0 and the slider from 1, so a stored 10 shows as 11.
    EXPECT_EQ (p.jumpSlider.getValue(), 11.0);

    struct Case { float towardsX; int expected; };
    // 4000 pixels is far beyond the slider's ends, so the value has to stop at them: shown 1 is
    // stored as 0, and shown 32 as 31. The second drag starts from the left end, where the first
    // one left the thumb.
    for (const auto& c : { Case { -4000.0f, 0 }, Case { 4000.0f, 31 } })
    {
        const auto before = sequencer->saveState();
        recorder->clear();
        const auto left = juce::ModifierKeys::leftButtonModifier;
        auto& s = p.jumpSlider;
        const auto thumbX = (float) s.getPositionOfValue (s.getValue()) ;
        const juce::Point<float> start (thumbX, s.getHeight() * 0.5f);
        startNewClickSequence();
        sendMouseEvent (s, start, {});
        sendMouseEvent (s, start, left);
        sendMouseEvent (s, start + juce::Point<float> (c.towardsX * 0.5f, 0.0f), left);
        sendMouseEvent (s, start + juce::Point<float> (c.towardsX, 0.0f), left);
        sendMouseEvent (s, start + juce::Point<float> (c.towardsX, 0.0f), {});

        EXPECT_EQ (sequencer->getJumpTarget(), c.expected);
        EXPECT_EQ (s.getValue(), c.expected + 1.0);
        EXPECT_EQ (treeChanges (before, sequencer->saveState()), (std::set<std::string> { "jumpTarget" }));
        ASSERT_FALSE (reports().empty());
        // The number of reports depends on how the moves are delivered, so the expected list takes
        // its length from the actual one and asks just that each entry is false.
        EXPECT_EQ (reports(), std::vector<bool> (reports().size(), false)) << "a drag only marks the project changed";
    }
}

TEST_F (SequencerEditorTest, ClearEmptiesEveryStepRewindsAndIsOneUndoableEdit)
{
    for (int i = 0; i < 5; ++i)
        sequencer->setStep (i, i);
    // Moves the position off the start, so that the rewind done by the clear button can be seen.
    sequencer->advance();
    sequencer->advance();
    auto& p = open();
    const auto before = sequencer->saveState();

    click (p.clearButton);
    for (int i = 0; i < Sequencer::numSteps; ++i)
        EXPECT_EQ (sequencer->getStep (i), Sequencer::emptyStep);
    EXPECT_EQ (sequencer->getPosition(), 0);
    // The position is rewound as well, yet "steps" is the one saved property that differs, so the
    // position must not appear in the saved tree.
    EXPECT_EQ (treeChanges (before, sequencer->saveState()), (std::set<std::string> { "steps" }));
    EXPECT_EQ (reports(), std::vector<bool> { true });
}

TEST_F (SequencerEditorTest, OpeningAndRefreshingReportNothingAndChangeNothing)
{
    linkTarget (4);
    sequencer->setEndMode (Sequencer::jumpToStep);
    sequencer->setJumpTarget (6);
    sequencer->setStep (2, 9);
    const auto before = sequencer->saveState();
    auto& p = open();
    p.refreshFromNode();
    // Setting the same node again fills the controls a second time, which must not come back as an
    // edit either.
    p.setNode (sequencer);
    EXPECT_TRUE (reports().empty());
    EXPECT_TRUE (treeChanges (before, sequencer->saveState()).empty());
    EXPECT_EQ (p.endModeBox.getSelectedId(), 3);
    EXPECT_EQ (p.jumpSlider.getValue(), 7.0);
}

TEST_F (SequencerEditorTest, FieldsOutOfRangeInASavedTreeOpenWithoutAChange)
{
    auto tree = sequencer->saveState();
    tree.setProperty ("endMode", 7, nullptr);
    tree.setProperty ("jumpTarget", 999, nullptr);
    tree.setProperty ("steps", "99,-5,abc,3,2147483648", nullptr);
    sequencer->restoreState (tree);
    // Saved after the restore, so whatever restoreState itself corrects is not counted as a change
    // made by the panel.
    const auto before = sequencer->saveState();

    auto& p = open();
    EXPECT_EQ (p.endModeBox.getSelectedId(), 0) << "an unknown mode selects nothing";
    EXPECT_FALSE (p.jumpSlider.isVisible());
    // The slider shows its maximum for the out-of-range target, and the tree comparison below
    // proves that this 32 is not written back to the node.
    EXPECT_EQ (p.jumpSlider.getValue(), 32.0);
    EXPECT_EQ (p.lookOfStep (0).label, "P");
    EXPECT_TRUE (treeChanges (before, sequencer->saveState()).empty());
    (void) renderComponent (p);
    EXPECT_TRUE (reports().empty());

    // A click still works from what was stored.
    clickStep (3);
    // The fourth entry of the list was a valid 3, so one left click takes it to 4.
    EXPECT_EQ (sequencer->getStep (3), 4);
}

TEST_F (SequencerEditorTest, ClicksWhileTheClockThreadStepsTheSequencerLeaveEveryFieldInRange)
{
    linkTarget (16);
    for (int i = 0; i < Sequencer::numSteps; ++i)
        sequencer->setStep (i, i % 16);
    sequencer->setEndMode (Sequencer::jumpToStep);
    auto& p = open();

    std::atomic<bool> stop { false };
    std::atomic<int> advances { 0 };
    // Stands in for the clock: it advances the node and reads the current step without pause while
    // the test clicks cells on the message thread.
    std::thread clock ([&]
    {
        while (! stop.load())
        {
            sequencer->advance();
            (void) sequencer->getStep (sequencer->getPosition());
            advances.fetch_add (1);
        }
    });

    for (int i = 0; i < 200; ++i)
    {
        // The 200 clicks go round the 32 cells about six times, and each third one uses the right
        // button, so values move both ways.
        clickStep (i % Sequencer::numSteps, (i % 3) == 0 ? juce::ModifierKeys::rightButtonModifier
                                                        : juce::ModifierKeys::leftButtonModifier);
        if (i % 50 == 0)
            click (p.clearButton);
    }
    // Makes sure the thread really ran beside the clicks. EXPECT and not ASSERT, because returning
    // early would destroy a thread that is still joinable, and that ends the program.
    EXPECT_TRUE (dispatchUntil ([&] { return advances.load() > 1000; }));
    stop = true;
    clock.join();

    for (int i = 0; i < Sequencer::numSteps; ++i)
        EXPECT_TRUE (sequencer->getStep (i) >= -1 && sequencer->getStep (i) <= 15);
    EXPECT_GE (sequencer->getPosition(), 0);
    // The upper bound is inclusive: a position one past the last step index is accepted too.
    EXPECT_LE (sequencer->getPosition(), Sequencer::numSteps);
    // 200 cell clicks plus the four clears at i = 0, 50, 100 and 150.
    EXPECT_EQ (reports().size(), 204u);
}

TEST_F (SequencerEditorTest, Screenshot)
{
    auto* target = linkTarget (3);
    juce::ignoreUnused (target);
    // A picture with every kind of cell: valid indices 0 to 2, the indices 3 and 4 that a target
    // with three states does not have, and empty cells at -1. The other sixteen steps are not set.
    const int states[] = { 0, 1, 2, 3, 0, 1, -1, 2, 0, 0, 1, 1, 2, 2, 4, -1 };
    for (int i = 0; i < 16; ++i)
        sequencer->setStep (i, states[i]);
    sequencer->setEndMode (Sequencer::jumpToStep);
    sequencer->setJumpTarget (4);
    sequencer->advance();
    sequencer->advance();
    auto& p = open();
    const auto file = saveScreenshot (p, "sequencer-editor");
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (p.getWidth(), 900);
}

} // namespace
} // namespace orvel::test::sequencerEditorPanelTest
