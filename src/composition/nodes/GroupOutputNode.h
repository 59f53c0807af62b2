#pragma once

#include "composition/nodes/CompositionNode.h"

namespace orvel
{

/** Node type 14 ("Group Output"): marks where cables leave a group. It carries no data of its
    own; the note router and the audio wiring pass signals through it by following the cables
    that meet it. */
class GroupOutputNode : public CompositionNode
{
public:
    GroupOutputNode() : CompositionNode (toInt (NodeType::groupOutput))
    {
        name = "Group Output";
    }

    void tick (double) override {}
    /** Its tick does nothing: no step is ever due for it. */
    double beatsUntilDue() const override { return dueNever; }
    void reset() override {}

    PortKind getOutputKind() const override { return PortKind::notes; }
    PortKind getInputKind() const override { return PortKind::notes; }
};

} // namespace orvel
