// After a load, MIDI effects find their holding tracks again by the saved name; a name or host
// id from the file never takes another node's track or the master. The cleanup of tracks no
// node owns leaves the Song's own tracks alone.

#include "core/project/ConnectionTestSupport.h"
#include "core/project/playback/TransportTestSupport.h"

#include "core/plugins/hosting/MidiEffectHolding.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

namespace orvel::test::holdingTrackRestoreTest
{
namespace
{

using Hosting = PluginNode::MidiEffectHosting;

struct HoldingTracks : ConnectionTest
{
    /** A track as the loaded edit brings it back, with one plug-in of that type. */
    engine::AudioTrack* addTrackWith (const juce::String& trackName, const juce::String& type)
    {
        auto* track = edit().insertNewAudioTrack();
        track->setName (trackName);
        auto plugin = edit().getPluginCache().createNewPlugin (type);
        track->getPluginList().insertPlugin (plugin, 0);
        return track;
    }

    /** A MIDI effect as the reconnection leaves it before this step: bound to the plug-in on
        the track, holding track not yet known, the saved name and host id as the file had them. */
    PluginNode* addLoadedMidiEffect (const juce::String& name, engine::AudioTrack& track, const juce::String& savedHolding)
    {
        auto node = std::make_unique<PluginNode>();
        node->name = name;
        node->midiEffect = true;
        node->holdingTrackName = savedHolding;
        node->setPlugin (track.getPluginList()[0]);
        node->name = name;
        node->setTrack (&track);
        return static_cast<PluginNode*> (project->addNode (std::move (node)));
    }

    /** The track's volume stage, or -1000 when it has none. */
    static float volumeDb (engine::AudioTrack& track)
    {
        auto* volume = track.getPluginList().getVolumePlugin();
        return volume != nullptr ? volume->getVolumeDb() : -1000.0f;
    }
};

TEST_F (HoldingTracks, TheSavedNameFindsTheHoldingTrackAgain)
{
    // Renamed since: the saved name is the track's, not the node's.
    auto* holding = addTrackWith ("Old Arp [MIDI FX]", MidiMakingPlugin::xmlTypeName);
    holding->setMute (true);
    auto* arp = addLoadedMidiEffect (uniqueName ("Arp"), *holding, "Old Arp [MIDI FX]");

    // Nothing saved: the node's name and the suffix.
    auto* plainTrack = addTrackWith (uniqueName ("Seq") + " [MIDI FX]", MidiMakingPlugin::xmlTypeName);
    auto* seq = addLoadedMidiEffect (uniqueName ("Seq"), *plainTrack, {});

    const auto tracks = edit().getAudioTracks().size();
    project->restoreHoldingTracks();

    EXPECT_EQ (arp->holdingTrack.get(), holding);
    EXPECT_EQ (seq->holdingTrack.get(), plainTrack);
    EXPECT_EQ (edit().getAudioTracks().size(), tracks) << "no new track";
    for (auto* track : { holding, plainTrack })
    {
        EXPECT_FALSE (track->isMuted (false));
        EXPECT_LE (volumeDb (*track), -99.9f);
    }
    EXPECT_EQ (arp->midiEffectHosting, Hosting::NotConnected);
}

TEST_F (HoldingTracks, ANameFromTheFileNeverTakesATrackThatPlays)
{
    project->ensureMasterTrack();
    auto* master = project->getMasterTrack();
    ASSERT_NE (master, nullptr);
    auto* keys = addPluginNode ("Keys", engine::test::TestSignalPlugin::xmlTypeName);
    auto* keysFx = addPluginNode ("KeysFx", engine::test::TestSignalPlugin::xmlTypeName);
    keysFx->getTrack()->setName ("Busy [MIDI FX]");
    auto* songPart = addTrackWith ("Part [MIDI FX]", engine::test::TestSignalPlugin::xmlTypeName);
    songPart->getPluginList()[0]->state.setProperty ("songRole", "audio", nullptr);

    struct Case
    {
        const char* savedName;
        engine::AudioTrack* target;
    };
    const Case cases[] = {
        { "~Master", master },
        { "", keys->getTrack() },            // filled in below: an instrument's own track
        { "Busy [MIDI FX]", keysFx->getTrack() },
        { "Part [MIDI FX]", songPart },
    };

    int index = 0;
    for (auto c : cases)
    {
        const auto savedName = juce::String (c.savedName).isEmpty() ? keys->getTrack()->getName() : juce::String (c.savedName);
        SCOPED_TRACE (savedName);
        const auto targetName = c.target->getName();
        const auto targetVolume = volumeDb (*c.target);
        const auto targetPlugins = c.target->getPluginList().size();

        auto* own = addTrackWith (uniqueName ("Own " + juce::String (index++)), MidiMakingPlugin::xmlTypeName);
        auto* arp = addLoadedMidiEffect (uniqueName ("Arp"), *own, savedName);
        project->restoreHoldingTracks();

        EXPECT_NE (arp->holdingTrack.get(), c.target);
        EXPECT_EQ (c.target->getName(), targetName);
        EXPECT_EQ (volumeDb (*c.target), targetVolume) << "the track still plays";
        EXPECT_EQ (c.target->getPluginList().size(), targetPlugins);
        EXPECT_EQ (logCount ("Not using track '" + savedName + "' as the holding track of MIDI effect '" + arp->name + "'"), 1);

        project->removeNode (arp);
    }
}

TEST_F (HoldingTracks, AHostIdFromTheFileMovesNothingOfAnotherNode)
{
    auto* keys = addPluginNode ("Keys", engine::test::TestSignalPlugin::xmlTypeName);
    auto* keysPlugin = keys->getPlugin();
    auto* holding = addTrackWith (uniqueName ("Arp") + " [MIDI FX]", MidiMakingPlugin::xmlTypeName);
    auto* arp = addLoadedMidiEffect (uniqueName ("Arp"), *holding, {});
    arp->hostInstrumentNodeId = keys->getId(); // but no cable leads there

    project->restoreHoldingTracks();

    EXPECT_EQ (arp->midiEffectHosting, Hosting::NotConnected);
    EXPECT_TRUE (arp->hostInstrumentNodeId.isNull());
    EXPECT_EQ (arp->getTrack(), holding);
    EXPECT_EQ (holding->getPluginList().indexOf (arp->getPlugin()), 0);
    EXPECT_EQ (keys->getTrack()->getPluginList().indexOf (keysPlugin), 0);
    EXPECT_EQ (keys->getTrack()->getPluginList().indexOf (arp->getPlugin()), -1);
    EXPECT_EQ (keys->getPlugin(), keysPlugin);
    EXPECT_GT (volumeDb (*keys->getTrack()), -99.0f);
}

TEST_F (HoldingTracks, TheCleanupKeepsTheSongsOwnTracks)
{
    auto* part = addTrackWith ("Verse", engine::test::TestSignalPlugin::xmlTypeName);
    part->getPluginList()[0]->state.setProperty ("songRole", "audio", nullptr);
    auto* songMidi = edit().insertNewAudioTrack();
    songMidi->setName ("~Song MIDI part1");
    auto* orphan = addTrackWith ("Orphan", engine::test::TestSignalPlugin::xmlTypeName);
    const auto orphanName = orphan->getName();

    // The project's own Song controller keeps the Song's MIDI tracks; so does one installed in its place.
    project->removeStaleTracksAndGroupChildren();
    auto names = [this]
    {
        juce::StringArray n;
        for (auto* t : edit().getAudioTracks())
            n.add (t->getName());
        return n;
    };
    EXPECT_TRUE (names().contains ("Verse"));
    EXPECT_FALSE (names().contains (orphanName));
    EXPECT_TRUE (names().contains ("~Song MIDI part1"));

    CallLog calls;
    RecordingSong song (calls);
    TransportHosts hosts;
    hosts.song = &song;
    project->setTransportHosts (hosts);
    edit().insertNewAudioTrack()->setName ("~Song MIDI part2");
    project->removeStaleTracksAndGroupChildren();
    EXPECT_TRUE (names().contains ("~Song MIDI part2"));
    EXPECT_TRUE (names().contains ("Verse"));
    project->setTransportHosts ({});
}

} // namespace
} // namespace orvel::test::holdingTrackRestoreTest
