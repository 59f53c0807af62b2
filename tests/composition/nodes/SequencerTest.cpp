/*
 * Drives a Sequencer, which walks a list of up to 32 target states and switches its target each
 * time the target finishes a loop. ProjectStub makes the link as a callback on the target that
 * looks the target up by id and passes it to targetLoopCompleted; other tests call advance
 * directly. The remaining tests cover editing steps, validity against the target's state count,
 * saving and restoring. Two tests use a second thread, one to show that saving waits for the graph
 * lock and one to edit steps while another thread advances.
 */
#include "composition/nodes/Sequencer.h"
#include "support/ThreadState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace sequencerTest
{

using orvel::CompositionNode;
using orvel::Sequencer;

namespace
{
/** A source with a number of states whose loop the test completes by hand. */
class StatefulNode : public CompositionNode
{
public:
    explicit StatefulNode (int states, bool takesSequencer = true)
        : CompositionNode (0), numStates (states), accepts (takesSequencer) {}

    void tick (double) override {}
    void reset() override {}
    bool acceptsSequencer() const override { return accepts; }
    int getNumStates() const override { return numStates; }
    int getActiveState() const override { return active; }
    // Accepts any index unchecked, so a test sees exactly what the Sequencer sent. The counter
    // also reveals a switch to the state that was already active.
    void setActiveState (int index) override { active = index; ++switches; }

    void completeLoop() { if (onLoopCompleted) onLoopCompleted(); }

    int numStates;
    int active = 0;
    int switches = 0;
    bool accepts;
};

/** What the project does to link a Sequencer: it finds the target by id each time the target's
    loop completes, so a deleted target resolves to nothing. */
struct ProjectStub
{
    // Held by pointer so that the references handed out by add stay valid when the vector grows.
    // They end when remove erases the node.
    std::vector<std::unique_ptr<StatefulNode>> nodes;

    StatefulNode& add (int states, bool accepts = true)
    {
        nodes.push_back (std::make_unique<StatefulNode> (states, accepts));
        return *nodes.back();
    }

    StatefulNode* find (const juce::Uuid& id) const
    {
        for (const auto& n : nodes)
            if (n->getId() == id)
                return n.get();
        return nullptr;
    }

    void remove (const juce::Uuid& id)
    {
        std::erase_if (nodes, [&] (const auto& n) { return n->getId() == id; });
    }

    // A target that refuses leaves both sides untouched: no id is stored and no callback is set.
    void connectSequencerToTarget (Sequencer& sequencer, StatefulNode& target)
    {
        if (! target.acceptsSequencer())
            return;
        sequencer.targetNodeId = target.getId();
        sequencer.targetNumStates = target.getNumStates();
        // Captures the stub and the Sequencer by reference, so both have to be alive whenever the
        // callback runs. The target itself is not captured but searched for again each time.
        target.onLoopCompleted = [this, &sequencer] { sequencer.targetLoopCompleted (find (sequencer.targetNodeId)); };
    }
};

// Writes from step 0 upwards and leaves later steps alone, so on a Sequencer already in use the
// old tail remains.
void setSteps (Sequencer& sequencer, std::initializer_list<int> steps)
{
    int i = 0;
    for (int s : steps)
        sequencer.setStep (i++, s);
}

juce::ValueTree throughXml (const juce::ValueTree& tree)
{
    return juce::ValueTree::fromXml (tree.toXmlString());
}

juce::ValueTree treeWithSteps (const juce::String& steps)
{
    // Starts from a complete default save, so the steps text is the one thing that differs from a
    // normal tree.
    auto tree = Sequencer().saveState();
    tree.setProperty ("steps", steps, nullptr);
    return tree;
}
} // namespace

//==============================================================================
TEST (SequencerStepping, ModesWalkTheStepsAndSwitchTheTarget)
{
    struct Case
    {
        const char* what;
        std::vector<int> steps;
        int endMode, jumpTarget, targetStates;
        std::vector<int> positions;   // after each completed loop
        std::vector<int> states;      // the target's state after each completed loop
    };

    // The position moves first and then the state of the new step is applied, so the first
    // completed loop plays step 1, not step 0. With a jump target of 7 the jump lands on the last
    // step, 2. In the "missing state" row step 1 asks for state 5 of 2, so the position moves on
    // while the target keeps its state. An unknown end mode matches no rule: the position runs
    // past the end and nothing more is switched.
    const std::vector<Case> cases {
        { "loop",                 { 0, 1, 2 },     Sequencer::loop,       0, 4, { 1, 2, 0, 1, 2 }, { 1, 2, 0, 1, 2 } },
        { "hold last",            { 0, 1, 2 },     Sequencer::holdLast,   0, 4, { 1, 2, 2, 2, 2 }, { 1, 2, 2, 2, 2 } },
        { "jump, target clamped", { 0, 1, 2 },     Sequencer::jumpToStep, 7, 4, { 1, 2, 2, 2, 2 }, { 1, 2, 2, 2, 2 } },
        { "jump to step 1",       { 0, 1, 2 },     Sequencer::jumpToStep, 1, 4, { 1, 2, 1, 2, 1 }, { 1, 2, 1, 2, 1 } },
        { "empty step ends",      { 0, -1, 3 },    Sequencer::loop,       0, 4, { 0, 0, 0 },       { 0, 0, 0 } },
        { "missing state skipped",{ 0, 5, 1 },     Sequencer::loop,       0, 2, { 1, 2, 0, 1 },    { 3, 1, 0, 0 } },
        { "unknown end mode",     { 2, 1 },        7,                     0, 4, { 1, 2, 3, 4 },    { 1, 1, 1, 1 } },
        { "no steps",             {},              Sequencer::loop,       0, 4, { 0, 0 },          { 3, 3 } },
    };

    for (const auto& c : cases)
    {
        ProjectStub project;
        auto& target = project.add (c.targetStates);
        // Differs from what the early steps would set, so a 3 in the expected states means the
        // Sequencer has not touched the target yet.
        target.active = 3;   // the state the target starts with is its own
        Sequencer sequencer;
        for (size_t i = 0; i < c.steps.size(); ++i)
            sequencer.setStep ((int) i, c.steps[i]);
        sequencer.setEndMode (c.endMode);
        sequencer.setJumpTarget (c.jumpTarget);
        project.connectSequencerToTarget (sequencer, target);

        for (size_t loop = 0; loop < c.positions.size(); ++loop)
        {
            target.completeLoop();
            EXPECT_EQ (sequencer.getPosition(), c.positions[loop]) << c.what << ", loop " << loop;
            EXPECT_EQ (target.active, c.states[loop]) << c.what << ", loop " << loop;
        }
    }
}

TEST (SequencerStepping, HoldLastStopsUntilReset)
{
    Sequencer sequencer;
    setSteps (sequencer, { 0, 1, 2 });
    sequencer.setEndMode (Sequencer::holdLast);

    // Two calls reach the last step, the third finds the end and starts the hold, and the rest
    // must change nothing.
    for (int i = 0; i < 5; ++i)
        sequencer.advance();
    EXPECT_TRUE (sequencer.isHolding());
    EXPECT_EQ (sequencer.getPosition(), 2);

    sequencer.reset();
    EXPECT_FALSE (sequencer.isHolding());
    EXPECT_EQ (sequencer.getPosition(), 0);
    sequencer.advance();
    EXPECT_EQ (sequencer.getPosition(), 1);

    // Brings the Sequencer back into the hold, so that clearSteps has both a hold and a position
    // to clear.
    for (int i = 0; i < 5; ++i)
        sequencer.advance();
    sequencer.clearSteps();
    EXPECT_FALSE (sequencer.isHolding());
    EXPECT_EQ (sequencer.getPosition(), 0);
    EXPECT_EQ (sequencer.getActiveLength(), 0);
}

TEST (SequencerStepping, ShorteningTheSequenceBringsThePositionBack)
{
    Sequencer sequencer;
    setSteps (sequencer, { 0, 1, 2, 3, 4 });
    for (int i = 0; i < 4; ++i)
        sequencer.advance();
    ASSERT_EQ (sequencer.getPosition(), 4);

    // Steps 3 and 4 keep their values, but the sequence ends at the first empty step, so position
    // 4 now lies beyond it.
    sequencer.setStep (2, -1);   // the active length drops to 2
    sequencer.advance();
    // The sequence starts again at step 0. Taking the next position modulo the length would give 5
    // % 2 = 1 instead.
    EXPECT_EQ (sequencer.getPosition(), 0);
}

TEST (SequencerStepping, LoopRefreshesTheTargetsStateCount)
{
    ProjectStub project;
    auto& target = project.add (2);
    Sequencer sequencer;
    setSteps (sequencer, { 0, 3 });
    project.connectSequencerToTarget (sequencer, target);
    // The count is a copy taken when the link was made. With 2 states the valid ones are 0 and 1,
    // so step 1, which asks for state 3, is not valid yet.
    EXPECT_EQ (sequencer.targetNumStates.load(), 2);
    EXPECT_FALSE (sequencer.isStepValid (1));

    target.numStates = 4;   // the user added states since the link was made
    // The count has to be refreshed before the step is checked; with the old count of 2 this loop
    // would still skip state 3.
    target.completeLoop();
    EXPECT_EQ (sequencer.targetNumStates.load(), 4);
    EXPECT_EQ (target.active, 3);
    EXPECT_TRUE (sequencer.isStepValid (1));
}

TEST (SequencerStepping, DeletedTargetDoesNothing)
{
    ProjectStub project;
    auto& target = project.add (4);
    Sequencer sequencer;
    setSteps (sequencer, { 0, 1, 2 });
    project.connectSequencerToTarget (sequencer, target);

    // The callback outlives the node in the project's list only in this stub; what matters is
    // that a target that can no longer be found leaves the Sequencer where it was.
    auto callback = target.onLoopCompleted;
    // The callback was copied above because erasing the node destroys its own. From here on the
    // target reference is dangling and must not be used.
    project.remove (sequencer.targetNodeId);
    callback();
    EXPECT_EQ (sequencer.getPosition(), 0);

    sequencer.targetLoopCompleted (nullptr);
    EXPECT_EQ (sequencer.getPosition(), 0);
}

TEST (SequencerStepping, TargetThatRefusesSequencersIsNotLinked)
{
    ProjectStub project;
    auto& target = project.add (4, false);
    Sequencer sequencer;
    setSteps (sequencer, { 1, 2 });
    project.connectSequencerToTarget (sequencer, target);

    EXPECT_TRUE (sequencer.targetNodeId.isNull());
    // No callback was set, so completing a loop reaches nobody and the switch counter stays at 0.
    target.completeLoop();
    EXPECT_EQ (target.switches, 0);
}

//==============================================================================
TEST (SequencerSteps, SetStepClampsStatesAndIgnoresBadIndices)
{
    struct Case { int index, state, expectedStep; };
    // States run from 0 to 15: 20 becomes 15, and anything below 0 becomes -1, the mark of an
    // empty step. Index 31 is the last valid one.
    const Case cases[] {
        { 5, 20, 15 }, { 5, 15, 15 }, { 5, 0, 0 }, { 5, -1, -1 }, { 5, -7, -1 }, { 31, 3, 3 }, { 0, 9, 9 },
    };
    for (const auto& c : cases)
    {
        Sequencer sequencer;
        sequencer.setStep (c.index, c.state);
        EXPECT_EQ (sequencer.getStep (c.index), c.expectedStep) << c.index << " <- " << c.state;
    }

    Sequencer sequencer;
    // Bad indices are ignored, not clamped or wrapped: 32 is the first one past the end, and
    // writing to it must not show up in step 31 or step 0. Reading outside the range gives -1,
    // like an empty step.
    sequencer.setStep (40, 1);
    sequencer.setStep (-1, 1);
    sequencer.setStep (32, 1);
    for (int i = 0; i < Sequencer::numSteps; ++i)
        EXPECT_EQ (sequencer.getStep (i), -1) << i;
    EXPECT_EQ (sequencer.getStep (40), -1);
    EXPECT_EQ (sequencer.getStep (-1), -1);
}

TEST (SequencerSteps, ActiveLengthEndsAtTheFirstEmptyStep)
{
    Sequencer sequencer;
    EXPECT_EQ (sequencer.getActiveLength(), 0);
    setSteps (sequencer, { 0, -1, 3 });
    EXPECT_EQ (sequencer.getActiveLength(), 1);

    // With no empty step to end it, the length has to stop at the array's size.
    for (int i = 0; i < Sequencer::numSteps; ++i)
        sequencer.setStep (i, i % 16);
    EXPECT_EQ (sequencer.getActiveLength(), 32);
}

TEST (SequencerSteps, StepValidityAgainstTheTargetsStateCount)
{
    Sequencer sequencer;
    setSteps (sequencer, { 5, 3, -1, 0 });

    // With 4 states the valid indices are 0 to 3, so state 5 in step 0 fails and state 3 in step 1
    // passes. An empty step asks for no state and passes, and so does index 40, which reads as
    // empty.
    sequencer.targetNumStates = 4;
    EXPECT_FALSE (sequencer.isStepValid (0));
    EXPECT_TRUE (sequencer.isStepValid (1));
    EXPECT_TRUE (sequencer.isStepValid (2));
    EXPECT_TRUE (sequencer.isStepValid (3));
    EXPECT_TRUE (sequencer.isStepValid (40));

    sequencer.targetNumStates = 0;   // not known: everything passes
    EXPECT_TRUE (sequencer.isStepValid (0));
}

//==============================================================================
TEST (SequencerSave, WritesTheKindsKeysAndAllThirtyTwoSteps)
{
    Sequencer sequencer;
    setSteps (sequencer, { 0, 1 });
    sequencer.setEndMode (Sequencer::jumpToStep);
    sequencer.setJumpTarget (1);

    const auto tree = sequencer.saveState();
    // These literal keys and numbers are the saved format. Renumbering the end modes, where
    // jumpToStep is 2, would change the meaning of existing saves even if the code still agreed
    // with itself.
    EXPECT_EQ ((int) tree["type"], 9);
    EXPECT_EQ (tree["name"].toString(), "Sequencer");
    EXPECT_EQ (tree["nodeType"].toString(), "Sequencer");
    EXPECT_EQ ((int) tree["endMode"], 2);
    EXPECT_EQ ((int) tree["jumpTarget"], 1);
    // An unset target is written as the null id, 32 zeros, rather than being left out.
    EXPECT_EQ (tree["targetNodeId"].toString(), juce::String::repeatedString ("0", 32));

    juce::String expected ("0,1");
    for (int i = 0; i < 30; ++i)
        expected << ",-1";
    EXPECT_EQ (tree["steps"].toString(), expected);
}

TEST (SequencerSave, SaveRestoreSaveIsIdentical)
{
    Sequencer sequencer;
    sequencer.displayName = "Verse switcher";
    sequencer.posX = 120.0f;
    setSteps (sequencer, { 3, 0, 15, 7, 7, 1 });
    sequencer.setEndMode (Sequencer::holdLast);
    sequencer.setJumpTarget (4);
    // A default-constructed juce::Uuid is a new random id, not the null one, so this differs from
    // the value a new Sequencer starts with.
    sequencer.targetNodeId = juce::Uuid();

    const auto first = sequencer.saveState();
    Sequencer restored;
    restored.restoreState (throughXml (first));
    // Comparing the whole text catches any key that is lost or written differently the second
    // time, without naming each one.
    EXPECT_EQ (restored.saveState().toXmlString(), first.toXmlString());
    EXPECT_EQ (restored.targetNodeId, sequencer.targetNodeId);
}

TEST (SequencerSave, SaveWaitsForTheGraphLock)
{
    juce::CriticalSection graphLock;
    Sequencer sequencer;
    sequencer.nodeMutex = &graphLock;
    setSteps (sequencer, { 1 });

    std::atomic<bool> saved { false };
    juce::String steps;
    // Lives outside the block below because the join has to come after the lock is released;
    // joining while holding it would wait for ever on a save that needs the lock.
    std::unique_ptr<std::thread> saver;
    {
        const juce::ScopedLock clockStep (graphLock);   // a clock step in progress
        std::atomic<pid_t> saverId { 0 };
        saver = std::make_unique<std::thread> ([&]
        {
            // Written before anything else in the thread and not used there again. The loop below
            // waits for it, so the variable may end with the block while the thread goes on.
            saverId = orvel::test::currentThreadId();
            steps = sequencer.saveState()["steps"].toString();
            saved = true;
        });
        while (saverId.load() == 0)
            std::this_thread::yield();
        // Waits for the thread to block on a lock or to finish. Checking the flag right away would
        // prove little, as the thread might not have reached the save yet.
        ASSERT_TRUE (orvel::test::waitUntilWaitingOnALock (saverId, [&] { return saved.load(); })) << "the save neither waited nor ended";
        EXPECT_FALSE (saved.load());
    }
    // The join also makes the plain steps string readable here, since the other thread has
    // finished writing it.
    saver->join();
    EXPECT_TRUE (saved.load());
    EXPECT_TRUE (steps.startsWith ("1,-1"));
}

TEST (SequencerRestore, StepsTextIsReadLeniently)
{
    struct Case { const char* text; std::vector<int> expected; };
    // An entry that is no number counts as state 0, not as an empty step, so "2,x,5" keeps a
    // length of 3 and the gap in "1,,2" does not end the sequence. Spaces, a plus sign and
    // trailing letters are tolerated: "7z" reads as 7. A number too large for an int still ends up
    // at 15.
    const std::vector<Case> cases {
        { "2,x,5",        { 2, 0, 5 } },
        { "",             {} },
        { "4",            { 4 } },
        { " 3, +2,-1,7z", { 3, 2, -1, 7 } },
        { "1,,2",         { 1, 0, 2 } },
        // Values the editor cannot set are brought into its range, as setStep does.
        { "20,-5,99999999999999", { 15, -1, 15 } },
    };

    for (const auto& c : cases)
    {
        Sequencer sequencer;
        sequencer.setStep (10, 4);   // every step not in the text ends empty
        sequencer.restoreState (treeWithSteps (c.text));
        for (int i = 0; i < Sequencer::numSteps; ++i)
        {
            const int expected = i < (int) c.expected.size() ? c.expected[(size_t) i] : -1;
            EXPECT_EQ (sequencer.getStep (i), expected) << '"' << c.text << "\" step " << i;
        }
    }
}

TEST (SequencerRestore, ReadsOnlyTheFirstThirtyTwoValues)
{
    // Eight values more than there are steps; the surplus must be dropped without being written
    // past the array.
    juce::StringArray values;
    for (int i = 0; i < 40; ++i)
        values.add (juce::String (i % 16));

    Sequencer sequencer;
    sequencer.restoreState (treeWithSteps (values.joinIntoString (",")));
    for (int i = 0; i < Sequencer::numSteps; ++i)
        EXPECT_EQ (sequencer.getStep (i), i % 16) << i;
}

TEST (SequencerRestore, KeepsTheStepperStateAndAnUnsetTarget)
{
    const juce::Uuid target;
    Sequencer sequencer;
    setSteps (sequencer, { 0, 1, 2 });
    sequencer.setEndMode (Sequencer::holdLast);
    sequencer.targetNodeId = target;
    sequencer.targetNumStates = 3;
    // Two calls reach step 2 and the third starts the hold, so there is a running state that the
    // restore could wrongly reset.
    for (int i = 0; i < 4; ++i)
        sequencer.advance();
    ASSERT_TRUE (sequencer.isHolding());

    auto tree = sequencer.saveState();
    tree.setProperty ("targetNodeId", "", nullptr);
    tree.setProperty ("endMode", 5, nullptr);   // hand-edited: kept as read
    // Restores into the same Sequencer while it is holding. Position, hold and the target's state
    // count belong to the running link and not to the saved settings, so a restore leaves them
    // alone.
    sequencer.restoreState (tree);

    EXPECT_EQ (sequencer.getPosition(), 2);
    EXPECT_TRUE (sequencer.isHolding());
    EXPECT_EQ (sequencer.targetNumStates.load(), 3);
    EXPECT_EQ (sequencer.targetNodeId, target);
    EXPECT_EQ (sequencer.getEndMode(), 5);
}

TEST (SequencerRestore, MissingKeysTakeDefaults)
{
    Sequencer sequencer;
    setSteps (sequencer, { 1, 2 });
    sequencer.setEndMode (Sequencer::jumpToStep);
    sequencer.setJumpTarget (3);

    // Has no steps, end mode or jump target, so the values set above must give way to defaults: a
    // restore replaces these settings instead of merging them.
    juce::ValueTree bare ("CompositionNode");
    bare.setProperty ("type", 9, nullptr);
    sequencer.restoreState (bare);
    EXPECT_EQ (sequencer.getEndMode(), Sequencer::loop);
    EXPECT_EQ (sequencer.getJumpTarget(), 0);
    EXPECT_EQ (sequencer.getActiveLength(), 0);
}

//==============================================================================
TEST (SequencerThreads, EditorEditsWhileTheClockAdvances)
{
    Sequencer sequencer;
    setSteps (sequencer, { 0, 1, 2, 3 });

    // Neither thread takes a lock and no nodeMutex is set, so the Sequencer itself has to cope
    // with edits arriving in the middle of a step.
    std::thread clock ([&]
    {
        for (int i = 0; i < 20000; ++i)
            sequencer.advance();
    });

    for (int i = 0; i < 20000; ++i)
    {
        // The state runs from -1 to 3, so steps are emptied again and again and the active length
        // changes under the clock thread, at times to 0. The end mode cycles through all three,
        // and the jump target often lies past the current end.
        sequencer.setStep (i % 8, (i % 5) - 1);
        sequencer.setEndMode (i % 3);
        sequencer.setJumpTarget (i % 6);
    }
    clock.join();

    // How the threads interleave is not fixed, so no exact position can be expected, just one that
    // stays within the bounds of the step array, its end included.
    EXPECT_GE (sequencer.getPosition(), 0);
    EXPECT_LE (sequencer.getPosition(), Sequencer::numSteps);
}

} // namespace sequencerTest
