#pragma once

// The node actions on a small project and canvas of their own, without a main window: the
// window's side of the context is played by the fixture, which records what the actions ask of it.

#include "TestSupport.h"
#include "audio/OwnPluginTypes.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "core/project/OrvelProject.h"
#include "core/project/ProjectTestSupport.h"
#include "engine/plugins/PluginManager.h"
#include "support/PostedMessages.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/main/nodes/NodeActions.h"

#include <gtest/gtest.h>

#include <set>

namespace orvel::test
{

struct NodeActionsFixture : public ::testing::Test
{
    ProjectEngine env;
    // The built-in instruments are known to the engine before the project makes its edit.
    bool ownTypesRegistered = (registerOwnPluginTypes (env.engine.getPluginManager()), true);
    OrvelProject projectObject { env.engine };
    OrvelProject* project = &projectObject;
    juce::Component window;
    std::unique_ptr<NodeCanvas> canvas = std::make_unique<NodeCanvas> (project, nullptr);
    CompositionNode* mixerNode = nullptr;

    std::function<bool (PluginNode&)> isPluginInstanceReady = [] (PluginNode&) { return true; };
    std::function<juce::String (PluginNode&)> pluginLoadError = [] (PluginNode&) { return juce::String(); };
    std::function<void (PluginNode&)> showPluginWindow = [] (PluginNode&) {};
    int pluginLoadCheckIntervalMs = 1;

    // What the actions asked of the window
    juce::String status;
    int modifiedMarks = 0;
    std::vector<std::pair<juce::String, juce::String>> leftUnconnected;   // node name, reason
    juce::Point<float> newNodePosition { 300.0f, 200.0f };

    NodeActions actions { NodeActionsContext {
        .project = project, .canvas = canvas, .mixerNode = mixerNode, .window = window,
        .isPluginInstanceReady = isPluginInstanceReady, .pluginLoadError = pluginLoadError,
        .showPluginWindow = showPluginWindow, .pluginLoadCheckIntervalMs = pluginLoadCheckIntervalMs,
        .knownPlugins = [] { return juce::Array<juce::PluginDescription>(); },
        .markProjectModified = [this] { ++modifiedMarks; },
        .beginCoalescing = [] {}, .endCoalescing = [] {},
        .setStatusText = [this] (const juce::String& text) { status = text; },
        .getStatusText = [this] { return status; },
        .noteNodeLeftUnconnected = [this] (CompositionNode& node, const juce::String& reason) { leftUnconnected.emplace_back (node.name, reason); },
        .makeNodeName = [this] (const juce::String& base)
        {
            std::set<juce::String> taken;
            for (const auto& node : project->getNodes())
                taken.insert (node->name);
            for (int n = 1;; ++n)
                if (const auto name = base + " " + juce::String (n); taken.count (name) == 0)
                    return name;
        },
        .getPositionForNewNode = [this] { return newNodePosition; },
        .ensureMixerNode = [this] { makeMixer(); },
        .attachOscNode = [] (CompositionNode&) {},
        .scanForPlugins = [] (const juce::String&) {},
        .letGoOfNode = [] (CompositionNode&) {},
        .detachMixerFromEdit = [] {}, .refreshMixer = [] {},
        .editorPanel = [] { return static_cast<NodeEditorPanel*> (nullptr); },
        .setEditorPanel = [] (NodeEditorPanel*) {},
        .showEditorForNode = [] (CompositionNode*) {},
        .isEditorDocked = [] { return false; }, .isMixerDocked = [] { return false; },
        .undockPanel = [] {}, .forgetDockedPanel = [] {},
        .layout = [] {}, .bringCanvasToFront = [] {} } };

    void SetUp() override
    {
        canvas->setSize (1200, 800);
    }

    void TearDown() override
    {
        canvas->clear();
    }

    MixerNode& makeMixer()
    {
        if (mixerNode == nullptr)
        {
            auto mixer = std::make_unique<MixerNode>();
            mixer->name = "Mixer";
            mixer->posX = 900.0f;
            mixer->posY = 250.0f;
            mixerNode = project->addNode (std::move (mixer));
            canvas->addNode (mixerNode);
        }
        return static_cast<MixerNode&> (*mixerNode);
    }

    /** A node of the project with a box on the canvas. */
    template <typename NodeType>
    NodeType& addShown (const juce::String& name, float x, float y)
    {
        auto node = std::make_unique<NodeType>();
        node->name = name;
        node->posX = x;
        node->posY = y;
        auto* raw = static_cast<NodeType*> (project->addNode (std::move (node)));
        canvas->addNode (raw);
        return *raw;
    }

    PluginNode& addShownInstrument (const juce::String& name)
    {
        auto* node = addInstrument (*project, name);
        canvas->addNode (node);
        return *node;
    }

    /** A built-in instrument loaded as a node, with a box. */
    PluginNode& addShownBuiltIn (const juce::String& name)
    {
        auto* node = project->loadInternalPluginAsNode ("tidwel");
        EXPECT_NE (node, nullptr);
        node->name = name;
        canvas->addNode (node);
        return *node;
    }

    /** Whether the canvas draws a cable from the source's box into that input of the target's box. */
    bool canvasShowsCable (const CompositionNode& source, const CompositionNode& target, int inputPort) const
    {
        for (const auto& cable : canvas->getCables())
            if (cable->getSourceBox() == canvas->findComponentForNode (&source)
                && cable->getDestinationBox() == canvas->findComponentForNode (&target) && cable->getDestinationPort() == inputPort)
                return true;
        return false;
    }

    /** The Mixer channel the node's cable into the Mixer lands on, or -1. */
    int mixerPortOf (const CompositionNode& node) const
    {
        for (const auto& c : node.getOutputs())
            if (mixerNode != nullptr && c.targetId == mixerNode->getId())
                return c.targetPort;
        return -1;
    }
};

} // namespace orvel::test
