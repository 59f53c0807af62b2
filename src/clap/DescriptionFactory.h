#pragma once

#include "clap/ClapAbi.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace juce::juce_clap_helpers
{

/** Walks one plug-in factory and builds a plug-in description per usable descriptor (non-null,
    with a non-empty id and name); at most 1024 descriptors of a factory are looked at. */
class DescriptionFactory
{
public:
    static constexpr uint32_t maxPluginsPerFactory = 1024;
    /** Texts read from a plug-in are bounded: a missing terminating zero cannot run past this. */
    static constexpr size_t maxTextLength = 4096;

    DescriptionFactory (const clap_plugin_factory_t* f, const File& bundleFile) : factory (f), bundle (bundleFile) {}
    virtual ~DescriptionFactory() = default;

    /** Calls the callback once per usable descriptor, in factory order; stops at its first failure. */
    Result enumerate();

    /** Receives one finished description. */
    virtual Result pluginFound (const PluginDescription&) = 0;

    /** The signed 32-bit identifier hash of a plug-in id: h = h * 31 + byte (bytes signed). */
    static int identifierHash (const char* id) noexcept;
    /** The plug-in's UTF-8 text, empty for null, at most maxTextLength bytes. */
    static String readText (const char* text, size_t maxBytes = maxTextLength);
    /** True when the descriptor is non-null and has a non-empty id and name. */
    static bool isUsable (const clap_plugin_descriptor_t*) noexcept;
    /** Fills a description from a descriptor (the channel counts given). */
    static void fillDescription (PluginDescription&, const clap_plugin_descriptor_t&, const File& bundle,
                                 int numInputs, int numOutputs);
    /** True when the descriptor's feature list holds the feature. */
    static bool hasFeature (const clap_plugin_descriptor_t&, const char* feature);

private:
    const clap_plugin_factory_t* factory;
    File bundle;
};

/** Keeps a copy of every description the walk finds. */
class DescriptionLister : public DescriptionFactory
{
public:
    using DescriptionFactory::DescriptionFactory;

    Result pluginFound (const PluginDescription& d) override
    {
        descriptions.add (std::make_unique<PluginDescription> (d));
        return Result::ok();
    }

    OwnedArray<PluginDescription> descriptions;
};

} // namespace juce::juce_clap_helpers
