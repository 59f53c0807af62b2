#include "core/project/ConnectionTestSupport.h"
#include "ui/canvas/boxes/BoxTestSupport.h"

#include "engine/plugins/LevelMeterPlugin.h"
#include "ui/canvas/boxes/MixerNodeComponent.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvel::test::mixerMeterTest
{

namespace
{
struct MixerMeters : ConnectionTest
{
    static engine::LevelMeasurer* measurerOf (PluginNode& node)
    {
        const auto& list = node.getTrack()->getPluginList();
        for (int i = list.size(); --i >= 0;)
            if (auto* meter = dynamic_cast<engine::LevelMeterPlugin*> (list[i]))
                return &meter->measurer;
        return nullptr;
    }

    /** One audio block of that peak level on both channels, as the track's meter plug-in records it. */
    static void feed (engine::LevelMeasurer& measurer, float dB)
    {
        const float gain = juce::Decibels::decibelsToGain (dB);
        const float peaks[] = { gain, gain };
        measurer.processPeaks (peaks, 2);
    }

    /** A frame at 60 fps in which the source played one block at that level. */
    static void playFrame (MixerNodeComponent& box, engine::LevelMeasurer& measurer, float dB)
    {
        feed (measurer, dB);
        box.tick (1.0f / 60.0f);
    }
};
} // namespace

TEST_F (MixerMeters, LevelsSettleOnTheSourceLevelInTheirColour)
{
    auto* mixer = addMixer();
    auto* source = addPluginNode ("Source", engine::test::TestSignalPlugin::xmlTypeName);
    cable (*source, 0, *mixer, 0);
    MixerNodeComponent box (mixer, project.get());
    box.refreshSummary();
    auto* measurer = measurerOf (*source);
    ASSERT_NE (measurer, nullptr);
    ASSERT_EQ (box.getMeter (0)->client.getMeasurer(), measurer) << "channel 1 reads its source's track meter";

    struct Case { float dB; float level; juce::Colour colour; };
    for (const auto c : { Case { -12.0f, 0.8f, OrvelLookAndFeel::getMeterMidColour() },
                          Case { -3.0f, 0.95f, OrvelLookAndFeel::getMeterHighColour() },
                          Case { -21.0f, 0.65f, OrvelLookAndFeel::getMeterLowColour() } })
    {
        for (int frame = 0; frame < 60; ++frame)
            playFrame (box, *measurer, c.dB);
        EXPECT_NEAR (box.getMeter (0)->level, c.level, 0.001f) << c.dB;
        EXPECT_EQ (MixerNodeComponent::meterColourFor (box.getMeter (0)->level), c.colour) << c.dB;
    }
}

TEST_F (MixerMeters, SilenceDropsTheLevelIn13FramesAndRepaintingStopsAfter64)
{
    auto* mixer = addMixer();
    auto* source = addPluginNode ("Source", engine::test::TestSignalPlugin::xmlTypeName);
    cable (*source, 0, *mixer, 0);
    MixerNodeComponent box (mixer, project.get());
    auto& repaints = countRepaintsOf (box);
    box.refreshSummary();
    auto* measurer = measurerOf (*source);
    ASSERT_NE (measurer, nullptr);
    for (int frame = 0; frame < 60; ++frame)
        playFrame (box, *measurer, 0.0f);
    ASSERT_GT (box.getMeter (0)->level, 0.999f);

    int levelGone = 0, lastRepaint = 0;
    for (int frame = 1; frame <= 100; ++frame)
    {
        if (frameRepaints (box, repaints))
            lastRepaint = frame;
        if (levelGone == 0 && box.getMeter (0)->level < 0.01f)
            levelGone = frame;
    }
    EXPECT_EQ (levelGone, 13);
    EXPECT_EQ (lastRepaint, 63) << "the 64th silent frame finds the peak below 0.01 and asks for nothing";
    EXPECT_LT (box.getMeter (0)->peak, 0.01f);
    EXPECT_FALSE (box.isMeterAnimating());
}

TEST_F (MixerMeters, MetersRunLeftToRightByChannelWhateverTheCableOrder)
{
    auto* mixer = addMixer();
    MixerNodeComponent box (mixer, project.get());
    EXPECT_TRUE (box.getBodyLines().isEmpty()) << "no cabled channel: no meters and no bus labels";

    PluginNode* sources[3] {};
    const int ports[] = { 4, 0, 2 };
    for (int i = 0; i < 3; ++i)
    {
        sources[i] = addPluginNode ("Source" + juce::String (i), engine::test::TestSignalPlugin::xmlTypeName);
        cable (*sources[i], 0, *mixer, ports[i]);
    }
    box.refreshSummary();
    EXPECT_EQ (box.getShownMeterChannels(), (std::vector<int> { 0, 2, 4 }));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (box.getMeter (ports[i])->client.getMeasurer(), measurerOf (*sources[i])) << ports[i];
    EXPECT_EQ (box.getMeter (1)->client.getMeasurer(), nullptr);
    EXPECT_EQ (box.getBodyLines().size(), 4) << "bus labels once a channel is cabled";

    // Moving a cable moves the meter's client with it.
    sources[1]->removeOutputConnection (mixer->getId(), 0, 0);
    mixer->removeInputConnection (sources[1]->getId(), 0, 0);
    cable (*sources[1], 0, *mixer, 1);
    box.refreshSummary();
    EXPECT_EQ (box.getMeter (0)->client.getMeasurer(), nullptr);
    EXPECT_EQ (box.getMeter (1)->client.getMeasurer(), measurerOf (*sources[1]));
}

TEST_F (MixerMeters, TheFeedingTrackMayGoBeforeOrAfterTheBox)
{
    auto* mixer = addMixer();
    auto* early = addPluginNode ("Early", engine::test::TestSignalPlugin::xmlTypeName);
    auto* late = addPluginNode ("Late", engine::test::TestSignalPlugin::xmlTypeName);
    cable (*early, 0, *mixer, 0);
    cable (*late, 0, *mixer, 1);
    {
        MixerNodeComponent box (mixer, project.get());
        box.refreshSummary();
        ASSERT_NE (box.getMeter (0)->client.getMeasurer(), nullptr);
        for (int frame = 0; frame < 5; ++frame)
            playFrame (box, *measurerOf (*early), -6.0f);

        auto* track = early->getTrack();
        project->removeNode (early); // the track goes with its node
        if (track != nullptr && edit().getAudioTracks().contains (track))
            edit().deleteTrack (track);
        for (int frame = 0; frame < 20; ++frame)
            box.tick (1.0f / 60.0f);
        EXPECT_EQ (box.getMeter (0)->client.getMeasurer(), nullptr);
        EXPECT_LT (box.getMeter (0)->level, 0.01f) << "a channel without a measurer falls to 0";
        mixer->channelCount = 4;
        box.tick (1.0f / 60.0f); // rebuilds the meters, detaching them first
        EXPECT_EQ (box.getNumMeters(), 4);
    }
    const auto lateId = late->getId();
    project->removeNode (late); // after the box: nothing refers to its measurer any more
    EXPECT_EQ (project->findNode (lateId), nullptr);
}

} // namespace orvel::test::mixerMeterTest
