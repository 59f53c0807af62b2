/*
 * Answers the arrangement operations from the open project and its parts, such as the clock, the
 * scene manager and the modulation matrix. Nothing is cached, so each call sees the project as it
 * is at that moment. The one operation with several steps of its own is makeTrackEffect, which
 * places a plug-in on an instrument's track and then builds the node that stands for it.
 */
#include "core/project/song/ProjectArrangementAccess.h"

#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "core/project/InternalPluginHelpers.h"
#include "core/project/MixerChannelConnector.h"
#include "core/project/OrvelProject.h"
#include "core/scenes/SceneManager.h"
#include "engine/model/Edit.h"

namespace orvel
{

std::vector<CompositionNode*> ProjectArrangementAccess::getNodes() const
{
    // The list is a copy of plain pointers: it does not own the nodes and does not follow later
    // additions or removals.
    std::vector<CompositionNode*> nodes;
    nodes.reserve (project.getNodes().size());
    for (const auto& node : project.getNodes())
        nodes.push_back (node.get());
    return nodes;
}

CompositionNode* ProjectArrangementAccess::findNode (const juce::Uuid& id) const
{
    return project.findNode (id);
}

ArrangementProject::Key ProjectArrangementAccess::getMasterKey() const
{
    const auto& key = project.getMasterKey();
    return { key.enabled, key.root, key.scale };
}

int ProjectArrangementAccess::getBeatsPerBar() const
{
    return project.getClock().getBeatsPerBar();
}

ModulationMatrix* ProjectArrangementAccess::getModulationMatrix()
{
    return &project.getModulationMatrix();
}

CompositionNode* ProjectArrangementAccess::addNode (std::unique_ptr<CompositionNode> node)
{
    return project.addNode (std::move (node));
}

PluginNode* ProjectArrangementAccess::loadInternalInstrument (const juce::String& builtInId)
{
    return project.loadInternalPluginAsNode (builtInId);
}

// The effect is on the track when this returns, but its node is not yet in the project: the caller
// owns it and has to hand it over, for instance through addNode. Null means that there was no
// track or edit or that the plug-in could not be created, and the track's plug-in list is then
// unchanged.
std::unique_ptr<PluginNode> ProjectArrangementAccess::makeTrackEffect (PluginNode& instrument,
                                                                       const juce::String& builtInId,
                                                                       const juce::String& engineType)
{
    auto* track = instrument.getTrack();
    auto* edit = project.getEdit();
    if (track == nullptr || edit == nullptr)
        return nullptr;

    // engineType decides which plug-in is created, while builtInId selects its defaults and,
    // through internalType, the node's parameters.
    auto plugin = edit->getPluginCache().createNewPlugin (engineType, {});
    if (plugin == nullptr)
        return nullptr;

    auto& list = track->getPluginList();
    list.insertPlugin (plugin, effectInsertIndex (list), nullptr);
    configureInternalEffectDefaults (plugin.get(), builtInId);

    auto node = std::make_unique<PluginNode>();
    node->internalType = builtInId;   // before the plug-in: the node picks its parameters from it
    node->effect = true;
    node->setPlugin (plugin);
    node->setTrack (track);
    return node;
}

void ProjectArrangementAccess::wireConnection (CompositionNode& source, CompositionNode& target)
{
    project.connectNodes (&source, &target, 0);
}

ArrangementProject::MixerInput ProjectArrangementAccess::connectToMixer (MixerNode& mixer, PluginNode& output)
{
    // Only a full mixer counts as a refusal; every other result is reported as connected, together
    // with its port.
    const auto outcome = MixerChannelConnector::connect (project, mixer, output);
    return { outcome.result != MixerChannelConnector::Result::full, outcome.port };
}

double ProjectArrangementAccess::getTempo() const
{
    return project.getTempo();
}

void ProjectArrangementAccess::stopTransport()
{
    project.stop();
}

void ProjectArrangementAccess::captureScene (int slot, const juce::String& name)
{
    auto& scenes = project.getSceneManager();
    // The save comes first, so the name goes to the scene just stored in the slot.
    scenes.saveScene (slot, project);
    scenes.setSceneName (slot, name);
}

SongArrangement* ProjectArrangementAccess::getSongArrangement()
{
    return project.getSongArrangement();
}

void ProjectArrangementAccess::updateArrangementEndBeat()
{
    project.updateArrangementEndBeat();
}

} // namespace orvel
