#pragma once

// One entry point for hostile project files: bytes are written to a file, loaded, reconnected,
// saved, the saved file is loaded into a second project, reconnected and saved again. Used by
// the fuzz test and by the coverage-guided fuzzer program under fuzz/.

#include "support/SanitizerBuild.h"
#include "core/project/ProjectTestSupport.h"

#include <memory>
#include <vector>

namespace orvel::test
{

struct RoundTripOutcome
{
    bool loaded = false;           // the first load succeeded
    juce::String error;            // the first load's refusal, or the reload's failure
    bool reloaded = false;         // the saved file loaded again
    double loadSeconds = 0.0;      // time of the first load and reconnection
    juce::String firstSave, secondSave;
    int unboundPluginNodes = 0;    // plug-in nodes of the reloaded project left without their plug-in
};

/** False in sanitizer builds, whose load times say nothing about the normal build's. */
constexpr bool loadTimesAreMeaningful() noexcept { return ! isSanitizerBuild(); }

/** The longest a load of any file may take in the normal build. */
constexpr double longestLoadSeconds = 2.0;

class ProjectFileRoundTrip
{
public:
    ProjectFileRoundTrip();
    ~ProjectFileRoundTrip();

    RoundTripOutcome run (const void* data, size_t size);

    /** Project files that use much of what a file can hold: nodes of every common kind with
        cables, notes and states, plug-ins on tracks, a track routed into an effect's track, the
        mastering chain, a group, a song arrangement. */
    std::vector<juce::MemoryBlock> makeSeeds();

    engine::Engine& getEngine() noexcept { return env.engine; }
    /** The project that loaded the input (and saved the first file). */
    OrvelProject& getLoadedProject() noexcept { return *first; }

private:
    ProjectEngine env;
    TempFolder folder;
    std::unique_ptr<OrvelProject> first, second;
};

} // namespace orvel::test
