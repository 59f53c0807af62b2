#pragma once

#include "composition/nodes/NoteEvent.h"
#include "composition/nodes/NodeConnection.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace orvel
{

class CompositionNode;
class MidiOutputNode;
class MidiSplitterNode;
class OscOutputNode;
class OrvelProject;
class Pattern;
class PluginNode;
class Rhythm;
class Granular;
class GranularPlugin;
class Slicer;
class SlicerPlugin;
class Transformer;

/** Carries notes from a source node to everything downstream of it and serves each target by
    its kind: Plugin nodes play the note, MIDI-effect Plugin nodes pass it on, and so on.

    For speed on the clock thread it keeps a routing table, the resolved target list of every
    node, rebuilt only when the project's routing generation has moved since the last build. The
    slow walk does the same job by looking every connection up in the node list; it serves sources
    the table does not know, and replaces the table entirely when ORVEL_ROUTE_SLOW is set.

    Every delivery holds the graph lock for its whole length (the clock thread already holds it
    while it ticks), and so does every rebuild: a table is never read while it is rebuilt. A chain
    of deliveries ends after maxHops steps, also through cycles. */
class NoteRouter
{
public:
    /** A delivery step whose hop count is above this delivers nothing. */
    static constexpr int maxHops = 16;

    enum class TargetKind : std::int32_t
    {
        plugin = 0,
        transformer = 1,
        groupBoundary = 2,
        splitter = 3,
        midiOutput = 4,
        oscOutput = 5,
        slicer = 6,
        granular = 7,
        none = 8
    };

    struct RouteTarget
    {
        CompositionNode* node = nullptr;
        TargetKind kind = TargetKind::none;
        std::int32_t sourcePort = 0, targetPort = 0;
        PluginNode* plugin = nullptr;
        Transformer* transformer = nullptr;
        MidiOutputNode* midiOutput = nullptr;
        MidiSplitterNode* splitter = nullptr;
        OscOutputNode* oscOutput = nullptr;
        Slicer* slicer = nullptr;
        Granular* granular = nullptr;
        /** The node's player, resolved when the target is made; null while it has none. */
        SlicerPlugin* slicerPlayer = nullptr;
        GranularPlugin* granularPlayer = nullptr;
    };

    struct RouteEntry
    {
        Pattern* asPattern = nullptr;
        Rhythm* asRhythm = nullptr;
        PluginNode* asPlugin = nullptr;
        MidiSplitterNode* asSplitter = nullptr;
        std::vector<RouteTarget> targets;
    };

    explicit NoteRouter (OrvelProject& owner);

    /** Delivers one event from the source: port -1 serves every output port, 0 or more only
        that one; hops is 0 for a fresh delivery. Takes the graph lock. */
    void route (CompositionNode* source, const NoteEvent& event, int port, int hops);
    /** The same delivery by walking the graph, without the table. */
    void routeSlow (CompositionNode* source, const NoteEvent& event, int port, int hops);
    /** Brings the table up to date with the project's routing generation. */
    void rebuild();
    /** Forgets the table (graph lock held); the next delivery rebuilds it. */
    void clear();

    /** The hop count of the delivery step in progress on this thread while a Transformer is
        called; 0 outside any such call. A Transformer's sink continues with it. */
    static int getCurrentHopCount() noexcept;

    /** True when ORVEL_ROUTE_SLOW was present in the environment on first use. */
    static bool isSlowRoutingForced();

    /** The generation the current table was built from (0 before the first build). */
    std::int32_t getLastBuiltGeneration() const noexcept { return lastBuiltGeneration.load(); }
    /** The table's entry for a source, or null; graph lock held. */
    const RouteEntry* findEntry (const CompositionNode* source) const;

    static TargetKind classify (const CompositionNode& node) noexcept;

private:
    struct SourceFilters
    {
        bool perLane = false;
        bool excludeMidiOutPort = false;
        const MidiSplitterNode* splitter = nullptr;
    };

    static SourceFilters filtersFor (const PluginNode* asPlugin, const Pattern* asPattern, const Rhythm* asRhythm,
                                     const MidiSplitterNode* asSplitter);
    static bool skips (const SourceFilters&, const RouteTarget&, const NoteEvent&, int port) noexcept;
    void serve (const RouteTarget& target, const NoteEvent& event, int hops);
    void tellModulation (const CompositionNode& source, const NoteEvent& event);
    void routeSlowLocked (CompositionNode* source, const NoteEvent& event, int port, int hops);
    /** A target for the connection, with a sample node's player looked up (graph lock held). */
    RouteTarget makeTargetFor (CompositionNode& node, const NodeConnection& connection) const;

    OrvelProject& project;
    std::unordered_map<const CompositionNode*, RouteEntry> table;
    std::atomic<std::int32_t> lastBuiltGeneration { 0 };
    /** Deliveries in progress (graph lock held); the table is never rebuilt under a walk. */
    int deliveryDepth = 0;

    JUCE_DECLARE_NON_COPYABLE (NoteRouter)
};

} // namespace orvel
