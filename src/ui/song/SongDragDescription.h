#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace orvel
{

/** The text a Song view library row carries while it is dragged: "orvel-song:", the library tab
    (0 States, 1 Scenes), ":" and the item's decimal index. */
struct SongDragDescription
{
    static constexpr const char* prefix = "orvel-song:";

    bool isScene = false;
    int index = 0;

    juce::String toText() const;

    /** Whether a drag source's description is one of the Song view's (it begins with the prefix),
        well formed or not: the view takes such drags and decides at the drop. */
    static bool isSongDrag (const juce::String& text);

    /** The description of a well-formed text: exactly three ":"-separated parts, the prefix, a tab
        of "0" or "1" and an index of 1 to 9 decimal digits. Anything else gives none. */
    static std::optional<SongDragDescription> parse (const juce::String& text);
};

} // namespace orvel
