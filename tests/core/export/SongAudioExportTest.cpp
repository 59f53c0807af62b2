// Exporting the Song: a two-section song with a tempo change renders from its first beat to its
// end through Song playback, each clip's notes within one block of their beats at the song's
// tempo map, two exports the same bytes, a muted part silent; an export right after a Touch
// gesture follows the song's lane and leaves the gesture's override for live playback; and a
// song that cannot play is refused with a sentence, no file and the project unchanged.

#include "core/export/ExportTestSupport.h"
#include "core/export/SongExportSupport.h"

#include "core/export/SongExportRange.h"
#include "song/automation/SongParameterBridgeImpl.h"
#include "song/automation/SongParameterRegistry.h"
#include "song/compiler/CompileResult.h"

namespace orvel::test::songAudioExportTest
{
using namespace orvel::song;

namespace
{
using Export = ProjectAudioExport;
constexpr double rate = 48000.0;
constexpr int block = Export::maxBlockSize;

juce::AudioBuffer<float> readAudio (const juce::File& file)
{
    return readExportedAudio (file);
}

// The fixture makes one project per test, hands its clock over to clockMs and gives each test its
// own output folder. clockMs has its initialiser, so it is already 0 when the constructor body
// uses it.
struct SongExport : SongExportProject
{
    SongExport() { driveClockFrom (*project, clockMs); }

    // Each call passes the same summary, so a test must read the figures of one export before it
    // starts the next. The tail defaults to 0.5 s, which is 24000 samples at this rate.
    juce::Result exportSong (const juce::String& name, double tail = 0.5)
    {
        return Export::run (*project, songOptions (folder / name, tail), &summary);
    }

    double clockMs = 0.0;
    TempFolder folder;
    Export::Summary summary;
};

/** One project of a table of cases. */
struct SongExportCase : SongExport
{
    // googletest leaves TestBody pure virtual and TEST_F normally supplies it. The empty override
    // lets the refusal table create this fixture as a plain local object; the framework does not
    // run SetUp or TearDown for it.
    void TestBody() override {}
};
} // namespace

TEST_F (SongExport, ATwoSectionSongPlaysEachClipOnItsBeatAtTheSongsTempoMap)
{
    buildSong();
    // A fatal assertion inside a helper returns from the helper only. Without this check the test
    // would go on with a half-built song.
    ASSERT_FALSE (HasFatalFailure());
    EXPECT_DOUBLE_EQ (SongExportRange::getEndBeat (*project), 16.0);
    EXPECT_NEAR (SongExportRange::getEndSeconds (*project), secondsAt (16.0), 1.0e-6);

    ASSERT_TRUE (exportSong ("song.wav").wasOk());
    const auto audio = readAudio (folder / "song.wav");
    // The song's length in samples, taken from the tempo map and not from one fixed tempo. The
    // file may end anywhere from here to 24000 samples later, so the two checks below give a range
    // instead of an exact length.
    const double body = secondsAt (16.0) * rate;
    EXPECT_GE (audio.getNumSamples(), (int) std::llround (body)) << "the song whole";
    EXPECT_LE (audio.getNumSamples(), (int) std::llround (body + 0.5 * rate)) << "and at most the tail";

    // Every note sounds within one block of its beat; the first one gives the instrument's rise.
    const auto onsets = findOnsets (audio, 0, 1.0e-4f, (int) (0.1 * rate));
    const auto beats = noteBeats();
    // The counts must match before the loop, which uses one index for both lists. A missing or
    // doubled note also shows up here rather than as a row of shifted beats.
    ASSERT_EQ (onsets.size(), beats.size());
    for (size_t i = 0; i < beats.size(); ++i)
        EXPECT_NEAR (onsets[i], secondsAt (beats[i]) * rate + onsets[0], block) << "beat " << beats[i];
    // The reported duration must be that of the file actually written, with whatever tail it kept,
    // so the comparison is exact.
    EXPECT_EQ (summary.seconds, audio.getNumSamples() / rate);

    // A muted part is silent in the export as in playback.
    controller().setPartMuted (controller().getDocument().findClip (bassClip)->partId, true);
    waitUntilReady();
    ASSERT_TRUE (exportSong ("muted.wav").wasOk());
    const auto muted = findOnsets (readAudio (folder / "muted.wav"), 0, 1.0e-4f, (int) (0.1 * rate));
    EXPECT_EQ (muted.size(), 8u) << "only the first section's notes";
}

TEST_F (SongExport, TwoSongExportsAreTheSameBytesAndLiveStateIsGivenBack)
{
    buildSong();
    ASSERT_FALSE (HasFatalFailure());
    auto& document = controller().getDocument();
    // The loop covers only the first 4 of the song's 16 beats. An export that obeyed it would not
    // hold the song from start to end, which the length check further down would catch.
    document.loopEnabled = true;
    document.loopStartBeat = 0.0;
    document.loopEndBeat = 4.0;
    controller().commitEdit (false);
    waitUntilReady();
    // The loop has to be active in the transport before the exports. Otherwise the later checks on
    // length and on the restored loop would prove nothing.
    ASSERT_TRUE (edit().getTransport().isLooping());
    controller().startPlayback (2.0);
    ASSERT_TRUE (project->isPlaying());

    // Both exports run while the song is playing, with no reset in between, so state left behind
    // by the first would show as a difference in the second file's bytes.
    ASSERT_TRUE (exportSong ("first.wav").wasOk());
    ASSERT_TRUE (exportSong ("second.wav").wasOk());
    juce::MemoryBlock first, second;
    ASSERT_TRUE ((folder / "first.wav").loadFileAsData (first));
    ASSERT_TRUE ((folder / "second.wav").loadFileAsData (second));
    EXPECT_TRUE (first == second);
    EXPECT_GE (readAudio (folder / "first.wav").getNumSamples(), (int) (secondsAt (16.0) * rate)) << "not cut at the loop";

    EXPECT_TRUE (project->isPlaying()) << "the song plays on after the export";
    EXPECT_TRUE (edit().getTransport().isLooping()) << "with its loop";
    EXPECT_FALSE (controller().isRenderingOffline());
    controller().stopPlayback();
}

TEST_F (SongExport, AnExportAfterATouchGestureFollowsTheLaneAndLeavesTheOverride)
{
    buildSong();
    ASSERT_FALSE (HasFatalFailure());

    // The Keys' gain dips to -40 dB over beats 4 to 8 of its lane.
    const ParameterAddress gain { keys->getId(), "gain", juce::Uuid::null() };
    const auto* descriptor = controller().getParameterRegistry().findDescriptor (gain);
    ASSERT_NE (descriptor, nullptr);
    SongAutomationLane lane;
    lane.id = juce::Uuid();
    lane.address = gain;
    AutomationEnvelope dip;
    dip.startBeat = 0.0;
    dip.lengthBeats = 16.0;
    // No point follows the one at beat 4, and the envelope runs to beat 16. The test measures only
    // beats 0 to 4 against beats 4 to 8.
    dip.points = { { 0.0, descriptor->toNormalised (0.0f), AutomationPoint::step },
                   { 4.0, descriptor->toNormalised (-40.0f), AutomationPoint::step } };
    lane.envelopes = { dip };
    controller().getDocument().automationLanes.push_back (lane);
    controller().commitEdit (false);
    waitUntilReady();

    // A Touch gesture on the lane's control at 0 dB leaves its value playing as an override.
    controller().setWritingTargetLane (lane.id);
    controller().setAutomationMode (AutomationRecorder::touch);
    auto& registry = controller().getParameterRegistry();
    // The gesture holds 0 dB, while the lane asks for -40 dB from beat 4. An export that took the
    // override instead of the lane would therefore show no dip.
    registry.reportGesture (gain, ParameterGesturePhase::Begin, 0.0f, ParameterChangeOrigin::UserGesture);
    registry.reportGesture (gain, ParameterGesturePhase::Update, 0.0f, ParameterChangeOrigin::UserGesture);
    registry.reportGesture (gain, ParameterGesturePhase::End, 0.0f, ParameterChangeOrigin::UserGesture);
    waitUntilReady();
    // Gives the override's value only if the map holds an entry for this parameter and that entry
    // is active. A missing entry and an inactive one both read as no value.
    const auto overrideOf = [this, &gain]
    {
        const auto& overrides = impl().parameterBridge->getImpl().overrides;
        const auto found = overrides.find (gain.toKey());
        return found != overrides.end() && found->second->active.load() ? std::optional<float> (found->second->value.load())
                                                                        : std::nullopt;
    };
    const auto before = overrideOf();
    ASSERT_TRUE (before.has_value()) << "the gesture's value plays as the override";
    // Counted after the gesture has settled, so anything the gesture itself wrote is in the count
    // and only a change made by the export can alter it.
    const auto envelopes = controller().getDocument().automationLanes.back().envelopes.size();

    ASSERT_TRUE (exportSong ("touched.wav").wasOk());
    const auto audio = readAudio (folder / "touched.wav");
    const auto level = [&audio] (double fromSeconds, double toSeconds)
    {
        return audio.getRMSLevel (0, (int) (fromSeconds * rate), (int) ((toSeconds - fromSeconds) * rate));
    };
    // The dipped range starts 10 ms late, 480 samples, to keep the step itself out of the
    // measurement.
    const double loud = level (0.0, secondsAt (4.0)), dipped = level (secondsAt (4.0) + 0.01, secondsAt (8.0));
    ASSERT_GT (loud, 1.0e-3);
    // A gain of -40 dB is a ratio of 0.01, so anything from -43 to -37 dB passes. The check on
    // loud above keeps silence out of the divisor.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (dipped / loud), -40.0, 3.0) << "the lane's dip is in the file";

    const auto after = overrideOf();
    ASSERT_TRUE (after.has_value()) << "the override waits for live playback";
    EXPECT_EQ (*after, *before);
    EXPECT_EQ (controller().getDocument().automationLanes.back().envelopes.size(), envelopes) << "the export wrote nothing";
}

// A plain TEST, since every case needs a fresh project: the fixture is built inside the loop and
// no case inherits what an earlier one arranged.
TEST (SongExportRefusal, ASongThatCannotPlayIsRefusedWithASentenceNoFileAndTheProjectUnchanged)
{
    struct Case
    {
        const char* what;
        std::function<void (SongExportCase&)> arrange;
        const char* said;
    };
    const std::vector<Case> cases {
        { "a project without a song", [] (SongExportCase&) {}, "no song" },
        { "Song playback off",
          [] (SongExportCase& t)
          {
              t.buildSong();
              t.controller().setSongPlaybackEnabled (false);
          },
          "Song playback is off" },
        { "an empty song",
          [] (SongExportCase& t)
          {
              t.controller().createSong();
              t.waitForBuilds();
          },
          "no clips" },
        { "a clip whose node was deleted",
          [] (SongExportCase& t)
          {
              t.buildSong();
              t.project->removeNode (t.bass);
              // The node has just been removed from the project, so the pointer is cleared to keep
              // later code from using it.
              t.bass = nullptr;
          },
          "no available output" },
        { "clips that all failed to build",
          [] (SongExportCase& t)
          {
              // The failing compile function goes in before any clip is placed, so the clip added
              // below is built with it. This is why the case sets up its own pattern and synth
              // instead of calling buildSong.
              t.impl().compileRecipe = [] (const SongRecipe&, const CompileOptions&, const std::atomic<bool>&)
              {
                  CompileResult failed;
                  failed.status = CompileStatus::failed;
                  failed.message = "The recipe could not be compiled.";
                  return failed;
              };
              t.project->setTempo (SongExportCase::firstTempo);
              t.keysPattern = t.add<Pattern> ("Keys Pattern");
              t.keysPattern->addNote (test::compiler::note (0, 60, 0.1));
              t.keys = t.addSynth ("Keys");
              // On failure this leaves only the lambda; the fatal-failure check after arrange then
              // ends the test.
              ASSERT_NE (t.keys, nullptr);
              t.project->addConnection (t.keysPattern, 0, t.keys, 0);
              t.impl().nowMs = [&t] { return t.controllerMs; };
              t.controller().placeState (t.entryFor (*t.keysPattern), 0.0, 8.0);
              t.waitForBuilds();
          },
          "could not be compiled" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SongExportCase t;
        c.arrange (t);
        ASSERT_FALSE (::testing::Test::HasFatalFailure());
        // Taken after arrange, so the comparison at the end covers only what the refused export
        // might change.
        const auto before = t.project->saveToValueTree().toXmlString();
        const auto result = t.exportSong ("refused.wav");
        ASSERT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (c.said)) << result.getErrorMessage();
        // The search does not skip hidden files, so a leftover hidden temporary file would fail
        // the check too.
        EXPECT_TRUE (t.folder.get().findChildFiles (juce::File::findFilesAndDirectories, false, "*").isEmpty());
        EXPECT_EQ (t.project->saveToValueTree().toXmlString(), before) << "the project is unchanged";
    }
}

} // namespace orvel::test::songAudioExportTest
