/*
 * Binds a part's references to the owner and the shared context, copying nothing.
 */
#include "ui/main/nodes/NodeActionsPart.h"

namespace orvel
{

NodeActionsPart::NodeActionsPart (NodeActions& owner, NodeActionsContext& context)
    : actions (owner), ctx (context), project (context.project), canvas (context.canvas), mixerNode (context.mixerNode)
{
}

} // namespace orvel
