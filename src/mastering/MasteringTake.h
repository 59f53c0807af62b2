#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <memory>

namespace orvel::mastering
{

/** One fixed recording of the mastering session: a captured or imported take, or a reference.
    A plain value record. */
struct MasteringTake
{
    juce::String id;     // 32 lowercase hexadecimal digits
    juce::String name;
    juce::File file;     // absolute; empty when unknown
    double sampleRate = 0.0;
    int channels = 0;
    std::int64_t frames = 0;

    /** Rate, channel count and frame count are all above 0. */
    bool isUsable() const noexcept { return sampleRate > 0.0 && channels > 0 && frames > 0; }

    bool operator== (const MasteringTake&) const = default;
};

/** The lowest and highest sample rate a take may have. */
inline constexpr double minimumTakeSampleRate = 8000.0;
inline constexpr double maximumTakeSampleRate = 384000.0;

/** A new take id: a random version-4 UUID as 32 lowercase hexadecimal digits. */
juce::String newTakeId();

/** The "MASTERING_TAKE" node of a take, every property written. */
juce::ValueTree takeToValueTree (const MasteringTake& take);

/** Reads a "MASTERING_TAKE" node. An empty take for another type, a rate that is not finite or
    lies outside 8000..384000 Hz, a channel count other than 1 or 2 or a negative frame count.
    The file is kept only when its text is an absolute path; missing properties read as empty
    text or 0. */
MasteringTake takeFromValueTree (const juce::ValueTree& node);

/** True when the file, after resolving symbolic links, is a regular file (no folder, pipe,
    socket or device). */
bool isRegularFile (const juce::File& file);

/** True when the file, after resolving symbolic links, is a regular file inside the folder (or
    below it, the folder's own links resolved as well). */
bool isRegularFileInside (const juce::File& file, const juce::File& folder);

/** An audio reader for the file from the framework's basic formats, or none. Anything but a
    regular file is refused before it is opened, so a pipe or a device can never block the
    caller. A WAV or AIFF file that holds less audio than its header declares gives a reader
    whose reads past the present audio fail. */
std::unique_ptr<juce::AudioFormatReader> openTakeReader (const juce::File& file);

/** Empty when the reader is usable as a take, otherwise the reason as a sentence. A file that
    holds less audio than its header declares is refused. */
juce::String checkTakeReader (const juce::AudioFormatReader* reader);

/** Opens and checks the file. On success fills `take` as a fresh take of the file (new id, the
    file name without extension as its name) and returns an empty text; on failure empties the
    take and returns the reason. */
juce::String probeTakeFile (const juce::File& file, MasteringTake& take);

} // namespace orvel::mastering
