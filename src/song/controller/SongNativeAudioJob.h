#pragma once

#include "song/compiler/CompileOptions.h"
#include "song/compiler/CompileResult.h"
#include "song/model/SongRecipe.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace orvel::song
{

/** One render of a clip's recipe to audio, for endpoints that play samples. The build pass
    prepares it on the message thread, a pool thread renders it with the shared cancel flag, and
    the last reference is always dropped on the message thread. A job whose preparation failed
    reports that failure from render. */
class SongNativeAudioJob
{
public:
    virtual ~SongNativeAudioJob() = default;

    /** Message thread: takes its own copies of what the render needs. */
    virtual void prepare (const SongRecipe& recipe, const CompileOptions& options, const juce::File& outputFolder,
                          double sampleRate) = 0;
    /** Pool thread: the performance with its audio file, or why there is none. */
    virtual CompileResult render (const std::atomic<bool>& cancel) = 0;
};

} // namespace orvel::song
