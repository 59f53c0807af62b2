/*
 * Lays the unmuted clips of one song part out on the song's beat line as timed MIDI events, audio
 * segments and live ranges. build creates the schedule and passes each clip to a ScheduleFiller,
 * which cuts it into repetitions and adds events or segments for each. Clips are added one after
 * another, so events come out unordered and carry a rank until sortEvents puts them in playing
 * order. separateTails then shortens release segments that share a reader, which needs the
 * segments of all clips to be present.
 */
#include "song/controller/PartScheduleBuilder.h"

#include "base/Logger.h"
#include "song/playback/SongMidiChase.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace orvel::song
{
namespace
{
// Absorbs rounding in beats that were built up by adding and subtracting doubles, so an event
// meant to lie on a cut counts as lying on it.
constexpr double beatTolerance = 1.0e-9;
constexpr int sustainController = 64;

bool isFinite (double v) noexcept { return std::isfinite (v); }

/** What one performance contributes to every repetition: its events as timed events (for the
    chase) and the channels on which it uses the sustain pedal. */
struct PerformanceFacts
{
    std::vector<SongTimedEvent> events;
    std::array<bool, 16> sustainChannels {};
};

// Called once per clip, so the repetitions share one converted event list. Channels 1 to 16 map to
// array slots 0 to 15.
PerformanceFacts describe (const PerformanceRevision& p)
{
    PerformanceFacts facts;
    facts.events.reserve (p.events.size());
    for (const auto& e : p.events)
    {
        facts.events.push_back ({ e.beat, e.message });
        if (e.message.isController() && e.message.getControllerNumber() == sustainController)
            facts.sustainChannels[(size_t) (e.message.getChannel() - 1)] = true;
    }
    return facts;
}

/** Where an event stands among the events of its beat: a segment that ends there lets go of
    its notes first, then a segment that starts there chases its state in, then the events play.
    So a clip that ends where the next one starts never switches off what the next one chased. */
enum class Rank : std::uint8_t
{
    release = 0,
    chase = 1,
    event = 2
};

// Fills a schedule it does not own; the schedule and the inputs must outlive it. Add all clips
// first, then call sortEvents once, because sorting drops the ranks that a second sort would need.
class ScheduleFiller
{
public:
    ScheduleFiller (PartPlaybackSchedule& s, const PartScheduleBuilder::Inputs& i) : schedule (s), inputs (i) {}

    /** Orders the events by beat and, within a beat, by rank (stable otherwise). */
    void sortEvents()
    {
        // Events and ranks sit in two parallel vectors, so an index list is sorted and the events
        // are moved into place afterwards.
        std::vector<size_t> order (schedule.events.size());
        std::iota (order.begin(), order.end(), size_t { 0 });
        std::stable_sort (order.begin(), order.end(), [this] (size_t a, size_t b)
        {
            const auto& x = schedule.events[a];
            const auto& y = schedule.events[b];
            if (x.beat != y.beat)
                return x.beat < y.beat;
            // Ranks decide between events on exactly the same beat. Equal ranks keep the order
            // they were appended in.
            return ranks[a] < ranks[b];
        });
        std::vector<SongTimedEvent> sorted;
        sorted.reserve (order.size());
        for (const auto i : order)
            sorted.push_back (std::move (schedule.events[i]));
        schedule.events = std::move (sorted);
        ranks.clear();
    }

    // Adds one clip. In clip terms, rep is where a repetition starts in the looped source and
    // offset is the source position heard at the clip's start, so a repetition begins at start +
    // rep - offset in the song.
    void addClip (const SongClip& clip, double documentTempo)
    {
        if (clip.live)
        {
            schedule.liveRanges.push_back ({ clip.startBeat, clip.startBeat + clip.lengthBeats });
            return;
        }
        if (clip.performance == nullptr)
            return;
        if (! isFinite (clip.startBeat) || ! isFinite (clip.lengthBeats) || ! isFinite (clip.sourceOffsetBeats))
        {
            ORVEL_LOG_WARN ("Song clip '%s' has no finite placement; it is not played", clip.name.toRawUTF8());
            return;
        }

        const auto& p = *clip.performance;
        // The performance's own tempo converts between its beats and seconds; the document tempo
        // stands in when it is missing, not finite or not positive.
        double perfTempo = p.controls.getProperty ("tempo", documentTempo);
        if (! isFinite (perfTempo) || perfTempo <= 0.0)
            perfTempo = documentTempo;
        // The lower bound guards the divisions by loopLength and the stepping of the repetition
        // loop against a zero or non-finite length.
        const double loopLength = std::max (isFinite (p.lengthBeats) ? p.lengthBeats : 0.0, SongDocument::minLengthBeats);
        const double start = clip.startBeat, length = clip.lengthBeats, offset = clip.sourceOffsetBeats;

        // A playing part changes over at the next repetition boundary of the clip it is in.
        const double now = inputs.currentBeat;
        if (inputs.transportPlaying && now >= start && now < start + length)
        {
            // With start 8, offset 1, loop length 4 and now 10, the source position is 3, so the
            // next boundary is at source beat 4, which is song beat 11. The clip's end caps it,
            // and among overlapping clips the latest beat wins.
            const double next = (std::floor ((now - start + offset) / loopLength) + 1.0) * loopLength + (start - offset);
            schedule.switchBeat = std::max (schedule.switchBeat, std::min (next, start + length));
        }

        const bool withAudio = p.audioFile != juce::File();
        PartAudioSource audio;
        PerformanceFacts facts;
        if (withAudio)
            audio = inputs.audioFor ? inputs.audioFor (clip, p) : PartAudioSource {};
        else
            facts = describe (p);

        // A looped clip starts with the repetition that contains the offset: offset 9 with loop
        // length 4 gives rep 8, so that repetition begins one beat before the clip. Without
        // looping there is a single repetition, counted from 0.
        double rep = clip.loop ? std::floor (offset / loopLength) * loopLength : 0.0;
        for (int count = 0; length > rep - offset; ++count)
        {
            if (count >= PartScheduleBuilder::maxRepetitionsPerClip)
            {
                ORVEL_LOG_WARN ("Song clip '%s' repeats more than %d times; the rest is not played", clip.name.toRawUTF8(),
                                PartScheduleBuilder::maxRepetitionsPerClip);
                break;
            }

            const double repStart = start + rep - offset;
            if (repStart >= schedule.endBeat)
                break;
            // A segment ends at whichever comes first: the repetition's end, the clip's end or the
            // schedule's end.
            const double segEnd = std::min ({ repStart + loopLength, start + length, schedule.endBeat });
            const double segStart = std::max (repStart, start);

            // Empty when an unlooped clip's offset lies past the end of its performance.
            if (segStart < segEnd)
            {
                if (withAudio)
                {
                    schedule.audioEndpoint = true;
                    SongAudioSegment segment;
                    segment.songStart = segStart;
                    segment.lengthBeats = segEnd - segStart;
                    // Source positions are in seconds: a cut 2 beats into the repetition at tempo
                    // 120 starts reading at 1 second.
                    segment.sourceOffset = (segStart - repStart) * 60.0 / perfTempo;
                    segment.sampleRate = audio.sampleRate;
                    segment.tempo = perfTempo;
                    segment.reader = audio.reader;
                    segment.sourceLength = audio.length;
                    schedule.audioSegments.push_back (segment);

                    // Played to its end, the repetition lets its release ring on past it.
                    const double tail = PartScheduleBuilder::tailSecondsOf (p, audio.sampleRate, perfTempo);
                    // A repetition cut short by the clip or the schedule end gets no tail.
                    if (tail > 0.0 && segEnd >= repStart + loopLength - beatTolerance)
                    {
                        // The segment was copied into the list above, so it can be reused here. At
                        // tempo 120 a loop of 8 beats puts the tail's source offset at 4 seconds,
                        // and a tail of 1.5 seconds lasts 3 beats.
                        segment.songStart = segEnd;
                        segment.lengthBeats = tail * perfTempo / 60.0;
                        segment.sourceOffset = loopLength * 60.0 / perfTempo;
                        segment.reader = audio.tailReader != nullptr ? audio.tailReader : audio.reader;
                        segment.tail = true;
                        schedule.audioSegments.push_back (std::move (segment));
                    }
                }
                else
                {
                    addMidiRepetition (facts, repStart, segStart, segEnd);
                }
            }

            if (! clip.loop)
                break;
            rep += loopLength;
        }
    }

private:
    // Adds an event and its rank together, which keeps the two vectors parallel. Past the limit
    // events are dropped, with one warning per filler.
    void append (double beat, const juce::MidiMessage& message, Rank rank)
    {
        if (schedule.events.size() >= PartScheduleBuilder::maxEvents)
        {
            if (! overflowLogged)
                ORVEL_LOG_WARN ("A song part holds more than %d events; the rest is not played", (int) PartScheduleBuilder::maxEvents);
            overflowLogged = true;
            return;
        }
        schedule.events.push_back ({ beat, message });
        ranks.push_back (rank);
    }

    // Adds one repetition's events between segStart and segEnd: the chased state, the events
    // themselves, then the releases that leave nothing hanging at the cut.
    void addMidiRepetition (const PerformanceFacts& facts, double repStart, double segStart, double segEnd)
    {
        // A repetition that starts inside the performance picks up the state before it first, so
        // that an event at the cut (a note ending there, say) acts on the chased state.
        for (const auto& chase : SongMidiChase::chaseMessagesAt (facts.events, segStart - repStart))
            append (segStart, juce::MidiMessage (chase.bytes, chase.numBytes), Rank::chase);

        // Whether each note is down, by channel and note number. Several note-ons for one note
        // therefore lead to one release.
        std::array<std::array<bool, 128>, 16> held {};

        for (const auto& e : facts.events)
        {
            const double songBeat = e.beat + repStart;
            // Stopping here relies on the events being in beat order. An event on segEnd is left
            // out, so a note-off at beat 4 of a 4-beat segment is replaced by the release added
            // below.
            if (songBeat >= segEnd - beatTolerance)
                break;

            const auto& m = e.message;
            // Tracked before the segStart test, so a note begun ahead of the cut and still down is
            // released too. A note-on with velocity 0 counts as off.
            if (m.isNoteOnOrOff())
                held[(size_t) (m.getChannel() - 1)][(size_t) m.getNoteNumber()] = m.isNoteOn();

            if (songBeat >= segStart - beatTolerance)
                append (songBeat, m, Rank::event);
        }

        // Sent on each channel that uses the pedal anywhere in the performance, whether or not it
        // is down at the cut.
        for (int channel = 1; channel <= 16; ++channel)
            if (facts.sustainChannels[(size_t) (channel - 1)])
                append (segEnd, juce::MidiMessage::controllerEvent (channel, sustainController, 0), Rank::release);

        for (int channel = 1; channel <= 16; ++channel)
            for (int note = 0; note < 128; ++note)
                if (held[(size_t) (channel - 1)][(size_t) note])
                    append (segEnd, juce::MidiMessage::noteOff (channel, note), Rank::release);
    }

    PartPlaybackSchedule& schedule;
    const PartScheduleBuilder::Inputs& inputs;
    std::vector<Rank> ranks;   // parallel to schedule.events
    bool overflowLogged = false;
};

/** Releases read from one file never overlap: each ends where the next one from that file
    begins, so one reader serves them in order. */
void separateTails (std::vector<SongAudioSegment>& segments)
{
    // The pointers go into segments, which must not grow or shrink until the erase at the end.
    std::vector<SongAudioSegment*> tails;
    for (auto& segment : segments)
        if (segment.tail)
            tails.push_back (&segment);
    std::stable_sort (tails.begin(), tails.end(), [] (const SongAudioSegment* x, const SongAudioSegment* y)
                      { return x->songStart < y->songStart; });
    for (size_t i = 0; i < tails.size(); ++i)
        for (size_t j = i + 1; j < tails.size(); ++j)
            if (tails[j]->reader == tails[i]->reader)
            {
                // A tail of 3 beats at beat 4 is cut to 2 beats if the next one from its reader
                // starts at beat 6. Two that start together leave the first with length 0, and it
                // is removed below.
                tails[i]->lengthBeats = std::min (tails[i]->lengthBeats, tails[j]->songStart - tails[i]->songStart);
                break;
            }
    segments.erase (std::remove_if (segments.begin(), segments.end(),
                                    [] (const SongAudioSegment& segment) { return segment.tail && ! (segment.lengthBeats > 0.0); }),
                    segments.end());
}
} // namespace

// Returns how many seconds of release may sound after the performance's length, or 0 for none. The
// negated comparisons also turn away NaN.
double PartScheduleBuilder::tailSecondsOf (const PerformanceRevision& performance, double sampleRate, double performanceTempo)
{
    if (! (sampleRate > 0.0) || ! (performanceTempo > 0.0) || ! isFinite (performance.lengthBeats) || performance.numSamples <= 0
        || ! performance.controls.isValid())
        return 0.0;
    // Only a release the render says it made: other audio past the length (a take's last
    // blocks) is not played past the clip.
    const double release = performance.controls.getProperty (PerformanceRevision::releaseSecondsKey, 0.0);
    // With 240000 samples at 48000 Hz and 8 beats at tempo 120, the file runs 5 seconds against 4
    // of music, leaving 1 second past the end. A stated release of 1.5 seconds is then held to 1.
    const double past = (double) performance.numSamples / sampleRate - performance.lengthBeats * 60.0 / performanceTempo;
    const double tail = std::min (release, past);
    if (! isFinite (tail) || tail <= minTailSeconds)
        return 0.0;
    return std::min (tail, maxTailSeconds);
}

std::unique_ptr<PartPlaybackSchedule> PartScheduleBuilder::build (const SongDocument& document, const juce::Uuid& partId,
                                                                  const Inputs& inputs)
{
    auto schedule = std::make_unique<PartPlaybackSchedule>();
    schedule->scheduleId = inputs.scheduleId;
    schedule->endBeat = inputs.endBeat;
    // Starts from the caller's value; a clip with audio can turn it on but nothing here turns it
    // off.
    schedule->audioEndpoint = inputs.audioEndpointNode;
    schedule->passThrough = false;
    schedule->enabled = true;
    // Stays at -1 unless the transport is playing inside one of the part's clips.
    schedule->switchBeat = -1.0;

    ScheduleFiller filler (*schedule, inputs);
    for (const auto& clip : document.clips)
        if (clip.partId == partId && ! clip.muted && clip.unrestored == nullptr)
            filler.addClip (clip, document.tempo);
    filler.sortEvents();
    separateTails (schedule->audioSegments);

    return schedule;
}

} // namespace orvel::song
