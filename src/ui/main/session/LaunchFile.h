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

} // namespace orvel
