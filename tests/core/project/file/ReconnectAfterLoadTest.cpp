// Reconnecting a loaded project: binding Plugin nodes to the edit's plug-ins, rewiring, routing
// into effects, MIDI taps, stale tracks and group children, and the round trip of a whole
// project through its saved node trees and edit state, measured by rendering it.

#include "core/project/ConnectionTestSupport.h"
#include "core/project/PendingPluginFormat.h"
#include "core/project/ProjectTestSupport.h"
#include "core/project/playback/TransportOnsetSupport.h"
#include "composition/sources/PatternTestSupport.h"
#include "engine/playback/RenderTestSupport.h"

#include "audio/MidiTapPlugin.h"
#include "audio/MixerChannelPlugin.h"
#include "audio/OwnPluginTypes.h"
#include "composition/nodes/GroupNode.h"
#include "composition/nodes/MixerNode.h"
#include "composition/sources/Pattern.h"
#include "base/Logger.h"
#include "core/project/file/PluginIdentifier.h"
#include "engine/plugins/AuxSendPlugin.h"
#include "engine/model/Edit.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/FourOscPlugin.h"
#include "engine/playback/OfflineRenderer.h"
#include "engine/plugins/PluginCache.h"
#include "engine/model/PluginList.h"
#include "engine/plugins/PluginManager.h"
#include "engine/media/TemporaryFileManager.h"
#include "engine/model/TrackOutput.h"
#include "engine/playback/TransportControl.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "mastering/MasteringChainPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>

namespace orvel::test::reconnectAfterLoadTest
{
namespace
{

// The four arguments are the things the binding passes compare. The identifier string built from a
// description includes a hash of the file, so a moved file changes that string even when format,
// name and uid still agree.
juce::PluginDescription describe (const juce::String& format, const juce::String& name, const juce::String& file, int uid)
{
    juce::PluginDescription d;
    d.pluginFormatName = format;
    d.name = name;
    d.fileOrIdentifier = file;
    d.uniqueId = uid;
    d.isInstrument = true;
    return d;
}

// Counts lines, not occurrences, over the whole log file. The flush comes first so that messages
// still queued are on disk before the file is read. Since the file can hold lines from elsewhere,
// an exact count is meaningful only when the text carries the fixture's tag or a fresh id.
int logCount (const juce::String& text)
{
    Logger::instance().flush();
    const auto lines = juce::StringArray::fromLines (Logger::instance().getLogFile().loadFileAsString());
    int n = 0;
    for (const auto& line : lines)
        if (line.contains (text))
            ++n;
    return n;
}

juce::StringArray trackNames (engine::Edit& edit)
{
    juce::StringArray names;
    for (auto* track : edit.getAudioTracks())
        names.add (track->getName());
    return names;
}

// Builds by hand the state a project is in just after loading: tracks with plug-ins on one side,
// nodes that know only their saved identity on the other. The tests then run one reconnection
// step, or the whole of reconnectNodesAfterLoad(), and look at what was joined. Members are
// destroyed in reverse order, so the engine in env outlives the project.
struct ReconnectTest : ::testing::Test
{
    ProjectEngine env;
    // The format manager takes ownership of both formats in SetUp(), so these are plain views that
    // stay usable as long as env lives.
    PendingFormat* formatA = nullptr;
    PendingFormat* formatB = nullptr;
    std::unique_ptr<OrvelProject> project;
    // Track and node names carry this, so log lines of other tests never count here.
    juce::String tag = juce::Uuid().toString().substring (0, 8);

    void SetUp() override
    {
        registerOwnPluginTypes (env.engine.getPluginManager());
        auto& manager = env.engine.getPluginManager();
        formatA = new PendingFormat ("FmtA", "Quiet");
        formatB = new PendingFormat ("FmtB", "Quiet");
        manager.pluginFormatManager.addFormat (formatA);
        manager.pluginFormatManager.addFormat (formatB);
        project = std::make_unique<OrvelProject> (env.engine);
    }

    void TearDown() override
    {
        // The project goes first, while the engine and both formats still exist; after that the
        // loads a test left unfinished are discarded.
        project.reset();
        formatA->pending.clear();
        formatB->pending.clear();
    }

    engine::Edit& edit() { return *project->getEdit(); }

    // The name matters beyond the log: the removal of orphaned tracks compares track names with
    // node names.
    engine::AudioTrack* addTrack (const juce::String& name)
    {
        auto* track = edit().insertNewAudioTrack();
        track->setName (name);
        return track;
    }

    /** A hosted plug-in on the track; with known set it is in the known list and stays loading. */
    engine::Plugin::Ptr addHosted (engine::AudioTrack& track, const juce::PluginDescription& d, bool known = true)
    {
        if (known)
            env.engine.getPluginManager().knownPluginList.addType (d);
        auto plugin = edit().getPluginCache().createNewPlugin (engine::ExternalPlugin::xmlTypeName, d);
        // Index 0 puts the plug-in ahead of whatever the track already holds. A second call on the
        // same track therefore ends up before the first one's plug-in.
        track.getPluginList().insertPlugin (plugin, 0);
        return plugin;
    }

    engine::Plugin::Ptr addBuiltIn (engine::AudioTrack& track, const juce::String& type)
    {
        auto plugin = edit().getPluginCache().createNewPlugin (type);
        track.getPluginList().insertPlugin (plugin, 0);
        return plugin;
    }

    /** A Plugin node as the node factory brings it back: identity only, no plug-in, no track. */
    PluginNode* addLoadedNode (const juce::String& name, const juce::String& identifier, const juce::String& internalType = {})
    {
        // The project takes ownership, so the returned pointer is good only until removeAllNodes()
        // or the end of the project.
        auto node = std::make_unique<PluginNode>();
        node->name = name;
        node->pluginIdentifier = identifier;
        node->internalType = internalType;
        return static_cast<PluginNode*> (project->addNode (std::move (node)));
    }
};

//==============================================================================
// Binding Plugin nodes to plug-ins

TEST_F (ReconnectTest, EachLooserPassBindsWhatTheStricterOnesLeft)
{
    const auto saved = describe ("FmtA", "Pad", "a:pad", 1);
    const auto savedId = saved.createIdentifierString();

    // expectedMatch is the label the binding writes to its log, which tells the passes apart.
    // takesPluginIdentifier says whether the node's saved identifier is replaced by that of the
    // plug-in it was bound to.
    struct Case
    {
        const char* what;
        juce::PluginDescription onTrack;
        const char* expectedMatch; // null: stays unbound
        bool takesPluginIdentifier;
    };
    // The saved identity is FmtA, Pad, a:pad, 1. Going down the rows, less of it agrees: first the
    // file differs, then the format as well, then the uid instead of the format, then everything
    // but the name. A match by name alone binds but leaves the saved identifier as it was. In the
    // last row format, file and uid all agree, yet the different name prevents a match.
    const Case cases[] = {
        { "the same plug-in", saved, "identifier", true },
        { "the plug-in file moved", describe ("FmtA", "Pad", "moved:pad", 1), "format/name/uid", true },
        { "another format, same uid", describe ("FmtB", "Pad", "b:pad", 1), "name/uid", true },
        { "same format, another uid", describe ("FmtA", "Pad", "a:pad2", 2), "name/format", true },
        { "only the name agrees", describe ("FmtB", "Pad", "b:pad3", 3), "name", false },
        { "another name", describe ("FmtA", "Lead", "a:pad", 1), nullptr, false },
    };

    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The running number gives each case a track name of its own, so the counts of exactly one
        // below cannot pick up lines from an earlier case.
        const auto trackName = tag + " pass " + juce::String (index++);
        auto* track = addTrack (trackName);
        auto plugin = addHosted (*track, c.onTrack);
        auto* hosted = dynamic_cast<engine::ExternalPlugin*> (plugin.get());
        ASSERT_NE (hosted, nullptr);
        // The plug-in has to be still loading here, because the log line expected below says
        // async=yes and hasInstance=no. Binding must work from the description, without an
        // instance.
        ASSERT_TRUE (hosted->isInitialisingAsync());
        auto* node = addLoadedNode (trackName, savedId);

        project->bindPluginsToNodes();

        if (c.expectedMatch == nullptr)
        {
            EXPECT_EQ (node->getPlugin(), nullptr);
            EXPECT_EQ (node->getTrack(), nullptr);
            // An unbound node keeps its saved identifier, so the identity from the file is not
            // lost. The log names the missing identifier once and lists the external plug-ins that
            // were there to choose from.
            EXPECT_EQ (node->pluginIdentifier, savedId);
            EXPECT_EQ (logCount ("Could not find plugin for identifier: " + savedId + " (node '" + trackName + "')"), 1);
            EXPECT_EQ (logCount ("External plugins present on tracks: " + trackName + ": " + hosted->getIdentifierString()), 1);
        }
        else
        {
            EXPECT_EQ (node->getPlugin(), plugin.get());
            EXPECT_EQ (node->getTrack(), track);
            // For the moved file, the node ends up with the identifier made from "moved:pad", so
            // it now agrees exactly with the plug-in on the track.
            EXPECT_EQ (node->pluginIdentifier, c.takesPluginIdentifier ? hosted->getIdentifierString() : savedId);
            EXPECT_EQ (logCount ("on track: " + trackName + " (matched " + juce::String (c.expectedMatch)
                                 + ", async=yes, hasInstance=no, isSynth=yes)"),
                       1);
        }

        // The next case starts from an empty edit.
        project->removeAllNodes();
        // A "Pad" left on this track could be taken by the node of the next case, and an exact one
        // would win over the looser match that case is about.
        edit().deleteTrack (track);
    }
}

TEST_F (ReconnectTest, AStricterMatchFurtherDownWinsAndBoundPlugInsAreSkipped)
{
    const auto saved = describe ("FmtA", "Pad", "a:pad", 1);
    // The weak candidate stands on the earlier track on purpose. Binding that simply took the
    // first acceptable plug-in in track order would give it to node a.
    auto* first = addTrack (tag + " loose");
    auto loose = addHosted (*first, describe ("FmtB", "Pad", "b:pad", 9));   // name only
    auto* second = addTrack (tag + " moved");
    auto moved = addHosted (*second, describe ("FmtA", "Pad", "moved:pad", 1)); // format/name/uid

    auto* a = addLoadedNode (tag + " a", saved.createIdentifierString());
    // Node b has the same saved identity as a, but the better match is gone by the time it is
    // considered, so it has to fall through to the pass by name.
    auto* b = addLoadedNode (tag + " b", saved.createIdentifierString());
    project->bindPluginsToNodes();

    EXPECT_EQ (a->getPlugin(), moved.get()) << "the earlier pass takes the better match, whatever the track order";
    EXPECT_EQ (a->getTrack(), second);
    EXPECT_EQ (b->getPlugin(), loose.get()) << "the plug-in already bound is skipped";
    EXPECT_EQ (b->getTrack(), first);
    // Counts cannot be negative, so a sum of zero means that neither node was reported as missing.
    EXPECT_EQ (logCount ("(node '" + tag + " a')") + logCount ("(node '" + tag + " b')"), 0);
}

TEST_F (ReconnectTest, NodesOfTheSamePlugInTakeThePlugInsInTrackOrder)
{
    const auto d = describe ("FmtA", "Pad", "a:pad", 1);
    auto* t1 = addTrack (tag + " 1");
    auto* t2 = addTrack (tag + " 2");
    auto* t3 = addTrack (tag + " 3");
    auto* t4 = addTrack (tag + " 4");
    // The third track holds both kinds, while the second has no built-in and the fourth no hosted
    // plug-in. The k nodes must therefore pair with tracks 1 and 3 and the h nodes with tracks 2
    // and 3, each kind counting through the tracks on its own.
    auto osc1 = addBuiltIn (*t1, "4osc");
    auto hosted1 = addHosted (*t2, d);
    auto osc2 = addBuiltIn (*t3, "4osc");
    auto hosted2 = addHosted (*t3, d);
    auto osc3 = addBuiltIn (*t4, "4osc");

    auto* k1 = addLoadedNode (tag + " k1", "4osc", "ambrel");
    auto* h1 = addLoadedNode (tag + " h1", d.createIdentifierString());
    auto* k2 = addLoadedNode (tag + " k2", "4osc", "ambrel");
    auto* h2 = addLoadedNode (tag + " h2", d.createIdentifierString());
    // This node finds nothing, which also makes the binding write its list of external plug-ins,
    // checked at the end.
    auto* none = addLoadedNode (tag + " none", "4osc-like-name-1", "ambrel"); // built-ins bind by type name only

    project->bindPluginsToNodes();

    EXPECT_EQ (k1->getPlugin(), osc1.get());
    EXPECT_EQ (k1->getTrack(), t1);
    EXPECT_EQ (k2->getPlugin(), osc2.get());
    EXPECT_EQ (k2->getTrack(), t3);
    EXPECT_EQ (h1->getPlugin(), hosted1.get());
    EXPECT_EQ (h2->getPlugin(), hosted2.get());
    EXPECT_EQ (h2->getTrack(), t3);
    EXPECT_EQ (none->getPlugin(), nullptr);
    // There are three 4osc plug-ins and two nodes asking for that type, so the last one must stay
    // free. The cast holds because every node added in this test is a PluginNode.
    for (const auto& node : project->getNodes())
        EXPECT_NE (static_cast<PluginNode*> (node.get())->getPlugin(), osc3.get()) << "one 4osc too many";
    EXPECT_EQ (k1->pluginIdentifier, "4osc");
    EXPECT_EQ (logCount ("Reconnected internal plugin node to: " + osc1->getName() + " on track: " + tag + " 1"), 1);

    const auto id = d.createIdentifierString();
    EXPECT_EQ (logCount ("Could not find plugin for identifier: 4osc-like-name-1 (node '" + tag + " none')"), 1);
    // The list leaves out tracks that hold built-ins only and marks plug-ins already taken with
    // "(bound)". It is written even though the node left over is an internal one.
    EXPECT_EQ (logCount ("External plugins present on tracks: " + tag + " 2: " + id + " (bound); " + tag + " 3: " + id + " (bound)"), 1);
}

TEST_F (ReconnectTest, APlugInThatFailedToLoadStillBindsAndKeepsTheSavedIdentity)
{
    // effect and bypassed are set on the node before binding; expectedEnabled is the state of the
    // plug-in afterwards.
    struct Case
    {
        const char* what;
        bool effect, bypassed;
        bool expectedEnabled;
    };
    const Case cases[] = {
        { "an instrument", false, false, true },
        { "an effect", true, false, true },
        { "an effect the user bypassed", true, true, false },
    };

    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto trackName = tag + " failed " + juce::String (index++);
        auto* track = addTrack (trackName);
        // Not in the known list: it cannot load, and its file has moved since the save.
        auto plugin = addHosted (*track, describe ("FmtA", "Gone", "moved:gone", 5), false);
        auto* hosted = dynamic_cast<engine::ExternalPlugin*> (plugin.get());
        ASSERT_FALSE (hosted->isInitialisingAsync());
        ASSERT_EQ (hosted->getAudioPluginInstance(), nullptr);
        // Switched off beforehand, so that an enabled plug-in after binding can only be the work
        // of the binding. The effect the user bypassed is the one case that must stay off.
        hosted->setEnabled (false);

        // Only the file part differs from the plug-in on the track, so the match comes from the
        // format/name/uid pass. With a loading plug-in that pass replaces the node's identifier;
        // with one that failed to load the saved identifier must survive, and the differing file
        // makes a replacement visible.
        const auto savedId = describe ("FmtA", "Gone", "old:gone", 5).createIdentifierString();
        auto* node = addLoadedNode (trackName, savedId);
        node->effect = c.effect;
        node->setBypassed (c.bypassed);

        project->bindPluginsToNodes();

        EXPECT_EQ (node->getPlugin(), plugin.get());
        EXPECT_EQ (node->pluginIdentifier, savedId);
        EXPECT_EQ (hosted->isEnabled(), c.expectedEnabled);
        EXPECT_EQ (logCount ("on track: " + trackName + " (matched format/name/uid, async=no, hasInstance=no"), 1);

        project->removeAllNodes();
        edit().deleteTrack (track);
    }
}

TEST_F (ReconnectTest, NothingLeftPendingLogsNoError)
{
    auto* track = addTrack (tag + " only");
    addBuiltIn (*track, "4osc");
    addLoadedNode (tag + " keys", "4osc", "ambrel");
    addLoadedNode (tag + " empty", {}); // no identifier: never looked for

    // This message carries no tag, so lines from elsewhere may already be in the log. Comparing
    // with the count from before shows that this binding added none.
    const int before = logCount ("External plugins present on tracks:");
    project->bindPluginsToNodes();
    EXPECT_EQ (logCount ("External plugins present on tracks:"), before);
    // The two spaces are deliberate: an empty identifier leaves nothing between the colon and the
    // bracket.
    EXPECT_EQ (logCount ("Could not find plugin for identifier:  (node '" + tag + " empty')"), 0);
}

//==============================================================================
// Rewiring

TEST_F (ReconnectTest, InputListsMirrorTheSavedOutputLists)
{
    auto* pattern = project->addNode (std::make_unique<Pattern>());
    auto* keys = addLoadedNode (tag + " keys", {});
    auto* mixer = project->addNode (std::make_unique<MixerNode>());
    // Saved trees hold output lists only.
    pattern->addOutputConnection ({ pattern->getId(), keys->getId(), 0, 0 });
    // Target port 3 differs from source port 0, so swapped or dropped port numbers would show up
    // in the checks below.
    keys->addOutputConnection ({ keys->getId(), mixer->getId(), 0, 3 });
    // No node has this fresh id. The rebuild has to pass over such a connection and still handle
    // the others in the same list.
    keys->addOutputConnection ({ keys->getId(), juce::Uuid(), 0, 0 }); // a target that is gone
    keys->addInputConnection ({ pattern->getId(), keys->getId(), 0, 0 }); // already there: not doubled

    project->rebuildInputConnections();

    // One entry, although the pattern's output and the input added by hand both describe this
    // cable.
    ASSERT_EQ (keys->getInputs().size(), 1u);
    ASSERT_EQ (mixer->getInputs().size(), 1u);
    const auto& in = mixer->getInputs()[0];
    EXPECT_EQ (in.sourceId, keys->getId());
    EXPECT_EQ (in.targetId, mixer->getId());
    EXPECT_EQ (in.sourcePort, 0);
    EXPECT_EQ (in.targetPort, 3);
    // No output list names the pattern as its target, so it must gain no input.
    EXPECT_TRUE (pattern->getInputs().empty());
}

TEST_F (ReconnectTest, OnlyAMainAudioCableIntoAnEffectMovesTheTrack)
{
    struct Case
    {
        const char* what;
        int sourcePort, targetPort;
        bool targetIsEffect, sourceIsMidiEffect;
        bool expectedRouted;
    };
    // The first row meets all the conditions: source port 0, target port 0, a target that is an
    // effect, and a source that is not a MIDI effect. Each later row breaks exactly one of them
    // and must leave the track where it was.
    const Case cases[] = {
        { "main output into the effect", 0, 0, true, false, true },
        { "into an instrument", 0, 0, false, false, false },
        { "into the sidechain input", 0, 1, true, false, false },
        { "from an extra output pair", 1, 0, true, false, false },
        { "from a MIDI effect", 0, 0, true, true, false },
    };

    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto n = juce::String (index++);
        auto* source = addInstrument (*project, tag + " src " + n);
        source->midiEffect = c.sourceIsMidiEffect;
        auto* target = addInstrument (*project, tag + " fx " + n);
        target->effect = c.targetIsEffect;
        // The mute serves as a second witness: routing a source into the effect has to lift it,
        // while a cable that does not route must leave it in place.
        target->getTrack()->setMute (true);
        // Only the output side is filled in, as in a saved tree; the rerouting has to manage
        // without input lists.
        source->addOutputConnection ({ source->getId(), target->getId(), c.sourcePort, c.targetPort });

        project->rerouteTracksIntoEffects();

        EXPECT_EQ (source->getTrack()->getOutput().getDestinationTrack() == target->getTrack(), c.expectedRouted);
        EXPECT_EQ (target->getTrack()->isMuted (false), ! c.expectedRouted);
    }
}

TEST_F (ReconnectTest, NodesGetSinksClockGainAndPanBack)
{
    auto* track = addTrack (tag + " keys");
    addBuiltIn (*track, "4osc");
    auto* keys = addLoadedNode (tag + " keys", "4osc", "ambrel");
    // Gain and pan are set while the node has neither plug-in nor track, so they cannot have
    // reached a volume plug-in yet. Finding them there later shows that the reconnection passed
    // them on.
    keys->setGainDb (-6.0f);
    keys->setPan (0.25f);

    auto* connected = static_cast<Pattern*> (project->addNode (std::make_unique<Pattern>()));
    auto* lonely = static_cast<Pattern*> (project->addNode (std::make_unique<Pattern>()));
    connected->addOutputConnection ({ connected->getId(), keys->getId(), 0, 0 });

    project->reconnectNodesAfterLoad();

    // Having a cable decides whether a Pattern gets its note sink. Both patterns are otherwise
    // alike, so the pair isolates that condition.
    EXPECT_TRUE (connected->onNoteEvent != nullptr);
    EXPECT_TRUE (lonely->onNoteEvent == nullptr) << "a Pattern with no cable stays silent";
    EXPECT_EQ (keys->getTrack(), track);
    auto* volume = track->getPluginList().getVolumePlugin();
    ASSERT_NE (volume, nullptr);
    EXPECT_NEAR (volume->getVolumeDb(), -6.0f, 0.01f);
    EXPECT_NEAR (volume->getPan(), 0.25f, 1.0e-6f);
    // The cable was added as an output only, so this input shows that the full reconnection also
    // rebuilds the input lists.
    EXPECT_EQ (keys->getInputs().size(), 1u);
}

TEST_F (ReconnectTest, AReconnectionCompilesThePlaybackGraphOnce)
{
    // A fresh edit: the master track, the bus returns and every wiring step would each rebuild.
    auto* track = addTrack (tag + " keys");
    // The setup gives several steps something to do: a plug-in to bind, an orphaned track to
    // remove, a mixer with a chain to restore and a cable to wire. Each could ask for a recompile
    // of its own.
    addBuiltIn (*track, "4osc");
    addTrack (tag + " orphan");
    auto* keys = addLoadedNode (tag + " keys", "4osc", "ambrel");
    auto* mixer = static_cast<MixerNode*> (project->addNode (std::make_unique<MixerNode>()));
    mixer->setMasteringChain (juce::ValueTree ("MasteringChain"));
    keys->addOutputConnection ({ keys->getId(), mixer->getId(), 0, 0 });
    // With no master track yet, the reconnection has to create it, and that too must fall under
    // the single compile.
    ASSERT_EQ (project->getMasterTrack(), nullptr);

    auto& transport = edit().getTransport();
    // The counter is read after all the setup, so compiles caused by building the edit do not
    // count.
    const int before = transport.getNumPlanCompiles();
    project->reconnectNodesAfterLoad();
    engine::test::pumpMessages (50); // a recompile still queued would run now

    // Exactly one more: zero would leave the old graph playing, and two would mean that a step
    // escaped the batching.
    EXPECT_EQ (transport.getNumPlanCompiles(), before + 1);
    EXPECT_TRUE (transport.isPlayContextActive());
    EXPECT_NE (project->getMasterTrack(), nullptr);
    EXPECT_TRUE (edit().isPlayInStopEnabled());
    // The flag must be down again afterwards, whatever the reconnection held back while it was up.
    EXPECT_FALSE (project->isReconnecting());
}

TEST_F (ReconnectTest, MidiTapsComeBackForPlugInsWhoseMidiIsUsed)
{
    const auto d = describe ("FmtA", "Arp", "a:arp", 11);
    auto* arpTrack = addTrack (tag + " arp");
    auto arp = addHosted (*arpTrack, d);
    auto* synthTrack = addTrack (tag + " synth");
    addBuiltIn (*synthTrack, "4osc");

    auto* hosted = dynamic_cast<engine::ExternalPlugin*> (arp.get());
    // The load is completed by hand before the reconnection: wait until the format holds the
    // request, finish it, then wait until the wrapper has taken the result. A plug-in still
    // loading would have no instance here.
    ASSERT_TRUE (engine::test::waitFor ([&] { return ! formatA->pending.empty(); }));
    formatA->finishLoading (true);
    ASSERT_TRUE (engine::test::waitFor ([&] { return ! hosted->isInitialisingAsync(); }));
    ASSERT_NE (hosted->getAudioPluginInstance(), nullptr);

    auto* arpNode = addLoadedNode (tag + " arp", d.createIdentifierString());
    auto* synthNode = addLoadedNode (tag + " synth", "4osc", "ambrel");
    auto* unusedNode = addLoadedNode (tag + " unused", {});
    // The cable leaves source port 1, not the main audio output 0. It is the use of this output
    // that calls for a tap.
    arpNode->addOutputConnection ({ arpNode->getId(), synthNode->getId(), 1, 0 });
    project->setMidiTap (unusedNode->getId(), nullptr); // a stale entry of an earlier graph

    project->reconnectNodesAfterLoad();

    ASSERT_TRUE (arpNode->producesMidi());
    const auto& taps = project->getMidiTaps();
    // One entry in total, so the stale one for the unused node is gone and the synth, which feeds
    // nothing, has not gained a tap.
    EXPECT_EQ (taps.size(), 1u);
    const auto found = taps.find (arpNode->getId());
    ASSERT_NE (found, taps.end());
    auto& list = arpTrack->getPluginList();
    const int at = list.indexOf (arp.get());
    ASSERT_GE (at, 0);
    // The bounds are asserted first because the indexing through begin() below does no check of
    // its own.
    ASSERT_LT (at + 1, list.size());
    EXPECT_EQ (list.begin()[at + 1], found->second.get()) << "the tap sits right after the plug-in";
    EXPECT_NE (dynamic_cast<MidiTapPlugin*> (found->second.get()), nullptr);
}

//==============================================================================
// Mixer channels

TEST_F (ReconnectTest, MixerChannelsReachTheChannelPlugInsOfTheTracksThatFeedThem)
{
    // port is both the mixer input the cable goes to and the slot number in the channel plug-in of
    // the source's track. expectedGain is the linear factor for volumeDb.
    struct Case
    {
        int port;
        float volumeDb, pan;
        bool muted, soloed;
        float expectedGain;
        bool expectedSends;
    };
    // Gain is 10 to the power of dB / 20: -6 gives 10^-0.3, about 0.501, -20 gives 0.1 and -60
    // gives 0.001. The muted channel still expects its gain of 0.001, because mute is kept apart
    // from the gain. Ports count from 0, so the 8 shown are 0 to 7 and port 9 lies outside them.
    const Case cases[] = {
        { 0, -6.0f, -0.5f, false, false, std::pow (10.0f, -0.3f), true }, // about 0.501
        { 1, -20.0f, 0.0f, false, false, 0.1f, true },
        { 2, 0.0f, 0.25f, false, true, 1.0f, true },
        { 9, -60.0f, 0.0f, true, false, 0.001f, false }, // the quietest a channel goes; beyond the 8 shown: no sends
    };

    project->ensureMasterTrack();
    auto* mixer = static_cast<MixerNode*> (project->addNode (std::make_unique<MixerNode>()));
    std::vector<PluginNode*> sources;
    for (const auto& c : cases)
    {
        auto* source = addInstrument (*project, tag + " ch " + juce::String (c.port));
        connect (*source, 0, *mixer, c.port);
        mixer->setChannelVolume (c.port, c.volumeDb);
        mixer->setChannelPan (c.port, c.pan);
        mixer->setChannelMuted (c.port, c.muted);
        mixer->setChannelSoloed (c.port, c.soloed);
        sources.push_back (source);
    }
    // Settings without a cable are leftovers; the sync is expected to drop this channel, while
    // channel 9, which has a cable, stays.
    mixer->setChannelVolume (5, -12.0f); // a channel no cable uses
    auto* stranded = sources[2]->getTrack();
    stranded->getOutput().setOutputByName ("waveout_gone"); // a device pair that is not there
    // Makes sure the output really leads nowhere, since otherwise the return to the master track
    // below would prove nothing.
    ASSERT_FALSE (stranded->getOutput().resolvesToDevice());

    project->syncMixerChannels();

    EXPECT_EQ (stranded->getOutput().getDestinationTrack(), project->getMasterTrack()) << "a lost output finds the main mix";

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.port);
        auto* track = sources[i]->getTrack();
        // The channel plug-in sits on the source's track, not on the mixer, so every source is
        // looked up through its own track.
        auto* channel = project->getMixerChannelPlugin (track);
        ASSERT_NE (channel, nullptr);
        EXPECT_TRUE (channel->isSlotActive (c.port));
        EXPECT_NEAR (channel->getSlotGain (c.port), c.expectedGain, 1.0e-4f);
        EXPECT_NEAR (channel->getSlotPan (c.port), c.pan, 1.0e-6f);
        EXPECT_EQ (channel->isSlotMuted (c.port), c.muted);
        EXPECT_EQ (channel->isSlotSoloed (c.port), c.soloed);
        // Only port 2 is soloed, but the other tracks have to know about it in order to fall
        // silent, so the flag is expected on all four.
        EXPECT_TRUE (channel->isAnySolo()) << "one channel is soloed, so every source hears of it";

        int sends = 0;
        for (auto* plugin : track->getPluginList())
            if (dynamic_cast<engine::AuxSendPlugin*> (plugin) != nullptr)
                ++sends;
        // A shown channel has two sends, one for each bus return; a channel beyond the shown ones
        // has none.
        EXPECT_EQ (sends, c.expectedSends ? 2 : 0);
    }

    EXPECT_FALSE (mixer->hasChannel (5));
    EXPECT_TRUE (mixer->hasChannel (9));
}

//==============================================================================
// Tracks no node owns, group members that are gone

TEST_F (ReconnectTest, OrphanedTracksGoUnlessTheyHostAPlugInAndStaleGroupMembersAreDropped)
{
    project->ensureMasterTrack();
    // The tag makes the name unique, and the track names below are variations on it, so what
    // happens to each depends on its ending alone.
    const auto loop = tag + "Loop";

    auto* pattern = project->addNode (std::make_unique<Pattern>());
    pattern->name = loop;
    // The plain name, " L1" and the "~" form with " L3" count as the pattern's own tracks and
    // stay. " Lead" shows that a name merely starting the same way is not enough, and " L5" that
    // not every number is accepted.
    for (const auto& name : { loop, loop + " L1", "~" + loop + " L3", loop + " Lead", loop + " L5" })
        addTrack (name);

    // The track's name differs from that of its node, so it can survive only because the node is
    // bound to a plug-in on it.
    auto* keysTrack = addTrack (tag + " keys track");
    addBuiltIn (*keysTrack, "4osc");
    auto* keys = addLoadedNode (tag + " Keys", "4osc", "ambrel");

    addLoadedNode (tag + " Ghost", "4osc-gone", "ambrel"); // unbound: its named track stays
    addTrack (tag + " Ghost");

    // Added after the keys track on purpose: plug-ins are taken in track order, so the Keys node
    // binds to the earlier 4osc and this one is left without an owner. A built-in plug-in does not
    // protect a track from removal.
    auto* oldSynth = addTrack (tag + " old synth");
    addBuiltIn (*oldSynth, "4osc");
    auto* oldHosted = addTrack (tag + " old hosted");
    // This plug-in is not in the known list, so it never loads, and no node refers to it. The
    // track must stay all the same, since hosting an external plug-in is enough.
    addHosted (*oldHosted, describe ("FmtA", "Kept", "a:kept", 3), false);

    auto* group = static_cast<GroupNode*> (project->addNode (std::make_unique<GroupNode>()));
    // An id that belongs to no node, placed between two valid children so that the check of the
    // list also shows that the order of the rest is kept.
    const auto goneId = juce::Uuid().toString();
    group->addChild (keys->getIdText());
    group->addChild (goneId);
    group->addChild (pattern->getIdText());

    project->reconnectNodesAfterLoad();

    // The names are read after the reconnection, which may also have added tracks of its own, such
    // as the two bus returns expected below.
    const auto names = trackNames (edit());
    for (const auto& kept : { juce::String ("~Master"), juce::String ("~BusReturn1"), juce::String ("~BusReturn2"), loop,
                              loop + " L1", "~" + loop + " L3", tag + " keys track", tag + " Ghost", tag + " old hosted" })
        EXPECT_TRUE (names.contains (kept)) << kept;
    for (const auto& removed : { loop + " Lead", loop + " L5", tag + " old synth" })
    {
        EXPECT_FALSE (names.contains (removed)) << removed;
        EXPECT_EQ (logCount ("Removing orphaned track: '" + removed + "'"), 1) << removed;
    }
    EXPECT_EQ (logCount ("Keeping unmatched track '" + tag + " old hosted': it still hosts an external plugin"), 1);

    EXPECT_EQ (group->getChildren(), juce::StringArray (keys->getIdText(), pattern->getIdText()));
    EXPECT_EQ (logCount ("Removed stale group child reference: " + goneId), 1);
}

TEST_F (ReconnectTest, TheFirstMixerHandsItsSavedChainToTheMasterTrack)
{
    // The chain's settings as a Mixer saved them: taken from a live chain with the limiter's
    // ceiling moved, so the restore has something to show.
    project->ensureMasterTrack();
    auto* chain = project->getMasteringChainPlugin();
    ASSERT_NE (chain, nullptr);
    // Starting from the live chain's own state gives both mixers a complete tree, in which a
    // single property is then changed.
    const auto defaults = chain->createStateTree();

    // Order of adding decides which mixer counts as the first, so these two lines must not be
    // swapped.
    auto* first = static_cast<MixerNode*> (project->addNode (std::make_unique<MixerNode>()));
    auto* second = static_cast<MixerNode*> (project->addNode (std::make_unique<MixerNode>()));
    // A ValueTree is a shared reference. Without the copy, the later change for the second mixer
    // would reach the first one's tree as well.
    auto changed = defaults.createCopy();
    changed.setProperty ("hostMasterGainDb", -4.5, nullptr);
    first->setMasteringChain (changed);
    auto other = defaults.createCopy();
    // A clearly different value, +3.0 against -4.5, so the gain read at the end tells which of the
    // two mixers was used.
    other.setProperty ("hostMasterGainDb", 3.0, nullptr);
    second->setMasteringChain (other);

    project->reconnectNodesAfterLoad();

    // The chain is asked for again instead of using the pointer from before, so the check does not
    // rely on the reconnection keeping the same plug-in.
    ASSERT_NE (project->getMasteringChainPlugin(), nullptr);
    EXPECT_NEAR (project->getMasteringChainPlugin()->getHostMasterGainDb(), -4.5f, 1.0e-6f);
    // The message has no tag, and lines from elsewhere may match it too, so only a lower bound can
    // be checked.
    EXPECT_GE (logCount ("Restored mastering chain state from MixerNode"), 1);
}

//==============================================================================
// The whole round trip


TEST (ReconnectRoundTrip, ASavedAndReloadedProjectRendersTheSameSamples)
{
    ProjectEngine env;
    registerOwnPluginTypes (env.engine.getPluginManager());
    constexpr double seconds = 2.0;

    // These variables live outside the block below because they carry everything that passes from
    // the first project to the second: the saved trees and the reference recording.
    double nowMs = 0.0;
    std::vector<juce::ValueTree> savedNodes;
    juce::ValueTree savedEdit;
    juce::AudioBuffer<float> original;

    {
        // The first project is confined to this block, so it is fully gone before the second one
        // is opened on the same engine.
        OrvelProject project (env.engine);
        driveClockFrom (project, nowMs);
        project.ensureMasterTrack();
        auto& edit = *project.getEdit();

        // Pattern -> Keys (four-oscillator synth) -> Echo (delay effect) -> Mixer, built the way
        // the wiring builds it.
        auto* keys = addInstrument (project, "Keys");
        keys->internalType = "ambrel";
        auto synth = engine::test::insertAtStart<engine::FourOscPlugin> (edit, *keys->getTrack(), "4osc");
        ASSERT_NE (synth, nullptr);
        configureForOnsets (*synth);
        keys->setPlugin (synth.get());
        keys->setGainDb (-4.0f);
        keys->setPan (-0.3f);

        auto* echo = addInstrument (project, "Echo");
        echo->internalType = "delay";
        echo->effect = true;
        auto delay = engine::test::insertAtStart<engine::Plugin> (edit, *echo->getTrack(), "delay");
        ASSERT_NE (delay, nullptr);
        echo->setPlugin (delay.get());

        auto* mixer = project.addNode (std::make_unique<MixerNode>());
        auto* pattern = static_cast<Pattern*> (project.addNode (std::make_unique<Pattern>()));
        // Six notes start at 0.0, 0.5 and so on up to 2.5, with pitches 57, 59, 61, 63, 65 and 67.
        // As each pitch is different, a lost or shifted note changes the samples.
        for (int i = 0; i < 6; ++i)
            pattern->addNote (makeNote (i * 0.5, 0.25, 57 + 2 * i));

        connect (*pattern, 0, *keys, 0);
        connect (*keys, 0, *echo, 0);
        connect (*echo, 0, *mixer, 0);
        // The cable and the track routing are set separately here. After reopening, the routing
        // into the effect has to follow from the saved cable again.
        project.routeTrackToTrack (keys->getTrack(), echo->getTrack());
        project.routeTrackToOutput (echo->getTrack());
        project.wireUpPattern (pattern);
        project.rebuildPlaybackGraph();

        // Rendered before anything is saved, so the recording shows the project as it was built.
        original = renderAt120 (project, nowMs, seconds);

        // A save puts the mastering chain's settings into the Mixer node's tree.
        static_cast<MixerNode*> (mixer)->setMasteringChain (project.getMasteringChainPlugin()->createStateTree());
        // This has to follow the setMasteringChain() call, or the mixer's tree would be saved
        // without the chain's settings.
        for (const auto& node : project.getNodes())
            savedNodes.push_back (node->saveState());
        // A deep copy, so nothing that happens to the edit while the project closes can change the
        // saved state.
        savedEdit = edit.getState().createCopy();
    }

    // Two silent recordings would also be equal, so the comparison at the end is worth something
    // only if this one has sound.
    ASSERT_GT (original.getMagnitude (0, original.getNumSamples()), 0.01f) << "the original must sound";

    // Reopen: the edit from its saved state (the engine's temporary edit file is where a new
    // project's edit comes from), the nodes from their saved trees, then the reconnection.
    const auto editFile = env.engine.getTemporaryFileManager().getTempFile ("Untitled.tracktionedit");
    // The file must be in place before the project below is constructed, because its edit is read
    // from there.
    ASSERT_TRUE (editFile.replaceWithText (savedEdit.toXmlString()));

    // The clock starts from zero again, so both renders see the same times.
    nowMs = 0.0;
    OrvelProject reopened (env.engine);
    driveClockFrom (reopened, nowMs);
    for (const auto& tree : savedNodes)
    {
        // The nodes come back in the order they were saved. A node that cannot be created stops
        // the test here and prints its tree, instead of surfacing later as a difference in sound.
        auto node = CompositionNode::createFromState (tree);
        ASSERT_NE (node, nullptr) << tree.toXmlString();
        reopened.addNode (std::move (node));
    }

    reopened.reconnectNodesAfterLoad();

    for (const auto& node : reopened.getNodes())
    {
        if (auto* pluginNode = dynamic_cast<PluginNode*> (node.get()))
        {
            // A plug-in that failed to bind is reported by the node's name, which says more than a
            // sample difference would.
            EXPECT_NE (pluginNode->getPlugin(), nullptr) << pluginNode->name;
        }
    }

    const auto again = renderAt120 (reopened, nowMs, seconds);

    ASSERT_EQ (again.getNumSamples(), original.getNumSamples());
    // The tolerance is exactly zero: every sample must be the same, so even a slight change in
    // gain, pan, routing or timing from the save and reload fails. The lengths are asserted equal
    // first so that the comparison covers the whole of both recordings.
    EXPECT_EQ (largestSampleDifference (original, again), 0.0f);
}

} // namespace
} // namespace orvel::test::reconnectAfterLoadTest
