// Coverage-guided fuzzing of the mini-notation parser (libFuzzer): each input goes through the same
// check as the fuzz test (parse, count, print, parse again). A crash, a sanitizer report or a
// broken rule stops the run with the input saved by libFuzzer.

#include "composition/livecode/MiniNotationFuzzInput.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // As in the program: letters and blanks of pattern texts follow LC_CTYPE.
    std::setlocale (LC_CTYPE, "C.UTF-8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (const auto problem = orvel::test::checkMiniNotationInput (data, size); problem.isNotEmpty())
    {
        std::fprintf (stderr, "%s\n", problem.toRawUTF8());
        std::abort();
    }
    return 0;
}
