// The Slicer and Granular editors' requests as the main window answers them: re-slicing lets the
// mixer panel go before the old track is deleted and shows it again, "To Waveform" makes a
// Waveform on the Mixer, and files dropped on a Slicer box reload it (a REX loop keeping its
// slices, a refused loop saying so).

#include "TestSupport.h"
#include "audio/TransientDetection.h"
#include "audio/instruments/SlicerPlugin.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/Waveform.h"
#include "core/host/HostTestSupport.h"
#include "core/project/OrvelProject.h"
#include "engine/EngineTestSupport.h"
#include "engine/media/MediaTestSupport.h"
#include "engine/model/AudioTrack.h"
#include "ui/editors/samples/GranularEditorPanel.h"
#include "ui/editors/samples/SlicerEditorPanel.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/main/MainComponent.h"
#include "ui/mixer/MixerPanel.h"

#include <gtest/gtest.h>

namespace orvel::test::slicerGranularRequestsTest
{

// Every test starts with a main window that holds one Slicer, loaded from a two-second click file,
// with that Slicer's editor shown.
struct SampleEditorRequests : public ::testing::Test
{
    SampleEditorRequests()
    {
        // A constructor cannot use the ASSERT macros, so a failed load or a wrong editor type
        // leaves a null pointer here. The tests check slicer or editor before they use it.
        slicer = dynamic_cast<Slicer*> (main->addSlicerFromFile (clicks ("beat.wav", 2.0)));
        main->refreshCanvas();
        if (slicer != nullptr)
            main->showEditorForNode (slicer);
        editor = dynamic_cast<SlicerEditorPanel*> (main->getEditorPanel());
    }

    // Writes short bursts 11025 samples apart, which is a quarter of a second at 44.1 kHz. A 2.0
    // second file has 88200 samples and so 8 bursts, a 1.5 second file 66150 samples and 6 bursts,
    // which gives transient detection clear onsets to find.
    juce::File clicks (const juce::String& name, double seconds)
    {
        const auto file = files / name;
        EXPECT_TRUE (engine::test::writeWavFile (file, 44100.0, (int) (seconds * 44100.0), 1, [] (int i, int)
        {
            // A burst is the first 88 samples of each period, about 2 ms, of a sine near 2.1 kHz;
            // the rest of the period is silence.
            return i % 11025 < 88 ? 0.8f * std::sin ((float) i * 0.3f) : 0.0f;
        }));
        return file;
    }

    MixerNode& mixer() { return *dynamic_cast<MixerNode*> (main->getMixerNode()); }

    // The graph lock is held for the lookup. The player found is only compared with null, so no
    // pointer to it outlives the lock.
    bool hasPlayer (CompositionNode* node)
    {
        const juce::ScopedLock lock (main->getProject().getGraphLock());
        return main->getProject().findSamplePlayer (node->getId()) != nullptr;
    }

    /** Wraps the before-rewire request the main window set, recording what it finds and does. */
    template <typename Panel>
    void recordRewires (Panel& panel, CompositionNode* node)
    {
        // The main window's handler is copied before the member is replaced; the wrapper would
        // otherwise end up calling itself. The editor must already be shown by the main window,
        // and a failed assertion here returns from this helper only, not from the test that called
        // it.
        auto mainsOwn = panel.onBeforeRewire;
        ASSERT_TRUE (mainsOwn != nullptr);
        panel.onBeforeRewire = [this, mainsOwn, node]
        {
            // Recorded before the main window's handler runs, so it tells whether the old player
            // still exists when the request arrives. The second entry, after the handler, tells
            // whether the mixer panel had let go by the time the rewire could begin.
            order.push_back (juce::String ("before rewire: ") + (hasPlayer (node) ? "old track there" : "old track gone"));
            mainsOwn();
            order.push_back (main->getMixerPanel()->getMixerNode() == nullptr ? "mixer panel detached" : "mixer panel attached");
        };
    }

    // Members are built in this order and destroyed in reverse. The home and runtime folders are
    // therefore redirected before the main window is created, and stay so until it is gone.
    ScopedHome home;
    TempFolder runtime;
    ScopedEnv runtimeDir { "XDG_RUNTIME_DIR", runtime.get().getFullPathName() };
    TempFolder files;
    std::unique_ptr<MainComponent> main = std::make_unique<MainComponent> (std::make_unique<engine::test::TestEngineBehaviour>());
    Slicer* slicer = nullptr;
    SlicerEditorPanel* editor = nullptr;
    // Gets two entries for each rewire request, so its size also shows how many requests came.
    std::vector<juce::String> order;
};

TEST_F (SampleEditorRequests, ReslicingLetsTheMixerPanelGoBeforeTheOldTrackLeavesAndShowsItAgain)
{
    ASSERT_NE (editor, nullptr);
    auto& project = main->getProject();
    main->showMixerPanel();
    auto* mixerPanel = main->getMixerPanel();
    ASSERT_NE (mixerPanel, nullptr);
    // The panel has to be attached at the outset, or "mixer panel detached" below would prove
    // nothing.
    ASSERT_EQ (mixerPanel->getMixerNode(), &mixer());
    recordRewires (*editor, slicer);

    for (const auto& act : std::vector<std::function<void()>> { [&] { editor->detectTransients(); },
                                                                [&] { editor->sliceStraight (Slicer::straightEighths); },
                                                                [&] { editor->sliceStraight (Slicer::straightSixteenths); } })
    {
        // Cleared so that each act is judged by its own two entries. The exact comparison also
        // fails if one act asks for two rewires.
        order.clear();
        act();
        EXPECT_EQ (order, (std::vector<juce::String> { "before rewire: old track there", "mixer panel detached" }));
        EXPECT_EQ (mixerPanel->getMixerNode(), &mixer()) << "shown again after the rewire";
        EXPECT_TRUE (hasPlayer (slicer));
    }

    // Fifty re-slices while playing, the mixer panel docked throughout.
    project.play();
    ASSERT_TRUE (project.isPlaying());
    for (int i = 0; i < 50; ++i)
    {
        order.clear();
        // Even rounds detect transients. Odd rounds alternate between two straight modes: i = 1
        // gives 1 + 1 / 2 = 1, i = 3 gives 1 + 3 / 2 = 2, and i = 5 gives 1 again.
        if (i % 2 == 0)
            editor->detectTransients();
        else
            editor->sliceStraight (1 + i % 4 / 2);
        // The size is asserted before order[1] is read, and the first bad round ends the test with
        // its number.
        ASSERT_EQ (order.size(), 2u) << i;
        ASSERT_EQ (order[1], "mixer panel detached") << i;
        pumpUiMessages (2);
    }
    EXPECT_TRUE (project.isPlaying());
    EXPECT_EQ (mixerPanel->getMixerNode(), &mixer());
    EXPECT_TRUE (hasPlayer (slicer));
    project.stop();
}

TEST_F (SampleEditorRequests, ToWaveformMakesWaveformNOnTheMixer)
{
    ASSERT_NE (editor, nullptr);
    auto& project = main->getProject();
    const auto count = project.getNodes().size();
    editor->sendToWaveform();
    const auto end = juce::Time::getMillisecondCounterHiRes() + 5000.0;
    // The new node appears only while messages are being handled. The loop ends when the node
    // count changes or after five seconds, and the assertion after it tells the two apart.
    while (project.getNodes().size() == count && juce::Time::getMillisecondCounterHiRes() < end)
        pumpUiMessages (5);
    ASSERT_EQ (project.getNodes().size(), count + 1);
    auto* made = dynamic_cast<Waveform*> (project.getNodes().back().get());
    ASSERT_NE (made, nullptr);
    EXPECT_EQ (made->name, "Waveform 1");
    EXPECT_EQ (main->getStatusText(), "Created Waveform from Slicer audio");
    // A single slice between two clicks would be about 0.25 seconds long.
    EXPECT_NEAR (made->sample.lengthInSeconds, 2.0, 0.01) << "the whole recording";
    EXPECT_TRUE (project.hasWaveformTracks ("Waveform 1"));
    bool toMixer = false;
    for (const auto& c : made->getOutputs())
        toMixer = toMixer || c.targetId == mixer().getId();
    EXPECT_TRUE (toMixer);
}

TEST_F (SampleEditorRequests, AFileDroppedOnAPlayingSlicerBoxReloadsItAndARefusedLoopSaysSo)
{
    ASSERT_NE (slicer, nullptr);
    auto& project = main->getProject();
    main->showMixerPanel();
    auto* mixerPanel = main->getMixerPanel();
    ASSERT_NE (mixerPanel, nullptr);
    const auto name = slicer->name;
    // Set before the drop so that the expected slices can be computed below from the new audio
    // with the same 0.4.
    slicer->transientSensitivity = 0.4f;

    project.play();
    main->loadDroppedFileIntoNode (clicks ("other.wav", 1.5), *slicer);
    EXPECT_TRUE (project.isPlaying()) << "playback goes on after the reload";
    EXPECT_EQ (slicer->name, name);
    EXPECT_NEAR (slicer->sample.lengthInSeconds, 1.5, 0.01);
    EXPECT_EQ (slicer->getSlices(), detectTransients (*slicer->getAudioBuffer(), slicer->sample.audioSampleRate, 0.4f));
    EXPECT_TRUE (hasPlayer (slicer));
    EXPECT_EQ (mixerPanel->getMixerNode(), &mixer());
    EXPECT_EQ (main->getStatusText(), "Reloaded slicer audio: other");
    project.stop();

    // No REX library in this process: the loop is refused in the status line, the node keeps its audio.
    const auto loop = files / "Break.rx2";
    const std::int32_t words[] = { 0x58455246, 2, 44100, 1, 0, 120000, 15360, 4, 4, 16, 1000 };
    ASSERT_TRUE (loop.replaceWithData (words, sizeof (words)));
    // Taken before the refused load, to compare with what the node holds afterwards.
    const auto slices = slicer->getSlices();
    main->loadDroppedFileIntoNode (loop, *slicer);
    // Only the start is fixed; the text that follows the file name may vary.
    EXPECT_TRUE (main->getStatusText().startsWith ("Failed to load audio: Break.rx2")) << main->getStatusText();
    EXPECT_EQ (slicer->getSlices(), slices);
    EXPECT_NEAR (slicer->sample.lengthInSeconds, 1.5, 0.01);
    EXPECT_TRUE (hasPlayer (slicer));
}

TEST_F (SampleEditorRequests, TheGranularEditorsReloadLetsTheMixerPanelGoFirst)
{
    auto& project = main->getProject();
    auto made = std::make_unique<Granular>();
    made->wavesFolder = project.getTempAudioFolder().getFullPathName();
    made->loadAudioFile (clicks ("grains.wav", 1.0));
    made->name = "Granular 1";
    // The project takes ownership and made is left empty, so the test goes on with the returned
    // pointer. The cast holds because the node passed in was a Granular.
    auto* granular = static_cast<Granular*> (project.addNode (std::move (made)));
    project.wireUpGranular (granular);
    project.updateGranularRouting (granular);
    main->refreshCanvas();
    main->showMixerPanel();
    main->showEditorForNode (granular);
    auto* granularEditor = dynamic_cast<GranularEditorPanel*> (main->getEditorPanel());
    ASSERT_NE (granularEditor, nullptr);
    // Must follow showEditorForNode, because the handler to wrap belongs to the editor shown
    // there.
    recordRewires (*granularEditor, granular);

    granularEditor->loadFile (clicks ("more.wav", 0.5));
    EXPECT_EQ (order, (std::vector<juce::String> { "before rewire: old track there", "mixer panel detached" }));
    EXPECT_TRUE (hasPlayer (granular));
    EXPECT_NEAR (granular->sample.lengthInSeconds, 0.5, 0.01);
}

} // namespace orvel::test::slicerGranularRequestsTest
