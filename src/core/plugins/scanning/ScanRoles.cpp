/*
 * Looks for markers as substrings, since the worker's marker has a pipe name added to it.
 */
#include "core/plugins/scanning/ScanRoles.h"

namespace orvel
{

bool isScanRoleCommandLine (const juce::String& commandLine)
{
    for (const char* marker : { "PluginScan", "--scan-file", "--plugin-scan-helper", "--scan-worker-selftest" })
        if (commandLine.contains (marker))
            return true;
    return false;
}

} // namespace orvel
