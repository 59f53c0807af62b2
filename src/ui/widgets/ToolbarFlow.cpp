/*
 * Places toolbar items from left to right, wrapping as needed; measuring runs the same pass with
 * an empty callback, so it agrees with the layout.
 */
#include "ui/widgets/ToolbarFlow.h"

#include <juce_core/juce_core.h>

#include <utility>

namespace orvel
{

ToolbarFlow::ToolbarFlow (std::vector<int> itemWidths) : widths (std::move (itemWidths)) {}

int ToolbarFlow::flow (int contentWidth, const std::function<void (size_t, int, int, int)>& place) const
{
    int x = 0, y = 0;
    for (size_t i = 0; i < widths.size(); ++i)
    {
        const int w = juce::jmin (contentWidth, widths[i]);
        // With content width 100, items of 40 and 50 end at 98; a third of 60 would start at 106,
        // so it wraps to y = 36.
        if (x != 0 && x + w > contentWidth)
        {
            y += rowStep;
            x = 0;
        }
        place (i, x, y, w);
        x += w + gap;
    }
    return y;
}

int ToolbarFlow::lastRowOffset (int contentWidth) const
{
    return flow (contentWidth, [] (size_t, int, int, int) {});
}

} // namespace orvel
