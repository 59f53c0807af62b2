// Sidechain keying, rendered offline: a compressor keyed by another track listens to that
// track's output of the same block when its sidechain trigger is on, so it ducks while the
// key plays. A missing key (none, deleted, its own track, muted) is silence at the detector.

#include "engine/playback/RoutingTestSupport.h"
#include "engine/plugins/effects/CompressorPlugin.h"

#include <gtest/gtest.h>

namespace sidechainSoundTest
{

using namespace orvel::engine;
using namespace orvel::engine::test;

namespace
{
constexpr int blockSize = 64;
// Whole multiples of the block size, so the key switches exactly on a block edge: on at sample
// 11008, off at 22016, with the render ending at 32000.
constexpr int keyOn = 172 * blockSize, keyOff = 344 * blockSize, total = 500 * blockSize;
// Both levels lie above the 0.1 threshold set below. The pad would therefore compress itself if
// the detector listened to it, which is how the cases tell a silent key from a sidechain that is
// not in use.
constexpr float padLevel = 0.25f, keyLevel = 0.5f;

// How a case picks the track that the compressor is keyed by.
enum class Source { keyTrack, none, deletedTrack, ownTrack };

// An edit with a constant pad running through a compressor and a key signal on a second track. The
// compressor starts with no source and its trigger untouched, so each test sets the keying it
// needs before calling render().
struct DuckEdit
{
    // The flag sets the order of the two tracks in the edit, so keying can be tested with the key
    // track both before and after the track it controls.
    explicit DuckEdit (bool keyTrackFirst)
    {
        if (keyTrackFirst)
            keyTrack = edit->insertNewAudioTrack();
        pad = edit->insertNewAudioTrack();
        if (! keyTrackFirst)
            keyTrack = edit->insertNewAudioTrack();

        padSignal = insertAtStart<TestSignalPlugin> (*edit, *pad, TestSignalPlugin::xmlTypeName);
        padSignal->level = padLevel;
        // Index 1 puts the compressor behind the signal at index 0, so it has the pad as its
        // input.
        compressor = insertAt<CompressorPlugin> (*edit, *pad, CompressorPlugin::xmlTypeName, 1);
        compressor->setThreshold (0.1f);
        compressor->setRatio (10.0f);
        // Short times let the gain settle well before the samples that are checked: 0.3 ms is
        // about 13 samples at 44100 Hz, and the 10 ms release has 9984 samples to run after the
        // key stops.
        compressor->attackMs->setParameter (0.3f, juce::dontSendNotification);
        compressor->releaseMs->setParameter (10.0f, juce::dontSendNotification);

        key = insertAtStart<TestSignalPlugin> (*edit, *keyTrack, TestSignalPlugin::xmlTypeName);
        keyTrack->getOutput().setOutputByName ("waveout_1"); // heard apart from the pad
    }

    /** The master mix (the pad alone); the key plays from keyOn to keyOff. */
    juce::AudioBuffer<float> render()
    {
        auto options = fourChannels();
        // The range is worked out from the sample count, so the render fills the 32000-sample
        // buffer exactly.
        options.timeRange = { 0.0, total / options.sampleRate };
        OfflineRenderer renderer (*edit, options);
        juce::AudioBuffer<float> out (4, total);
        for (int pos = 0; pos < total;)
        {
            // The level is set between blocks and holds for the whole of the next one. This gives
            // an exact switch because keyOn and keyOff fall on block edges.
            key->level = pos >= keyOn && pos < keyOff ? keyLevel : 0.0f;
            pos += renderer.renderNextBlock (out, pos);
        }
        return out;
    }

    // The engine is declared before the edit because the edit is created from it. Members are
    // destroyed in reverse order, so the plug-in references go first, then the edit, then the
    // engine.
    RoutingTestEngine t;
    std::unique_ptr<Edit> edit = t.newEdit();
    AudioTrack* pad = nullptr;
    AudioTrack* keyTrack = nullptr;
    juce::ReferenceCountedObjectPtr<TestSignalPlugin> padSignal, key;
    juce::ReferenceCountedObjectPtr<CompressorPlugin> compressor;
};

// The level expected for a steady input while the detector reads another steady level. It uses the
// plug-in's own gain curve, so these tests check what reaches the detector and not the curve
// itself. The threshold of 0.1 must match the one DuckEdit sets.
float compressed (float input, float detected)
{
    const float db = CompressorPlugin::gainReductionDb (juce::Decibels::gainToDecibels (detected, -120.0f),
                                                        juce::Decibels::gainToDecibels (0.1f), 0.1f);
    return input * juce::Decibels::decibelsToGain (-db);
}
} // namespace

TEST (SidechainSound, AKeyedCompressorDucksWhileItsKeyPlays)
{
    struct Case
    {
        const char* what;
        bool trigger;
        Source source;
        bool muteKey, keyTrackFirst;
        // The level before the key starts, which must also return at the end of the render, and
        // the level while the key plays.
        float expectedBefore, expectedDuring;
    };
    // A key of 0.5 is about -6 dB, 14 dB over the -20 dB threshold, while the pad's own 0.25 is
    // about -12 dB, only 8 dB over. The two expected levels therefore differ, and a detector fed
    // from the wrong track shows up.
    const float ducked = compressed (padLevel, keyLevel);
    const float selfCompressed = compressed (padLevel, padLevel);
    const Case cases[] = {
        { "keyed by a later track", true, Source::keyTrack, false, false, padLevel, ducked },
        { "keyed by an earlier track", true, Source::keyTrack, false, true, padLevel, ducked },
        { "trigger off: compresses on its own input", false, Source::keyTrack, false, false, selfCompressed, selfCompressed },
        { "no sidechain source", true, Source::none, false, false, padLevel, padLevel },
        { "source track deleted", true, Source::deletedTrack, false, false, padLevel, padLevel },
        { "source is its own track", true, Source::ownTrack, false, false, padLevel, padLevel },
        { "muted key track keys nothing", true, Source::keyTrack, true, false, padLevel, padLevel },
    };

    for (const auto& c : cases)
    {
        DuckEdit e (c.keyTrackFirst);
        e.compressor->setSidechainTrigger (c.trigger);
        switch (c.source)
        {
            case Source::keyTrack: e.compressor->setSidechainSourceID (e.keyTrack->getItemID()); break;
            case Source::none: break;
            case Source::deletedTrack:
            {
                auto* doomed = e.edit->insertNewAudioTrack();
                // The ID is taken while the track still exists, so the compressor had a valid
                // source before the deletion.
                e.compressor->setSidechainSourceID (doomed->getItemID());
                e.edit->deleteTrack (doomed);
                break;
            }
            case Source::ownTrack: e.compressor->setSidechainSourceID (e.pad->getItemID()); break;
        }
        e.keyTrack->setMute (c.muteKey);

        const auto out = e.render();
        EXPECT_NEAR (out.getSample (0, keyOn - 1), c.expectedBefore, 1.0e-4f) << c.what;
        // 4000 samples is 62.5 blocks after the key starts, long past the attack and still well
        // before keyOff at 11008 samples.
        EXPECT_NEAR (out.getSample (0, keyOn + 4000), c.expectedDuring, 1.0e-4f) << c.what;
        EXPECT_NEAR (out.getSample (1, keyOn + 4000), c.expectedDuring, 1.0e-4f) << c.what;
        // Released again once the key stops.
        EXPECT_NEAR (out.getSample (0, total - 1), c.expectedBefore, 1.0e-4f) << c.what;
        // The key heard in its own block: by the end of the key's first block the pad is down.
        if (c.expectedDuring < c.expectedBefore)
        {
            // A key that arrived one block late would leave the pad at its full 0.25 here, above
            // the midpoint of the two levels. The midpoint is used because the attack need not be
            // complete yet.
            EXPECT_LT (out.getSample (0, keyOn + blockSize - 1), 0.5f * (c.expectedBefore + c.expectedDuring)) << c.what;
        }
    }
}

TEST (SidechainSound, TheSourceTrackRendersBeforeTheKeyedTrackAndALoopIsBroken)
{
    DuckEdit e (false);
    e.compressor->setSidechainTrigger (true);
    e.compressor->setSidechainSourceID (e.keyTrack->getItemID());
    {
        const auto plan = RenderPlan::compile (*e.edit, {});
        // The pad was inserted first, so this order can come only from the sidechain connection
        // and not from the order of the tracks in the edit.
        EXPECT_EQ (plan->getTrackOrder(), juce::Array<AudioTrack*> ({ e.keyTrack, e.pad }));
        EXPECT_EQ (plan->getNumDroppedConnections(), 0);
    }

    // The key track plays into the pad, and a compressor on the key track is keyed by the pad:
    // a loop, broken by dropping the one connection back into the key track.
    ASSERT_TRUE (e.keyTrack->getOutput().setOutputToTrack (e.pad));
    auto keyCompressor = insertAt<CompressorPlugin> (*e.edit, *e.keyTrack, CompressorPlugin::xmlTypeName, 1);
    keyCompressor->setSidechainSourceID (e.pad->getItemID());
    const auto plan = RenderPlan::compile (*e.edit, {});
    EXPECT_EQ (plan->getNumDroppedConnections(), 1);
    const auto out = e.render();
    // Feedback that was not cut could grow without limit, so the render has to stay finite from
    // the first sample to the last.
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_TRUE (std::isfinite (out.getSample (0, i)));
}

TEST (SidechainSound, KeyingAndTriggerAreSavedWithTheEdit)
{
    DuckEdit e (false);
    e.compressor->setSidechainTrigger (true);
    e.compressor->setSidechainSourceID (e.keyTrack->getItemID());
    // Choosing a source does not create the input wires. guessSidechainRouting() does, and the
    // wires must then survive the reload as well.
    EXPECT_FALSE (e.compressor->hasInputWires());
    e.compressor->guessSidechainRouting();
    EXPECT_TRUE (e.compressor->hasInputWires());

    auto restored = e.t.editFrom (toXml (*e.edit));
    auto* pad = restored->getAudioTracks()[0];
    auto* compressor = pad->getPluginList().findFirstPluginOfType<CompressorPlugin>();
    ASSERT_NE (compressor, nullptr);
    EXPECT_TRUE (compressor->getSidechainTrigger());
    // Compared with the track in the restored edit, so the saved ID must still lead to the right
    // track after loading.
    EXPECT_EQ (compressor->getSidechainSourceID(), restored->getAudioTracks()[1]->getItemID());
    EXPECT_TRUE (compressor->hasInputWires());
}

} // namespace sidechainSoundTest
