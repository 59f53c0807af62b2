/*
 * Compiles a recipe's node graph into a performance by running private copies of its nodes
 * offline, step by step. prepare checks the graph, finds the nodes that feed the destination,
 * builds and wires them; runSteps then advances parameters, modulation and nodes together; finish
 * closes held notes and hands the performance over. They must be called in that order, and each
 * can end in a refusal instead. Records, routed nodes and links share one index, and notes flow
 * from node callbacks through the collector into the performance.
 */
#include "song/compiler/CompileSession.h"

#include "composition/modulation/ModTarget.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/NodeParameter.h"
#include "composition/nodes/Sequencer.h"
#include "composition/nodes/LiveCode.h"
#include "composition/nodes/io/MidiCCOutNode.h"
#include "composition/nodes/io/MidiSplitterNode.h"
#include "composition/sources/Generator.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "composition/transformers/Transformer.h"
#include "song/automation/DetachedModulationAutomation.h"
#include "song/compiler/SongCompiler.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <tuple>

namespace orvel::song
{
namespace
{
const juce::String cancelledText { "Generation cancelled" };
const juce::String budgetText { "The performance exceeded its event budget; no partial take was committed" };

// Node types that can run offline. Another type among the needed nodes makes prepare ask for a
// capture instead of reporting a failure.
bool isBuildableType (int type) noexcept
{
    switch (type)
    {
        case 0: case 1: case 3: case 6: case 9: case 13: case 14: case 15: case 21: case 22:
            return true;
        default:
            return false;
    }
}

// A null flag means the compile cannot be cancelled. Relaxed order is enough because only the flag
// itself is read, no data published with it.
bool isSet (const std::atomic<bool>* flag) noexcept
{
    return flag != nullptr && flag->load (std::memory_order_relaxed);
}

juce::String idTextOf (const juce::var& value)
{
    return value.toString();
}
} // namespace

CompileSession::CompileSession (const SongRecipe& r, const CompileOptions& o, const std::atomic<bool>* c)
    : recipe (r), options (o), cancel (c)
{
}

// A session that was refused early has no collector yet, hence the null check.
CompileSession::~CompileSession()
{
    // Nodes may still send note-offs while they go; the collector ignores them from here on, so
    // nothing reaches a performance that has already been handed out.
    if (collector != nullptr)
        collector->setNodes (nullptr, nullptr);
    // These callbacks hold plain pointers to a sequencer and its target, and either may be
    // destroyed first, so they are all cleared before the first node goes.
    for (auto& record : records)
        record.node->onLoopCompleted = nullptr;
    records.clear();
}

// The performance pointer stays null, so a refusal never carries a partial take.
CompileResult CompileSession::fail (CompileStatus status, const juce::String& message)
{
    CompileResult result;
    result.status = status;
    result.message = message;
    return result;
}

// Linear search by id text; null when the node was not built. The records keep ownership.
CompositionNode* CompileSession::findBuiltNode (const juce::String& idText) const
{
    for (const auto& record : records)
        if (record.idText == idText)
            return record.node.get();
    return nullptr;
}

// Returns the refusal, or nullopt when the steps can run. The order of the stages matters: the
// walk decides which nodes are built, targets need the built nodes and the loaded matrix, and
// wiring needs the collector and the trigger ids that selectModulation gathers.
std::optional<CompileResult> CompileSession::prepare()
{
    // 1. Entry checks.
    if (isSet (cancel))
        return fail (CompileStatus::cancelled, cancelledText);

    const double length = recipe.lengthBeats;
    // The finite tests are needed because NaN would pass both range comparisons. Tempo is later a
    // divisor, and the length decides the number of steps.
    if (! std::isfinite (length) || length < SongCompiler::minLengthBeats || length > SongCompiler::maxLengthBeats
        || ! std::isfinite (options.tempo) || options.tempo < 20.0 || options.tempo > 999.0
        || options.destinationNodeId.isNull() || options.maxEvents == 0)
        return fail (CompileStatus::failed, "Invalid generation range, tempo or destination");

    const auto& graph = recipe.graph;
    if ((bool) graph.getProperty ("requiresExternalTuning", false))
        return fail (CompileStatus::captureRequired, "External microtuning requires a captured instrument-input performance");

    // 2. Node list.
    nodeList = graph.hasType ("Nodes") ? graph : graph.getChildWithName ("Nodes");
    // The size is checked before anything loops over the nodes, which bounds the work below.
    if (! nodeList.isValid() || nodeList.getNumChildren() < 1 || nodeList.getNumChildren() > SongCompiler::maxGraphNodes)
        return fail (CompileStatus::failed, "The recipe has no valid captured node graph");

    // 3. Ids and the nodes' own connections.
    // Graph-level entries repeat node connections only when all four values match; a set of the
    // entries keeps that check cheap for hostile graphs with many wires.
    std::set<std::tuple<juce::String, juce::String, int, int>> known;
    // A wire that a node lists twice is kept twice and carries each note twice, while a
    // graph-level entry is added only if it is new. If A already lists B with ports 0 to 0, a
    // graph-level copy adds nothing, but one with ports 0 to 1 does.
    auto addConnection = [this, &known] (const juce::String& source, const juce::String& target, int sp, int tp, bool unique)
    {
        if (! known.insert ({ source, target, sp, tp }).second && unique)
            return;
        connections.push_back ({ source, target, sp, tp });
    };

    for (const auto& tree : nodeList)
    {
        const auto id = idTextOf (tree.getProperty ("id"));
        // Ids key the tree map, the connections and the modulation targets, so a repeated one
        // would make them ambiguous.
        if (id.isEmpty() || nodeTrees.count (id) != 0)
            return fail (CompileStatus::failed, "The captured graph has duplicate or missing node identities");
        nodeTrees[id] = tree;

        for (const auto& output : tree.getChildWithName ("Connections"))
            if (output.hasType ("Output"))
                addConnection (id, idTextOf (output.getProperty ("targetId")), (int) output.getProperty ("sourcePort", 0),
                               (int) output.getProperty ("targetPort", 0), false);
    }

    // 4. Graph-level connections.
    for (const auto& c : graph.getChildWithName ("Connections"))
    {
        // Either spelling of the property is accepted, the shorter one first. An entry without
        // both ends is skipped, not refused.
        const auto source = idTextOf (c.getProperty ("sourceId", c.getProperty ("sourceNodeId")));
        const auto target = idTextOf (c.getProperty ("targetId", c.getProperty ("targetNodeId")));
        if (source.isNotEmpty() && target.isNotEmpty())
            addConnection (source, target, (int) c.getProperty ("sourcePort", 0), (int) c.getProperty ("targetPort", 0), true);
    }

    // 5. Dependency walk from the destination.
    destinationText = options.destinationNodeId.toString();
    // Connection indexes by target, so the walk can go upstream without scanning the whole list at
    // each node.
    std::map<juce::String, std::vector<int>> feeders;
    for (int i = 0; i < (int) connections.size(); ++i)
        feeders[connections[(size_t) i].target].push_back (i);

    std::set<juce::String> onPath, finished;
    bool feedback = false, missing = false;
    // Depth-first walk against the signal flow. A node met again on the current path closes a
    // loop, while one already finished is merely shared: with A feeding B and C, and both feeding
    // the destination, A is reached twice without being feedback. The path holds distinct nodes
    // only, so the graph size limit also bounds the recursion.
    std::function<void (const juce::String&)> visit = [&] (const juce::String& id)
    {
        if (onPath.count (id) != 0) { feedback = true; return; }
        if (finished.count (id) != 0)
            return;
        onPath.insert (id);
        if (auto it = feeders.find (id); it != feeders.end())
            for (int index : it->second)
            {
                const auto& source = connections[(size_t) index].source;
                if (nodeTrees.count (source) == 0)
                    missing = true;
                else
                    visit (source);
            }
        onPath.erase (id);
        finished.insert (id);
    };
    visit (destinationText);
    // The destination receives the performance and is not one of its own dependencies. If nothing
    // feeds it, the set is empty and a capture is asked for below.
    finished.erase (destinationText);

    if (feedback)
        return fail (CompileStatus::captureRequired, "Feedback routes require a captured performance");
    if (missing)
        return fail (CompileStatus::failed, "A recipe dependency is missing");

    // 6. Sequencers aimed at a needed node.
    std::set<juce::String> needed = finished;
    // A sequencer names its target in a property and not by a connection, so the walk cannot find
    // it.
    for (const auto& [id, tree] : nodeTrees)
        if ((int) tree.getProperty ("type", -1) == 9 && needed.count (idTextOf (tree.getProperty ("targetNodeId"))) != 0)
            needed.insert (id);

    // 7. Size checks.
    if (needed.empty())
        return fail (CompileStatus::captureRequired, "This source needs an audio or live-input take");
    if ((int) needed.size() > SongCompiler::maxNeededNodes)
        return fail (CompileStatus::failed, "This recipe exceeds the supported dependency count");

    // 8. Conductor.
    conductor.configure (graph, (std::uint64_t) recipe.seed ^ SongCompiler::conductorSeedMask);

    // 9. Node creation in graph order.
    for (const auto& tree : nodeList)
    {
        // Building in graph order, not in the set's id order, fixes the index that links use and
        // the order in which nodes tick.
        const auto id = idTextOf (tree.getProperty ("id"));
        if (needed.count (id) == 0)
            continue;

        const int type = (int) tree.getProperty ("type", -1);
        if (! isBuildableType (type))
            return fail (CompileStatus::captureRequired,
                         "Capture required for " + tree.getProperty ("name", "an external or audio-driven source").toString());

        const int num = (int) tree.getProperty ("ratioNum", 1);
        const int den = (int) tree.getProperty ("ratioDen", 1);
        // A denominator of at least 1 keeps the division below defined.
        if (num < 1 || num > 128 || den < 1 || den > 128)
            return fail (CompileStatus::failed, "A recipe has an invalid time ratio");

        // A ValueTree shares its data when passed on, so the node gets a deep copy and cannot
        // write into the recipe.
        auto node = CompositionNode::createFromState (tree.createCopy());
        if (node == nullptr)
            return fail (CompileStatus::unsupported, "The recipe contains an unsupported native node");

        // The node belongs to this session alone, so it is taken off the mutex and the change
        // counter. Its seed comes from the recipe seed and its own id, not from its place in the
        // graph.
        node->nodeMutex = nullptr;
        node->changeCounter = nullptr;
        node->setRandomSeed (SongCompiler::nodeSeed ((std::uint64_t) recipe.seed, id));
        node->reset();

        // All generators share the session's one conductor, which runSteps advances before the
        // nodes tick.
        if (auto* generator = dynamic_cast<Generator*> (node.get()))
            generator->setConductor (&conductor);

        NodeRecord record;
        record.idText = id;
        record.ratio = (double) num / (double) den;
        record.node = std::move (node);
        records.push_back (std::move (record));
    }

    // 10. The performance and the destination's settings.
    performance = std::make_shared<PerformanceRevision>();
    performance->recipeRevision = recipe.revision;
    performance->seed = recipe.seed;
    performance->lengthBeats = length;
    performance->controls.setProperty ("tempo", options.tempo, nullptr);
    // The whole budget (at most what a performance may hold) up front, so the step loop never
    // grows the list; finish() gives back what was not used.
    performance->events.reserve ((size_t) std::min<std::uint64_t> (options.maxEvents, PerformanceRevision::maxEvents));

    // The destination need not be in the captured graph; an invalid tree then gives the default
    // settings. The count test keeps operator[] from adding an empty entry.
    const auto destinationTree = nodeTrees.count (destinationText) != 0 ? nodeTrees[destinationText] : juce::ValueTree();
    collector = std::make_unique<CompileEventCollector> (*performance, options.maxEvents, length,
                                                         CompileEventCollector::DestinationSettings::fromNodeTree (destinationTree));

    // 11. and 12. Modulation.
    matrix = std::make_unique<ModulationMatrix>();
    juce::StringArray neededIds;
    for (const auto& id : needed)
        neededIds.add (id);
    if (auto refusal = selectModulation (neededIds))
        return refusal;
    makeTargets();

    // 13. Wiring.
    wire();

    const double exact = length / SongCompiler::stepBeats;
    const double nearest = std::round (exact);
    // A quotient that misses a whole number only by rounding must not add a step: 8.0000000001
    // gives 8 steps, while 8.25 gives 9, the last one short.
    numSteps = (std::int64_t) (std::abs (exact - nearest) <= 1e-9 * std::max (1.0, exact) ? nearest : std::ceil (exact));
    nextStep = 0;
    return std::nullopt;
}

// Finds the modulation sources that can reach a needed node, directly or through other sources,
// and loads only those into the private matrix. A source that cannot be reproduced therefore
// blocks the compile only if it is selected.
std::optional<CompileResult> CompileSession::selectModulation (const juce::StringArray& needed)
{
    const auto matrixTree = recipe.graph.getChildWithName ("ModulationMatrix");
    if (! matrixTree.isValid())
        return std::nullopt;

    const auto sources = matrixTree.getChildWithName ("Sources");
    const auto routes = matrixTree.getChildWithName ("Routes");

    // Trigger nodes are gathered from all envelopes, selected or not; wire later marks those that
    // were built.
    for (const auto& source : sources)
        if (source.getProperty ("sourceType").toString() == "Envelope")
            if (const auto trigger = idTextOf (source.getProperty ("triggerNodeId")); trigger.isNotEmpty())
                triggerIds.addIfNotAlreadyThere (trigger);

    juce::StringArray selected;
    // Repeats until a pass adds nothing, because a source may modulate another source. If the
    // route from X to Y is listed before the route from Y to a needed node, the first pass selects
    // Y, the second X, and the third ends the loop. Each further pass needs a new source, so it
    // always ends.
    for (bool added = true; added;)
    {
        if (isSet (cancel))
            return fail (CompileStatus::cancelled, cancelledText);
        added = false;
        for (const auto& route : routes)
        {
            // A bypassed route cannot make its source needed.
            if ((bool) route.getProperty ("bypassed", false))
                continue;
            const auto sourceId = route.getProperty ("sourceId").toString();
            if (sourceId.isEmpty() || selected.contains (sourceId))
                continue;
            const auto targetId = route.getProperty ("targetId").toString();
            bool wanted = false;
            // The colon keeps id n1 from matching a target such as n12:rate. makeTargets builds
            // its target ids in the same form.
            for (const auto& id : needed)
                wanted = wanted || targetId.startsWith (id + ":");
            for (const auto& id : selected)
                wanted = wanted || targetId.contains (id);
            if (wanted)
            {
                selected.add (sourceId);
                added = true;
            }
        }
    }

    juce::ValueTree kept ("Sources");
    for (const auto& source : sources)
    {
        if (! selected.contains (source.getProperty ("id").toString()))
            continue;
        const auto type = source.getProperty ("sourceType").toString();
        // These sources depend on live input, which an offline run does not have.
        if (type == "Midi" || type == "Osc" || type == "AudioSidechain" || type == "EnvelopeFollower")
            return fail (CompileStatus::captureRequired, "External modulation requires a captured performance");
        if (type == "Automation")
            return fail (CompileStatus::captureRequired,
                         "Legacy modulation automation must be captured or recreated as a Song envelope");
        static const juce::StringArray keptTypes { "LFO", "Envelope", "StepSequencer", "Random", "MacroKnob",
                                                   "MiniNotation", "Pattern" };
        if (! keptTypes.contains (type))
            return fail (CompileStatus::unsupported, "Unsupported recipe modulation source: " + type);
        // A ValueTree can have only one parent, so appending the original would pull it out of the
        // recipe.
        kept.appendChild (source.createCopy(), nullptr);
    }

    // All routes of a selected source are kept, including bypassed ones and those whose target was
    // not built.
    juce::ValueTree keptRoutes ("Routes");
    for (const auto& route : routes)
        if (selected.contains (route.getProperty ("sourceId").toString()))
            keptRoutes.appendChild (route.createCopy(), nullptr);

    juce::ValueTree privateTree ("ModulationMatrix");
    privateTree.appendChild (kept, nullptr);
    privateTree.appendChild (keptRoutes, nullptr);
    matrix->fromValueTree (privateTree);
    return std::nullopt;
}

// Gives each parameter of a built node a target in the private matrix, together with the
// automation lanes that apply to it. Seeding, the move to beat 0 and the lane index follow once
// all targets are registered.
void CompileSession::makeTargets()
{
    for (auto& record : records)
    {
        for (auto& parameter : record.node->getParameters())
        {
            ParameterSlot slot;
            // The slot points into the node's own parameter list, so that list must stay in place
            // while the session runs. The cast is needed because the steps write values through
            // it.
            slot.parameter = const_cast<NodeParameter*> (&parameter);
            slot.target = std::make_shared<ModTarget> (record.idText + ":" + parameter.id, parameter.displayName,
                                                       parameter.minimum, parameter.maximum, parameter.defaultValue);
            matrix->registerTarget (slot.target);

            // Lanes are matched once here, so the loop reads them without searching.
            const auto ownerId = record.node->getId();
            // The slots keep pointers to the lanes, so neither lane list may change until the
            // steps are done.
            for (const auto& lane : recipe.automationLanes)
                if (lane.address.ownerId == ownerId && lane.address.parameterId == parameter.id)
                    slot.recipeLanes.push_back (&lane);
            // A lane without an occurrence applies to every clip.
            for (const auto& lane : options.songAutomation)
                if (lane.address.ownerId == ownerId && lane.address.parameterId == parameter.id
                    && (lane.address.occurrenceId.isNull() || lane.address.occurrenceId == options.clipId))
                    slot.songLanes.push_back (&lane);

            record.parameters.push_back (std::move (slot));
        }
    }

    matrix->seedSources ((std::uint64_t) recipe.seed);
    matrix->syncToTransport (0.0, options.tempo);
    automation = std::make_unique<DetachedModulationAutomation> (*matrix);
    automation->indexLanes (recipe.automationLanes, options.songAutomation, options.clipId);
}

// Fills the collector's view of the nodes, one entry per record at the same index, then connects
// each node's output callback to it. The list is sized once, as the collector keeps a pointer to
// it.
void CompileSession::wire()
{
    routed.resize (records.size());
    std::map<juce::String, int> indexOf;
    for (int i = 0; i < (int) records.size(); ++i)
        indexOf[records[(size_t) i].idText] = i;

    for (int i = 0; i < (int) records.size(); ++i)
    {
        auto& record = records[(size_t) i];
        auto& r = routed[(size_t) i];
        auto* node = record.node.get();
        r.node = node;
        r.type = node->getNodeType();
        r.idText = record.idText;
        r.transformer = dynamic_cast<Transformer*> (node);
        r.splitter = dynamic_cast<MidiSplitterNode*> (node);
        r.pattern = dynamic_cast<const Pattern*> (node);
        r.rhythm = dynamic_cast<const Rhythm*> (node);
        r.isTrigger = triggerIds.contains (record.idText);

        for (const auto& c : connections)
        {
            if (c.source != record.idText)
                continue;
            CompileEventCollector::Link link;
            link.sourcePort = c.sourcePort;
            link.targetPort = c.targetPort;
            link.toDestination = c.target == destinationText;
            // A target outside the needed set, such as a branch that leads elsewhere, keeps index
            // -1, and the collector drops what is sent there.
            if (auto it = indexOf.find (c.target); it != indexOf.end())
                link.targetIndex = it->second;
            r.links.push_back (link);
        }
    }
    collector->setNodes (&routed, matrix.get());

    auto* sink = collector.get();
    for (int i = 0; i < (int) records.size(); ++i)
    {
        auto* node = records[(size_t) i].node.get();
        // The sink carries the record index as the note's origin. Port -1 means the note may leave
        // by any port that the node's own filter allows.
        auto noteSink = [sink, i] (const NoteEvent& e) { sink->routeNote (i, e, -1, 0); };

        if (auto* pattern = dynamic_cast<Pattern*> (node))
            pattern->onNoteEvent = noteSink;
        else if (auto* rhythm = dynamic_cast<Rhythm*> (node))
            rhythm->onNoteEvent = noteSink;
        else if (auto* generator = dynamic_cast<Generator*> (node))
            generator->onNoteEvent = noteSink;
        else if (auto* liveCode = dynamic_cast<LiveCode*> (node))
            liveCode->onNoteEvent = noteSink;
        else if (auto* transformer = dynamic_cast<Transformer*> (node))
            transformer->onNoteEvent = noteSink;
        else if (auto* ccOut = dynamic_cast<MidiCCOutNode*> (node))
            ccOut->midiSender = [sink, i] (const juce::MidiMessage& m) { sink->routeMidi (i, m, 0); };
        else if (auto* sequencer = dynamic_cast<Sequencer*> (node))
        {
            // Without a built target the sequencer has nothing to switch and stays unconnected.
            const auto it = indexOf.find (sequencer->targetNodeId.toString());
            if (it == indexOf.end())
                continue;
            auto* target = records[(size_t) it->second].node.get();
            sequencer->targetNumStates.store (target->getNumStates(), std::memory_order_relaxed);
            // The target must be in the state of the sequencer's first step before step 0 reads
            // its parameters; an empty first step leaves the state it was captured with.
            if (const int first = sequencer->getStep (0); first != Sequencer::emptyStep)
                target->setActiveState (first);
            // From then on the target reports each completed loop to the sequencer. Both pointers
            // stay valid because the records own the nodes until the destructor, which clears this
            // callback first.
            target->onLoopCompleted = [sequencer, target] { sequencer->targetLoopCompleted (target); };
        }
    }
}

// Sets every parameter to its unmodulated value for this beat. It runs before the matrix, which
// adds its modulation on top of the base values written here.
void CompileSession::stepParameters (double beat)
{
    // Song lanes are read in song time: with the clip at song beat 16, recipe beat 2.5 reads them
    // at 18.5.
    const double songBeat = options.songStartBeat + beat;
    for (auto& record : records)
    {
        auto& node = *record.node;
        node.clearModulation();

        // The base is read only when the active state changes. setValue below overwrites the
        // parameter at every step, so reading it each time would take the last lane value for the
        // base.
        if (const int active = node.getActiveState(); active != record.recordedState)
        {
            for (auto& slot : record.parameters)
                slot.base = slot.parameter->getValue();
            record.recordedState = active;
        }

        for (auto& slot : record.parameters)
        {
            auto& p = *slot.parameter;
            float value = slot.base;
            // Lane values are fractions of the parameter's range: 0.25 on a range of 20 to 100
            // gives 40. A lane without a value at this beat leaves the value alone, and the song
            // lanes come second, so they win over the recipe's.
            for (const auto* lane : slot.recipeLanes)
                if (const auto v = lane->valueAtBeat (beat))
                    value = p.minimum + (p.maximum - p.minimum) * *v;
            for (const auto* lane : slot.songLanes)
                if (const auto v = lane->valueAtBeat (songBeat))
                    value = p.minimum + (p.maximum - p.minimum) * *v;
            p.setValue (value);
            // The target gets the same base, so that subtracting it in runSteps leaves the
            // modulation alone.
            slot.target->setBaseValue (value);
        }
    }
}

// Runs from where the last call stopped up to endStep, exclusive, so the caller can work in
// slices. An endStep past the end is limited to the last step; nullopt means only that this slice
// went through.
std::optional<CompileResult> CompileSession::runSteps (std::int64_t endStep)
{
    const double length = recipe.lengthBeats;
    const int beatsPerBar = options.beatsPerBar < 2 ? 1 : options.beatsPerBar;
    endStep = std::min (endStep, numSteps);

    for (; nextStep < endStep; ++nextStep)
    {
        const auto i = nextStep;
        // Polled at step 0 and then at a fixed interval, which keeps the check cheap.
        if (i % SongCompiler::cancelPollSteps == 0 && isSet (cancel))
            return fail (CompileStatus::cancelled, cancelledText);

        // Multiplied from the index and not summed, so rounding errors do not build up over a long
        // recipe.
        const double beat = (double) i * SongCompiler::stepBeats;
        collector->setCurrentBeat (beat);

        // Within a step the order matters: conductor, parameter values, automation and matrix all
        // come before the ticks, so the nodes play with this step's values and not the last one's.
        conductor.advanceAt (beat, beatsPerBar);
        stepParameters (beat);
        automation->applyIndexedLanes (beat, options.songStartBeat + beat);

        // The last step ends at the recipe's length. If a step were 0.25 beat, a length of 4.1
        // would take 17 steps, the last only 0.1 long.
        const double stepLength = std::min (SongCompiler::stepBeats, length - beat);
        matrix->process (stepLength * 60.0 / options.tempo, beat, options.tempo);

        // A loop of its own, finished before the first tick: a ticking node may send notes
        // straight into a transformer later in the list, which must already have its modulation.
        for (auto& record : records)
            for (auto& slot : record.parameters)
                slot.parameter->setModulation (slot.target->getCurrentValue() - slot.target->getBaseValue());

        // The ratio scales how far a node moves per step: at 3/2 it advances 0.375 beat while the
        // session advances 0.25. Its events still carry the session's beat.
        for (auto& record : records)
            record.node->tick (stepLength * record.ratio);

        // The collector drops events without stopping the nodes, so the overflow is noticed here,
        // after the step.
        if (collector->isBudgetExceeded())
            return fail (CompileStatus::failed, budgetText);
    }
    return std::nullopt;
}

// To be called once, after all steps have run: the performance is moved into the result, and the
// session no longer has one.
CompileResult CompileSession::finish()
{
    // The closing note-offs count against the budget too, so the flag is checked again.
    collector->finishHeldNotes();
    if (collector->isBudgetExceeded())
        return fail (CompileStatus::failed, budgetText);

    // The sort has to be stable: at equal beats a pitch wheel must stay before its note-on, and a
    // note-off before the repeated note.
    std::stable_sort (performance->events.begin(), performance->events.end(),
                      [] (const PerformanceEvent& a, const PerformanceEvent& b) { return a.beat < b.beat; });
    performance->events.shrink_to_fit();
    // Must come before the move below, as the collector writes into this performance.
    collector->writeTriggers();

    CompileResult result;
    result.status = CompileStatus::ok;
    result.performance = std::move (performance);
    return result;
}

} // namespace orvel::song
