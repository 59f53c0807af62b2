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
    shared reader (none when the file could not be opened). A performance whose audio runs on
    past its length (a frozen clip's release) has a second reader for that release, which
    plays over the start of whatever follows, so the two never pull one reader's window apart. */
struct PartAudioSource
{
    double sampleRate = 44100.0;
    juce::int64 length = 0;
    engine::AudioFileCache::Reader::Ptr reader;
    engine::AudioFileCache::Reader::Ptr tailReader;
};

/** Lays one part's clips out on the song timeline: the MIDI of every repetition of each
    performance (with the state chased in at a repetition's start and released at its end),
    audio segments for audio performances (a repetition that plays to its performance's end
    lets the release recorded past that end ring on), and the live ranges. Message thread. */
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

    /** The longest release a repetition that reaches its performance's end plays on with. */
    static constexpr double maxTailSeconds = 10.0;
    /** Audio this little past a performance's length is rounding, not a release. */
    static constexpr double minTailSeconds = 0.001;

    /** How long the audio of a performance runs on past its length, in seconds of its source
        (0 when that is rounding or the data make no sense), at most maxTailSeconds. */
    static double tailSecondsOf (const PerformanceRevision& performance, double sampleRate, double performanceTempo);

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
