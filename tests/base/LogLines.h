#pragma once

// Reading back what this process has logged, for tests that check the log lines a call writes.

#include "base/Logger.h"

namespace orvel::test
{

/** Lines of this process's log at that level ("INFO", "WARN", "ERROR") that contain the text. */
inline int countLogLines (const char* level, const juce::String& text)
{
    auto& logger = Logger::instance();
    logger.flush();
    juce::StringArray lines;
    lines.addLines (logger.getLogFile().loadFileAsString());
    int n = 0;
    for (const auto& line : lines)
        if (line.contains (juce::String (" ") + level) && line.contains (text))
            ++n;
    return n;
}

} // namespace orvel::test
