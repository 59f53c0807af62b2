#pragma once

#include "composition/nodes/NodeKinds.h"
#include "ui/canvas/NodeComponent.h"

#include <vector>

namespace orvel
{

class GroupNode;
class OrvelProject;

/** The box of a collapsed group on the top-level canvas. Its ports stand for the cables that
    cross the group's boundary (through its Group Input and Group Output nodes, or straight to
    its members when it has neither); the body says how many modules it holds. The lists are
    stale until `rebuildPorts` runs, which the canvas does whenever it rebuilds the cables that
    cross group boundaries. Message thread only. */
class GroupNodeComponent final : public NodeComponent
{
public:
    /** A connection across the boundary: the node outside, the node inside that it meets, the
        port on the outside node and the kind of signal. */
    struct Link
    {
        CompositionNode* outside = nullptr;
        CompositionNode* inside = nullptr;
        int port = 0;
        PortKind kind = PortKind::notes;
    };

    /** Ports are counted up to this many per side, the range the model's port numbers allow. */
    static constexpr int maxPorts = 256;

    explicit GroupNodeComponent (CompositionNode* node);

    void rebuildPorts (const OrvelProject* project);

    GroupNode* getGroup() const noexcept { return group; }
    const std::vector<Link>& getExternalInputs() const noexcept { return externalInputs; }
    const std::vector<Link>& getExternalOutputs() const noexcept { return externalOutputs; }
    PortKind getInputPortKind (int port) const noexcept;
    PortKind getOutputPortKind (int port) const noexcept;

    bool changesFromOutside() const override { return false; }
    juce::StringArray getBodyLines() const override;
    int getNumInputs() const override  { return numInputs; }
    int getNumOutputs() const override { return numOutputs; }
    juce::Colour getAccentColour() const override;
    void paintBody (juce::Graphics&, juce::Rectangle<float>) override;
    juce::Colour getInputPortColour (int port) const override;
    juce::Colour getOutputPortColour (int port) const override;

private:
    GroupNode* const group;
    int numInputs = 0;
    int numOutputs = 0;
    int numModules = -1; // the members found by the last rebuildPorts, port nodes left out; -1 before it
    std::vector<Link> externalInputs, externalOutputs;
    std::vector<PortKind> outputKinds, inputKinds;
};

} // namespace orvel
