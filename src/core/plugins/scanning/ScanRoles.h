#pragma once

#include <juce_core/juce_core.h>

namespace orvel
{

/** True when a command line asks for one of the scanning roles: the scan worker ("PluginScan"),
    the single-file diagnostic ("--scan-file"), the scanner window ("--plugin-scan-helper") or
    the worker's launch probe ("--scan-worker-selftest"). Plain, case-sensitive tests; these
    roles run alongside a running instance. */
bool isScanRoleCommandLine (const juce::String& commandLine);

} // namespace orvel
