/*
 * Checks how a row of fixed-width items wraps when the content gets narrower, by collecting each
 * reported placement and comparing the whole list. The row offset is checked both as the result of
 * the placing pass and from the separate query, which must agree.
 */
#include "ui/widgets/ToolbarFlow.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvel::test::toolbarFlowTest
{

struct Placed
{
    size_t item;
    int x, y, width;
    bool operator== (const Placed&) const = default;
};

std::vector<Placed> flowOf (const ToolbarFlow& flow, int contentWidth, int& lastRow)
{
    std::vector<Placed> placed;
    lastRow = flow.flow (contentWidth, [&placed] (size_t i, int x, int y, int w) { placed.push_back ({ i, x, y, w }); });
    return placed;
}

TEST (ToolbarFlow, ItemsWrapIntoRowsAndAreCutToTheContent)
{
    const ToolbarFlow flow { { 100, 60, 80 } };
    struct Case
    {
        int contentWidth;
        std::vector<Placed> placed;
        int lastRow;
    };
    // Items sit 8 px apart and rows 36 px. In one row the last item ends at 100 + 8 + 60 + 8 + 80
    // = 256, so 255 wraps it. At 150 the first two would need 168, but the last two fit in 148.
    const Case cases[] = {
        { 400, { { 0, 0, 0, 100 }, { 1, 108, 0, 60 }, { 2, 176, 0, 80 } }, 0 },     // one row
        { 256, { { 0, 0, 0, 100 }, { 1, 108, 0, 60 }, { 2, 176, 0, 80 } }, 0 },     // the last item ends at the edge
        { 255, { { 0, 0, 0, 100 }, { 1, 108, 0, 60 }, { 2, 0, 36, 80 } }, 36 },     // one pixel short: a second row
        { 150, { { 0, 0, 0, 100 }, { 1, 0, 36, 60 }, { 2, 68, 36, 80 } }, 36 },
        { 90, { { 0, 0, 0, 90 }, { 1, 0, 36, 60 }, { 2, 0, 72, 80 } }, 72 },        // the wide item cut, a row each
        { 0, { { 0, 0, 0, 0 }, { 1, 0, 36, 0 }, { 2, 0, 72, 0 } }, 72 },            // no width: a row each, empty
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.contentWidth);
        int lastRow = -1;
        EXPECT_EQ (flowOf (flow, c.contentWidth, lastRow), c.placed);
        EXPECT_EQ (lastRow, c.lastRow);
        EXPECT_EQ (flow.lastRowOffset (c.contentWidth), c.lastRow);
    }
}

TEST (ToolbarFlow, AnEmptyToolbarPlacesNothing)
{
    const ToolbarFlow flow { {} };
    int lastRow = -1;
    EXPECT_TRUE (flowOf (flow, 300, lastRow).empty());
    // No items still means row offset 0.
    EXPECT_EQ (lastRow, 0);
    EXPECT_EQ (flow.size(), 0u);
}

} // namespace orvel::test::toolbarFlowTest
