#pragma once

#include <juce_core/juce_core.h>

namespace orvel
{

/** Tells whether a worker can be started at all: starts the executable (the running one when
    none is given) with "--scan-worker-selftest" and describes what happened, line by line. */
juce::StringArray runScanWorkerLaunchProbe (const juce::File& executable = {});

/** Logs each line of a probe at ERROR. */
void logLaunchProbe (const juce::StringArray& lines);

} // namespace orvel
