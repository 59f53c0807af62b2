// Group boxes on the canvas: the ports a collapsed group shows for the cables crossing its
// boundary, its size and text, the boundary boxes inside it, the proxy cables drawn at top level,
// cables dropped on a group box, and damaged member lists.

#include "composition/nodes/GroupInputNode.h"
#include "composition/nodes/GroupNode.h"
#include "composition/nodes/GroupOutputNode.h"
#include "core/project/ProjectTestSupport.h"
#include "ui/canvas/CanvasTestSupport.h"
#include "ui/canvas/boxes/GroupIONodeComponent.h"
#include "ui/canvas/boxes/GroupNodeComponent.h"

namespace orvel::test::groupBoxesTest
{

// A project with one group in it and a canvas showing that project. The engine is declared before
// the project built on it, and both before the canvas, so destruction runs the other way round:
// canvas, project, engine.
struct GroupBoxes : ::testing::Test
{
    ProjectEngine env;
    OrvelProject project { env.engine };
    NodeCanvas canvas { &project, nullptr };
    GroupNode* group = nullptr;

    GroupBoxes()
    {
        canvas.setSize (1600, 1000);
        group = static_cast<GroupNode*> (project.addNode (std::make_unique<GroupNode>()));
        group->name = "Drums";
    }

    // The boxes go while the project's nodes still exist; member destruction starts only after
    // this body.
    ~GroupBoxes() override { canvas.clear(); }

    // Hands a new node to the project, which owns it, and returns a plain pointer for wiring. The
    // canvas has no box for it until show() runs.
    template <typename NodeType = CanvasTestNode, typename... Args>
    NodeType* add (bool member, Args&&... args)
    {
        auto* node = static_cast<NodeType*> (project.addNode (std::make_unique<NodeType> (std::forward<Args> (args)...)));
        if (member)
        {
            // Membership is written on both sides: the node names its group and the group lists
            // the node's id.
            node->groupId = group->getIdText();
            group->addChild (node->getIdText());
        }
        return node;
    }

    // The cast result is checked with EXPECT because ASSERT can't be used in a function that
    // returns a value. Tests call this again after show() rather than trust an earlier reference.
    GroupNodeComponent& groupBox()
    {
        auto* box = dynamic_cast<GroupNodeComponent*> (canvas.findComponentForNode (group));
        EXPECT_NE (box, nullptr);
        return *box;
    }

    // Run this after adding nodes or cables: the first call makes the boxes, the second sorts out
    // which of them are visible at the current level.
    void show()
    {
        canvas.showGraph (project.getNodes());
        canvas.updateGroupVisibility();
    }
};

// The chain is pattern, first, second, instrument. Two of its three cables cross the group's
// boundary, one inwards and one outwards, so the box gets one input and one output.
TEST_F (GroupBoxes, MembersWithoutBoundaryNodesGiveOnePortPerCrossingCable)
{
    auto* pattern = add (false, 0, "Outside Pattern");
    auto* instrument = add (false, 4, "Outside Synth");
    auto* first = add (true, 3, "Humanise");
    auto* second = add (true, 3, "Scale Lock");
    connect (*pattern, 0, *first, 0);
    connect (*first, 0, *second, 0);   // inside: no port
    connect (*second, 0, *instrument, 0);
    show();

    auto& box = groupBox();
    EXPECT_EQ (box.getNumInputs(), 1);
    EXPECT_EQ (box.getNumOutputs(), 1);
    EXPECT_EQ (box.getBounds().getWidth(), 160);
    // Heights in these tests fit 18 per port of the larger side plus 30, but at least 70. One port
    // gives 48, so the minimum applies.
    EXPECT_EQ (box.getHeight(), 70);
    ASSERT_EQ (box.getExternalInputs().size(), 1u);
    EXPECT_EQ (box.getExternalInputs()[0].outside, pattern);
    EXPECT_EQ (box.getExternalInputs()[0].inside, first);
    ASSERT_EQ (box.getExternalOutputs().size(), 1u);
    EXPECT_EQ (box.getExternalOutputs()[0].outside, instrument);
    EXPECT_EQ (box.getBodyLines(), juce::StringArray ({ "2 modules", "Double-click to explore" }));

    // Proxy cables join the outside boxes to the group box at top level only.
    ASSERT_EQ (canvas.getGroupCables().size(), 2u);
    // The incoming proxy comes first in the list and the outgoing one second, and the checks by
    // index depend on that order.
    EXPECT_EQ (canvas.getGroupCables()[0]->getSourceBox(), canvas.findComponentForNode (pattern));
    EXPECT_EQ (canvas.getGroupCables()[0]->getDestinationBox(), &box);
    EXPECT_EQ (canvas.getGroupCables()[1]->getSourceBox(), &box);
    EXPECT_EQ (canvas.getGroupCables()[1]->getDestinationBox(), canvas.findComponentForNode (instrument));
    canvas.enterGroupView (group->getIdText());
    EXPECT_TRUE (canvas.getGroupCables().empty()) << "no proxies inside the group";
    canvas.exitGroupView();
    EXPECT_EQ (canvas.getGroupCables().size(), 2u);
}

TEST_F (GroupBoxes, AGroupInputsHighestPortSetsTheInputCount)
{
    auto* groupInput = add<GroupInputNode> (true);
    auto* a = add (false, 0, "A");
    auto* b = add (false, 0, "B");
    auto* inside = add (true, 6, "Inside Rhythm"); // takes control cables
    connect (*a, 0, *groupInput, 0);
    connect (*b, 0, *groupInput, 3);
    connect (*groupInput, 3, *inside, 0);
    show();

    auto& box = groupBox();
    // The count is the highest cabled port plus one, 3 + 1 = 4, not the number of cables. The list
    // of external inputs holds the two cables only, so its index is not a port number.
    EXPECT_EQ (box.getNumInputs(), 4);
    EXPECT_EQ (box.getExternalInputs().size(), 2u) << "two links, inputs 0 and 1";
    EXPECT_EQ (box.getInputPortKind (2), PortKind::notes) << "no cable leaves the Group Input on port 2";
    EXPECT_EQ (box.getInputPortKind (3), PortKind::control) << "the kind its cable on port 3 goes into";
    EXPECT_EQ (box.getHeight(), 102);
    // One below the range, the first port past the four inputs, and one far beyond. The group has
    // no outputs here, so for the output side these are out of range too.
    for (const int outside : { -1, 4, 1000 })
    {
        EXPECT_EQ (box.getInputPortKind (outside), PortKind::notes) << outside;
        EXPECT_EQ (box.getOutputPortKind (outside), PortKind::notes) << outside;
    }
}

TEST_F (GroupBoxes, HeightGrowsWithTheLargerSideAndTheTextCountsModules)
{
    // 3 ports give 18 * 3 + 30 = 84 and 4 give 102; 2 would give 66 and is raised to 70. The case
    // with 0 ports has a Group Output without cables, which adds no port to the group box.
    struct Case { int ports; int height; };
    for (const auto c : { Case { 0, 70 }, Case { 2, 70 }, Case { 3, 84 }, Case { 4, 102 } })
    {
        auto* groupOutput = add<GroupOutputNode> (true);
        auto* target = add (false, 4, "Target");
        for (int p = 0; p < c.ports; ++p)
            connect (*groupOutput, p, *target, p);
        show();
        EXPECT_EQ (groupBox().getNumOutputs(), c.ports);
        EXPECT_EQ (groupBox().getHeight(), c.height) << c.ports << " ports";
        // The boxes are cleared before the nodes they show are removed from the project.
        canvas.clear();
        const juce::String groupOutputId = groupOutput->getIdText(); // the node goes with removeNode
        project.removeNode (target);
        project.removeNode (groupOutput);
        // The group keeps ids, not pointers, so the entry is taken out by its copied id and the
        // next pass starts from an empty group.
        group->removeChild (groupOutputId);
    }

    show();
    // The empty group reads "0 modules" and a single member drops the plural.
    EXPECT_EQ (groupBox().getBodyLines()[0], "0 modules");
    add (true, 0, "Only");
    show();
    EXPECT_EQ (groupBox().getBodyLines()[0], "1 module");
}

TEST_F (GroupBoxes, BoundaryBoxesCountTheirPortsAndGrowOnTheNextFrame)
{
    auto* groupInput = add<GroupInputNode> (true);
    auto* inside = add (true, 3, "Inside");
    show();
    auto* box = dynamic_cast<GroupIONodeComponent*> (canvas.findComponentForNode (groupInput));
    ASSERT_NE (box, nullptr);
    EXPECT_TRUE (box->isInputSide());
    // A boundary box shows one port even with no cable, so that there is something to connect to.
    EXPECT_EQ (box->getNumOutputs(), 1);
    EXPECT_EQ (box->getNumInputs(), 0);
    EXPECT_EQ (box->getBodyLines()[0], "1 port to group");
    EXPECT_EQ (box->getHeight(), 50);

    connect (*groupInput, 0, *inside, 0);
    // Port 1 is skipped, yet the highest port, 2, makes the count 3. The text is worked out on
    // request and changes at once.
    connect (*groupInput, 2, *inside, 0);
    EXPECT_EQ (box->getBodyLines()[0], "3 ports to group");
    EXPECT_EQ (box->getHeight(), 50) << "resized on the next frame, not before";
    // The tick applies the new height: 18 * 3 + 30 = 84. One port would give 48, which is why the
    // box stood at its minimum of 50 before.
    box->tick (1.0f / 60.0f);
    EXPECT_EQ (box->getHeight(), 84);
    EXPECT_EQ (box->getWidth(), 140);

    auto* groupOutput = add<GroupOutputNode> (true);
    show();
    auto* outBox = dynamic_cast<GroupIONodeComponent*> (canvas.findComponentForNode (groupOutput));
    ASSERT_NE (outBox, nullptr);
    // On the output side the ports are inputs of the box, since members feed the Group Output from
    // inside.
    EXPECT_EQ (outBox->getNumInputs(), 1);
    EXPECT_EQ (outBox->getNumOutputs(), 0);
    EXPECT_EQ (outBox->getBodyLines()[0], "1 port to outside");
}

TEST_F (GroupBoxes, ACableDroppedOnAGroupBoxLandsOnItsGroupInputsLowestFreePort)
{
    auto* groupInput = add<GroupInputNode> (true);
    auto* inside = add (true, 3, "Inside");
    auto* a = add (false, 0, "A");
    auto* b = add (false, 0, "B");
    connect (*a, 0, *groupInput, 0);
    connect (*groupInput, 0, *inside, 0);
    // Port 1 already has a cable on its inner side. That doesn't make it taken: only cables
    // arriving from outside count, so b can land there.
    connect (*groupInput, 1, *inside, 0);
    show();

    canvas.beginCableDrag (canvas.findComponentForNode (b), 0);
    // The drop names port 0, which a holds, so the landing port comes from the search for a free
    // one and not from this argument.
    canvas.completeConnectionDrag (&groupBox(), 0);
    ASSERT_EQ (groupInput->getInputs().size(), 2u);
    EXPECT_EQ (groupInput->getInputs()[1].sourceId, b->getId());
    EXPECT_EQ (groupInput->getInputs()[1].targetPort, 1) << "port 0 is taken";
    // The new cable is recorded at both ends, in the source's outputs as well as in the Group
    // Input's inputs.
    EXPECT_TRUE (b->getOutputs().size() == 1 && b->getOutputs()[0].targetId == groupInput->getId());
    EXPECT_EQ (groupBox().getExternalInputs().size(), 2u) << "the proxy cables were rebuilt";
    EXPECT_EQ (canvas.getGroupCables().size(), 2u);
}

TEST_F (GroupBoxes, DraggingAGroupBoxMovesItsHiddenMembers)
{
    auto* inside = add (true, 3, "Inside");
    inside->posX = 300.0f;
    inside->posY = 200.0f;
    show();
    auto& box = groupBox();
    EXPECT_FALSE (canvas.findComponentForNode (inside)->isVisible());

    // Moving the component alone leaves the members where they are. nodeMoved passes the offset
    // on: 300 + 40 = 340 and 200 - 10 = 190.
    box.setTopLeftPosition (box.getPosition() + juce::Point<int> (40, -10));
    canvas.nodeMoved (&box);
    EXPECT_FLOAT_EQ (inside->posX, 340.0f);
    EXPECT_FLOAT_EQ (inside->posY, 190.0f);
}

// The list holds the group itself, an unknown id and a second group that points back. A walk that
// didn't remember visited groups would never end, so show() returning is part of the test.
TEST_F (GroupBoxes, DamagedMemberListsAreWalkedOnceAndPortsStayInRange)
{
    auto* member = add (true, 3, "Member");
    auto* outside = add (false, 0, "Outside");
    connect (*outside, 0, *member, 0);
    group->addChild (group->getIdText());                   // the group itself
    group->addChild (juce::Uuid().toString());               // a node that does not exist
    auto* other = add<GroupNode> (true);                    // a group listing this one back
    other->addChild (group->getIdText());
    auto* groupOutput = add<GroupOutputNode> (true);
    auto* target = add (false, 4, "Target");
    // Highest port plus one would ask for over a thousand million ports, and 18 pixels for each
    // would not fit in an int. Both the group box and the boundary box must cap the count at
    // maxPorts.
    connect (*groupOutput, 1 << 30, *target, 0);              // a port far outside the model's range
    show();

    auto& box = groupBox();
    EXPECT_EQ (box.getNumOutputs(), GroupNodeComponent::maxPorts);
    EXPECT_LE (box.getHeight(), 18 * GroupNodeComponent::maxPorts + 30);
    auto* ioBox = dynamic_cast<GroupIONodeComponent*> (canvas.findComponentForNode (groupOutput));
    ASSERT_NE (ioBox, nullptr);
    EXPECT_EQ (ioBox->getPortsInUse(), GroupNodeComponent::maxPorts);
}

} // namespace orvel::test::groupBoxesTest
