// Recording into a sample node from an Audio Input node on a fake device that runs its own
// audio thread: the file holds what the device delivered, as 16-bit WAV at the device rate; a
// second start changes nothing; a target deleted while recording gets no file and leaves the
// source free to record again. Only atomics and the message thread are shared with the
// device's thread, so the test also runs under ThreadSanitizer.

#include "core/project/ConnectionTestSupport.h"
#include "engine/playback/RenderTestSupport.h"

#include "audio/RecordingCapturePlugin.h"
#include "composition/nodes/samples/AudioInputNode.h"
#include "composition/nodes/samples/Waveform.h"
#include "engine/devices/DeviceManager.h"
#include "engine/devices/VirtualAudioIODevice.h"
#include "ui/main/input/AudioRecordingSession.h"

namespace orvel::test::audioInputRecordingTest
{
namespace
{
using R = OrvelProject::ConnectionResult;

constexpr double deviceRate = 48000.0;
// The channels differ in size and sign, so swapped, mixed or inverted channels would show in the
// file.
constexpr float leftLevel = 0.5f, rightLevel = -0.25f;

/** A project on an engine whose fake stereo input delivers constant levels at 48 kHz, with an
    Audio Input node on it and a recording session set up as the main window sets it up. */
struct RecordingRig
{
    // The order matters: plugin types are registered and the device is open at its rate before the
    // project is made on the engine, and the session comes last because it refers to the project.
    RecordingRig()
    {
        registerOwnPluginTypes (engine.getPluginManager());
        auto& juceManager = engine.getDeviceManager().getAudioDeviceManager();
        // JUCE returns an error text here and from setAudioDeviceSetup, so an empty string means
        // success.
        EXPECT_TRUE (juceManager.initialise (2, 2, nullptr, false).isEmpty());
        auto setup = juceManager.getAudioDeviceSetup();
        setup.sampleRate = deviceRate;
        EXPECT_TRUE (juceManager.setAudioDeviceSetup (setup, true).isEmpty());
        engine.getDeviceManager().rebuildWaveDeviceLists();
        // Fetched only after the new setup is applied, since applying one may replace the current
        // device.
        device = dynamic_cast<engine::VirtualAudioIODevice*> (juceManager.getCurrentAudioDevice());
        EXPECT_NE (device, nullptr);
        device->setInputLevel (0, leftLevel);
        device->setInputLevel (1, rightLevel);

        project = std::make_unique<OrvelProject> (engine);
        project->ensureMasterTrack();
        auto node = std::make_unique<AudioInputNode>();
        node->name = "Mic " + tag;
        // The stereo pair of the two fake inputs, "Mic (L)" and "Mic (R)", that the test engine is
        // given below.
        node->inputDevice = "Mic (L + R)";
        input = static_cast<AudioInputNode*> (project->addNode (std::move (node)));
        project->wireUpAudioInput (input);

        AudioRecordingSession::Hooks hooks;
        hooks.showStatus = [this] (const juce::String& text) { statuses.add (text); };
        // Asks for the current device on every call and answers 0.0 when none is open.
        hooks.deviceSampleRate = [this]
        {
            auto* current = engine.getDeviceManager().getAudioDeviceManager().getCurrentAudioDevice();
            return current != nullptr ? current->getCurrentSampleRate() : 0.0;
        };
        // Notes each file it is handed, so the tests can tell how often a take was delivered, and
        // loads it if the node is a Waveform.
        hooks.loadFileIntoNode = [this] (CompositionNode& recorded, const juce::File& file)
        {
            loaded.push_back (file);
            if (auto* waveform = dynamic_cast<Waveform*> (&recorded))
                waveform->loadAudioFile (file);
            return true;
        };
        session = std::make_unique<AudioRecordingSession> (*project, std::move (hooks));
        session->setFolder (waves);
    }

    // The session refers to the project and the project to the engine, so they go in that order,
    // and the device is closed once neither is left to use it.
    ~RecordingRig()
    {
        session.reset();
        project.reset();
        engine.getDeviceManager().getAudioDeviceManager().closeAudioDevice();
    }

    // Each target is cabled from the same output of the one Audio Input node, so several targets
    // share a source and its track.
    Waveform* addTarget (const juce::String& name)
    {
        auto* node = static_cast<Waveform*> (project->addNode (std::make_unique<Waveform>()));
        node->name = name;
        EXPECT_EQ (project->addConnection (input, 0, node, 0), R::connected);
        return node;
    }

    /** Records until the capture holds at least that many frames (the device's thread fills it). */
    bool recordAtLeast (int frames)
    {
        // Fails at once when the input has no capture. Otherwise the count may already be past the
        // wanted number on return, because the device goes on delivering blocks.
        auto* capture = project->getRecordingCapture (input);
        return capture != nullptr
               && engine::test::waitFor ([capture, frames] { return capture->getNumCapturedFrames() >= frames; });
    }

    // Counts files directly in the folder, not in subfolders; a folder that does not exist yet
    // counts as 0.
    int filesWritten() const { return waves.getNumberOfChildFiles (juce::File::findFiles); }

    int capturesOnInputTrack() const
    {
        int n = 0;
        for (auto* plugin : input->getTrack()->getPluginList())
            n += dynamic_cast<RecordingCapturePlugin*> (plugin) != nullptr ? 1 : 0;
        return n;
    }

    TempFolder runtimeFolder, temp;
    ScopedEnv runtimeDir { "XDG_RUNTIME_DIR", runtimeFolder.get().getFullPathName() };
    // Six characters of a fresh UUID make the node names differ from one run to the next.
    juce::String tag = juce::Uuid().toString().substring (0, 6);
    engine::test::TestEngine testEngine { std::make_unique<engine::test::TestEngineBehaviour> (
        juce::StringArray { "Out 1", "Out 2" }, juce::StringArray { "Mic (L)", "Mic (R)" }) };
    engine::Engine& engine = testEngine.engine;
    engine::VirtualAudioIODevice* device = nullptr;
    std::unique_ptr<OrvelProject> project;
    AudioInputNode* input = nullptr;
    // Built from temp, so it must be declared after it.
    juce::File waves = temp / "orvel_waves";
    juce::StringArray statuses;
    std::vector<juce::File> loaded;
    std::unique_ptr<AudioRecordingSession> session;
};
} // namespace

TEST (AudioInputRecording, TheFileHoldsWhatTheDeviceDeliveredAsSixteenBitWavAtTheDeviceRate)
{
    RecordingRig rig;
    ASSERT_NE (rig.device, nullptr);
    ASSERT_NE (rig.input->getTrack(), nullptr);
    auto* target = rig.addTarget ("Take " + rig.tag);
    auto* other = rig.addTarget ("Other " + rig.tag);

    rig.session->start (target);
    ASSERT_TRUE (rig.session->isRecording());
    // This pointer is used again after the recording has stopped, to read the final frame count.
    auto* capture = rig.project->getRecordingCapture (rig.input);
    ASSERT_NE (capture, nullptr);
    EXPECT_EQ (capture->getSampleRate(), deviceRate);
    // 30 * 48000 is 1,440,000 frames.
    EXPECT_EQ (capture->getCapacity(), 30 * (int) deviceRate) << "30 seconds at most";

    // A second start, into the same node or another, changes nothing.
    const int statusCount = rig.statuses.size();
    // Neither call may move the target, add a status text, put a second capture on the track or
    // end the one that is running.
    rig.session->start (target);
    rig.session->start (other);
    EXPECT_EQ (rig.session->getTarget(), target);
    EXPECT_EQ (rig.statuses.size(), statusCount);
    EXPECT_EQ (rig.capturesOnInputTrack(), 1);
    EXPECT_TRUE (capture->isCapturing());

    // A quarter of a second at 48 kHz is 12000 frames.
    ASSERT_TRUE (rig.recordAtLeast ((int) (0.25 * deviceRate)));
    rig.session->stop();
    // The file is waited for rather than expected as soon as stop returns.
    ASSERT_TRUE (engine::test::waitFor ([&rig] { return rig.session->getLastFile().existsAsFile(); }));
    const auto file = rig.session->getLastFile();
    // Read once the file exists, when the count no longer grows. The file is compared with this
    // number, not with the 12000 asked for, which the device may have passed.
    const int recorded = capture->getNumCapturedFrames();
    EXPECT_EQ (rig.filesWritten(), 1);
    EXPECT_EQ (rig.loaded, std::vector<juce::File> { file });
    EXPECT_EQ (rig.statuses.strings.getLast(), "Audio recorded: " + target->name);

    // The reader takes over the released stream, and the true has the stream deleted if no reader
    // can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, deviceRate);
    EXPECT_EQ (reader->bitsPerSample, 16u);
    ASSERT_EQ (reader->numChannels, 2u);
    ASSERT_EQ (reader->lengthInSamples, recorded);
    juce::AudioBuffer<float> back (2, recorded);
    reader->read (&back, 0, recorded, 0, true, true);

    // Every frame is the device's input, to the 16-bit step.
    constexpr float step = 1.0f / 32768.0f;
    // Wrong frames are counted so that a bad file gives one failure, not thousands. One step of
    // tolerance covers rounding: 0.5 stored as 16384 reads back exactly, and stored as 16383 it is
    // one step low.
    int wrongFrames = 0;
    for (int i = 0; i < recorded; ++i)
        wrongFrames += std::abs (back.getSample (0, i) - leftLevel) <= step && std::abs (back.getSample (1, i) - rightLevel) <= step ? 0 : 1;
    EXPECT_EQ (wrongFrames, 0) << "of " << recorded;

    // The node now plays the take.
    EXPECT_EQ (target->sample.storedFile.getFileName(), file.getFileName());
    EXPECT_NEAR (target->sample.lengthInSeconds, recorded / deviceRate, 1.0e-9);
}

TEST (AudioInputRecording, ATargetDeletedWhileRecordingGetsNoFileAndTheSourceRecordsAgain)
{
    RecordingRig rig;
    ASSERT_NE (rig.device, nullptr);
    auto* keeper = rig.addTarget ("Keeper " + rig.tag);
    auto* doomed = rig.addTarget ("Doomed " + rig.tag);

    rig.session->start (doomed);
    ASSERT_TRUE (rig.session->isRecording());
    // The capture sits on the source's track, not on the target, so it can still be asked after
    // the target is deleted.
    auto* capture = rig.project->getRecordingCapture (rig.input);
    ASSERT_TRUE (rig.recordAtLeast (4096));
    // Deleted while the session is still recording into it, so the stop that follows has to end
    // the capture with no node to load.
    rig.project->removeNode (doomed);
    rig.session->stop();
    EXPECT_FALSE (capture->isCapturing()) << "the capture does not run on for its 30 seconds";
    // There is no event to wait for when nothing should happen, so the loop runs for a while to
    // let a late finishing step show itself.
    engine::test::pumpMessages (100);
    EXPECT_EQ (rig.filesWritten(), 0);
    EXPECT_TRUE (rig.loaded.empty());
    EXPECT_EQ (rig.session->getTarget(), nullptr);

    // Starting again on the same source shows that the abandoned recording no longer holds it.
    rig.session->start (keeper);
    ASSERT_TRUE (rig.session->isRecording()) << rig.statuses.joinIntoString (" | ");
    ASSERT_TRUE (rig.recordAtLeast (4096));
    rig.session->stop();
    // No file was written earlier in this rig, so the one that appears is the keeper's take.
    ASSERT_TRUE (engine::test::waitFor ([&rig] { return rig.session->getLastFile().existsAsFile(); }));
    EXPECT_EQ (rig.filesWritten(), 1);
    EXPECT_EQ (rig.statuses.strings.getLast(), "Audio recorded: " + keeper->name);
}

} // namespace orvel::test::audioInputRecordingTest
