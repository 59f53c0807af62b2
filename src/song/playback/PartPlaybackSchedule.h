#pragma once

#include "song/playback/SongAudioSegment.h"
#include "song/playback/SongChaseState.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

namespace orvel::song
{

/** One MIDI message of a part at a song beat. */
struct SongTimedEvent
{
    double beat = 0.0;
    juce::MidiMessage message;
};

/** Song beats [start, end) in which live input plays instead of the part's events. */
struct SongLiveRange
{
    double start = 0.0, end = 0.0;
};

/** The chase messages of a schedule's MIDI state at a beat, and how many of its events lie
    before that beat. */
struct SongChaseSnapshot
{
    double beat = 0.0;
    std::uint64_t eventIndex = 0;
    std::vector<ShortMidiMessage> messages;
};

/** One part's song material laid out on the song timeline: MIDI events, live-input ranges and
    audio segments, with the flags that say how a playback plug-in treats its track. Built on
    the message thread, completed by prepare() when a plug-in takes it, immutable afterwards. */
struct PartPlaybackSchedule
{
    static constexpr double snapshotIntervalBeats = 16.0;

    std::int64_t scheduleId = 0;
    double endBeat = 0.0;                 // nothing plays at or after it
    std::vector<SongTimedEvent> events;
    std::vector<SongLiveRange> liveRanges;
    std::vector<SongAudioSegment> audioSegments;
    bool audioEndpoint = false;           // owns the track's audio
    bool passThrough = false;             // incoming MIDI is kept; no events, no chase
    bool enabled = true;                  // false: played as if stopped
    double switchBeat = -1.0;             // where a playing plug-in changes over; -1 at once
    std::uint64_t sequence = 0;           // given by the plug-in; 0 for none
    std::vector<SongChaseSnapshot> snapshots;

    /** Makes the schedule playable: a negative or non-finite end becomes 0; events that are
        not finite, negative or after the end are dropped and the rest stably sorted by beat;
        live ranges are sorted, clamped to 0..end, empty or non-finite ones dropped and
        touching ones merged; chase snapshots are built every 16 beats (or end ÷ 4096). */
    void prepare();

    /** Index of the live range holding the beat (start ≤ beat < end), or -1. */
    int findLiveRange (double beat) const noexcept;
    /** Index of the first live range that starts after the beat, or the number of ranges. */
    int findNextLiveRange (double beat) const noexcept;
    /** Index of the first event at or after the beat. */
    std::uint64_t findFirstEventAtOrAfter (double beat) const noexcept;
};

} // namespace orvel::song
