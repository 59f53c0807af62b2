#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

namespace orvel
{

/** Opens the stream that a WAV file is encoded into; given the temporary file beside the
    destination. Returns null when it cannot be opened. */
using WavStreamOpener = std::function<std::unique_ptr<juce::OutputStream> (const juce::File& temporaryFile)>;

/** Decodes an audio file (the framework's basic formats) and writes it as a 16-bit WAV file at
    the source's rate (44100 Hz when the source has none) with the source's channels. The audio
    is written to a temporary file beside the destination, read back, and only then replaces the
    destination, so a failed write leaves an existing destination as it was. Returns true when
    the destination now holds the new file. Message thread. */
bool writeAudioFileAsWav (const juce::File& source, const juce::File& destination);

/** The same with the temporary file's stream opened by `openStream` (a stream that fails on
    purpose shows that a failure keeps the old destination). */
bool writeAudioFileAsWav (const juce::File& source, const juce::File& destination, const WavStreamOpener& openStream);

/** Writes a buffer as a 16-bit WAV file at the given rate with the buffer's channels, through a
    temporary file beside the destination that replaces it only once it reads back whole; a
    failure leaves an existing destination as it was. `openStream` opens the temporary file's
    stream (null: a plain file stream). Returns true when the destination now holds the buffer.
    Any thread. */
bool writeBufferAsWav (const juce::AudioBuffer<float>& audio, double rate, const juce::File& destination,
                       const WavStreamOpener& openStream = {});

/** The file name an export gets for a node name: the characters that are not allowed in file
    names removed, leading dots and spaces dropped, at most 120 characters, "audio" when nothing
    is left; plus ".wav". */
juce::String makeExportFileName (const juce::String& name);

/** Writes the source as a WAV file named after `name` (makeExportFileName) into the per-user
    temporary root, for dragging out to other programs; an earlier export of the same name is
    replaced. Returns the written file, or an empty File on failure. */
juce::File exportAudioToTempWav (const juce::File& source, const juce::String& name);

/** The same into a given folder (created when missing). */
juce::File exportAudioToWavIn (const juce::File& folder, const juce::File& source, const juce::String& name);

} // namespace orvel
