// Coverage-guided fuzzing of project files (libFuzzer): each input goes through the same round
// trip as the fuzz test. A crash, a sanitizer report, a load that takes more than 5 s or a
// second save that differs from the first (but for the ids and temporary wave folders every load
// makes anew) stops the run with the input saved by libFuzzer.

#include "support/ProjectFileRoundTrip.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

namespace
{
// Made once and never destroyed: at exit the projects would shut down after the function-local
// singletons they use (logger, scale tables) are gone. The process ends right after.
juce::ScopedJuceInitialiser_GUI* fuzzerJuce = nullptr;
orvel::test::ProjectFileRoundTrip* fuzzerRoundTrip = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzerJuce = new juce::ScopedJuceInitialiser_GUI();
    fuzzerRoundTrip = new orvel::test::ProjectFileRoundTrip();

    // The seed projects go into the folder named by ORVEL_FUZZ_SEEDS, when set.
    if (const char* seedFolder = std::getenv ("ORVEL_FUZZ_SEEDS"); seedFolder != nullptr && *seedFolder != 0)
    {
        const juce::File folder (seedFolder);
        folder.createDirectory();
        int index = 0;
        auto seeds = fuzzerRoundTrip->makeSeeds();
        for (auto& seed : fuzzerRoundTrip->makeSongSeeds())
            seeds.push_back (std::move (seed));
        for (const auto& seed : seeds)
            folder.getChildFile ("seed-" + juce::String (index++) + ".ovi").replaceWithData (seed.getData(), seed.getSize());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto outcome = fuzzerRoundTrip->run (data, size);

    if (const auto finding = outcome.fuzzFinding(); finding.isNotEmpty())
    {
        std::fprintf (stderr, "%s\n", finding.toRawUTF8());
        std::abort();
    }
    return 0;
}
