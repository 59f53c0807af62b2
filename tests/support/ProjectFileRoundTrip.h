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

    /** Whether the two saves are the same but for what every load makes anew: the engine's item
        ids (renumbered in order of appearance, with the references to them) and the folder of
        the project's temporary waves. */
    bool savesMatch() const { return reloaded && canonicalSave (firstSave) == canonicalSave (secondSave); }

    /** A saved project text with the engine item ids renumbered by first appearance (and every
        reference to one renumbered alike) and each project's temporary waves folder written the
        same. */
    static juce::String canonicalSave (const juce::String& saved);

    /** What makes the outcome a finding of the fuzz programs, or empty: a load that took more
        than 5 s, or an input that loaded and did not save the same twice. */
    juce::String fuzzFinding() const;
};

/** False in sanitizer builds, whose load times say nothing about the normal build's. */
constexpr bool loadTimesAreMeaningful() noexcept { return ! isSanitizerBuild(); }

/** The longest a load of any file may take in the normal build. */
constexpr double longestLoadSeconds = 2.0;

/** One to four edits of a project file's text: hostile pieces inserted, bytes replaced, ranges
    deleted or repeated (repeating an element many times makes the "too many" families), numbers
    made extreme. */
juce::String mutateProjectText (const juce::String& seed, juce::Random& random);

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

    /** Project files with a whole song: sections, parts of a built-in instrument and of a
        Waveform, recipes, clips with MIDI and with recorded audio in the sample store, song
        lanes and a tempo lane, song playback on; and a Waveform with its audio. */
    std::vector<juce::MemoryBlock> makeSongSeeds();

    /** Splits a saved project's text around its "SongDocument" element: false when it has none. */
    static bool splitAtSongSection (const juce::String& text, juce::String& before, juce::String& section, juce::String& after);

    engine::Engine& getEngine() noexcept { return env.engine; }
    /** The project that loaded the input (and saved the first file). */
    OrvelProject& getLoadedProject() noexcept { return *first; }

private:
    ProjectEngine env;
    TempFolder folder;
    std::unique_ptr<OrvelProject> first, second;
};

} // namespace orvel::test
