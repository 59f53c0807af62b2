/*
 * Loads plug-in nodes and reports on hosted plug-ins, whose instances arrive some time after their
 * node. loadPluginKind turns a menu id into a built-in or hosted node. followHostedLoad then shows
 * a loading text and has a HostedLoadWatch report the outcome to hostedLoadFinished, which shows
 * the ready text or deletes the node. Separately, openPluginWindow shows a window at once or polls
 * with delayed calls until the instance is ready or the checks run out. Both waits keep node ids
 * and not pointers, since a node may be deleted meanwhile.
 */
#include "ui/main/nodes/HostedPluginLoads.h"
#include "ui/main/nodes/NewNodeKinds.h"
#include "ui/main/nodes/NodeActions.h"
#include "ui/main/nodes/NodeDeleter.h"

#include "base/DelayedCall.h"
#include "base/Logger.h"
#include "composition/nodes/PluginNode.h"
#include "core/project/OrvelProject.h"
#include "engine/plugins/ExternalPlugin.h"
#include "ui/canvas/NodeCanvas.h"

namespace orvel
{

HostedPluginLoads::HostedPluginLoads (NodeActions& owner, NodeActionsContext& context) : NodeActionsPart (owner, context) {}

PluginNode* HostedPluginLoads::loadPluginKind (int id, const HostedPluginLists& lists, int instrumentBase, int effectBase)
{
    // The id is tried against the built-in instruments, then the built-in effects, then the hosted
    // lists, and the first match decides. A built-in that fails to load returns null at once and
    // does not fall through to the next list.
    if (const auto* item = NewNodeKinds::findItem (NodeCatalogue::builtInInstrumentItems(), id))
    {
        auto* node = project->loadInternalPluginAsNode (item->builtInId);
        if (node == nullptr)
            ctx.setStatusText ("Failed to load " + juce::String (item->nameBase));
        return node;
    }
    if (const auto* item = NewNodeKinds::findItem (NodeCatalogue::builtInEffectItems(), id))
    {
        auto* node = project->loadInternalEffectAsNode (item->builtInId);
        if (node == nullptr)
            ctx.setStatusText ("Failed to load " + juce::String (item->nameBase));
        return node;
    }
    if (const auto hosted = NewNodeKinds::hostedChoice (lists, id, instrumentBase, effectBase))
        return loadHostedPlugin (hosted->name, hosted->format, hosted->effect, hosted->midiEffect);
    // Null without a status text: the id belongs to none of the lists. The other null results have
    // set one.
    return nullptr;
}

juce::String HostedPluginLoads::hostedLoadFailureText (bool isEffect, bool isMidiEffect, const juce::String& pluginName)
{
    // Tests isEffect before isMidiEffect, as loadHostedPlugin does, so the text names the kind
    // that was really tried when both are set.
    return juce::String (isEffect ? "Failed to load effect: " : isMidiEffect ? "Failed to load MIDI effect: " : "Failed to load plugin: ")
           + pluginName;
}

PluginNode* HostedPluginLoads::loadHostedPlugin (const juce::String& name, const juce::String& format, bool isEffect, bool isMidiEffect)
{
    auto* node = isEffect       ? project->loadEffectAsNode (name, format)
                 : isMidiEffect ? project->loadMidiEffectAsNode (name, format)
                                : project->loadPluginAsNode (name, format);
    if (node == nullptr)
    {
        ORVEL_LOG_WARN ("Hosted plug-in '%s' (%s) could not be loaded", name.toRawUTF8(), format.toRawUTF8());
        ctx.setStatusText (hostedLoadFailureText (isEffect, isMidiEffect, name));
    }
    return node;
}

void HostedPluginLoads::followHostedLoad (PluginNode& node, const juce::String& readyText)
{
    // Anything but an external plug-in has no instance to wait for, so the ready text is shown
    // right away.
    if (dynamic_cast<engine::ExternalPlugin*> (node.getPlugin()) == nullptr)
    {
        ctx.setStatusText (readyText);
        return;
    }
    // Made at the first hosted load and shared by later ones. Its callbacks capture this object,
    // which owns the watch.
    if (hostedLoads == nullptr)
        hostedLoads = std::make_unique<HostedLoadWatch> (
            [this] (const juce::Uuid& id) { return dynamic_cast<PluginNode*> (project->findNode (id)); },
            [this] (PluginNode& loaded, HostedLoadWatch::Outcome outcome, const juce::String& error)
            { hostedLoadFinished (loaded, outcome, error); });

    // The engine makes the instance after this message: the node shows at once, the status
    // says it is on its way and turns into the ready text when it has arrived.
    hostedLoadTexts[node.getId()] = { "Loading: " + node.name + "...", readyText };
    // The exact text matters: hostedLoadFinished compares the status line with it to tell whether
    // the line still belongs to this load.
    ctx.setStatusText (hostedLoadTexts[node.getId()].first);
    hostedLoads->follow (node.getId());
}

void HostedPluginLoads::hostedLoadFinished (PluginNode& node, HostedLoadWatch::Outcome outcome, const juce::String& error)
{
    // A copy, because the entry is erased on the next line and both texts are needed after that.
    const auto texts = hostedLoadTexts[node.getId()];
    hostedLoadTexts.erase (node.getId());
    // A later message (another gesture's) is not overwritten by a ready load.
    const bool statusIsOurs = ctx.getStatusText() == texts.first;

    if (outcome == HostedLoadWatch::Outcome::ready)
    {
        if (canvas != nullptr)
            if (auto* box = canvas->findComponentForNode (&node))
                box->repaint();
        // If load A starts and then load B, the line shows B's text. A becoming ready changes
        // nothing, and B becoming ready sets its own text.
        if (statusIsOurs)
            ctx.setStatusText (texts.second);
        return;
    }

    // An instance that cannot be made leaves nothing behind: the node and its cables go again.
    const auto text = hostedLoadFailureText (node.effect, node.midiEffect, node.getPluginName());
    ORVEL_LOG_WARN ("Hosted plug-in node '%s' removed: %s", node.name.toRawUTF8(), error.toRawUTF8());
    // The failure text is built and the log written before this, while the node can still be read.
    // The status is set afterwards, so the reason for the failure is what stays on the line.
    actions.deleter().deleteNodeRequested (&node);
    ctx.setStatusText (error.isNotEmpty() ? text + " (" + error + ")" : text);
}

//==============================================================================
void HostedPluginLoads::openPluginWindow (PluginNode& node)
{
    if (node.getPlugin() == nullptr)
        return;
    if (ctx.isPluginInstanceReady (node))
    {
        ctx.showPluginWindow (node);
        return;
    }
    ctx.setStatusText ("Loading " + node.name + "...");
    // The count starts at 0 and is shared by all the delayed calls of this one request.
    checkPluginLoad (node.getId(), std::make_shared<int> (0));
}

// Schedules one check, which schedules the next if needed. The first look therefore comes one
// interval after the request.
void HostedPluginLoads::checkPluginLoad (juce::Uuid nodeId, std::shared_ptr<int> attempts)
{
    const juce::WeakReference<HostedPluginLoads> self (this);
    DelayedCall::start (ctx.pluginLoadCheckIntervalMs, [self, nodeId, attempts]
    {
        // The weak reference turns null when this object is destroyed, so a call still waiting at
        // that time does nothing.
        if (self == nullptr)
            return;
        // Node and plug-in are found again each time: either may have gone meanwhile.
        auto* node = dynamic_cast<PluginNode*> (self->project->findNode (nodeId));
        if (node == nullptr || node->getPlugin() == nullptr)
            return;
        if (self->ctx.isPluginInstanceReady (*node))
        {
            self->ctx.showPluginWindow (*node);
            self->ctx.setStatusText ("Ready");
            return;
        }
        // The increment follows the comparison, so exactly pluginLoadChecks checks are made: with
        // a value of 3, counts 0 and 1 schedule another and count 2 goes on to report the error.
        if ((*attempts)++ < pluginLoadChecks - 1)
        {
            self->checkPluginLoad (nodeId, attempts);
            return;
        }
        const auto error = self->ctx.pluginLoadError (*node);
        self->ctx.setStatusText (node->name + ": " + (error.isNotEmpty() ? error : juce::String ("Plugin failed to load")));
    });
}

} // namespace orvel
