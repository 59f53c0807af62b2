/*
 * Checks how the parameters and state of a hosted CLAP plug-in appear through the framework's
 * interface, using a fixture library whose probe is shared by test and plug-in. Typically a test
 * clears the probe, sets its switches, creates the instance and compares framework calls with what
 * the probe recorded. Clearing comes first because it also wipes the host pointer that hostOf
 * reads back later. Requests from the plug-in side, such as a rescan or a flush, take effect when
 * runTimerSteps runs, so the tests call it by hand to step through the host's deferred work.
 */
#include "clap/ClapTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace orvel::test::clapParametersTest
{

using namespace clapSupport;

juce::StringArray parameterNames (juce::AudioProcessor& p)
{
    juce::StringArray names;
    for (auto* parameter : p.getParameters())
        names.add (parameter->getName (100));
    return names;
}

TEST (ClapParameters, NormaliseThePluginsRangeAtTheFrameworkBoundary)
{
    auto& probe = freshProbe ("Synth");
    auto instance = createFixture ("Synth");
    ASSERT_NE (instance, nullptr);
    ASSERT_EQ (parameterNames (*instance), juce::StringArray ({ "Gain", "Cutoff", "Mode", "High id" }));

    // One row per fixture parameter, in the order of the plug-in's value slots, because the loop
    // uses the row's position as the index into probe.values.
    struct Case
    {
        clap_id id;
        double pluginValue;   // plain, as the plug-in holds it
        float normalised;     // as the framework sees it
        float defaultValue;
        int steps;
        bool discrete;
        bool automatable;
    };
    // Normalising is (plain - min) / (max - min). Cutoff runs from 20 to 20000, so 5000 gives 4980
    // / 19980, and its default of 1000 gives 980 / 19980. Mode runs from 0 to 4, so 3 gives 0.75
    // and the range has 5 steps.
    const Case cases[] = {
        { 1, 0.75, 0.75f, 0.5f, 100, false, true },
        { 2, 5000.0, (float) ((5000.0 - 20.0) / 19980.0), (float) (980.0 / 19980.0), 100, false, true },
        { 3, 3.0, 0.75f, 0.0f, 5, true, true },
        { 0x80000001u, 0.0, 0.0f, 0.0f, 100, false, false },
    };
    for (auto& c : cases)
    {
        auto* p = instance->getParameterForId (c.id);
        ASSERT_NE (p, nullptr);
        // Writing the probe changes the plug-in's value without telling the framework; getValue on
        // the message thread asks the plug-in, so the next line sees it without a timer step.
        probe.values[&c - cases] = c.pluginValue;
        EXPECT_FLOAT_EQ (p->getValue(), c.normalised) << c.id;
        EXPECT_FLOAT_EQ (p->getDefaultValue(), c.defaultValue) << c.id;
        EXPECT_EQ (p->getNumSteps(), c.steps) << c.id;
        EXPECT_EQ (p->isDiscrete(), c.discrete) << c.id;
        EXPECT_EQ (p->isAutomatable(), c.automatable) << c.id;
        EXPECT_EQ (p->getLabel(), "");
    }

    // Texts are the plug-in's, on plain values.
    auto* cutoff = instance->getParameterForId (2);
    EXPECT_EQ (cutoff->getText (0.5f, 32), "10010.0 units");
    EXPECT_EQ (cutoff->getText (0.5f, 4), "100"); // the capacity holds the terminating zero
    EXPECT_EQ (cutoff->getText (0.5f, 0), "");
    EXPECT_FLOAT_EQ (cutoff->getValueForText ("20000"), 1.0f);
    EXPECT_FLOAT_EQ (cutoff->getValueForText ("10010"), 0.5f);
    EXPECT_EQ (cutoff->getValueForText ("no number"), 0.0f);

    // Stepped parameters land on whole values.
    auto* mode = instance->getParameterForId (3);
    // 0.6 * 4 is 2.4, which has to come back as the whole value 2.
    EXPECT_EQ (mode->toPlain (0.6f), 2.0);

    // The ID text is the unsigned decimal form; read as a signed 32-bit number, this id would turn
    // negative.
    EXPECT_EQ (instance->getParameterForId (0x80000001u)->getParameterID(), "2147483649");
    EXPECT_EQ (instance->getParameterForId (1)->getParameterID(), "1");
}

TEST (ClapParameters, OffTheMessageThreadReadingAnswersTheLastValueAndSettingReachesOneProducer)
{
    auto& probe = freshProbe ("Synth");
    auto instance = createFixture ("Synth");
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 64);
    auto* cutoff = instance->getParameterForId (2);

    probe.values[1] = 20000.0;
    EXPECT_EQ (cutoff->getValue(), 1.0f); // message thread: asks the plug-in
    // The plug-in's value moves on without a read on the message thread, so the last value the
    // framework saw stays 1.0. If the other thread asked the plug-in itself, it would get 0.0
    // instead.
    probe.values[1] = 20.0;

    float seenElsewhere = -1.0f;
    std::thread other ([&]
    {
        seenElsewhere = cutoff->getValue();
        cutoff->setValue (0.25f);
    });
    other.join();
    EXPECT_EQ (seenElsewhere, 1.0f);

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    instance->processBlock (buffer, midi);
    EXPECT_EQ (probe.values[1], 20.0); // not queued yet: it waits for the message thread

    // The timer step passes the waiting value on, and the block after it delivers 20 + 0.25 *
    // 19980 = 5015.
    instance->runTimerSteps();
    instance->processBlock (buffer, midi);
    EXPECT_DOUBLE_EQ (probe.values[1], 20.0 + 0.25 * 19980.0);
}

TEST (ClapParameters, AValuesRescanRefreshesInPlaceAndANewIdEscalatesToAFullScan)
{
    auto& probe = freshProbe ("Synth");
    auto instance = createFixture ("Synth");
    ASSERT_NE (instance, nullptr);
    auto* gainBefore = instance->getParameterForId (1);
    auto* params = hostExtension<clap_host_params_t> (probe, CLAP_EXT_PARAMS);

    params->rescan (hostOf (probe), CLAP_PARAM_RESCAN_VALUES);
    instance->runTimerSteps();
    EXPECT_EQ (instance->getParameterForId (1), gainBefore);
    EXPECT_EQ (instance->getParameters()[0], gainBefore);

    probe.addParameter = true;
    params->rescan (hostOf (probe), CLAP_PARAM_RESCAN_INFO);
    instance->runTimerSteps(); // the check finds id 7 and asks for a full scan
    EXPECT_EQ (instance->getParameterForId (7), nullptr);
    instance->runTimerSteps();

    ASSERT_NE (instance->getParameterForId (7), nullptr);
    EXPECT_EQ (parameterNames (*instance), juce::StringArray ({ "Added", "Gain", "Cutoff", "Mode", "High id" }));
    EXPECT_EQ (instance->getParameters().size(), 5);
    // The list and the id lookup have to agree after the scan: each listed parameter must be found
    // under its own id as the same object.
    for (auto* p : instance->getParameters())
    {
        auto* clapParameter = dynamic_cast<juce::CLAPPluginInstance::CLAPParameter*> (p);
        ASSERT_NE (clapParameter, nullptr);
        EXPECT_EQ (instance->getParameterForId (clapParameter->getClapId()), clapParameter);
    }

    // A full scan after the parameter went away drops it.
    probe.addParameter = false;
    params->rescan (hostOf (probe), CLAP_PARAM_RESCAN_ALL);
    instance->runTimerSteps();
    EXPECT_EQ (instance->getParameterForId (7), nullptr);
    EXPECT_EQ (parameterNames (*instance), juce::StringArray ({ "Gain", "Cutoff", "Mode", "High id" }));
}

TEST (ClapParameters, AnIdReportedTwiceAbandonsTheScanWithoutDanglingEntries)
{
    auto& probe = freshProbe ("Synth");
    auto instance = createFixture ("Synth");
    ASSERT_NE (instance, nullptr);
    // This is a copy of the pointer list. A reference would follow the instance's own list and
    // compare equal to itself whatever the scan did.
    const auto before = instance->getParameters();

    probe.duplicateId = true;
    probe.addParameter = true;
    hostExtension<clap_host_params_t> (probe, CLAP_EXT_PARAMS)->rescan (hostOf (probe), CLAP_PARAM_RESCAN_ALL);
    instance->runTimerSteps();

    EXPECT_EQ (instance->getParameters(), before);
    EXPECT_EQ (instance->getParameterForId (7), nullptr);
    // Each old id must still lead to an object from the old list; a null or newly made one would
    // fail contains.
    for (clap_id id : { 1u, 2u, 3u, 0x80000001u })
        EXPECT_TRUE (before.contains (instance->getParameterForId (id))) << id;
}

TEST (ClapParameters, ReadsAtMost4096Parameters)
{
    auto& probe = freshProbe ("Synth");
    // The count has to be set before the instance is created, since the parameters are read
    // without any further scan request. Ids in this mode start at 1000, so the last one kept is
    // 1000 + 4095 = 5095.
    probe.parameterCountOverride = 5000;
    auto instance = createFixture ("Synth");
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getParameters().size(), 4096);
    EXPECT_NE (instance->getParameterForId (1000 + 4095), nullptr);
    EXPECT_EQ (instance->getParameterForId (1000 + 4096), nullptr);
}

TEST (ClapParameters, AFlushRequestWhileInactiveDeliversQueuedValues)
{
    auto& probe = freshProbe ("Synth");
    auto instance = createFixture ("Synth");
    ASSERT_NE (instance, nullptr);

    // Without prepareToPlay no block runs that could carry the value, so it stays queued until a
    // flush is requested.
    instance->getParameterForId (1)->setValue (0.125f);
    instance->runTimerSteps();
    EXPECT_EQ (probe.flushCalls, 0); // not asked for

    hostExtension<clap_host_params_t> (probe, CLAP_EXT_PARAMS)->request_flush (hostOf (probe));
    instance->runTimerSteps();
    EXPECT_EQ (probe.flushCalls, 1);
    EXPECT_EQ (probe.flushEvents, 1);
    EXPECT_EQ (probe.values[0], 0.125);
}

TEST (ClapParameters, StateRoundTripsThroughReadsOfThePluginsSizes)
{
    auto& probe = freshProbe ("Synth");
    auto instance = createFixture ("Synth");
    ASSERT_NE (instance, nullptr);

    probe.values[0] = 0.33;
    probe.values[1] = 4321.0;
    juce::MemoryBlock saved;
    saved.append ("stale", 5);
    instance->getStateInformation (saved);
    const auto expectedSize = 4 + sizeof (probe.values) + 1000;
    ASSERT_EQ (saved.getSize(), expectedSize); // the plug-in's bytes only, no header

    probe.values[0] = 0.0;
    probe.values[1] = 0.0;
    instance->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_TRUE (probe.stateLoadedOk);
    EXPECT_EQ (probe.values[0], 0.33);
    EXPECT_EQ (probe.values[1], 4321.0);

    // Reads of 7, 333 and 1 bytes in turn: full answers, a short last one, then 0.
    ASSERT_GE (probe.numStateReads, 3);
    uint64_t total = 0;
    for (int i = 0; i < probe.numStateReads - 2; ++i)
    {
        EXPECT_EQ ((uint64_t) probe.stateReadAnswer[i], probe.stateReadAsked[i]) << i;
        total += (uint64_t) probe.stateReadAnswer[i];
    }
    const auto shortRead = probe.numStateReads - 2;
    EXPECT_GT (probe.stateReadAnswer[shortRead], 0);
    EXPECT_LT ((uint64_t) probe.stateReadAnswer[shortRead], probe.stateReadAsked[shortRead]);
    EXPECT_EQ (total + (uint64_t) probe.stateReadAnswer[shortRead], expectedSize);
    EXPECT_EQ (probe.stateReadAnswer[shortRead + 1], 0);

    // A truncated state is refused by the plug-in, and the host does not read past the end.
    probe.values[0] = 0.9;
    instance->setStateInformation (saved.getData(), 100);
    EXPECT_FALSE (probe.stateLoadedOk);
    EXPECT_EQ (probe.stateReadAnswer[probe.numStateReads - 1], 0);
    EXPECT_EQ (probe.values[0], 0.9);
}

TEST (ClapParameters, APluginThatWritesStateWithoutEndIsCutOff)
{
    auto& probe = freshProbe ("Synth");
    auto instance = createFixture ("Synth");
    ASSERT_NE (instance, nullptr);
    probe.stateWritesForever = true;
    juce::MemoryBlock saved;
    instance->getStateInformation (saved);
    EXPECT_LE ((uint64_t) saved.getSize(), juce::CLAPPluginInstance::maxStateBytes);
    // The part written before the cut is still handed over, not dropped.
    EXPECT_GT (saved.getSize(), 0u);
}

TEST (ClapParameters, APluginWithoutParametersOrStateHasNoneAndKeepsTheDestination)
{
    auto instance = createFixture ("Effect");
    ASSERT_NE (instance, nullptr);
    EXPECT_TRUE (instance->getParameters().isEmpty());
    juce::MemoryBlock block ("keep", 4);
    instance->getStateInformation (block);
    EXPECT_EQ (block, juce::MemoryBlock ("keep", 4));
    instance->setStateInformation ("xyz", 3);
}

} // namespace orvel::test::clapParametersTest
