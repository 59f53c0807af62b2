#include "core/control/MidiCCBindingManager.h"

#include "core/services/TreeValues.h"

namespace orvel
{

namespace
{
const juce::Identifier bindingsType ("MidiCCBindings");
const juce::Identifier bindingType ("Binding");
const juce::Identifier ccNumberKey ("ccNumber");
const juce::Identifier channelKey ("channel");
const juce::Identifier targetTypeKey ("targetType");
const juce::Identifier targetIdKey ("targetId");
const juce::Identifier displayNameKey ("displayName");
} // namespace

juce::ValueTree MidiCCBindingManager::toValueTree() const
{
    juce::ValueTree tree (bindingsType);
    for (const auto& binding : bindings)
    {
        juce::ValueTree child (bindingType);
        child.setProperty (ccNumberKey, binding.ccNumber, nullptr);
        child.setProperty (channelKey, binding.channel, nullptr);
        child.setProperty (targetTypeKey, binding.targetType, nullptr);
        child.setProperty (targetIdKey, binding.targetId, nullptr);
        child.setProperty (displayNameKey, binding.displayName, nullptr);
        tree.appendChild (child, nullptr);
    }
    return tree;
}

void MidiCCBindingManager::fromValueTree (const juce::ValueTree& tree)
{
    bindings.clear();
    if (! tree.hasType (bindingsType))
        return;

    for (const auto& child : tree)
    {
        MidiCCBinding binding;
        binding.ccNumber = readTreeInt (child, ccNumberKey, -1);
        binding.channel = readTreeInt (child, channelKey, 0);
        binding.targetType = readTreeString (child, targetTypeKey);
        binding.targetId = readTreeString (child, targetIdKey);
        binding.displayName = readTreeString (child, displayNameKey);
        bindings.push_back (std::move (binding));
    }
}

} // namespace orvel
