#include "clap/ClapTestSupport.h"
#include "core/plugins/scanning/ScanCoordinator.h"
#include "core/plugins/scanning/ScanTestSupport.h"
#include "engine/playback/RenderTestSupport.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/PluginManager.h"

#include <gtest/gtest.h>

namespace orvel::test::clapHostingTest
{

using namespace clapSupport;
using namespace orvel::engine;
using namespace orvel::engine::test;

/** The synth's description as the out-of-process scan worker reports it. */
std::optional<juce::PluginDescription> scanSynthWithWorker()
{
    ScanCoordinator coordinator;
    if (! coordinator.ensureWorkerLaunched (appBinary()) || ! waitFor ([&] { return coordinator.isReady(); }, 10000))
        return std::nullopt;
    if (! coordinator.sendScanRequest (1, "CLAP", fixtureFile ("Synth").getFullPathName()))
        return std::nullopt;
    std::atomic<bool> noCancel { false };
    juce::OwnedArray<juce::PluginDescription> result;
    if (! coordinator.waitForReply (1, result, noCancel, 20000) || result.size() != 1)
        return std::nullopt;
    return *result[0];
}

struct SynthInEdit
{
    explicit SynthInEdit (const juce::PluginDescription& d)
    {
        t.engine.getPluginManager().knownPluginList.addType (d);
        auto* track = edit->insertNewAudioTrack();
        auto p = edit->getPluginCache().createNewPlugin ("vst", d);
        track->getPluginList().insertPlugin (p, 0);
        hosted = dynamic_cast<ExternalPlugin*> (p.get());
    }

    SoundTestEngine t;
    std::unique_ptr<Edit> edit = t.newEdit();
    ExternalPlugin* hosted = nullptr;
};

juce::AudioBuffer<float> renderNote (Edit& edit)
{
    auto* track = edit.getAudioTracks().getFirst();
    track->injectLiveMidiMessage (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 120));
    return OfflineRenderer::renderToBuffer (edit, renderOptions (0.5));
}

TEST (ClapHosting, TheScannedSynthPlaysThroughTheEngineAndRestoresItsStateFromASavedEdit)
{
    const auto description = scanSynthWithWorker();
    ASSERT_TRUE (description.has_value()) << "the scan worker did not report the synth";
    EXPECT_EQ (description->pluginFormatName, "CLAP");
    EXPECT_EQ (description->name, "Test Synth");
    EXPECT_TRUE (description->isInstrument);
    EXPECT_EQ (description->fileOrIdentifier, fixtureFile ("Synth").getFullPathName());

    auto& probe = freshProbe ("Synth");
    juce::ValueTree saved;
    float firstPeak = 0.0f;
    {
        SynthInEdit h (*description);
        ASSERT_NE (h.hosted, nullptr);
        ASSERT_TRUE (waitFor ([&] { return h.hosted->getAudioPluginInstance() != nullptr; })) << h.hosted->getLoadError();
        EXPECT_TRUE (h.hosted->isSynth());

        const auto out = renderNote (*h.edit);
        const auto half = out.getNumSamples() / 2;
        firstPeak = out.getMagnitude (0, half, out.getNumSamples() - half);
        EXPECT_GT (firstPeak, 0.05f) << "the hosted synth plays the note";
        EXPECT_NEAR (estimateFrequency (out.getReadPointer (0), half, out.getNumSamples(), 44100.0), 440.0, 2.0);

        // The plug-in's own state changes (as its editor would change it), then the edit is saved.
        probe.values[0] = 0.2;
        saved = h.edit->getState().createCopy();
    }

    probe.values[0] = 0.9; // a fresh instance starts from its defaults; only the state can bring 0.2 back
    {
        SoundTestEngine t;
        t.engine.getPluginManager().knownPluginList.addType (*description);
        Edit::Options options { t.engine };
        options.editState = saved;
        auto edit = Edit::createEdit (options);
        auto* again = dynamic_cast<ExternalPlugin*> (edit->getAudioTracks().getFirst()->getPluginList()[0]);
        ASSERT_NE (again, nullptr);
        ASSERT_TRUE (waitFor ([&] { return again->getAudioPluginInstance() != nullptr; })) << again->getLoadError();
        EXPECT_TRUE (probe.stateLoadedOk);
        EXPECT_EQ (probe.values[0], 0.2);

        const auto out = renderNote (*edit);
        const auto half = out.getNumSamples() / 2;
        EXPECT_NEAR (out.getMagnitude (0, half, out.getNumSamples() - half) / firstPeak, 0.2f / 0.5f, 0.02f)
            << "the restored level is what plays";
    }
}

TEST (ClapHosting, TheSingleFileScanDiagnosticFindsCLAPPlugins)
{
    const auto result = runProcess ({ appBinary().getFullPathName().toStdString(), "--scan-file",
                                      fixtureFile ("Trio").getFullPathName().toStdString() });
    const juce::String out (result.out);
    EXPECT_EQ (result.exitCode, 0) << out;
    EXPECT_TRUE (out.contains ("[CLAP] found: One | Orvel Tests")) << out;
    EXPECT_TRUE (out.contains ("[CLAP] found: Three | Orvel Tests")) << out;
    EXPECT_TRUE (juce::StringArray::fromLines (out).contains ("Total: 3 type(s)")) << out;
}

TEST (ClapHosting, TheEngineHostOffersTheCLAPFormat)
{
    SoundTestEngine t;
    EXPECT_NE (findFormat (t.engine.getPluginManager().pluginFormatManager, "CLAP"), nullptr);
}

} // namespace orvel::test::clapHostingTest
