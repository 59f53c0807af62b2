#pragma once

// Watches an engine plug-in, and optionally the saved tree of a node, for what an action
// changes: every stored property of the plug-in's state (parameters and settings alike), every
// parameter notification, and every property or child of the node's saved tree. changes() lists
// them, sorted, so a test can assert that exactly one field moved:
//   "plugin <property>"          a state property whose value differs from the snapshot
//   "notified <parameter> xN"    a parameter that told its listeners N times
//   "node <path>/<property>"     a property of the node tree (children named Type[index])
//   "node <path> added|removed"  a child that appeared or went

#include "composition/nodes/CompositionNode.h"
#include "engine/plugins/Plugin.h"

#include <map>
#include <string>
#include <vector>

namespace orvel::test
{

class PluginChangeWatch : private engine::AutomatableParameter::Listener
{
public:
    explicit PluginChangeWatch (engine::Plugin& pluginToWatch, const CompositionNode* nodeToWatch = nullptr)
        : plugin (&pluginToWatch), node (nodeToWatch)
    {
        for (auto* parameter : plugin->getAutomatableParameters())
            parameter->addListener (this);
        reset();
    }

    ~PluginChangeWatch() override
    {
        for (auto* parameter : plugin->getAutomatableParameters())
            parameter->removeListener (this);
    }

    /** Takes a new snapshot and forgets the notifications so far. */
    void reset()
    {
        pluginState = plugin->state.createCopy();
        nodeTree = node != nullptr ? node->saveState() : juce::ValueTree();
        notifications.clear();
    }

    std::vector<std::string> changes() const
    {
        std::vector<std::string> out;
        const auto now = plugin->state;
        for (const auto& tree : { pluginState, now })
            for (int i = 0; i < tree.getNumProperties(); ++i)
            {
                const auto name = tree.getPropertyName (i);
                if (! pluginState.hasProperty (name) || ! now.hasProperty (name) || pluginState[name] != now[name])
                    out.push_back ("plugin " + name.toString().toStdString());
            }
        for (const auto& [id, count] : notifications)
            out.push_back ("notified " + id + " x" + std::to_string (count));
        if (node != nullptr)
            diffTrees (nodeTree, node->saveState(), {}, out);

        std::sort (out.begin(), out.end());
        out.erase (std::unique (out.begin(), out.end()), out.end());
        return out;
    }

private:
    void currentValueChanged (engine::AutomatableParameter& parameter) override
    {
        ++notifications[parameter.getParameterID().toStdString()];
    }

    static void diffTrees (const juce::ValueTree& before, const juce::ValueTree& after, const std::string& path,
                           std::vector<std::string>& out)
    {
        const auto prefix = path.empty() ? std::string() : path + "/";
        for (const auto& tree : { before, after })
            for (int i = 0; i < tree.getNumProperties(); ++i)
            {
                const auto name = tree.getPropertyName (i);
                if (! before.hasProperty (name) || ! after.hasProperty (name) || before[name] != after[name])
                    out.push_back ("node " + prefix + name.toString().toStdString());
            }
        const int children = std::max (before.getNumChildren(), after.getNumChildren());
        for (int i = 0; i < children; ++i)
        {
            const auto a = before.getChild (i), b = after.getChild (i);
            const auto type = (a.isValid() ? a : b).getType().toString().toStdString();
            const auto childPath = prefix + type + "[" + std::to_string (i) + "]";
            if (! a.isValid() || ! b.isValid() || a.getType() != b.getType())
                out.push_back ("node " + childPath + (a.isValid() ? " removed" : " added"));
            else
                diffTrees (a, b, childPath, out);
        }
    }

    engine::Plugin* plugin;
    const CompositionNode* node;
    juce::ValueTree pluginState, nodeTree;
    std::map<std::string, int> notifications;
};

} // namespace orvel::test
