// Record to Song in a real project: a take of the live canvas is refused with its reason, or
// recorded (the capture plug-ins fed as the audio thread feeds them, MIDI through the part
// playback plug-ins, mix controls at the 60 Hz sample, scene recalls from the scene manager) and
// committed into the song; a take that fails leaves the song exactly as it was.

#include "core/project/ConnectionTestSupport.h"
#include "support/ScopedEnv.h"

#include "audio/MixerChannelPlugin.h"
#include "composition/sources/Pattern.h"
#include "core/scenes/SceneManager.h"
#include "base/SampleStore.h"
#include "engine/Engine.h"
#include "engine/devices/DeviceManager.h"
#include "engine/playback/MidiMessageArray.h"
#include "song/automation/ParameterBinding.h"
#include "song/controller/SongController.h"
#include "song/controller/SongControllerImpl.h"
#include "song/playback/SongAudioCapturePlugin.h"
#include "song/playback/SongMidiCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace orvel::test::songRecordToSongTest
{
using namespace orvel::song;

namespace
{
// A failed stop returns this prefix with its reason joined straight on, so the space at the end is
// part of the exact text the tests compare.
const juce::String preserved ("The capture could not be completed. The previous song was preserved. ");

// The tests stand in for the audio thread, the heartbeat and the passage of time: they start a
// take, feed its audio and MIDI by hand, place the transport with at() and then stop. What was fed
// and where the transport stands are therefore independent, and a take can be eleven seconds long
// with a second and a half of audio.
struct RecordToSong : ConnectionTest
{
    // The variable that names the runtime folder is set by the member privateRoot, after the
    // ConnectionTest base was built and before this body runs. The tests therefore count on the
    // capture folder being looked up when a take starts, not when the project is made.
    RecordToSong()
    {
        // A private temporary root of the test's own, so its take files are the only ones there.
        EXPECT_TRUE (runtime.createDirectory());
        driveClockFrom (*project, clockMs);
        // Build passes get a clock of their own, separate from clockMs, which stands still until a
        // test moves buildMs. The lambda reads a member of this fixture, so the controller must
        // not ask for the time once the fixture's members are gone.
        impl().nowMs = [this] { return buildMs; };
        // At 120 BPM a second of edit time is two beats, and a bar is four beats. Every beat
        // expected below comes from this: a stop at 7.5 s is beat 15, which fills up to four bars,
        // or 16 beats.
        project->setTempo (120.0);
    }

    // A test that returns early on a failed ASSERT can leave a take running. The transport is
    // stopped here, while buildMs, the folder and the environment variable still exist, because
    // they are destroyed before the base class gets to clean up.
    ~RecordToSong() override
    {
        if (project->isPlaying())
            project->stop();
    }

    SongController& controller() { return project->getSongController(); }
    SongController::Impl& impl() { return controller().getImpl(); }

    /** Pattern → Keys (4osc): one library route. */
    PluginNode* addKeys()
    {
        // The instrument is returned because it is the endpoint of the route, by which partOf
        // finds the part that a take makes or reuses.
        auto* pattern = add<Pattern> ("Pattern");
        auto* keys = addPluginNode ("Keys", "4osc");
        connect (*pattern, 0, *keys, 0);
        return keys;
    }

    // The part for this endpoint, or a null id if the document has none. On a new song the parts
    // are made when the take starts, so tests ask for it after startRecordToSong.
    juce::Uuid partOf (const CompositionNode& endpoint)
    {
        for (const auto& part : controller().getDocument().parts)
            if (part.endpointNodeId == endpoint.getId())
                return part.id;
        return juce::Uuid::null();
    }

    /** Every capture plug-in gets the audio of the take up to that edit time, in 480-frame
        blocks that follow each other, as the audio thread hands them over; nanAtFrame puts a
        NaN into the block holding that take frame. Faster than real time the writer thread may
        fall behind, so a test feeds at most the FIFO's two seconds. */
    void feedAudio (double untilSeconds, std::int64_t nanAtFrame = -1)
    {
        for (auto& [partId, plugin] : impl().capturePlugins)
        {
            auto* capture = dynamic_cast<SongAudioCapturePlugin*> (plugin.get());
            ASSERT_NE (capture, nullptr);
            const double rate = capture->getCaptureSampleRate();
            // The count is kept per part between calls, so feedAudio (1.0) followed by feedAudio
            // (2.0) feeds just the second second. It is not reset by a new take: a test that
            // records twice must clear fedFrames, or the loop below finds its target already
            // reached and feeds nothing.
            auto& fed = fedFrames[partId];
            const auto until = (std::int64_t) std::llround (untilSeconds * rate);
            juce::AudioBuffer<float> block (2, 480);
            // Blocks are fed whole, so the count can pass the target. At 44.1 kHz, 1.5 s is 66,150
            // frames, and 138 blocks hand over 66,240. Tests compare the recorded length with
            // fedFrames for this reason, not with the seconds they asked for.
            for (; fed < until; fed += 480)
            {
                block.clear();
                for (int c = 0; c < 2; ++c)
                    juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.25f, 480);
                // The default of -1 matches no block, since fed starts at zero. Frame 24,000 falls
                // in the block that starts at 24,000, as its sample 0, and just the left channel
                // gets the NaN.
                if (nanAtFrame >= fed && nanAtFrame < fed + 480)
                    block.setSample (0, (int) (nanAtFrame - fed), std::numeric_limits<float>::quiet_NaN());
                engine::PluginRenderContext rc;
                rc.destBuffer = &block;
                rc.bufferStartSample = 0;
                rc.bufferNumSamples = 480;
                // Both edges are worked out from the frame count and not by adding up durations,
                // so the end of one block is exactly the start of the next and no rounding gap
                // opens between them.
                rc.editTimeStart = (double) fed / rate;
                rc.editTimeEnd = (double) (fed + 480) / rate;
                rc.isPlaying = true;
                capture->applyToBuffer (rc);
            }
        }
    }

    /** A MIDI message passing the part's playback plug-in at an edit time. */
    void feedMidi (const juce::Uuid& partId, double seconds, const juce::MidiMessage& message)
    {
        feedMidiBlock (partId, seconds, { message }, 0.0);
    }

    /** Messages passing the part's playback plug-in in one block from an edit time, `spacing`
        seconds apart. */
    void feedMidiBlock (const juce::Uuid& partId, double seconds, const std::vector<juce::MidiMessage>& messages, double spacing)
    {
        // The part has a playback plug-in here only once a take or playback has set it up, so this
        // is called after the start. A failed ASSERT leaves this helper but not the test that
        // called it.
        auto found = impl().partPlaybackPlugins.find (partId);
        ASSERT_NE (found, impl().partPlaybackPlugins.end());
        engine::MidiMessageArray midi;
        // Room for the largest block is reserved before the first message is added, and a message
        // that does not fit fails the test instead of quietly shortening what was fed.
        midi.reserve (engine::MidiMessageArray::capacityForOutputRequest (SongPlaybackPlugin::maxMessagesPerBlock));
        // The time stamp is an offset from the start of the block, not an edit time: with a
        // spacing of 0.00001 s, message 100 lies 1 ms after `seconds`.
        for (size_t i = 0; i < messages.size(); ++i)
            ASSERT_TRUE (midi.addMidiMessage (messages[i], (double) i * spacing));
        juce::AudioBuffer<float> block (2, 480);
        block.clear();
        engine::PluginRenderContext rc;
        rc.destBuffer = &block;
        rc.bufferForMidiMessages = &midi;
        rc.bufferStartSample = 0;
        rc.bufferNumSamples = 480;
        rc.editTimeStart = seconds;
        // The window is 10 ms whatever the messages hold, which is how long 480 frames last at 48
        // kHz. The flood tests step forward by less than that, so their windows overlap and the
        // messages are placed by the start time and their offset.
        rc.editTimeEnd = seconds + 0.01;
        rc.isPlaying = true;
        found->second->applyToBuffer (rc);
    }

    /** The transport stands at that edit time (120 BPM: two beats a second). */
    void at (double seconds) { edit().getTransport().setPosition (seconds); }

    /** A live mix control of the test's own in the song registry, reading `value`. */
    ParameterAddress addMixControl (const juce::String& id, float& value)
    {
        // The registry keeps a getter that refers to the caller's float, so that float must stay
        // alive and in place for as long as mix controls are sampled. The address has null ids on
        // both sides of the parameter name, so the name alone tells the test controls apart.
        ParameterDescriptor d;
        d.address = { juce::Uuid(), id, juce::Uuid::null() };
        d.label = id;
        d.group = "Test";
        d.scope = ParameterScope::Live;
        auto binding = impl().parameterRegistry.add (d);
        EXPECT_NE (binding, nullptr);
        // Reading through the reference at each sample means a test moves the control just by
        // assigning to its variable.
        if (binding != nullptr)
            binding->liveGetter = [&value] { return value; };
        return d.address;
    }

    // The whole document as text, so that one comparison shows that a refused or failed take
    // changed nothing that would be saved.
    juce::String documentXml() { return controller().writeDocument().toXmlString(); }

    /** The song from beat 0, rendered offline at 48 kHz with the clock following the render. */
    juce::AudioBuffer<float> renderSong (double seconds)
    {
        // The build clock stands still otherwise, so it is pushed on by a second to make the pass
        // in the following tick due.
        buildMs += 1000.0;
        impl().tick(); // the due build pass: locked clips need none
        EXPECT_EQ (controller().startPlayback (0.0), "");
        EXPECT_TRUE (project->isPlaying());
        engine::OfflineRenderer renderer (edit(), engine::test::renderOptions (seconds, 48000.0, 64));
        EXPECT_TRUE (renderer.getError().isEmpty()) << renderer.getError();
        juce::AudioBuffer<float> out (2, (int) renderer.getTotalSamples());
        out.clear();
        while (! renderer.isFinished())
        {
            // The clock is set to the time already rendered and stepped before the next block, so
            // what the song schedules is in place when the audio is made. After 4,800 samples, for
            // example, the clock reads 100 ms.
            clockMs = (double) renderer.getSamplesRendered() * 1000.0 / 48000.0;
            project->getClock().timerStep();
            renderer.renderNextBlock (out, (int) renderer.getSamplesRendered());
        }
        controller().stopPlayback();
        return out;
    }

    // The order of these members matters: runtime is built from folder, and privateRoot from
    // runtime. They go in the reverse order, so the variable is released before the folder it
    // points into is removed.
    TempFolder folder;
    juce::File runtime = folder.get().getChildFile ("runtime");
    ScopedEnv privateRoot { "XDG_RUNTIME_DIR", runtime.getFullPathName() };
    double clockMs = 0.0, buildMs = 1000.0;
    std::map<juce::Uuid, std::int64_t> fedFrames;
};
} // namespace

//==============================================================================
namespace
{
// One reason for which a take cannot start. The label becomes part of the test's name, so it must
// be unique and made of letters and digits, and the expected text is compared as a whole.
struct Refusal
{
    const char* label;
    void (*arrange) (RecordToSong&);
    const char* expected;
};

// Nothing is arranged, since an empty canvas has no route from a musical source to an instrument.
void noSource (RecordToSong&) {}

void rootIsALink (RecordToSong& t)
{
    const auto elsewhere = t.folder.get().getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    // The link sits where the capture path goes through, at runtime/orvel, and its target is a
    // real folder. A start that simply followed it would succeed, so the refusal can only come
    // from its being a link.
    ASSERT_TRUE (elsewhere.createSymbolicLink (t.runtime.getChildFile ("orvel"), true));
    // With a playable route in place the start gets past the check for a musical source and
    // reaches the capture folder.
    t.addKeys();
}

void takeFileExists (RecordToSong& t)
{
    t.addKeys();
    // The hook ignores the folder it is offered and returns a file that was just written, so the
    // capture plug-in finds its output already there. Its own reason then follows the controller's
    // in the expected message.
    t.impl().makeTakeFile = [&t] (const juce::File&)
    {
        const auto taken = t.folder.get().getChildFile ("taken.wav");
        taken.replaceWithText ("not a take");
        return taken;
    };
}

const Refusal refusals[] = {
    { "NoMusicalSource", noSource, "Connect a musical source to an instrument before recording a song." },
    { "TemporaryRootIsALink", rootIsALink, "Could not create the song capture folder." },
    { "TakeFileCannotBeMade", takeFileExists,
      "Could not prepare audio capture for every song part. Audio capture needs a new output file." },
};

struct RecordToSongRefusal : RecordToSong, ::testing::WithParamInterface<Refusal>
{
};
} // namespace

TEST_P (RecordToSongRefusal, SaysWhyAndLeavesNothingRecordingAndTheSongAsItWas)
{
    GetParam().arrange (*this);
    // A failed ASSERT in arrange returns from that function alone. Without this check the test
    // would go on with a half-made setup and report a misleading failure.
    if (HasFatalFailure())
        return;
    // Taken after arrange, so the nodes and cables it added are part of the state that must
    // survive.
    const auto before = documentXml();
    const auto message = controller().startRecordToSong();
    EXPECT_EQ (message, GetParam().expected);
    EXPECT_EQ (controller().getStatusText(), message);
    EXPECT_FALSE (controller().isRecordingToSong());
    EXPECT_FALSE (project->isPlaying());
    EXPECT_TRUE (impl().capturePlugins.empty());
    EXPECT_EQ (documentXml(), before); // the parts made for the take went again
    // The controller's map being empty does not prove that the tracks were cleaned, so their
    // plug-in lists are searched as well.
    for (auto* track : edit().getAudioTracks())
        EXPECT_EQ (track->getPluginList().findFirstPluginOfType<SongAudioCapturePlugin>(), nullptr) << "no capture stays";
}

INSTANTIATE_TEST_SUITE_P (Starts, RecordToSongRefusal, ::testing::ValuesIn (refusals),
                          [] (const ::testing::TestParamInfo<Refusal>& param) { return std::string (param.param.label); });

TEST_F (RecordToSong, ASecondStartWhileRecordingIsRefused)
{
    auto* keys = addKeys();
    ASSERT_EQ (controller().startRecordToSong(), "");
    EXPECT_TRUE (controller().isRecordingToSong());
    EXPECT_EQ (controller().getStatusText(), "Recording performance to Song");
    EXPECT_TRUE (project->isPlaying());
    // The running capture is held here so that the end of the test can compare identity: a refused
    // start must neither add a second capture nor replace the first by a new one.
    ASSERT_EQ (impl().capturePlugins.size(), 1u);
    const auto capture = impl().capturePlugins.begin()->second;
    EXPECT_EQ (capture->getOwnerTrack(), keys->getTrack());
    // Right after the part's audio playback, which follows the instrument.
    const auto partId = impl().capturePlugins.begin()->first;
    ASSERT_EQ (impl().partAudioPlugins.count (partId), 1u);
    const auto& list = keys->getTrack()->getPluginList();
    EXPECT_EQ (list.indexOf (capture.get()), list.indexOf (impl().partAudioPlugins.at (partId).get()) + 1);

    EXPECT_EQ (controller().startRecordToSong(), "A song capture is already recording.");
    EXPECT_TRUE (controller().isRecordingToSong());
    EXPECT_EQ (impl().capturePlugins.size(), 1u);
    EXPECT_EQ (impl().capturePlugins.begin()->second, capture);
}

//==============================================================================
TEST_F (RecordToSong, AFiveAndAHalfBarTakeBecomesSixBarsOfLockedReadyClipsSharingItsAudio)
{
    auto* keys = addKeys();
    // Counts the notifications, because the commit must reach the song as one change and not as
    // one for each section, clip or part.
    int modified = 0;
    controller().onSongModified = [&] { ++modified; };

    ASSERT_EQ (controller().startRecordToSong(), "");
    const auto partId = partOf (*keys);
    ASSERT_FALSE (partId.isNull());
    ASSERT_EQ (impl().captureFiles.count (partId), 1u);
    // The path is copied while the take runs, so that its absence can be checked after the stop.
    const auto takeFile = impl().captureFiles.at (partId);
    EXPECT_EQ (takeFile.getParentDirectory(), runtime.getChildFile ("orvel/orvel_waves/song-captures"));
    EXPECT_TRUE (takeFile.existsAsFile());

    // A short note, and one still held when the take stops at 5.5 bars (22 beats, 11 s).
    feedMidi (partId, 0.5, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    // Edit times become beats at two a second: the note runs from 0.5 s to 1.0 s, which is beat 1
    // to beat 2.
    feedMidi (partId, 1.0, juce::MidiMessage::noteOff (1, 60));
    impl().tick(); // the heartbeat moves what the plug-in captured so far
    // This note, at beat 20, is on channel 2 and gets no note-off. The one that the stop adds must
    // match it in channel and note number, or it would hang in playback.
    feedMidi (partId, 10.0, juce::MidiMessage::noteOn (2, 64, (juce::uint8) 90));
    // The audio is much shorter than the take. The clip length still comes from the stop position,
    // while numSamples counts the frames that really arrived.
    feedAudio (1.5);
    // Beat 22 is 5.5 bars, which fills up to 6 bars, so the section, the clip and the performance
    // are all 24 beats long.
    at (11.0);

    project->stop(); // the transport's Stop ends the take through stopPlayback
    EXPECT_FALSE (controller().isRecordingToSong());
    EXPECT_EQ (controller().getStatusText(), "Captured audio, MIDI and mix controls. Mix automation remains editable.");
    EXPECT_EQ (modified, 1);

    const auto& d = controller().getDocument();
    EXPECT_TRUE (d.enabled);
    EXPECT_TRUE (controller().isSongPlaybackEnabled());
    ASSERT_EQ (d.sections.size(), 1u);
    EXPECT_EQ (d.sections[0].name, "Performance"); // no scene was active
    EXPECT_DOUBLE_EQ (d.sections[0].startBeat, 0.0);
    EXPECT_DOUBLE_EQ (d.sections[0].lengthBeats, 24.0);

    ASSERT_EQ (d.clips.size(), 1u);
    const auto& clip = d.clips[0];
    EXPECT_EQ (clip.partId, partId);
    EXPECT_TRUE (clip.lockedNotes);
    EXPECT_FALSE (clip.live);
    EXPECT_EQ (clip.status, SongClip::Status::Ready);
    EXPECT_DOUBLE_EQ (clip.lengthBeats, 24.0);
    ASSERT_NE (clip.performance, nullptr);
    const auto& performance = *clip.performance;
    EXPECT_DOUBLE_EQ (performance.lengthBeats, 24.0);
    EXPECT_TRUE ((bool) performance.controls["recordedAudio"]);
    EXPECT_DOUBLE_EQ ((double) performance.controls["tempo"], 120.0);

    // The notes on the take's beats; the held one ends at the stop beat, not at the bar.
    ASSERT_EQ (performance.events.size(), 4u);
    EXPECT_DOUBLE_EQ (performance.events[0].beat, 1.0);
    EXPECT_TRUE (performance.events[0].message.isNoteOn());
    EXPECT_DOUBLE_EQ (performance.events[1].beat, 2.0);
    EXPECT_DOUBLE_EQ (performance.events[2].beat, 20.0);
    EXPECT_DOUBLE_EQ (performance.events[3].beat, 22.0);
    EXPECT_TRUE (performance.events[3].message.isNoteOff());
    EXPECT_EQ (performance.events[3].message.getChannel(), 2);
    EXPECT_EQ (performance.events[3].message.getNoteNumber(), 64);

    // The sample store holds the audio; the take file is gone from the capture folder.
    EXPECT_FALSE (takeFile.exists());
    EXPECT_EQ (performance.numSamples, fedFrames.at (partId));
    EXPECT_DOUBLE_EQ (performance.sampleRate, edit().getEngine().getDeviceManager().getSampleRate()); // the rate the engine plays at
    // The file is looked up again from the hash and extension kept in the performance, since this
    // reference must lead to the audio without help from the path.
    const StoredSampleRef ref { performance.audioReference["sampleHash"].toString(),
                                performance.audioReference["sampleExt"].toString() };
    EXPECT_EQ (getSampleStoreFile (ref), performance.audioFile);
    juce::WavAudioFormat wav;
    // Reading the stored file with a plain WAV reader shows that its header was finished with the
    // full length. The reader takes over the stream, and the stream is deleted even if no reader
    // can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (performance.audioFile), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ ((std::int64_t) reader->lengthInSamples, fedFrames.at (partId));
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_TRUE (impl().capturePlugins.empty());
    EXPECT_EQ (keys->getTrack()->getPluginList().findFirstPluginOfType<SongAudioCapturePlugin>(), nullptr);
}

TEST_F (RecordToSong, SceneRecallsMakeTheSectionsAndNoneIsEmpty)
{
    auto* keys = addKeys();
    auto& scenes = project->getSceneManager();
    for (int i = 0; i < 3; ++i)
    {
        scenes.saveScene (i, *project);
        scenes.setSceneName (i, juce::String::charToString ((juce::juce_wchar) ('A' + i)));
    }
    // Scene A is made current before the start, so the first section takes its name although no
    // recall happens at beat 0 of the take.
    scenes.recallScene (0, *project, 0.0);

    ASSERT_EQ (controller().startRecordToSong(), "");
    const auto partId = partOf (*keys);
    // B and C are recalled on the same beat, so B would last 0 beats. It gets no section, and the
    // sections are A from 0 to 8 and C from 8 to 16.
    at (4.0); // beat 8: two recalls on one beat
    scenes.recallScene (1, *project, 0.0);
    scenes.recallScene (2, *project, 0.0);
    feedAudio (1.5);
    at (7.5); // beat 15: the take fills four bars
    ASSERT_EQ (controller().stopRecordToSong(), "");

    const auto& d = controller().getDocument();
    ASSERT_EQ (d.sections.size(), 2u);
    EXPECT_EQ (d.sections[0].name, "A");
    EXPECT_DOUBLE_EQ (d.sections[0].startBeat, 0.0);
    EXPECT_DOUBLE_EQ (d.sections[0].lengthBeats, 8.0);
    EXPECT_EQ (d.sections[1].name, "C");
    EXPECT_DOUBLE_EQ (d.sections[1].startBeat, 8.0);
    EXPECT_DOUBLE_EQ (d.sections[1].lengthBeats, 8.0);

    // One clip per section, all playing the part's one performance from the take's start.
    ASSERT_EQ (d.clips.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ (d.clips[i].partId, partId);
        EXPECT_EQ (d.clips[i].sectionId, d.sections[i].id);
        EXPECT_DOUBLE_EQ (d.clips[i].startBeat, d.sections[i].startBeat);
        // The take begins at beat 0, so a clip's offset into the shared performance equals the
        // start of its section. The second clip starts reading at beat 8 and so continues where
        // the first one ends.
        EXPECT_DOUBLE_EQ (d.clips[i].sourceOffsetBeats, d.sections[i].startBeat);
        EXPECT_TRUE (d.clips[i].lockedNotes);
        EXPECT_EQ (d.clips[i].status, SongClip::Status::Ready);
        const auto* recipe = d.findRecipe (d.clips[i].recipeId);
        ASSERT_NE (recipe, nullptr);
        EXPECT_EQ (recipe->graph["endpointNodeId"].toString(), keys->getId().toString());
    }
    // The clips share one performance object and not two equal copies, while each has a recipe of
    // its own.
    EXPECT_EQ (d.clips[0].performance, d.clips[1].performance);
    EXPECT_NE (d.clips[0].recipeId, d.clips[1].recipeId);

    // Listening ended with the take: a later recall is not logged anywhere.
    scenes.recallScene (1, *project, 0.0);
    // Three entries are the scene current at the start and the recalls of B and C. A fourth would
    // mean that the controller still listens.
    EXPECT_EQ (impl().takeLog.getSceneRecalls().size(), 3u);
}

TEST_F (RecordToSong, ATakeWithoutRecallsIsOneSectionNamedAfterTheStartScene)
{
    addKeys();
    auto& scenes = project->getSceneManager();
    // Saving the slot is enough to make it the current scene; there is no recall in this test.
    scenes.saveScene (3, *project);
    scenes.setSceneName (3, "Bridge");

    ASSERT_EQ (controller().startRecordToSong(), "");
    feedAudio (1.5);
    // Beat 4 is exactly one bar. A stop on a bar line must not be filled up with another bar.
    at (2.0);
    ASSERT_EQ (controller().stopRecordToSong(), "");
    const auto& d = controller().getDocument();
    ASSERT_EQ (d.sections.size(), 1u);
    EXPECT_EQ (d.sections[0].name, "Bridge");
    EXPECT_DOUBLE_EQ (d.sections[0].lengthBeats, 4.0);
}

TEST_F (RecordToSong, ATakeOnASongWithClipsIsAppendedAtItsEnd)
{
    auto* keys = addKeys();
    ASSERT_EQ (controller().startRecordToSong(), "");
    feedAudio (1.0);
    // Beat 6 fills up to two bars, so the first take occupies beats 0 to 8.
    at (3.0);
    ASSERT_EQ (controller().stopRecordToSong(), "");
    ASSERT_EQ (controller().getDocument().clips.size(), 1u);

    ASSERT_EQ (controller().startRecordToSong(), "");
    // The new take starts at frame 0 again. With the old count, one second would already be
    // reached and its capture would get no audio.
    fedFrames.clear();
    feedAudio (1.0);
    // Beat 10 fills up to 12 beats, so the song and its loop end at 8 + 12 = 20.
    at (5.0);
    ASSERT_EQ (controller().stopRecordToSong(), "");

    // The first take's bar is kept; the second follows it at beat 8 with its own 12 beats.
    const auto& d = controller().getDocument();
    ASSERT_EQ (d.sections.size(), 2u);
    EXPECT_DOUBLE_EQ (d.sections[1].startBeat, 8.0);
    EXPECT_DOUBLE_EQ (d.sections[1].lengthBeats, 12.0);
    ASSERT_EQ (d.clips.size(), 2u);
    EXPECT_EQ (d.parts.size(), 1u);
    // The order of clips in the document is not something the test relies on, so the appended one
    // is picked by its start.
    const auto& appended = d.clips[0].startBeat > 0.0 ? d.clips[0] : d.clips[1];
    EXPECT_EQ (appended.partId, partOf (*keys));
    EXPECT_DOUBLE_EQ (appended.startBeat, 8.0);
    // The offset counts from the start of the clip's own take, not from the start of the song, so
    // it is 0 even though the clip stands at beat 8.
    EXPECT_DOUBLE_EQ (appended.sourceOffsetBeats, 0.0);
    EXPECT_DOUBLE_EQ (d.loopEndBeat, 20.0);
}

TEST_F (RecordToSong, MixControlsBecomeStepEnvelopesClosedAtTheTakeEnd)
{
    addKeys();
    ASSERT_EQ (controller().startRecordToSong(), "");
    float steadyValue = 0.4f, movedValue = 0.2f;
    const auto steady = addMixControl ("steady", steadyValue);
    const auto moved = addMixControl ("moved", movedValue);

    // The controls were added after the start, so this sample at beat 1 is their first. The
    // envelope is still expected to begin at beat 0, with the first value known.
    at (0.5);
    controller().captureMixControls();
    at (2.0);
    movedValue = 0.7f;
    controller().captureMixControls();
    at (2.5);
    // The change is 0.00005, so no point is made at beat 5. The closing point keeps the last
    // recorded value, 0.7, and the float comparison below is tight enough to tell that from
    // 0.70005.
    movedValue = 0.70005f; // less than 0.0001 from the last point
    controller().captureMixControls();
    feedAudio (1.5);
    // Beat 6 fills up to 8, and the envelope is closed there, at the end of the section, not at
    // the stop.
    at (3.0);
    ASSERT_EQ (controller().stopRecordToSong(), "");

    const auto& d = controller().getDocument();
    // Returns null both when the address has no lane and when its lane holds any number of
    // envelopes other than one, so a single check for null covers both.
    auto envelopeOf = [&] (const ParameterAddress& address) -> const AutomationEnvelope*
    {
        for (const auto& lane : d.automationLanes)
            if (lane.address == address)
            {
                EXPECT_EQ (lane.name, "Test / " + address.parameterId);
                EXPECT_TRUE (lane.enabled);
                return lane.envelopes.size() == 1 ? &lane.envelopes[0] : nullptr;
            }
        return nullptr;
    };

    struct Point
    {
        double beat;
        float value;
    };
    // The steady control moved nowhere: it gets no lane (see the test of flat takes below).
    EXPECT_TRUE (std::none_of (d.automationLanes.begin(), d.automationLanes.end(),
                               [&] (const SongAutomationLane& l) { return l.address == steady; }));
    const std::pair<ParameterAddress, std::vector<Point>> expected[] = {
        { moved, { { 0.0, 0.2f }, { 4.0, 0.7f }, { 8.0, 0.7f } } },
    };
    for (const auto& [address, points] : expected)
    {
        SCOPED_TRACE (address.parameterId);
        const auto* envelope = envelopeOf (address);
        ASSERT_NE (envelope, nullptr);
        EXPECT_DOUBLE_EQ (envelope->startBeat, 0.0);
        EXPECT_DOUBLE_EQ (envelope->lengthBeats, 8.0);
        ASSERT_EQ (envelope->points.size(), points.size());
        for (size_t i = 0; i < points.size(); ++i)
        {
            EXPECT_DOUBLE_EQ (envelope->points[i].beat, points[i].beat) << i;
            EXPECT_FLOAT_EQ (envelope->points[i].value, points[i].value) << i;
            EXPECT_EQ (envelope->points[i].interpolation, AutomationPoint::step) << i;
        }
    }
}

TEST_F (RecordToSong, AThreeSceneTakeWritesALaneOnlyForTheMixControlThatMoved)
{
    // Keys and a second instrument on Mixer channels: volume, pan, mute and the mastering chain
    // are all captured at the 60 Hz sample, but only the Keys volume is moved during the take.
    auto* keys = addKeys();
    auto* mixer = addMixer();
    auto* pad = addPluginNode ("Pad", "4osc");
    connect (*add<Pattern> ("Pad notes"), 0, *pad, 0);
    for (auto [node, port] : { std::pair<PluginNode*, int> { keys, 0 }, { pad, 1 } })
    {
        cable (*node, 0, *mixer, port);
        project->ensureMixerChannelPlugin (node);
        ASSERT_NE (project->getMixerChannelPlugin (node), nullptr);
        project->getMixerChannelPlugin (node)->setSlotActive (port, true);
    }
    auto& scenes = project->getSceneManager();
    for (int i = 0; i < 3; ++i)
        scenes.saveScene (i, *project);
    scenes.recallScene (0, *project, 0.0);
    // The address is built by hand from the mixer's node id and the channel's own id, so it finds
    // the control through the channel's identity and not through its port number.
    const ParameterAddress keysVolume { mixer->getId(), "channel:" + mixer->getChannelId (0).toString() + ":volumeDb",
                                        juce::Uuid::null() };

    ASSERT_EQ (controller().startRecordToSong(), "");
    const auto captured = impl().parameterRegistry.captureValues (false);
    ASSERT_GE (captured.size(), 6u) << "the take samples many mix controls";
    ASSERT_TRUE (std::any_of (captured.begin(), captured.end(), [&] (const auto& c) { return c.address == keysVolume; }));

    // Frame 120 is 2 s, or beat 4, and frame 240 is beat 8, while the end at frame 360 is beat 12.
    // That gives three sections of four beats.
    for (int frame = 1; frame <= 6 * 60; ++frame) // six seconds of 60 Hz samples
    {
        at (frame / 60.0);
        if (frame == 2 * 60)
            scenes.recallScene (1, *project, 0.0);
        if (frame == 4 * 60)
            scenes.recallScene (2, *project, 0.0);
        // The gain changes before the sample of the same frame, so the point lands exactly on beat
        // 6. The recall at beat 8 must leave the volume alone, since a change back would make a
        // fourth point.
        if (frame == 3 * 60)
            project->getMixerChannelPlugin (keys)->setSlotGain (0, juce::Decibels::decibelsToGain (-20.0f));
        controller().captureMixControls();
        // One second at a time stays within what the capture FIFO can hold, which feeding all six
        // seconds at once would not.
        if (frame % 60 == 0)
            feedAudio (frame / 60.0);
    }
    ASSERT_EQ (controller().stopRecordToSong(), "");

    const auto& d = controller().getDocument();
    EXPECT_EQ (d.sections.size(), 3u);
    ASSERT_EQ (d.automationLanes.size(), 1u) << "no lane for a control that never changed";
    const auto& lane = d.automationLanes[0];
    EXPECT_EQ (lane.address, keysVolume);
    ASSERT_EQ (lane.envelopes.size(), 1u);
    const auto& points = lane.envelopes[0].points;
    ASSERT_EQ (points.size(), 3u); // the start value, the move at beat 6 and the closing point
    EXPECT_DOUBLE_EQ (points[1].beat, 6.0);
    EXPECT_GT (points[0].value, points[1].value);
}

TEST_F (RecordToSong, ASteadyControlWithALaneAlreadyKeepsItsValueOverTheTake)
{
    addKeys();
    ASSERT_EQ (controller().startRecordToSong(), "");
    float steadyValue = 0.4f;
    const auto steady = addMixControl ("steady", steadyValue);
    // This is a reference to the live document and not a copy, so the lane can be put in while the
    // take runs and the committed result is read through the same name.
    auto& d = controller().getDocument();
    SongAutomationLane earlier;
    earlier.address = steady;
    earlier.name = "Test / steady";
    d.automationLanes.push_back (earlier);
    at (1.0);
    controller().captureMixControls();
    feedAudio (1.5);
    at (3.0);
    ASSERT_EQ (controller().stopRecordToSong(), "");

    ASSERT_EQ (d.automationLanes.size(), 1u) << "the lane there is used, none is added";
    ASSERT_EQ (d.automationLanes[0].envelopes.size(), 1u);
    const auto& points = d.automationLanes[0].envelopes[0].points;
    // The value did not move, but an existing lane could hold other automation, so the take writes
    // its value at the start and at the end. Without a lane the same steady control gets nothing.
    ASSERT_EQ (points.size(), 2u);
    EXPECT_FLOAT_EQ (points[0].value, 0.4f);
    EXPECT_FLOAT_EQ (points[1].value, 0.4f);
}

//==============================================================================
TEST_F (RecordToSong, TheMixPointPastTheLimitFillsTheCaptureAndTheStopKeepsTheSong)
{
    addKeys();
    const auto before = documentXml();
    ASSERT_EQ (controller().startRecordToSong(), "");
    // The start may already have logged points for the canvas's own controls, so the filling below
    // goes by the log's count and not by a number of rounds worked out beforehand.
    const auto startPoints = impl().takeLog.getMixPointCount();

    // 1,000 controls that change at every sample; the last sample before the limit moves only
    // as many as make exactly 2,000,000 points.
    std::vector<float> values (1000, 0.0f);
    // The getters refer to elements of the vector, so it must keep its size from here on. Growing
    // it would move the floats away from under them.
    for (size_t i = 0; i < values.size(); ++i)
        addMixControl ("c" + juce::String ((int) i), values[i]);
    // Flips the first `count` controls between 0 and 1, far more than the smallest change that is
    // logged, so one sample adds exactly `count` points once each control has its first.
    auto sampleMoving = [&] (std::uint64_t count)
    {
        for (size_t i = 0; i < count; ++i)
            values[i] = values[i] > 0.5f ? 0.0f : 1.0f;
        controller().captureMixControls();
    };
    sampleMoving (values.size()); // every control's first point
    // Whole rounds go on while another 1,000 points still fit, so fewer than 1,000 are missing
    // afterwards. If the take began with 6 points, the rounds reach 1,999,006 and the sample after
    // the loop adds the last 994.
    while (impl().takeLog.getMixPointCount() + values.size() <= SongTakeLog::maxMixPoints)
        sampleMoving (values.size());
    sampleMoving (SongTakeLog::maxMixPoints - impl().takeLog.getMixPointCount());
    ASSERT_EQ (impl().takeLog.getMixPointCount(), SongTakeLog::maxMixPoints) << "start points " << startPoints;
    // The limit itself is still allowed. It takes one point more to mark the capture as full.
    EXPECT_FALSE (impl().takeLog.isMixFull());
    EXPECT_EQ (controller().getStatusText(), "Recording performance to Song");

    sampleMoving (1);
    EXPECT_TRUE (impl().takeLog.isMixFull());
    EXPECT_EQ (controller().getStatusText(), "Mix control capture is full. Stop recording; this take cannot be committed.");
    sampleMoving (values.size());
    // The count stays one above the limit, and this is how the stop can tell an overrun from a
    // take that just fits.
    EXPECT_EQ (impl().takeLog.getMixPointCount(), SongTakeLog::maxMixPoints + 1) << "nothing is recorded once full";

    feedAudio (1.0);
    at (1.0);
    EXPECT_EQ (controller().stopRecordToSong(), preserved + "The mix control capture exceeded its point limit.");
    EXPECT_EQ (documentXml(), before);
    EXPECT_FALSE (controller().isRecordingToSong());
    EXPECT_FALSE (controller().isSongPlaybackEnabled());
}

TEST_F (RecordToSong, AFailedCaptureLeavesTheDocumentAndSongPlaybackAsTheyWere)
{
    // A song whose one locked clip plays two notes on the Keys.
    auto* keys = addKeys();
    auto& d = controller().getDocument();
    SongSection section;
    section.name = "Verse";
    section.lengthBeats = 8.0;
    SongPart part;
    part.name = "Keys";
    part.endpointNodeId = keys->getId();
    SongRecipe recipe;
    recipe.name = "Keys / Verse";
    recipe.lengthBeats = 8.0;
    // The song is written by hand so that its sound depends on nothing recorded: a performance
    // with two notes, and a clip that points to its part, recipe and section by id.
    auto performance = std::make_shared<PerformanceRevision>();
    performance->lengthBeats = 8.0;
    performance->events = { { 0.0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) },
                            { 1.0, juce::MidiMessage::noteOff (1, 60) },
                            { 2.0, juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100) },
                            { 3.0, juce::MidiMessage::noteOff (1, 64) } };
    SongClip clip;
    clip.partId = part.id;
    clip.recipeId = recipe.id;
    clip.sectionId = section.id;
    clip.lengthBeats = 8.0;
    clip.lockedNotes = true;
    clip.status = SongClip::Status::Ready;
    clip.performance = performance;
    d.sections = { section };
    d.parts = { part };
    d.recipes = { recipe };
    d.clips = { clip };
    controller().setSongPlaybackEnabled (true);
    // The lists were assigned directly, so the edit must be committed before the song is rendered.
    controller().commitEdit (false);

    // Two seconds are four beats, which takes in both notes and their ends. The same render after
    // the failed take is compared with this one.
    const auto songBefore = renderSong (2.0);
    // Two silent renders would also be equal, so the first must be shown to sound.
    ASSERT_GT (songBefore.getMagnitude (0, 0, songBefore.getNumSamples()), 0.01f) << "the song sounds";
    const auto before = documentXml();

    ASSERT_EQ (controller().startRecordToSong(), "");
    EXPECT_FALSE (controller().isSongPlaybackEnabled()); // the live canvas plays the take
    // The part of the song already ends at the Keys, so the take captures under that part's id and
    // makes no new part.
    ASSERT_EQ (impl().captureFiles.count (part.id), 1u);
    const auto takeFile = impl().captureFiles.at (part.id);
    // The MIDI of this take is good. One bad audio sample is still enough to refuse the take as a
    // whole, rather than commit the notes without their sound.
    feedMidi (part.id, 0.25, juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100));
    feedAudio (1.5, 24000); // a NaN half a second into the take
    at (2.0);

    const auto message = controller().stopRecordToSong();
    EXPECT_EQ (message, preserved + SongAudioCapturePlugin::messageFor (SongAudioCapturePlugin::nonFiniteSample));
    EXPECT_EQ (controller().getStatusText(), message);
    EXPECT_EQ (documentXml(), before);
    EXPECT_FALSE (takeFile.exists());
    // The start switched song playback off for the take, and the failed stop must put back the
    // state found at the start, not just leave it off.
    EXPECT_TRUE (controller().isSongPlaybackEnabled());

    const auto songAfter = renderSong (2.0);
    ASSERT_EQ (songAfter.getNumSamples(), songBefore.getNumSamples());
    EXPECT_LT (largestSampleDifference (songBefore, songAfter), 1.0e-6f);
}

TEST_F (RecordToSong, AMidiFloodEndsTheTakeWithItsReasonAndKeepsTheSong)
{
    auto* keys = addKeys();
    const auto before = documentXml();
    ASSERT_EQ (controller().startRecordToSong(), "");
    const auto partId = partOf (*keys);
    // One message more than the capture ring holds, with no heartbeat to drain it.
    for (int i = 0; i <= SongMidiCapture::numSlots; ++i)
        feedMidi (partId, 0.001 * i, juce::MidiMessage::controllerEvent (1, 1, i % 128));
    feedAudio (1.0);
    at (1.0);

    EXPECT_EQ (controller().stopRecordToSong(), preserved + "The MIDI capture exceeded its event capacity.");
    EXPECT_EQ (documentXml(), before);
    EXPECT_FALSE (controller().isSongPlaybackEnabled());
}

TEST_F (RecordToSong, ATakeWhoseMidiReachesWhatAPerformanceHoldsStopsThereAndTheSongReadsBackWhole)
{
    ScopedEnv store { "ORVEL_SAMPLE_STORE_DIR", (folder / "store").getFullPathName() };
    auto* keys = addKeys();
    ASSERT_EQ (controller().startRecordToSong(), "");
    const auto partId = partOf (*keys);
    // The audio and the stop position are settled first, because the take ends in the middle of
    // the loop below and there is no later chance to place the transport.
    feedAudio (1.0);
    at (1.0);

    // System exclusive messages of 1,000 bytes within the first second, a block at a time and
    // drained by the heartbeat, until the take stops by itself.
    std::vector<juce::uint8> body (998, 0x22);
    // The 998 bytes of the body and the start and end bytes of a system exclusive message make
    // 1,000.
    const auto sysex = juce::MidiMessage::createSysExMessage (body.data(), (int) body.size());
    const std::vector<juce::MidiMessage> block (150, sysex);
    int sent = 0;
    // The second condition ends the loop if the take does not stop by itself, so a broken limit
    // shows up as a failed test and not as a hang.
    while (controller().isRecordingToSong() && sent < 200000)
    {
        // Messages follow each other every 0.00001 s across block borders: a block of 150 covers
        // 1.5 ms, and the next starts where it ended. About 66,000 messages have been sent at 0.66
        // s.
        feedMidiBlock (partId, sent * 1.0e-5, block, 1.0e-5);
        sent += (int) block.size();
        // Each block is drained before the next one. Otherwise the capture ring would overflow,
        // and the take would be refused instead of being kept up to the limit.
        impl().tick();
    }

    ASSERT_FALSE (controller().isRecordingToSong());
    EXPECT_EQ (controller().getStatusText(), "Recording stopped: a part reached the most MIDI one song performance holds "
                                             "(1,000,000 events). The take was added up to there.");
    const auto& d = controller().getDocument();
    ASSERT_EQ (d.clips.size(), 1u);
    const auto& performance = *d.clips[0].performance;
    size_t encoded = 0;
    // Each event counts 20 bytes besides its raw data, so one of these messages takes 1,020 bytes.
    // The limit is thus reached by size long before the number of events would matter.
    for (const auto& e : performance.events)
        encoded += 20 + (size_t) e.message.getRawDataSize();
    EXPECT_LE (encoded, PerformanceRevision::maxEncodedBytes);
    // A lower bound as well, so that a take cut off much too early does not pass for one that was
    // filled.
    EXPECT_GT (performance.events.size(), 60000u);
    // The take ends where the limit was reached (about 0.66 s in, beat 1.3), before the stop at
    // beat 2: one bar.
    EXPECT_LT (performance.events.back().beat, 1.4);
    EXPECT_DOUBLE_EQ (d.getContentEndBeat(), 4.0);

    // The song as saved reads back whole, the take with its audio and all its MIDI.
    SongDocument read;
    // The sample store variable still points at this test's folder here, so the reading finds the
    // take's audio where the commit put it.
    ASSERT_EQ (SongDocument::fromValueTree (read, controller().writeDocument()), "");
    ASSERT_EQ (read.clips.size(), 1u);
    EXPECT_EQ (read.clips[0].unrestored, nullptr);
    ASSERT_NE (read.clips[0].performance, nullptr);
    EXPECT_EQ (read.clips[0].performance->events.size(), performance.events.size());
    EXPECT_TRUE (read.clips[0].performance->audioFile.existsAsFile());
}

// In both cases the audio itself is good and only something else stops the commit, so a file left
// in the store would have no song that refers to it.
TEST_F (RecordToSong, AFailedStopLeavesNothingInTheSampleStore)
{
    struct Case
    {
        const char* what;
        // Runs before the document is noted for comparison, so what it changes counts as the song
        // to be preserved. The other hook runs once the take is recording.
        std::function<void (RecordToSong&)> beforeStart;
        std::function<void (RecordToSong&, const juce::Uuid&)> beforeStop;
        const char* reason;
    };
    const Case cases[] = {
        { "the MIDI capture overflowed", [] (RecordToSong&) {},
          [] (RecordToSong& t, const juce::Uuid& partId)
          {
              for (int i = 0; i <= SongMidiCapture::numSlots; ++i)
                  t.feedMidi (partId, 0.001 * i, juce::MidiMessage::controllerEvent (1, 1, i % 128));
          },
          "The MIDI capture exceeded its event capacity." },
        { "the song would hold more recipes than a project can open",
          [] (RecordToSong& t)
          {
              auto& recipes = t.controller().getDocument().recipes;
              // The list is filled exactly to what a project may hold, so the start still
              // succeeds. The one recipe the take would add is number 10,001, and that is found at
              // the stop.
              while (recipes.size() < SongDocument::maxListEntries)
                  recipes.emplace_back();
              t.controller().commitEdit (false);
          },
          [] (RecordToSong&, const juce::Uuid&) {},
          "The song would grow beyond what a project can save and open again: its song holds 10001 entries in \"Recipes\" (at most 10000)." },
    };

    const auto store = folder / "store";
    ScopedEnv storeDir { "ORVEL_SAMPLE_STORE_DIR", store.getFullPathName() };
    auto* keys = addKeys();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The cases share one project, so the filled recipe list and the parts of an earlier case
        // must go before the next one starts.
        controller().resetDocument();
        fedFrames.clear();
        c.beforeStart (*this);
        const auto before = documentXml();
        ASSERT_EQ (controller().startRecordToSong(), "");
        const auto partId = partOf (*keys);
        const auto takeFile = impl().captureFiles.at (partId);
        c.beforeStop (*this, partId);
        feedAudio (1.0);
        at (1.0);

        EXPECT_EQ (controller().stopRecordToSong(), preserved + c.reason);
        EXPECT_EQ (documentXml(), before);
        // The count is 0 for an empty folder and also for one that was never made, and either is
        // right here.
        EXPECT_EQ (store.getNumberOfChildFiles (juce::File::findFiles), 0);
        EXPECT_FALSE (takeFile.exists());
        // The next case starts with the transport at the beginning again, as the first one did.
        at (0.0);
    }
}

TEST_F (RecordToSong, DetachingDuringATakeEndsItAndLeavesNoTakeFile)
{
    auto* keys = addKeys();
    ASSERT_EQ (controller().startRecordToSong(), "");
    // Copied before detaching, which empties what the path is read from.
    const auto takeFile = impl().captureFiles.at (partOf (*keys));
    feedAudio (1.0);

    controller().detachSongPlugins(); // as before another project file is loaded
    EXPECT_FALSE (controller().isRecordingToSong());
    EXPECT_TRUE (impl().capturePlugins.empty());
    EXPECT_FALSE (takeFile.exists());
    EXPECT_EQ (keys->getTrack()->getPluginList().findFirstPluginOfType<SongAudioCapturePlugin>(), nullptr);

    // The scene manager no longer reaches the controller.
    auto& scenes = project->getSceneManager();
    scenes.saveScene (0, *project);
    // The one entry is the scene state logged at the start. Saving a scene now must not add to it.
    EXPECT_EQ (impl().takeLog.getSceneRecalls().size(), 1u);
}

TEST_F (RecordToSong, StopWhileNothingRecordsReturnsNothingAndChangesNothing)
{
    addKeys();
    // Gives the test a document and switches song playback on, so there is state that a stray stop
    // could damage.
    controller().createSong();
    const auto before = documentXml();
    const auto status = controller().getStatusText();
    const auto revision = controller().getDocument().revision;
    int modified = 0;
    // Set after createSong, so that only changes made by the stop are counted.
    controller().onSongModified = [&] { ++modified; };

    // An empty result is also what a good take returns, so it proves little by itself. The
    // document, revision, status and notifications are checked to show that nothing was committed.
    EXPECT_EQ (controller().stopRecordToSong(), "");
    EXPECT_EQ (documentXml(), before);
    EXPECT_EQ (controller().getDocument().revision, revision);
    EXPECT_EQ (controller().getStatusText(), status);
    EXPECT_EQ (modified, 0);
    EXPECT_TRUE (controller().isSongPlaybackEnabled());
}

} // namespace orvel::test::songRecordToSongTest
