/*
 * Finds a file's handle by linear search and owns the handles until the singleton is destroyed.
 */
#include "clap/DLLHandleCache.h"

namespace juce::juce_clap_helpers
{

JUCE_IMPLEMENT_SINGLETON (DLLHandleCache)

DLLHandleCache::~DLLHandleCache()
{
    for (int i = handles.size(); --i >= 0;)
        handles.remove (i);
    clearSingletonInstance();
}

DLLHandle& DLLHandleCache::findOrCreateHandle (const File& bundleFile)
{
    // A handle whose load failed matches too, so callers must check its entry.
    for (auto* h : handles)
        if (h->getFile() == bundleFile)
            return *h;
    return *handles.add (std::make_unique<DLLHandle> (bundleFile));
}

} // namespace juce::juce_clap_helpers
