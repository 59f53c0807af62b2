// A recall brings back the sound of instruments whose settings changed after the save: the
// program's own Tidwel, the engine's four-oscillator synth and a hosted LV2 synth. Checked on
// the plug-ins themselves.

#include "core/scenes/SceneTestSupport.h"

#include "audio/instruments/TidwelPlugin.h"
#include "engine/model/Edit.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/FourOscPlugin.h"
#include "engine/plugins/InstalledLv2.h"
#include "engine/playback/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace orvel::test::sceneSoundRecallTest
{
namespace
{

using SceneSoundRecallTest = SceneProjectTest;

// Sets the stored setting and, if the key also names a parameter, that parameter too, so both hold
// the value before a scene is saved. A key without a parameter ends after the first step. The
// fatal assertion leaves only this helper, so a refused key fails the test but the caller still
// runs on.
void setTidwel (TidwelPlugin& synth, const juce::String& key, double value)
{
    ASSERT_TRUE (synth.setSettingValue (key, value)) << key;
    if (auto* parameter = synth.getParameterByID (key))
        parameter->setParameter ((float) value, juce::sendNotificationSync);
}

TEST_F (SceneSoundRecallTest, ATidwelGetsItsSaveBack)
{
    auto* node = project->loadInternalPluginAsNode ("tidwel");
    ASSERT_NE (node, nullptr);
    auto* synth = dynamic_cast<TidwelPlugin*> (node->getPlugin());
    ASSERT_NE (synth, nullptr);

    setTidwel (*synth, "filterFreq", 1200.0);
    setTidwel (*synth, "filterType", 2.0);
    setTidwel (*synth, "ampRelease", 1.5);
    scenes().saveScene (0, *project);

    setTidwel (*synth, "filterFreq", 300.0);
    setTidwel (*synth, "filterType", 0.0);
    setTidwel (*synth, "ampRelease", 0.05);
    // The last argument 0.0 asks for an immediate recall, so the checks can follow without
    // stepping the clock. A value of 1.0 would leave it waiting for a bar line.
    scenes().recallScene (0, *project, 0.0);

    EXPECT_NEAR (synth->getSettingValue ("filterFreq"), 1200.0, 1.0e-3);
    EXPECT_DOUBLE_EQ (synth->getSettingValue ("filterType"), 2.0);
    EXPECT_NEAR (synth->getSettingValue ("ampRelease"), 1.5, 1.0e-6);
    // The parameter is read separately because a recall that restored only the setting would leave
    // the two apart, with 1200 in one and 300 in the other.
    auto* cutoff = synth->getParameterByID ("filterFreq");
    ASSERT_NE (cutoff, nullptr);
    EXPECT_NEAR (cutoff->getCurrentExplicitValue(), 1200.0f, 1.0e-3f) << "the parameter agrees with the setting";
    EXPECT_EQ (node->getPlugin(), synth) << "the same plug-in, not a new one";
}

TEST_F (SceneSoundRecallTest, TheFourOscillatorSynthGetsItsSaveBack)
{
    auto* node = project->loadInternalPluginAsNode ("ambrel");
    ASSERT_NE (node, nullptr);
    auto* synth = dynamic_cast<engine::FourOscPlugin*> (node->getPlugin());
    ASSERT_NE (synth, nullptr);

    synth->filterFreq->setParameter (70.0f, juce::sendNotificationSync);
    synth->ampRelease->setParameter (0.9f, juce::sendNotificationSync);
    // The wave shape goes through a setter of its own and not through a parameter object, so the
    // test also covers state beyond the two parameters.
    synth->setWaveShape (0, 3);
    // The expected values are read back from the parameters, so the comparison holds whatever the
    // parameter makes of 70.0f and 0.9f.
    const float savedFreq = synth->filterFreq->getCurrentExplicitValue();
    const float savedRelease = synth->ampRelease->getCurrentExplicitValue();
    scenes().saveScene (0, *project);

    synth->filterFreq->setParameter (20.0f, juce::sendNotificationSync);
    synth->ampRelease->setParameter (0.1f, juce::sendNotificationSync);
    synth->setWaveShape (0, 1);
    // Without a real change here the recall could do nothing and the checks below would still
    // pass.
    ASSERT_NE (synth->filterFreq->getCurrentExplicitValue(), savedFreq);
    scenes().recallScene (0, *project, 0.0);

    EXPECT_FLOAT_EQ (synth->filterFreq->getCurrentExplicitValue(), savedFreq);
    EXPECT_FLOAT_EQ (synth->ampRelease->getCurrentExplicitValue(), savedRelease);
    EXPECT_EQ (synth->getWaveShape (0), 3);
}

/** One block through the instance, as playback would run it: a hosted LV2 plug-in takes parameter
    changes and restored states into its ports when it processes. */
void renderOneBlock (juce::AudioPluginInstance& instance)
{
    constexpr int blockSize = 256;
    // The same buffer carries input and output, so it needs the larger of the two channel counts,
    // and at least two. No inputs and one output still give 2 channels.
    juce::AudioBuffer<float> buffer (std::max ({ 2, instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels() }),
                                     blockSize);
    // A buffer of this kind starts with undefined samples, so it is silenced before the plug-in
    // reads it.
    buffer.clear();
    juce::MidiBuffer midi;
    instance.processBlock (buffer, midi);
}

TEST_F (SceneSoundRecallTest, AHostedLv2SynthGetsItsSaveBack)
{
    // Found and added to the engine's known plug-ins.
    const auto description = findInstalledLv2 (env.engine, jx10Uri);
    if (! description)
        GTEST_SKIP() << "No mda LV2 plug-ins installed (Debian package mda-lv2)";

    auto* track = project->appendPluginNodeTrack ("JX10");
    auto plugin = project->getEdit()->getPluginCache().createNewPlugin ("vst", *description);
    ASSERT_NE (plugin, nullptr);
    track->getPluginList().insertPlugin (plugin, 0);
    auto* node = project->addPluginNodeFor (plugin, track, {}, "JX10", false, 0.0f, 0.0f);
    ASSERT_NE (node, nullptr);
    auto* hosted = dynamic_cast<engine::ExternalPlugin*> (node->getPlugin());
    ASSERT_NE (hosted, nullptr);
    // The instance may appear some time after the plug-in is made, so the test waits for it, up to
    // a limit, before using the pointer.
    ASSERT_TRUE (engine::test::waitFor ([&] { return hosted->getAudioPluginInstance() != nullptr; }, 10000)) << hosted->getLoadError();

    auto& instance = *hosted->getAudioPluginInstance();
    // The block size matches the 256 samples that renderOneBlock passes.
    instance.prepareToPlay (44100.0, 256);
    auto& parameters = instance.getParameters();
    ASSERT_GE (parameters.size(), 3);
    const int changed[] = { 0, 1, 2 };
    const float saved[] = { 0.2f, 0.7f, 0.4f };
    for (int i = 0; i < 3; ++i)
        parameters[changed[i]]->setValueNotifyingHost (saved[i]);
    // The new values must reach the ports before the save, or the scene could capture the old
    // ones.
    renderOneBlock (instance);
    scenes().saveScene (0, *project);

    // 0.95 lies at least 0.25 from each saved value, far beyond the tolerance of 0.001 used below.
    for (const int index : changed)
        parameters[index]->setValueNotifyingHost (0.95f);
    renderOneBlock (instance);
    scenes().recallScene (0, *project, 0.0);
    // The restored state is taken in during processing, so the values are read only after this
    // block.
    renderOneBlock (instance);

    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR (parameters[changed[i]]->getValue(), saved[i], 1.0e-3f) << parameters[changed[i]]->getName (64);
}

} // namespace
} // namespace orvel::test::sceneSoundRecallTest
