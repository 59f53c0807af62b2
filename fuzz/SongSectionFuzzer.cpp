// Coverage-guided fuzzing of the song section of a project file (libFuzzer): each input is the
// text of a "SongDocument" element, put in the place of the song of a project that has one, and
// goes through the project file round trip. A crash, a sanitizer report, a load that takes more
// than 5 s or a second save that differs from the first (but for the ids and temporary wave
// folders every load makes anew) stops the run with the input saved by libFuzzer.

#include "support/ProjectFileRoundTrip.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

namespace
{
// Made once and never destroyed, as in the project file fuzzer.
juce::ScopedJuceInitialiser_GUI* fuzzerJuce = nullptr;
orvel::test::ProjectFileRoundTrip* fuzzerRoundTrip = nullptr;
juce::String* projectBefore = nullptr;
juce::String* projectAfter = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzerJuce = new juce::ScopedJuceInitialiser_GUI();
    fuzzerRoundTrip = new orvel::test::ProjectFileRoundTrip();
    projectBefore = new juce::String();
    projectAfter = new juce::String();

    const auto seeds = fuzzerRoundTrip->makeSongSeeds();
    juce::String section;
    if (seeds.empty() || ! orvel::test::ProjectFileRoundTrip::splitAtSongSection (seeds.front().toString(), *projectBefore, section, *projectAfter))
    {
        std::fprintf (stderr, "The song seed project could not be made\n");
        std::abort();
    }

    // The seed's song goes into the folder named by ORVEL_FUZZ_SEEDS, when set.
    if (const char* seedFolder = std::getenv ("ORVEL_FUZZ_SEEDS"); seedFolder != nullptr && *seedFolder != 0)
    {
        const juce::File folder (seedFolder);
        folder.createDirectory();
        folder.getChildFile ("seed-song.xml").replaceWithText (section);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto input = *projectBefore + juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size) + *projectAfter;
    const auto outcome = fuzzerRoundTrip->run (input.toRawUTF8(), input.getNumBytesAsUTF8());

    if (const auto finding = outcome.fuzzFinding(); finding.isNotEmpty())
    {
        std::fprintf (stderr, "%s\n", finding.toRawUTF8());
        std::abort();
    }
    return 0;
}
