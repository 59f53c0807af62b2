/*
 * Delivers a note event to the nodes connected behind a source. A delivery finds the source's
 * targets, either in a table keyed by node pointer or by walking its connections, drops those the
 * source's filters rule out, and hands the rest to one dispatch by target kind. Pass-through kinds
 * come back into the delivery with the hop count raised, so a chain runs depth first: a target and
 * what it forwards at once are finished before the next target starts. The graph lock guards the
 * table, the raw pointers in it and the depth counter that bars a rebuild during a walk.
 */
#include "core/project/playback/NoteRouter.h"

#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/GroupInputNode.h"
#include "composition/nodes/GroupOutputNode.h"
#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/samples/Slicer.h"
#include "audio/instruments/GranularPlugin.h"
#include "audio/instruments/SlicerPlugin.h"
#include "composition/nodes/io/MidiOutputNode.h"
#include "composition/nodes/io/MidiSplitterNode.h"
#include "composition/nodes/io/OscOutputNode.h"
#include "composition/sources/Pattern.h"
#include "composition/nodes/PluginNode.h"
#include "composition/sources/Rhythm.h"
#include "composition/transformers/Transformer.h"
#include "core/seams/EnvelopeTrigger.h"
#include "core/project/OrvelProject.h"

#include <cmath>
#include <cstdlib>

namespace orvel
{

namespace
{
// Transformer calls take no hop argument, so the count travels beside the call, separately for
// each thread.
thread_local int currentHopCount = 0;

/** Makes a hop count current for the length of a call into a Transformer. */
struct CurrentHopScope
{
    // Keeps the outer count, since a Transformer's output can reach another Transformer before the
    // first call has returned.
    explicit CurrentHopScope (int hops) noexcept : previous (currentHopCount) { currentHopCount = hops; }
    ~CurrentHopScope() { currentHopCount = previous; }
    CurrentHopScope (const CurrentHopScope&) = delete;
    CurrentHopScope& operator= (const CurrentHopScope&) = delete;
    const int previous;
};

// Counts a walk over targets while it lasts. The destructor undoes the count on every way out; a
// count left above zero would stop route from ever rebuilding the table.
struct DepthScope
{
    explicit DepthScope (int& d) noexcept : depth (d) { ++depth; }
    ~DepthScope() { --depth; }
    DepthScope (const DepthScope&) = delete;
    DepthScope& operator= (const DepthScope&) = delete;
    int& depth;
};

struct UuidHash
{
    size_t operator() (const juce::Uuid& id) const noexcept { return (size_t) id.hash(); }
};

// Asked anew for each delivery, so a change of active state or of its routing takes effect without
// a table rebuild.
bool routesPerLane (const Pattern* pattern, const Rhythm* rhythm)
{
    if (pattern != nullptr)
        return pattern->states[(size_t) pattern->getActiveState()].outputRouting == 1;
    if (rhythm != nullptr)
        return rhythm->states[(size_t) rhythm->getActiveState()].outputRouting == 1;
    return false;
}

// Sets at most one typed pointer, the one matching the kind; groupBoundary and none use just the
// node. The static casts rely on classify having tested for the same type, so a new kind needs a
// branch here, in classify and in serve.
NoteRouter::RouteTarget makeTarget (CompositionNode& node, const NodeConnection& connection)
{
    NoteRouter::RouteTarget target;
    target.node = &node;
    target.kind = NoteRouter::classify (node);
    target.sourcePort = connection.sourcePort;
    target.targetPort = connection.targetPort;

    if (target.kind == NoteRouter::TargetKind::plugin)
        target.plugin = static_cast<PluginNode*> (&node);
    else if (target.kind == NoteRouter::TargetKind::transformer)
        target.transformer = static_cast<Transformer*> (&node);
    else if (target.kind == NoteRouter::TargetKind::midiOutput)
        target.midiOutput = static_cast<MidiOutputNode*> (&node);
    else if (target.kind == NoteRouter::TargetKind::splitter)
        target.splitter = static_cast<MidiSplitterNode*> (&node);
    else if (target.kind == NoteRouter::TargetKind::oscOutput)
        target.oscOutput = static_cast<OscOutputNode*> (&node);
    else if (target.kind == NoteRouter::TargetKind::slicer)
        target.slicer = static_cast<Slicer*> (&node);
    else if (target.kind == NoteRouter::TargetKind::granular)
        target.granular = static_cast<Granular*> (&node);

    return target;
}
/** A note for a sample player: a short message on channel 1 whatever the event's channel. */
juce::MidiMessage toSamplePlayerMessage (const NoteEvent& event) noexcept
{
    if (! event.isNoteOn)
        return juce::MidiMessage::noteOff (1, juce::jlimit (0, 127, event.pitch), (juce::uint8) 0);
    // Truncates: 0.8 gives 101.6 and so velocity 101. NaN and infinity become 0, because
    // converting them to int is undefined.
    const float scaled = event.velocity * 127.0f;
    const int velocity = std::isfinite (scaled) ? juce::jlimit (0, 127, (int) scaled) : 0;
    return juce::MidiMessage::noteOn (1, juce::jlimit (0, 127, event.pitch), (juce::uint8) velocity);
}
} // namespace

//==============================================================================
NoteRouter::NoteRouter (OrvelProject& owner) : project (owner)
{
    // With one entry per bucket allowed, the reserve in rebuild makes room for all nodes, so
    // inserting them causes no rehash.
    table.max_load_factor (1.0f);
}

int NoteRouter::getCurrentHopCount() noexcept
{
    return currentHopCount;
}

bool NoteRouter::isSlowRoutingForced()
{
    // Read once, so later changes to the environment have no effect. Only presence counts: a value
    // of "0" forces the slow walk too.
    static const bool forced = std::getenv ("ORVEL_ROUTE_SLOW") != nullptr;
    return forced;
}

// The first match wins, so the order matters for a node that fits several tests. The chain of
// casts is costly enough that the table stores its result.
NoteRouter::TargetKind NoteRouter::classify (const CompositionNode& node) noexcept
{
    if (dynamic_cast<const PluginNode*> (&node) != nullptr)
        return TargetKind::plugin;
    if (dynamic_cast<const Transformer*> (&node) != nullptr)
        return TargetKind::transformer;
    if (dynamic_cast<const GroupInputNode*> (&node) != nullptr || dynamic_cast<const GroupOutputNode*> (&node) != nullptr)
        return TargetKind::groupBoundary;
    if (dynamic_cast<const MidiSplitterNode*> (&node) != nullptr)
        return TargetKind::splitter;
    if (dynamic_cast<const MidiOutputNode*> (&node) != nullptr)
        return TargetKind::midiOutput;
    if (dynamic_cast<const OscOutputNode*> (&node) != nullptr)
        return TargetKind::oscOutput;
    if (dynamic_cast<const Slicer*> (&node) != nullptr)
        return TargetKind::slicer;
    if (dynamic_cast<const Granular*> (&node) != nullptr)
        return TargetKind::granular;
    return TargetKind::none;
}

NoteRouter::RouteTarget NoteRouter::makeTargetFor (CompositionNode& node, const NodeConnection& connection) const
{
    auto target = makeTarget (node, connection);
    // The player found here stays in the table until the next build, so a player made or replaced
    // later is seen only once the routing generation moves. A missing player, or one of another
    // type, gives null.
    if (target.kind == TargetKind::slicer)
        target.slicerPlayer = dynamic_cast<SlicerPlugin*> (project.findSamplePlayer (node.getId()));
    else if (target.kind == TargetKind::granular)
        target.granularPlayer = dynamic_cast<GranularPlugin*> (project.findSamplePlayer (node.getId()));
    return target;
}

// The pointer holds only until the next rebuild or clear. No rebuild happens here, so the entry
// can be older than the graph.
const NoteRouter::RouteEntry* NoteRouter::findEntry (const CompositionNode* source) const
{
    const auto found = table.find (source);
    return found != table.end() ? &found->second : nullptr;
}

//==============================================================================
void NoteRouter::clear()
{
    // Must not be called from inside a delivery, whose walk holds a reference into the table.
    table.clear();
    lastBuiltGeneration.store (0);
}

void NoteRouter::rebuild()
{
    auto& generation = project.getRoutingGeneration();

    // A cheap way out when nothing has changed; the test is repeated under the lock because
    // another thread may have built the table in the meantime.
    if (generation.load() == lastBuiltGeneration.load())
        return;

    const juce::ScopedLock lock (project.getGraphLock());

    // Read before the graph and stored after the build. If the generation goes from 7 to 8
    // meanwhile, 7 is stored and the next fresh delivery builds again.
    const auto builtFrom = generation.load();
    if (builtFrom == lastBuiltGeneration.load())
        return;

    table.clear();

    const auto& nodes = project.getNodes();
    // Spares a search of the node list for each connection.
    std::unordered_map<juce::Uuid, CompositionNode*, UuidHash> byId;
    byId.reserve (nodes.size());
    for (const auto& node : nodes)
        byId.emplace (node->getId(), node.get());

    table.reserve (nodes.size());

    for (const auto& node : nodes)
    {
        RouteEntry entry;
        entry.asPattern = dynamic_cast<Pattern*> (node.get());
        entry.asRhythm = dynamic_cast<Rhythm*> (node.get());
        entry.asPlugin = dynamic_cast<PluginNode*> (node.get());
        entry.asSplitter = dynamic_cast<MidiSplitterNode*> (node.get());

        const auto& outputs = node->getOutputs();
        entry.targets.reserve (outputs.size());

        // A connection whose target is not among the nodes is left out, as in the slow walk.
        for (const auto& connection : outputs)
            if (const auto found = byId.find (connection.targetId); found != byId.end())
                entry.targets.push_back (makeTargetFor (*found->second, connection));

        table.emplace (node.get(), std::move (entry));
    }

    lastBuiltGeneration.store (builtFrom);
}

//==============================================================================
NoteRouter::SourceFilters NoteRouter::filtersFor (const PluginNode* asPlugin, const Pattern* asPattern,
                                                  const Rhythm* asRhythm, const MidiSplitterNode* asSplitter)
{
    // Built for each delivery from current node settings; the table keeps only the cast pointers.
    SourceFilters filters;
    filters.splitter = asSplitter;
    filters.perLane = routesPerLane (asPattern, asRhythm);
    // The MIDI a playing instrument produces comes back through its MIDI tap, not from here.
    filters.excludeMidiOutPort = asPlugin != nullptr && ! asPlugin->midiEffect && asPlugin->producesMidi();
    return filters;
}

// The tests add up: with per-lane routing, an event of lane 1 sent to port 2 reaches nothing.
bool NoteRouter::skips (const SourceFilters& filters, const RouteTarget& target, const NoteEvent& event, int port) noexcept
{
    if (filters.perLane && target.sourcePort != event.outputIndex)
        return true;
    if (filters.splitter != nullptr && ! filters.splitter->portAcceptsChannel (target.sourcePort, event.channel))
        return true;
    // Applies only to deliveries to all ports; one that names port 1 still goes through.
    if (port == -1 && filters.excludeMidiOutPort && target.sourcePort == 1)
        return true;
    if (port >= 0 && port != target.sourcePort)
        return true;
    return false;
}

// Runs once per delivery step, even when the source has no targets, and for pass-through nodes as
// well, since each becomes a source in its turn.
void NoteRouter::tellModulation (const CompositionNode& source, const NoteEvent& event)
{
    if (auto* trigger = project.getEnvelopeTrigger())
        trigger->triggerEnvelopes (source.getIdText(), event.isNoteOn);
}

// Expects the graph lock held and the caller's DepthScope in place, so that the nested route calls
// below leave the table alone.
void NoteRouter::serve (const RouteTarget& target, const NoteEvent& event, int hops)
{
    switch (target.kind)
    {
        case TargetKind::plugin:
        {
            auto* plugin = target.plugin;
            plugin->receiveNoteEvent (event);

            // A MIDI effect that is not played on its own holding track passes the note on.
            if (plugin->midiEffect && plugin->midiEffectHosting != PluginNode::MidiEffectHosting::ThroughGraph)
                route (target.node, event, -1, hops + 1);
            break;
        }

        // The scope ends with the call: what a Transformer sends later, outside any such call,
        // starts from hop count 0.
        case TargetKind::transformer:
        {
            // What the Transformer sends at once continues from this hop count (its sink reads it).
            const CurrentHopScope current (hops + 1);
            if (target.targetPort == 1)
                target.transformer->observe (event);
            else
                target.transformer->receiveNoteEvent (event);
            break;
        }

        case TargetKind::midiOutput:
            target.midiOutput->sendNoteEvent (event);
            break;

        // The input port becomes the output port: a cable entering port 2 continues through the
        // connections that leave from port 2.
        case TargetKind::groupBoundary:
            // Through a group's edge, on to the nodes behind the port this cable enters.
            route (target.node, event, target.targetPort, hops + 1);
            break;

        // Sent on to all ports; the channel filter then picks among them, with the splitter as
        // source. The relaxed count orders no other data.
        case TargetKind::splitter:
            target.splitter->activityCount.fetch_add (1, std::memory_order_relaxed);
            route (target.node, event, -1, hops + 1);
            break;

        case TargetKind::oscOutput:
            target.oscOutput->sendNoteEvent (event);
            break;

        // Activity is counted even while there is no player to sound the note.
        case TargetKind::slicer:
            target.slicer->countNoteActivity (event);
            if (target.slicerPlayer != nullptr)
                target.slicerPlayer->pushMidi (toSamplePlayerMessage (event));
            break;

        case TargetKind::granular:
            target.granular->countNoteActivity (event);
            if (target.granularPlayer != nullptr)
                target.granularPlayer->pushMidi (toSamplePlayerMessage (event));
            break;

        case TargetKind::none:
            break;
    }
}

//==============================================================================
void NoteRouter::route (CompositionNode* source, const NoteEvent& event, int port, int hops)
{
    // Hops 0 to 16 pass, so a cycle of splitters ends after 17 steps.
    if (hops > maxHops || source == nullptr)
        return;

    if (isSlowRoutingForced())
    {
        routeSlow (source, event, port, hops);
        return;
    }

    // Held until the last target is served. Nested deliveries take it again on the same thread,
    // which a JUCE critical section allows.
    const juce::ScopedLock lock (project.getGraphLock());

    // A delivery nested in another (a Transformer's output, a pass-through node) walks the table
    // its outer delivery brought up to date; rebuilding here would pull it from under that walk.
    if (deliveryDepth == 0)
        rebuild();

    // A miss can occur in a nested step, when a node was added after the outer delivery brought
    // the table up to date.
    const auto found = table.find (source);
    if (found == table.end())
    {
        routeSlowLocked (source, event, port, hops);
        return;
    }

    const auto& entry = found->second;
    tellModulation (*source, event);
    const auto filters = filtersFor (entry.asPlugin, entry.asPattern, entry.asRhythm, entry.asSplitter);

    // Raised before the first target is served, so that a nested route cannot rebuild the table
    // and invalidate entry.
    const DepthScope depth (deliveryDepth);
    for (const auto& target : entry.targets)
        if (! skips (filters, target, event, port))
            serve (target, event, hops);
}

void NoteRouter::routeSlow (CompositionNode* source, const NoteEvent& event, int port, int hops)
{
    if (hops > maxHops || source == nullptr)
        return;

    const juce::ScopedLock lock (project.getGraphLock());
    routeSlowLocked (source, event, port, hops);
}

// Needs the graph lock. Depth is raised here too, because the targets served can call route, which
// would otherwise take itself for an outermost delivery.
void NoteRouter::routeSlowLocked (CompositionNode* source, const NoteEvent& event, int port, int hops)
{
    if (hops > maxHops || source == nullptr)
        return;

    tellModulation (*source, event);

    const auto filters = filtersFor (dynamic_cast<PluginNode*> (source), dynamic_cast<Pattern*> (source),
                                     dynamic_cast<Rhythm*> (source), dynamic_cast<MidiSplitterNode*> (source));

    const DepthScope depth (deliveryDepth);
    for (const auto& connection : source->getOutputs())
    {
        auto* node = project.findNode (connection.targetId);
        if (node == nullptr)
            continue;

        // Uses the same builder, filters and dispatch as the table, so the two ways differ only in
        // how targets are found.
        const auto target = makeTargetFor (*node, connection);
        if (! skips (filters, target, event, port))
            serve (target, event, hops);
    }
}

} // namespace orvel
