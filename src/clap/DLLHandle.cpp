/*
 * Loads a shared object with dlopen and takes it through the CLAP entry protocol: init in the
 * constructor, get_factory on demand, deinit in the destructor. Each later call into the plug-in
 * first tests the entry pointer.
 */
#include "clap/DLLHandle.h"

#include <dlfcn.h>

namespace juce::juce_clap_helpers
{

DLLHandle::DLLHandle (const File& bundleFile) : file (bundleFile)
{
    const auto path = file.getFullPathName();
    bundle = ::dlopen (path.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (bundle == nullptr)
        return;

    auto* candidate = static_cast<const clap_plugin_entry_t*> (::dlsym (bundle, "clap_entry"));
    if (candidate == nullptr)
        return;
    if (candidate->init == nullptr || candidate->deinit == nullptr || candidate->get_factory == nullptr)
        return;
    if (! candidate->init (path.toRawUTF8()))
        return;

    // Set last, after init has succeeded, so deinit is never called for a bundle whose init
    // failed.
    entry = candidate;
}

DLLHandle::~DLLHandle()
{
    if (bundle != nullptr && entry != nullptr)
        entry->deinit();
}

const clap_plugin_factory_t* DLLHandle::getFactory()
{
    if (entry == nullptr)
        return nullptr;
    if (factory == nullptr)
        factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    return factory;
}

} // namespace juce::juce_clap_helpers
