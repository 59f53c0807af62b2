/*
 * Decides whether a project tree can be loaded and rewrites an older one in place to the current
 * schema. The checks on the tree, its song document and its version number come first, so a
 * refusal leaves the tree untouched. The steps then run in ascending order, starting at the stored
 * version, and the new version is stamped last. Two steps walk the whole tree with an explicit
 * stack. Property reads go through a strict number reader, so text or a fraction is not mistaken
 * for a version.
 */
#include "core/project/file/ProjectMigrations.h"

#include "composition/nodes/NodeKinds.h"
#include "base/Logger.h"
#include "base/TreeValues.h"
#include "mastering/MasteringChainTree.h"
#include "mastering/MasteringState.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace orvel
{

namespace
{
const juce::Identifier projectType ("OrvelProject");
const juce::Identifier schemaVersionKey ("schemaVersion");
const juce::Identifier defaultMasteringEngineVersionKey ("defaultMasteringEngineVersion");
const juce::Identifier arrangerEngineVersionKey ("arrangerEngineVersion");
const juce::Identifier songDocumentType ("SongDocument");
const juce::Identifier masteringChainType ("MasteringChain");
const juce::Identifier engineVersionKey ("engineVersion");
const juce::Identifier compositionNodeType ("CompositionNode");
const juce::Identifier nodeTypeKey ("type");

const char* const songDocumentLists[] = { "Sections", "Parts", "Recipes", "Clips", "Performances", "SongAutomation" };

/** A whole number held by a property: a missing key gives `missing`, anything that is not a
    finite whole number gives nothing. Values beyond the 64-bit range are clamped to it, so an
    absurdly large schema still compares as newer. */
std::optional<std::int64_t> readWholeNumber (const juce::ValueTree& tree, const juce::Identifier& key,
                                             std::int64_t missing)
{
    if (! tree.hasProperty (key))
        return missing;

    // The minimum doubles as the "no integer here" answer. A stored number equal to it therefore
    // also goes on to the double path, where it ends up as minimum + 1.
    const auto whole = readTreeInt64 (tree, key, std::numeric_limits<std::int64_t>::min());
    if (whole != std::numeric_limits<std::int64_t>::min())
        return whole;

    const double d = readTreeDouble (tree, key, std::numeric_limits<double>::quiet_NaN());
    if (! std::isfinite (d) || d != std::trunc (d))
        return std::nullopt;
    // The cast below is undefined for a double outside the 64-bit range. The bound sits a little
    // under 2^63 (about 9.223e18), so 1e30 becomes the maximum and never reaches the cast.
    if (d >= 9.2e18)
        return std::numeric_limits<std::int64_t>::max();
    if (d <= -9.2e18)
        return std::numeric_limits<std::int64_t>::min() + 1;
    return static_cast<std::int64_t> (d);
}

/** The song document checks; true when the document (if any) can be loaded. */
bool songDocumentIsLoadable (const juce::ValueTree& state)
{
    const auto document = state.getChildWithName (songDocumentType);
    if (! document.isValid())
        return true;

    // A document without a version counts as version 1. An unreadable version gives an empty
    // optional, which differs from 1 and is refused as well.
    if (readWholeNumber (document, schemaVersionKey, 1) != std::optional<std::int64_t> (1))
    {
        ORVEL_LOG_ERROR ("Refusing to load an unsupported Song document version");
        return false;
    }

    for (const char* list : songDocumentLists)
    {
        // A list the document lacks comes back as an invalid tree with 0 children, so it passes.
        // Exactly maxSongDocumentListSize children still pass.
        if (document.getChildWithName (list).getNumChildren() > maxSongDocumentListSize)
        {
            ORVEL_LOG_ERROR ("Refusing to load an oversized Song document");
            return false;
        }
    }

    return true;
}

void logStep (int from, const char* text)
{
    ORVEL_LOG_INFO ("Migrating project schema %d -> %d: %s", from, from + 1, text);
}
} // namespace

bool migrateProjectState (juce::ValueTree& state)
{
    if (! state.isValid())
    {
        ORVEL_LOG_ERROR ("Refusing to load project: there is no project tree");
        return false;
    }

    // A missing key reads as 0, which stands for a project from before versioning.
    const auto version = readWholeNumber (state, schemaVersionKey, 0);

    // This runs ahead of the version checks, so a project already at the current schema is also
    // refused when its song document cannot be loaded.
    if (! songDocumentIsLoadable (state))
        return false;

    if (! version.has_value())
    {
        // The property may hold text of any length, so at most 40 characters of it go into the
        // log.
        ORVEL_LOG_ERROR ("Refusing to load project: unreadable schema version \"%s\"",
                         state.getProperty (schemaVersionKey).toString().substring (0, 40).toRawUTF8());
        return false;
    }

    const std::int64_t v = *version;
    if (v > currentProjectSchemaVersion)
    {
        // The fixed text names the version as an int; larger values are printed whole.
        if (v <= std::numeric_limits<int>::max())
            ORVEL_LOG_ERROR ("Refusing to load project: schema version %d newer than supported %d",
                             static_cast<int> (v), currentProjectSchemaVersion);
        else
            ORVEL_LOG_ERROR ("Refusing to load project: schema version %lld newer than supported %d",
                             static_cast<long long> (v), currentProjectSchemaVersion);
        return false;
    }

    if (v == currentProjectSchemaVersion)
        return true;

    // From here v is below the current version, and each step runs when v is at or below the
    // version it starts from. With v = 2 the mastering stamp is skipped, the arranger version is
    // set and the last step runs. A negative v takes the same path as 0. This first step only
    // logs, since the stamp is written at the end.
    if (v < 1)
        logStep (0, "stamp pre-versioning project as schema 1");

    if (v <= 1)
    {
        logStep (1, "preserve legacy mastering engine");
        // Must come before useCurrentMasteringEverywhere(), which passes each chain to
        // migrateMasteringChain(): the chains then already carry their engineVersion.
        preserveLegacyMasteringEngine (state);
    }

    if (v <= 2)
    {
        logStep (2, "retain legacy arranger; add independent song document");
        state.setProperty (arrangerEngineVersionKey, 1, nullptr);
    }

    // Needs no condition, because v is at most 3 here.
    logStep (3, "use current mastering for all projects and scenes");
    useCurrentMasteringEverywhere (state);

    // The walk above stamps only nodes of the project type, so this covers a root of another type
    // too.
    state.setProperty (schemaVersionKey, currentProjectSchemaVersion, nullptr);
    return true;
}

void preserveLegacyMasteringEngine (juce::ValueTree& state)
{
    state.setProperty (defaultMasteringEngineVersionKey, 1, nullptr);

    // Depth-first, root first, children in order; an explicit stack keeps deep trees off the
    // call stack.
    std::vector<juce::ValueTree> pending { state };
    while (! pending.empty())
    {
        // A ValueTree is a handle to a shared node, so setting a property through this copy
        // changes the project itself.
        auto tree = pending.back();
        pending.pop_back();

        if (tree.hasType (masteringChainType) && ! tree.hasProperty (engineVersionKey))
            tree.setProperty (engineVersionKey, 1, nullptr);

        // Pushed last to first, so that the first child is on top of the stack and is visited
        // next.
        for (int i = tree.getNumChildren(); --i >= 0;)
            pending.push_back (tree.getChild (i));
    }
}

void useCurrentMasteringEverywhere (juce::ValueTree& tree)
{
    const int mixerType = toInt (NodeType::mixer);

    std::vector<juce::ValueTree> pending { tree };
    while (! pending.empty())
    {
        auto node = pending.back();
        pending.pop_back();

        if (node.hasType (masteringChainType))
        {
            // The content is replaced inside the existing node, which keeps its place under its
            // parent.
            node.copyPropertiesAndChildrenFrom (mastering::migrateMasteringChain (node), nullptr);
            continue; // the migrated chain is final; its children are not walked
        }

        if (node.hasType (projectType))
        {
            node.removeProperty (defaultMasteringEngineVersionKey, nullptr);
            node.setProperty (schemaVersionKey, currentProjectSchemaVersion, nullptr);
        }
        else if (node.hasType (compositionNodeType) && readTreeInt (node, nodeTypeKey, -1) == mixerType
                 && ! node.getChildWithName (masteringChainType).isValid())
        {
            // A Mixer from before the mastering chain keeps sounding unmastered.
            auto settings = mastering::defaultState();
            settings.globalBypassed = true;
            node.appendChild (mastering::stateToValueTree (settings), nullptr);
        }

        // Runs after the append above, so a chain just added to a Mixer is visited as well.
        for (int i = node.getNumChildren(); --i >= 0;)
            pending.push_back (node.getChild (i));
    }
}

} // namespace orvel
