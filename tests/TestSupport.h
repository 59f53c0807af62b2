#pragma once

// Shared test utilities: private temporary folders, child processes with their own environment
// and scoped environment variables.

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/ScopedEnv.h"

namespace orvel::test
{

/** A fresh folder under the system temporary folder, deleted with the object. */
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();

    const juce::File& get() const noexcept { return folder; }
    juce::File operator/ (const juce::String& name) const { return folder.getChildFile (name); }

private:
    juce::File folder;
};

struct ProcessResult
{
    int exitCode = -1;     // -1 when the process did not exit normally
    int signal = 0;        // the signal that ended it, if any
    std::string out;
    std::string err;
};

/** Runs a program to its end, capturing its output; setEnv and unsetEnv change the
    child's environment only. */
ProcessResult runProcess (const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& setEnv = {},
                          const std::vector<std::string>& unsetEnv = {});

/** Starts a program and returns its process id (standard streams go to /dev/null). */
int startProcess (const std::vector<std::string>& args);

/** Path of the test helper program. */
std::string helperPath();

} // namespace orvel::test
