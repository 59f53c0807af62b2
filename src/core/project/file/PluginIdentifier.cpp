/*
 * Splits a plug-in identifier by peeling two fields off its right end and the format off its left,
 * leaving inner hyphens in the name.
 */
#include "core/project/file/PluginIdentifier.h"

namespace orvel
{

PluginIdentifierParts parsePluginIdentifier (const juce::String& identifier)
{
    const auto withoutUid = identifier.upToLastOccurrenceOf ("-", false, false);
    // Without a hyphen upToLastOccurrenceOf returns the whole text, hence the containsChar test.
    if (withoutUid.isEmpty() || ! identifier.containsChar ('-'))
        return {};

    const auto formatAndName = withoutUid.upToLastOccurrenceOf ("-", false, false);
    if (formatAndName.isEmpty() || ! withoutUid.containsChar ('-') || ! formatAndName.containsChar ('-'))
        return {};

    // "VST3-My-Synth-1a-2b" gives "VST3", "My-Synth" and "2b".
    PluginIdentifierParts parts;
    parts.uid = identifier.fromLastOccurrenceOf ("-", false, false);
    parts.format = formatAndName.upToFirstOccurrenceOf ("-", false, false);
    parts.name = formatAndName.fromFirstOccurrenceOf ("-", false, false);
    return parts;
}

} // namespace orvel
