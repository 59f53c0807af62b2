#pragma once

#include "engine/media/AudioFileCache.h"
#include "song/model/SongDocument.h"
#include "song/playback/PartPlaybackSchedule.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace orvel::song
{

/** The audio file of a performance as one part plays it: the file's rate and length, and a
    shared reader (none when the file could not be opened). */
struct PartAudioSource
{
    double sampleRate = 44100.0;
    juce::int64 length = 0;
    engine::AudioFileCache::Reader::Ptr reader;
};

/** Lays one part's clips out on the song timeline: the MIDI of every repetition of each
    performance (with the state chased in at a repetition's start and released at its end),
    audio segments for audio performances, and the live ranges. Message thread. */
class PartScheduleBuilder
{
public:
    struct Inputs
    {
        std::int64_t scheduleId = 0;
        /** Nothing is laid out at or after it. */
        double endBeat = 0.0;
        /** Whether the transport plays, and where: a playing part changes over at the next
            repetition boundary of the clip under the playhead. */
        bool transportPlaying = false;
        double currentBeat = 0.0;
        /** The endpoint plays audio (a Waveform, Granular, Audio Input or Slicer node). */
        bool audioEndpointNode = false;
        /** The audio of a clip's performance; called only for performances with an audio file. */
        std::function<PartAudioSource (const SongClip&, const PerformanceRevision&)> audioFor;
    };

    /** Repetitions laid out per clip at most; a clip asking for more is cut there and logged. */
    static constexpr int maxRepetitionsPerClip = 1000000;
    /** Events one schedule holds at most; what would pass it is left out and logged. */
    static constexpr size_t maxEvents = 8000000;

    /** The part's schedule; switchBeat is −1 unless a playing clip makes the part wait for its
        next repetition. */
    static std::unique_ptr<PartPlaybackSchedule> build (const SongDocument& document, const juce::Uuid& partId,
                                                        const Inputs& inputs);
};

} // namespace orvel::song
