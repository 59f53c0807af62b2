// Hosted plug-ins (VST3, LV2, CLAP) made into Plugin nodes by name: the known description is
// chosen by format preference, a track is made and the "vst" engine plug-in put on it, the node
// is built around both; the plug-in's editor opens half a second later.

#include "core/project/OrvelProject.h"

#include "composition/nodes/PluginNode.h"
#include "core/plugins/hosting/HostedPluginChoice.h"
#include "core/project/InternalPluginHelpers.h"
#include "core/services/DelayedCall.h"
#include "core/services/Logger.h"
#include "core/services/TextFormat.h"
#include "engine/Engine.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/model/PluginList.h"
#include "engine/model/TrackOutput.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/PluginCache.h"
#include "engine/plugins/PluginManager.h"

#include <cmath>
#include <memory>

namespace orvel
{

namespace
{
/** The hosted descriptions the engine knows, in list order. */
juce::Array<juce::PluginDescription> knownHostedDescriptions (engine::Engine& engine)
{
    return engine.getPluginManager().knownPluginList.getTypes();
}

/** The hosted plug-in of a node of the project, while it is still on its track. */
engine::Plugin* hostedPluginOnTrack (OrvelProject& project, const juce::Uuid& nodeId)
{
    auto* node = dynamic_cast<PluginNode*> (project.findNode (nodeId));
    auto* plugin = node != nullptr ? node->getPlugin() : nullptr;
    if (plugin == nullptr || plugin->getOwnerTrack() == nullptr
        || dynamic_cast<engine::ExternalPlugin*> (plugin) == nullptr)
        return nullptr;
    return plugin;
}

/** Opens the editor of the node's plug-in on the message thread once the time (millisecond
    counter) has come. A timer may fire a little early, so an early call waits again for the rest.
    The waiting call holds the node's id, not the plug-in: a deleted node's plug-in is freed at
    once, and never outlives its edit. */
void openHostedEditorAt (OrvelProject& project, std::weak_ptr<void> alive, juce::Uuid nodeId, double dueMs)
{
    const auto wait = (int) std::ceil (dueMs - juce::Time::getMillisecondCounterHiRes());
    DelayedCall::start (wait, [&project, alive, nodeId, dueMs]
    {
        if (alive.lock() == nullptr)
            return;
        auto* plugin = hostedPluginOnTrack (project, nodeId);
        if (plugin == nullptr)
            return;

        if (juce::Time::getMillisecondCounterHiRes() < dueMs)
            return openHostedEditorAt (project, alive, nodeId, dueMs);

        if (project.openPluginEditor != nullptr)
            project.openPluginEditor (*plugin);
        else
            plugin->showWindowExplicitly();
    });
}

/** Asks for the editor of the node's plug-in half a second after a load, unless the plug-in is
    a VCV Rack build in another format than VST3 (whose window must not open by itself). The call
    does nothing once the project or the node is gone or the plug-in has left its track. */
void scheduleHostedEditor (OrvelProject& project, const PluginNode& node, const juce::PluginDescription& description)
{
    if (dynamic_cast<engine::ExternalPlugin*> (node.getPlugin()) == nullptr)
        return;
    if (isVcvRackDescription (description) && ! description.pluginFormatName.equalsIgnoreCase ("VST3"))
        return;

    openHostedEditorAt (project, project.getAliveToken(), node.getId(),
                        juce::Time::getMillisecondCounterHiRes() + OrvelProject::pluginEditorDelayMs);
}
} // namespace

PluginNode* OrvelProject::loadPluginAsNode (const juce::String& name, const juce::String& preferredFormat)
{
    if (edit == nullptr)
    {
        ORVEL_LOG_ERROR ("No edit available");
        return nullptr;
    }

    ensurePreferredFormatScanned (engine.getPluginManager(), name);
    const auto description = chooseHostedDescription (knownHostedDescriptions (engine), name, preferredFormat,
                                                      HostedPluginKind::instrument);
    if (! description.has_value())
    {
        ORVEL_LOG_ERROR ("Plugin not found: %s", name.toRawUTF8());
        return nullptr;
    }

    auto* track = appendPluginNodeTrack (name);
    if (track == nullptr)
    {
        ORVEL_LOG_ERROR ("Failed to create track for plugin");
        return nullptr;
    }

    auto& devices = engine.getDeviceManager();
    ORVEL_LOG_INFO ("  DeviceManager: sampleRate=%.0f, blockSize=%d", devices.getSampleRate(), devices.getBlockSize());

    auto plugin = edit->getPluginCache().createNewPlugin (engine::ExternalPlugin::xmlTypeName, *description);
    if (plugin == nullptr)
    {
        edit->deleteTrack (track); // no empty track is left behind
        ORVEL_LOG_ERROR ("Failed to create plugin: %s", name.toRawUTF8());
        return nullptr;
    }

    track->getPluginList().insertPlugin (plugin, 0, nullptr);
    plugin->setEnabled (true);

    auto* node = addPluginNodeFor (plugin, track, {}, name, false, 500.0f, 150.0f);

    routeTrackToOutput (track);
    track->setMute (false);
    rebuildPlaybackGraph();

    // Adding the node has started the deferred registration of its modulation targets, which
    // waits for an instance still being created (and reports one that fails).
    auto* hosted = dynamic_cast<engine::ExternalPlugin*> (plugin.get());
    if (node != nullptr)
        scheduleHostedEditor (*this, *node, *description);

    ORVEL_LOG_INFO ("Plugin loaded as node: %s (format=%s)", name.toRawUTF8(),
                    description->pluginFormatName.toRawUTF8());
    ORVEL_LOG_INFO ("  Track: '%s', muted=%s, processing=%s, output='%s'", track->getName().toRawUTF8(),
                    yesNo (track->isMuted (false)), yesNo (track->isProcessing()),
                    track->getOutput().getDescriptiveOutputName().toRawUTF8());
    if (hosted != nullptr)
        ORVEL_LOG_INFO ("  ExternalPlugin: isSynth=%s, enabled=%s, hasInstance=%s, asyncInit=%s, desc.isInstrument=%s",
                        yesNo (hosted->isSynth()), yesNo (hosted->isEnabled()),
                        yesNo (hosted->getAudioPluginInstance() != nullptr), yesNo (hosted->isInitialisingAsync()),
                        yesNo (description->isInstrument));
    return node;
}

PluginNode* OrvelProject::loadEffectAsNode (const juce::String& name, const juce::String& preferredFormat)
{
    if (edit == nullptr)
    {
        ORVEL_LOG_ERROR ("No edit available");
        return nullptr;
    }

    auto* track = appendPluginNodeTrack (name);
    if (track == nullptr)
    {
        ORVEL_LOG_ERROR ("Failed to create track for effect");
        return nullptr;
    }

    ensurePreferredFormatScanned (engine.getPluginManager(), name);
    const auto description = chooseHostedDescription (knownHostedDescriptions (engine), name, preferredFormat,
                                                      HostedPluginKind::effect);
    if (! description.has_value())
    {
        edit->deleteTrack (track);
        ORVEL_LOG_ERROR ("Effect not found: %s", name.toRawUTF8());
        return nullptr;
    }

    ORVEL_LOG_INFO ("Loading effect: %s onto track: %s", name.toRawUTF8(), track->getName().toRawUTF8());

    auto plugin = edit->getPluginCache().createNewPlugin (engine::ExternalPlugin::xmlTypeName, *description);
    if (plugin == nullptr)
    {
        edit->deleteTrack (track);
        ORVEL_LOG_ERROR ("Failed to create effect: %s", name.toRawUTF8());
        return nullptr;
    }

    auto& list = track->getPluginList();
    list.insertPlugin (plugin, effectInsertIndex (list), nullptr);
    plugin->setEnabled (true);

    auto* node = addPluginNodeFor (plugin, track, {}, name, true, 650.0f, 150.0f);

    // Silent until connected; the playback graph rebuild decides the mute from then on.
    track->setMute (true);
    if (auto* master = getMasterTrack(); master != nullptr && master != track)
        track->getOutput().setOutputToTrack (master);
    rebuildPlaybackGraph();

    // The deferred registration of its modulation targets started when the node was added.
    if (node != nullptr)
        scheduleHostedEditor (*this, *node, *description);

    ORVEL_LOG_INFO ("Effect loaded as standalone node: %s on track '%s' (format=%s)", name.toRawUTF8(),
                    track->getName().toRawUTF8(), description->pluginFormatName.toRawUTF8());
    return node;
}

std::vector<PluginNode*> OrvelProject::reloadFoundHostedPlugins()
{
    std::vector<PluginNode*> started;
    const auto& known = engine.getPluginManager().knownPluginList;
    for (const auto& node : nodes)
    {
        auto* pluginNode = dynamic_cast<PluginNode*> (node.get());
        auto* hosted = pluginNode != nullptr ? dynamic_cast<engine::ExternalPlugin*> (pluginNode->getPlugin()) : nullptr;
        if (hosted == nullptr || ! hosted->isMissingFromKnownList()
            || engine::ExternalPlugin::findInKnownList (known, hosted->getPluginDescription()) == nullptr)
            continue;
        hosted->reloadFromKnownList();
        if (! hosted->isInitialisingAsync() && hosted->getAudioPluginInstance() == nullptr)
            continue;
        ORVEL_LOG_INFO ("Loading the hosted plug-in of '%s' now that '%s' is known", pluginNode->name.toRawUTF8(),
                        hosted->getName().toRawUTF8());
        deferredRegisterPluginTargetsWhenReady (pluginNode->getId(), pluginTargetAttempts);
        started.push_back (pluginNode);
    }
    return started;
}

} // namespace orvel
