#include "core/project/UnrestoredNodes.h"

#include "composition/nodes/PluginNode.h"
#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/Waveform.h"
#include "core/project/OrvelProject.h"
#include "engine/plugins/ExternalPlugin.h"

namespace orvel
{

namespace
{
/** The sample audio a node had when it was saved and cannot play now. */
bool lostItsSample (CompositionNode& node)
{
    SampleNodeAudio* sample = nullptr;
    if (auto* waveform = dynamic_cast<Waveform*> (&node))
        sample = &waveform->sample;
    else if (auto* slicer = dynamic_cast<Slicer*> (&node))
        sample = &slicer->sample;
    else if (auto* granular = dynamic_cast<Granular*> (&node))
        sample = &granular->sample;
    return sample != nullptr && sample->lengthInSeconds > 0.0 && ! sample->isReadable (sample->storedFile);
}

juce::String hostedPluginProblem (const PluginNode& node)
{
    auto* hosted = dynamic_cast<engine::ExternalPlugin*> (node.getPlugin());
    if (hosted == nullptr || hosted->getAudioPluginInstance() != nullptr || hosted->isInitialisingAsync())
        return {};
    const auto error = hosted->getLoadError();
    return error.isNotEmpty() ? error : "the plug-in '" + hosted->getName() + "' could not be loaded";
}
} // namespace

std::vector<UnrestoredNode> findUnrestoredNodes (const OrvelProject& project)
{
    std::vector<UnrestoredNode> found;
    for (const auto& node : project.getNodes())
    {
        juce::String reason;
        if (auto* plugin = dynamic_cast<const PluginNode*> (node.get()))
            reason = hostedPluginProblem (*plugin);
        else if (lostItsSample (*node))
            reason = "its sample audio is missing";
        if (reason.isNotEmpty())
            found.push_back ({ node->getId(), node->displayName.isNotEmpty() ? node->displayName : node->name, reason });
    }
    return found;
}

juce::String describeUnrestoredNodes (const std::vector<UnrestoredNode>& nodes)
{
    juce::StringArray parts;
    for (const auto& node : nodes)
        parts.add ("'" + node.nodeName + "' (" + node.reason + ")");
    return parts.joinIntoString ("; ");
}

} // namespace orvel
