// The road of a clip from placement to playback in a real project: placing a Pattern state turns
// Song mode on, the heartbeat builds the clip 100 ms later, the installed performance is routed
// to the instrument's track and the song starts from its first beat, at the project tempo or
// looped through a tempo lane; a clip cut where a note ends plays nothing past the cut.

#include "core/project/ConnectionTestSupport.h"
#include "support/PostedMessages.h"
#include "engine/plugins/EffectTestSupport.h"

#include "composition/sources/Pattern.h"
#include "composition/transformers/pitch/TransposeTransformer.h"
#include "engine/plugins/FourOscPlugin.h"
#include "song/compiler/RecipeGraphFixture.h"
#include "song/controller/SongController.h"
#include "song/controller/SongControllerImpl.h"
#include "song/model/SongTempoLane.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace orvel::test::songPlaybackMainRoadTest
{
using namespace orvel::song;

namespace
{
struct SongMainRoad : ConnectionTest
{
    SongController& controller() { return project->getSongController(); }
    SongController::Impl& impl() { return controller().getImpl(); }

    template <typename Condition>
    static bool pumpUntil (Condition condition)
    {
        return pumpPostedMessagesUntil (condition);
    }

    ~SongMainRoad() override
    {
        if (project->isPlaying())
            project->stop();
    }

    /** Onset times (seconds) of a render: where the 5 ms RMS jumps to at least twice the level
        before it, above the threshold and at least 200 ms after the previous onset. */
    static std::vector<double> onsets (const juce::AudioBuffer<float>& out, double rate, float threshold)
    {
        const int window = (int) (rate * 0.005);
        std::vector<double> found;
        float previous = 0.0f;
        for (int start = 0; start + window <= out.getNumSamples(); start += window)
        {
            const float level = out.getRMSLevel (0, start, window);
            const double time = start / rate;
            if (level > threshold && level > 2.0f * previous && (found.empty() || time - found.back() > 0.2))
                found.push_back (time);
            previous = level;
        }
        return found;
    }

    /** Starts the song at beat 0 and renders it offline, the clock following the render. */
    juce::AudioBuffer<float> renderSong (double seconds, double rate)
    {
        double clockMs = 0.0;
        driveClockFrom (*project, clockMs);
        EXPECT_EQ (controller().startPlayback (0.0), "");
        auto out = renderWithClock (*project, clockMs, seconds, rate, 64);
        controller().stopPlayback();
        return out;
    }

    /** Pattern (a note on each of its 4 beats) -> Transpose -> 4osc, on the stepped clock; the
        library entry of the Pattern's first state. */
    SongLibraryEntry makeRoad()
    {
        pattern = add<Pattern> ("Pattern");
        for (int i = 0; i < 4; ++i)
            pattern->addNote (compiler::note (i, 60 + 2 * i));
        transpose = add<TransposeTransformer> ("Transpose");
        keys = addPluginNode ("Keys", "4osc");
        connect (*pattern, 0, *transpose, 0);
        connect (*transpose, 0, *keys, 0);
        impl().nowMs = [this] { return nowMs; };
        controller().refreshLibrary();

        SongLibraryEntry entry;
        for (const auto& e : controller().getLibraryEntries())
            if (e.sourceNodeId == pattern->getId() && e.stateIndex == 0)
                entry = e;
        return entry;
    }

    /** Runs the pass due after an edit and waits for what it started. */
    void passAfterEdit()
    {
        nowMs += 101.0;
        impl().tick();
        ASSERT_TRUE (pumpUntil ([this] { return impl().pendingBuilds.empty(); }));
    }

    double nowMs = 1000.0;
    Pattern* pattern = nullptr;
    TransposeTransformer* transpose = nullptr;
    PluginNode* keys = nullptr;
};

/** A tempo lane value for a tempo (the lane's 0..1 spans 20..300 BPM). */
float tempoLaneValue (double bpm) { return (float) ((bpm - 20.0) / 280.0); }
} // namespace

TEST_F (SongMainRoad, APlacedPatternStateIsBuiltRoutedAndPlayedFromTheStart)
{
    const auto entry = makeRoad();
    ASSERT_EQ (entry.sourceNodeId, pattern->getId());

    const auto clipId = controller().placeState (entry, 0.0, 8.0);
    ASSERT_FALSE (clipId.isNull());
    EXPECT_TRUE (controller().isSongPlaybackEnabled());

    // One pass, 100 ms after the placement.
    const int passes = impl().buildPassCount;
    nowMs += 99.0;
    impl().tick();
    EXPECT_EQ (impl().buildPassCount, passes);
    nowMs += 2.0;
    impl().tick();
    EXPECT_EQ (impl().buildPassCount, passes + 1);
    EXPECT_EQ (controller().getStatusText(), "Preparing 1 song variations");

    ASSERT_TRUE (pumpUntil ([this] { return impl().pendingBuilds.empty(); }));
    const auto* clip = controller().getDocument().findClip (clipId);
    ASSERT_NE (clip, nullptr);
    ASSERT_EQ (clip->status, SongClip::Status::Ready) << clip->diagnostic;
    ASSERT_NE (clip->performance, nullptr);
    EXPECT_EQ (controller().getStatusText(), "Song ready");

    // The part plays on the instrument's track, just before the instrument.
    const auto partId = clip->partId;
    ASSERT_EQ (impl().partPlaybackPlugins.count (partId), 1u);
    auto* midi = impl().partPlaybackPlugins.at (partId).get();
    auto& list = keys->getTrack()->getPluginList();
    EXPECT_EQ (list.indexOf (midi) + 1, list.indexOf (keys->getPlugin()));
    EXPECT_TRUE (midi->active.load());
    EXPECT_GE (midi->getNumHeldSchedules(), 1);

    EXPECT_EQ (controller().startPlayback (0.0), "");
    EXPECT_TRUE (project->isPlaying());
    EXPECT_EQ (controller().getStatusText(), "Playing song");
    EXPECT_NEAR (controller().getCurrentBeat(), 0.0, 1.0e-6);
    controller().stopPlayback();

    // At 120 BPM the notes sound every half second, the 4-beat performance looping over the clip.
    const double rate = 48000.0;
    const auto render = renderSong (4.2, rate);
    const auto found = onsets (render, rate, 0.01f);
    ASSERT_EQ (found.size(), 8u);
    for (size_t i = 0; i < found.size(); ++i)
        EXPECT_NEAR (found[i], 0.5 * (double) i, 0.01) << i;
    EXPECT_LT (render.getRMSLevel (0, (int) (4.05 * rate), (int) (0.1 * rate)), 1.0e-4f) << "the song ends with its clip";

    // What sounds is the song: with its part muted the render is silent.
    controller().getDocument().findPart (partId)->muted = true;
    impl().preparePlayback (false);
    EXPECT_LT (renderSong (2.0, rate).getMagnitude (0, (int) (2.0 * rate)), 1.0e-4f);

    // A new project tempo rebuilds the clip, and the notes follow it.
    controller().getDocument().findPart (partId)->muted = false;
    project->setTempo (60.0);
    impl().tick();
    nowMs += 101.0;
    impl().tick();
    ASSERT_TRUE (pumpUntil ([this] { return impl().pendingBuilds.empty(); }));
    EXPECT_EQ (controller().getStatusText(), "Song ready");
    const auto slower = onsets (renderSong (8.2, rate), rate, 0.01f);
    ASSERT_EQ (slower.size(), 8u);
    for (size_t i = 0; i < slower.size(); ++i)
        EXPECT_NEAR (slower[i], (double) i, 0.01) << i;
}

TEST_F (SongMainRoad, ALoopedSongPlaysItsNotesAtTheBeatsOfItsTempoLane)
{
    const auto entry = makeRoad();
    ASSERT_EQ (entry.sourceNodeId, pattern->getId());
    const auto clipId = controller().placeState (entry, 0.0, 8.0);
    ASSERT_FALSE (clipId.isNull());
    passAfterEdit();
    const auto* clip = controller().getDocument().findClip (clipId);
    ASSERT_NE (clip, nullptr);
    ASSERT_EQ (clip->status, SongClip::Status::Ready) << clip->diagnostic;
    const auto built = clip->performance;
    const int passes = impl().buildPassCount;

    // Two points: 120 BPM from beat 0, 60 BPM from beat 2; the transport loops over beats 0..4.
    auto& document = controller().getDocument();
    SongAutomationLane tempo;
    tempo.address = songTempoAddress();
    AutomationEnvelope change;
    change.startBeat = 0.0;
    change.lengthBeats = 4.0;
    change.points = { { 0.0, tempoLaneValue (120.0), AutomationPoint::step }, { 2.0, tempoLaneValue (60.0), AutomationPoint::step } };
    tempo.envelopes = { change };
    document.automationLanes.push_back (tempo);
    document.loopEnabled = true;
    document.loopStartBeat = 0.0;
    document.loopEndBeat = 4.0;
    controller().commitEdit (false);
    passAfterEdit();

    // The notes are in beats: the lane rebuilds nothing, the tempo map places them in time.
    EXPECT_EQ (impl().buildPassCount, passes + 1);
    EXPECT_EQ (controller().getDocument().findClip (clipId)->performance, built);
    EXPECT_TRUE (controller().isTempoMapActive());
    EXPECT_EQ (controller().getStatusText(), "Song ready");

    const auto secondsAt = [] (double beat) { return beat <= 2.0 ? 0.5 * beat : 1.0 + (beat - 2.0); };
    const double loopSeconds = secondsAt (4.0);
    // Two whole repetitions and the first note of the third.
    const double seconds = 2.0 * loopSeconds + 0.2;
    std::vector<double> expected;
    for (int repetition = 0; repetition < 3; ++repetition)
        for (int beat = 0; beat < 4; ++beat)
            if (const double t = repetition * loopSeconds + secondsAt (beat); t < seconds)
                expected.push_back (t);

    const double rate = 48000.0;
    const auto found = onsets (renderSong (seconds, rate), rate, 0.01f);
    const auto range = edit().getTransport().getLoopRange();
    EXPECT_TRUE (edit().getTransport().isLooping());
    EXPECT_NEAR (range.getStart(), 0.0, 1.0e-6);
    EXPECT_NEAR (range.getEnd(), loopSeconds, 1.0e-3);
    ASSERT_EQ (found.size(), expected.size()) << ::testing::PrintToString (found);
    for (size_t i = 0; i < found.size(); ++i)
        EXPECT_NEAR (found[i], expected[i], 0.01) << i;
}

TEST_F (SongMainRoad, AClipCutAtTheEndOfANotePlaysNothingPastTheCut)
{
    // One note over the first half of a 4-beat state; the clip is cut where the note ends.
    struct Case
    {
        const char* name;
        std::function<bool (SongDocument&, const juce::Uuid&)> cut;
    };
    const std::vector<Case> cases {
        { "split", [] (SongDocument& d, const juce::Uuid& id) { return ! d.splitClip (id, 2.0).isNull(); } },
        { "left trim", [] (SongDocument& d, const juce::Uuid& id) { return d.setClipRange (id, true, 2.0, 2.0); } },
    };

    const auto entry = makeRoad();
    pattern->clearNotes();
    pattern->addNote (compiler::note (0.0, 60, 2.0));
    controller().refreshLibrary();
    const double rate = 48000.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& document = controller().getDocument();
        document.clips.clear();
        const auto clipId = controller().placeState (entry, 0.0, 4.0);
        ASSERT_FALSE (clipId.isNull());
        passAfterEdit();
        ASSERT_EQ (document.findClip (clipId)->status, SongClip::Status::Ready);

        ASSERT_TRUE (c.cut (document, clipId));
        controller().commitEdit (false);
        passAfterEdit();

        // 120 BPM: the note lasts the first second; after its release the song is silent.
        const auto out = renderSong (3.0, rate);
        const float during = out.getRMSLevel (0, (int) (0.2 * rate), (int) (0.6 * rate));
        const float after = out.getRMSLevel (0, (int) (1.5 * rate), (int) (0.5 * rate));
        if (std::string (c.name) == "split")
        {
            EXPECT_GT (during, 0.01f) << "the left half plays its note";
        }
        EXPECT_LT (after, 1.0e-4f) << "nothing sounds past the cut";
    }
}

TEST_F (SongMainRoad, AFrozenClipPlaysAsTheLiveClipDidReleaseIncluded)
{
    TempFolder store;
    ScopedEnv storeDir { "ORVEL_SAMPLE_STORE_DIR", store.get().getFullPathName() };

    // Notes that ring past the clip's end: a 1 s release, the last note ending just before it and
    // one cut by it.
    const auto entry = makeRoad();
    pattern->clearNotes();
    pattern->addNote (compiler::note (0.0, 60, 1.0));
    pattern->addNote (compiler::note (2.0, 64, 1.75));
    pattern->addNote (compiler::note (3.5, 67, 2.0));
    auto* synth = dynamic_cast<engine::FourOscPlugin*> (keys->getPlugin());
    ASSERT_NE (synth, nullptr);
    synth->ampRelease->setParameter (1.0f, juce::sendNotificationSync);
    synth->setWaveShape (0, engine::FourOscPlugin::waveSine); // a cut shows as a step on a sine
    controller().refreshLibrary();

    const auto clipId = controller().placeState (entry, 0.0, 4.0);
    ASSERT_FALSE (clipId.isNull());
    passAfterEdit();
    const auto* clip = controller().getDocument().findClip (clipId);
    ASSERT_EQ (clip->status, SongClip::Status::Ready) << clip->diagnostic;

    const double rate = 48000.0, clipEnd = 2.0, seconds = 3.6;
    const auto live = renderSong (seconds, rate);

    ASSERT_EQ (controller().freezeClip (clipId), "");
    ASSERT_TRUE (pumpUntil ([this] { return impl().pendingBuilds.empty(); }));
    clip = controller().getDocument().findClip (clipId);
    ASSERT_EQ (clip->status, SongClip::Status::Ready) << clip->diagnostic;
    ASSERT_NE (clip->performance, nullptr);
    ASSERT_NE (clip->performance->audioFile, juce::File()) << "the clip plays its frozen audio";
    const double release = clip->performance->controls[PerformanceRevision::releaseSecondsKey];
    EXPECT_GT (release, 1.0) << "the take kept the release";
    EXPECT_LT (release, 2.0) << "and ended once it had died away";
    const auto frozen = renderSong (seconds, rate);

    // The two renders agree within -60 dB of the live one's energy, the release included.
    double energy = 0.0, difference = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < live.getNumSamples(); ++i)
        {
            energy += juce::square ((double) live.getSample (ch, i));
            difference += juce::square ((double) frozen.getSample (ch, i) - live.getSample (ch, i));
        }
    ASSERT_GT (energy, 0.0);
    EXPECT_LT (10.0 * std::log10 (difference / energy), -60.0);
    const double tailEnergy = live.getRMSLevel (0, (int) (clipEnd * rate), (int) (0.5 * rate));
    EXPECT_GT (frozen.getRMSLevel (0, (int) (clipEnd * rate), (int) (0.5 * rate)), 0.5 * tailEnergy)
        << "the release rings on past the clip's end";

    // No step where the clip ends that the live clip does not make itself.
    const auto largestStep = [rate, clipEnd] (const juce::AudioBuffer<float>& b)
    {
        float largest = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = (int) ((clipEnd - 0.005) * rate); i < (int) ((clipEnd + 0.02) * rate); ++i)
                largest = std::max (largest, std::abs (b.getSample (ch, i) - b.getSample (ch, i - 1)));
        return largest;
    };
    EXPECT_LE (largestStep (frozen), largestStep (live) * 1.01f + 1.0e-5f);
}
// A song lane on a plain node parameter (the Transpose's semitones) plays while the clock runs:
// the notes after its step sound an octave up, those before it at their own pitch.
TEST_F (SongMainRoad, ASongLaneOnATransformersParameterMovesTheNotesWhileTheSongPlays)
{
    const auto entry = makeRoad();
    const auto clipId = controller().placeState (entry, 0.0, 8.0);
    ASSERT_FALSE (clipId.isNull());

    // 0 semitones for the first repetition, +12 from beat 4 (the range is -48..48).
    SongAutomationLane lane;
    lane.address = { transpose->getId(), "semitones", juce::Uuid::null() };
    AutomationEnvelope envelope;
    envelope.startBeat = 0.0;
    envelope.lengthBeats = 8.0;
    envelope.points = { { 0.0, 0.5f, AutomationPoint::step }, { 4.0, 60.0f / 96.0f, AutomationPoint::step } };
    lane.envelopes = { envelope };
    controller().getDocument().automationLanes.push_back (lane);
    controller().commitEdit (false);
    passAfterEdit();
    const auto* clip = controller().getDocument().findClip (clipId);
    ASSERT_NE (clip, nullptr);
    ASSERT_EQ (clip->status, SongClip::Status::Ready) << clip->diagnostic;

    const double rate = 48000.0;
    const auto render = renderSong (4.2, rate);
    for (int note = 0; note < 8; ++note)
    {
        SCOPED_TRACE ("note " + std::to_string (note));
        const double hz = 440.0 * std::pow (2.0, (60 + 2 * (note % 4) - 69) / 12.0);
        // A whole number of periods of the lower pitch, from 50 ms into the note.
        const int start = (int) ((0.5 * note + 0.05) * rate);
        const int length = (int) (std::floor (0.3 * hz) / hz * rate);
        const auto* x = render.getReadPointer (0) + start;
        const double own = engine::test::amplitudeAt (x, length, hz, rate);
        const double octave = engine::test::amplitudeAt (x, length, 2.0 * hz, rate);
        if (note < 4)
            EXPECT_GT (own, 0.5 * octave) << "at its own pitch";
        else
            EXPECT_LT (own, 0.1 * octave) << "an octave up";
    }
}

} // namespace orvel::test::songPlaybackMainRoadTest
