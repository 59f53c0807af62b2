#pragma once

#include "ui/main/HostedLoadWatch.h"
#include "ui/main/NodeCatalogue.h"
#include "ui/main/nodes/NodeActionsPart.h"

#include <map>
#include <memory>

namespace orvel
{

/** Loading plug-ins as nodes and following hosted ones until their instances are made: the
    built-in instruments and effects and the hosted plug-ins of the catalogue lists, the status
    while a hosted instance is on its way, a node whose instance fails taken away again, and a
    plug-in window that waits for its instance. Message thread only. */
class HostedPluginLoads : private NodeActionsPart
{
public:
    HostedPluginLoads (NodeActions& owner, NodeActionsContext& context);

    /** How many load checks a plug-in window makes before it gives up. */
    static constexpr int pluginLoadChecks = 5;

    /** Loads a built-in instrument or effect (or a hosted one from the lists) as a node; null and
        the failure status when it does not load. */
    PluginNode* loadPluginKind (int id, const HostedPluginLists& lists, int instrumentBase, int effectBase);
    /** Loads a hosted instrument, effect or MIDI effect by name as a node; null, a WARN line and
        a status naming the plug-in when the project cannot make it. */
    PluginNode* loadHostedPlugin (const juce::String& name, const juce::String& format, bool isEffect, bool isMidiEffect);
    static juce::String hostedLoadFailureText (bool isEffect, bool isMidiEffect, const juce::String& pluginName);
    /** Shows readyText once a new node's hosted instance is there ("Loading: <name>..." until
        then); an instance that fails takes its node away again with one status naming it.
        Nodes of built-in plug-ins show readyText at once. */
    void followHostedLoad (PluginNode& node, const juce::String& readyText);

    /** Opens a hosted plug-in's window, or, while it is still loading, checks every interval up
        to pluginLoadChecks times, finding node and plug-in again by id each time. */
    void openPluginWindow (PluginNode& node);

private:
    void hostedLoadFinished (PluginNode& node, HostedLoadWatch::Outcome outcome, const juce::String& error);
    void checkPluginLoad (juce::Uuid nodeId, std::shared_ptr<int> attempts);

    std::unique_ptr<HostedLoadWatch> hostedLoads;
    std::map<juce::Uuid, std::pair<juce::String, juce::String>> hostedLoadTexts;   // loading, ready

    JUCE_DECLARE_WEAK_REFERENCEABLE (HostedPluginLoads)
};

} // namespace orvel
