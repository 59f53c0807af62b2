// The canvas kept in step with the project by the node actions: rebuilt only when the graph
// differs from what it shows, the selection following the nodes by id, a new box moved off the
// box it would cover.

#include "ui/main/nodes/NodeActionsFixture.h"
#include "ui/main/nodes/CanvasSync.h"
#include "ui/canvas/parts/NodeCanvasFrameTick.h"

#include "composition/sources/Pattern.h"

namespace orvel::test::canvasSyncTest
{

using CanvasSyncing = NodeActionsFixture;

TEST_F (CanvasSyncing, ARefreshRebuildsOnlyAChangedGraphAndKeepsTheSelectionById)
{
    auto& a = addShown<Pattern> ("A", 100.0f, 100.0f);
    auto& b = addShown<Pattern> ("B", 300.0f, 100.0f);
    auto& c = addShown<Pattern> ("C", 500.0f, 100.0f);
    actions.sync().refresh (true);
    canvas->addToSelection (canvas->findComponentForNode (&c));
    canvas->addToSelection (canvas->findComponentForNode (&a));   // the primary one
    // A box made anew may take the old one's address: the old one is watched instead.
    juce::Component::SafePointer<NodeComponent> boxBefore (canvas->findComponentForNode (&b));

    // Nothing changed: the boxes stay.
    actions.sync().refresh();
    EXPECT_NE (boxBefore.getComponent(), nullptr);

    // A cable the canvas does not know of yet: the graph is shown anew, the selection kept.
    connect (a, 0, b, 0);
    actions.sync().refresh();
    EXPECT_EQ (boxBefore.getComponent(), nullptr) << "the boxes were made anew";
    ASSERT_EQ (canvas->getSelectedBoxes().size(), 2u);
    ASSERT_NE (canvas->getPrimarySelection(), nullptr);
    EXPECT_EQ (canvas->getPrimarySelection()->getNode(), &a);
    EXPECT_TRUE (canvas->findComponentForNode (&c)->isSelected());

    // A cable the canvas made itself is noted as shown: the next refresh keeps the boxes.
    connect (b, 0, c, 0);
    actions.sync().noteInStep();
    boxBefore = canvas->findComponentForNode (&b);
    actions.sync().refresh();
    EXPECT_NE (boxBefore.getComponent(), nullptr);

    // A selection noted before the nodes went is dropped when asked.
    actions.sync().detachFromNodes();
    actions.sync().forgetKeptSelection();
    actions.sync().refresh (true);
    EXPECT_TRUE (canvas->getSelectedBoxes().empty());
}

// An edit recorded refreshes the canvas with the same graph: a resting canvas takes its frames
// again, so that its boxes show the edit without looking at them while nothing happens.
TEST_F (CanvasSyncing, ARefreshOfTheSameGraphWakesARestingCanvas)
{
    addShown<Pattern> ("A", 100.0f, 100.0f);
    actions.sync().refresh (true);
    double now = 100.0;
    for (int n = 0; canvas->getFrameTick().isFollowingFrames() && n < 1000; ++n)
        canvas->advanceAnimations (now += 1.0 / 60.0);
    ASSERT_FALSE (canvas->getFrameTick().isFollowingFrames());

    actions.sync().refresh();
    EXPECT_TRUE (canvas->getFrameTick().isFollowingFrames());
}

TEST_F (CanvasSyncing, ANewNodeMovesOffEveryBoxItWouldCoverExactly)
{
    auto& first = addShown<Pattern> ("First", 200.0f, 200.0f);
    auto& second = addShown<Pattern> ("Second", 230.0f, 230.0f);
    auto& fresh = addShown<Pattern> ("Fresh", 200.0f, 200.0f);

    actions.sync().showAddedNode (fresh);

    EXPECT_FLOAT_EQ (fresh.posX, 260.0f);
    EXPECT_FLOAT_EQ (fresh.posY, 260.0f);
    // The box follows its node.
    const auto at = canvas->findComponentForNode (&fresh)->getPosition();
    EXPECT_NE (at, canvas->findComponentForNode (&first)->getPosition());
    EXPECT_NE (at, canvas->findComponentForNode (&second)->getPosition());
}

} // namespace orvel::test::canvasSyncTest
