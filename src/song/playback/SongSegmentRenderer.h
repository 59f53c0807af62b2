#pragma once

#include "song/playback/PartPlaybackSchedule.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace orvel::song
{

/** Mixes a schedule's audio segments into one stretch of an audio block, reading each source
    at the speed the song tempo gives it (linear interpolation). Audio thread: it never
    allocates; readers are asked not to wait in real time, and up to 10 s during offline
    renders. A read that fails or a chunk that does not fit the scratch buffer leaves silence
    and sets `overflowed`. */
class SongSegmentRenderer
{
public:
    /** Frames of scratch a reader chunk may need: 2 channels of this many. */
    static constexpr int scratchFrames = 4096;

    struct Block
    {
        double startBeat = 0.0, endBeat = 0.0;   // the whole block
        double fromBeat = 0.0, toBeat = 0.0;     // the stretch to fill, [t, u)
        juce::AudioBuffer<float>* buffer = nullptr;
        int bufferStartSample = 0;
        int numSamples = 0;
        bool offline = false;
    };

    static void render (const PartPlaybackSchedule&, const Block&, juce::AudioBuffer<float>& scratch,
                        std::atomic<bool>& overflowed) noexcept;

    /** The first block sample at or after a beat, clamped to 0..n. */
    static int sampleAtBeat (double beat, const Block&) noexcept;
};

} // namespace orvel::song
