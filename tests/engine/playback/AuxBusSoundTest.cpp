// Aux sends and returns, rendered offline: a send adds its track's audio, at its level, into
// every return of its bus, whatever the order of the tracks in the edit.

#include "engine/playback/RoutingTestSupport.h"
#include "engine/playback/RenderOrder.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

#include <gtest/gtest.h>

namespace auxBusSoundTest
{

using namespace orvel::engine;
using namespace orvel::engine::test;

namespace
{
/** A DC source track sending to a bus and playing on device pair 1, and a return track
    (named like the program's first bus return) playing into the master mix. */
struct BusEdit
{
    // The flag changes only the order of the tracks in the edit; either branch sets both pointers
    // before they are used.
    explicit BusEdit (bool returnTrackFirst = false)
    {
        if (returnTrackFirst)
            returnTrack = edit->insertNewAudioTrack();
        source = edit->insertNewAudioTrack();
        if (! returnTrackFirst)
            returnTrack = edit->insertNewAudioTrack();

        source->setName ("Drums");
        // The signal goes to the start of the chain and the send to index 1, so the send receives
        // the signal.
        signal = insertAtStart<TestSignalPlugin> (*edit, *source, TestSignalPlugin::xmlTypeName);
        signal->level = 0.25f;
        send = insertAt<AuxSendPlugin> (*edit, *source, AuxSendPlugin::xmlTypeName, 1);
        // Keeps the direct sound on channels 2 and 3, so whatever appears on channels 0 and 1 has
        // come through the return.
        source->getOutput().setOutputByName ("waveout_1");

        returnTrack->setName ("~BusReturn1");
        ret = insertAtStart<AuxReturnPlugin> (*edit, *returnTrack, AuxReturnPlugin::xmlTypeName);
    }

    // Must stay above the edit, which is created from it and has to be destroyed before it.
    RoutingTestEngine t;
    std::unique_ptr<Edit> edit = t.newEdit();
    AudioTrack* source = nullptr;
    AudioTrack* returnTrack = nullptr;
    // Counted references: a plugin taken out of its track's list stays alive and can be put back,
    // which the chain-order test relies on.
    juce::ReferenceCountedObjectPtr<TestSignalPlugin> signal;
    juce::ReferenceCountedObjectPtr<AuxSendPlugin> send;
    juce::ReferenceCountedObjectPtr<AuxReturnPlugin> ret;
};
} // namespace

TEST (AuxBusSound, ASendReachesTheReturnsOfItsBusAtItsLevel)
{
    struct Case
    {
        const char* what;
        int sendBus, returnBus;
        float sendDb;
        bool muteSource, disableSend, returnTrackFirst;
        float expectedReturn, expectedDirect;
    };
    // About 0.501, so the -6 dB row expects 0.25 * 0.501 = 0.125 on the return.
    const float minus6 = juce::Decibels::decibelsToGain (-6.0f);
    // Together the rows separate the two paths: the send's level, bus and bypass change only the
    // return, whereas muting the source silences the direct sound as well.
    const Case cases[] = {
        { "bus 0 at 0 dB", 0, 0, 0.0f, false, false, false, 0.25f, 0.25f },
        { "bus 1 at 0 dB", 1, 1, 0.0f, false, false, false, 0.25f, 0.25f },
        { "bus 0 at -6 dB", 0, 0, -6.0f, false, false, false, 0.25f * minus6, 0.25f },
        { "send at -100 dB", 0, 0, -100.0f, false, false, false, 0.0f, 0.25f },
        { "no return listens to the bus", 1, 0, 0.0f, false, false, false, 0.0f, 0.25f },
        { "muted source sends silence", 0, 0, 0.0f, true, false, false, 0.0f, 0.0f },
        { "bypassed send", 0, 0, 0.0f, false, true, false, 0.0f, 0.25f },
        { "return track before the source", 0, 0, 0.0f, false, false, true, 0.25f, 0.25f },
    };

    for (const auto& c : cases)
    {
        // A fresh edit for each row, so no setting carries over from the one before.
        BusEdit e (c.returnTrackFirst);
        e.send->setBusNumber (c.sendBus);
        e.send->setGainDb (c.sendDb);
        e.send->setEnabled (! c.disableSend);
        e.ret->setBusNumber (c.returnBus);
        e.source->setMute (c.muteSource);

        const auto out = OfflineRenderer::renderToBuffer (*e.edit, fourChannels());
        // Channels 0 and 1 are the master mix with the return; channel 2 belongs to pair 1 with
        // the direct sound.
        EXPECT_NEAR (lastSample (out, 0), c.expectedReturn, 1.0e-5f) << c.what;
        EXPECT_NEAR (lastSample (out, 1), c.expectedReturn, 1.0e-5f) << c.what;
        EXPECT_NEAR (lastSample (out, 2), c.expectedDirect, 1.0e-5f) << c.what;
        // Every sample of the block, not only the last, carries the sum of the same block.
        EXPECT_NEAR (out.getSample (0, 2000), c.expectedReturn, 1.0e-5f) << c.what;
    }
}

TEST (AuxBusSound, SendsOfSeveralTracksSumOnTheBusAndEveryReturnHearsTheSum)
{
    BusEdit e;
    auto* second = e.edit->insertNewAudioTrack();
    auto signal = insertAtStart<TestSignalPlugin> (*e.edit, *second, TestSignalPlugin::xmlTypeName);
    signal->level = 0.125f;
    auto send = insertAt<AuxSendPlugin> (*e.edit, *second, AuxSendPlugin::xmlTypeName, 1);
    // Lowers only what goes to the bus; the track's direct sound stays at 0.125.
    send->setGainDb (-6.0f);
    second->getOutput().setOutputByName ("waveout_1");

    // A second return of bus 0 on a track that plays on pair 1 as well.
    auto* otherReturn = e.edit->insertNewAudioTrack();
    insertAtStart<AuxReturnPlugin> (*e.edit, *otherReturn, AuxReturnPlugin::xmlTypeName);
    otherReturn->getOutput().setOutputByName ("waveout_1");

    // 0.25 + 0.125 * 0.501 is about 0.313, the level each return should give out.
    const float sum = 0.25f + 0.125f * juce::Decibels::decibelsToGain (-6.0f);
    const auto out = OfflineRenderer::renderToBuffer (*e.edit, fourChannels());
    EXPECT_NEAR (lastSample (out, 0), sum, 1.0e-5f);
    // Pair 1: both sources directly plus the second return.
    EXPECT_NEAR (lastSample (out, 2), 0.25f + 0.125f + sum, 1.0e-5f);
}

TEST (AuxBusSound, TheReturnAddsAtItsPlaceInTheChain)
{
    // The return track has its own DC source first and a -6 dB volume stage; the bus sum goes
    // through the volume stage only when the return sits before it.
    const float g = juce::Decibels::decibelsToGain (-6.0f);
    // Before the stage the result is (0.5 + 0.25) * 0.501, about 0.376; after it, 0.5 * 0.501 +
    // 0.25, about 0.501. The two differ far more than the tolerance.
    for (const bool returnBeforeVolume : { true, false })
    {
        BusEdit e;
        // Inserted at the start, so this source comes ahead of the return in both runs.
        auto own = insertAtStart<TestSignalPlugin> (*e.edit, *e.returnTrack, TestSignalPlugin::xmlTypeName);
        own->level = 0.5f;
        auto* volume = e.returnTrack->getPluginList().getVolumePlugin();
        volume->setVolumeDb (-6.0f);
        // The fixture's own reference keeps the return alive between its removal and its new
        // place.
        e.returnTrack->getPluginList().removePlugin (e.ret);
        // Looked up only after the removal, which may have shifted the volume stage. Inserting at
        // this index pushes the stage back and puts the return before it; one further puts the
        // return behind it.
        const int volumeIndex = e.returnTrack->getPluginList().indexOf (volume);
        e.returnTrack->getPluginList().insertPlugin (e.ret, returnBeforeVolume ? volumeIndex : volumeIndex + 1);

        const auto out = OfflineRenderer::renderToBuffer (*e.edit, fourChannels());
        const float expected = returnBeforeVolume ? (0.5f + 0.25f) * g : 0.5f * g + 0.25f;
        EXPECT_NEAR (lastSample (out, 0), expected, 1.0e-4f) << "return before volume: " << returnBeforeVolume;
    }
}

TEST (AuxBusSound, ALoopThroughABusIsBrokenOnceAndTheEditStillRenders)
{
    // The return track feeds the source track, which sends to the return's bus.
    BusEdit e;
    // The model accepts this route because the loop closes through the bus and not through track
    // outputs alone.
    ASSERT_TRUE (e.returnTrack->getOutput().setOutputToTrack (e.source));

    const auto plan = RenderPlan::compile (*e.edit, {});
    // Dropping one of the two connections is enough to open the loop, and both tracks still get
    // their step in the plan.
    EXPECT_EQ (plan->getNumDroppedConnections(), 1);
    EXPECT_EQ (plan->getNumSteps(), 2);

    const auto out = OfflineRenderer::renderToBuffer (*e.edit, fourChannels());
    // ASSERT stops at the first bad sample instead of reporting thousands of them.
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (out.getSample (ch, i)));
    // The source still plays on pair 1.
    EXPECT_GE (lastSample (out, 2), 0.25f - 1.0e-5f);
}

TEST (AuxBusSound, BusNumbersAreClampedSavedAndRestored)
{
    BusEdit e;
    e.send->setBusNumber (40);
    e.ret->setBusNumber (-3);
    // 40 is cut to the highest bus and -3 is raised to 0; neither is refused.
    EXPECT_EQ (e.send->getBusNumber(), AuxSendPlugin::maxBusNumber);
    EXPECT_EQ (e.ret->getBusNumber(), 0);

    // Bus 1 on both ends differs from the bus 0 that the other tests leave in place, so a lost
    // setting would show.
    e.send->setBusNumber (1);
    e.ret->setBusNumber (1);
    e.send->setGainDb (-6.0f);
    const auto xml = toXml (*e.edit);

    auto restored = e.t.editFrom (xml);
    // The fixture inserted the source first by default, so it is track 0 again after loading.
    auto* source = restored->getAudioTracks()[0];
    auto* send = source->getPluginList().findFirstPluginOfType<AuxSendPlugin>();
    ASSERT_NE (send, nullptr);
    EXPECT_EQ (send->getBusNumber(), 1);
    EXPECT_NEAR (send->getGainDb(), -6.0f, 1.0e-4f);

    // The test source's level is no saved setting: give it again.
    auto* signal = source->getPluginList().findFirstPluginOfType<TestSignalPlugin>();
    ASSERT_NE (signal, nullptr);
    signal->level = 0.25f;
    const auto out = OfflineRenderer::renderToBuffer (*restored, fourChannels());
    // Sound at this level needs the send's bus, the send's gain and the return's bus all to have
    // been restored; the checks above read only the send.
    EXPECT_NEAR (lastSample (out, 0), 0.25f * juce::Decibels::decibelsToGain (-6.0f), 1.0e-5f);
}

TEST (AuxBusSound, RenderOrderPlacesEveryTrackAfterWhatItDependsOnAndBreaksLoopsOnce)
{
    struct Case
    {
        const char* what;
        int numTracks;
        // An edge (from, to) means that from must be rendered before to.
        std::vector<std::pair<int, int>> edges;
        int expectedDropped;
    };
    // The tail 2 -> 3 hangs off its loop without being part of it, so only one edge has to go. Two
    // separate loops need one dropped edge each.
    const Case cases[] = {
        { "chain against edit order", 4, { { 3, 2 }, { 2, 1 }, { 1, 0 } }, 0 },
        { "diamond", 4, { { 3, 1 }, { 3, 2 }, { 1, 0 }, { 2, 0 } }, 0 },
        { "two-track loop", 2, { { 0, 1 }, { 1, 0 } }, 1 },
        { "three-track loop plus a tail", 4, { { 0, 1 }, { 1, 2 }, { 2, 0 }, { 2, 3 } }, 1 },
        { "two separate loops", 4, { { 0, 1 }, { 1, 0 }, { 2, 3 }, { 3, 2 } }, 2 },
        { "self edge ignored", 1, { { 0, 0 } }, 0 },
    };

    for (const auto& c : cases)
    {
        RenderOrder order (c.numTracks);
        // Edges go in before solve(), which produces the order and the dropped marks read below.
        for (const auto& [from, to] : c.edges)
            order.addEdge (from, to, RenderOrder::EdgeKind::auxBus);
        order.solve();

        // A loop must not cost any track its place: the order has one entry for each track.
        ASSERT_EQ ((int) order.getOrder().size(), c.numTracks) << c.what;
        EXPECT_EQ (order.getNumDroppedEdges(), c.expectedDropped) << c.what;
        // Turns the order around, from place -> track to track -> place. For the order 3, 2, 1, 0,
        // track 3 gets place 0 and track 0 gets place 3.
        std::vector<int> position ((size_t) c.numTracks);
        for (int k = 0; k < c.numTracks; ++k)
            position[(size_t) order.getOrder()[(size_t) k]] = k;
        for (const auto& e : order.getEdges())
        {
            // Dropped edges are the ones the order may break. A self edge left in the list without
            // that mark would fail here, since no place is less than itself.
            if (! e.dropped)
            {
                EXPECT_LT (position[(size_t) e.from], position[(size_t) e.to]) << c.what << ": " << e.from << " -> " << e.to;
            }
        }
    }
}

} // namespace auxBusSoundTest
