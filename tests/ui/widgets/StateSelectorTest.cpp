/*
 * Checks the strip that steps through, adds, copies and removes the states of a composition node.
 * The tests call the selector's methods directly instead of clicking, then compare the node's own
 * states, the label with the enabled buttons, and the indexes passed to the callback. Pattern
 * serves as a node that can grow to 16 states, StatelessNode as one that refuses to grow. Nodes
 * belong to the test, and the selector works on whichever one setNode was last given.
 */
#include "composition/sources/Pattern.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/widgets/StateSelector.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvel::test::stateSelectorTest
{
namespace
{

/** A node kind with no states of its own: one state, adding and copying refused. */
class StatelessNode : public CompositionNode
{
public:
    StatelessNode() : CompositionNode (12) {}
    void tick (double) override {}
    void reset() override {}
};

struct Strip
{
    Strip()
    {
        // The callback captures this, so a Strip has to stay where it was built.
        selector.onStateChanged = [this] (int index) { reported.push_back (index); };
        selector.setBounds (0, 0, 300, 28);
    }

    struct Enabled
    {
        bool previous, next, duplicate, add, remove;
    };
    // Returns a snapshot: a stored result does not follow later changes and has to be fetched
    // again.
    Enabled enabled() const
    {
        return { selector.previousButton.isEnabled(), selector.nextButton.isEnabled(), selector.duplicateButton.isEnabled(),
                 selector.addButton.isEnabled(), selector.removeButton.isEnabled() };
    }
    juce::String label() const { return selector.stateLabel.getText(); }

    StateSelector selector;
    std::vector<int> reported;
};

TEST (StateSelector, LabelAndButtonsFollowTheNodesStates)
{
    Strip s;
    EXPECT_EQ (s.label(), "-");
    const auto none = s.enabled();
    EXPECT_FALSE (none.previous || none.next || none.duplicate || none.add || none.remove);

    Pattern pattern;
    s.selector.setNode (&pattern);
    EXPECT_EQ (s.label(), "A (1/1)");
    // With a single state there is nothing to step to and nothing that may be removed, but copying
    // and adding are open.
    auto e = s.enabled();
    EXPECT_FALSE (e.previous);
    EXPECT_FALSE (e.next);
    EXPECT_TRUE (e.duplicate);
    EXPECT_TRUE (e.add);
    EXPECT_FALSE (e.remove);

    // Fifteen additions take the pattern from 1 state to 16. Each new state becomes the active
    // one, so the label moves from A to P and the index to 15.
    for (int i = 1; i < 16; ++i)
        s.selector.addState();
    EXPECT_EQ (pattern.getNumStates(), 16);
    EXPECT_EQ (pattern.getActiveState(), 15);
    EXPECT_EQ (s.label(), "P (16/16)");
    e = s.enabled();
    EXPECT_TRUE (e.previous);
    EXPECT_FALSE (e.next);
    EXPECT_FALSE (e.duplicate);
    EXPECT_FALSE (e.add);
    EXPECT_TRUE (e.remove);
    // One report for each addition; setNode itself reported nothing, or there would be 16.
    ASSERT_EQ (s.reported.size(), 15u);
    EXPECT_EQ (s.reported.back(), 15);

    // Full: adding and copying are refused without a callback.
    s.selector.addState();
    s.selector.duplicateState();
    EXPECT_EQ (pattern.getNumStates(), 16);
    EXPECT_EQ (s.reported.size(), 15u);

    // Also ends the link to the pattern, which is declared after the strip and therefore destroyed
    // before it.
    s.selector.setNode (nullptr);
    EXPECT_EQ (s.label(), "-");
    EXPECT_FALSE (s.enabled().add);
}

TEST (StateSelector, LabelTexts)
{
    EXPECT_EQ (StateSelector::labelTextFor (1, 3), "B (2/3)");
    // The index counts from 0 and the text from 1. Letters last up to index 25; from 26 on the
    // number takes their place.
    EXPECT_EQ (StateSelector::labelTextFor (25, 30), "Z (26/30)");
    EXPECT_EQ (StateSelector::labelTextFor (26, 30), "27 (27/30)");
}

TEST (StateSelector, SteppingCopyingAndRemovingReportTheActiveIndex)
{
    Pattern pattern;
    // A length set by hand marks this state, so that a copy can be told from a newly added one.
    pattern.states[0].length = 7.0;
    Strip s;
    s.selector.setNode (&pattern);

    s.selector.previousState(); // at the first state: nothing
    EXPECT_TRUE (s.reported.empty());

    s.selector.duplicateState();
    EXPECT_EQ (pattern.getNumStates(), 2);
    EXPECT_EQ (pattern.getActiveState(), 1);
    EXPECT_DOUBLE_EQ (pattern.states[1].length, 7.0);
    s.selector.nextState(); // at the last state: nothing
    s.selector.addState();
    EXPECT_EQ (s.label(), "C (3/3)");

    s.selector.removeState(); // the last of three: the Pattern makes the new last state active
    EXPECT_EQ (pattern.getNumStates(), 2);
    EXPECT_EQ (pattern.getActiveState(), 1);
    EXPECT_EQ (s.label(), "B (2/2)");

    s.selector.previousState();
    EXPECT_EQ (s.label(), "A (1/2)");
    s.selector.nextState();
    // Copying reports 1, adding 2, removing 1, stepping back 0 and stepping forward 1. The two
    // steps at the ends left no entry.
    EXPECT_EQ (s.reported, (std::vector<int> { 1, 2, 1, 0, 1 }));
}

TEST (StateSelector, ANodeWithoutStatesRefusesToAddOrCopy)
{
    StatelessNode node;
    Strip s;
    s.selector.setNode (&node);
    EXPECT_EQ (s.label(), "A (1/1)");
    s.selector.addState();
    s.selector.duplicateState();
    s.selector.removeState(); // a node of one state keeps it; the owner hears the index all the same
    EXPECT_EQ (node.getNumStates(), 1);
    // The single 0 comes from the removal; the refused adding and copying report nothing.
    EXPECT_EQ (s.reported, (std::vector<int> { 0 }));
}

TEST (StateSelector, LayoutFromTheLeft)
{
    Strip s;
    s.selector.setBounds (0, 0, 400, 24);
    // Positions add up from a margin of 2: 2 + 24 + 2 = 28, then 28 + 56 + 2 = 86. The gap before
    // the copy button is 4 instead of 2, 86 + 24 + 4 = 114, and later gaps are 2 again.
    EXPECT_EQ (s.selector.previousButton.getBounds(), juce::Rectangle<int> (2, 0, 24, 24));
    EXPECT_EQ (s.selector.stateLabel.getBounds(), juce::Rectangle<int> (28, 0, 56, 24));
    EXPECT_EQ (s.selector.nextButton.getBounds(), juce::Rectangle<int> (86, 0, 24, 24));
    EXPECT_EQ (s.selector.duplicateButton.getBounds(), juce::Rectangle<int> (114, 0, 32, 24));
    EXPECT_EQ (s.selector.addButton.getBounds(), juce::Rectangle<int> (148, 0, 24, 24));
    EXPECT_EQ (s.selector.removeButton.getBounds(), juce::Rectangle<int> (174, 0, 32, 24));

    s.selector.setBounds (0, 0, 100, 24); // cut to what is left
    // The margin of 2 holds on the right as well, so the space ends at 98 and leaves 98 - 86 = 12
    // for this button. Nothing remains for the remove button, which gets zero width.
    EXPECT_EQ (s.selector.nextButton.getBounds(), juce::Rectangle<int> (86, 0, 12, 24));
    EXPECT_EQ (s.selector.removeButton.getWidth(), 0);
}

} // namespace
} // namespace orvel::test::stateSelectorTest
