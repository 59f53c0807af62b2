/*
 * Takes the CLAP fixtures through the whole host: the scan worker, the engine's plug-in manager,
 * an edit and an offline render. A description goes into SynthInEdit, which puts the synth on a
 * track; the edit's state is then copied and handed to ReloadedEdit, which opens it in a second
 * engine. In between, the tests overwrite the value in the probe, so that the old value can come
 * back only through the saved state. An instance may appear some time after its edit, so the tests
 * wait for it before they render.
 */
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
    // The order is fixed: launch, wait until the worker is ready, send, then wait for the reply
    // carrying the same request number. A failure at any step, a timeout or a result count other
    // than one gives nullopt.
    ScanCoordinator coordinator;
    if (! coordinator.ensureWorkerLaunched (appBinary()) || ! waitFor ([&] { return coordinator.isReady(); }, 10000))
        return std::nullopt;
    if (! coordinator.sendScanRequest (1, "CLAP", fixtureFile ("Synth").getFullPathName()))
        return std::nullopt;
    std::atomic<bool> noCancel { false };
    juce::OwnedArray<juce::PluginDescription> result;
    if (! coordinator.waitForReply (1, result, noCancel, 20000) || result.size() != 1)
        return std::nullopt;
    // Returns a copy, because the array deletes its descriptions when the function ends.
    return *result[0];
}

struct SynthInEdit
{
    explicit SynthInEdit (const juce::PluginDescription& d)
    {
        // The description is made known before the plug-in is created from it. The type name is
        // "vst" for a CLAP plug-in too, and the saved state is searched for that name later.
        t.engine.getPluginManager().knownPluginList.addType (d);
        auto* track = edit->insertNewAudioTrack();
        auto p = edit->getPluginCache().createNewPlugin ("vst", d);
        track->getPluginList().insertPlugin (p, 0);
        hosted = dynamic_cast<ExternalPlugin*> (p.get());
    }

    // The engine must be declared before the edit: newEdit needs it during construction, and
    // members are destroyed in reverse, so the edit goes first.
    SoundTestEngine t;
    std::unique_ptr<Edit> edit = t.newEdit();
    // Not owned, and null if the created plug-in is not an ExternalPlugin, so the tests check it
    // before use.
    ExternalPlugin* hosted = nullptr;
};

/** A saved edit opened again in a fresh engine that knows the plug-in. */
struct ReloadedEdit
{
    ReloadedEdit (const juce::PluginDescription& d, const juce::ValueTree& saved)
    {
        t.engine.getPluginManager().knownPluginList.addType (d);
        Edit::Options options { t.engine };
        options.editState = saved;
        edit = Edit::createEdit (options);
        // Looks in slot 0 of the first audio track, the place where SynthInEdit inserted the
        // plug-in. A change to that position has to be made in both.
        hosted = dynamic_cast<ExternalPlugin*> (edit->getAudioTracks().getFirst()->getPluginList()[0]);
    }

    SoundTestEngine t;
    std::unique_ptr<Edit> edit;
    ExternalPlugin* hosted = nullptr;
};

// Plays into the first audio track and renders offline. Note 69 is the A at 440 Hz, which the
// frequency check relies on; no note-off is sent, so the note still sounds in the second half,
// where levels are measured.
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
    // Kept outside the block, as the peak is compared with the second render after the first edit
    // and engine are gone.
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
        // Taken while the instance is alive, since the new value exists only inside the plug-in.
        // The deep copy then outlives the edit.
        saved = h.edit->getState().createCopy();
    }

    probe.values[0] = 0.9; // a fresh instance starts from its defaults; only the state can bring 0.2 back
    {
        ReloadedEdit reloaded (*description, saved);
        auto& edit = reloaded.edit;
        auto* again = reloaded.hosted;
        ASSERT_NE (again, nullptr);
        ASSERT_TRUE (waitFor ([&] { return again->getAudioPluginInstance() != nullptr; })) << again->getLoadError();
        EXPECT_TRUE (probe.stateLoadedOk);
        EXPECT_EQ (probe.values[0], 0.2);

        const auto out = renderNote (*edit);
        const auto half = out.getNumSamples() / 2;
        // The first render played at level 0.5 and the restored one at 0.2, so the peaks should
        // have a ratio of 0.4, within 0.02.
        EXPECT_NEAR (out.getMagnitude (0, half, out.getNumSamples() - half) / firstPeak, 0.2f / 0.5f, 0.02f)
            << "the restored level is what plays";
    }
}

// Gives the first parameter with this exact name, or null if there is none or if it is not a
// hosted plug-in's parameter.
ExternalAutomatableParameter* findHostedParameter (ExternalPlugin& plugin, const juce::String& name)
{
    for (auto* parameter : plugin.getAutomatableParameters())
        if (parameter->getParameterName() == name)
            return dynamic_cast<ExternalAutomatableParameter*> (parameter);
    return nullptr;
}

// The instance of a modulated parameter holds the modulated value, and so does its own saved
// state; the saved edit gives the set value back, and modulation rides on it again after a load.
TEST (ClapHosting, AModulatedParameterIsSavedAtItsSetValue)
{
    const auto listed = listFixture ("Synth");
    ASSERT_EQ (listed.size(), 1);
    const auto description = *listed[0];

    auto& probe = freshProbe ("Synth");
    juce::ValueTree saved;
    float setLevelPeak = 0.0f;
    {
        SynthInEdit h (description);
        ASSERT_NE (h.hosted, nullptr);
        ASSERT_TRUE (waitFor ([&] { return h.hosted->getAudioPluginInstance() != nullptr; })) << h.hosted->getLoadError();
        auto* gain = findHostedParameter (*h.hosted, "Gain");
        ASSERT_NE (gain, nullptr);

        gain->setParameter (0.3f, juce::sendNotificationSync);
        // The offset adds to the set value: 0.3 + 0.4 = 0.7 reaches the instance, while the
        // explicit value has to stay 0.3.
        gain->setModulationOffset (0.4f);
        const auto out = renderNote (*h.edit);
        EXPECT_NEAR (probe.values[0], 0.7, 1.0e-5) << "the instance plays the modulated value";
        // Scales the measured peak down to what the set value alone would give, taking level as
        // proportional to gain. The reloaded edit is compared with this.
        setLevelPeak = out.getMagnitude (0, out.getNumSamples() / 2, out.getNumSamples() / 2) * 0.3f / 0.7f;
        EXPECT_FLOAT_EQ (gain->getCurrentExplicitValue(), 0.3f);

        saved = h.edit->getState().createCopy();
    }

    // A value that is neither 0.3 nor 0.7, so a state that was not restored shows up as a third
    // result.
    probe.values[0] = 0.9;
    {
        ReloadedEdit reloaded (description, saved);
        auto& edit = reloaded.edit;
        auto* again = reloaded.hosted;
        ASSERT_NE (again, nullptr);
        ASSERT_TRUE (waitFor ([&] { return again->getAudioPluginInstance() != nullptr; })) << again->getLoadError();
        auto* gain = findHostedParameter (*again, "Gain");
        ASSERT_NE (gain, nullptr);
        EXPECT_NEAR (gain->getCurrentExplicitValue(), 0.3f, 1.0e-5f) << "the set value, not the modulated one";

        const auto out = renderNote (*edit);
        EXPECT_NEAR (probe.values[0], 0.3, 1.0e-5) << "the reloaded instance plays the set value";
        EXPECT_NEAR (out.getMagnitude (0, out.getNumSamples() / 2, out.getNumSamples() / 2) / setLevelPeak, 1.0f, 0.02f);

        gain->setModulationOffset (0.4f);
        renderNote (*edit);
        EXPECT_NEAR (probe.values[0], 0.7, 1.0e-5) << "modulation rides on the restored value";

        // Without modulation the chunk is the plug-in's own word again.
        gain->setModulationOffset (0.0f);
        // Rendering once more brings the instance back to the unmodulated value before the state
        // is taken.
        renderNote (*edit);
        const auto resaved = edit->getState();
        int hostedSaved = 0;
        for (const auto& track : resaved)
            for (const auto& plugin : track)
                if (plugin["type"].toString() == "vst")
                {
                    ++hostedSaved;
                    EXPECT_FALSE (plugin.hasProperty ("parameterValues")) << plugin["parameterValues"].toString();
                }
        // Without this count the property check would also pass if the loop met no hosted plug-in.
        EXPECT_EQ (hostedSaved, 1);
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
    // Compares a whole line, whereas the checks above accept a match anywhere in the output.
    EXPECT_TRUE (juce::StringArray::fromLines (out).contains ("Total: 3 type(s)")) << out;
}

TEST (ClapHosting, TheEngineHostOffersTheCLAPFormat)
{
    // Looks in the format manager of a newly made engine, with no format added by the test itself.
    SoundTestEngine t;
    EXPECT_NE (findFormat (t.engine.getPluginManager().pluginFormatManager, "CLAP"), nullptr);
}

} // namespace orvel::test::clapHostingTest
