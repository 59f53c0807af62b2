/*
 * Keeps the recent list in memory and its text file in step: load() turns stored paths into full
 * paths for the JUCE list, and save() turns them back. add(), remove() and clear() change the list
 * and then write the whole of it, so load() has to come first, or the first change replaces the
 * entries on disk.
 */
#include "ui/main/session/RecentProjects.h"

#include "base/AppFolders.h"
#include "base/DurableFile.h"
#include "base/Logger.h"
#include "base/StoredPaths.h"

namespace orvel
{

RecentProjects::RecentProjects (std::function<juce::File()> file) : listFile (std::move (file))
{
    list.setMaxNumberOfItems (maximumEntries);
}

juce::File RecentProjects::applicationListFile()
{
    return getApplicationDataFolder().getChildFile ("recent.txt");
}

void RecentProjects::load()
{
    const auto file = listFile();
    file.getParentDirectory().createDirectory();
    // Cleared before the checks, so that a missing file, or one over 65536 bytes, leaves no
    // entries from an earlier load.
    list.clear();
    if (! file.existsAsFile() || file.getSize() > maximumListBytes)
        return;

    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    juce::StringArray paths;
    for (const auto& line : lines)
        if (line.isNotEmpty())
            if (const auto entry = fromStoredPath (line); entry != juce::File())
                paths.add (entry.getFullPathName());
    list.restoreFromString (paths.joinIntoString ("\n"));
}

void RecentProjects::save()
{
    const auto file = listFile();
    file.getParentDirectory().createDirectory();
    juce::StringArray lines;
    for (int i = 0; i < list.getNumFiles(); ++i)
        if (const auto entry = list.getFile (i); entry != juce::File())
            lines.add (toStoredPath (entry));

    const auto text = lines.joinIntoString ("\n");
    // A failed write is only logged: the list in memory keeps the change, and the next save writes
    // it again.
    if (! writeFileDurably (file, text.toRawUTF8(), text.getNumBytesAsUTF8()))
        ORVEL_LOG_WARN ("Failed to save recent files list to %s", file.getFullPathName().toRawUTF8());
}

void RecentProjects::add (const juce::File& file)
{
    list.addFile (file);
    save();
}

void RecentProjects::remove (const juce::File& file)
{
    list.removeFile (file);
    save();
}

void RecentProjects::clear()
{
    list.clear();
    save();
}

} // namespace orvel
