#include "core/project/file/ProjectFileLimits.h"

#include "engine/model/EngineIDs.h"
#include "song/model/SongDocument.h"

#include <utility>
#include <vector>

namespace orvel
{

namespace
{
juce::String limitCountText (int count)
{
    // Thousands separated, as people read counts.
    auto digits = juce::String (count);
    for (int i = digits.length() - 3; i > 0; i -= 3)
        digits = digits.substring (0, i) + "," + digits.substring (i);
    return digits;
}

// The saved type of the mastering chain plug-in (MasteringChainPlugin::xmlTypeName).
const juce::String masteringChainPluginType ("orvel_mastering_chain");

juce::String limitTooManyText (int count, const juce::String& what, int limit)
{
    return "it holds " + limitCountText (count) + " " + what + " (at most " + limitCountText (limit) + ")";
}

/** Walks a tree without recursion, the root at firstDepth, and returns the first text that
    check gives for a tree at its depth with its number in the walk (from 1); empty when none. */
template <typename Check>
juce::String firstExcessInWalk (const juce::ValueTree& root, int firstDepth, Check&& check)
{
    int count = 0;
    std::vector<std::pair<juce::ValueTree, int>> pending { { root, firstDepth } };
    while (! pending.empty())
    {
        auto [tree, depth] = std::move (pending.back());
        pending.pop_back();
        if (auto excess = check (tree, depth, ++count); excess.isNotEmpty())
            return excess;
        for (const auto& child : tree)
            pending.emplace_back (child, depth + 1);
    }
    return {};
}
} // namespace

juce::String ProjectFileLimits::checkProject (const juce::ValueTree& project)
{
    const auto nodes = project.getChildWithName ("Nodes");
    if (nodes.getNumChildren() > maxNodes)
        return limitTooManyText (nodes.getNumChildren(), "nodes", maxNodes);

    for (const auto& child : project)
        if (child.hasType (engine::IDs::EDIT))
            if (auto excess = checkEdit (child); excess.isNotEmpty())
                return excess;

    return {};
}

juce::String ProjectFileLimits::checkEdit (const juce::ValueTree& edit)
{
    int tracks = 0, plugins = 0, masteringChains = 0;
    for (const auto& child : edit)
    {
        if (! child.hasType (engine::IDs::TRACK))
            continue;

        ++tracks;
        int onTrack = 0;
        for (const auto& item : child)
            if (item.hasType (engine::IDs::PLUGIN))
            {
                ++onTrack;
                const auto type = item[engine::IDs::type].toString();
                if (type == masteringChainPluginType)
                    ++masteringChains;
                // Every track carries its own volume and meter stages; the edit's count is of
                // the plug-ins beyond them, so a full set of tracks still opens.
                if (type != "volume" && type != "level")
                    ++plugins;
            }

        if (onTrack > maxPluginsPerTrack)
            return limitTooManyText (onTrack, "plug-ins on the track \"" + child[engine::IDs::name].toString() + "\"",
                                maxPluginsPerTrack);
    }

    if (tracks > maxTracks)
        return limitTooManyText (tracks, "tracks", maxTracks);
    if (plugins > maxPluginsInEdit)
        return limitTooManyText (plugins, "plug-ins on its tracks", maxPluginsInEdit);
    if (masteringChains > maxMasteringChains)
        return limitTooManyText (masteringChains, "mastering chains", maxMasteringChains);

    // Depth and size of everything inside the edit.
    return firstExcessInWalk (edit, 0, [] (const juce::ValueTree&, int depth, int elements) -> juce::String
    {
        if (depth > maxEditDepth)
            return "its engine edit is nested deeper than " + juce::String (maxEditDepth) + " levels";
        if (elements > maxEditElements)
            return "its engine edit holds more than " + limitCountText (maxEditElements) + " elements";
        return {};
    });
}

juce::String ProjectFileLimits::checkTreeForWriting (const juce::ValueTree& project)
{
    // What the XML reader counts while it reads: one element per tree, the root at depth 1.
    const auto shape = firstExcessInWalk (project, 1, [] (const juce::ValueTree& tree, int depth, int elements) -> juce::String
    {
        if (depth > maxDocumentDepth)
            return "its structure is nested deeper than " + juce::String (maxDocumentDepth) + " levels";
        if (elements > maxDocumentElements)
            return "its structure is more than " + limitCountText (maxDocumentElements) + " elements";
        if (tree.getNumProperties() > maxAttributesPerElement)
            return "it has an element with more than " + juce::String (maxAttributesPerElement) + " properties";
        return {};
    });
    if (shape.isNotEmpty())
        return shape;

    if (auto excess = checkProject (project); excess.isNotEmpty())
        return excess;

    if (const auto song = project.getChildWithName ("SongDocument"); song.isValid())
        return song::SongDocument::checkTreeLimits (song);
    return {};
}

juce::String ProjectFileLimits::checkTextSize (size_t numBytes)
{
    if ((juce::int64) numBytes > maxFileBytes)
        return "it is larger than " + juce::String (maxFileBytes / (1024 * 1024)) + " MB";
    return {};
}

} // namespace orvel
