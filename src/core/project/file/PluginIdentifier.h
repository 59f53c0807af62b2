#pragma once

#include <juce_core/juce_core.h>

namespace orvel
{

/** The three parts of a hosted plug-in's identifier text: format, name and unique id. */
struct PluginIdentifierParts
{
    juce::String format, name, uid;

    bool operator== (const PluginIdentifierParts& other) const
    {
        return format == other.format && name == other.name && uid == other.uid;
    }
};

/** Splits an identifier of the form format "-" name "-" file hash "-" unique id into its parts.
    The name may itself hold "-": the format ends at the first "-", the unique id starts after the
    last one and the file hash is dropped. A text with fewer than three "-" gives three empty
    parts. */
PluginIdentifierParts parsePluginIdentifier (const juce::String& identifier);

} // namespace orvel
