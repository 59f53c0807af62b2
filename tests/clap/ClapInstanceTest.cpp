/*
 * Drives single hosted instances of the fixtures and checks both sides of the contract: what the
 * host reports about buses, MIDI and latency, and which calls reach the plug-in. The probe is the
 * shared state, as the tests set its behaviour (latency, failing or slow activation) and read its
 * call counters. Some requests from the plug-in's side are not carried out at once but wait for
 * the next runTimerSteps. Activation and processing follow a strict cycle of activate, start, stop
 * and deactivate, and no block may reach the plug-in outside it.
 */
#include "clap/ClapTestSupport.h"
#include "engine/playback/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace orvel::test::clapInstanceTest
{

using namespace clapSupport;

TEST (ClapInstance, MapsAudioPortsOntoBusesAndLogsTheLayout)
{
    struct Case
    {
        const char* variant;
        const char* portLine;   // empty: no port line is written
        const char* layoutLine; // the start of the layout line
        int enabledOutputBuses;
        int descriptionInputs, descriptionOutputs;
    };
    // "Effect" declares no audio ports and still has to report 2 in and 2 out in its description.
    // "Wide" has 17 stereo ports, which makes 34 channels; its description keeps that figure
    // although the layout is refused and a single output bus stays enabled.
    const Case cases[] = {
        { "Effect", "", "CLAP 'Test Note Effect': declared 0 in / 0 out [none], setBusesLayout=ok", 1, 2, 2 },
        { "Synth", "CLAP audio ports: 0 in [none] = 0ch, 1 out [2] = 2ch",
          "CLAP 'Test Synth': declared 0 in / 1 out [2], setBusesLayout=ok, instance now reports 2 out channels across 16 buses", 1, 0, 2 },
        // 17 ports need 17 buses: the layout is refused, and the plug-in still initialises.
        { "Wide", "CLAP audio ports: 0 in [none] = 0ch, 17 out [2+2+2+2+2+2+2+2+2+2+2+2+2+2+2+2+2] = 34ch",
          "CLAP 'Wide': declared 0 in / 17 out [2+2+2+2+2+2+2+2+2+2+2+2+2+2+2+2+2], setBusesLayout=REJECTED", 1, 0, 34 },
    };

    for (auto& c : cases)
    {
        // Capturing has to begin before the instance is created, because the lines are written
        // during creation.
        CapturedClapLog log;
        auto instance = createFixture (c.variant);
        ASSERT_NE (instance, nullptr) << c.variant;

        EXPECT_EQ (log.lineStartingWith ("CLAP audio ports:"), juce::String (c.portLine)) << c.variant;
        EXPECT_TRUE (log.lineStartingWith ("CLAP '").startsWith (c.layoutLine)) << log.lineStartingWith ("CLAP '");

        // The bus count is 16 for every variant, so the enabled buses show what is really in use.
        int enabled = 0;
        for (int i = 0; i < instance->getBusCount (false); ++i)
            enabled += instance->getBus (false, i)->isEnabled() ? 1 : 0;
        EXPECT_EQ (enabled, c.enabledOutputBuses) << c.variant;
        EXPECT_EQ (instance->getBusCount (false), 16) << c.variant;

        juce::PluginDescription d;
        instance->fillInPluginDescription (d);
        EXPECT_EQ (d.numInputChannels, c.descriptionInputs) << c.variant;
        EXPECT_EQ (d.numOutputChannels, c.descriptionOutputs) << c.variant;
        EXPECT_EQ (d.fileOrIdentifier, fixtureFile (c.variant).getFullPathName());
    }
}

TEST (ClapInstance, AcceptsMidiFromNotePortsOrFeatures)
{
    // "Wide" is the counter-example that must refuse MIDI. None of the three may claim to produce
    // it, the note effect included.
    const std::pair<const char*, bool> cases[] = { { "Synth", true }, { "Effect", true }, { "Wide", false } };
    for (auto& [variant, accepts] : cases)
    {
        auto instance = createFixture (variant);
        ASSERT_NE (instance, nullptr);
        EXPECT_EQ (instance->acceptsMidi(), accepts) << variant;
        EXPECT_FALSE (instance->producesMidi());
    }
}

TEST (ClapInstance, PrepareActivatesAndStartsWithTheBlockSizeAsMaximum)
{
    auto& probe = freshProbe ("Synth");
    // Set before preparing, as the host reads the latency by the end of prepareToPlay.
    probe.latency = 64;
    auto instance = createFixture ("Synth");
    ASSERT_NE (instance, nullptr);

    // A block size or sample rate of zero must not reach the plug-in, so neither call may activate
    // it.
    instance->prepareToPlay (44100.0, 0);
    instance->prepareToPlay (0.0, 256);
    EXPECT_EQ (probe.activateCalls, 0);
    EXPECT_FALSE (instance->isActive());

    instance->prepareToPlay (44100.0, 256);
    EXPECT_TRUE (instance->isActive());
    EXPECT_EQ (probe.activateCalls, 1);
    EXPECT_EQ (probe.startCalls, 1);
    EXPECT_EQ (probe.lastMinFrames, 1u);
    EXPECT_EQ (probe.lastMaxFrames, 256u);
    EXPECT_EQ (probe.lastSampleRate, 44100.0);
    EXPECT_EQ (instance->getLatencySamples(), 64);

    // The plug-in reports a new latency.
    probe.latency = 128;
    // Calls the host the way the plug-in would. The new value has to show without a timer step in
    // between.
    hostExtension<clap_host_latency_t> (probe, CLAP_EXT_LATENCY)->changed (hostOf (probe));
    EXPECT_EQ (instance->getLatencySamples(), 128);

    // Preparing again stops and deactivates first.
    instance->prepareToPlay (48000.0, 512);
    // A CLAP plug-in must not be activated twice in a row, so the second prepare adds one stop and
    // one deactivate before activate reaches two.
    EXPECT_EQ (probe.stopCalls, 1);
    EXPECT_EQ (probe.deactivateCalls, 1);
    EXPECT_EQ (probe.activateCalls, 2);

    instance->releaseResources();
    EXPECT_FALSE (instance->isActive());
    EXPECT_EQ (probe.stopCalls, 2);
    EXPECT_EQ (probe.deactivateCalls, 2);

    instance.reset();
    // The counts were already balanced after releaseResources, so destruction follows on an
    // inactive plug-in.
    EXPECT_EQ (probe.destroyCalls, 1);
    EXPECT_FALSE (probe.processingWhileInactive);
}

TEST (ClapInstance, AFailingActivationLeavesBlocksUntouched)
{
    auto& probe = freshProbe ("Synth");
    // Has to be set before prepareToPlay, where activation is tried and fails.
    probe.activateFails = true;
    auto instance = createFixture ("Synth");
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 256);
    EXPECT_FALSE (instance->isActive());

    juce::AudioBuffer<float> buffer (2, 256);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.5f, 256);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (1), 0.5f, 256);
    juce::MidiBuffer midi;
    // With no active plug-in the block passes through: process is not called and the 0.5 written
    // above must still be there, not silence.
    instance->processBlock (buffer, midi);
    EXPECT_EQ (probe.processCalls, 0);
    EXPECT_EQ (buffer.getSample (1, 100), 0.5f);
}

TEST (ClapInstance, ARestartRequestBeforePreparingIsDropped)
{
    auto& probe = freshProbe ("Synth");
    auto instance = createFixture ("Synth");
    ASSERT_NE (instance, nullptr);
    hostOf (probe)->request_restart (hostOf (probe));
    // There is nothing to restart before the first prepare, so the pending request is used up here
    // without activating.
    instance->runTimerSteps();
    EXPECT_EQ (probe.activateCalls, 0);

    // Nor is it kept for later: preparing activates once.
    instance->prepareToPlay (48000.0, 128);
    instance->runTimerSteps();
    // A request kept from before would have caused a second activation in this timer step.
    EXPECT_EQ (probe.activateCalls, 1);
}

TEST (ClapInstance, RestartDuringPlaybackPassesBlocksThroughThenReactivates)
{
    auto& probe = freshProbe ("Synth");
    auto instance = createFixture ("Synth");
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 128);
    ASSERT_EQ (probe.activateCalls, 1);

    // Set after the first prepare, so the delay applies to the restart alone. It gives the audio
    // thread 300 ms in which the plug-in is inactive.
    probe.activateDelayMs = 300;
    hostOf (probe)->request_restart (hostOf (probe));

    std::atomic<bool> restarting { true };
    std::atomic<int> blocksDuringRestart { 0 }, untouchedBlocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer midi;
        // Wait until the message thread is inside activate (the plug-in is then inactive).
        while (restarting && std::atomic_ref<int> (probe.activateCalls).load() < 2)
            std::this_thread::yield();
        // At most 20 blocks with 5 ms pauses take about 100 ms, well inside the 300 ms activation.
        for (int i = 0; i < 20 && restarting; ++i)
        {
            buffer.clear();
            // A marker sample in a cleared block. It survives only if the host leaves the block
            // alone, as both silence and the synth's output would replace it.
            buffer.setSample (0, 7, 0.75f);
            const auto processedBefore = probe.processCalls;
            instance->processBlock (buffer, midi);
            ++blocksDuringRestart;
            if (probe.processCalls == processedBefore && buffer.getSample (0, 7) == 0.75f)
                ++untouchedBlocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });

    instance->runTimerSteps(); // stop, deactivate, activate (slow), start
    // Ends the audio loop; the join after it makes the block counters final before they are
    // compared.
    restarting = false;
    audio.join();

    EXPECT_EQ (probe.stopCalls, 1);
    EXPECT_EQ (probe.deactivateCalls, 1);
    EXPECT_EQ (probe.activateCalls, 2);
    EXPECT_EQ (probe.startCalls, 2);
    EXPECT_EQ (probe.lastMinFrames, 1u);
    EXPECT_EQ (probe.lastMaxFrames, 128u);
    EXPECT_TRUE (instance->isActive());
    // Guards the next check, since zero untouched blocks out of zero would also be equal.
    EXPECT_GT (blocksDuringRestart.load(), 0);
    EXPECT_EQ (untouchedBlocks.load(), blocksDuringRestart.load());
    EXPECT_FALSE (probe.processingWhileInactive);
}

TEST (ClapInstance, CarriesMainThreadRequestsToTheTimer)
{
    auto& probe = freshProbe ("Synth");
    auto instance = createFixture ("Synth");
    ASSERT_NE (instance, nullptr);

    hostOf (probe)->request_callback (hostOf (probe));
    // Two requests before a step merge into one call, and that call uses the request up: the
    // second step adds nothing.
    hostOf (probe)->request_callback (hostOf (probe));
    EXPECT_EQ (probe.onMainThreadCalls, 0);
    instance->runTimerSteps();
    EXPECT_EQ (probe.onMainThreadCalls, 1);
    instance->runTimerSteps();
    EXPECT_EQ (probe.onMainThreadCalls, 1);

    // Two rescans with different flags before a tick make one scan.
    const auto countsBefore = probe.paramCountCalls;
    auto* params = hostExtension<clap_host_params_t> (probe, CLAP_EXT_PARAMS);
    params->rescan (hostOf (probe), CLAP_PARAM_RESCAN_VALUES);
    params->rescan (hostOf (probe), CLAP_PARAM_RESCAN_TEXT);
    instance->runTimerSteps();
    EXPECT_EQ (probe.paramCountCalls, countsBefore + 1);
}

TEST (ClapInstance, OffersTheLinuxEventLoopExtensionsAndRunsPluginTimers)
{
    auto& probe = freshProbe ("Synth");
    auto instance = createFixture ("Synth");
    ASSERT_NE (instance, nullptr);

    // An extension the host does not offer must come back as null, which is how a plug-in learns
    // to do without it.
    EXPECT_EQ (hostExtension<void> (probe, "clap.thread-check"), nullptr);
    EXPECT_NE (hostExtension<void> (probe, CLAP_EXT_LOG), nullptr);
    EXPECT_NE (hostExtension<void> (probe, CLAP_EXT_POSIX_FD_SUPPORT), nullptr);
    auto* timers = hostExtension<clap_host_timer_support_t> (probe, CLAP_EXT_TIMER_SUPPORT);
    ASSERT_NE (timers, nullptr);
    // The dialects are bit flags: CLAP notes (1) and MIDI (2) together make 3.
    EXPECT_EQ (hostExtension<clap_host_note_ports_t> (probe, CLAP_EXT_NOTE_PORTS)->supported_dialects (hostOf (probe)), 3u);

    clap_id timerId = CLAP_INVALID_ID;
    ASSERT_TRUE (timers->register_timer (hostOf (probe), 10, &timerId));
    EXPECT_TRUE (engine::test::waitFor ([&] { return probe.timerCalls > 0; }, 2000));

    EXPECT_TRUE (timers->unregister_timer (hostOf (probe), timerId));
    // The id is no longer registered after the first call, so the second must report failure.
    EXPECT_FALSE (timers->unregister_timer (hostOf (probe), timerId));
    const auto callsAfterUnregister = probe.timerCalls;
    // Messages keep running after the timer is removed, so one still ticking every 10 ms would
    // raise the count.
    engine::test::pumpMessages (60);
    EXPECT_EQ (probe.timerCalls, callsAfterUnregister);
}

} // namespace orvel::test::clapInstanceTest
