#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <optional>

namespace orvel
{

/** A text font for custom-drawn components, by style and height: the embedded Inter Regular,
    or Inter Bold when the style flags are not 0 (callers pass 0 plain or 1 bold). Fonts whose
    height is a whole number of quarter pixels below 16384 are remembered in a process-wide
    128-slot table of their own, so paint code that asks for the same few fonts on every repaint
    builds each once (at the whole quarter height, so a height within 0.001 of one gets that
    font); other heights are built on every call. Any thread. */
juce::Font getCachedFont (int styleFlags, float height);

/** The table key of a request: four times the height, with bit 16 set for a bold request;
    nothing when the request is never cached. */
std::optional<std::uint32_t> cachedFontKey (int styleFlags, float height) noexcept;

/** Whether the table holds the font of that request now (diagnostics and tests). */
bool isCachedFontStored (int styleFlags, float height);

/** Empties the table; called when the embedded faces are released. */
void clearCachedFonts();

} // namespace orvel
