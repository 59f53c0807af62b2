#pragma once

#include <juce_core/juce_core.h>

namespace orvel
{

/** The application data folder: the user's application-data location joined with "Orvel"
    (~/.config/Orvel). Not created here. */
juce::File getApplicationDataFolder();

/** The default folder of the log files and crash reports: "Logs" in the application data folder. */
juce::File getLogsFolder();

} // namespace orvel
