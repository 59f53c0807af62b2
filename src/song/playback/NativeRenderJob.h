#pragma once

#include "song/compiler/CompileResult.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace orvel::song
{

/** One render of a clip's recipe to audio, as the song controller's build pool runs it: made and
    prepared on the message thread, rendered once on a pool thread with the shared cancel flag,
    and always released on the message thread. A job whose preparation failed reports that
    failure from render. */
class NativeRenderJob
{
public:
    virtual ~NativeRenderJob() = default;

    /** Why preparation failed; empty when it succeeded. */
    virtual juce::String getError() const = 0;
    /** Pool thread, at most once: the performance with its audio, or why there is none. The flag
        may be null. */
    virtual CompileResult render (const std::atomic<bool>* cancelFlag) = 0;
};

} // namespace orvel::song
