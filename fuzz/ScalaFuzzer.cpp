// Coverage-guided fuzzing of the Scala scale and keyboard-mapping readers and the tuning built
// from them (libFuzzer): each input goes through the same check as the replay test. A crash, a
// sanitizer report or a broken rule stops the run with the input saved by libFuzzer.

#include "core/control/ScalaFuzzInput.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (const auto problem = orvel::test::checkScalaInput (data, size); problem.isNotEmpty())
    {
        std::fprintf (stderr, "%s\n", problem.toRawUTF8());
        std::abort();
    }
    return 0;
}
