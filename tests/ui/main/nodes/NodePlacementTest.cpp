// Where new nodes go and what they are called, through the node actions' placement on a small
// project and canvas.

#include "ui/main/nodes/NodeActionsFixture.h"
#include "ui/main/nodes/NodePlacement.h"

#include "composition/sources/Pattern.h"

namespace orvel::test::nodePlacementTest
{

using NodePlacing = NodeActionsFixture;

// Numbers are counted for each base name on its own: "Pattern 1" does not stop "Rhythm" from using
// 1, only "Rhythm 1" does. A gap is filled first, so 1 and 3 taken gives 2, and a bare "Pattern"
// takes no number, so "Pattern 1" is still free.
TEST_F (NodePlacing, ANewNameTakesTheLowestNumberNoNodeHas)
{
    struct Case { std::vector<const char*> taken; const char* base; const char* expected; };
    const std::vector<Case> cases = { { {}, "Pattern", "Pattern 1" },
                                      { { "Pattern 1", "Pattern 2" }, "Pattern", "Pattern 3" },
                                      { { "Pattern 1", "Pattern 3" }, "Pattern", "Pattern 2" },
                                      { { "Pattern 1", "Rhythm 1" }, "Rhythm", "Rhythm 2" },
                                      { { "Pattern" }, "Pattern", "Pattern 1" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        canvas->clear();
        project->clearProject();
        // The nodes are Patterns even when they are called "Rhythm 1", so the result depends on
        // the names and not on the kind of node.
        for (const auto* name : c.taken)
            addShown<Pattern> (name, 0.0f, 0.0f);
        EXPECT_EQ (actions.placement().makeNodeName (c.base), juce::String (c.expected));
    }
}

TEST_F (NodePlacing, ANewNodeGoesRightOfTheSelectedBoxOrCascadesWithoutASelection)
{
    const auto first = actions.placement().getPositionForNewNode();
    // The box is put exactly where the first call proposed, so a second call that gave the same
    // place would cover it.
    addShown<Pattern> ("Pattern 1", first.x, first.y);
    const auto second = actions.placement().getPositionForNewNode();
    EXPECT_NE (first, second) << "the second does not cover the first";

    auto& selected = addShown<Pattern> ("Lead", 200.0f, 300.0f);
    auto* box = canvas->findComponentForNode (&selected);
    ASSERT_NE (box, nullptr);
    canvas->selectOnly (box);
    const auto beside = actions.placement().getPositionForNewNode();
    // The new node starts 40 to the right of the selected box's right edge, at the same height.
    // The width is read from the real box: one 180 wide would give 200 + 180 + 40 = 420.
    EXPECT_FLOAT_EQ (beside.x, 200.0f + (float) box->getWidth() + 40.0f);
    EXPECT_FLOAT_EQ (beside.y, 300.0f);
}

} // namespace orvel::test::nodePlacementTest
