#include "composition/nodes/samples/AudioInputNode.h"

#include "base/TreeValues.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

#include <algorithm>
#include <cmath>

namespace orvel
{

namespace
{
namespace AudioInputNodeKeys
{
const juce::Identifier gainDb ("gainDb");
const juce::Identifier monoInput ("monoInput");
const juce::Identifier inputDevice ("inputDevice");
} // namespace AudioInputNodeKeys
} // namespace

AudioInputNode::AudioInputNode()
    : CompositionNode (toInt (NodeType::audioInput))
{
    name = "Audio Input";
}

void AudioInputNode::setGainDb (float db)
{
    if (! std::isfinite (db))
        return;

    gainDb = std::clamp (db, minGainDb, maxGainDb);
    if (track != nullptr)
        if (auto* stage = track->getPluginList().getVolumePlugin())
            stage->setVolumeDb (gainDb);
}

juce::ValueTree AudioInputNode::saveState() const
{
    auto tree = CompositionNode::saveState();
    tree.setProperty (AudioInputNodeKeys::gainDb, gainDb, nullptr);
    tree.setProperty (AudioInputNodeKeys::monoInput, monoInput, nullptr);
    if (inputDevice.isNotEmpty())
        tree.setProperty (AudioInputNodeKeys::inputDevice, inputDevice, nullptr);
    return tree;
}

void AudioInputNode::restoreState (const juce::ValueTree& tree)
{
    CompositionNode::restoreState (tree);
    gainDb = readTreeFloat (tree, AudioInputNodeKeys::gainDb, 0.0f);
    monoInput = readTreeBool (tree, AudioInputNodeKeys::monoInput, false);
    inputDevice = readTreeString (tree, AudioInputNodeKeys::inputDevice);
}

} // namespace orvel
