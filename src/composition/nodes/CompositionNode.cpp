/*
 * Gives all graph nodes their shared base: default answers for ports and states, a seeded
 * generator, connection lists, parameters, and saving to and loading from a ValueTree. Connection
 * edits hold the graph lock and bump the change counter, so the clock thread and the project can
 * follow them; both steps do nothing while their pointers are null. Saving writes the outgoing
 * connections only, so a restore rebuilds outputs and leaves inputs as they were. Restored
 * parameter values are matched by id to parameters that already exist, so a kind must add its
 * parameters before it is restored.
 */
#include "composition/nodes/CompositionNode.h"

#include "base/TreeValues.h"

#include <algorithm>
#include <cmath>

namespace orvel
{

namespace
{
namespace CompositionNodeKeys
{
// These strings are the saved format: after a rename, documents written with the old key would
// load that field's default.
const juce::Identifier compositionNode ("CompositionNode");
const juce::Identifier type ("type");
const juce::Identifier id ("id");
const juce::Identifier name ("name");
const juce::Identifier displayName ("displayName");
const juce::Identifier groupId ("groupId");
const juce::Identifier outputBus ("outputBus");
const juce::Identifier sendsFollowOutput ("sendsFollowOutput");
const juce::Identifier posX ("posX");
const juce::Identifier posY ("posY");
const juce::Identifier ratioNum ("ratioNum");
const juce::Identifier ratioDen ("ratioDen");
const juce::Identifier randomSeed ("randomSeed");
const juce::Identifier frozen ("frozen");
const juce::Identifier frozenSeedState ("frozenSeedState");
const juce::Identifier parameters ("Parameters");
const juce::Identifier param ("Param");
const juce::Identifier value ("value");
const juce::Identifier connections ("Connections");
const juce::Identifier output ("Output");
const juce::Identifier targetId ("targetId");
const juce::Identifier sourcePort ("sourcePort");
const juce::Identifier targetPort ("targetPort");
} // namespace CompositionNodeKeys

// Connection records from documents with ports beyond this are refused: no node has that many
// ports, and a huge port number would size canvas boxes and port loops.
constexpr int maxPortIndex = 255;

// Both ends are included: 0 and 255 pass, -1 and 256 do not.
bool isValidPort (int port) noexcept { return port >= 0 && port <= maxPortIndex; }

// Keeps the order of the remaining connections and does nothing when none match. It takes no lock,
// so the caller must already hold the graph lock.
template <typename Predicate>
void eraseMatching (std::vector<NodeConnection>& list, Predicate predicate)
{
    list.erase (std::remove_if (list.begin(), list.end(), predicate), list.end());
}
} // namespace

// The type is fixed for the node's life, while the random id only lasts until restoreState puts
// the stored one in its place.
CompositionNode::CompositionNode (int type)
    : nodeType (type)
{
    setId (juce::Uuid());
}

CompositionNode::~CompositionNode() = default;

//==============================================================================
PortKind CompositionNode::getOutputKind() const { return getDefaultOutputKind (nodeType); }
PortKind CompositionNode::getInputKind() const { return getDefaultInputKind (nodeType); }
// The port number is ignored and the call goes through the virtual getOutputKind, so a kind that
// overrides only that one changes all its ports at once. The input side works the same way.
PortKind CompositionNode::getOutputPortKind (int) const { return getOutputKind(); }
PortKind CompositionNode::getInputPortKind (int) const { return getInputKind(); }
bool CompositionNode::acceptsInputKind (PortKind kind) const { return getInputKind() == kind; }
juce::String CompositionNode::getOutputPortName (int) const { return {}; }
juce::String CompositionNode::getInputPortName (int) const { return {}; }
bool CompositionNode::acceptsSequencer() const { return false; }
bool CompositionNode::canRecordAudio() const { return false; }
int CompositionNode::getActivityCount() const { return 0; }

// A node without states acts as if it had a single state at index 0: selecting and removing are
// ignored, adding and duplicating report -1.
int CompositionNode::getNumStates() const { return 1; }
int CompositionNode::getActiveState() const { return 0; }
void CompositionNode::setActiveState (int) {}
int CompositionNode::addState() { return -1; }
int CompositionNode::duplicateState (int) { return -1; }
void CompositionNode::removeState (int) {}

//==============================================================================
void CompositionNode::setRandomSeed (std::uint64_t seed)
{
    // The seed is kept beside the generator because saveState and setFrozen need the seed itself;
    // how far the generator has drawn is not saved.
    randomSeed = seed;
    rng.seed (seed);
}

bool CompositionNode::usesRandomness() const { return false; }

void CompositionNode::setFrozen (bool shouldBeFrozen)
{
    // Without this return, freezing twice would overwrite the remembered seed. Frozen at seed 7,
    // then reseeded with 9, a second setFrozen (true) still leaves 7 in frozenSeedState.
    if (shouldBeFrozen == frozen)
        return;

    frozen = shouldBeFrozen;
    if (frozen)
        frozenSeedState = randomSeed;
}

//==============================================================================
void CompositionNode::setId (const juce::Uuid& newId)
{
    // idText is a cached copy of id, and saveState writes the copy, so the two must change
    // together here.
    id = newId;
    idText = id.toString();
}

double CompositionNode::beatsUntilDue() const
{
    return dueUnknown;
}

void CompositionNode::bumpChangeCounter() const noexcept
{
    // The atomic add means that bumps from two threads at once count as two. The method can be
    // const because the counter lies outside the node.
    if (changeCounter != nullptr)
        changeCounter->fetch_add (1, std::memory_order_seq_cst);
}

//==============================================================================
void CompositionNode::addInputConnection (const NodeConnection& connection)
{
    const GraphLock lock (nodeMutex);
    // Source and both ports identify an incoming connection; targetId is not compared. Cables from
    // one source port to target ports 1 and 2 are therefore two separate entries.
    const bool present = std::any_of (inputs.begin(), inputs.end(), [&] (const NodeConnection& c)
    {
        return c.sourceId == connection.sourceId && c.sourcePort == connection.sourcePort
            && c.targetPort == connection.targetPort;
    });

    // A repeated add leaves the counter alone too, so it does not look like a graph change.
    if (! present)
    {
        inputs.push_back (connection);
        bumpChangeCounter();
    }
}

void CompositionNode::addOutputConnection (const NodeConnection& connection)
{
    const GraphLock lock (nodeMutex);
    // Mirrors the input check with the target as the far end, and sourceId is left out.
    const bool present = std::any_of (outputs.begin(), outputs.end(), [&] (const NodeConnection& c)
    {
        return c.targetId == connection.targetId && c.sourcePort == connection.sourcePort
            && c.targetPort == connection.targetPort;
    });

    if (! present)
    {
        outputs.push_back (connection);
        bumpChangeCounter();
    }
}

void CompositionNode::removeInputConnectionsFrom (const juce::Uuid& sourceId)
{
    const GraphLock lock (nodeMutex);
    // The count rises before the erase, and even when nothing matches. Both happen under one lock,
    // so a thread that sees the new count and then takes the lock finds the list already updated.
    bumpChangeCounter();
    eraseMatching (inputs, [&] (const NodeConnection& c) { return c.sourceId == sourceId; });
}

void CompositionNode::removeOutputConnectionsTo (const juce::Uuid& targetId)
{
    const GraphLock lock (nodeMutex);
    bumpChangeCounter();
    eraseMatching (outputs, [&] (const NodeConnection& c) { return c.targetId == targetId; });
}

// Removes one cable and leaves others to the same target alone. restoreConnections does not filter
// duplicates, so several equal records may match, and all of them go.
void CompositionNode::removeOutputConnection (const juce::Uuid& targetId, int sourcePort, int targetPort)
{
    const GraphLock lock (nodeMutex);
    bumpChangeCounter();
    eraseMatching (outputs, [&] (const NodeConnection& c)
    {
        return c.targetId == targetId && c.sourcePort == sourcePort && c.targetPort == targetPort;
    });
}

void CompositionNode::removeInputConnection (const juce::Uuid& sourceId, int sourcePort, int targetPort)
{
    const GraphLock lock (nodeMutex);
    bumpChangeCounter();
    eraseMatching (inputs, [&] (const NodeConnection& c)
    {
        return c.sourceId == sourceId && c.sourcePort == sourcePort && c.targetPort == targetPort;
    });
}

//==============================================================================
void CompositionNode::addParameter (const juce::String& parameterId, const juce::String& parameterName,
                                    float minimum, float maximum, float defaultValue)
{
    const GraphLock lock (nodeMutex);
    // A deque does not move its elements when one is appended at the end, which keeps pointers
    // handed out by findParameter valid. A vector could not promise that.
    parameters.emplace_back (parameterId, parameterName, minimum, maximum, defaultValue);
}

NodeParameter* CompositionNode::findParameter (const juce::String& parameterId)
{
    // Scans in the order of adding, so of two parameters with the same id only the first can be
    // reached. No lock is taken here.
    for (auto& p : parameters)
        if (p.id == parameterId)
            return &p;
    return nullptr;
}

const NodeParameter* CompositionNode::findParameter (const juce::String& parameterId) const
{
    // The cast only shares the scan above, which modifies nothing; the result is const again on
    // return.
    return const_cast<CompositionNode*> (this)->findParameter (parameterId);
}

void CompositionNode::setParameterValue (const juce::String& parameterId, float value)
{
    if (auto* p = findParameter (parameterId))
        p->setValue (value);
}

void CompositionNode::setParameterModulation (const juce::String& parameterId, float modulation)
{
    if (auto* p = findParameter (parameterId))
        p->setModulation (modulation);
}

void CompositionNode::clearModulation()
{
    for (auto& p : parameters)
        p.setModulation (0.0f);
}

//==============================================================================
juce::ValueTree CompositionNode::saveState() const
{
    juce::ValueTree tree (CompositionNodeKeys::compositionNode);
    tree.setProperty (CompositionNodeKeys::type, nodeType, nullptr);
    tree.setProperty (CompositionNodeKeys::id, idText, nullptr);
    tree.setProperty (CompositionNodeKeys::name, name, nullptr);
    // Optional fields are left out at their defaults, and restoreState fills in the same values: a
    // missing outputBus reads back as 0.
    if (displayName.isNotEmpty())
        tree.setProperty (CompositionNodeKeys::displayName, displayName, nullptr);
    if (groupId.isNotEmpty())
        tree.setProperty (CompositionNodeKeys::groupId, groupId, nullptr);
    if (outputBus != 0)
        tree.setProperty (CompositionNodeKeys::outputBus, outputBus, nullptr);
    if (sendsFollowOutput)
        tree.setProperty (CompositionNodeKeys::sendsFollowOutput, true, nullptr);
    tree.setProperty (CompositionNodeKeys::posX, posX, nullptr);
    tree.setProperty (CompositionNodeKeys::posY, posY, nullptr);
    tree.setProperty (CompositionNodeKeys::ratioNum, ratioNum, nullptr);
    tree.setProperty (CompositionNodeKeys::ratioDen, ratioDen, nullptr);
    // The tree holds signed 64-bit integers, so the cast keeps the bits and restoreState casts
    // back: a seed of 2^64 - 1 is stored as -1 and returns unchanged.
    tree.setProperty (CompositionNodeKeys::randomSeed, (juce::int64) randomSeed, nullptr);
    if (frozen)
    {
        tree.setProperty (CompositionNodeKeys::frozen, true, nullptr);
        tree.setProperty (CompositionNodeKeys::frozenSeedState, (juce::int64) frozenSeedState, nullptr);
    }

    // Only id and value are stored; names, ranges and defaults come from the kind's own
    // addParameter calls.
    juce::ValueTree params (CompositionNodeKeys::parameters);
    for (const auto& p : parameters)
    {
        juce::ValueTree param (CompositionNodeKeys::param);
        param.setProperty (CompositionNodeKeys::id, p.id, nullptr);
        param.setProperty (CompositionNodeKeys::value, p.getValue(), nullptr);
        params.appendChild (param, nullptr);
    }
    tree.appendChild (params, nullptr);

    // Each connection is saved on its source's side without a sourceId, since that is this node's
    // own id.
    juce::ValueTree connections (CompositionNodeKeys::connections);
    for (const auto& c : outputs)
    {
        juce::ValueTree out (CompositionNodeKeys::output);
        out.setProperty (CompositionNodeKeys::targetId, c.targetId.toString(), nullptr);
        out.setProperty (CompositionNodeKeys::sourcePort, c.sourcePort, nullptr);
        out.setProperty (CompositionNodeKeys::targetPort, c.targetPort, nullptr);
        connections.appendChild (out, nullptr);
    }
    tree.appendChild (connections, nullptr);

    return tree;
}

void CompositionNode::restoreState (const juce::ValueTree& tree)
{
    // Held to the end, so that once the node is adopted the clock thread cannot tick it with half
    // of its fields replaced.
    const GraphLock lock (nodeMutex);

    // The id must be set before restoreConnections runs, because that stamps it on each connection
    // as the source.
    setId (juce::Uuid (readTreeString (tree, CompositionNodeKeys::id)));
    name = readTreeString (tree, CompositionNodeKeys::name);
    bumpChangeCounter();

    displayName = readTreeString (tree, CompositionNodeKeys::displayName);
    groupId = readTreeString (tree, CompositionNodeKeys::groupId);

    // A negative bus, say -3, falls back to 0, the main mix.
    outputBus = std::max (0, readTreeInt (tree, CompositionNodeKeys::outputBus, 0));
    sendsFollowOutput = readTreeBool (tree, CompositionNodeKeys::sendsFollowOutput, false);
    posX = readTreeFloat (tree, CompositionNodeKeys::posX, 0.0f);
    posY = readTreeFloat (tree, CompositionNodeKeys::posY, 0.0f);
    ratioNum = readTreeInt (tree, CompositionNodeKeys::ratioNum, 1);
    ratioDen = readTreeInt (tree, CompositionNodeKeys::ratioDen, 1);

    // Seeds the base generator directly instead of calling the virtual setRandomSeed, so an
    // override that reseeds further generators does not run from here.
    randomSeed = (std::uint64_t) readTreeInt64 (tree, CompositionNodeKeys::randomSeed, 0);
    rng.seed (randomSeed);

    // Assigned directly because setFrozen would capture the current seed instead of the stored
    // frozen one.
    frozen = readTreeBool (tree, CompositionNodeKeys::frozen, false);
    if (frozen)
        frozenSeedState = (std::uint64_t) readTreeInt64 (tree, CompositionNodeKeys::frozenSeedState, 0);

    // Unknown ids are skipped. A parameter without an entry keeps its current value, which on a
    // live node need not be the default.
    for (const auto& child : tree.getChildWithName (CompositionNodeKeys::parameters))
        if (auto* p = findParameter (readTreeString (child, CompositionNodeKeys::id)))
        {
            // A value that is no number gives the default; a huge one is clamped to the range.
            const auto stored = readTreeDouble (child, CompositionNodeKeys::value, (double) p->defaultValue);
            // The finite test comes first because NaN would pass through clamp unchanged, and the
            // clamp runs in double because a value like 1e300 does not fit a float. With a range
            // of 0 to 1, 1e300 gives 1, while infinity gives the default.
            p->setValue ((float) std::clamp (std::isfinite (stored) ? stored : (double) p->defaultValue,
                                             (double) p->minimum, (double) p->maximum));
        }

    restoreConnections (tree);
}

void CompositionNode::restoreConnections (const juce::ValueTree& tree)
{
    // Clearing first makes a restore on a live node replace its connections instead of adding to
    // them. The caller holds the graph lock.
    outputs.clear();

    for (const auto& child : tree.getChildWithName (CompositionNodeKeys::connections))
    {
        NodeConnection c;
        c.sourceId = id;
        c.targetId = juce::Uuid (readTreeString (child, CompositionNodeKeys::targetId));
        c.sourcePort = readTreeInt (child, CompositionNodeKeys::sourcePort, 0);
        c.targetPort = readTreeInt (child, CompositionNodeKeys::targetPort, 0);

        // Drops just the bad record and goes on with the rest: target port 255 is kept, 256 is
        // not.
        if (isValidPort (c.sourcePort) && isValidPort (c.targetPort))
            outputs.push_back (c);
    }
}

} // namespace orvel
