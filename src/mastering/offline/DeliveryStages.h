#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>

namespace orvel::mastering
{

/** A WAV writer on a fresh file (an existing file is truncated): 16-bit integer (code 0), 24-bit
    integer (1) or 32-bit float (2), no metadata, a 32768-byte stream buffer. None when the file
    cannot be opened or the format is refused. */
std::unique_ptr<juce::AudioFormatWriter> createStageWriter (const juce::File& file, int channels, int formatCode,
                                                            double sampleRate);

/** Writes the source converted to targetRate into target as a 32-bit float WAV of exactly
    round(frames x targetRate / sourceRate) frames (linear phase, 2 % transition band, delay
    compensated). Returns an error sentence, empty on success. */
juce::String convertSampleRate (const juce::File& source, const juce::File& target, const std::atomic<bool>* cancel,
                                double targetRate);

/** True when both names reach the same file on disk: equal resolved paths or the same
    (device, inode) pair, so links and linked folders count as the same file. */
bool isSameFileOnDisk (const juce::File& a, const juce::File& b);

/** Flushes the file's data to the disk; false when it could not. */
bool syncFileToDisk (const juce::File& file);

/** Moves source over target in one rename (the old target stays whole until then), after syncing
    the source, and syncs the folder afterwards. Both must lie on the same file system. */
bool replaceFileDurably (const juce::File& source, const juce::File& target);

} // namespace orvel::mastering
