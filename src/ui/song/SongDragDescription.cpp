/*
 * Turns a library drag into a short text and back, so that a row and its drop target share nothing
 * but a string.
 */
#include "ui/song/SongDragDescription.h"

namespace orvel
{

juce::String SongDragDescription::toText() const
{
    return juce::String (prefix) + (isScene ? "1" : "0") + ":" + juce::String (index);
}

bool SongDragDescription::isSongDrag (const juce::String& text)
{
    return text.startsWith (prefix);
}

std::optional<SongDragDescription> SongDragDescription::parse (const juce::String& text)
{
    if (! isSongDrag (text))
        return std::nullopt;
    const auto parts = juce::StringArray::fromTokens (text, ":", {});
    if (parts.size() != 3)
        return std::nullopt;
    const auto& tab = parts[1];
    const auto& index = parts[2];
    // Nine digits at most keep getIntValue within an int. "orvel-song:1:12" splits into three
    // parts and gives a scene with index 12.
    if ((tab != "0" && tab != "1") || index.isEmpty() || index.length() > 9 || ! index.containsOnly ("0123456789"))
        return std::nullopt;
    return SongDragDescription { tab == "1", index.getIntValue() };
}

} // namespace orvel
