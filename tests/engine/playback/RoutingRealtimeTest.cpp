// The routing extras under the test build's counting operator new and mutex interposer: an
// edit with sends and returns, a keyed compressor and a rack with a split track renders
// without allocating or locking after warm-up, while send levels, dry/wet levels and mutes
// change between blocks.

#include "engine/playback/RoutingTestSupport.h"
#include "engine/plugins/effects/CompressorPlugin.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

namespace routingRealtimeTest
{

using namespace orvel::engine;
using namespace orvel::engine::test;

TEST (RoutingRealtime, SendsSidechainsAndRacksRenderWithoutAllocatingOrLocking)
{
    RoutingTestEngine t;
    auto edit = t.newEdit();
    auto* main = edit->insertNewAudioTrack();
    auto* split = edit->insertNewAudioTrack();
    auto* pad = edit->insertNewAudioTrack();
    auto* busReturn = edit->insertNewAudioTrack();

    auto instrument = insertAtStart<MultiOutputTestPlugin> (*edit, *main, MultiOutputTestPlugin::xmlTypeName);
    auto rack = RackType::createTypeToWrapPlugins ({ instrument.get() }, *edit);
    ASSERT_NE (rack, nullptr);
    auto mainInstance = RackInstance::create (*rack);
    main->getPluginList().insertPlugin (mainInstance, 0);
    auto splitInstance = RackInstance::create (*rack);
    split->getPluginList().insertPlugin (splitInstance, 0);
    splitInstance->setInputPins (RackInstance::noPin, RackInstance::noPin);
    splitInstance->setOutputPins (3, 4);

    auto send = insertAt<AuxSendPlugin> (*edit, *split, AuxSendPlugin::xmlTypeName, 1);
    insertAtStart<AuxReturnPlugin> (*edit, *busReturn, AuxReturnPlugin::xmlTypeName);

    auto signal = insertAtStart<TestSignalPlugin> (*edit, *pad, TestSignalPlugin::xmlTypeName);
    signal->level = 0.25f;
    auto compressor = insertAt<CompressorPlugin> (*edit, *pad, CompressorPlugin::xmlTypeName, 1);
    compressor->setThreshold (0.1f);
    compressor->setSidechainTrigger (true);
    compressor->setSidechainSourceID (split->getItemID());

    OfflineRenderer renderer (*edit, fourChannels (60.0));
    juce::AudioBuffer<float> out (4, 64);
    for (int i = 0; i < 20; ++i)
        renderer.renderNextBlock (out, 0);

    std::uint64_t allocations = 0, locks = 0;
    float loudest = 0.0f;
    for (int i = 0; i < 2000; ++i)
    {
        // Message-thread changes between blocks: not counted.
        if (i % 50 == 0)
        {
            send->setGainDb ((float) -(i % 400) / 20.0f);
            mainInstance->setWetLevel ((float) (i % 7) / 7.0f);
            split->setMute (i % 300 == 0);
        }

        orvel::test::ScopedRealtimeCheck check;
        renderer.renderNextBlock (out, 0);
        check.stop();
        allocations += check.allocations();
        locks += check.locks();
        loudest = juce::jmax (loudest, out.getMagnitude (0, 0, 64));
    }
    EXPECT_GT (loudest, 0.1f); // the edit really played
    EXPECT_EQ (allocations, 0u);
    if (orvel::test::ScopedRealtimeCheck::locksAreCounted())
    {
        EXPECT_EQ (locks, 0u);
    }
}

} // namespace routingRealtimeTest
