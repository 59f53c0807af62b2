#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace orvel
{

/** The flow of a toolbar of fixed-width items that wraps into further rows when its content is
    too narrow for one: items are `itemHeight` high and `gap` apart, rows `rowStep` apart, and an
    item wider than the content is cut to the content's width. A row always takes its first item. */
class ToolbarFlow
{
public:
    static constexpr int itemHeight = 28, gap = 8, rowStep = 36;

    /** The items' widths in flow order. */
    explicit ToolbarFlow (std::vector<int> itemWidths);

    /** Calls place (item, x, y, width) for each item in order, x and y relative to the content's
        top left; returns the y of the last row. */
    int flow (int contentWidth, const std::function<void (size_t item, int x, int y, int width)>& place) const;
    /** The y offset of the last row (0, 36, 72 ...) for a content width. */
    int lastRowOffset (int contentWidth) const;

    size_t size() const noexcept { return widths.size(); }

private:
    std::vector<int> widths;
};

} // namespace orvel
