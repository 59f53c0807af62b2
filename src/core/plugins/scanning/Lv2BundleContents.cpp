#include "core/plugins/scanning/Lv2BundleContents.h"

// The LV2 host of the framework carries its own copy of the lilv library; these are the few of
// its published functions that reading one bundle needs.
extern "C"
{
    void* lilv_world_new (void);
    void lilv_world_free (void* world);
    void* lilv_new_file_uri (void* world, const char* host, const char* path);
    void lilv_node_free (void* node);
    void lilv_world_load_bundle (void* world, const void* bundleUri);
    const void* lilv_world_get_all_plugins (const void* world);
    void* lilv_plugins_begin (const void* plugins);
    const void* lilv_plugins_get (const void* plugins, void* iter);
    void* lilv_plugins_next (const void* plugins, void* iter);
    bool lilv_plugins_is_end (const void* plugins, void* iter);
    const void* lilv_plugin_get_uri (const void* plugin);
    const char* lilv_node_as_uri (const void* node);
}

namespace orvel
{

bool isLv2Bundle (const juce::File& folder)
{
    return folder.isDirectory() && folder.getChildFile ("manifest.ttl").existsAsFile();
}

juce::StringArray getLv2PluginUrisInBundle (const juce::File& bundle)
{
    juce::StringArray uris;
    if (! isLv2Bundle (bundle))
        return uris;

    // A world of its own that knows this bundle alone.
    void* world = lilv_world_new();
    if (world == nullptr)
        return uris;

    const auto path = bundle.getFullPathName() + "/";
    if (void* bundleUri = lilv_new_file_uri (world, nullptr, path.toRawUTF8()))
    {
        lilv_world_load_bundle (world, bundleUri);
        lilv_node_free (bundleUri);

        const void* plugins = lilv_world_get_all_plugins (world);
        for (void* it = lilv_plugins_begin (plugins); ! lilv_plugins_is_end (plugins, it); it = lilv_plugins_next (plugins, it))
            if (const char* uri = lilv_node_as_uri (lilv_plugin_get_uri (lilv_plugins_get (plugins, it))))
                uris.add (juce::String::fromUTF8 (uri));
    }

    lilv_world_free (world);
    uris.sort (false);
    return uris;
}

} // namespace orvel
