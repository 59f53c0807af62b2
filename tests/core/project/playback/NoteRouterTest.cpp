/*
 * Sends single notes into small node graphs and checks who receives them, both through the
 * router's table (routeNoteEvent) and through the slow walk (routeNoteEventSlow). Tests wire the
 * graph by hand, then route a note with an output port, where -1 asks for no particular one, and a
 * starting hop count. Instruments are checked by taking the note-ons from their tracks, which also
 * empties them for the next round, while transformers write to the fixture's log. Loops over both
 * route methods demand the same result from each.
 */
#include "core/project/ProjectTestSupport.h"
#include "composition/nodes/io/MidiOutputTestSupport.h"
#include "composition/nodes/PluginNodeTestSupport.h"
#include "helpers/RoutingScenario.h"

#include "composition/nodes/GroupInputNode.h"
#include "composition/nodes/GroupOutputNode.h"
#include "composition/nodes/io/MidiOutputNode.h"
#include "composition/nodes/io/MidiSplitterNode.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "core/seams/EnvelopeTrigger.h"
#include "engine/model/Edit.h"

#include <gtest/gtest.h>

namespace orvel::test::noteRouterTest
{
namespace
{

// A fresh engine and project for each test. The log is shared by the transformers a test creates,
// so its order is the order of delivery across them.
struct NoteRouterTest : ::testing::Test
{
    // Declared before the project, which is built on this engine, so it is also destroyed after
    // it.
    ProjectEngine env;
    std::unique_ptr<OrvelProject> project = std::make_unique<OrvelProject> (env.engine);
    juce::StringArray log;

    // Makes a transformer that logs what reaches it and, with semitones set, transposes it. It
    // comes without cables; the caller connects it.
    LoggingTransformer* addTransformer (const juce::String& name, int semitones = 0)
    {
        auto node = std::make_unique<LoggingTransformer> (log, semitones);
        node->name = name;
        // Ownership passes to the project here, so the returned pointer is good only until the
        // node is removed, for instance by removeAllNodes().
        auto* added = static_cast<LoggingTransformer*> (project->addNode (std::move (node)));
        // The sink leads the transformer's own notes back into the project's routing; without it a
        // note would be logged but go no further.
        added->onNoteEvent = project->makeNoteSink (*added);
        return added;
    }

    /** A chain source -> n links -> instrument; links are Transformers or pass-through MIDI effects. */
    engine::AudioTrack* chain (CompositionNode& source, int links, bool transformers)
    {
        // Always the node the next cable starts from. With no links it is still the source, which
        // would then be wired straight to the instrument.
        CompositionNode* previous = &source;
        for (int i = 0; i < links; ++i)
        {
            // The cast gives both branches of the conditional one common pointer type.
            CompositionNode* link = transformers ? static_cast<CompositionNode*> (addTransformer ("T" + juce::String (i)))
                                                 : addPassThrough (*project, "M" + juce::String (i));
            connect (*previous, 0, *link, 0);
            previous = link;
        }
        // The closing instrument is not one of the links, so reaching it takes one delivery step
        // more than their number.
        auto* end = addInstrument (*project, "End");
        connect (*previous, 0, *end, 0);
        return end->getTrack();
    }
};

//==============================================================================
TEST_F (NoteRouterTest, FirstNoteBuildsTheTableAndAGraphChangeRebuildsIt)
{
    auto* source = addPassThrough (*project, "Source");
    auto* a = addInstrument (*project, "A");
    connect (*source, 0, *a, 0);
    auto& router = project->getNoteRouter();
    // Adding and wiring nodes does not build the table; the generation stays 0 until a note is
    // routed.
    EXPECT_EQ (router.getLastBuiltGeneration(), 0);

    project->routeNoteEvent (source, noteOn (60), -1, 0);
    EXPECT_EQ (router.getLastBuiltGeneration(), project->getRoutingGeneration().load());
    EXPECT_EQ (takeNoteOns (*a->getTrack()), std::vector<int> { 60 });

    // A source and a cable added after the build are served by their first note.
    auto* late = addPassThrough (*project, "Late");
    auto* b = addInstrument (*project, "B");
    connect (*late, 0, *b, 0);
    // findEntry only looks the source up and does not bring the table up to date, so the new
    // source is absent until its first note.
    EXPECT_EQ (router.findEntry (late), nullptr);
    project->routeNoteEvent (late, noteOn (61), -1, 0);
    ASSERT_NE (router.findEntry (late), nullptr);
    EXPECT_EQ (router.findEntry (late)->targets.size(), 1u);
    EXPECT_EQ (takeNoteOns (*b->getTrack()), std::vector<int> { 61 });
}

TEST_F (NoteRouterTest, HopCountOfTheCallDecidesHowFarANoteGoes)
{
    auto* source = addPassThrough (*project, "Source");
    auto* t = addTransformer ("T");
    auto* end = addInstrument (*project, "End");
    connect (*source, 0, *t, 0);
    connect (*t, 0, *end, 0);

    struct Case
    {
        int hops;
        bool transformerReceives, endReceives;
    };
    // A step is served from a hop count of 16 at most. Starting at 15, the transformer is reached
    // from 15 and the instrument from 16. Starting at 16, the instrument would need a step from 17
    // and gets nothing. Starting at 17, even the first step is refused.
    for (const auto& c : { Case { 15, true, true }, Case { 16, true, false }, Case { 17, false, false } })
    {
        SCOPED_TRACE (c.hops);
        log.clear();
        project->routeNoteEvent (source, noteOn (60), -1, c.hops);
        EXPECT_EQ (log.size(), c.transformerReceives ? 1 : 0);
        EXPECT_EQ (takeNoteOns (*end->getTrack()).size(), c.endReceives ? 1u : 0u);
    }
}

// The same limit met by length instead of by a starting count. The first link is reached from hop
// 0 and the sixteenth from 15, which leaves the step from 16 for the instrument; a seventeenth
// link uses that one up. Transformers and pass-through effects cost one hop each.
TEST_F (NoteRouterTest, SixteenLinksDeliverASeventeenthDoesNot)
{
    struct Case
    {
        bool transformers;
        int links;
        bool delivered;
    };
    for (const auto& c : { Case { true, 16, true }, Case { true, 17, false }, Case { false, 16, true }, Case { false, 17, false } })
    {
        SCOPED_TRACE (juce::String (c.transformers ? "Transformers " : "MIDI effects ") + juce::String (c.links));
        // Ends the life of the previous round's nodes, so source and end are fetched anew in each
        // round.
        project->removeAllNodes();
        auto* source = addPassThrough (*project, "Source");
        auto* end = chain (*source, c.links, c.transformers);

        project->routeNoteEvent (source, noteOn (60), -1, 0);
        EXPECT_EQ (takeNoteOns (*end).size(), c.delivered ? 1u : 0u);
    }
}

TEST_F (NoteRouterTest, SplitterChainsCountTheirHopsToo)
{
    for (const auto& [links, delivered] : { std::pair { 16, true }, std::pair { 17, false } })
    {
        SCOPED_TRACE (links);
        project->removeAllNodes();
        auto* source = addPassThrough (*project, "Source");
        CompositionNode* previous = source;
        for (int i = 0; i < links; ++i)
        {
            // No port channel is set, so this relies on port 0 of a new splitter letting the test
            // note through.
            auto* splitter = project->addNode (std::make_unique<MidiSplitterNode>());
            connect (*previous, 0, *splitter, 0);
            previous = splitter;
        }
        auto* end = addInstrument (*project, "End");
        connect (*previous, 0, *end, 0);

        project->routeNoteEvent (source, noteOn (60), -1, 0);
        EXPECT_EQ (takeNoteOns (*end->getTrack()).size(), delivered ? 1u : 0u);
    }
}

// Without a hop limit this note would circle between the two transformers forever.
TEST_F (NoteRouterTest, TransformerCycleEndsAtTheHopLimit)
{
    auto* source = addPassThrough (*project, "Source");
    auto* ping = addTransformer ("Ping");
    auto* pong = addTransformer ("Pong");
    connect (*source, 0, *ping, 0);
    connect (*ping, 0, *pong, 0);
    connect (*pong, 0, *ping, 0);

    project->routeNoteEvent (source, noteOn (60), -1, 0);

    // Each pass is one hop deeper; the last one served is the step from hop count 16.
    ASSERT_EQ (log.size(), NoteRouter::maxHops + 1);
    // Ping is entered first, so even entries are Ping's: entry 0 is Ping at hop 1, entry 1 Pong at
    // hop 2, and entry 16 Ping at hop 17.
    for (int i = 0; i < log.size(); ++i)
        EXPECT_EQ (log[i], juce::String (i % 2 == 0 ? "Ping" : "Pong") + " on 60 hop " + juce::String (i + 1));
    EXPECT_EQ (NoteRouter::getCurrentHopCount(), 0) << "restored after the outermost call";

    // Notes a Transformer sends outside a delivery (from its tick) start afresh.
    log.clear();
    // Calls the sink directly, as a tick would. The full number of deliveries shows that the count
    // began at 0 again and did not carry on from the note before.
    ping->onNoteEvent (noteOn (61));
    EXPECT_EQ (log.size(), NoteRouter::maxHops + 1);
}

TEST_F (NoteRouterTest, CycleOfPassThroughNodesEnds)
{
    auto* source = addPassThrough (*project, "Source");
    auto* m1 = addPassThrough (*project, "M1");
    auto* m2 = addPassThrough (*project, "M2");
    connect (*source, 0, *m1, 0);
    connect (*m1, 0, *m2, 0);
    connect (*m2, 0, *m1, 0);

    project->routeNoteEvent (source, noteOn (60), -1, 0);
    // The nodes take turns, so only the sum is fixed by the limit; the source's own activity is
    // left out.
    EXPECT_EQ (m1->getActivityCount() + m2->getActivityCount(), NoteRouter::maxHops + 1);
}

//==============================================================================
TEST_F (NoteRouterTest, PerLaneRoutingSendsEachLaneOutOfItsOwnPort)
{
    // Both kinds of source with per-lane routing are wired to the same three instruments, one for
    // each port, so one set of checks serves both.
    auto* pattern = static_cast<Pattern*> (project->addNode (std::make_unique<Pattern>()));
    auto* rhythm = static_cast<Rhythm*> (project->addNode (std::make_unique<Rhythm>()));
    std::vector<PluginNode*> byPort;
    for (int port = 0; port < 3; ++port)
    {
        byPort.push_back (addInstrument (*project, "Lane" + juce::String (port)));
        connect (*pattern, port, *byPort.back(), 0);
        connect (*rhythm, port, *byPort.back(), 0);
    }

    struct Case
    {
        CompositionNode* source;
        int routing;
        std::vector<int> receivingPorts;
    };
    // The note belongs to lane 2. Routing 1 sends it out of port 2 alone, and routing 0 sends it
    // out of all three ports.
    const Case cases[] = { { pattern, 1, { 2 } }, { pattern, 0, { 0, 1, 2 } }, { rhythm, 1, { 2 } }, { rhythm, 0, { 0, 1, 2 } } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.source->name + " routing " + juce::String (c.routing));
        // This changes a field and no cable, so a table built in an earlier round has to obey the
        // new routing as well.
        if (c.source == pattern)
            pattern->states[0].outputRouting = c.routing;
        else
            rhythm->states[0].outputRouting = c.routing;

        // Pointers to member functions, so the table and the slow walk run through the same
        // checks.
        for (auto route : { &OrvelProject::routeNoteEvent, &OrvelProject::routeNoteEventSlow })
        {
            (project.get()->*route) (c.source, noteOn (60, 1, 2), -1, 0);
            std::vector<int> receiving;
            // Visits all three tracks even after a hit, which empties them before the next round.
            for (int port = 0; port < 3; ++port)
                if (! takeNoteOns (*byPort[(size_t) port]->getTrack()).empty())
                    receiving.push_back (port);
            EXPECT_EQ (receiving, c.receivingPorts);
        }
    }
}

TEST_F (NoteRouterTest, SplitterPortsPassOnlyTheirChannel)
{
    auto* source = addPassThrough (*project, "Source");
    auto* splitter = static_cast<MidiSplitterNode*> (project->addNode (std::make_unique<MidiSplitterNode>()));
    // Port 0 is set to 0, which lets channels 1, 3 and 16 through alike; port 1 is set to 3 and
    // passes that channel alone.
    splitter->setPortChannel (0, 0);
    splitter->setPortChannel (1, 3);
    auto* any = addInstrument (*project, "Any");
    auto* three = addInstrument (*project, "Three");
    connect (*source, 0, *splitter, 0);
    connect (*splitter, 0, *any, 0);
    connect (*splitter, 1, *three, 0);

    struct Case
    {
        int channel;
        bool anyPlays, threePlays;
    };
    int passed = 0;
    for (const auto& c : { Case { 1, true, false }, Case { 3, true, true }, Case { 16, true, false } })
        for (auto route : { &OrvelProject::routeNoteEvent, &OrvelProject::routeNoteEventSlow })
        {
            SCOPED_TRACE (c.channel);
            (project.get()->*route) (source, noteOn (60, c.channel), -1, 0);
            ++passed;
            EXPECT_EQ (! takeNoteOns (*any->getTrack()).empty(), c.anyPlays);
            EXPECT_EQ (! takeNoteOns (*three->getTrack()).empty(), c.threePlays);
        }
    // Three channels by two ways of routing make six events. Channel 3 leaves through both ports
    // and still counts once.
    EXPECT_EQ (splitter->getActivityCount(), passed) << "every event through the splitter is counted";
}

TEST_F (NoteRouterTest, GroupBoundaryPassesOnOnlyThroughThePortTheCableEnters)
{
    auto* source = addPassThrough (*project, "Source");
    auto* groupIn = project->addNode (std::make_unique<GroupInputNode>());
    auto* groupOut = project->addNode (std::make_unique<GroupOutputNode>());
    auto* first = addInstrument (*project, "First");
    auto* second = addInstrument (*project, "Second");
    // The cable enters at input 1, so the note may leave the boundary only at output 1, towards
    // the second boundary. The instrument at output 0 must stay silent.
    connect (*source, 0, *groupIn, 1);
    connect (*groupIn, 0, *first, 0);
    connect (*groupIn, 1, *groupOut, 0);
    connect (*groupOut, 0, *second, 0);

    for (auto route : { &OrvelProject::routeNoteEvent, &OrvelProject::routeNoteEventSlow })
    {
        (project.get()->*route) (source, noteOn (60), -1, 0);
        EXPECT_TRUE (takeNoteOns (*first->getTrack()).empty()) << "port 0 of the boundary is another input";
        EXPECT_EQ (takeNoteOns (*second->getTrack()), std::vector<int> { 60 });
    }
}

// A cable into input 1 lets a transformer see a note without taking it in: it is logged as
// observed, adds no activity and is not sent on.
TEST_F (NoteRouterTest, InputPortOneOfATransformerObserves)
{
    auto* source = addPassThrough (*project, "Source");
    auto* t = addTransformer ("T");
    auto* end = addInstrument (*project, "End");
    connect (*source, 0, *t, 1);
    connect (*t, 0, *end, 0);

    project->routeNoteEvent (source, noteOn (64), -1, 0);
    EXPECT_EQ (log, juce::StringArray { "T observes 64" });
    EXPECT_EQ (t->getActivityCount(), 0);
    EXPECT_TRUE (takeNoteOns (*end->getTrack()).empty()) << "an observed note is not passed on";

    log.clear();
    // The source now has two cables to the same node, so one note arrives twice, once to be
    // observed and once to be played; only the second reaches the instrument.
    connect (*source, 0, *t, 0);
    project->routeNoteEvent (source, noteOn (65), -1, 0);
    EXPECT_EQ (log, (juce::StringArray { "T observes 65", "T on 65 hop 1" }));
    EXPECT_EQ (takeNoteOns (*end->getTrack()), std::vector<int> { 65 });
}

TEST_F (NoteRouterTest, MidiProducingInstrumentSkipsItsMidiOutPortUnlessAsked)
{
    // Registers the plugin type, so that the plugin cache can create it by name below.
    env.engine.getPluginManager().createBuiltInType<ShapePlugin>();
    auto& edit = *project->getEdit();

    struct Case
    {
        bool midiEffect;
        int port;
        bool audioTargetServed, midiTargetServed;
    };
    // With port -1 an instrument serves port 0 and leaves out its MIDI port, while a MIDI effect
    // serves both. Naming a port serves exactly that one, the MIDI port included.
    const Case cases[] = { { false, -1, true, false }, { false, 1, false, true }, { false, 0, true, false },
                           { true, -1, true, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.midiEffect ? "MIDI effect" : "instrument") + " port " + juce::String (c.port));
        project->removeAllNodes();

        auto plugin = edit.getPluginCache().createNewPlugin (ShapePlugin::xmlTypeName);
        static_cast<ShapePlugin*> (plugin.get())->midiOut = true;
        auto* source = addInstrument (*project, "Synth");
        source->midiEffect = c.midiEffect;
        source->midiEffectHosting = PluginNode::MidiEffectHosting::ThroughGraph;
        source->setPlugin (plugin);
        // Without MIDI output the instrument would have no port to skip, and the rows would prove
        // nothing.
        ASSERT_TRUE (source->producesMidi());

        auto* onAudioPort = addInstrument (*project, "OnPort0");
        auto* onMidiPort = addInstrument (*project, "OnPort1");
        connect (*source, 0, *onAudioPort, 0);
        connect (*source, 1, *onMidiPort, 0);

        project->routeNoteEvent (source, noteOn (60), c.port, 0);
        EXPECT_EQ (! takeNoteOns (*onAudioPort->getTrack()).empty(), c.audioTargetServed);
        EXPECT_EQ (! takeNoteOns (*onMidiPort->getTrack()).empty(), c.midiTargetServed);
    }
}

TEST_F (NoteRouterTest, MidiEffectOnItsHoldingTrackPlaysAndDoesNotPassOn)
{
    auto* source = addPassThrough (*project, "Source");
    auto* fx = addInstrument (*project, "Fx");
    fx->midiEffect = true;
    auto* end = addInstrument (*project, "End");
    connect (*source, 0, *fx, 0);
    connect (*fx, 0, *end, 0);

    struct Case
    {
        PluginNode::MidiEffectHosting hosting;
        bool fxPlays, passedOn;
    };
    // In the first two settings the effect's own track gets nothing and the note travels on to the
    // next instrument. With ThroughGraph the track plays the note and the router does not pass it
    // on, so exactly one of the two receives it in each row.
    for (const auto& c : { Case { PluginNode::MidiEffectHosting::NotConnected, false, true },
                           Case { PluginNode::MidiEffectHosting::OnInstrumentTrack, false, true },
                           Case { PluginNode::MidiEffectHosting::ThroughGraph, true, false } })
    {
        SCOPED_TRACE ((int) c.hosting);
        // Switched on the same graph with no cable touched, so the routing must follow the setting
        // as it is when the note arrives.
        fx->midiEffectHosting = c.hosting;
        project->routeNoteEvent (source, noteOn (60), -1, 0);
        EXPECT_EQ (! takeNoteOns (*fx->getTrack()).empty(), c.fxPlays);
        EXPECT_EQ (! takeNoteOns (*end->getTrack()).empty(), c.passedOn);
    }
}

TEST_F (NoteRouterTest, MidiOutputNodeSendsTheNoteToItsDevice)
{
    auto provider = std::make_shared<FakeMidiOutputDeviceProvider>();
    provider->plugIn ("synth");
    auto* output = static_cast<MidiOutputNode*> (project->addNode (std::make_unique<MidiOutputNode> (provider)));
    output->setDeviceIdentifier ("synth");
    // Throws away what choosing the device logged, leaving only the note's own bytes to compare.
    provider->log->take();

    auto* source = addPassThrough (*project, "Source");
    auto* t = addTransformer ("Up", 12);
    connect (*source, 0, *t, 0);
    connect (*t, 0, *output, 0);

    project->routeNoteEvent (source, noteOn (60, 3), -1, 0);
    const auto sent = provider->log->takeSent();
    ASSERT_EQ (sent.size(), 1u);
    // Note 60 raised by 12 gives 72, and a velocity of 0.8 gives 101.6, cut to 101. The status
    // byte 0x90 is a note-on for channel 1, although the note entered on channel 3.
    EXPECT_EQ (sent[0], (Bytes { 0x90, 72, (int) (0.8f * 127.0f) }));
}

//==============================================================================
TEST_F (NoteRouterTest, ConnectionsToMissingNodesAreIgnored)
{
    auto* source = addPassThrough (*project, "Source");
    auto* a = addInstrument (*project, "A");
    // A new Uuid matches no node, so this cable leads nowhere. It is added to the source directly,
    // since there is no second node to connect.
    source->addOutputConnection ({ source->getId(), juce::Uuid(), 0, 0 });
    connect (*source, 0, *a, 0);

    for (auto route : { &OrvelProject::routeNoteEvent, &OrvelProject::routeNoteEventSlow })
    {
        (project.get()->*route) (source, noteOn (60), -1, 0);
        EXPECT_EQ (takeNoteOns (*a->getTrack()), std::vector<int> { 60 });
    }
    // The table leaves the dead cable out: of the source's two connections only one becomes a
    // target.
    EXPECT_EQ (project->getNoteRouter().findEntry (source)->targets.size(), 1u);
}

TEST_F (NoteRouterTest, SourceOutsideTheNodeListIsServedByTheSlowWalk)
{
    auto* a = addInstrument (*project, "A");
    // A local node that is never added to the project; its only tie is the outgoing connection it
    // holds itself.
    PluginNode outsider;
    outsider.midiEffect = true;
    outsider.addOutputConnection ({ outsider.getId(), a->getId(), 0, 0 });

    project->routeNoteEvent (&outsider, noteOn (62), -1, 0);
    EXPECT_EQ (takeNoteOns (*a->getTrack()), std::vector<int> { 62 });
    // The note arrived without an entry, and routing it did not create one.
    EXPECT_EQ (project->getNoteRouter().findEntry (&outsider), nullptr);

    // A null source is accepted and delivers nothing. The note taken above left the track empty,
    // so a note found here could only be a new one.
    project->routeNoteEvent (nullptr, noteOn (62), -1, 0);
    EXPECT_TRUE (takeNoteOns (*a->getTrack()).empty());
}

TEST_F (NoteRouterTest, EveryDeliveryStepTellsTheEnvelopeSources)
{
    struct Recorder : EnvelopeTrigger
    {
        void triggerEnvelopes (const juce::String& id, bool on) override { calls.add (id + (on ? " on" : " off")); }
        juce::StringArray calls;
    } recorder;
    // The project is handed a plain pointer to a local object, which is why it is reset at the
    // end: the project belongs to the fixture and outlives this function.
    project->setEnvelopeTrigger (&recorder);

    auto* source = addPassThrough (*project, "Source");
    auto* fx = addPassThrough (*project, "Fx");
    auto* t = addTransformer ("T");
    connect (*source, 0, *fx, 0);
    connect (*fx, 0, *t, 0);

    auto off = noteOn (60);
    off.isNoteOn = false;
    // The note-on goes through the table and the note-off through the slow walk. Both must report
    // the source itself first and then each node in the order the note reaches it.
    project->routeNoteEvent (source, noteOn (60), -1, 0);
    project->routeNoteEventSlow (source, off, -1, 0);

    EXPECT_EQ (recorder.calls, (juce::StringArray { source->getIdText() + " on", fx->getIdText() + " on", t->getIdText() + " on",
                                                    source->getIdText() + " off", fx->getIdText() + " off", t->getIdText() + " off" }));
    project->setEnvelopeTrigger (nullptr);
}

//==============================================================================
TEST_F (NoteRouterTest, SlowWalkDeliversExactlyWhatTheTableDelivers)
{
    // Transformers and instruments keep note state, so each way of routing gets a fresh graph.
    TempFolder settings;
    RoutingScenario first (settings.get()), second (settings.get());

    const auto cached = first.run ([&] (CompositionNode* s, const NoteEvent& e, int port)
                                   { first.project->routeNoteEvent (s, e, port, 0); });
    const auto slow = second.run ([&] (CompositionNode* s, const NoteEvent& e, int port)
                                  { second.project->routeNoteEventSlow (s, e, port, 0); });

    // Joined into one text, so the order of deliveries counts too. Two empty logs would also be
    // equal, which the checks below rule out.
    EXPECT_EQ (cached.joinIntoString ("\n"), slow.joinIntoString ("\n"));
    // The scenario reaches every kind of target it holds.
    for (const auto* expected : { "Up on", "Up on 41 hop 3", "Watcher observes", "Ping on", "Pong on", "A gets 90", "B gets 90" })
        EXPECT_TRUE (cached.joinIntoString ("\n").contains (expected)) << expected;
}

// The switch is an environment variable, so each way of routing runs in a helper process of its
// own. Both are given the same settings folder and must print the same deliveries.
TEST_F (NoteRouterTest, RouteSlowEnvironmentSwitchGivesTheSameDeliveries)
{
    TempFolder settings, runtime;
    const auto folder = settings.get().getFullPathName().toStdString();
    // Gives the helper a temporary runtime directory in place of the user's own.
    const std::map<std::string, std::string> privateRoot { { "XDG_RUNTIME_DIR", runtime.get().getFullPathName().toStdString() } };

    // The last argument names the variable to leave out, so a value inherited from the calling
    // shell cannot turn the table run into a slow one.
    const auto cached = runProcess ({ helperPath(), "route-log", folder }, privateRoot, { "ORVEL_ROUTE_SLOW" });
    auto slowEnv = privateRoot;
    slowEnv["ORVEL_ROUTE_SLOW"] = "";
    const auto slow = runProcess ({ helperPath(), "route-log", folder }, slowEnv);

    ASSERT_EQ (cached.exitCode, 0) << cached.err;
    ASSERT_EQ (slow.exitCode, 0) << slow.err;
    EXPECT_EQ (cached.out.substr (0, 7), "slow=0\n");
    EXPECT_EQ (slow.out.substr (0, 7), "slow=1\n");
    // The first line takes 7 characters with its line break and differs on purpose, so only the
    // text after it is compared.
    EXPECT_EQ (cached.out.substr (7), slow.out.substr (7));
    // Makes sure that real deliveries were printed, since two empty outputs would match as well.
    EXPECT_NE (cached.out.find ("A gets 90"), std::string::npos);
}

} // namespace
} // namespace orvel::test::noteRouterTest
