#pragma once

#include "composition/nodes/NodeConnection.h"
#include "composition/nodes/NodeKinds.h"
#include "composition/nodes/NodeParameter.h"
#include "composition/clock/GraphEditWake.h"
#include "composition/clock/RandomDraws.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace orvel
{

/** Abstract base of every node of the composition graph: identity, canvas placement, clock
    ratio, connection lists, modulatable parameters, the node's own random generator with
    freezing, the loop-completed callback and the saved tree "CompositionNode".

    The project adopts a node by injecting its graph lock, change counter and waves folder;
    until then every locking step and every change-counter bump is skipped. */
class CompositionNode
{
public:
    explicit CompositionNode (int type);
    virtual ~CompositionNode();

    CompositionNode (const CompositionNode&) = delete;
    CompositionNode& operator= (const CompositionNode&) = delete;

    /** The node factory: a live node of the kind that the saved tree's "type" names (for
        Transformers, its "transformerType"), restored from the whole tree and keeping the
        stored id. Null for reserved, unknown and not yet available kinds. Defined in
        NodeFactory.cpp. */
    static std::unique_ptr<CompositionNode> createFromState (const juce::ValueTree& tree);

    //==============================================================================
    // Ports
    virtual PortKind getOutputKind() const;
    virtual PortKind getInputKind() const;
    virtual PortKind getOutputPortKind (int port) const;
    virtual PortKind getInputPortKind (int port) const;
    virtual bool acceptsInputKind (PortKind kind) const;
    virtual juce::String getOutputPortName (int port) const;
    virtual juce::String getInputPortName (int port) const;

    virtual bool acceptsSequencer() const;
    virtual bool canRecordAudio() const;
    virtual int getActivityCount() const;

    //==============================================================================
    // States (nodes without states report one)
    virtual int getNumStates() const;
    virtual int getActiveState() const;
    virtual void setActiveState (int index);
    /** Returns the new state's index, or -1 when no state can be added. */
    virtual int addState();
    /** Returns the copy's index, or -1 when no copy can be made. */
    virtual int duplicateState (int index);
    virtual void removeState (int index);

    //==============================================================================
    // Randomness
    /** Stores the seed and reseeds the generator with it. Kinds that keep further generators
        override this but always call the base. */
    virtual void setRandomSeed (std::uint64_t seed);
    virtual bool usesRandomness() const;
    /** Freezing remembers the current seed as the frozen seed state; unfreezing keeps it. */
    virtual void setFrozen (bool shouldBeFrozen);

    //==============================================================================
    /** Advances the node by a number of beats of its clock (clock thread, graph lock held). */
    virtual void tick (double deltaBeats) = 0;
    /** Transport stop or rewind. */
    virtual void reset() = 0;

    /** Returned by beatsUntilDue: the node cannot say, so it is ticked every millisecond. */
    static constexpr double dueUnknown = -1.0;
    /** Returned by beatsUntilDue: no tick changes anything until the node is edited. */
    static constexpr double dueNever = std::numeric_limits<double>::infinity();

    /** Beats of the node's clock from where its last tick left it until the first tick that
        could change what it sends (a note on or off, a loop end, a callback): a clock that
        sleeps to its next due step must not wake later than this. dueNever when nothing is
        due, dueUnknown (the default) when the kind cannot say exactly. Clock thread, graph
        lock held. */
    virtual double beatsUntilDue() const;

    /** The tree "CompositionNode"; kinds append their own keys and children after the base ones. */
    virtual juce::ValueTree saveState() const;
    /** Reads the base keys back; every key has a default, so older and hand-made trees load.
        Also applied to live nodes, so it leaves a consistent node behind. */
    virtual void restoreState (const juce::ValueTree& tree);

    //==============================================================================
    // Connections (each takes the graph lock for its whole length)
    void addInputConnection (const NodeConnection& connection);
    void addOutputConnection (const NodeConnection& connection);
    void removeInputConnectionsFrom (const juce::Uuid& sourceId);
    void removeOutputConnectionsTo (const juce::Uuid& targetId);
    void removeOutputConnection (const juce::Uuid& targetId, int sourcePort, int targetPort);
    void removeInputConnection (const juce::Uuid& sourceId, int sourcePort, int targetPort);

    /** The connection lists; read them on the message thread or under the graph lock. */
    const std::vector<NodeConnection>& getInputs() const noexcept { return inputs; }
    const std::vector<NodeConnection>& getOutputs() const noexcept { return outputs; }

    //==============================================================================
    // Parameters
    /** Appends a parameter whose value starts at its default; takes the graph lock once the
        node is adopted, because the clock thread looks parameters up while it ticks. */
    void addParameter (const juce::String& parameterId, const juce::String& displayName,
                       float minimum, float maximum, float defaultValue);
    /** The first parameter with that id, or null. The pointer stays valid for the node's life. */
    NodeParameter* findParameter (const juce::String& parameterId);
    const NodeParameter* findParameter (const juce::String& parameterId) const;
    /** Sets the value clamped to the parameter's range; an unknown id is ignored. */
    void setParameterValue (const juce::String& parameterId, float value);
    /** Sets the modulation offset unclamped; an unknown id is ignored. */
    void setParameterModulation (const juce::String& parameterId, float modulation);
    void clearModulation();
    const std::deque<NodeParameter>& getParameters() const noexcept { return parameters; }

    //==============================================================================
    int getNodeType() const noexcept { return nodeType; }
    const juce::Uuid& getId() const noexcept { return id; }
    /** The id as 32 lower-case hexadecimal digits; engine tracks are named after it. */
    const juce::String& getIdText() const noexcept { return idText; }
    void setId (const juce::Uuid& newId);

    std::uint64_t getRandomSeed() const noexcept { return randomSeed; }
    bool isFrozen() const noexcept { return frozen; }
    std::uint64_t getFrozenSeedState() const noexcept { return frozenSeedState; }
    /** The node's own generator; draw from it only through the helpers of RandomDraws.h. */
    NodeRng& getRng() noexcept { return rng; }

    /** Bumps the project's graph change counter, when the node has been adopted. */
    void bumpChangeCounter() const noexcept;

    //==============================================================================
    /** Called by Pattern, Generator and Rhythm nodes at the end of a tick in which their loop
        wrapped, and by LiveCode nodes at the boundary, before the new cycle plays; replaced only
        under the graph lock. */
    std::function<void()> onLoopCompleted;

    juce::String name;                 // set by each kind's constructor
    juce::String displayName;          // the user's custom name; empty means none
    juce::String groupId;              // id text of the containing Group node; empty at top level
    float posX = 0.0f, posY = 0.0f;    // canvas position
    std::int32_t outputBus = 0;        // output pair: 0 main mix, 1..7 direct pairs
    bool sendsFollowOutput = false;
    std::int32_t ratioNum = 1, ratioDen = 1;

    juce::CriticalSection* nodeMutex = nullptr;       // the project's graph lock, injected at adoption
    std::atomic<std::int32_t>* changeCounter = nullptr;
    juce::String wavesFolder;                         // the project's temporary audio folder

    /** A lock on the graph mutex, or nothing before adoption; editors take it around their
        direct writes to fields the clock thread reads (`GraphLock lock (node.nodeMutex)`). */
    struct GraphLock
    {
        explicit GraphLock (juce::CriticalSection* m) noexcept : mutex (m) { if (mutex != nullptr) mutex->enter(); }
        /** Also tells a clock sleeping to its next due step that the graph may have changed. */
        ~GraphLock()
        {
            if (mutex != nullptr)
            {
                mutex->exit();
                GraphEditWake::lockReleased (mutex);
            }
        }
        GraphLock (const GraphLock&) = delete;
        GraphLock& operator= (const GraphLock&) = delete;
        juce::CriticalSection* mutex;
    };

    /** The graph lock for a reader: as GraphLock, but its release wakes no clock, since reading
        changes nothing the clock waits for (a box polling its playheads, a save). */
    struct GraphReadLock
    {
        explicit GraphReadLock (juce::CriticalSection* m) noexcept : mutex (m) { if (mutex != nullptr) mutex->enter(); }
        ~GraphReadLock() { if (mutex != nullptr) mutex->exit(); }
        GraphReadLock (const GraphReadLock&) = delete;
        GraphReadLock& operator= (const GraphReadLock&) = delete;
        juce::CriticalSection* mutex;
    };

protected:
    NodeRng rng;   // default state (seed 5489) at construction

private:
    void restoreConnections (const juce::ValueTree& tree);

    const std::int32_t nodeType;
    juce::Uuid id;
    juce::String idText;
    std::vector<NodeConnection> inputs, outputs;
    std::deque<NodeParameter> parameters;
    std::uint64_t randomSeed = 0;
    bool frozen = false;
    std::uint64_t frozenSeedState = 0;
};

} // namespace orvel
