#pragma once

#include <juce_core/juce_core.h>

namespace orvel
{

/** True when the command line asks for the help text ("--help" or "-h"). */
bool isHelpRequested (const juce::StringArray& arguments);

/** What "Orvel --help" prints: how to open the program, export from the command line and call
    the scan roles a user may call. */
juce::String commandLineHelp();

/** What a start without a display prints before it exits. */
inline constexpr const char* noDisplayMessage = "no display: set DISPLAY or use --export";

} // namespace orvel
