// Racks and split tracks, rendered offline: a multi-output plug-in wrapped in a rack plays its
// main pair on its own track and every further pair on a split track whose rack instance reads
// that pair's output pins, with the instances' dry and wet levels.

#include "engine/playback/RoutingTestSupport.h"

#include <gtest/gtest.h>

namespace rackSoundTest
{

using namespace orvel::engine;
using namespace orvel::engine::test;

namespace
{
/** A four-output plug-in wrapped in a rack on "main" (playing into the master mix), and a
    split track for pair 1 playing on device pair 1. */
struct SplitEdit
{
    // The order of the two tracks in the edit is a parameter because the split track depends on
    // the main one, and the plan has to cope with both orders.
    explicit SplitEdit (bool splitTrackFirst = false)
    {
        if (splitTrackFirst)
            split = edit->insertNewAudioTrack();
        main = edit->insertNewAudioTrack();
        if (! splitTrackFirst)
            split = edit->insertNewAudioTrack();

        instrument = insertAtStart<MultiOutputTestPlugin> (*edit, *main, MultiOutputTestPlugin::xmlTypeName);
        rack = RackType::createTypeToWrapPlugins ({ instrument.get() }, *edit);
        // gtest's fatal assertions cannot be used in a constructor, so a failed wrap leaves rack
        // and both instances null; tests check rack before they use them.
        if (rack == nullptr)
            return;

        mainInstance = RackInstance::create (*rack);
        // Wrapping has taken the instrument off the track, so the instance at index 0 stands in
        // its place.
        main->getPluginList().insertPlugin (mainInstance, 0);
        mainInstance->setInputPins (1, 2);
        // Output pin 0 is MIDI and the audio pins count from 1, so pins 1 and 2 are the plug-in's
        // channels 0 and 1.
        mainInstance->setOutputPins (1, 2);

        split->setName ("~Split 0123abcd 3/4");
        splitInstance = RackInstance::create (*rack);
        split->getPluginList().insertPlugin (splitInstance, 0);
        // No input pins: the split track only listens to the rack and must not feed its own audio
        // into it.
        splitInstance->setInputPins (RackInstance::noPin, RackInstance::noPin);
        splitInstance->setOutputPins (3, 4);
        // The second device pair comes out as channels 2 and 3 of the four-channel render, so the
        // two tracks can be measured apart.
        split->getOutput().setOutputByName ("waveout_1");
    }

    RoutingTestEngine t;
    std::unique_ptr<Edit> edit = t.newEdit();
    AudioTrack* main = nullptr;
    AudioTrack* split = nullptr;
    juce::ReferenceCountedObjectPtr<MultiOutputTestPlugin> instrument;
    RackType::Ptr rack;
    juce::ReferenceCountedObjectPtr<RackInstance> mainInstance, splitInstance;
};

// channel counts from 0 while audio pins count from 1: level (2) is what pin 3 carries.
float level (int channel) { return MultiOutputTestPlugin::levelOf (channel); }
} // namespace

TEST (RackSound, WrappingTakesThePluginOffItsTrackAndListsItsPins)
{
    SplitEdit e;
    ASSERT_NE (e.rack, nullptr);
    EXPECT_EQ (e.main->getPluginList().indexOf (e.instrument.get()), -1);
    EXPECT_EQ (e.instrument->getOwnerTrack(), nullptr);
    EXPECT_TRUE (e.rack->containsPlugin (e.instrument.get()));
    EXPECT_EQ (e.edit->getRackList().findRackContaining (*e.instrument), e.rack.get());
    // The position in this list is the pin number.
    EXPECT_EQ (e.rack->getOutputNames(), juce::StringArray ({ "MIDI Out", "Out 1", "Out 2", "Out 3", "Out 4" }));
    EXPECT_EQ (e.mainInstance->getName(), e.rack->getName());
    EXPECT_EQ (e.splitInstance->getDryLevel(), 0.0f);
    EXPECT_EQ (e.splitInstance->getWetLevel(), 1.0f);

    // A plug-in already in a rack, one of another edit, or nothing at all is not wrapped.
    EXPECT_EQ (RackType::createTypeToWrapPlugins ({ e.instrument.get() }, *e.edit), nullptr);
    auto other = e.t.newEdit();
    auto foreign = other->getPluginCache().createNewPlugin (MultiOutputTestPlugin::xmlTypeName);
    EXPECT_EQ (RackType::createTypeToWrapPlugins ({ foreign.get() }, *e.edit), nullptr);
    EXPECT_EQ (RackType::createTypeToWrapPlugins ({}, *e.edit), nullptr);
    EXPECT_EQ (RackType::createTypeToWrapPlugins ({ e.splitInstance.get() }, *e.edit), nullptr); // racks do not nest
    EXPECT_FALSE (e.rack->addPlugin (e.mainInstance));
    // Still the one rack from the fixture: a refused wrap leaves no empty rack behind.
    EXPECT_EQ (e.edit->getRackList().size(), 1);
}

TEST (RackSound, EachPairPlaysOnTheTrackWhoseInstanceReadsItsPins)
{
    struct Case
    {
        const char* what;
        int left, right;
        bool splitTrackFirst;
        float expectedLeft, expectedRight;
    };
    // Each row sets the split instance's output pins. With 4/3, for instance, the left side reads
    // pin 4, which is channel 3, so level (3) is expected on the left.
    const Case cases[] = {
        { "pair 1 on pins 3/4", 3, 4, false, level (2), level (3) },
        { "pair 1 with the split track first in the edit", 3, 4, true, level (2), level (3) },
        { "pins swapped", 4, 3, false, level (3), level (2) },
        { "the main pair again", 1, 2, false, level (0), level (1) },
        { "pins beyond the plug-in's outputs", 5, 6, false, 0.0f, 0.0f },
        { "left unconnected", RackInstance::noPin, 4, false, 0.0f, level (3) },
    };

    for (const auto& c : cases)
    {
        SplitEdit e (c.splitTrackFirst);
        ASSERT_NE (e.rack, nullptr);
        e.splitInstance->setOutputPins (c.left, c.right);

        const auto out = OfflineRenderer::renderToBuffer (*e.edit, fourChannels());
        EXPECT_NEAR (lastSample (out, 0), level (0), 1.0e-5f) << c.what;
        EXPECT_NEAR (lastSample (out, 1), level (1), 1.0e-5f) << c.what;
        EXPECT_NEAR (lastSample (out, 2), c.expectedLeft, 1.0e-5f) << c.what;
        EXPECT_NEAR (lastSample (out, 3), c.expectedRight, 1.0e-5f) << c.what;
        // The split track reads the processing of the same block from its very first sample.
        EXPECT_NEAR (out.getSample (2, 0), c.expectedLeft, 1.0e-5f) << c.what;

        // The track feeding the rack renders first, and the rack runs once per block.
        const auto plan = RenderPlan::compile (*e.edit, {});
        // Holds even when the split track comes first in the edit; run before main, it would find
        // no output of the current block to read.
        EXPECT_EQ (plan->getTrackOrder().indexOf (e.main), 0) << c.what;
    }
}

TEST (RackSound, DryAndWetLevelsMixTheTracksOwnAudioWithThePins)
{
    struct Case
    {
        float dry, wet;
    };
    const Case cases[] = { { 0.0f, 1.0f }, { 1.0f, 0.0f }, { 0.5f, 0.5f }, { 0.25f, 1.0f } };
    // Unequal inputs, so that one track's audio turning up on the other would change the sums.
    constexpr float mainInput = 0.6f, splitInput = 0.05f;

    for (const auto& c : cases)
    {
        SplitEdit e;
        ASSERT_NE (e.rack, nullptr);
        // Placed ahead of the rack instance, so the constant is both its dry signal and what it
        // sends into the rack.
        auto mainSignal = insertAtStart<TestSignalPlugin> (*e.edit, *e.main, TestSignalPlugin::xmlTypeName);
        mainSignal->level = mainInput;
        e.mainInstance->setDryLevel (c.dry);
        e.mainInstance->setWetLevel (c.wet);

        auto splitSignal = insertAtStart<TestSignalPlugin> (*e.edit, *e.split, TestSignalPlugin::xmlTypeName);
        splitSignal->level = splitInput;
        e.splitInstance->setDryLevel (1.0f);

        // Worked through for dry 0.25 and wet 1: 0.25 * 0.6 + 1 * (0.6 + level) = 0.75 + level.
        // The 0.6 counts in both terms because the wet path carries it through the rack.
        const auto out = OfflineRenderer::renderToBuffer (*e.edit, fourChannels());
        // The main track's audio enters the rack on pins 1/2 only; the plug-in adds its levels.
        for (int ch : { 0, 1 })
            EXPECT_NEAR (lastSample (out, ch), c.dry * mainInput + c.wet * (mainInput + level (ch)), 1.0e-5f)
                << "dry " << c.dry << " wet " << c.wet << " channel " << ch;
        // Wet is left at its default of 1 here. The split input enters only as dry signal, and the
        // main instance's own levels do not reach these channels, so the result is the same in all
        // four rows.
        EXPECT_NEAR (lastSample (out, 2), splitInput + level (2), 1.0e-5f) << "dry " << c.dry << " wet " << c.wet;
        EXPECT_NEAR (lastSample (out, 3), splitInput + level (3), 1.0e-5f) << "dry " << c.dry << " wet " << c.wet;
    }
}

TEST (RackSound, ARackWithoutItsFeedOrItsTypePlaysSilenceOnItsPins)
{
    {
        // The feeding instance bypassed: the rack does not run; the split track hears nothing.
        SplitEdit e;
        e.mainInstance->setEnabled (false);
        const auto out = OfflineRenderer::renderToBuffer (*e.edit, fourChannels());
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_EQ (out.getMagnitude (ch, 0, out.getNumSamples()), 0.0f) << ch;
    }
    {
        // The rack removed from the edit: both instances play their dry signal (none here).
        SplitEdit e;
        e.splitInstance->setDryLevel (1.0f);
        auto splitSignal = insertAtStart<TestSignalPlugin> (*e.edit, *e.split, TestSignalPlugin::xmlTypeName);
        splitSignal->level = 0.05f;
        // e.rack still holds a reference, so the type object lives on after the edit's list lets
        // go of it, yet the instance must no longer find it.
        e.edit->getRackList().removeRackType (e.rack.get());
        EXPECT_EQ (e.splitInstance->getType(), nullptr);
        const auto out = OfflineRenderer::renderToBuffer (*e.edit, fourChannels());
        EXPECT_EQ (out.getMagnitude (0, 0, out.getNumSamples()), 0.0f);
        EXPECT_NEAR (lastSample (out, 2), 0.05f, 1.0e-6f);
    }
}

TEST (RackSound, AWrappedInstrumentHearsTheMidiOfTheTrackFeedingIt)
{
    SplitEdit e;
    ASSERT_NE (e.rack, nullptr);
    // Gated, the plug-in is silent until a note arrives, so sound on its pins shows that MIDI got
    // into the rack.
    e.instrument->gatedByNotes = true;

    OfflineRenderer renderer (*e.edit, fourChannels (0.2));
    juce::AudioBuffer<float> out (4, (int) renderer.getTotalSamples());
    int noteBlockStart = -1;
    for (int pos = 0, blockIndex = 0; ! renderer.isFinished(); ++blockIndex)
    {
        // Twenty blocks go by first, which gives a stretch of silence to check before the note.
        if (blockIndex == 20)
        {
            e.main->injectLiveMidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
            // pos is still the start of the block about to be rendered, the earliest place where
            // the note can sound.
            noteBlockStart = pos;
        }
        pos += renderer.renderNextBlock (out, pos);
    }

    ASSERT_GT (noteBlockStart, 0);
    EXPECT_EQ (out.getMagnitude (2, 0, noteBlockStart), 0.0f);
    // Heard from the first sample of that very block, on the split track too, although the note
    // went to main.
    EXPECT_NEAR (out.getSample (2, noteBlockStart), level (2), 1.0e-6f);
    EXPECT_NEAR (lastSample (out, 3), level (3), 1.0e-6f);
    EXPECT_NEAR (lastSample (out, 0), level (0), 1.0e-6f);
}

TEST (RackSound, RacksAndInstancesAreSavedAndRestored)
{
    SplitEdit e;
    ASSERT_NE (e.rack, nullptr);
    // Values that differ from the fixture's and the defaults, so a property lost in saving shows
    // up after loading.
    e.splitInstance->setOutputPins (4, 3);
    e.splitInstance->setDryLevel (0.5f);
    const auto xml = toXml (*e.edit);
    const auto before = OfflineRenderer::renderToBuffer (*e.edit, fourChannels());

    auto restored = e.t.editFrom (xml);
    ASSERT_EQ (restored->getRackList().size(), 1);
    auto* rack = restored->getRackList().getRackType (0);
    ASSERT_EQ (rack->getPlugins().size(), 1);
    EXPECT_NE (dynamic_cast<MultiOutputTestPlugin*> (rack->getPlugins()[0]), nullptr);

    auto* split = restored->getAudioTracks()[1];
    auto* instance = split->getPluginList().findFirstPluginOfType<RackInstance>();
    ASSERT_NE (instance, nullptr);
    // The instance has to find the restored edit's own rack, not the one it was saved from.
    EXPECT_EQ (instance->getType(), rack);
    EXPECT_EQ (instance->getLeftOutputPin(), 4);
    EXPECT_EQ (instance->getRightOutputPin(), 3);
    EXPECT_EQ (instance->getLeftInputPin(), RackInstance::noPin);
    EXPECT_FLOAT_EQ (instance->getDryLevel(), 0.5f);

    const auto after = OfflineRenderer::renderToBuffer (*restored, fourChannels());
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_FLOAT_EQ (lastSample (after, ch), lastSample (before, ch)) << ch;
    // Saving again must give the same text, so loading and rendering may neither add properties
    // nor change IDs.
    EXPECT_EQ (toXml (*restored), xml);
}

TEST (RackSound, APluginTakenOutOfItsRackLeavesIt)
{
    for (const bool intoAnotherTrack : { true, false })
    {
        SplitEdit e;
        ASSERT_NE (e.rack, nullptr);
        // Added in both rounds, so the two cases differ only in where the plug-in goes.
        auto* third = e.edit->insertNewAudioTrack();
        if (intoAnotherTrack)
            ASSERT_TRUE (third->getPluginList().insertPlugin (e.instrument, 0));
        else
            e.instrument->deleteFromParent();

        EXPECT_FALSE (e.rack->containsPlugin (e.instrument.get())) << intoAnotherTrack;
        EXPECT_EQ (e.edit->getRackList().findRackContaining (*e.instrument), nullptr) << intoAnotherTrack;
        EXPECT_EQ (e.instrument->state.getParent().isValid(), intoAnotherTrack); // its tree left the rack
        EXPECT_EQ (e.instrument->getOwnerTrack(), intoAnotherTrack ? third : nullptr);

        // The empty rack passes its input pins through; pair 1 is gone.
        const auto out = OfflineRenderer::renderToBuffer (*e.edit, fourChannels());
        // Output pins 3 and 4 lost their source with the plug-in, so the split track falls silent.
        EXPECT_NEAR (lastSample (out, 2), 0.0f, 1.0e-6f) << intoAnotherTrack;
        // The plug-in plays from the third track into the master mix, or not at all.
        EXPECT_NEAR (lastSample (out, 0), intoAnotherTrack ? level (0) : 0.0f, 1.0e-6f) << intoAnotherTrack;
    }
}

TEST (RackSound, AnInstanceReportsTheLatencyOfItsRacksChain)
{
    SplitEdit e;
    ASSERT_NE (e.rack, nullptr);
    auto delayed = e.edit->getPluginCache().createNewPlugin (TestSignalPlugin::xmlTypeName);
    dynamic_cast<TestSignalPlugin&> (*delayed).latencySeconds = 0.01;
    ASSERT_TRUE (e.rack->addPlugin (delayed));
    EXPECT_DOUBLE_EQ (e.mainInstance->getLatencySeconds(), 0.01);

    const auto plan = RenderPlan::compile (*e.edit, {});
    // 0.01 s * 44100 = 441 samples: a delay inside a rack has to reach the plan's total through
    // the instance.
    EXPECT_EQ (plan->getMasterLatencySamples(), 441);
}

} // namespace rackSoundTest
