#pragma once

#include "ui/main/nodes/NodeActionsContext.h"

#include <memory>

namespace orvel
{

class CanvasDrops;
class CanvasSync;
class HostedPluginLoads;
class NodeAdder;
class NodeConnections;
class NodeDeleter;
class NodeGrouping;
class NodeMenu;
class NodePlacement;
class NodeReplacer;

/** The main window's node work: adding, replacing, deleting and grouping nodes, files dropped
    on the canvas, cables and Mixer channels, hosted plug-ins followed while they load, the
    node menu, where new nodes go and what they are called, and keeping the canvas in step with
    the project. It makes its parts, one job each, and hands each the window's context and the
    others. Message thread only. */
class NodeActions
{
public:
    explicit NodeActions (NodeActionsContext context);
    ~NodeActions();

    CanvasSync& sync() const noexcept { return *canvasSync; }
    NodeConnections& connections() const noexcept { return *nodeConnections; }
    HostedPluginLoads& pluginLoads() const noexcept { return *hostedPluginLoads; }
    NodeAdder& adder() const noexcept { return *nodeAdder; }
    NodeReplacer& replacer() const noexcept { return *nodeReplacer; }
    NodeDeleter& deleter() const noexcept { return *nodeDeleter; }
    NodeGrouping& grouping() const noexcept { return *nodeGrouping; }
    NodeMenu& menu() const noexcept { return *nodeMenu; }
    CanvasDrops& drops() const noexcept { return *canvasDrops; }
    NodePlacement& placement() const noexcept { return *nodePlacement; }

private:
    NodeActionsContext context;
    std::unique_ptr<CanvasSync> canvasSync;
    std::unique_ptr<NodeConnections> nodeConnections;
    std::unique_ptr<HostedPluginLoads> hostedPluginLoads;
    std::unique_ptr<NodeAdder> nodeAdder;
    std::unique_ptr<NodeReplacer> nodeReplacer;
    std::unique_ptr<NodeDeleter> nodeDeleter;
    std::unique_ptr<NodeGrouping> nodeGrouping;
    std::unique_ptr<NodeMenu> nodeMenu;
    std::unique_ptr<CanvasDrops> canvasDrops;
    std::unique_ptr<NodePlacement> nodePlacement;

    JUCE_DECLARE_NON_COPYABLE (NodeActions)
};

} // namespace orvel
