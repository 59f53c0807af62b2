/*
 * Builds the parts of the node actions, which reach each other through this owner and share its
 * one context.
 */
#include "ui/main/nodes/NodeActions.h"
#include "ui/main/nodes/CanvasDrops.h"
#include "ui/main/nodes/CanvasSync.h"
#include "ui/main/nodes/HostedPluginLoads.h"
#include "ui/main/nodes/NodeAdder.h"
#include "ui/main/nodes/NodeConnections.h"
#include "ui/main/nodes/NodeDeleter.h"
#include "ui/main/nodes/NodeGrouping.h"
#include "ui/main/nodes/NodeMenu.h"
#include "ui/main/nodes/NodePlacement.h"
#include "ui/main/nodes/NodeReplacer.h"

namespace orvel
{

// The parts get the context member, not the moved-from parameter, and keep references to it, so it
// must stay declared before them. A part's constructor must not call a part made after it.
NodeActions::NodeActions (NodeActionsContext contextToUse)
    : context (std::move (contextToUse)),
      canvasSync (std::make_unique<CanvasSync> (*this, context)),
      nodeConnections (std::make_unique<NodeConnections> (*this, context)),
      hostedPluginLoads (std::make_unique<HostedPluginLoads> (*this, context)),
      nodeAdder (std::make_unique<NodeAdder> (*this, context)),
      nodeReplacer (std::make_unique<NodeReplacer> (*this, context)),
      nodeDeleter (std::make_unique<NodeDeleter> (*this, context)),
      nodeGrouping (std::make_unique<NodeGrouping> (*this, context)),
      nodeMenu (std::make_unique<NodeMenu> (*this, context)),
      canvasDrops (std::make_unique<CanvasDrops> (*this, context)),
      nodePlacement (std::make_unique<NodePlacement> (*this, context))
{
}

// Defined here because unique_ptr needs the parts' complete types to delete them.
NodeActions::~NodeActions() = default;

} // namespace orvel
