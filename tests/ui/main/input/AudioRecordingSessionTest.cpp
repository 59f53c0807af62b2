/*
 * Runs recording sessions on a small project with audio fed in by hand. Each test begins with a
 * Mic input node cabled to a node that can be recorded into. Starting the session puts a capture
 * plug-in on the Mic's track, play() pushes sine blocks through that plug-in, and stopping posts a
 * finishing step, so a test has to pump the UI messages before it looks for a file. The session's
 * hooks fill the fixture's lists and counters, and the checks read those.
 */
#include "core/project/ProjectTestSupport.h"
#include "TestSupport.h"

#include "audio/OwnPluginTypes.h"
#include "audio/RecordingCapturePlugin.h"
#include "composition/nodes/samples/AudioInputNode.h"
#include "composition/nodes/NodeKinds.h"
#include "engine/model/Edit.h"
#include "engine/plugins/PluginManager.h"
#include "engine/plugins/PluginRenderContext.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/main/input/AudioRecordingSession.h"

#include <gtest/gtest.h>

namespace orvel::test::audioRecordingSessionTest
{
namespace
{

/** A sample node stand-in: takes audio in and can be recorded into. */
class RecordableNode final : public CompositionNode
{
public:
    // The name shows up in the closing status, "Audio recorded: Sampler 1".
    RecordableNode() : CompositionNode (toInt (NodeType::waveform)) { name = "Sampler 1"; }
    void tick (double) override {}
    void reset() override {}
    PortKind getInputKind() const override { return PortKind::audio; }
    PortKind getOutputKind() const override { return PortKind::audio; }
    bool canRecordAudio() const override { return true; }
};

// Members are built in the order written: the plug-in types are registered before the project is
// made, and the session comes after the project, folder, lists and rate that its hooks use.
// Destruction runs the other way, so the session goes before all of these.
struct SessionFixture : ::testing::Test
{
    ProjectEngine env;
    int registered = registerOwnPluginTypes (env.engine.getPluginManager());
    std::unique_ptr<OrvelProject> project = std::make_unique<OrvelProject> (env.engine);
    TempFolder temp;
    juce::StringArray statuses;
    int snapshots = 0;
    std::vector<bool> recordButton;
    std::vector<juce::File> loaded;
    // The hook reads this when it is called, so a test can change the rate after the session is
    // built.
    double deviceRate = 48000.0;
    std::unique_ptr<AudioRecordingSession> session = makeSession();
    AudioInputNode* input = nullptr;
    RecordableNode* target = nullptr;

    std::unique_ptr<AudioRecordingSession> makeSession()
    {
        AudioRecordingSession::Hooks hooks;
        hooks.showStatus = [this] (const juce::String& text) { statuses.add (text); };
        hooks.markProjectModified = [this] { ++snapshots; };
        hooks.deviceSampleRate = [this] { return deviceRate; };
        hooks.showRecordButton = [this] (bool on) { recordButton.push_back (on); };
        // Notes the file and reports success without touching the node, so the tests check the
        // hand-over and not the loading itself.
        hooks.loadFileIntoNode = [this] (CompositionNode&, const juce::File& file)
        {
            loaded.push_back (file);
            return true;
        };
        auto made = std::make_unique<AudioRecordingSession> (*project, std::move (hooks));
        made->setFolder (temp.get().getChildFile ("orvel_waves"));
        return made;
    }

    // The project owns both nodes; input and target are plain pointers that last only as long as
    // the nodes stay in it.
    void SetUp() override
    {
        auto in = std::make_unique<AudioInputNode>();
        in->name = "Mic";
        // The track is where the session puts its capture plug-in. A source without one is
        // refused, which the failure test checks.
        in->setTrack (project->getEdit()->insertNewAudioTrack());
        input = static_cast<AudioInputNode*> (project->addNode (std::move (in)));
        target = static_cast<RecordableNode*> (project->addNode (std::make_unique<RecordableNode>()));
        connect (*input, 0, *target, 0);
    }

    // Finds the first capture plug-in on the Mic's track, or gives null if there is none.
    RecordingCapturePlugin* captureOnInputTrack() const
    {
        for (auto* p : input->getTrack()->getPluginList().getPlugins())
            if (auto* capture = dynamic_cast<RecordingCapturePlugin*> (p))
                return capture;
        return nullptr;
    }

    /** What the audio thread does with the input track's blocks: a sine of 440 Hz at half scale. */
    void play (int frames)
    {
        auto* capture = captureOnInputTrack();
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_NE (capture, nullptr);
        juce::AudioBuffer<float> block (2, 256);
        // Whole blocks are played, so the length is rounded up: 4800 frames take 19 blocks of 256,
        // which makes 4864.
        for (int done = 0; done < frames; done += 256)
        {
            for (int i = 0; i < 256; ++i)
            {
                // The phase counts on from the frames already played, so a second call continues
                // the sine without a jump.
                const auto v = 0.5f * std::sin (juce::MathConstants<float>::twoPi * 440.0f * static_cast<float> (played + i) / 48000.0f);
                block.setSample (0, i, v);
                block.setSample (1, i, v);
            }
            played += 256;
            engine::PluginRenderContext rc;
            rc.destBuffer = &block;
            rc.bufferNumSamples = 256;
            capture->applyToBuffer (rc);
        }
    }

    // Counts the files lying directly in the folder, not those in subfolders.
    int filesWritten() const { return temp.get().getChildFile ("orvel_waves").getNumberOfChildFiles (juce::File::findFiles); }

    int played = 0;
};

TEST_F (SessionFixture, ARecordingIsWrittenAsSixteenBitWavAtTheDeviceRateAndHandedToTheNode)
{
    ASSERT_EQ (registered, static_cast<int> (ownPluginTypeOrder.size())); // every own plug-in type is built
    session->start (target);
    ASSERT_TRUE (session->isRecording());
    EXPECT_EQ (statuses.strings.getLast(), "Recording from Mic...");
    auto* capture = captureOnInputTrack();
    ASSERT_NE (capture, nullptr);
    EXPECT_EQ (input->getTrack()->getPluginList().getPlugins().getFirst(), capture) << "put first on the source's track";
    EXPECT_EQ (capture->getCapacity(), 30 * 48000) << "30 seconds at most";

    play (4800);
    session->start (target);   // a second start while recording does nothing
    // Exactly the 19 blocks played so far: the second start has not cleared the capture.
    EXPECT_EQ (capture->getNumCapturedFrames(), 4864);
    play (4800);
    session->stop();
    EXPECT_FALSE (session->isRecording());
    // One "on" and one "off"; the ignored second start must not add another "on".
    EXPECT_EQ (recordButton, (std::vector<bool> { true, false }));
    EXPECT_EQ (filesWritten(), 0) << "the file is written by the posted finishing step";
    pumpUiMessages (50);

    const auto file = session->getLastFile();
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (file.getFileName().startsWith ("audio_rec_"));
    EXPECT_EQ (file.getParentDirectory().getFileName(), "orvel_waves");
    // Comparing the whole list also proves that the file was handed over just once.
    EXPECT_EQ (loaded, std::vector<juce::File> { file });
    // Both marks belong to a take that succeeds, since the failed takes in
    // FailuresAreStatusTextsAndLeaveNoFile leave this counter at 0.
    EXPECT_EQ (snapshots, 2);
    EXPECT_EQ (statuses.strings.getLast(), "Audio recorded: Sampler 1");
    EXPECT_EQ (session->getTarget(), nullptr);

    juce::WavAudioFormat wav;
    // Passing true hands the stream over for deletion even when no reader can be made; otherwise
    // the reader owns it.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->bitsPerSample, 16u);
    // Two calls of play() at 4864 frames each.
    EXPECT_EQ (reader->lengthInSamples, 9728);
    juce::AudioBuffer<float> back (2, 9728);
    reader->read (&back, 0, 9728, 0, true, true);
    EXPECT_NEAR (back.getMagnitude (0, 0, 9728), 0.5f, 0.001f);
    // Sample 12 should be about 0.3187. The tolerance of 0.0001 leaves room for 16-bit rounding,
    // whose step is about 0.00003. Reading channel 1 here and channel 0 above covers both sides.
    EXPECT_NEAR (back.getSample (1, 12), 0.5f * std::sin (juce::MathConstants<float>::twoPi * 440.0f * 12.0f / 48000.0f), 1.0e-4);
}

TEST_F (SessionFixture, ATargetDeletedWhileRecordingGetsNoFile)
{
    session->start (target);
    play (2048);
    // The node goes while audio is already captured, so the missing file comes from the lost
    // target and not from an empty capture.
    project->removeNode (target);
    session->stop();
    pumpUiMessages (50);
    EXPECT_EQ (filesWritten(), 0);
    EXPECT_TRUE (loaded.empty());
    EXPECT_EQ (session->getTarget(), nullptr);
    EXPECT_FALSE (statuses.strings.getLast().startsWith ("Audio recorded"));
}

TEST_F (SessionFixture, FailuresAreStatusTextsAndLeaveNoFile)
{
    // Nothing captured.
    session->start (target);
    // Stopping with no block played leaves the capture empty, which has its own status text.
    session->stop();
    pumpUiMessages (50);
    EXPECT_EQ (statuses.strings.getLast(), "No audio captured");

    // The folder cannot be made: nothing is written and nothing is loaded.
    const auto blocker = temp.get().getChildFile ("blocked");
    // A plain file stands where the parent folder would have to be, so no folder can be created
    // below it.
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    session->setFolder (blocker.getChildFile ("orvel_waves"));
    session->start (target);
    play (1024);
    session->stop();
    pumpUiMessages (50);
    EXPECT_EQ (statuses.strings.getLast(), "Failed to write recorded audio");
    EXPECT_TRUE (loaded.empty());
    EXPECT_EQ (snapshots, 0);

    // No audio source cabled in.
    auto* lonely = static_cast<RecordableNode*> (project->addNode (std::make_unique<RecordableNode>()));
    session->start (lonely);
    EXPECT_FALSE (session->isRecording());
    EXPECT_EQ (statuses.strings.getLast(), "No audio source connected  -  connect an audio source to record");

    // A source without a track.
    auto* trackless = static_cast<AudioInputNode*> (project->addNode (std::make_unique<AudioInputNode>()));
    // Now lonely has a cabled source, so the session gets past the "No audio source connected"
    // check and fails on the track instead.
    connect (*trackless, 0, *lonely, 0);
    session->start (lonely);
    EXPECT_FALSE (session->isRecording());
    EXPECT_EQ (statuses.strings.getLast(), "Could not set up recording on source track");

    // A node that cannot take a recording, or none.
    const auto before = statuses.size();
    // Both calls must return without a status, so the number of texts stays as it was.
    session->start (input);
    session->start (nullptr);
    EXPECT_EQ (statuses.size(), before);
}

TEST_F (SessionFixture, WithoutADeviceTheCaptureRunsAtFortyFourPointOneKilohertz)
{
    // A rate of 0 stands for having no device; the session must fall back to 44100 rather than
    // size its buffer from 0.
    deviceRate = 0.0;
    session->start (target);
    auto* capture = captureOnInputTrack();
    ASSERT_NE (capture, nullptr);
    EXPECT_EQ (capture->getSampleRate(), 44100.0);
    // The limit stays 30 seconds, so the capacity follows the fallback rate: 1323000 frames
    // instead of 1440000.
    EXPECT_EQ (capture->getCapacity(), 30 * 44100);
    session->stop();
    // Lets the posted finishing step run while the session and project still exist.
    pumpUiMessages (20);
}

} // namespace
} // namespace orvel::test::audioRecordingSessionTest
