#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

namespace orvel
{

/** Forces a file's data to permanent storage; true when the request succeeded. */
bool syncFileToDisk (const juce::File& file);

/** The call that forces an open file to storage (::fsync unless a test puts in one that fails);
    null restores ::fsync. */
using FileSyncCall = int (*) (int fileDescriptor);
void setFileSyncCall (FileSyncCall call) noexcept;

/** Deletes the temporary files a write of this target interrupted by a crash or kill left
    beside it ("<name>_temp<hex digits>.<extension>"); returns how many went. */
int removeStaleTemporaryFiles (const juce::File& target);

/** Writes the bytes into a temporary file beside the target, forces it to disk and only then
    lets it replace the target, so the target is always either the old or the new content.
    Returns true when the target now holds exactly these bytes and both the file and the folder's
    new entry reached storage; when the data could not be written or forced to storage the old
    target is untouched, and no temporary file is left behind. Nothing is logged here. */
bool writeFileDurably (const juce::File& target, const void* data, size_t numBytes);

/** writeFileDurably for a value tree stored as XML text with the given format. */
bool writeXmlDurably (const juce::File& target, const juce::ValueTree& tree,
                      const juce::XmlElement::TextFormat& format = {});

} // namespace orvel
