// The Waveform editor's requests as the main window answers them: "To Slicer" makes a Slicer on
// the lowest free Mixer channel or leaves it unconnected on a full Mixer, a file dropped on a
// playing Waveform reloads it with the mixer panel rebuilt, and the routing switch rebuilds the
// mixer panel's strips.

#include "TestSupport.h"
#include "audio/RecordingCapturePlugin.h"
#include "composition/nodes/MixerNode.h"
#include "engine/devices/DeviceManager.h"
#include "engine/plugins/PluginRenderContext.h"
#include "ui/main/input/AudioRecordingSession.h"
#include "composition/nodes/PluginNode.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/Waveform.h"
#include "core/host/HostTestSupport.h"
#include "core/project/OrvelProject.h"
#include "engine/EngineTestSupport.h"
#include "engine/media/MediaTestSupport.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/editors/samples/WaveformEditorPanel.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/main/MainComponent.h"
#include "ui/mixer/MixerPanel.h"

#include <gtest/gtest.h>

namespace orvel::test::waveformEditorRequestsTest
{

struct WaveformRequests : public ::testing::Test
{
    WaveformRequests()
    {
        auto& project = main->getProject();
        auto made = std::make_unique<Waveform>();
        made->wavesFolder = project.getTempAudioFolder().getFullPathName();
        made->loadAudioFile (sine ("loop.wav", 2.0));
        made->name = "Loop";
        waveform = static_cast<Waveform*> (project.addNode (std::move (made)));
        project.wireUpWaveform (waveform);
        project.updateWaveformRouting (waveform);
        main->refreshCanvas();
        main->showEditorForNode (waveform);
        editor = dynamic_cast<WaveformEditorPanel*> (main->getEditorPanel());
    }

    juce::File sine (const juce::String& name, double seconds)
    {
        const auto file = files / name;
        EXPECT_TRUE (engine::test::writeSineFile (file, 44100.0, 330.0, seconds));
        return file;
    }

    MixerNode& mixer() { return *dynamic_cast<MixerNode*> (main->getMixerNode()); }

    /** Asks the shown editor for a Slicer and runs the message loop until the node count moves
        (false after five seconds). */
    bool sendToSlicer()
    {
        editor = dynamic_cast<WaveformEditorPanel*> (main->getEditorPanel());
        if (editor == nullptr)
            return false;
        const auto count = main->getProject().getNodes().size();
        editor->sendToSlicer();
        const auto end = juce::Time::getMillisecondCounterHiRes() + 5000.0;
        while (main->getProject().getNodes().size() == count && juce::Time::getMillisecondCounterHiRes() < end)
            pumpUiMessages (5);
        return main->getProject().getNodes().size() > count;
    }

    bool linked (CompositionNode* from, CompositionNode* to, int targetPort)
    {
        for (const auto& c : from->getOutputs())
            if (c.targetId == to->getId() && c.targetPort == targetPort)
                return true;
        return false;
    }

    ScopedHome home;
    TempFolder runtime;
    ScopedEnv runtimeDir { "XDG_RUNTIME_DIR", runtime.get().getFullPathName() };
    TempFolder files;
    std::unique_ptr<MainComponent> main = std::make_unique<MainComponent> (std::make_unique<engine::test::TestEngineBehaviour>());
    Waveform* waveform = nullptr;
    WaveformEditorPanel* editor = nullptr;
};

TEST_F (WaveformRequests, ToSlicerMakesASlicerOnTheLowestFreeChannelAndAFullMixerLeavesItUnconnected)
{
    ASSERT_NE (editor, nullptr);
    auto& project = main->getProject();
    ASSERT_TRUE (sendToSlicer());
    auto* first = dynamic_cast<Slicer*> (project.getNodes().back().get());
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->name, "Slicer 1");
    EXPECT_EQ (main->getStatusText(), "Created Slicer from Waveform audio");
    EXPECT_TRUE (linked (first, &mixer(), 0));
    EXPECT_NEAR (first->sample.lengthInSeconds, 2.0, 0.01);

    // Fill every other channel, then a second Slicer finds none.
    for (int i = 1; i < MixerNode::maxChannels; ++i)
    {
        auto* synth = project.loadInternalPluginAsNode ("tidwel");
        ASSERT_NE (synth, nullptr);
        synth->name = "Fill " + juce::String (i);
        main->refreshCanvas();
        ASSERT_TRUE (main->connectNodeToMixer (synth));
    }
    main->showEditorForNode (waveform);
    ASSERT_TRUE (sendToSlicer());
    auto* second = dynamic_cast<Slicer*> (project.getNodes().back().get());
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (second->name, "Slicer 2");
    EXPECT_TRUE (second->getOutputs().empty());
    EXPECT_EQ (main->getStatusText(), "Mixer is full (16 channels): Slicer 2 not connected  -  Created Slicer from Waveform audio");

    // A node without a source file sends nothing.
    main->showEditorForNode (waveform);
    editor = dynamic_cast<WaveformEditorPanel*> (main->getEditorPanel());
    ASSERT_NE (editor, nullptr);
    waveform->sample.storedFile = files / "gone.wav";
    int asked = 0;
    editor->onSendToSlicer = [&] (const juce::File&) { ++asked; };
    editor->sendToSlicer();
    EXPECT_EQ (asked, 0);
}

TEST_F (WaveformRequests, ADropOnAPlayingWaveformReloadsItAndTheMixerPanelShowsItsStripAgain)
{
    ASSERT_NE (editor, nullptr);
    auto& project = main->getProject();
    ASSERT_TRUE (main->connectAudioSourceToMixer (waveform));
    main->showMixerPanel();
    auto* mixerPanel = main->getMixerPanel();
    ASSERT_NE (mixerPanel, nullptr);
    ASSERT_EQ (mixerPanel->getMixerNode(), &mixer());

    project.play();
    ASSERT_TRUE (project.isPlaying());
    main->loadDroppedFileIntoNode (sine ("other.wav", 1.0), *waveform);
    EXPECT_TRUE (project.isPlaying()) << "playback goes on after the reload";
    EXPECT_EQ (waveform->name, "Loop") << "a drop keeps the node's name";
    EXPECT_NEAR (waveform->sample.lengthInSeconds, 1.0, 0.01);
    EXPECT_TRUE (project.hasWaveformTracks ("Loop"));
    EXPECT_EQ (mixerPanel->getMixerNode(), &mixer()) << "the mixer panel shows the Mixer again";
    EXPECT_EQ (main->getStatusText(), "Reloaded audio: other");
    project.stop();

    // The editor's routing switch and its own load rebuild the panel the same way.
    main->showEditorForNode (waveform);
    editor = dynamic_cast<WaveformEditorPanel*> (main->getEditorPanel());
    ASSERT_NE (editor, nullptr);
    main->showMixerPanel();
    editor->toggleRouting();
    EXPECT_EQ (waveform->outputRouting, 1);
    EXPECT_TRUE (project.hasWaveformTracks ("Loop"));
    EXPECT_EQ (mixerPanel->getMixerNode(), &mixer());
    editor->loadFile (sine ("third.wav", 0.5));
    EXPECT_TRUE (project.hasWaveformTracks ("third"));
    EXPECT_FALSE (project.hasWaveformTracks ("Loop"));
    EXPECT_EQ (mixerPanel->getMixerNode(), &mixer());
}

/** A four-oscillator synth cabled into the Waveform, whose track's blocks the test plays into
    the capture the recording puts on it. */
struct RecordingFromASynth : WaveformRequests
{
    RecordingFromASynth()
    {
        auto& project = main->getProject();
        synth = project.loadInternalPluginAsNode ("ambrel");
        EXPECT_NE (synth, nullptr);
        EXPECT_EQ (project.addConnection (synth, 0, waveform, 0), OrvelProject::ConnectionResult::connected);
        main->refreshCanvas();
        main->getAudioRecording().setFolder (files / "orvel_waves");
        // The test plays the audio thread's part itself: the device stays open, at its rate, but
        // calls back no more, so that no second thread writes into the capture meanwhile.
        if (auto* device = main->getEngine().getDeviceManager().getAudioDeviceManager().getCurrentAudioDevice())
            device->stop();
    }

    /** What the audio thread would do with the synth track's blocks: a 440 Hz sine. */
    void play (int frames)
    {
        auto* capture = main->getProject().getRecordingCapture (synth);
        ASSERT_NE (capture, nullptr);
        juce::AudioBuffer<float> block (2, 256);
        for (int done = 0; done < frames; done += 256)
        {
            for (int i = 0; i < 256; ++i)
                for (int c = 0; c < 2; ++c)
                    block.setSample (c, i, 0.5f * std::sin (0.0627f * (float) (done + i)));
            engine::PluginRenderContext rc;
            rc.destBuffer = &block;
            rc.bufferNumSamples = 256;
            capture->applyToBuffer (rc);
        }
    }

    /** Runs the message loop until the recording's finishing step wrote its file. */
    bool waitForFinish()
    {
        auto& session = main->getAudioRecording();
        const auto end = juce::Time::getMillisecondCounterHiRes() + 5000.0;
        while (session.getTarget() != nullptr && juce::Time::getMillisecondCounterHiRes() < end)
            pumpUiMessages (5);
        return session.getTarget() == nullptr && session.getLastFile().existsAsFile();
    }

    PluginNode* synth = nullptr;
};

TEST_F (RecordingFromASynth, RecLoadsTheTakeThroughTheOpenEditorAndKeepsItWhenTheEditorWasClosed)
{
    ASSERT_NE (editor, nullptr);
    ASSERT_NE (synth, nullptr);
    ASSERT_TRUE (editor->onRecordAudio != nullptr);

    editor->onRecordAudio (waveform, true);
    ASSERT_TRUE (main->getAudioRecording().isRecording());
    EXPECT_TRUE (editor->recButton.getToggleState()) << "the editor shows the recording";
    play (9600);
    editor->onRecordAudio (waveform, false);
    EXPECT_FALSE (editor->recButton.getToggleState());
    ASSERT_TRUE (waitForFinish());
    const auto take = main->getAudioRecording().getLastFile();
    EXPECT_TRUE (take.getFileName().startsWith ("audio_rec_"));
    EXPECT_EQ (waveform->sample.storedFile.getFileNameWithoutExtension(), take.getFileNameWithoutExtension())
        << "loaded through the editor";
    EXPECT_TRUE (main->getProject().hasWaveformTracks (waveform->name));

    // The editor closed while recording: the take stays on disk and the status says where.
    const auto held = waveform->sample.storedFile;
    editor = dynamic_cast<WaveformEditorPanel*> (main->getEditorPanel());
    ASSERT_NE (editor, nullptr);
    editor->onRecordAudio (waveform, true);
    play (4800);
    main->showEditorForNode (synth);
    ASSERT_EQ (dynamic_cast<WaveformEditorPanel*> (main->getEditorPanel()), nullptr);
    main->getAudioRecording().stop();
    ASSERT_TRUE (waitForFinish());
    const auto kept = main->getAudioRecording().getLastFile();
    EXPECT_NE (kept, take);
    EXPECT_TRUE (kept.existsAsFile());
    EXPECT_EQ (waveform->sample.storedFile, held);
    EXPECT_TRUE (main->getStatusText().contains (kept.getFullPathName())) << main->getStatusText();
    EXPECT_TRUE (main->getStatusText().contains ("editor was closed")) << main->getStatusText();
}

} // namespace orvel::test::waveformEditorRequestsTest
