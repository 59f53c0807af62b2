#pragma once

#include "engine/media/CheckedAudioReader.h"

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

/** Where a take file's audio comes from. */
enum class TakeSource
{
    /** Imported or captured: a performance from outside the session. Read at the length the file
        really holds, its samples that are not numbers or lie beyond +12 dBFS read as silence or
        +12 dBFS, so that what was taken in can be measured and delivered. */
    outside,
    /** Written by the session itself (a delivery, its stages, a decoded codec preview) and read
        back to verify it: read exactly as written, and refused when it holds less than its header
        declares, so that a fault of the writing shows. */
    written
};

/** An audio reader for the file, or none: the reader of the format the file's own signature
    names, whatever the file's name (engine::openAudioFile; MP3 through libmpg123), read as its
    source asks. Anything but a regular file is refused before it is opened, so a pipe or a device
    can never block the caller. */
std::unique_ptr<engine::CheckedAudioReader> openTakeReader (const juce::File& file, TakeSource source = TakeSource::outside);

/** Empty when the reader is usable as a take, otherwise the reason as a sentence. A written file
    that holds less than its header declares is refused. */
juce::String checkTakeReader (const juce::AudioFormatReader* reader, TakeSource source = TakeSource::outside);

/** Opens and checks the file as its source asks. On success fills `take` as a fresh take of the
    file (new id, the file name without extension as its name, the frames it really holds) and
    returns an empty text; on failure empties the take and returns the reason. */
juce::String probeTakeFile (const juce::File& file, MasteringTake& take, TakeSource source = TakeSource::outside);

} // namespace orvel::mastering
