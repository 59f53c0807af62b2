/*
 * Checks how automatable parameters are tied to the properties in a plug-in's value tree: a write
 * on either side reaches the other, is brought into range and can be undone. The fixture supplies
 * a utility plug-in and two of its parameters, and the tests write through the parameter or the
 * tree and read the opposite side. Later tests cover plug-in settings whose stored form differs
 * from what the setter is given, such as a compressor ratio kept as its inverse. The last one
 * checks the conversion between decibels and fader positions.
 */
#include "engine/EngineTestSupport.h"

#include "engine/model/AudioTrack.h"
#include "engine/plugins/effects/CompressorPlugin.h"
#include "engine/plugins/effects/DelayPlugin.h"
#include "engine/plugins/effects/EqualiserPlugin.h"
#include "engine/plugins/FourOscPlugin.h"
#include "engine/plugins/effects/LowPassPlugin.h"
#include "engine/plugins/effects/ReverbPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "engine/plugins/VolumeFaderLaw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace parameterBindingTest
{

using namespace orvel::engine;
using namespace orvel::engine::test;

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Counts calls and ignores the value. Whoever registers one must remove it before it goes out of
// scope.
struct CountingListener : AutomatableParameter::Listener
{
    void currentValueChanged (AutomatableParameter&) override { ++calls; }
    int calls = 0;
};

// Members are initialised in the order declared, each from the one above: engine, edit, plug-in,
// parameters. Destruction runs the other way, so the edit goes before the engine; reordering them
// would break both. Each test gets a fresh set, and the plug-in is in no track until a test
// inserts it.
class ParameterBinding : public ::testing::Test
{
protected:
    TestEngine t;
    std::unique_ptr<Edit> edit = t.newEdit();
    Plugin::Ptr plugin = edit->getPluginCache().createNewPlugin ("orvel_test_utility");
    AutomatableParameter::Ptr gain = plugin->getAutomatableParameterByID ("utilGain");
    AutomatableParameter::Ptr mono = plugin->getAutomatableParameterByID ("utilMono");
};
} // namespace

TEST_F (ParameterBinding, ParameterAndPropertyFollowEachOtherBothWays)
{
    gain->setParameter (6.5f, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ ((float) plugin->state["utilGain"], 6.5f);

    // The null undo manager keeps this write out of the undo history, so -3 becomes the value that
    // the undo below returns to.
    plugin->state.setProperty ("utilGain", -3.0, nullptr);
    EXPECT_FLOAT_EQ (gain->getCurrentValue(), -3.0f);

    // A setting written through the parameter is one undoable step, and undo moves the parameter.
    edit->getUndoManager().beginNewTransaction();
    gain->setParameter (12.0f, juce::sendNotificationSync);
    // Starting another transaction closes the one holding the change to 12, so a single undo takes
    // back just that step.
    edit->getUndoManager().beginNewTransaction();
    ASSERT_TRUE (edit->getUndoManager().undo());
    EXPECT_FLOAT_EQ (gain->getCurrentValue(), -3.0f);
    EXPECT_FLOAT_EQ ((float) plugin->state["utilGain"], -3.0f);

    // Removing the property returns the parameter to its default.
    plugin->state.removeProperty ("utilGain", nullptr);
    EXPECT_FLOAT_EQ (gain->getCurrentValue(), 0.0f);
}

TEST_F (ParameterBinding, OutOfRangeAndNaNValuesAreClampedOnEitherSide)
{
    struct Case
    {
        float written;
        float expected;
    };
    // The range is -24 to 24. Infinite values go to the nearer end, while NaN has no nearer end
    // and becomes 0, the default.
    const Case cases[] = { { 3.5f, 3.5f }, { 100.0f, 24.0f }, { -100.0f, -24.0f }, { inf, 24.0f }, { -inf, -24.0f }, { notANumber, 0.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.written);
        // Both halves start from 1, which is not among the expected results. A write that was
        // ignored would leave 1 behind and fail, and the second half cannot pass on what the first
        // one stored.
        gain->setParameter (1.0f, juce::dontSendNotification);
        gain->setParameter (c.written, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (gain->getCurrentValue(), c.expected);
        EXPECT_FLOAT_EQ ((float) plugin->state["utilGain"], c.expected);

        gain->setParameter (1.0f, juce::dontSendNotification);
        plugin->state.setProperty ("utilGain", c.written, nullptr);
        EXPECT_FLOAT_EQ (gain->getCurrentValue(), c.expected);
        EXPECT_FLOAT_EQ ((float) plugin->state["utilGain"], c.expected); // the property is corrected too
    }

    // Stepped parameters snap to their interval.
    mono->setParameter (0.4f, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (mono->getCurrentValue(), 0.0f);
    mono->setParameter (0.6f, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (mono->getCurrentValue(), 1.0f);
}

TEST_F (ParameterBinding, SavedOutOfRangeValuesAreClampedWhenAnEditLoads)
{
    // Only plug-ins in a track are part of the saved text, so the fixture's plug-in is inserted
    // first.
    auto* track = edit->insertNewAudioTrack();
    track->getPluginList().insertPlugin (plugin, 0);
    auto xml = toXml (*edit);
    // Three cases in one load: 500 is above the range and becomes 24, the text nan gives 1, and
    // -0.25 is valid and must stay untouched beside the two bad values.
    auto damaged = xml.replace ("<PLUGIN type=\"orvel_test_utility\"",
                                "<PLUGIN type=\"orvel_test_utility\" utilGain=\"500\" utilWidth=\"nan\" utilBalance=\"-0.25\"");
    ASSERT_NE (damaged, xml);

    auto reloaded = t.editFrom (damaged);
    auto* p = reloaded->getAudioTracks()[0]->getPluginList()[0];
    EXPECT_FLOAT_EQ (p->getAutomatableParameterByID ("utilGain")->getCurrentValue(), 24.0f);
    EXPECT_FLOAT_EQ ((float) p->state["utilGain"], 24.0f);
    EXPECT_FLOAT_EQ (p->getAutomatableParameterByID ("utilWidth")->getCurrentValue(), 1.0f);
    EXPECT_FLOAT_EQ (p->getAutomatableParameterByID ("utilBalance")->getCurrentValue(), -0.25f);
}

TEST_F (ParameterBinding, ListenersHearChangesUnlessAskedNotTo)
{
    CountingListener listener;
    gain->addListener (&listener);

    gain->setParameter (2.0f, juce::dontSendNotification);
    EXPECT_EQ (listener.calls, 0);
    gain->setParameter (3.0f, juce::sendNotificationSync);
    EXPECT_EQ (listener.calls, 1);
    // The value is already 3, so the listener must stay quiet even though notification is asked
    // for.
    gain->setParameter (3.0f, juce::sendNotificationSync); // no change
    EXPECT_EQ (listener.calls, 1);
    // A write to the tree has no notification argument and does reach the listener.
    plugin->state.setProperty ("utilGain", 4.0, nullptr);
    EXPECT_EQ (listener.calls, 2);

    // The parameter belongs to the fixture and outlives this local listener, so it must not keep a
    // pointer to it.
    gain->removeListener (&listener);
}

TEST_F (ParameterBinding, EnabledFlagFollowsItsPropertyThroughUndo)
{
    EXPECT_TRUE (plugin->isEnabled());
    edit->getUndoManager().beginNewTransaction();
    plugin->setEnabled (false);
    EXPECT_FALSE (plugin->isEnabled());
    EXPECT_FALSE ((bool) plugin->state["enabled"]);
    // Closes the step that holds the disabling, so that the undo below reverts it and nothing
    // else.
    edit->getUndoManager().beginNewTransaction();
    ASSERT_TRUE (edit->getUndoManager().undo());
    EXPECT_TRUE (plugin->isEnabled());
}

TEST_F (ParameterBinding, DefaultRestoreCopiesOnlyTheBoundProperties)
{
    auto reverb = edit->getPluginCache().createNewPlugin ("reverb");
    // Two properties belong to reverb parameters and one to none. The restore takes over the first
    // two and must not let the unknown one into the plug-in's state.
    juce::ValueTree source ("PLUGIN", { { "type", "reverb" }, { "roomSize", 0.9 }, { "wet", 0.1 }, { "stranger", 5 } });
    reverb->restorePluginStateFromValueTree (source);

    EXPECT_FLOAT_EQ (dynamic_cast<ReverbPlugin&> (*reverb).roomSize->getCurrentValue(), 0.9f);
    EXPECT_FLOAT_EQ (dynamic_cast<ReverbPlugin&> (*reverb).wetLevel->getCurrentValue(), 0.1f);
    EXPECT_FALSE (reverb->state.hasProperty ("stranger"));
}

TEST (BuiltInSettings, FourOscSettingsKeepStoredValuesAndAreWrittenOnlyWhenNeeded)
{
    TestEngine t;
    auto edit = t.newEdit();
    auto p = edit->getPluginCache().createNewPlugin ("4osc");
    auto& osc = dynamic_cast<FourOscPlugin&> (*p);

    EXPECT_EQ (osc.getWaveShape (0), FourOscPlugin::waveSaw);
    EXPECT_EQ (osc.getWaveShape (1), FourOscPlugin::waveOff);
    EXPECT_EQ (osc.getFilterType(), 0);
    EXPECT_EQ (osc.getVoiceMode(), FourOscPlugin::voicePoly);
    EXPECT_EQ (osc.getNumVoices(), 8);

    // Setting the default when missing stores it; setting the same value again changes nothing.
    osc.setWaveShape (0, FourOscPlugin::waveSaw);
    EXPECT_TRUE (p->state.hasProperty ("osc1WaveShape"));
    // Counting undo actions shows whether the tree was written: a repeated value must add none.
    const auto changesBefore = edit->getUndoManager().getNumActionsInCurrentTransaction();
    osc.setWaveShape (0, FourOscPlugin::waveSaw);
    EXPECT_EQ (edit->getUndoManager().getNumActionsInCurrentTransaction(), changesBefore);

    // These two settings are not limited to known values: 9 and -3 are stored and read back as
    // given.
    osc.setWaveShape (2, 9);
    osc.setFilterType (-3);
    EXPECT_EQ (osc.getWaveShape (2), 9);
    EXPECT_EQ (osc.getFilterType(), -3);
    // One patch key has a different parameter id, while the other is handed back unchanged.
    EXPECT_EQ (FourOscPlugin::parameterIDForPatchKey ("filterReso"), "filterResonance");
    EXPECT_EQ (FourOscPlugin::parameterIDForPatchKey ("ampAttack"), "ampAttack");
}

TEST (BuiltInSettings, EffectSettersStoreTheirDocumentedForms)
{
    TestEngine t;
    auto edit = t.newEdit();
    auto compressorPtr = edit->getPluginCache().createNewPlugin ("compressor");
    auto& compressor = dynamic_cast<CompressorPlugin&> (*compressorPtr);

    // The ratio n:1 is stored as 1 / n with a ceiling of 0.95. So 4 gives 0.25 and 100 gives 0.01;
    // 1 would give 1 and is cut to 0.95, 0 ends at the same ceiling, and infinity gives 0.
    struct RatioCase
    {
        float n;
        float stored;
    };
    for (auto c : { RatioCase { 4.0f, 0.25f }, RatioCase { 2.0f, 0.5f }, RatioCase { 100.0f, 0.01f },
                    RatioCase { 1.0f, 0.95f }, RatioCase { 0.0f, 0.95f }, RatioCase { inf, 0.0f } })
    {
        SCOPED_TRACE (c.n);
        compressor.setRatio (c.n);
        EXPECT_FLOAT_EQ (compressor.ratio->getCurrentValue(), c.stored);
        EXPECT_FLOAT_EQ ((float) compressor.state["ratio"], c.stored);
    }
    compressor.setThreshold (0.5f);
    EXPECT_FLOAT_EQ ((float) compressor.state["threshold"], 0.5f);

    auto delayPtr = edit->getPluginCache().createNewPlugin ("delay");
    auto& delay = dynamic_cast<DelayPlugin&> (*delayPtr);
    EXPECT_EQ (delay.getLengthMs(), 250);
    // The delay length is limited to 2000 ms, and the limited number is what the state holds.
    delay.setLengthMs (5000);
    EXPECT_EQ ((int) delay.state["length"], 2000);

    auto filterPtr = edit->getPluginCache().createNewPlugin ("lowpass");
    auto& filter = dynamic_cast<LowPassPlugin&> (*filterPtr);
    EXPECT_EQ (filter.getMode(), "lowpass");
    EXPECT_TRUE (filter.setMode ("highpass"));
    // An unknown mode is refused and the mode set just before stays in force.
    EXPECT_FALSE (filter.setMode ("allpass"));
    EXPECT_EQ (filter.getMode(), "highpass");

    auto eqPtr = edit->getPluginCache().createNewPlugin ("4bandEq");
    auto& eq = dynamic_cast<EqualiserPlugin&> (*eqPtr);
    // Moves one gain and one frequency off their defaults, so the reset has something to undo in
    // more than one band and kind of parameter.
    eq.gain[1]->setParameter (9.0f, juce::sendNotificationSync);
    eq.freq[3]->setParameter (100.0f, juce::sendNotificationSync);
    eq.resetToFlat();
    for (auto* p : eq.getAutomatableParameters())
        EXPECT_FLOAT_EQ (p->getCurrentValue(), p->getDefaultValue()) << p->getParameterID();
}

TEST (VolumeFaderLaw, PositionsAndDecibelsConvertByTheFaderLaw)
{
    struct Case
    {
        float dB, position;
    };
    // The expected positions follow exp((dB - 6) / 20): 0 dB gives exp(-0.3) = 0.7408, 6 dB gives
    // 1, and -20 dB gives exp(-1.3) = 0.2725. At -100 dB the formula would still give about 0.005,
    // but the fader counts this as the bottom and returns 0.
    for (auto c : { Case { 0.0f, 0.7408182f }, Case { 6.0f, 1.0f }, Case { -20.0f, 0.2725318f }, Case { -100.0f, 0.0f } })
    {
        SCOPED_TRACE (c.dB);
        EXPECT_NEAR (decibelsToVolumeFaderPosition (c.dB), c.position, 1e-6f);
        EXPECT_NEAR (volumeFaderPositionToDB (c.position), c.dB, 1e-4f);
    }
    // Below the bottom, and for NaN, the position is exactly 0; a position under 0 reads as -100
    // dB.
    EXPECT_EQ (decibelsToVolumeFaderPosition (-200.0f), 0.0f);
    EXPECT_EQ (decibelsToVolumeFaderPosition (notANumber), 0.0f);
    EXPECT_EQ (volumeFaderPositionToDB (-1.0f), -100.0f);

    TestEngine t;
    auto edit = t.newEdit();
    auto volumePtr = edit->getPluginCache().createNewPlugin ("volume");
    auto& volume = dynamic_cast<VolumeAndPanPlugin&> (*volumePtr);
    volume.setVolumeDb (-20.0f);
    // The plug-in has to use the same law: the -20 dB set above must show up as the position from
    // the table.
    EXPECT_NEAR (volume.getSliderPos(), 0.2725318f, 1e-6f);
    EXPECT_NEAR (volume.getVolumeDb(), -20.0f, 1e-4f);
    volume.setPan (-2.0f);
    EXPECT_FLOAT_EQ (volume.getPan(), -1.0f);
}

} // namespace parameterBindingTest
