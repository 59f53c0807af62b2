#pragma once

#include <juce_core/juce_core.h>

namespace orvel
{

/** One node preset as the preset manager lists it: the file's "Metadata" and the file itself.
    Copied freely; later calls act on its file. */
struct PresetInfo
{
    juce::String name, category, author, description;
    /** The "tags" text split at commas, each piece trimmed, empty pieces dropped. */
    juce::StringArray tags;
    bool favorite = false, isFactory = false;
    juce::File file;
    int nodeType = 0;
    juce::String internalType, transformerType, pluginIdentifier;
};

} // namespace orvel
