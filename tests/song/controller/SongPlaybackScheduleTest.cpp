// A part's clips laid out on the song timeline: repetitions of looping clips, the MIDI state
// chased in and released at every repetition's edges, audio segments and the change-over beat of
// a playing part.

#include "song/controller/PartScheduleBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <array>
#include <functional>
#include <map>
#include <set>

namespace orvel::test::songPlaybackScheduleTest
{
using namespace orvel::song;

namespace
{
// Lays out the clips of one part with PartScheduleBuilder and checks the schedule that comes back.
// A test makes a performance, places it on the song with addClip, then calls build, which reads
// the fixture's document. noteOns and soundingAfter reduce the events to plain lists and sets for
// comparison. Both walk the events in stored order, so the tests that ask what sounds at a shared
// beat call prepare on the schedule first.
struct PartScheduleLayout : ::testing::Test
{
    SongDocument document;
    SongPart part;

    // The document holds a copy of the part; both carry the same id, which is what addClip and
    // build use to tie clips to it.
    PartScheduleLayout()
    {
        part.name = "Keys";
        document.parts = { part };
    }

    // The reference points into document.clips, so the next clip added may invalidate it. Callers
    // use it at once, to set a flag or copy the id.
    SongClip& addClip (double start, double length, double offset, bool loop, std::shared_ptr<const PerformanceRevision> p)
    {
        SongClip clip;
        clip.partId = part.id;
        clip.name = "Clip";
        clip.startBeat = start;
        clip.lengthBeats = length;
        clip.sourceOffsetBeats = offset;
        clip.loop = loop;
        clip.status = SongClip::Status::Ready;
        clip.performance = std::move (p);
        document.clips.push_back (clip);
        return document.clips.back();
    }

    // The defaults describe a stopped transport and a song end far beyond the short clips. The
    // schedule is returned as built, without prepare.
    std::unique_ptr<PartPlaybackSchedule> build (double endBeat = 1000.0, bool playing = false, double beat = 0.0)
    {
        PartScheduleBuilder::Inputs inputs;
        inputs.scheduleId = 7;
        inputs.endBeat = endBeat;
        inputs.transportPlaying = playing;
        inputs.currentBeat = beat;
        // Stands in for the audio lookup: the source takes its length from numSamples and a fixed
        // 48 kHz rate, so the tests need no audio file on disk.
        inputs.audioFor = [] (const SongClip&, const PerformanceRevision& p)
        {
            PartAudioSource source;
            source.sampleRate = 48000.0;
            source.length = p.numSamples;
            return source;
        };
        return PartScheduleBuilder::build (document, part.id, inputs);
    }

    // Returned non-const so a test can still add events, audio or controls; a clip then shares it
    // as const.
    static std::shared_ptr<PerformanceRevision> midiPerformance (double length)
    {
        auto p = std::make_shared<PerformanceRevision>();
        p->lengthBeats = length;
        return p;
    }

    // Appends without sorting, so tests add their events in beat order.
    static void add (PerformanceRevision& p, double beat, const juce::MidiMessage& m) { p.events.push_back ({ beat, m }); }

    /** The notes an instrument holds once it has played the schedule's events up to and
        including the beat, in schedule order. */
    static std::set<int> soundingAfter (const PartPlaybackSchedule& s, double beat)
    {
        std::set<int> sounding;
        for (const auto& e : s.events)
        {
            // Stopping at the first later event relies on the events being in beat order. Events
            // exactly on the beat still count, and their mutual order decides the result: off then
            // on leaves the note sounding, on then off does not.
            if (e.beat > beat)
                break;
            if (e.message.isNoteOn())
                sounding.insert (e.message.getNoteNumber());
            else if (e.message.isNoteOff())
                sounding.erase (e.message.getNoteNumber());
        }
        return sounding;
    }

    /** (beat, note) of every note-on of the schedule, in schedule order. */
    static std::vector<std::pair<double, int>> noteOns (const PartPlaybackSchedule& s)
    {
        std::vector<std::pair<double, int>> out;
        for (const auto& e : s.events)
            if (e.message.isNoteOn())
                out.emplace_back (e.beat, e.message.getNoteNumber());
        return out;
    }
};
} // namespace

// The clip covers beats 8 to 18 and starts 2 beats into a 4-beat loop. The first repetition
// therefore has only 2 beats left (8 to 10), and two full ones follow at 10 and 14, both from
// source offset 0.
TEST_F (PartScheduleLayout, ALoopingAudioClipOverAShorterPerformanceRepeatsFromItsSourceOffset)
{
    auto p = midiPerformance (4.0);
    p->audioFile = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("not-in-store.wav");
    // 96000 samples at 48 kHz are 2 s, exactly the 4 beats of the performance at 120 BPM, so no
    // audio is left over after its end.
    p->numSamples = 96000;
    auto controls = juce::ValueTree ("Controls");
    controls.setProperty ("tempo", 120.0, nullptr);
    p->controls = controls;
    addClip (8.0, 10.0, 2.0, true, p);

    const auto s = build();
    ASSERT_EQ (s->audioSegments.size(), 3u);
    const double expected[3][3] = { { 8.0, 2.0, 1.0 }, { 10.0, 4.0, 0.0 }, { 14.0, 4.0, 0.0 } };
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_DOUBLE_EQ (s->audioSegments[i].songStart, expected[i][0]);
        EXPECT_DOUBLE_EQ (s->audioSegments[i].lengthBeats, expected[i][1]);
        EXPECT_DOUBLE_EQ (s->audioSegments[i].sourceOffset, expected[i][2]); // 2 beats at 120 BPM = 1 s
        EXPECT_DOUBLE_EQ (s->audioSegments[i].sampleRate, 48000.0);
        EXPECT_DOUBLE_EQ (s->audioSegments[i].tempo, 120.0);
        EXPECT_EQ (s->audioSegments[i].sourceLength, 96000);
    }
    EXPECT_TRUE (s->audioEndpoint);
    EXPECT_TRUE (s->events.empty());
}

// At 120 BPM the release begins 2 s into the audio, and its 1.5 s last 3 beats. It is a segment of
// its own, marked tail, that starts where the clip reaches the performance's end.
TEST_F (PartScheduleLayout, AFrozenReleaseRingsOnWhereItsClipPlaysToTheEndOfItsPerformance)
{
    // A 4-beat take at 120 BPM (2 s) with 1.5 s of release after it.
    const auto take = [] (double releaseSeconds)
    {
        auto p = midiPerformance (4.0);
        p->audioFile = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("frozen.wav");
        // 2 s of take plus 1.5 s of release: 168000 samples, whatever release length the controls
        // state.
        p->numSamples = (juce::int64) (3.5 * 48000.0);
        p->controls = juce::ValueTree ("Controls");
        p->controls.setProperty ("tempo", 120.0, nullptr);
        if (releaseSeconds > 0.0)
            p->controls.setProperty (PerformanceRevision::releaseSecondsKey, releaseSeconds, nullptr);
        return p;
    };
    struct Case
    {
        const char* name;
        double start, length, offset, releaseSeconds;
        std::vector<std::array<double, 3>> releases; // song start, length (beats), source offset (s)
    };
    // In the looped case 10 beats hold repetitions at 0, 4 and 8; the last stops 2 beats in, so
    // only the first two ring on. A stated release of 20 s is limited to the 1.5 s of audio after
    // the take's 2 s.
    const std::vector<Case> cases {
        { "played to its end", 8.0, 4.0, 0.0, 1.5, { { 12.0, 3.0, 2.0 } } },
        { "trimmed on the left, still to its end", 9.0, 3.0, 1.0, 1.5, { { 12.0, 3.0, 2.0 } } },
        { "looped: each repetition that plays to its end rings on", 0.0, 10.0, 0.0, 1.5, { { 4.0, 3.0, 2.0 }, { 8.0, 3.0, 2.0 } } },
        { "cut before its end", 8.0, 3.0, 0.0, 1.5, {} },
        { "audio past its length that no render called a release", 8.0, 4.0, 0.0, 0.0, {} },
        { "a release longer than the audio is the audio", 8.0, 4.0, 0.0, 20.0, { { 12.0, 3.0, 2.0 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        document.clips.clear();
        addClip (c.start, c.length, c.offset, true, take (c.releaseSeconds));
        const auto s = build();
        std::vector<std::array<double, 3>> releases;
        // The clip's own audio is in the same list, so only the tail segments are collected.
        for (const auto& segment : s->audioSegments)
            if (segment.tail)
                releases.push_back ({ segment.songStart, segment.lengthBeats, segment.sourceOffset });
        EXPECT_EQ (releases, c.releases);
    }

    // Three 2-beat clips of one take, one right after the other: a release ends where the next
    // one from that take begins, so one reader plays them one after the other.
    document.clips.clear();
    auto shared = take (1.5);
    // With 2 beats of performance the release starts 1 s into the audio. Its full 3 beats would
    // run from 2 to 5, but the next release starts at 4 and cuts it to 2; only the last one, at 6,
    // keeps all 3.
    shared->lengthBeats = 2.0;
    for (const double start : { 0.0, 2.0, 4.0 })
        addClip (start, 2.0, 0.0, false, shared);
    const auto s = build();
    std::vector<std::array<double, 3>> releases;
    for (const auto& segment : s->audioSegments)
        if (segment.tail)
            releases.push_back ({ segment.songStart, segment.lengthBeats, segment.sourceOffset });
    EXPECT_EQ (releases, (std::vector<std::array<double, 3>> { { 2.0, 2.0, 1.0 }, { 4.0, 2.0, 1.0 }, { 6.0, 3.0, 1.0 } }));
}

// The first repetition plays performance beats 2 to 4 at song beats 8 to 10. Note 62 began at beat
// 1 and ends at 3.5, so it has to be started at 8, although its own note-on lies before the
// offset.
TEST_F (PartScheduleLayout, ALoopingMidiClipPlaysEveryRepetitionAndChasesANoteItStartsInside)
{
    auto p = midiPerformance (4.0);
    add (*p, 0.0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    add (*p, 1.0, juce::MidiMessage::noteOff (1, 60));
    add (*p, 1.0, juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100));
    add (*p, 3.5, juce::MidiMessage::noteOff (1, 62));
    addClip (8.0, 10.0, 2.0, true, p);

    const auto s = build();
    // Starting 2 beats into the performance, note 62 is sounding: the chase plays it at the start.
    const std::vector<std::pair<double, int>> expected { { 8.0, 62 }, { 10.0, 60 }, { 11.0, 62 }, { 14.0, 60 }, { 15.0, 62 } };
    EXPECT_EQ (noteOns (*s), expected);

    // Every repetition leaves nothing sounding at its end.
    std::map<int, int> sounding;
    // Counting up and down, rather than keeping a set, also reveals a surplus note-off or an
    // unmatched second note-on.
    for (const auto& e : s->events)
        if (e.message.isNoteOnOrOff())
            sounding[e.message.getNoteNumber()] += e.message.isNoteOn() ? 1 : -1;
    for (const auto& [note, count] : sounding)
        EXPECT_EQ (count, 0) << note;
}

TEST_F (PartScheduleLayout, AClipThatStartsInsideItsPerformanceStartsWithTheNotesItHoldsThere)
{
    // Note 60 ends exactly at beat 2, note 62 runs across it; the clip [0, 4) is cut at 2.
    auto p = midiPerformance (4.0);
    add (*p, 0.0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    add (*p, 1.0, juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100));
    add (*p, 2.0, juce::MidiMessage::noteOff (1, 60));
    add (*p, 3.0, juce::MidiMessage::noteOff (1, 62));

    struct Case
    {
        const char* name;
        // Each cut edits the document itself, so the clip is laid out as the song's own editing
        // leaves it.
        std::function<void (PartScheduleLayout&, const juce::Uuid&)> cut;
        std::set<int> soundingAtTheCut;
    };
    const std::vector<Case> cases {
        { "the right half of a split", [] (PartScheduleLayout& f, const juce::Uuid& id)
          { ASSERT_FALSE (f.document.splitClip (id, 2.0).isNull()); },
          { 62 } },
        { "a clip trimmed from the left", [] (PartScheduleLayout& f, const juce::Uuid& id)
          { ASSERT_TRUE (f.document.setClipRange (id, true, 2.0, 2.0)); },
          { 62 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        document.clips.clear();
        document.recipes.clear();
        // The id is copied, because a split may grow the clip list and invalidate the reference
        // addClip returned.
        const auto id = addClip (0.0, 4.0, 0.0, true, p).id;
        // An ASSERT inside the lambda leaves only the lambda; the case then goes on and its later
        // checks still run.
        c.cut (*this, id);

        const auto s = build (8.0);
        s->prepare();
        // After the split, beat 2 carries both the left half's release of note 62 and the right
        // half's chase of it. The release has to come first, or the set would be empty.
        EXPECT_EQ (soundingAfter (*s, 2.0), c.soundingAtTheCut) << "the note that ended at the cut is not chased on again";
        EXPECT_TRUE (soundingAfter (*s, 8.0).empty()) << "nothing hangs after the clip";
        for (const auto& [beat, note] : noteOns (*s))
            EXPECT_FALSE (note == 60 && beat >= 2.0) << "note 60 sounds again at " << beat;
    }
}

// At beat 4 the first clip releases note 64 and the second starts it again. If the note-off came
// after the note-on, the second clip would be silent for all its 4 beats.
TEST_F (PartScheduleLayout, AClipEndingWhereTheNextStartsReleasesBeforeTheNextChases)
{
    // Note 64 sounds through the whole performance; two clips meet at beat 4, the later one in
    // the list first, so its chase is laid out before the earlier clip's release.
    auto p = midiPerformance (8.0);
    add (*p, 0.0, juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100));
    add (*p, 8.0, juce::MidiMessage::noteOff (1, 64));
    addClip (4.0, 4.0, 4.0, false, p);
    addClip (0.0, 4.0, 0.0, false, p);

    const auto s = build (8.0);
    s->prepare();
    EXPECT_EQ (soundingAfter (*s, 4.0), std::set<int> { 64 }) << "note 64 sounds on into the second clip";
    EXPECT_TRUE (soundingAfter (*s, 8.0).empty());
    EXPECT_EQ (noteOns (*s), (std::vector<std::pair<double, int>> { { 0.0, 64 }, { 4.0, 64 } }));
}

// The pedal goes down at beat 0 and the performance never lifts it. The looped 12 beats hold three
// repetitions, so the releases must appear at 4, 8 and 12; an extra one at a repetition's start
// would fail too.
TEST_F (PartScheduleLayout, TheSustainPedalIsReleasedAtTheEndOfEverySegmentOnItsChannel)
{
    auto p = midiPerformance (4.0);
    add (*p, 0.0, juce::MidiMessage::controllerEvent (3, 64, 127));
    add (*p, 0.5, juce::MidiMessage::noteOn (3, 48, (juce::uint8) 90));
    add (*p, 1.0, juce::MidiMessage::noteOff (3, 48));
    addClip (0.0, 12.0, 0.0, true, p);

    const auto s = build();
    std::vector<double> releases;
    for (const auto& e : s->events)
        if (e.message.isController() && e.message.getControllerNumber() == 64 && e.message.getControllerValue() == 0)
        {
            EXPECT_EQ (e.message.getChannel(), 3);
            releases.push_back (e.beat);
        }
    EXPECT_EQ (releases, (std::vector<double> { 4.0, 8.0, 12.0 }));
}

// The clip runs from 16 to 28 but the performance is only 4 beats long. Its note starts at 17 and
// is ended at 20, not held to the clip's end.
TEST_F (PartScheduleLayout, ANonLoopingClipPlaysOnceAndEndsItsHeldNotesWhereThePerformanceEnds)
{
    auto p = midiPerformance (4.0);
    add (*p, 1.0, juce::MidiMessage::noteOn (2, 70, (juce::uint8) 100)); // never released
    addClip (16.0, 12.0, 0.0, false, p);

    const auto s = build();
    EXPECT_EQ (noteOns (*s), (std::vector<std::pair<double, int>> { { 17.0, 70 } }));
    ASSERT_FALSE (s->events.empty());
    const auto& last = s->events.back();
    EXPECT_TRUE (last.message.isNoteOff());
    EXPECT_EQ (last.message.getNoteNumber(), 70);
    EXPECT_EQ (last.message.getChannel(), 2);
    EXPECT_DOUBLE_EQ (last.beat, 20.0);
}

// The five clips are, in order, live, muted, without a performance, at a start that is not a
// number and of infinite length. The live one adds its range but no events, since its performance
// is not played.
TEST_F (PartScheduleLayout, LiveMutedUnpreparedAndUnplaceableClipsAddNoMaterial)
{
    auto p = midiPerformance (4.0);
    add (*p, 0.0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    addClip (0.0, 4.0, 0.0, true, p).live = true;
    addClip (4.0, 4.0, 0.0, true, p).muted = true;
    addClip (8.0, 4.0, 0.0, true, nullptr);
    addClip (std::nan (""), 4.0, 0.0, true, p);
    addClip (12.0, std::numeric_limits<double>::infinity(), 0.0, true, p);

    const auto s = build();
    EXPECT_TRUE (s->events.empty());
    ASSERT_EQ (s->liveRanges.size(), 1u);
    EXPECT_DOUBLE_EQ (s->liveRanges[0].start, 0.0);
    EXPECT_DOUBLE_EQ (s->liveRanges[0].end, 4.0);
    EXPECT_EQ (s->scheduleId, 7);
    // With the transport stopped there is no beat to wait for, which -1 expresses.
    EXPECT_DOUBLE_EQ (s->switchBeat, -1.0);
}

// The 2-beat loop repeats at 0, 2 and 4, and the song end at 5 cuts the third repetition in half.
TEST_F (PartScheduleLayout, NothingIsLaidOutAtOrAfterTheSongEnd)
{
    auto p = midiPerformance (2.0);
    add (*p, 0.0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    add (*p, 1.0, juce::MidiMessage::noteOff (1, 60));
    addClip (0.0, 100.0, 0.0, true, p);

    const auto s = build (5.0);
    EXPECT_EQ (noteOns (*s), (std::vector<std::pair<double, int>> { { 0.0, 60 }, { 2.0, 60 }, { 4.0, 60 } }));
    // A beat of exactly 5 is allowed, because the last note, started at 4, is released there.
    for (const auto& e : s->events)
        EXPECT_LE (e.beat, 5.0);
}

TEST_F (PartScheduleLayout, APlayingPartChangesOverAtTheNextRepetitionOfTheClipUnderThePlayhead)
{
    struct Case
    {
        double playhead, offset, length;
        double expectedSwitch;
    };
    const Case cases[] = {
        { 9.0, 0.0, 16.0, 12.0 },  // clip at 8, 4-beat loop: next boundary 12
        { 9.0, 2.0, 16.0, 10.0 },  // offset 2 moves the boundaries to 10, 14, ...
        { 22.5, 0.0, 15.0, 23.0 }, // capped at the clip's end
        { 30.0, 0.0, 16.0, -1.0 }, // playhead after the clip: at once
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.playhead);
        document.clips.clear();
        auto p = midiPerformance (4.0);
        add (*p, 0.0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
        addClip (8.0, c.length, c.offset, true, p);
        EXPECT_DOUBLE_EQ (build (1000.0, true, c.playhead)->switchBeat, c.expectedSwitch);
        // The same layout with the transport stopped gives no change-over beat, whatever the
        // playhead.
        EXPECT_DOUBLE_EQ (build (1000.0, false, c.playhead)->switchBeat, -1.0);
    }
}

TEST_F (PartScheduleLayout, TenThousandClipsAreLaidOutEachAtItsPlace)
{
    auto p = midiPerformance (1.0);
    add (*p, 0.0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    add (*p, 0.5, juce::MidiMessage::noteOff (1, 60));
    for (int i = 0; i < 10000; ++i)
        addClip ((double) i, 1.0, 0.0, true, p);
    addClip (std::nan (""), 1.0, 0.0, true, p);
    // The copy keeps the performance and the ready status, so it differs from a playable clip of
    // this part by its part id and its start.
    SongClip elsewhere = document.clips.front();
    elsewhere.partId = juce::Uuid(); // another part's clip
    elsewhere.startBeat = 20000.0;
    document.clips.push_back (elsewhere);

    const auto ons = noteOns (*build (20000.0));
    ASSERT_EQ (ons.size(), 10000u);
    // The count above covers all the clips; the positions are sampled at 0, 997, 1994 and so on up
    // to 9970.
    for (size_t i = 0; i < ons.size(); i += 997)
        EXPECT_DOUBLE_EQ (ons[i].first, (double) i);
}

} // namespace orvel::test::songPlaybackScheduleTest
