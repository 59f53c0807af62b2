#pragma once

#include <juce_core/juce_core.h>

namespace orvel::engine
{

class Engine;

/** The engine's temporary folder: "Temporary" inside the cache folder unless the host points
    it elsewhere. Message thread only. */
class TemporaryFileManager
{
public:
    explicit TemporaryFileManager (Engine&);

    /** Uses the folder from now on (creating it); false when it could not be created, in which
        case the previous folder stays in use. */
    bool setTempDirectory (const juce::File& folder);

    /** The folder in use, created when missing. */
    const juce::File& getTempDirectory();

    juce::File getTempFile (const juce::String& name) { return getTempDirectory().getChildFile (name); }

private:
    Engine& engine;
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (TemporaryFileManager)
};

} // namespace orvel::engine
