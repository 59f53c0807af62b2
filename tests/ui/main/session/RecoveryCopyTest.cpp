// The crash-recovery copy through the main component: it holds what a save holds, so restored
// work plays as the saved project does; a deliberate discard leaves no copy to offer.

#include "TestSupport.h"
#include "audio/instruments/TidwelPlugin.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/PatternTestSupport.h"
#include "core/host/HostTestSupport.h"
#include "core/project/ConnectionTestSupport.h"
#include "core/project/InternalPluginHelpers.h"
#include "core/project/OrvelProject.h"
#include "base/AppFolders.h"
#include "base/SampleStore.h"
#include "engine/devices/DeviceManager.h"
#include "engine/EngineTestSupport.h"
#include "support/ScopedEnv.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/main/MainComponent.h"

#include <gtest/gtest.h>

namespace orvel::test::recoveryCopyTest
{

struct RecoveryCopy : public ::testing::Test
{
    ScopedHome home;
    TempFolder runtime;
    ScopedEnv runtimeDir { "XDG_RUNTIME_DIR", runtime.get().getFullPathName() };

    static std::unique_ptr<MainComponent> start (std::function<void (const juce::String&, std::function<void (bool)>)> ask)
    {
        auto main = std::make_unique<MainComponent> (std::make_unique<engine::test::TestEngineBehaviour>());
        main->askToRestoreRecovery = std::move (ask);
        main->getEngine().getDeviceManager().getAudioDeviceManager().closeAudioDevice();
        return main;
    }

    /** Steps the main component's timer as far as its next recovery hook. */
    static void runToRecoveryHook (MainComponent& main)
    {
        for (int tick = 0; tick < MainComponent::recoveryHookTicks; ++tick)
            main.timerCallback();
    }

    static juce::File untitledCopy() { return getRecoveryFolder().getChildFile ("untitled.ovi.recovery"); }

    /** Three seconds of the project played from the top at 120 BPM, the clock following the render. */
    static juce::AudioBuffer<float> render (OrvelProject& project)
    {
        double nowMs = 0.0;
        driveClockFrom (project, nowMs);
        project.setTempo (120.0);
        return renderPlaying (project, nowMs, 3.0, 44100.0, 64);
    }

    /** Pattern -> Tidwel (a fixed preset, its filter moved) -> Delay -> Mixer. */
    static void buildSong (MainComponent& main)
    {
        auto& project = main.getProject();
        auto* line = project.addNode (makeRisingLine());
        auto* synth = project.loadInternalPluginAsNode ("tidwel");
        auto* echo = project.loadInternalEffectAsNode ("delay");
        ASSERT_TRUE (synth != nullptr && echo != nullptr);
        applyTidwelPreset (synth->getPlugin(), 2);
        ASSERT_TRUE (dynamic_cast<TidwelPlugin&> (*synth->getPlugin()).setSettingValue ("filterFreq", 1200.0));
        main.refreshCanvas();
        main.connectNodes (line, synth);
        main.connectNodes (synth, echo);
        ASSERT_TRUE (main.connectNodeToMixer (echo));
        main.markProjectModified();
    }
};

//==============================================================================
// The copy is written by the timer's hook while the work is unsaved; the first main component
// ends with its work unsaved, which leaves the copy on disk as a kill does.
TEST_F (RecoveryCopy, RestoredWorkPlaysSampleForSampleAsTheSameProjectSavedAndReopened)
{
    TempFolder folder;
    const auto reference = folder / "Reference.ovi";
    {
        auto first = start ([] (const juce::String&, std::function<void (bool)>) {});
        buildSong (*first);
        ASSERT_TRUE (first->getProject().saveToFile (reference));
        runToRecoveryHook (*first);
        ASSERT_TRUE (first->getUndoHistory().isModified());
    }
    ASSERT_TRUE (untitledCopy().existsAsFile());

    int offers = 0;
    auto restored = start ([&offers] (const juce::String&, std::function<void (bool)> answer)
                           {
                               ++offers;
                               answer (true);
                           });
    ASSERT_TRUE (engine::test::waitFor ([&] { return restored->getStatusText() == "Restored unsaved work"; }, 20000))
        << restored->getStatusText();
    EXPECT_EQ (offers, 1);
    int withTracks = 0;
    for (const auto& node : restored->getProject().getNodes())
        if (auto* plugin = dynamic_cast<PluginNode*> (node.get()); plugin != nullptr && dynamic_cast<MixerNode*> (plugin) == nullptr)
            withTracks += plugin->getTrack() != nullptr && plugin->getPlugin() != nullptr ? 1 : 0;
    EXPECT_EQ (withTracks, 2) << "Tidwel and Delay each on their track with their plug-in";
    const auto fromCopy = render (restored->getProject());
    restored.reset();

    auto reopened = start ([] (const juce::String&, std::function<void (bool)>) {});
    ASSERT_TRUE (reopened->loadProject (reference));
    const auto fromFile = render (reopened->getProject());

    ASSERT_EQ (fromCopy.getNumSamples(), fromFile.getNumSamples());
    EXPECT_GT (fromFile.getMagnitude (0, fromFile.getNumSamples()), 0.01f);
    EXPECT_EQ (largestSampleDifference (fromCopy, fromFile), 0.0f);
}

// Unsaved work given up with "Discard" (at Quit, New or Open) is not offered at the next start,
// even when the hook runs between the answer and the end; a later change is copied again.
TEST_F (RecoveryCopy, DiscardedWorkIsNotOfferedAtTheNextStart)
{
    {
        auto first = start ([] (const juce::String&, std::function<void (bool)>) {});
        first->getProject().addNode (std::make_unique<Pattern>());
        first->markProjectModified();
        runToRecoveryHook (*first);
        ASSERT_TRUE (untitledCopy().existsAsFile());

        first->askAboutUnsavedChanges = [] (std::function<void (MainComponent::UnsavedChoice)> answer)
        { answer (MainComponent::UnsavedChoice::discard); };
        int quits = 0;
        first->promptToSaveIfDirty ([&quits] { ++quits; });
        EXPECT_EQ (quits, 1);
        EXPECT_FALSE (untitledCopy().exists());
        runToRecoveryHook (*first);
        EXPECT_FALSE (untitledCopy().exists()) << "the discarded state is not copied again";
    }

    int offers = 0;
    {
        auto next = start ([&offers] (const juce::String&, std::function<void (bool)>) { ++offers; });
        pumpUiMessages (50);
        EXPECT_EQ (offers, 0);

        // Work after the discard is copied as before.
        next->getProject().addNode (std::make_unique<Pattern>());
        next->markProjectModified();
        runToRecoveryHook (*next);
        EXPECT_TRUE (untitledCopy().existsAsFile());
    }
}

// Temporary files that writes of recovery copies cut short by a kill left are gone once the next
// start has looked for copies, whether the copy itself was written or not.
TEST_F (RecoveryCopy, TemporaryFilesOfInterruptedCopiesGoAtTheNextStart)
{
    {
        auto first = start ([] (const juce::String&, std::function<void (bool)>) {});
        first->getProject().addNode (std::make_unique<Pattern>());
        first->markProjectModified();
        runToRecoveryHook (*first);
    }
    ASSERT_TRUE (untitledCopy().existsAsFile());
    const auto besideTheCopy = getRecoveryFolder().getChildFile ("untitled.ovi_temp5eed1e55.recovery");
    const auto withoutACopy = getRecoveryFolder().getChildFile ("0123abcd.ovi_tempdecade.recovery");
    const auto notATemporaryFile = getRecoveryFolder().getChildFile ("notes_temp.txt");
    for (const auto& file : { besideTheCopy, withoutACopy, notATemporaryFile })
        ASSERT_TRUE (file.replaceWithText ("<OrvelProject schemaVersion=\"4\"><Nod"));

    int offers = 0;
    auto next = start ([&offers] (const juce::String&, std::function<void (bool)>) { ++offers; });
    ASSERT_TRUE (engine::test::waitFor ([&] { return offers == 1; }, 20000));
    EXPECT_FALSE (besideTheCopy.exists());
    EXPECT_FALSE (withoutACopy.exists());
    EXPECT_TRUE (notATemporaryFile.existsAsFile());
}

} // namespace orvel::test::recoveryCopyTest
