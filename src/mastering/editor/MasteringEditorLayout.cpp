/*
 * Computes where each part of the editor goes from its size and a few state flags, and paints the
 * background with a line under the tabs. Space is handed out in order: the header, the status line
 * at the bottom, then the tabs and the content between them. Each block takes at most what is
 * left, so in a small editor the later blocks shrink towards 0. compute() works only from its
 * input, so the same input gives the same layout, and a last pass clips the bounds to the editor.
 */
#include "mastering/editor/MasteringEditorLayout.h"

#include "mastering/editor/EditorLook.h"

#include <algorithm>
#include <cmath>

namespace orvel::mastering
{
namespace
{
using Rect = juce::Rectangle<int>;
using Placement = MasteringEditorLayout::Placement;

int layoutNonNegative (int v) noexcept
{
    return std::max (0, v);
}

/** A rectangle whose size that would be negative becomes 0. */
Rect layoutRect (int x, int y, int w, int h) noexcept
{
    return { x, y, layoutNonNegative (w), layoutNonNegative (h) };
}

/** The rectangle inset by d at the left and right, never negative. */
Rect layoutInsetSides (Rect r, int d) noexcept
{
    // The shift stops at half the width so that a narrow rectangle collapses within itself. With d
    // = 2, a width of 100 becomes 96 starting 2 further right, and a width of 3 becomes 0 starting
    // 1 further right.
    return layoutRect (r.getX() + std::min (d, r.getWidth() / 2), r.getY(), r.getWidth() - 2 * d, r.getHeight());
}

// Marks the place as visible whatever its size, so an area squeezed to 0 still counts as shown.
Placement layoutShown (Rect r) noexcept
{
    return { r, true };
}

/** Moves and shrinks a rectangle so that it lies inside a W x H editor. */
Rect layoutInside (Rect r, int W, int H) noexcept
{
    // The left and top edges are clamped first and then serve as lower bounds for the right and
    // bottom, so no size turns negative. In a width of 100, a rectangle from 90 to 130 becomes 90
    // to 100, and one starting at 120 becomes empty at 100.
    const int x = std::clamp (r.getX(), 0, W);
    const int y = std::clamp (r.getY(), 0, H);
    const int right = std::clamp (r.getRight(), x, W);
    const int bottom = std::clamp (r.getBottom(), y, H);
    return { x, y, right - x, bottom - y };
}
} // namespace

// A width below 632 needs 112 because the power row moves under the title. At 800 x 700 the result
// is 76, and at 500 x 100 it is 84, all that is left inside the margins. The two thresholds are
// repeated in compute() and must stay the same there.
int MasteringEditorLayout::headerHeightFor (int width, int height) noexcept
{
    const bool big = height >= 600;
    const bool wide = width - 32 >= 600;
    const int ih = layoutNonNegative (height - 16 - (big ? 4 : 0));
    return std::min (wide ? (big ? 76 : 70) : 112, ih);
}

// The deck takes 38 percent of the height r, but at least 116, and never more than half of r or
// 202. So 400 gives 152, 200 gives 100 because half wins over the minimum, and 600 gives 202.
int MasteringEditorLayout::chainDeckHeightFor (int r) noexcept
{
    r = layoutNonNegative (r);
    const int n = (int) std::lround (0.38 * r);
    return std::min ({ std::max (n, 116), r / 2, r, 202 });
}

MasteringEditorLayout MasteringEditorLayout::compute (const Input& in)
{
    MasteringEditorLayout out;

    // Negative sizes become 0, and the upper bound leaves ample room for the sums below to stay
    // within an int.
    const int W = std::clamp (in.width, 0, 1 << 24);
    const int H = std::clamp (in.height, 0, 1 << 24);
    const bool big = H >= 600;
    const bool wide = W - 32 >= 600;
    const int iw = layoutNonNegative (W - 32);
    // The vertical margins are 10 above and below in a big editor and 8 otherwise, which matches
    // the value of top.
    const int ih = layoutNonNegative (H - 16 - (big ? 4 : 0));
    const int top = big ? 10 : 8;
    const int left = 16;
    const int right = left + iw;
    const int hh = headerHeightFor (W, H);
    const int headerBottom = top + hh;
    // The height not yet given away. It starts at 0 or more because the header is limited to ih,
    // and it stays so because each later block takes no more than rest.
    int rest = ih - hh;

    // Header: title and open button, the power and Deep Mastering row, then quality, meters and trim.
    const int tw = std::min (wide ? 138 : 100, iw);
    const int th = std::min (hh, 32);
    out.title = layoutShown (layoutRect (left, top, tw, th));
    const int ow = std::min (iw - tw, 148);
    // At 38 the button is taller than the title row, but it ends before the row below starts. In a
    // wide, big editor it spans 7 to 45 and the next row begins at 50.
    out.openButton = layoutShown (layoutRect (right - ow, big ? 7 : 5, ow, 38));

    Rect row2;
    // A wide editor fits this row between the title and the open button: 482 pixels at a width of
    // 800. A narrow one gives it a line of its own across the full width.
    if (wide)
        row2 = layoutRect (left + tw, top, iw - tw - ow, th);
    else
    {
        const int gap = std::min (hh - th, 4);
        row2 = layoutRect (left, top + th + gap, iw, std::min (hh - th - gap, 32));
    }
    {
        // x and remaining move together so that the pieces never overlap. A row of 200 gives the
        // power button 146, the gap 12 and the second button the last 42.
        int x = row2.getX();
        int remaining = row2.getWidth();
        const int powerWidth = std::min (remaining, 146);
        out.powerButton = layoutShown (layoutRect (x, row2.getY(), powerWidth, row2.getHeight()));
        x += powerWidth;
        remaining -= powerWidth;
        const int gap = std::min (remaining, 12);
        x += gap;
        remaining -= gap;
        out.deepMasteringButton = layoutShown (layoutRect (x, row2.getY(), std::min (remaining, 138), row2.getHeight()));
    }

    const int row2Bottom = wide ? top + th : row2.getBottom();
    const int headerLeft = layoutNonNegative (headerBottom - row2Bottom);
    // The third row lives on what the header has left. At 800 x 700 that is 44: a gap of 8, then
    // the full 32 for the controls.
    const int gap3 = std::min ((big || ! wide) ? 8 : 6, headerLeft);
    const int h3 = std::min (headerLeft - gap3, 32);
    const int y3 = row2Bottom + gap3;
    {
        int x = left;
        int remaining = iw;
        const int qualityLabelWidth = std::min (remaining, 48);
        out.qualityLabel = layoutShown (layoutRect (x, y3, qualityLabelWidth, h3));
        x += qualityLabelWidth;
        remaining -= qualityLabelWidth;
        const int boxWidth = std::min (remaining, 122);
        out.qualityBox = layoutShown (layoutRect (x, y3, boxWidth, h3));
        x += boxWidth;
        remaining -= boxWidth;
        const int gap = std::min (remaining, 16);
        x += gap;
        remaining -= gap;

        // The meters appear only where the trim still fits beside them: 420 less 238 leaves 182,
        // above the 150 that the trim needs.
        if (remaining >= 420)
        {
            out.meterStrip = layoutShown (layoutRect (right - 238, y3, 238, h3));
            remaining -= 238;
        }

        // Label and slider share one flag, so neither is shown without the other. At the limit of
        // 150 the slider is 81 wide.
        const bool trimShown = remaining >= 150;
        const int labelWidth = std::min (remaining, 65);
        out.inputTrimLabel = { layoutRect (x, y3, labelWidth, h3), trimShown };
        out.inputTrimSlider = { layoutRect (x + labelWidth + 2, y3 + 1, remaining - labelWidth - 4, h3 - 2), trimShown };
    }

    // Status line at the bottom, with the Cancel button at its right while it is shown.
    const int sh = std::min (rest, big ? 26 : 24);
    const int statusY = headerBottom + rest - sh;
    rest -= sh;
    int cw = 0;
    if (in.cancelShown)
    {
        // The label below gives up this width, so its text does not run under the button.
        cw = std::min (iw, 78);
        out.cancelButton = layoutShown (layoutRect (right - cw + 2, statusY, cw - 4, sh));
    }
    out.statusLabel = layoutShown (layoutRect (20, statusY + 3, (iw - cw) - 8, sh - 6));

    const bool open = in.editorOpen;
    const bool chain = open && in.currentTab == 0;
    const int module = in.selectedModule;

    if (! open)
    {
        const int dh = std::min (rest, 45);
        out.descriptionLabel = layoutShown (layoutRect (21, headerBottom + 1, iw - 10, dh - 2));
        // The closed editor uses the maximizer display whichever module is selected; it is the
        // same one that module 6 uses in the Chain view.
        out.maximizerDisplay = layoutShown (layoutRect (18, headerBottom + dh + 2, iw - 4, rest - dh - 4));
    }
    else
    {
        int y = headerBottom;
        const int tbh = std::min (rest, big ? 36 : 28);
        out.tabHeaderArea = layoutRect (left, y, iw, tbh);
        {
            int x = left;
            int free = iw;
            for (auto& tab : out.tabs)
            {
                // A tab takes a quarter of the width but no more than 114. At an inner width of
                // 768 the four tabs fill 456 from the left, while the header area itself spans the
                // full width for the line painted under it.
                const int slotWidth = std::min ({ iw / 4, free, 114 });
                tab = layoutShown (layoutInsetSides (layoutRect (x, y, slotWidth, tbh), 2));
                x += slotWidth;
                free -= slotWidth;
            }
        }
        y += tbh;
        rest -= tbh;
        const int tabGap = std::min (rest, big ? 10 : 6);
        y += tabGap;
        rest -= tabGap;

        if (! chain)
        {
            out.deckViewport = layoutShown (layoutRect (left, y, iw, rest));
        }
        else
        {
            const int tilesHeight = std::min (rest, big ? 52 : 42);
            {
                int x = left;
                int free = iw;
                for (size_t i = 0; i < out.moduleTiles.size(); ++i)
                {
                    // The last tile takes whatever the integer division leaves over. With seven
                    // tiles in 768, six get 109 and the last gets 114, so the row ends flush.
                    const int tileWidth = i + 1 < out.moduleTiles.size() ? std::min (free, iw / 7) : free;
                    out.moduleTiles[i] = layoutShown (layoutRect (x, y, tileWidth, tilesHeight));
                    x += tileWidth;
                    free -= tileWidth;
                }
            }
            y += tilesHeight;
            rest -= tilesHeight;
            const int tileGap = std::min (rest, big ? 6 : 4);
            y += tileGap;
            rest -= tileGap;

            const int ch = std::min (rest, big ? 34 : 28);
            const int areaX = 17;
            const int areaWidth = layoutNonNegative (iw - 2);
            const int cy = y + 1;
            const int cHeight = ch - 2;
            int freeLeft = areaX;                 // first pixel not taken from the left
            int freeRight = areaX + areaWidth;    // first pixel taken from the right
            // The two helpers close in on each other from both ends and never take more than lies
            // between them. The inset comes out of the slot, so a request for 124 with an inset of
            // 2 gives a button of 120.
            auto takeLeft = [&] (int wanted, int inset)
            {
                const int slotWidth = std::min (freeRight - freeLeft, wanted);
                const auto r = layoutInsetSides (layoutRect (freeLeft, cy, slotWidth, cHeight), inset);
                freeLeft += slotWidth;
                return r;
            };
            auto takeRight = [&] (int wanted, int inset)
            {
                const int slotWidth = std::min (freeRight - freeLeft, wanted);
                freeRight -= slotWidth;
                return layoutInsetSides (layoutRect (freeRight, cy, slotWidth, cHeight), inset);
            };

            if (in.proposalPreview)
            {
                // The first slot taken from the right is the outermost, so this button sits at the
                // edge and the next one to its left.
                out.returnToCurrentButton = layoutShown (takeRight (142, 2));
                out.applyProposalButton = layoutShown (takeRight (124, 2));
                out.moduleCaption = layoutShown (layoutRect (areaX + 8, cy, (freeRight - 8) - (areaX + 8), cHeight));
            }
            else
            {
                out.moduleOnButton = layoutShown (takeLeft (124, 2));
                out.lockButton = layoutShown (takeLeft (124, 2));
                // Taken before the "<" button so that ">" ends up at the far right.
                out.moveLaterButton = layoutShown (takeRight (28, 1));
                out.moveEarlierButton = layoutShown (takeRight (28, 1));
                out.moduleCaption = layoutShown (layoutRect (freeLeft + 8, cy, (freeRight - 8) - (freeLeft + 8), cHeight));
            }
            y += ch;
            rest -= ch;

            const int r = rest;
            // The deck sits at the bottom and the display gets the rest less 3 pixels above and
            // below. At 800 x 700 in the Chain view r is 440, so the deck gets 167 and the display
            // 267.
            const int dk = chainDeckHeightFor (r);
            const auto displayBounds = layoutRect (17, y + 3, iw - 2, r - dk - 6);
            Placement* display = nullptr;
            // At most one display is placed. Modules 1, 2 and 4 share the character display; a
            // module outside 0 to 6 places none, and the deck keeps its position all the same.
            switch (module)
            {
                case 0: display = &out.eqDisplay; break;
                case 1: case 2: case 4: display = &out.characterDisplay; break;
                case 3: display = &out.dynamicsDisplay; break;
                case 5: display = &out.imagerDisplay; break;
                case 6: display = &out.maximizerDisplay; break;
                default: break;
            }
            if (display != nullptr)
                *display = layoutShown (displayBounds);
            out.deckViewport = layoutShown (layoutRect (left, y + r - dk, iw, dk));
        }
    }

    out.deckChainMode = chain;
    // The rows leave room for the scroll bar but do not go below 180, even where the viewport is
    // narrower than that.
    out.deckWidth = std::max (out.deckViewport.bounds.getWidth() - in.scrollBarThickness, 180);

    // Degenerate sizes (tiny, zero or negative editors) may push fixed offsets past the edges.
    for (auto* p : { &out.title, &out.openButton, &out.powerButton, &out.deepMasteringButton, &out.qualityLabel, &out.qualityBox,
                     &out.meterStrip, &out.inputTrimLabel, &out.inputTrimSlider, &out.statusLabel, &out.cancelButton,
                     &out.descriptionLabel, &out.moduleOnButton, &out.lockButton, &out.moveEarlierButton, &out.moveLaterButton,
                     &out.applyProposalButton, &out.returnToCurrentButton, &out.moduleCaption, &out.eqDisplay,
                     &out.characterDisplay, &out.dynamicsDisplay, &out.imagerDisplay, &out.maximizerDisplay, &out.deckViewport })
        p->bounds = layoutInside (p->bounds, W, H);
    for (auto& p : out.tabs)
        p.bounds = layoutInside (p.bounds, W, H);
    for (auto& p : out.moduleTiles)
        p.bounds = layoutInside (p.bounds, W, H);
    out.tabHeaderArea = layoutInside (out.tabHeaderArea, W, H);
    return out;
}

void MasteringEditorLayout::paintBackground (juce::Graphics& g, const juce::Component& editor, juce::Rectangle<int> tabHeaderArea)
{
    g.fillAll (editorLook::windowBackground (editor));
    // compute() fills in the tab area only for an open editor, so an empty area means there is no
    // line to draw.
    if (tabHeaderArea.getWidth() > 0 && tabHeaderArea.getHeight() > 0)
    {
        g.setColour (editorLook::hairline (editor));
        // The line is the last pixel row inside the area: one that starts at 86 and is 36 high
        // gets it at 121.
        g.fillRect (tabHeaderArea.getX(), tabHeaderArea.getBottom() - 1, tabHeaderArea.getWidth(), 1);
    }
}

} // namespace orvel::mastering
