#pragma once

#include "ui/canvas/NodeComponent.h"

#include <memory>

namespace orvel
{

class OrvelProject;

/** The box that shows a node of its type: each kind's own box, the base box for kinds without
    one (groups and their ports). A box whose node is not of its type's class draws no body. */
std::unique_ptr<NodeComponent> makeNodeBox (CompositionNode* node, OrvelProject* project);

} // namespace orvel
