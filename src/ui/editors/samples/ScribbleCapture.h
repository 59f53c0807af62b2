#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <functional>

namespace orvel
{

class ScribblePlugin;

/** What the sample editors keep of a scrub: the scrubber's capture as a WAV file of its own. */
class ScribbleCapture
{
public:
    /** Audio as 16-bit WAV bytes; empty when no writer could be made. */
    static juce::MemoryBlock encodeWav16 (const juce::AudioBuffer<float>& audio, double rate);

    /** Writes what the scrubber captured to a new "orvel_scribble_<id>.wav" in the per-user
        temporary root and returns it. Nothing captured, or no root: an empty file, silently. A
        failed write: an empty file, and the status says which file could not be written. */
    static juce::File write (ScribblePlugin& scrubber, const std::function<void (const juce::String&)>& onStatus);
};

} // namespace orvel
