#include "ui/main/nodes/NodePlacement.h"

#include "composition/nodes/CompositionNode.h"
#include "core/project/OrvelProject.h"
#include "ui/canvas/FreePlacement.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/canvas/parts/NodeCanvasViewport.h"

#include <optional>
#include <set>
#include <vector>

namespace orvel
{

NodePlacement::NodePlacement (NodeActions& owner, NodeActionsContext& context) : NodeActionsPart (owner, context)
{
}

juce::Point<float> NodePlacement::getPositionForNewNode() const
{
    // Wanted: right of the selected box with a 40 px gap; without a selection new nodes cascade
    // down and to the right. A wanted place that would cover a box or lie out of view gives way
    // to the nearest free place in view.
    juce::Point<float> wanted;
    if (auto* box = canvas != nullptr ? canvas->getPrimarySelection() : nullptr; box != nullptr && box->getNode() != nullptr)
        wanted = { static_cast<float> (box->getWidth()) + box->getNode()->posX + 40.0f, box->getNode()->posY };
    else
    {
        const auto n = static_cast<float> (project->getNodes().size());
        wanted = { 100.0f + 20.0f * n, 150.0f + 20.0f * n };
    }
    if (canvas == nullptr)
        return wanted;

    std::vector<juce::Rectangle<float>> occupied;
    for (const auto& box : canvas->getNodeBoxes())
        if (auto* node = box->getNode(); node != nullptr && box->isVisible())
            occupied.emplace_back (node->posX, node->posY, (float) box->getWidth(), (float) box->getHeight());

    std::optional<juce::Rectangle<float>> view;
    if (const auto visible = canvas->getViewport().getVisibleCanvasArea(); ! visible.isEmpty())
        view = visible;
    return FreePlacement().find (wanted, occupied, view);
}

juce::String NodePlacement::makeNodeName (const juce::String& base) const
{
    // The lowest free number, so that new nodes are told apart by name.
    std::set<juce::String> taken;
    for (const auto& node : project->getNodes())
        taken.insert (node->name);

    for (int n = 1;; ++n)
    {
        const auto candidate = base + " " + juce::String (n);
        if (taken.count (candidate) == 0)
            return candidate;
    }
}

} // namespace orvel
