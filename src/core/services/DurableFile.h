#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

namespace orvel
{

/** Forces a file's data to permanent storage; true when the request succeeded. */
bool syncFileToDisk (const juce::File& file);

/** Writes the bytes into a temporary file beside the target, forces it to disk and only then
    lets it replace the target, so the target is always either the old or the new content.
    Returns true when the target now holds exactly these bytes; on failure the old target is
    untouched and no temporary file is left behind. Nothing is logged here. */
bool writeFileDurably (const juce::File& target, const void* data, size_t numBytes);

/** writeFileDurably for a value tree stored as XML text with the given format. */
bool writeXmlDurably (const juce::File& target, const juce::ValueTree& tree,
                      const juce::XmlElement::TextFormat& format = {});

} // namespace orvel
