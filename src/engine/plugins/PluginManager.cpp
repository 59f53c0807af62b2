/*
 * Creates plug-ins by looking up a type name among the registered factories. A new plug-in starts
 * as a small state tree holding its type, and then takes the same path as a restored one, through
 * createPluginFromState. Types therefore have to be registered before a plug-in or saved state
 * that uses them is created.
 */
#include "engine/plugins/PluginManager.h"

#include "clap/CLAPPluginFormat.h"
#include "base/Logger.h"
#include "engine/model/Edit.h"
#include "engine/model/EngineIDs.h"
#include "engine/plugins/ExternalPlugin.h"

namespace orvel::engine
{

PluginManager::PluginManager (Engine& e) : engine (e)
{
    // VST3 and LV2 (the formats this build enables), then CLAP.
    pluginFormatManager.addDefaultFormats();
    pluginFormatManager.addFormat (new juce::CLAPPluginFormat());
}

PluginManager::~PluginManager()
{
    // Scanning is told to stop before the custom scanner is taken away from the list.
    stopScanning();
    knownPluginList.setCustomScanner (nullptr);
}

bool PluginManager::addBuiltInType (std::unique_ptr<BuiltInTypeBase> type)
{
    if (type == nullptr || type->type.isEmpty())
        return false;

    // Type names must stay unique, since findType returns the first match.
    if (findType (type->type) != nullptr)
    {
        ORVEL_LOG_WARN ("Plug-in type '%s' is already registered; the new registration is ignored",
                        type->type.toRawUTF8());
        return false;
    }

    builtInTypes.push_back (std::move (type));
    return true;
}

juce::StringArray PluginManager::getBuiltInTypeNames() const
{
    juce::StringArray names;
    for (auto& t : builtInTypes)
        names.add (t->type);
    return names;
}

PluginManager::BuiltInTypeBase* PluginManager::findType (const juce::String& typeName) const
{
    for (auto& t : builtInTypes)
        if (t->type == typeName)
            return t.get();
    return nullptr;
}

Plugin::Ptr PluginManager::createNewPlugin (Edit& edit, const juce::String& typeName, const juce::PluginDescription& description)
{
    juce::ValueTree state (IDs::PLUGIN);
    state.setProperty (IDs::type, typeName, nullptr);

    // Hosted plug-ins share one type name, so the description has to be in the state before the
    // factory runs.
    if (typeName == ExternalPlugin::xmlTypeName)
        ExternalPlugin::writeDescription (state, description);

    return createPluginFromState (edit, state, true);
}

// A ValueTree is a shared handle, so the plug-in works on the caller's tree; callers wanting
// separation pass a copy.
Plugin::Ptr PluginManager::createPluginFromState (Edit& edit, const juce::ValueTree& state, bool isNewPlugin)
{
    if (! state.hasType (IDs::PLUGIN))
        return {};

    auto* type = findType (state[IDs::type].toString());
    if (type == nullptr)
        return {};

    return type->create ({ edit, state, isNewPlugin });
}

void PluginManager::stopScanning()
{
    if (stopScanCallback != nullptr)
        stopScanCallback();
}

} // namespace orvel::engine
