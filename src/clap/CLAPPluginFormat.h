#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace juce
{

/** The CLAP plug-in format: finds `.clap` bundles (shared objects with a "clap_entry" symbol),
    lists the plug-ins of their factories for the known-plug-in list and creates instances. It
    holds no state; the loaded bundles live in the process-wide handle cache. */
class CLAPPluginFormat : public AudioPluginFormat
{
public:
    CLAPPluginFormat() = default;
    ~CLAPPluginFormat() override = default;

    String getName() const override { return "CLAP"; }
    void findAllTypesForFile (OwnedArray<PluginDescription>& results, const String& fileOrIdentifier) override;
    bool fileMightContainThisPluginType (const String& fileOrIdentifier) override;
    String getNameOfPluginFromIdentifier (const String& fileOrIdentifier) override { return fileOrIdentifier; }
    bool pluginNeedsRescanning (const PluginDescription&) override;
    bool doesPluginStillExist (const PluginDescription&) override;
    bool canScanForPlugins() const override { return true; }
    bool isTrivialToScan() const override { return false; }
    StringArray searchPathsForPlugins (const FileSearchPath&, bool recursive, bool allowAsync) override;
    FileSearchPath getDefaultLocationsToSearch() override;
    bool requiresUnblockedMessageThreadDuringCreation (const PluginDescription&) const override { return false; }

    /** The default search path for a given `CLAP_PATH` value: its non-empty folders in order,
        then ~/.clap, /usr/lib/clap and /usr/local/lib/clap. */
    static FileSearchPath defaultSearchPathFor (const String& clapPathVariable);

private:
    void createPluginInstance (const PluginDescription&, double initialSampleRate, int initialBufferSize,
                               PluginCreationCallback) override;

    void searchFolder (const File& folder, bool recursive, StringArray& results);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CLAPPluginFormat)
};

} // namespace juce
