/*
 * Places the audio engine's settings and cache in one per-user folder, which is looked up on each
 * call and made again if it has gone missing since.
 */
#include "core/host/OrvelPropertyStorage.h"

namespace orvel
{

OrvelPropertyStorage::OrvelPropertyStorage() : engine::PropertyStorage (applicationFolderName) {}

juce::File OrvelPropertyStorage::getAppPrefsFolder()
{
    auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                      .getChildFile (applicationFolderName);
    if (! folder.isDirectory())
        folder.createDirectory();
    return folder;
}

juce::File OrvelPropertyStorage::getAppCacheFolder()
{
    return getAppPrefsFolder();
}

} // namespace orvel
