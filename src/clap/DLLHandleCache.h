#pragma once

#include "clap/DLLHandle.h"

#include <juce_events/juce_events.h>

namespace juce::juce_clap_helpers
{

/** The process's loaded CLAP bundles, one handle per file in creation order, kept until
    shut-down (failed ones too, so a broken bundle is not retried during the run). Used on the
    message thread only; creating the singleton takes its lock. */
class DLLHandleCache : public DeletedAtShutdown
{
public:
    DLLHandleCache() = default;
    /** Calls every loaded bundle's `deinit`, the last created first. */
    ~DLLHandleCache() override;

    /** The handle of the file, opened on first request; never null. */
    DLLHandle& findOrCreateHandle (const File& bundleFile);

    JUCE_DECLARE_SINGLETON (DLLHandleCache, false)

private:
    OwnedArray<DLLHandle> handles;
};

} // namespace juce::juce_clap_helpers
