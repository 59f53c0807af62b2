#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

namespace orvel
{

/** Writes a finished recording as "audio_rec_<milliseconds>.wav" (16-bit WAV at the recording's
    rate, one channel per buffer channel) into a folder, creating the folder when missing.

    Each recording gets a new file: the name is created exclusively (a name already taken, or a
    link planted there, is never opened; "_1", "_2" ... are tried instead). A write that fails
    at any point leaves no file behind, and the file is read back before it counts as written. */
class RecordedAudioWriter
{
public:
    /** Opens the stream the WAV data goes into; tests give their own. */
    using StreamOpener = std::function<std::unique_ptr<juce::OutputStream> (const juce::File&)>;

    static constexpr int bufferSizeBytes = 16384;
    static constexpr int maxNameAttempts = 100;

    /** The written file, or an empty File on failure (with a WARN line). */
    static juce::File write (const juce::AudioBuffer<float>& audio, double sampleRate, const juce::File& folder,
                             juce::int64 millisecondsSinceEpoch, const StreamOpener& openStream = {});

    /** Creates a new empty file with that name, or "<name>_1.wav" ... when taken; never follows
        a link. An empty File when none could be made. */
    static juce::File createExclusively (const juce::File& folder, const juce::String& stem);
};

} // namespace orvel
