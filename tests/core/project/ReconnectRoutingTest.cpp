// Reconnecting a project whose routing uses split tracks, sidechains and the Mixer: what the
// cables set up survives the reconnection, orphaned split tracks go, and a project wired by the
// program's own wiring renders the same samples after it is saved to a file and opened again.

#include "core/project/ConnectionTestSupport.h"
#include "core/project/playback/TransportOnsetSupport.h"
#include "composition/sources/PatternTestSupport.h"
#include "engine/playback/RenderTestSupport.h"

#include "audio/MixerChannelPlugin.h"
#include "composition/sources/Pattern.h"
#include "engine/plugins/FourOscPlugin.h"
#include "engine/playback/OfflineRenderer.h"
#include "engine/model/TrackOutput.h"
#include "mastering/MasteringChainPlugin.h"

#include <cmath>

namespace orvel::test::reconnectRoutingTest
{
namespace
{

struct ReconnectRouting : ConnectionTest
{
    /** The test plug-ins are built-in types: their nodes find them again by type name. */
    static void markBuiltIn (PluginNode& node) { node.internalType = "test"; }
};

// Returns the first track of that name, or null. The test uses it to look a track up afresh after
// the reconnection instead of trusting an older pointer.
engine::AudioTrack* findTrackNamed (engine::Edit& edit, const juce::String& name)
{
    for (auto* track : edit.getAudioTracks())
        if (track->getName() == name)
            return track;
    return nullptr;
}

TEST_F (ReconnectRouting, SplitTracksOfLiveNodesStayAndOrphanedOnesGo)
{
    project->ensureMasterTrack();
    auto* multi = addMultiOut ("Multi", 4); // the main pair and one extra pair
    markBuiltIn (*multi);
    auto* mixer = addMixer();
    // Output 0 is the main pair on the node's own track. The cable from output 1 is what brings
    // the split track into being, which is why findSplitTrack is asked only after it.
    cable (*multi, 0, *mixer, 0);
    cable (*multi, 1, *mixer, 1);
    auto* split = project->findSplitTrack (multi, 1);
    ASSERT_NE (split, nullptr);
    // The name is copied because the track is looked up by it after the reconnection; the old
    // pointer may no longer be good then.
    const auto splitName = split->getName();

    // Has the form of a split track's name, but the id in it belongs to no node of this project,
    // which is what makes the track an orphan.
    const auto orphanName = "~Split 0badf00d Out 3/4 " + tag;
    edit().insertNewAudioTrack()->setName (orphanName);

    project->reconnectNodesAfterLoad();

    // A log line naming the node would mean that the reconnection could not match it to its
    // plug-in.
    EXPECT_EQ (logCount ("(node '" + multi->name + "')"), 0) << "the node found its plug-in inside its rack";
    EXPECT_NE (multi->getPlugin(), nullptr);
    split = findTrackNamed (edit(), splitName);
    ASSERT_NE (split, nullptr) << "the split track of a node of the project survives";
    EXPECT_EQ (project->findSplitTrack (multi, 1), split);
    EXPECT_EQ (findTrackNamed (edit(), orphanName), nullptr);
    EXPECT_EQ (logCount ("Removing orphaned track: '" + orphanName + "'"), 1);

    // Both pairs reach their Mixer channels.
    auto* mainChannel = project->getMixerChannelPlugin (multi->getTrack());
    auto* splitChannel = project->getMixerChannelPlugin (split);
    ASSERT_NE (mainChannel, nullptr);
    ASSERT_NE (splitChannel, nullptr);
    // Slots stand for Mixer channels: the main pair was cabled to input 0 and the extra pair to
    // input 1. Checking that slot 0 is off for the split track rules out both pairs landing on one
    // channel.
    EXPECT_TRUE (mainChannel->isSlotActive (0));
    EXPECT_TRUE (splitChannel->isSlotActive (1));
    EXPECT_FALSE (splitChannel->isSlotActive (0));
}

TEST_F (ReconnectRouting, ASidechainCableKeysTheEffectAgainAndMovesNoTrack)
{
    project->ensureMasterTrack();
    auto* drums = addPluginNode ("Drums", engine::test::TestSignalPlugin::xmlTypeName);
    auto* fx = addPluginNode ("Ducker", KeyableMidiEffectPlugin::xmlTypeName, true);
    markBuiltIn (*drums);
    markBuiltIn (*fx);
    auto* mixer = addMixer();
    // The drums go to the Mixer as well as to the effect's key input. Their track therefore has a
    // destination of its own, which the sidechain cable must not change.
    cable (*drums, 0, *mixer, 0);
    cable (*fx, 0, *mixer, 1);
    cable (*drums, 0, *fx, 1); // into "Sidechain in"

    // As a load finds it: the keying is not in the saved edit any more.
    fx->getPlugin()->setSidechainSourceID ({});

    project->reconnectNodesAfterLoad();

    EXPECT_EQ (logCount ("(node '" + drums->name + "')") + logCount ("(node '" + fx->name + "')"), 0);
    // The key source is stored as the id of the drums' track, so reconnecting has to work it out
    // again from the cable.
    EXPECT_EQ (fx->getPlugin()->getSidechainSourceID(), drums->getTrack()->getItemID());
    // Treating input 1 like an ordinary audio input would send the drums' track into the effect's
    // track, and this check would fail.
    EXPECT_NE (drums->getTrack()->getOutput().getDestinationTrack(), fx->getTrack())
        << "a key signal is not played through the effect";
}

//==============================================================================

TEST (ReconnectRoundTrip, AProjectWiredByCablesRendersTheSameSamplesWhenSavedAndOpened)
{
    ProjectEngine env;
    registerOwnPluginTypes (env.engine.getPluginManager());
    constexpr double seconds = 2.0;
    TempFolder folder;
    const auto file = folder.get().getChildFile ("round trip.ovi");

    // The clock of each project is driven from this variable. It is set back to zero before the
    // second render so that both begin at the same moment.
    double nowMs = 0.0;
    juce::AudioBuffer<float> original;
    juce::String error;

    {
        // The inner scope destroys the first project before the file is opened, so the second
        // render can depend only on what was saved. The samples are kept outside it.
        OrvelProject project (env.engine);
        driveClockFrom (project, nowMs);
        project.ensureMasterTrack();

        // Pattern -> Keys -> Echo -> Mixer channel 0 at -6 dB, panned; Bass -> Mixer channel 1.
        auto* keys = project.loadInternalPluginAsNode ("ambrel");
        auto* bass = project.loadInternalPluginAsNode ("ambrel");
        auto* echo = project.loadInternalEffectAsNode ("delay");
        ASSERT_TRUE (keys != nullptr && bass != nullptr && echo != nullptr);
        // The cast is to a reference, so an instrument of another type throws here instead of
        // leaving a null pointer for later.
        for (auto* node : { keys, bass })
            configureForOnsets (dynamic_cast<engine::FourOscPlugin&> (*node->getPlugin()));
        keys->setGainDb (-3.0f);

        auto* mixer = static_cast<MixerNode*> (project.addNode (std::make_unique<MixerNode>()));
        auto* melody = static_cast<Pattern*> (project.addNode (std::make_unique<Pattern>()));
        auto* line = static_cast<Pattern*> (project.addNode (std::make_unique<Pattern>()));
        // Two seconds at 120 beats a minute are 4 beats. The last bass note starts at 2.75 and
        // ends at 2.95, so every note ends inside the render and about half a second remains for
        // the echo. The bass falls between the melody notes: 0 to 0.25, then 0.25 to 0.45, and so
        // on.
        for (int i = 0; i < 6; ++i)
        {
            melody->addNote (makeNote (i * 0.5, 0.25, 64 + 2 * i));
            line->addNote (makeNote (i * 0.5 + 0.25, 0.2, 40 + i));
        }

        using R = OrvelProject::ConnectionResult;
        ASSERT_EQ (project.addConnection (melody, 0, keys, 0), R::connected);
        ASSERT_EQ (project.addConnection (line, 0, bass, 0), R::connected);
        ASSERT_EQ (project.addConnection (keys, 0, echo, 0), R::connected);
        ASSERT_EQ (project.addConnection (echo, 0, mixer, 0), R::connected);
        ASSERT_EQ (project.addConnection (bass, 0, mixer, 1), R::connected);
        // Uneven volumes and an off-centre pan, so that a value lost or swapped between channels
        // in the file would change the samples.
        mixer->setChannelVolume (0, -6.0f);
        mixer->setChannelPan (0, 0.4f);
        mixer->setChannelVolume (1, -2.0f);
        // The Mixer's values are passed on to the channel plug-ins first and the graph is rebuilt
        // afterwards, so the render below hears the settings that are then saved.
        project.syncMixerChannels();
        project.rebuildPlaybackGraph();

        original = renderAt120 (project, nowMs, seconds);
        ASSERT_TRUE (project.saveToFile (file, &error)) << error;
    }

    // Two silent buffers would compare as equal, so the first render must be audible. Each side is
    // checked by itself, since a sum would hide one that had dropped out.
    ASSERT_GT (original.getMagnitude (0, 0, original.getNumSamples()), 0.01f) << "the left side must sound";
    ASSERT_GT (original.getMagnitude (1, 0, original.getNumSamples()), 0.01f) << "the right side must sound";

    nowMs = 0.0;
    OrvelProject reopened (env.engine);
    ASSERT_TRUE (reopened.loadFromFile (file, &error)) << error;
    // Loading brings back the nodes and cables; this step joins them to their plug-ins and tracks
    // again. It has to come before the render.
    reopened.reconnectNodesAfterLoad();
    driveClockFrom (reopened, nowMs);

    const auto again = renderAt120 (reopened, nowMs, seconds);

    ASSERT_EQ (again.getNumSamples(), original.getNumSamples());
    // Exactly zero, not a tolerance: the reopened project must produce the very same sample
    // values. The lengths are compared first so that the two buffers can be matched sample by
    // sample.
    EXPECT_EQ (largestSampleDifference (original, again), 0.0f);
}

} // namespace
} // namespace orvel::test::reconnectRoutingTest
