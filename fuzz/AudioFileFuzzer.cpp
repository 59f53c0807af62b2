// Coverage-guided fuzzing of the readers of outside audio (libFuzzer): each input is opened as an
// audio file of any kind by its signature and goes through the same check as the replay test. A
// crash, a sanitizer report or a broken rule stops the run with the input saved by libFuzzer.

#include "engine/media/AudioFileFuzzInput.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The seed files go into the folder named by ORVEL_FUZZ_SEEDS, when set.
    if (const char* seedFolder = std::getenv ("ORVEL_FUZZ_SEEDS"); seedFolder != nullptr && *seedFolder != 0)
    {
        const juce::File folder (seedFolder);
        folder.createDirectory();
        int index = 0;
        for (const auto& seed : orvel::test::makeAudioFileSeeds())
            folder.getChildFile ("seed-" + juce::String (index++)).replaceWithData (seed.getData(), seed.getSize());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (const auto problem = orvel::test::checkAudioFileInput (data, size); problem.isNotEmpty())
    {
        std::fprintf (stderr, "%s\n", problem.toRawUTF8());
        std::abort();
    }
    return 0;
}
