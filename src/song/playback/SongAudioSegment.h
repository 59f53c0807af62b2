#pragma once

#include "engine/media/AudioFileCache.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace orvel::song
{

/** A stretch of audio placed on the song timeline by beat. Its source was made at `tempo`, so
    source seconds follow song beats at that tempo: a faster song plays it faster and higher,
    like tape. The source is either wholly in memory or read from disk through the engine's
    audio file cache. */
struct SongAudioSegment
{
    double songStart = 0.0;     // song beat of the segment start
    double lengthBeats = 0.0;   // how long it plays
    double sourceOffset = 0.0;  // seconds into the source at songStart
    double sampleRate = 0.0;    // of the source
    double tempo = 120.0;       // BPM the source was made at
    std::shared_ptr<const juce::AudioBuffer<float>> memoryBuffer;
    engine::AudioFileCache::Reader::Ptr reader;
    juce::int64 sourceLength = 0; // samples on disk (a memory buffer uses its own length)
    /** The release a performance rendered past its end: it plays on over whatever the track
        plays next and never replaces the track's own audio. */
    bool tail = false;

    /** Source position in samples for a song beat. */
    double sourcePositionAt (double beat) const noexcept
    {
        return ((beat - songStart) * 60.0 / tempo + sourceOffset) * sampleRate;
    }
};

} // namespace orvel::song
