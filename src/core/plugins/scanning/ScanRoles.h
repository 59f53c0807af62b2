#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace orvel
{

/** True when a command line asks for one of the scanning roles: the scan worker ("PluginScan"),
    the single-file diagnostic ("--scan-file"), the scanner window ("--plugin-scan-helper") or
    the worker's launch probe ("--scan-worker-selftest"). Plain, case-sensitive tests; these
    roles run alongside a running instance. */
bool isScanRoleCommandLine (const juce::String& commandLine);

/** The command line as the framework hands it to an application: the arguments after the
    program's path, each quoted when it holds a space. */
juce::String commandLineFromArguments (int argc, const char* const* argv);

/** Runs a scanning role as the whole process (with the framework initialised and its message
    loop running) and returns the exit code; nothing when the command line asks for none. */
std::optional<int> runScanRoleProcess (int argc, const char* const* argv);

} // namespace orvel
