#pragma once

#include "engine/plugins/Plugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

namespace orvel::engine
{

class Engine;

/** Knows every plug-in type the engine can create: the built-in registry (the engine's own
    types first, then the host's) and the hosted-plug-in formats with the known-plug-in list.
    Message thread only. */
class PluginManager
{
public:
    /** One registered type: its name and a factory. */
    struct BuiltInTypeBase
    {
        explicit BuiltInTypeBase (juce::String typeName) : type (std::move (typeName)) {}
        virtual ~BuiltInTypeBase() = default;
        virtual Plugin::Ptr create (const PluginCreationInfo&) = 0;

        const juce::String type;
    };

    /** The registration of a class with a static xmlTypeName and a PluginCreationInfo constructor. */
    template <typename PluginClass>
    struct BuiltInType : BuiltInTypeBase
    {
        BuiltInType() : BuiltInTypeBase (PluginClass::xmlTypeName) {}
        Plugin::Ptr create (const PluginCreationInfo& info) override { return new PluginClass (info); }
    };

    explicit PluginManager (Engine&);
    ~PluginManager();

    /** Adds a type after those registered so far; a name already taken is refused (the first
        registration keeps it) and false is returned. */
    bool addBuiltInType (std::unique_ptr<BuiltInTypeBase>);

    template <typename PluginClass>
    bool createBuiltInType() { return addBuiltInType (std::make_unique<BuiltInType<PluginClass>>()); }

    juce::StringArray getBuiltInTypeNames() const;
    bool isBuiltInType (const juce::String& typeName) const { return findType (typeName) != nullptr; }

    /** A new plug-in of a type; the description is used by the hosted type "vst". None when the
        type is unknown. */
    Plugin::Ptr createNewPlugin (Edit&, const juce::String& typeName, const juce::PluginDescription&);

    /** A plug-in built from a state tree by its "type" property (the tree is used as it is).
        None when the type is unknown. */
    Plugin::Ptr createPluginFromState (Edit&, const juce::ValueTree& state, bool isNewPlugin);

    juce::KnownPluginList knownPluginList;
    juce::AudioPluginFormatManager pluginFormatManager;

    /** An edit the user made in a hosted instance's own window (message thread): a finished
        gesture (true) or a value moved without one (false). Set by the host, which records it
        as it records its own controls' edits. */
    std::function<void (bool finished)> onInstanceWindowEdit;

    /** Called when scanning must stop (e.g. on shut-down); set by the host. */
    std::function<void()> stopScanCallback;
    void stopScanning();

private:
    BuiltInTypeBase* findType (const juce::String&) const;

    Engine& engine;
    std::vector<std::unique_ptr<BuiltInTypeBase>> builtInTypes;

    JUCE_DECLARE_NON_COPYABLE (PluginManager)
};

} // namespace orvel::engine
