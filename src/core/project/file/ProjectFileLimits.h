#pragma once

// What one project file may ask the program to build. Each bound lies far beyond any project
// made with the program and low enough that a file at the bound opens in well under two seconds
// and a few hundred megabytes; a file beyond one is refused before anything is built from it.

#include "core/project/file/ProjectXmlReader.h"

#include <juce_data_structures/juce_data_structures.h>

namespace orvel
{

class ProjectFileLimits
{
public:
    static constexpr juce::int64 maxFileBytes = 256 * 1024 * 1024;
    static constexpr int maxDocumentDepth = 64;
    /** Enough for what the program's own operations make of a large song (two dozen Patterns
        arranged into a four-minute song, with the scenes and recipes it keeps), and few enough
        that a file of bare elements at the bound opens in about a second. */
    static constexpr int maxDocumentElements = 1000000;
    static constexpr int maxNodes = 2000;
    static constexpr int maxTracks = 256;
    static constexpr int maxPluginsPerTrack = 32;
    static constexpr int maxPluginsInEdit = 512;   // beyond each track's own volume and meter stages
    /** Mastering chains are the heaviest plug-in to build (about 10 to 20 ms and 1.6 MB each); a
        project uses one, on its master track. Sixteen build in well under the two-second aim. */
    static constexpr int maxMasteringChains = 16;
    /** Elements the engine does not read itself (plug-in states and anything unknown inside the
        edit, which the edit keeps and writes back): how deep below the edit and how many. */
    static constexpr int maxEditDepth = 24;
    static constexpr int maxEditElements = 100000;

    static constexpr int maxAttributesPerElement = 1024;

    static ProjectXmlReader::Limits xmlLimits() noexcept { return { maxDocumentDepth, maxDocumentElements, maxAttributesPerElement }; }

    /** Empty when the project tree stays within the bounds; otherwise what it asks for too much
        of, as the end of the sentence "The project file is too large to open: …". */
    static juce::String checkProject (const juce::ValueTree& project);

    /** The same for an engine edit tree on its own. */
    static juce::String checkEdit (const juce::ValueTree& edit);

    /** Empty when a project tree about to be written stays within everything the reader checks
        (the elements, their nesting and attributes, the nodes, the edit, the song's lists and
        budgets), so that what is saved opens again; otherwise what is beyond, as checkProject
        says it. The size of the written text is checkTextSize's. */
    static juce::String checkTreeForWriting (const juce::ValueTree& project);

    /** The same for the size of the written text. */
    static juce::String checkTextSize (size_t numBytes);

    /** The refusal shown to the user for what checkProject or checkEdit returned. */
    static juce::String refusal (const juce::String& excess) { return "The project file is too large to open: " + excess + "."; }

    /** The refusal of a save for what checkTreeForWriting or checkTextSize returned. */
    static juce::String saveRefusal (const juce::String& excess)
    {
        return "The project was not saved: it has grown too large to open again (" + excess
               + "). The file on disk was left as it was; remove some of the project and save again.";
    }
};

} // namespace orvel
