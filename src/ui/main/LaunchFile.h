#pragma once

#include <juce_core/juce_core.h>

namespace orvel
{

/** The project file named on the command line, handed from the application object to the main
    component while the main window is built (empty at every other time). Message thread. */
inline juce::File pendingLaunchFile;

/** The project file a command line names: the whole line unquoted and trimmed, unless it
    begins with "-", when that is an existing file with the extension ".ovi"; else an empty File. */
juce::File projectFileFromCommandLine (const juce::String& commandLine);

/** True for the roles that may run beside a normal instance: the scan worker ("PluginScan"),
    the one-file scan ("--scan-file"), the scanner window ("--plugin-scan-helper") and the
    worker's self-test ("--scan-worker-selftest"); plain, case-sensitive substring tests. */
bool commandLineAllowsMoreInstances (const juce::String& commandLine);

} // namespace orvel
