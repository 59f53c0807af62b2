/*
 * Builds both folder paths from the user's application-data location on each call, without
 * creating anything.
 */
#include "base/AppFolders.h"

namespace orvel
{

juce::File getApplicationDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Orvel");
}

juce::File getLogsFolder()
{
    return getApplicationDataFolder().getChildFile ("Logs");
}

} // namespace orvel
