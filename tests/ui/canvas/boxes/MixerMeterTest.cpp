/*
 * Plays constant test signals through an offline render and checks what a mixer box's meters show,
 * which channels they belong to and what they repaint. Sound goes from a source node's plug-in to
 * its track, where the track's level meter plug-in measures it; the box's meter reads that
 * measurer through its client when the box ticks. A box picks up its cabling in refreshSummary or
 * in a tick, so wiring comes first, then one of these, then the checks. Settled levels follow (dB
 * + 60) / 60, so -12 dB shows as 0.8.
 */
#include "core/project/ConnectionTestSupport.h"
#include "ui/canvas/boxes/BoxTestSupport.h"

#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/playback/OfflineRenderer.h"
#include "engine/playback/RenderTestSupport.h"
#include "ui/canvas/boxes/MixerNodeComponent.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace orvel::test::mixerMeterTest
{

namespace
{
// Adds to the connection fixture a way to find the measurer a meter should be reading, and a way
// to run audio and box frames in step.
struct MixerMeters : ConnectionTest
{
    // Asks the node for its track at the moment of the call, so after setTrack it gives the new
    // track's measurer.
    static engine::LevelMeasurer* measurerOf (PluginNode& node) { return measurerOfTrack (node.getTrack()); }

    // Searches from the end of the plug-in list, so with several level meters the last one is
    // taken. Gives null for a missing track or one without a meter.
    static engine::LevelMeasurer* measurerOfTrack (engine::AudioTrack* track)
    {
        if (track == nullptr)
            return nullptr;
        const auto& list = track->getPluginList();
        for (int i = list.size(); --i >= 0;)
            if (auto* meter = dynamic_cast<engine::LevelMeterPlugin*> (list[i]))
                return &meter->measurer;
        return nullptr;
    }

    /** Plays the edit through the engine for some frames at 60 fps, the source's test signal at
        that level (a constant, so each block's peak is the level), the box ticking after each
        frame of audio as the frame clock does. The meter reads what the source track's own
        meter plug-in measured in the render. */
    void play (MixerNodeComponent& box, PluginNode& source, float dB, int frames)
    {
        auto* signal = dynamic_cast<engine::test::TestSignalPlugin*> (source.getPlugin());
        ASSERT_NE (signal, nullptr);
        // The signal's level is a linear gain, so the decibels are converted. Only this source's
        // level is set; others keep theirs.
        signal->level = juce::Decibels::decibelsToGain (dB);
        // 44100 / 60 is exactly 735, so the whole-number division loses nothing and one block is
        // one frame of audio.
        constexpr int samplesPerFrame = 44100 / 60;
        // The render is a second longer than the frames need, 2 seconds for 60 frames, so the last
        // blocks are still full. Each call renders afresh from a new renderer.
        engine::OfflineRenderer renderer (edit(), engine::test::renderOptions (frames / 60.0 + 1.0, 44100.0, samplesPerFrame));
        // A failed ASSERT in here leaves play() only; the calling test carries on with its next
        // line.
        ASSERT_TRUE (renderer.getError().isEmpty()) << renderer.getError();
        juce::AudioBuffer<float> out (2, samplesPerFrame);
        for (int frame = 0; frame < frames; ++frame)
        {
            ASSERT_EQ (renderer.renderNextBlock (out, 0), samplesPerFrame);
            // The tick follows the block, so the box reads what that block has just been measured
            // at.
            box.tick (1.0f / 60.0f);
        }
    }
};
} // namespace

TEST_F (MixerMeters, LevelsSettleOnTheSourceLevelInTheirColour)
{
    auto* mixer = addMixer();
    auto* source = addPluginNode ("Source", engine::test::TestSignalPlugin::xmlTypeName);
    cable (*source, 0, *mixer, 0);
    MixerNodeComponent box (mixer, project.get());
    // Connects the meter to the source's measurer; the cable was already in place when the box was
    // made.
    box.refreshSummary();
    auto* measurer = measurerOf (*source);
    ASSERT_NE (measurer, nullptr);
    ASSERT_EQ (box.getMeter (0)->client.getMeasurer(), measurer) << "channel 1 reads its source's track meter";

    // By (dB + 60) / 60: -12 gives 48 / 60 = 0.8, -3 gives 57 / 60 = 0.95 and -21 gives 39 / 60 =
    // 0.65. The last case also makes the meter fall from the one before.
    struct Case { float dB; float level; juce::Colour colour; };
    for (const auto c : { Case { -12.0f, 0.8f, ThemePalette::getMeterMidColour() },
                          Case { -3.0f, 0.95f, ThemePalette::getMeterHighColour() },
                          Case { -21.0f, 0.65f, ThemePalette::getMeterLowColour() } })
    {
        // 60 frames, one second, are enough for the level to settle within 0.001.
        play (box, *source, c.dB, 60);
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
    // The box owns the counter, so this reference is good only while the box lives and keeps that
    // image.
    auto& repaints = countRepaintsOf (box);
    box.refreshSummary();
    auto* measurer = measurerOf (*source);
    ASSERT_NE (measurer, nullptr);
    play (box, *source, 0.0f, 60);
    // The frame counts below hold only for a fall from full scale, so the start is checked first.
    // 0 dB gives 60 / 60 = 1.
    ASSERT_GT (box.getMeter (0)->level, 0.999f);

    int levelGone = 0, lastRepaint = 0;
    // Nothing is rendered here, so the ticks find no new sound and the meter only falls. The loop
    // goes well past frame 64 to catch a repaint that comes too late.
    for (int frame = 1; frame <= 100; ++frame)
    {
        if (frameRepaints (box, repaints))
            lastRepaint = frame;
        // Keeps the first frame below 0.01; 0 means not reached yet, which is why frames count
        // from 1.
        if (levelGone == 0 && box.getMeter (0)->level < 0.01f)
            levelGone = frame;
    }
    // The counts pin both rates of fall at 60 frames a second: the level is gone after 13 frames
    // while the slower peak keeps the box repainting until frame 63. Changing either rate changes
    // these numbers.
    EXPECT_EQ (levelGone, 13);
    EXPECT_EQ (lastRepaint, 63) << "the 64th silent frame finds the peak below 0.01 and asks for nothing";
    EXPECT_LT (box.getMeter (0)->peak, 0.01f);
    EXPECT_FALSE (box.isMeterAnimating());
}

TEST_F (MixerMeters, MovingLevelsRepaintTheMeterRowNotTheBox)
{
    auto* mixer = addMixer();
    MixerNodeComponent box (mixer, project.get());
    PluginNode* sources[2] {};
    for (int i = 0; i < 2; ++i)
    {
        sources[i] = addPluginNode ("Source" + juce::String (i), engine::test::TestSignalPlugin::xmlTypeName);
        cable (*sources[i], 0, *mixer, i);
    }
    box.setVisible (true);
    box.refreshSummary();
    {
        // A first painting places the meters.
        juce::Image image (juce::Image::ARGB, box.getWidth(), box.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        box.paintEntireComponent (g, false);
    }
    // The box takes ownership. The recorder goes in after the first painting, so it sees only what
    // the moving meters ask for.
    auto* areas = new RepaintAreas();
    box.setCachedComponentImage (areas);
    const int wholeBefore = areas->wholeBox; // setting the image repaints the box once

    play (box, *sources[0], -6.0f, 30);
    ASSERT_TRUE (box.isMeterAnimating());
    EXPECT_EQ (areas->wholeBox, wholeBefore);
    ASSERT_GE ((int) areas->parts.size(), 30) << "one part per moving frame";
    // Every later part is compared with the first: the row is repainted as one fixed area, however
    // far the levels have moved.
    const auto row = areas->parts.front();
    for (const auto& part : areas->parts)
    {
        EXPECT_EQ (part, row);
        EXPECT_TRUE (box.getLocalBounds().contains (part));
    }
    // Two meters 6 wide and 3 apart, up to 60 high, with a pixel around: a small part of the box.
    EXPECT_LE (row.getWidth(), 2 * 9 - 3 + 4);
    // With the width limit of 2 * 9 - 3 + 4 = 19 the row covers at most 19 * 64 = 1216 pixels. The
    // next check, multiplied by 4 to stay in whole numbers, keeps it under a quarter of the box.
    EXPECT_LE (row.getHeight(), 60 + 4);
    EXPECT_LT (row.getWidth() * row.getHeight() * 4, box.getWidth() * box.getHeight());
    // This deletes the recorder, so areas must not be used after it.
    box.setCachedComponentImage (nullptr);
}

TEST_F (MixerMeters, MetersRunLeftToRightByChannelWhateverTheCableOrder)
{
    auto* mixer = addMixer();
    MixerNodeComponent box (mixer, project.get());
    EXPECT_TRUE (box.getBodyLines().isEmpty()) << "no cabled channel: no meters and no bus labels";

    PluginNode* sources[3] {};
    // Cabled out of order on purpose: source 0 goes to channel 4, source 1 to channel 0 and source
    // 2 to channel 2. The shown list must still come out as 0, 2, 4.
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
    // A meter exists for a channel without a cable too; it just has no measurer and isn't among
    // the shown ones.
    EXPECT_EQ (box.getMeter (1)->client.getMeasurer(), nullptr);
    EXPECT_EQ (box.getBodyLines().size(), 4) << "bus labels once a channel is cabled";

    // Moving a cable moves the meter's client with it.
    sources[1]->removeOutputConnection (mixer->getId(), 0, 0);
    // A cable is stored at both ends, so both entries are removed by hand before source 1 is
    // cabled again, from channel 0 to channel 1.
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
        play (box, *early, -6.0f, 5);
        EXPECT_GT (box.getMeter (0)->level, 0.01f) << "the early source was heard";

        // Fetched before removeNode, since the node can't be asked afterwards.
        auto* track = early->getTrack();
        project->removeNode (early); // the track goes with its node
        // The track is deleted only if the edit still lists it, so a track that went with its node
        // isn't deleted twice.
        if (track != nullptr && edit().getAudioTracks().contains (track))
            edit().deleteTrack (track);
        // No refreshSummary here: the ticks alone must let go of the measurer. 20 frames leave
        // room for the 13 that a fall from full scale takes.
        for (int frame = 0; frame < 20; ++frame)
            box.tick (1.0f / 60.0f);
        EXPECT_EQ (box.getMeter (0)->client.getMeasurer(), nullptr);
        EXPECT_LT (box.getMeter (0)->level, 0.01f) << "a channel without a measurer falls to 0";
        mixer->channelCount = 4;
        box.tick (1.0f / 60.0f); // rebuilds the meters, detaching them first
        EXPECT_EQ (box.getNumMeters(), 4);
    }
    // The id is copied while the node still exists, to look it up after its removal.
    const auto lateId = late->getId();
    project->removeNode (late); // after the box: nothing refers to its measurer any more
    EXPECT_EQ (project->findNode (lateId), nullptr);
}

// Apart from play() nothing updates the box: refreshSummary is never called, so the ticks have to
// notice each change of cable, channel count or track.
TEST_F (MixerMeters, WhilePlayingTheMetersFollowEveryRewiring)
{
    // Two sources at levels far apart, so that a meter shows which one it reads.
    auto* mixer = addMixer();
    auto* loud = addPluginNode ("Loud", engine::test::TestSignalPlugin::xmlTypeName);
    auto* quiet = addPluginNode ("Quiet", engine::test::TestSignalPlugin::xmlTypeName);
    // play() sets the level of the loud source only, so the quiet one gets its level once, here.
    // -30 dB settles at 30 / 60 = 0.5, far from the loud one's 0.95.
    dynamic_cast<engine::test::TestSignalPlugin&> (*quiet->getPlugin()).level = juce::Decibels::decibelsToGain (-30.0f);
    using R = OrvelProject::ConnectionResult;
    ASSERT_EQ (project->addConnection (loud, 0, mixer, 0), R::connected);
    MixerNodeComponent box (mixer, project.get());
    play (box, *loud, -3.0f, 30);
    ASSERT_EQ (box.getMeter (0)->client.getMeasurer(), measurerOf (*loud));
    ASSERT_NEAR (box.getMeter (0)->level, 0.95f, 0.01f);

    struct Case
    {
        const char* what;
        std::function<void()> change;
        std::vector<std::pair<int, PluginNode*>> reading; // each meter that reads a track, and whose
        std::vector<float> levels;                         // what each of those settles on
    };
    // The cases run in order, each on the wiring the last one left: quiet replaces loud on channel
    // 0, moves to 2, stays there when four channels remain, and loud joins on 3. In the last case
    // the loud plug-in still plays, but on its old track, so the meter on the new one falls to 0.
    const Case cases[] = {
        { "another source on the channel",
          [&] { project->disconnectNodes (loud, mixer, 0, 0, 0);
                ASSERT_EQ (project->addConnection (quiet, 0, mixer, 0), R::connected); },
          { { 0, quiet } }, { 0.5f } },
        { "the cable moved to another channel",
          [&] { project->disconnectNodes (quiet, mixer, 0, 0, 0);
                ASSERT_EQ (project->addConnection (quiet, 0, mixer, 2), R::connected); },
          { { 2, quiet } }, { 0.5f } },
        { "channels taken away around it", [&] { mixer->channelCount = 4; }, { { 2, quiet } }, { 0.5f } },
        { "a second cable", [&] { ASSERT_EQ (project->addConnection (loud, 0, mixer, 3), R::connected); },
          { { 2, quiet }, { 3, loud } }, { 0.5f, 0.95f } },
        // The node plays through a fresh, silent track from now on; its old one stays in the edit.
        { "the source given another track", [&] { loud->setTrack (edit().insertNewAudioTrack()); },
          { { 2, quiet }, { 3, loud } }, { 0.5f, 0.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.change();
        play (box, *loud, -3.0f, 60);
        std::vector<int> channels;
        for (size_t k = 0; k < c.reading.size(); ++k)
        {
            const auto [channel, source] = c.reading[k];
            channels.push_back (channel);
            const auto* meter = box.getMeter (channel);
            ASSERT_NE (meter, nullptr);
            // Without this check two nulls would compare equal and the next line would pass with
            // nothing connected.
            ASSERT_NE (measurerOf (*source), nullptr);
            EXPECT_EQ (meter->client.getMeasurer(), measurerOf (*source)) << "meter " << channel;
            EXPECT_NEAR (meter->level, c.levels[k], 0.01f) << "meter " << channel;
        }
        // Shown channels come in ascending order, so each case must list its readings that way.
        EXPECT_EQ (box.getShownMeterChannels(), channels);
        // The remaining meters must have let go of their measurers, or a moved cable would leave
        // its old channel still reading.
        for (int i = 0; i < box.getNumMeters(); ++i)
        {
            if (std::find (channels.begin(), channels.end(), i) == channels.end())
            {
                EXPECT_EQ (box.getMeter (i)->client.getMeasurer(), nullptr) << "meter " << i << " reads nothing";
            }
        }
    }
}

} // namespace orvel::test::mixerMeterTest
