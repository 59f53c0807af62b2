// MIDI effects as Plugin nodes: where the plug-in sits for each arrangement of cables, the notes
// released when the placement changes, a second pass that changes nothing, the holding track of
// an instrument switched into MIDI-effect mode.

#include "core/project/ConnectionTestSupport.h"
#include "engine/playback/RenderTestSupport.h"

#include "audio/MidiTapPlugin.h"
#include "composition/nodes/GroupInputNode.h"
#include "composition/sources/Pattern.h"
#include "composition/transformers/velocity/VelocityScaler.h"
#include "core/plugins/hosting/MidiEffectHolding.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

#include <algorithm>
#include <map>

namespace orvel::test::midiEffectHostingTest
{
namespace
{

using Hosting = PluginNode::MidiEffectHosting;

// Test fixture with two ways to cable nodes. link() writes only the connection records, so nothing
// moves until the test calls updateAllMidiEffectHosting(); addConnection() and disconnectNodes()
// on the project settle the placement within the call. Whatever the placement, a MIDI effect keeps
// its holdingTrack, the silenced track its plug-in returns to when it can't sit in front of an
// instrument.
struct MidiEffects : ConnectionTest
{
    /** A MIDI effect as the loader makes it: its plug-in alone on a silenced holding track. */
    PluginNode* addMidiEffect (const juce::String& name)
    {
        const auto nodeName = uniqueName (name);
        // The track carries the node's name plus the holding suffix and is silenced before the
        // plug-in goes in at index 0, the place the tests expect to find it in again after each
        // return.
        auto* track = project->appendPluginNodeTrack (nodeName + midiEffectHoldingSuffix);
        silenceHoldingTrack (track);
        auto plugin = edit().getPluginCache().createNewPlugin (MidiMakingPlugin::xmlTypeName);
        track->getPluginList().insertPlugin (plugin, 0);
        auto* node = project->addPluginNodeFor (plugin, track, {}, nodeName, false, 0.0f, 0.0f);
        // The node is marked as a MIDI effect by hand, and its current track is remembered as the
        // one to come back to.
        node->midiEffect = true;
        node->holdingTrack = track;
        return node;
    }

    // Uses a test signal plug-in as the instrument; the audio effect in the placement table is
    // made by the same call with true as a third argument.
    PluginNode* addSynth (const juce::String& name)
    {
        return addPluginNode (name, engine::test::TestSignalPlugin::xmlTypeName);
    }

    /** Links the records only (no wiring); the test then decides the placements itself. */
    static void link (CompositionNode& source, CompositionNode& target, int targetPort = 0)
    {
        connect (source, 0, target, targetPort);
    }

    /** Per channel, the number of All Notes Off messages waiting in the track (taken out). */
    static std::map<int, int> takeAllNotesOff (engine::AudioTrack& track)
    {
        // Draining empties the queue, so a second call counts only what arrived since the first.
        // Tests use that to discard earlier releases before the step they measure. Space for the
        // queue's full capacity is reserved first.
        engine::MidiMessageArray list;
        list.reserve (engine::LiveMidiQueue::capacity);
        track.getLiveMidiQueue().drainInto (list);
        std::map<int, int> perChannel;
        for (int i = 0; i < list.size(); ++i)
            if (const auto m = list.getMessage (i); m.isAllNotesOff())
                ++perChannel[m.getChannel()];
        return perChannel;
    }

    // The expected result for takeAllNotesOff(): everyChannel (2) holds 16 entries of 2. A channel
    // that received nothing has no entry in the counted map, so one missed channel already makes
    // the two maps differ.
    static std::map<int, int> everyChannel (int count)
    {
        std::map<int, int> m;
        for (int channel = 1; channel <= 16; ++channel)
            m[channel] = count;
        return m;
    }

    // Silent means turned down, not muted: a muted track fails this check, and so does one without
    // a volume plug-in. The limit is -99.9 dB.
    static bool isSilentHoldingTrack (engine::AudioTrack& track)
    {
        auto* volume = track.getPluginList().getVolumePlugin();
        return ! track.isMuted (false) && volume != nullptr && volume->getVolumeDb() <= -99.9f;
    }
};

//==============================================================================
TEST_F (MidiEffects, ThePlacementFollowsTheCables)
{
    // Each build function receives the fixture as an argument, so the lambdas in the table capture
    // nothing and all cases run in the same project.
    struct Case
    {
        const char* what;
        // Builds the arrangement; returns the MIDI effects to check with their expected states.
        std::function<std::vector<std::pair<PluginNode*, Hosting>> (MidiEffects&)> build;
    };
    const Case cases[] = {
        { "no cable", [] (MidiEffects& t)
          {
              return std::vector<std::pair<PluginNode*, Hosting>> { { t.addMidiEffect ("Arp"), Hosting::NotConnected } };
          } },
        { "into one instrument", [] (MidiEffects& t)
          {
              auto* arp = t.addMidiEffect ("Arp");
              link (*arp, *t.addSynth ("Keys"));
              return std::vector<std::pair<PluginNode*, Hosting>> { { arp, Hosting::OnInstrumentTrack } };
          } },
        { "into an instrument inside a group", [] (MidiEffects& t)
          {
              // The group input is neither an instrument nor a stop: the search has to go on
              // through it and find Keys as the single target.
              auto* arp = t.addMidiEffect ("Arp");
              auto* in = t.add<GroupInputNode> ("In");
              link (*arp, *in);
              link (*in, *t.addSynth ("Keys"));
              return std::vector<std::pair<PluginNode*, Hosting>> { { arp, Hosting::OnInstrumentTrack } };
          } },
        { "into two instruments", [] (MidiEffects& t)
          {
              // No single track could put the plug-in ahead of both instruments, so it stays on
              // its holding track and its notes travel through the graph.
              auto* arp = t.addMidiEffect ("Arp");
              link (*arp, *t.addSynth ("Keys"));
              link (*arp, *t.addSynth ("Bass"));
              return std::vector<std::pair<PluginNode*, Hosting>> { { arp, Hosting::ThroughGraph } };
          } },
        { "into an audio effect", [] (MidiEffects& t)
          {
              auto* arp = t.addMidiEffect ("Arp");
              link (*arp, *t.addPluginNode ("Verb", "reverb", true));
              return std::vector<std::pair<PluginNode*, Hosting>> { { arp, Hosting::ThroughGraph } };
          } },
        { "a chain of two into one instrument", [] (MidiEffects& t)
          {
              // The effects are returned in cable order, a before b. The position check further
              // down relies on this, as it expects rising indexes in the order of this list.
              auto* a = t.addMidiEffect ("A");
              auto* b = t.addMidiEffect ("B");
              link (*a, *b);
              link (*b, *t.addSynth ("Keys"));
              return std::vector<std::pair<PluginNode*, Hosting>> { { a, Hosting::OnInstrumentTrack }, { b, Hosting::OnInstrumentTrack } };
          } },
        { "a chain of two into a Transformer", [] (MidiEffects& t)
          {
              // What counts is where the chain ends. A leads into another MIDI effect just as in
              // the case above, but no instrument follows B, so both stay on their holding tracks.
              auto* a = t.addMidiEffect ("A");
              auto* b = t.addMidiEffect ("B");
              link (*a, *b);
              link (*b, *t.add<VelocityScaler> ("Vel"));
              return std::vector<std::pair<PluginNode*, Hosting>> { { a, Hosting::ThroughGraph }, { b, Hosting::ThroughGraph } };
          } },
        { "a loop of two", [] (MidiEffects& t)
          {
              // Following these cables never reaches an instrument and never runs out of cables,
              // so this case also requires the search to end by itself.
              auto* a = t.addMidiEffect ("A");
              auto* b = t.addMidiEffect ("B");
              link (*a, *b);
              link (*b, *a);
              return std::vector<std::pair<PluginNode*, Hosting>> { { a, Hosting::ThroughGraph }, { b, Hosting::ThroughGraph } };
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto expected = c.build (*this);
        // link() has only written records up to here; this pass makes the placements being
        // checked.
        project->updateAllMidiEffectHosting();

        std::vector<PluginNode*> onInstrument;
        for (const auto& [node, state] : expected)
        {
            EXPECT_EQ (node->midiEffectHosting, state) << node->name;
            // Asked again after the plug-in has moved, the decision must match the stored state;
            // otherwise a later pass would move it once more.
            EXPECT_EQ (project->resolveMidiEffectHosting (node), state);
            ASSERT_NE (node->holdingTrack, nullptr);
            // Holds for every placement: the holding track survives and stays silent even while
            // its plug-in sits on an instrument's track.
            EXPECT_TRUE (isSilentHoldingTrack (*node->holdingTrack));

            if (state == Hosting::OnInstrumentTrack)
            {
                onInstrument.push_back (node);
                EXPECT_FALSE (node->hostInstrumentNodeId.isNull());
                EXPECT_EQ (node->holdingTrack->getPluginList().indexOf (node->getPlugin()), -1) << "the holding track is empty";
            }
            else
            {
                // NotConnected and ThroughGraph share this branch, since both leave the plug-in
                // first on its own holding track with no host instrument recorded.
                EXPECT_TRUE (node->hostInstrumentNodeId.isNull());
                EXPECT_EQ (node->getTrack(), node->holdingTrack.get());
                EXPECT_EQ (node->holdingTrack->getPluginList().indexOf (node->getPlugin()), 0);
            }
        }

        // MIDI effects on an instrument's track sit just before the instrument, in the order
        // they were placed; only their MIDI taps may follow each of them.
        if (! onInstrument.empty())
        {
            // Only the first effect's host is looked up; the track comparison in the loop below
            // ties the others to the same instrument.
            auto* instrument = dynamic_cast<PluginNode*> (project->findNode (onInstrument[0]->hostInstrumentNodeId));
            ASSERT_NE (instrument, nullptr);
            const auto& list = instrument->getTrack()->getPluginList();
            const int at = list.indexOf (instrument->getPlugin());
            // Starting at -1 lets index 0 pass, while a plug-in absent from the list, also
            // reported as -1, fails the comparison. With A at 0 and a tap at 1, B at 2 still
            // passes.
            int previous = -1;
            for (auto* midiEffect : onInstrument)
            {
                EXPECT_EQ (midiEffect->getTrack(), instrument->getTrack());
                const int index = list.indexOf (midiEffect->getPlugin());
                EXPECT_GT (index, previous);
                previous = index;
            }
            EXPECT_EQ (list.indexOf (onInstrument[0]->getPlugin()), 0);
            for (int i = 0; i < at; ++i)
            {
                auto* p = list[i];
                const bool placedHere = std::any_of (onInstrument.begin(), onInstrument.end(),
                                                     [p] (PluginNode* n) { return n->getPlugin() == p; });
                EXPECT_TRUE (placedHere || dynamic_cast<MidiTapPlugin*> (p) != nullptr) << p->getName();
            }
            EXPECT_GT (at, previous);
        }

        // The next pass covers the whole project, so nodes left over from this case would be
        // placed again along with the new ones.
        project->removeAllNodes();
    }
}

TEST_F (MidiEffects, ASecondInstrumentSendsAllNotesOffAndBringsThePlugInBack)
{
    auto* pattern = add<Pattern> ("Pattern");
    auto* arp = addMidiEffect ("Arp");
    auto* keys = addSynth ("Keys");
    auto* bass = addSynth ("Bass");

    ASSERT_EQ (project->addConnection (pattern, 0, arp, 0), OrvelProject::ConnectionResult::connected);
    ASSERT_EQ (project->addConnection (arp, 0, keys, 0), OrvelProject::ConnectionResult::connected);
    ASSERT_EQ (arp->midiEffectHosting, Hosting::OnInstrumentTrack);
    EXPECT_EQ (arp->getTrack(), keys->getTrack());
    EXPECT_EQ (arp->hostInstrumentNodeId, keys->getId());
    EXPECT_EQ (logCount ("Moved MIDI effect '" + arp->name + "' to instrument track '" + keys->getTrack()->getName() + "'"), 1);
    // Making the connections may already have queued releases on these tracks. They are thrown
    // away so that the counts below belong to the second cable alone.
    takeAllNotesOff (*keys->getTrack());
    takeAllNotesOff (*bass->getTrack());

    ASSERT_EQ (project->addConnection (arp, 0, bass, 0), OrvelProject::ConnectionResult::connected);
    EXPECT_EQ (arp->midiEffectHosting, Hosting::ThroughGraph);
    // The MIDI effect still sat on the Keys track when its notes were released there.
    EXPECT_EQ (takeAllNotesOff (*keys->getTrack()), everyChannel (2));
    // Bass, newly cabled, gets one release per channel; Keys, which also hosted the plug-in until
    // now, gets two.
    EXPECT_EQ (takeAllNotesOff (*bass->getTrack()), everyChannel (1));
    EXPECT_EQ (arp->getTrack(), arp->holdingTrack.get());
    EXPECT_EQ (arp->holdingTrack->getPluginList().indexOf (arp->getPlugin()), 0);
    // Gone from the Keys list as well as present on the holding track: the plug-in was moved, not
    // duplicated.
    EXPECT_EQ (keys->getTrack()->getPluginList().indexOf (arp->getPlugin()), -1);
    EXPECT_TRUE (arp->hostInstrumentNodeId.isNull());
    EXPECT_EQ (logCount ("Moved MIDI effect '" + arp->name + "' back to holding track"), 1);

    // Taking the second cable away puts it back on the Keys track.
    project->disconnectNodes (arp, bass, 0, 0, 0);
    EXPECT_EQ (arp->midiEffectHosting, Hosting::OnInstrumentTrack);
    EXPECT_EQ (arp->getTrack(), keys->getTrack());
}

TEST_F (MidiEffects, RemovingItsInstrumentBringsThePlugInBackToItsHoldingTrack)
{
    auto* pattern = add<Pattern> ("Pattern");
    auto* arp = addMidiEffect ("Arp");
    auto* keys = addSynth ("Keys");
    ASSERT_EQ (project->addConnection (pattern, 0, arp, 0), OrvelProject::ConnectionResult::connected);
    ASSERT_EQ (project->addConnection (arp, 0, keys, 0), OrvelProject::ConnectionResult::connected);
    ASSERT_EQ (arp->midiEffectHosting, Hosting::OnInstrumentTrack);
    // This counted reference keeps the track object alive after the node is removed, so the
    // pointer handed to containsTrack() at the end is still valid.
    const engine::AudioTrack::Ptr keysTrack (keys->getTrack());
    ASSERT_EQ (arp->getTrack(), keysTrack.get());

    project->removeNode (keys);

    // The pattern still feeds the arp, yet the state is NotConnected: only the cables leaving a
    // MIDI effect decide its placement.
    EXPECT_EQ (arp->midiEffectHosting, Hosting::NotConnected);
    ASSERT_NE (arp->holdingTrack, nullptr);
    EXPECT_EQ (arp->getTrack(), arp->holdingTrack.get());
    EXPECT_EQ (arp->holdingTrack->getPluginList().indexOf (arp->getPlugin()), 0);
    EXPECT_TRUE (arp->hostInstrumentNodeId.isNull());
    EXPECT_TRUE (isSilentHoldingTrack (*arp->holdingTrack));
    EXPECT_FALSE (edit().containsTrack (keysTrack.get())) << "the instrument's track went with it";
}

TEST_F (MidiEffects, ASecondPassWithoutChangesDoesNothing)
{
    auto* a = addMidiEffect ("A");
    auto* b = addMidiEffect ("B");
    auto* keys = addSynth ("Keys");
    // An effect without cables takes part too, so the second pass is checked for plug-ins at rest
    // on a holding track as well as for hosted ones.
    auto* lone = addMidiEffect ("Lone");
    link (*a, *b);
    link (*b, *keys);
    project->updateAllMidiEffectHosting();
    ASSERT_EQ (a->midiEffectHosting, Hosting::OnInstrumentTrack);
    ASSERT_EQ (lone->midiEffectHosting, Hosting::NotConnected);
    takeAllNotesOff (*keys->getTrack());
    takeAllNotesOff (*lone->getTrack());

    const auto tracks = edit().getAudioTracks().size();
    // The text stops after the name, so it covers both log messages, the move to an instrument
    // track and the move back.
    const auto moves = logCount ("Moved MIDI effect '" + a->name) + logCount ("Moved MIDI effect '" + b->name);
    const auto plugins = keys->getTrack()->getPluginList().size();
    const auto compilesBefore = compiles();

    project->updateAllMidiEffectHosting();

    EXPECT_EQ (logCount ("Moved MIDI effect '" + a->name) + logCount ("Moved MIDI effect '" + b->name), moves);
    EXPECT_EQ (keys->getTrack()->getPluginList().size(), plugins);
    EXPECT_EQ (edit().getAudioTracks().size(), tracks);
    // An empty map means no channel got an All Notes Off. A pass that released notes without a
    // change would cut off whatever is sounding.
    EXPECT_TRUE (takeAllNotesOff (*keys->getTrack()).empty());
    EXPECT_TRUE (takeAllNotesOff (*lone->getTrack()).empty());
    EXPECT_EQ (compiles(), compilesBefore);
}

TEST_F (MidiEffects, AnInstrumentSwitchedToMidiEffectModeHoldsItselfOnItsOwnTrack)
{
    auto* synth = addSynth ("Seq");
    auto* own = synth->getTrack();
    // Only the flag changes; no holding track is set yet, which is the state
    // ensureMidiEffectHoldingTrack() has to complete.
    synth->midiEffect = true;

    // The track the synth already sits on becomes its holding track, renamed and silenced in
    // place, rather than a new one being made.
    EXPECT_EQ (project->ensureMidiEffectHoldingTrack (synth), own);
    EXPECT_EQ (synth->holdingTrack.get(), own);
    EXPECT_EQ (own->getName(), synth->name + " [MIDI FX]");
    EXPECT_TRUE (isSilentHoldingTrack (*own));

    // Sitting on another node's track it gets a holding track of its own instead.
    auto* keys = addSynth ("Keys");
    auto* stray = addMidiEffect ("Stray");
    // Sets up by hand a node that remembers no holding track and whose track belongs to Keys.
    // Reusing that track as above would rename and silence the Keys instrument.
    stray->holdingTrack = nullptr;
    stray->setTrack (keys->getTrack());
    auto* holding = project->ensureMidiEffectHoldingTrack (stray);
    ASSERT_NE (holding, nullptr);
    EXPECT_NE (holding, keys->getTrack());
    EXPECT_EQ (keys->getTrack()->getName(), keys->name) << "another node's track keeps its name";
    EXPECT_FALSE (isSilentHoldingTrack (*keys->getTrack()));
}

} // namespace
} // namespace orvel::test::midiEffectHostingTest
