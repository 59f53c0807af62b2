#pragma once

#include "clap/ClapAbi.h"

#include <juce_core/juce_core.h>

namespace juce::juce_clap_helpers
{

/** One loaded `.clap` bundle (a shared object). Opening it loads the library, looks up
    "clap_entry", checks the entry's functions and calls its `init` once with the bundle's path.
    Any failure leaves the entry null, and the handle remembers it for the rest of the run. The
    library is never closed: a plug-in's code may still be referenced at shut-down. */
class DLLHandle
{
public:
    explicit DLLHandle (const File& bundleFile);

    /** Calls the entry's `deinit` when the bundle was loaded and initialised. */
    ~DLLHandle();

    const File& getFile() const noexcept { return file; }
    const clap_plugin_entry_t* getEntry() const noexcept { return entry; }

    /** The plug-in factory, asked for on first use and cached; null without an entry. */
    const clap_plugin_factory_t* getFactory();
    /** Forgets the cached factory (it lacked a function), so the next use asks again. */
    void resetFactory() noexcept { factory = nullptr; }

private:
    File file;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
    void* bundle = nullptr;

    JUCE_DECLARE_NON_COPYABLE (DLLHandle)
};

} // namespace juce::juce_clap_helpers
