#pragma once

#include <juce_core/juce_core.h>

namespace orvel
{

/** Sets the process-wide waves folder for its own lifetime: the folder where sample source nodes
    write the audio files they make while restoring saved state. The constructor remembers the
    current folder and sets the given one, the destructor puts the remembered one back, so objects
    nest (last set, first restored). Message thread only. */
class ScopedWavesFolder
{
public:
    explicit ScopedWavesFolder (const juce::File& folder);
    ~ScopedWavesFolder();

    /** The folder set now; empty when none is set. */
    static juce::File getCurrent();

    /** Where a node writes its audio files: the current folder, or "orvel_waves" under the
        private per-user temporary root while none is set (empty when that root is refused). */
    static juce::File getEffective();

    ScopedWavesFolder (const ScopedWavesFolder&) = delete;
    ScopedWavesFolder& operator= (const ScopedWavesFolder&) = delete;

private:
    juce::File previous;
};

} // namespace orvel
