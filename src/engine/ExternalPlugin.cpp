#include "engine/ExternalPlugin.h"

#include "engine/EngineIDs.h"

namespace orvel::engine
{

namespace
{
// The description's XML form uses "name" too; keep it apart from the plug-in's own properties.
const juce::Identifier descriptionID ("PLUGINDESCRIPTION");
} // namespace

ExternalPlugin::ExternalPlugin (const PluginCreationInfo& info) : Plugin (info)
{
    loadError = "Hosted plug-ins cannot be loaded in this version: " + getName();
}

juce::String ExternalPlugin::getName() const
{
    const auto name = getPluginDescription().name;
    return name.isNotEmpty() ? name : juce::String ("Plug-in");
}

juce::PluginDescription ExternalPlugin::getPluginDescription() const
{
    juce::PluginDescription description;
    const auto child = state.getChildWithName (descriptionID);
    if (child.isValid())
        if (auto xml = child.createXml())
        {
            xml->setTagName ("PLUGIN");
            description.loadFromXml (*xml);
        }
    return description;
}

void ExternalPlugin::writeDescription (juce::ValueTree& state, const juce::PluginDescription& description)
{
    if (auto xml = description.createXml())
    {
        auto child = juce::ValueTree::fromXml (*xml);
        // ValueTree::fromXml keeps the tag as the type; rename by copying the properties.
        juce::ValueTree stored (descriptionID);
        stored.copyPropertiesFrom (child, nullptr);
        state.removeChild (state.getChildWithName (descriptionID), nullptr);
        state.appendChild (stored, nullptr);
    }
}

} // namespace orvel::engine
