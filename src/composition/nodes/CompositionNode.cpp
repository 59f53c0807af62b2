#include "composition/nodes/CompositionNode.h"

#include "core/services/TreeValues.h"

#include <algorithm>

namespace orvel
{

namespace
{
namespace Keys
{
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
} // namespace Keys

// Connection records from documents with ports beyond this are refused: no node has that many
// ports, and a huge port number would size canvas boxes and port loops.
constexpr int maxPortIndex = 255;

bool isValidPort (int port) noexcept { return port >= 0 && port <= maxPortIndex; }

template <typename Predicate>
void eraseMatching (std::vector<NodeConnection>& list, Predicate predicate)
{
    list.erase (std::remove_if (list.begin(), list.end(), predicate), list.end());
}
} // namespace

CompositionNode::CompositionNode (int type)
    : nodeType (type)
{
    setId (juce::Uuid());
}

CompositionNode::~CompositionNode() = default;

//==============================================================================
PortKind CompositionNode::getOutputKind() const { return getDefaultOutputKind (nodeType); }
PortKind CompositionNode::getInputKind() const { return getDefaultInputKind (nodeType); }
PortKind CompositionNode::getOutputPortKind (int) const { return getOutputKind(); }
PortKind CompositionNode::getInputPortKind (int) const { return getInputKind(); }
bool CompositionNode::acceptsInputKind (PortKind kind) const { return getInputKind() == kind; }
juce::String CompositionNode::getOutputPortName (int) const { return {}; }
juce::String CompositionNode::getInputPortName (int) const { return {}; }
bool CompositionNode::acceptsSequencer() const { return false; }
bool CompositionNode::canRecordAudio() const { return false; }
int CompositionNode::getActivityCount() const { return 0; }

int CompositionNode::getNumStates() const { return 1; }
int CompositionNode::getActiveState() const { return 0; }
void CompositionNode::setActiveState (int) {}
int CompositionNode::addState() { return -1; }
int CompositionNode::duplicateState (int) { return -1; }
void CompositionNode::removeState (int) {}

//==============================================================================
void CompositionNode::setRandomSeed (std::uint64_t seed)
{
    randomSeed = seed;
    rng.seed (seed);
}

bool CompositionNode::usesRandomness() const { return false; }

void CompositionNode::setFrozen (bool shouldBeFrozen)
{
    if (shouldBeFrozen == frozen)
        return;

    frozen = shouldBeFrozen;
    if (frozen)
        frozenSeedState = randomSeed;
}

//==============================================================================
void CompositionNode::setId (const juce::Uuid& newId)
{
    id = newId;
    idText = id.toString();
}

void CompositionNode::bumpChangeCounter() const noexcept
{
    if (changeCounter != nullptr)
        changeCounter->fetch_add (1, std::memory_order_seq_cst);
}

//==============================================================================
void CompositionNode::addInputConnection (const NodeConnection& connection)
{
    const GraphLock lock (nodeMutex);
    const bool present = std::any_of (inputs.begin(), inputs.end(), [&] (const NodeConnection& c)
    {
        return c.sourceId == connection.sourceId && c.sourcePort == connection.sourcePort
            && c.targetPort == connection.targetPort;
    });

    if (! present)
    {
        inputs.push_back (connection);
        bumpChangeCounter();
    }
}

void CompositionNode::addOutputConnection (const NodeConnection& connection)
{
    const GraphLock lock (nodeMutex);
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
    bumpChangeCounter();
    eraseMatching (inputs, [&] (const NodeConnection& c) { return c.sourceId == sourceId; });
}

void CompositionNode::removeOutputConnectionsTo (const juce::Uuid& targetId)
{
    const GraphLock lock (nodeMutex);
    bumpChangeCounter();
    eraseMatching (outputs, [&] (const NodeConnection& c) { return c.targetId == targetId; });
}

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
    parameters.emplace_back (parameterId, parameterName, minimum, maximum, defaultValue);
}

NodeParameter* CompositionNode::findParameter (const juce::String& parameterId)
{
    for (auto& p : parameters)
        if (p.id == parameterId)
            return &p;
    return nullptr;
}

const NodeParameter* CompositionNode::findParameter (const juce::String& parameterId) const
{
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
    juce::ValueTree tree (Keys::compositionNode);
    tree.setProperty (Keys::type, nodeType, nullptr);
    tree.setProperty (Keys::id, idText, nullptr);
    tree.setProperty (Keys::name, name, nullptr);
    if (displayName.isNotEmpty())
        tree.setProperty (Keys::displayName, displayName, nullptr);
    if (groupId.isNotEmpty())
        tree.setProperty (Keys::groupId, groupId, nullptr);
    if (outputBus != 0)
        tree.setProperty (Keys::outputBus, outputBus, nullptr);
    if (sendsFollowOutput)
        tree.setProperty (Keys::sendsFollowOutput, true, nullptr);
    tree.setProperty (Keys::posX, posX, nullptr);
    tree.setProperty (Keys::posY, posY, nullptr);
    tree.setProperty (Keys::ratioNum, ratioNum, nullptr);
    tree.setProperty (Keys::ratioDen, ratioDen, nullptr);
    tree.setProperty (Keys::randomSeed, (juce::int64) randomSeed, nullptr);
    if (frozen)
    {
        tree.setProperty (Keys::frozen, true, nullptr);
        tree.setProperty (Keys::frozenSeedState, (juce::int64) frozenSeedState, nullptr);
    }

    juce::ValueTree params (Keys::parameters);
    for (const auto& p : parameters)
    {
        juce::ValueTree param (Keys::param);
        param.setProperty (Keys::id, p.id, nullptr);
        param.setProperty (Keys::value, p.getValue(), nullptr);
        params.appendChild (param, nullptr);
    }
    tree.appendChild (params, nullptr);

    juce::ValueTree connections (Keys::connections);
    for (const auto& c : outputs)
    {
        juce::ValueTree out (Keys::output);
        out.setProperty (Keys::targetId, c.targetId.toString(), nullptr);
        out.setProperty (Keys::sourcePort, c.sourcePort, nullptr);
        out.setProperty (Keys::targetPort, c.targetPort, nullptr);
        connections.appendChild (out, nullptr);
    }
    tree.appendChild (connections, nullptr);

    return tree;
}

void CompositionNode::restoreState (const juce::ValueTree& tree)
{
    const GraphLock lock (nodeMutex);

    setId (juce::Uuid (readTreeString (tree, Keys::id)));
    name = readTreeString (tree, Keys::name);
    bumpChangeCounter();

    displayName = readTreeString (tree, Keys::displayName);
    groupId = readTreeString (tree, Keys::groupId);

    outputBus = std::max (0, readTreeInt (tree, Keys::outputBus, 0));
    sendsFollowOutput = readTreeBool (tree, Keys::sendsFollowOutput, false);
    posX = readTreeFloat (tree, Keys::posX, 0.0f);
    posY = readTreeFloat (tree, Keys::posY, 0.0f);
    ratioNum = readTreeInt (tree, Keys::ratioNum, 1);
    ratioDen = readTreeInt (tree, Keys::ratioDen, 1);

    randomSeed = (std::uint64_t) readTreeInt64 (tree, Keys::randomSeed, 0);
    rng.seed (randomSeed);

    frozen = readTreeBool (tree, Keys::frozen, false);
    if (frozen)
        frozenSeedState = (std::uint64_t) readTreeInt64 (tree, Keys::frozenSeedState, 0);

    for (const auto& child : tree.getChildWithName (Keys::parameters))
        if (auto* p = findParameter (readTreeString (child, Keys::id)))
            p->setValue (readTreeFloat (child, Keys::value, 0.0f));

    restoreConnections (tree);
}

void CompositionNode::restoreConnections (const juce::ValueTree& tree)
{
    outputs.clear();

    for (const auto& child : tree.getChildWithName (Keys::connections))
    {
        NodeConnection c;
        c.sourceId = id;
        c.targetId = juce::Uuid (readTreeString (child, Keys::targetId));
        c.sourcePort = readTreeInt (child, Keys::sourcePort, 0);
        c.targetPort = readTreeInt (child, Keys::targetPort, 0);

        if (isValidPort (c.sourcePort) && isValidPort (c.targetPort))
            outputs.push_back (c);
    }
}

} // namespace orvel
