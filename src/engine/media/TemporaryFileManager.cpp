/*
 * Holds the folder for temporary files, either one set by the caller or a default under the app's
 * cache folder, chosen at the first request.
 */
#include "engine/media/TemporaryFileManager.h"

#include "base/Logger.h"
#include "engine/Engine.h"
#include "engine/PropertyStorage.h"

namespace orvel::engine
{

TemporaryFileManager::TemporaryFileManager (Engine& e) : engine (e) {}

bool TemporaryFileManager::setTempDirectory (const juce::File& newFolder)
{
    if (newFolder == juce::File() || ! newFolder.createDirectory())
    {
        ORVEL_LOG_WARN ("Could not use '%s' as the temporary folder", newFolder.getFullPathName().toRawUTF8());
        return false;
    }
    // Reached only once the new folder exists, so a refused one leaves the former in use.
    folder = newFolder;
    return true;
}

const juce::File& TemporaryFileManager::getTempDirectory()
{
    if (folder == juce::File())
        folder = engine.getPropertyStorage().getAppCacheFolder().getChildFile ("Temporary");

    // Checked on each call, so a folder deleted meanwhile is made again. The path is returned even
    // if that fails.
    if (! folder.isDirectory() && ! folder.createDirectory())
        ORVEL_LOG_WARN ("Could not create the temporary folder '%s'", folder.getFullPathName().toRawUTF8());

    return folder;
}

} // namespace orvel::engine
