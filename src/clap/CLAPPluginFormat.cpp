/*
 * Finds CLAP bundles on disk, lists the plug-ins inside them and turns a stored description back
 * into a running instance. Listing and creation both go through the shared DLLHandleCache to a
 * bundle's factory, and both give up when that factory lacks one of its calls. A description is
 * tied to its plug-in by path and by the hash of the CLAP id, so creation walks the factory again
 * and compares hashes.
 */
#include "clap/CLAPPluginFormat.h"

#include "clap/CLAPPluginInstance.h"
#include "clap/DLLHandleCache.h"
#include "clap/DescriptionFactory.h"

namespace juce
{

using juce_clap_helpers::DescriptionFactory;

static bool clapFactoryIsComplete (const clap_plugin_factory_t* f) noexcept
{
    return f != nullptr && f->get_plugin_count != nullptr && f->get_plugin_descriptor != nullptr
        && f->create_plugin != nullptr;
}

void CLAPPluginFormat::findAllTypesForFile (OwnedArray<PluginDescription>& results, const String& fileOrIdentifier)
{
    if (! fileMightContainThisPluginType (fileOrIdentifier))
        return;

    // Listing runs on the message thread when there is one. A call from another thread blocks
    // until the message thread has run the same method, which is why the arguments can live in a
    // struct on this stack; the callback is a plain function pointer and can capture nothing.
    if (auto* mm = MessageManager::getInstanceWithoutCreating(); mm != nullptr && ! mm->isThisTheMessageThread())
    {
        struct ListingCall
        {
            CLAPPluginFormat* format;
            OwnedArray<PluginDescription>* results;
            String path;
        } call { this, &results, fileOrIdentifier };

        mm->callFunctionOnMessageThread (
            [] (void* context) -> void*
            {
                auto& c = *static_cast<ListingCall*> (context);
                c.format->findAllTypesForFile (*c.results, c.path);
                return nullptr;
            },
            &call);
        return;
    }

    try
    {
        auto& handle = juce_clap_helpers::DLLHandleCache::getInstance()->findOrCreateHandle (File (fileOrIdentifier));
        auto* factory = handle.getFactory();
        if (! clapFactoryIsComplete (factory))
        {
            handle.resetFactory();
            return;
        }

        juce_clap_helpers::DescriptionLister lister (factory, handle.getFile());
        lister.enumerate();
        // The results array takes copies, as the descriptions in the list belong to the lister and
        // go with it.
        for (auto* d : lister.descriptions)
            results.add (std::make_unique<PluginDescription> (*d));
    }
    catch (...)
    {
    }
}

bool CLAPPluginFormat::fileMightContainThisPluginType (const String& fileOrIdentifier)
{
    if (! File::isAbsolutePath (fileOrIdentifier))
        return false;
    const File f (fileOrIdentifier);
    return f.hasFileExtension (".clap") && f.exists();
}

bool CLAPPluginFormat::pluginNeedsRescanning (const PluginDescription& d)
{
    return File::createFileWithoutCheckingPath (d.fileOrIdentifier).getLastModificationTime() != d.lastFileModTime;
}

bool CLAPPluginFormat::doesPluginStillExist (const PluginDescription& d)
{
    return File::isAbsolutePath (d.fileOrIdentifier) && File (d.fileOrIdentifier).exists();
}

void CLAPPluginFormat::searchFolder (const File& folder, bool recursive, StringArray& results)
{
    // The iterator is not recursive; the recursion is done by hand below, so that a folder which
    // is itself a ".clap" is reported as a plug-in and never entered.
    for (const auto& entry : RangedDirectoryIterator (folder, false, "*", File::findFilesAndDirectories))
    {
        const auto f = entry.getFile();
        if (fileMightContainThisPluginType (f.getFullPathName()))
            results.add (f.getFullPathName());
        else if (recursive && f.isDirectory())
            searchFolder (f, true, results);
    }
}

StringArray CLAPPluginFormat::searchPathsForPlugins (const FileSearchPath& folders, bool recursive, bool)
{
    StringArray results;
    for (int i = 0; i < folders.getNumPaths(); ++i)
        searchFolder (folders[i], recursive, results);
    return results;
}

FileSearchPath CLAPPluginFormat::defaultSearchPathFor (const String& clapPathVariable)
{
    FileSearchPath path;
    // For example "/a::rel:/b" yields /a and /b: the empty token and the relative one are dropped.
    for (const auto& token : StringArray::fromTokens (clapPathVariable, ":", ""))
        if (token.isNotEmpty() && File::isAbsolutePath (token))
            path.add (File (token));
    path.add (File ("~/.clap"));
    path.add (File ("/usr/lib/clap"));
    path.add (File ("/usr/local/lib/clap"));
    return path;
}

FileSearchPath CLAPPluginFormat::getDefaultLocationsToSearch()
{
    return defaultSearchPathFor (SystemStats::getEnvironmentVariable ("CLAP_PATH", {}));
}

// The sample rate and block size are not used here; the plug-in learns them when prepareToPlay()
// activates it. The callback runs once, before this method returns, with either an instance or an
// error text.
void CLAPPluginFormat::createPluginInstance (const PluginDescription& description, double, int,
                                             PluginCreationCallback callback)
{
    std::unique_ptr<CLAPPluginInstance> made;

    // The working folder is left alone: changing it is process-wide and races other threads
    // that open relative paths. A plug-in learns its own location from its entry's `init`.
    if (fileMightContainThisPluginType (description.fileOrIdentifier))
    {
        auto& handle = juce_clap_helpers::DLLHandleCache::getInstance()->findOrCreateHandle (File (description.fileOrIdentifier));
        auto* factory = handle.getFactory();
        if (! clapFactoryIsComplete (factory))
        {
            handle.resetFactory();
        }
        else
        {
            // The count comes from the plug-in, so it is capped before the loop relies on it.
            const auto count = std::min (factory->get_plugin_count (factory), DescriptionFactory::maxPluginsPerFactory);
            for (uint32_t i = 0; i < count && made == nullptr; ++i)
            {
                const auto* desc = factory->get_plugin_descriptor (factory, i);
                if (! DescriptionFactory::isUsable (desc))
                    continue;
                if (DescriptionFactory::identifierHash (desc->id) != description.uniqueId)
                    continue;

                // An instance that fails to initialise is destroyed at the end of this pass, and
                // the loop goes on to any later descriptor with the same hash.
                auto instance = std::make_unique<CLAPPluginInstance> (factory, desc->id, handle.getFile());
                if (instance->initialise())
                    made = std::move (instance);
            }
        }
    }

    if (made != nullptr)
        callback (std::move (made), {});
    else
        callback (nullptr, TRANS ("Unable to load XXX plug-in file").replace ("XXX", "CLAP"));
}

} // namespace juce
