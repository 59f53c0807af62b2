// Grouping and ungrouping from the window: Ctrl+G and Ctrl+Shift+G from any focus, the canvas
// menu's "Group Selection", the refusals in the status line, the selection afterwards and one
// undo step each.

#include "composition/nodes/GroupInputNode.h"
#include "composition/nodes/GroupNode.h"
#include "composition/nodes/GroupOutputNode.h"
#include "composition/sources/Pattern.h"
#include "ui/canvas/NodeComponent.h"
#include "ui/main/workspace/MainToolbar.h"
#include "ui/main/MainWindowFixture.h"
#include "ui/main/NodeCatalogue.h"

namespace orvel::test::mainComponentGroupingTest
{
namespace
{

// The accessors go through main on each call and keep nothing, so they follow the window's current
// project and canvas. The helpers act on the same window that the shortcuts and menu commands
// reach.
struct WindowGrouping : MainWindowFixture
{
    OrvelProject& project() { return main->getProject(); }
    NodeCanvas& canvas() { return *main->getCanvas(); }

    // Runs the window's own command and takes the last node of the project, which is the new one
    // because nodes are appended.
    CompositionNode* addPattern()
    {
        main->addPattern();
        return project().getNodes().back().get();
    }

    // Replaces the selection rather than adding to it. The nodes need their boxes by then, so a
    // test that changes the project directly has to refresh the canvas first.
    void select (std::initializer_list<CompositionNode*> nodes)
    {
        canvas().clearSelection();
        for (auto* node : nodes)
            canvas().addToSelection (canvas().findComponentForNode (node));
    }

    // Counts by dynamic_cast, so a class derived from NodeClass would be counted as well.
    template <typename NodeClass>
    int count() const
    {
        int n = 0;
        for (const auto& node : main->getProject().getNodes())
            n += dynamic_cast<NodeClass*> (node.get()) != nullptr ? 1 : 0;
        return n;
    }

    // Both keys are looked up by command, so the tests press whatever key the command is bound to
    // at the time.
    juce::KeyPress groupKey() { return main->getShortcutManager().getKeyPressForCommand ("groupNodes"); }
    juce::KeyPress ungroupKey() { return main->getShortcutManager().getKeyPressForCommand ("ungroupNode"); }
};

TEST_F (WindowGrouping, CtrlGFromTheToolbarGroupsAndCtrlShiftGUngroups)
{
    auto* first = addPattern();
    auto* second = addPattern();
    // A cable leaving the group: the Pattern feeds a transformer outside it.
    main->addTransformerOfKind ("Humanize");
    auto* outside = project().getNodes().back().get();
    // One connection is stored at both its ends, as an output of the Pattern and an input of the
    // transformer. Both halves are written by hand here because no window command makes this
    // cable.
    const NodeConnection cable { first->getId(), outside->getId(), 0, 0 };
    first->addOutputConnection (cable);
    outside->addInputConnection (cable);
    // Apart on the canvas, so that the group's box stands clear of the node it feeds.
    first->posX = second->posX = 200.0f;
    first->posY = 150.0f;
    second->posY = 350.0f;
    outside->posX = 700.0f;
    outside->posY = 250.0f;
    // Positions and cable were set straight on the nodes, so the canvas has to catch up. The
    // selection comes after it, to pick the boxes as they are once refreshed.
    main->refreshCanvas (true);
    select ({ first, second });

    // Any visible toolbar button that takes the keyboard will do; the point is that the focus is
    // away from the canvas when the shortcut is pressed. The focus may arrive late, so it is
    // waited for.
    auto* focusTarget = findChild<juce::Button> (main->getToolbar(), [] (juce::Button& b) { return b.isShowing() && b.getWantsKeyboardFocus(); });
    ASSERT_NE (focusTarget, nullptr);
    focusTarget->grabKeyboardFocus();
    ASSERT_TRUE (pumpUntil ([focusTarget] { return focusTarget->hasKeyboardFocus (false); }));

    ASSERT_TRUE (pressKey (*window, groupKey()));
    EXPECT_EQ (main->getStatusText(), "Grouped 2 nodes");
    ASSERT_EQ (count<GroupNode>(), 1);
    // One cable leaves the group and none enters it, so there is one Group Output node and no
    // Group Input node.
    EXPECT_EQ (count<GroupOutputNode>(), 1);
    EXPECT_EQ (count<GroupInputNode>(), 0);
    ASSERT_EQ (canvas().getSelectedBoxes().size(), 1u);
    auto* groupBox = canvas().getPrimarySelection();
    ASSERT_NE (groupBox, nullptr);
    EXPECT_NE (dynamic_cast<GroupNode*> (groupBox->getNode()), nullptr) << "the group alone is selected";
    EXPECT_TRUE (groupBox->getNode()->name.startsWith ("Group "));
    EXPECT_EQ (groupBox->getBodyLines()[0], "2 modules") << "the Group Output node is no module of its own";
    EXPECT_FALSE (canvas().findComponentForNode (first)->isVisible()) << "members show only inside the group";
    EXPECT_TRUE (main->canUndo());
    saveScreenshot (*main, "grouped-selection");

    focusTarget->grabKeyboardFocus();
    ASSERT_TRUE (pressKey (*window, ungroupKey()));
    EXPECT_EQ (main->getStatusText(), "Ungrouped 2 nodes");
    // Neither count can be negative, so a sum of 0 means that the group and its output node are
    // both gone.
    EXPECT_EQ (count<GroupNode>() + count<GroupOutputNode>(), 0);
    EXPECT_TRUE (linked (first, outside, 0)) << "the cable runs straight again";
    EXPECT_EQ (canvas().getSelectedBoxes().size(), 2u) << "the former members are selected";
    EXPECT_TRUE (canvas().findComponentForNode (first)->isVisible());

    // Each command was one undo step: undo brings the group back.
    main->undo();
    EXPECT_EQ (count<GroupNode>(), 1);
}

TEST_F (WindowGrouping, TheCanvasMenuItemGroups)
{
    auto* first = addPattern();
    auto* second = addPattern();
    select ({ first, second });
    // The id stands for a command on the current selection, not for a kind of node to add, so the
    // first two arguments stay empty.
    main->addNodeFromCatalogue ({}, {}, NodeCatalogue::groupSelectionId);
    EXPECT_EQ (main->getStatusText(), "Grouped 2 nodes");
    EXPECT_EQ (count<GroupNode>(), 1);
    EXPECT_EQ (first->groupId, second->groupId);
    // Needed beside the comparison above, since two ungrouped nodes with empty ids would be equal
    // too.
    EXPECT_TRUE (first->groupId.isNotEmpty());
}

TEST_F (WindowGrouping, RefusalsAreSaidInTheStatusLine)
{
    auto* pattern = addPattern();
    // Two boxes are selected, yet the command still asks for two or more: the Mixer does not count
    // towards the group, which leaves only the Pattern.
    select ({ main->getMixerNode(), pattern });
    const auto nodesBefore = project().getNodes().size();
    ASSERT_TRUE (pressKey (*window, groupKey()));
    EXPECT_EQ (main->getStatusText(), "Select 2+ nodes to group");
    EXPECT_EQ (project().getNodes().size(), nodesBefore);

    // A single selected node that is not a Group: the refusal concerns its kind, and the node
    // count shows that nothing was taken apart.
    select ({ pattern });
    main->ungroupSelectedNode();
    EXPECT_EQ (main->getStatusText(), "Select a Group node to ungroup");
    EXPECT_EQ (project().getNodes().size(), nodesBefore);
}

} // namespace
} // namespace orvel::test::mainComponentGroupingTest
