#pragma once

#include "composition/nodes/CompositionNode.h"

namespace orvel
{

/** Node type 12 ("Group"): the collapsed box standing for a group of nodes on the canvas. It
    lists the id texts of its members; each member keeps the group's id text in its `groupId`.
    Message thread only. */
class GroupNode : public CompositionNode
{
public:
    GroupNode();

    /** Appends the id unless it is already a member. */
    void addChild (const juce::String& childId);
    bool hasChild (const juce::String& childId) const;
    /** Removes every occurrence of the id, keeping the order of the rest. */
    void removeChild (const juce::String& childId);
    const juce::StringArray& getChildren() const noexcept { return children; }

    void tick (double) override {}
    /** Its tick does nothing: no step is ever due for it. */
    double beatsUntilDue() const override { return dueNever; }
    void reset() override {}

    PortKind getOutputKind() const override { return PortKind::notes; }
    PortKind getInputKind() const override { return PortKind::notes; }

    juce::ValueTree saveState() const override;
    /** Empties the member list, then appends the non-empty "id" of every child of "Children" in
        order (a tree without "Children" restores an empty group). */
    void restoreState (const juce::ValueTree& tree) override;

private:
    juce::StringArray children;
};

} // namespace orvel
