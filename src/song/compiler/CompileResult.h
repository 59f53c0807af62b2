#pragma once

#include "song/model/PerformanceRevision.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace orvel::song
{

/** Outcome of one compile or native render. */
enum class CompileStatus : int
{
    ok = 0,               // performance made
    captureRequired = 1,  // cannot be reproduced offline: the user has to capture a performance
    unsupported = 2,      // holds something this compiler cannot build
    cancelled = 3,        // the cancel flag was seen
    failed = 4            // invalid input, a limit exceeded or the event budget exceeded
};

/** The performance (only with `ok`) or the reason there is none. */
struct CompileResult
{
    CompileStatus status = CompileStatus::failed;
    std::shared_ptr<const PerformanceRevision> performance;
    juce::String message;
};

} // namespace orvel::song
