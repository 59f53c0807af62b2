/*
 * Compares each direct entry's own modification time with one cut-off, so a folder's age is not
 * worked out from its contents.
 */
#include "core/host/OldEntries.h"

namespace orvel
{

void deleteEntriesOlderThan (const juce::File& folder, juce::RelativeTime age)
{
    if (! folder.isDirectory())
        return;

    const auto cutOff = juce::Time::getCurrentTime() - age;
    for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        if (entry.getLastModificationTime() < cutOff)
            entry.deleteRecursively (false);
}

} // namespace orvel
