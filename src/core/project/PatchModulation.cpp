/*
 * Moves modulation between a matrix and a patch by editing the matrix's tree form. An import
 * starts from the project's current tree, appends the patch's sources, uses the old-to-new source
 * ids gathered there to rewrite the routes, and loads the result back in one call. An export walks
 * backwards from the chosen nodes through the routes to find the sources that reach them. Both
 * directions compare ids in the form given by normalisedId, so differently written forms of one id
 * still match.
 */
#include "core/project/PatchModulation.h"
#include "composition/modulation/ModulationMatrix.h"
#include "base/Logger.h"

namespace orvel
{
namespace
{

const juce::Identifier sourcesKey ("Sources"), routesKey ("Routes"), idKey ("id"), sourceIdKey ("sourceId"),
    targetIdKey ("targetId"), targetParamKey ("targetParam"), triggerNodeIdKey ("triggerNodeId"),
    inputNodeIdKey ("inputNodeId");

juce::String newId()
{
    return juce::Uuid().toString();
}

/** The id text in the map's form (32 lower-case hexadecimal digits), or the text when it is none. */
juce::String normalisedId (const juce::String& text)
{
    const juce::Uuid id (text);
    // Texts that are no id would otherwise share the null Uuid and count as equal to each other.
    // Returning the text itself keeps them apart.
    return id.isNull() ? text : id.toString();
}

/** Whether the map holds the id as written or in the map's form. */
bool holdsId (const PatchModulation::IdMap& map, const juce::String& text)
{
    return map.count (text) > 0 || map.count (normalisedId (text)) > 0;
}

// Looks the value up as written first, then in the normal form. An empty or unmapped value leaves
// the property as it was.
void remapProperty (juce::ValueTree& tree, const juce::Identifier& key, const PatchModulation::IdMap& map)
{
    const auto value = tree.getProperty (key).toString();
    if (value.isEmpty())
        return;
    auto it = map.find (value);
    if (it == map.end())
        it = map.find (normalisedId (value));
    if (it != map.end())
        tree.setProperty (key, it->second, nullptr);
}

/** Whether a route target may come along: a tempo or other global target, a parameter of a patch
    source, or a parameter of a patch node. A target that names anything else would re-target the
    importing project's own nodes or sources. */
bool targetStaysInside (const juce::String& target, const PatchModulation::IdMap& nodeIds, const PatchModulation::IdMap& sourceIds)
{
    if (target.startsWith ("global:"))
        return true;
    // A source target reads "mod:", source id, colon, parameter: "mod:abc:rate" is checked as
    // "abc". It has to be tested before the node case, which would take "mod" for the node id.
    if (target.startsWith ("mod:"))
        return holdsId (sourceIds, target.fromFirstOccurrenceOf ("mod:", false, false).upToFirstOccurrenceOf (":", false, false));
    return holdsId (nodeIds, target.upToFirstOccurrenceOf (":", false, false));
}

} // namespace

juce::String PatchModulation::replaceMappedIds (juce::String text, const IdMap& map)
{
    for (const auto& [oldId, replacement] : map)
        if (oldId.isNotEmpty() && text.contains (oldId))
            text = text.replace (oldId, replacement);
    return text;
}

int PatchModulation::merge (ModulationMatrix& matrix, const juce::ValueTree& modulation, const IdMap& nodeIds)
{
    const auto patchSources = modulation.getChildWithName (sourcesKey);
    const auto patchRoutes = modulation.getChildWithName (routesKey);
    // One of the two children is enough. A patch with sources but no routes is still merged and
    // returns 0, which callers can tell apart from -1.
    if (! modulation.isValid() || (! patchSources.isValid() && ! patchRoutes.isValid()))
        return -1;

    // All edits go to this tree, and the matrix sees none of them until fromValueTree below.
    // Missing containers are added first so that the appends have a parent.
    auto merged = matrix.toValueTree();
    if (! merged.getChildWithName (sourcesKey).isValid())
        merged.appendChild (juce::ValueTree (sourcesKey), nullptr);
    if (! merged.getChildWithName (routesKey).isValid())
        merged.appendChild (juce::ValueTree (routesKey), nullptr);
    // ValueTree objects are handles to shared data, so appending through these two also changes
    // merged.
    auto sources = merged.getChildWithName (sourcesKey);
    auto routes = merged.getChildWithName (routesKey);

    IdMap sourceIds;
    for (const auto& patchSource : patchSources)
    {
        auto source = patchSource.createCopy();
        const auto oldId = source.getProperty (idKey).toString();
        // No route can refer to a source without an id. Of sources with the same id the first is
        // kept, so each old id maps to one new id.
        if (oldId.isEmpty() || sourceIds.count (normalisedId (oldId)) > 0)
            continue;
        const auto id = newId();
        sourceIds[normalisedId (oldId)] = id;
        source.setProperty (idKey, id, nullptr);
        remapProperty (source, triggerNodeIdKey, nodeIds);
        remapProperty (source, inputNodeIdKey, nodeIds);
        sources.appendChild (source, nullptr);
    }

    int added = 0, dropped = 0;
    for (const auto& patchRoute : patchRoutes)
    {
        auto route = patchRoute.createCopy();
        // The source loop must be complete before this lookup. A route from a source that was not
        // taken over is skipped and does not count as dropped.
        const auto source = sourceIds.find (normalisedId (route.getProperty (sourceIdKey).toString()));
        if (source == sourceIds.end())
            continue;
        // Presence decides here, not content: an empty "targetId" is not replaced by
        // "targetParam", and the route is then skipped.
        const auto target = route.hasProperty (targetIdKey) ? route.getProperty (targetIdKey).toString()
                                                             : route.getProperty (targetParamKey).toString();
        if (target.isEmpty())
            continue;
        if (! targetStaysInside (target, nodeIds, sourceIds))
        {
            ++dropped;
            continue;
        }
        route.setProperty (idKey, newId(), nullptr);
        route.setProperty (sourceIdKey, source->second, nullptr);
        // Only the id part changes: with old source id A mapped to B, "mod:A:rate" becomes
        // "mod:B:rate". The older property is then removed, so "targetId" alone names the target.
        route.setProperty (targetIdKey, replaceMappedIds (replaceMappedIds (target, nodeIds), sourceIds), nullptr);
        route.removeProperty (targetParamKey, nullptr);
        routes.appendChild (route, nullptr);
        ++added;
    }

    // The tree began as the matrix's own state, so the project's existing sources and routes are
    // loaded again together with the new ones.
    matrix.fromValueTree (merged);
    ORVEL_LOG_INFO ("PatchModulation::merge: %d sources and %d routes added, %d routes to outside targets dropped",
                    (int) sourceIds.size(), added, dropped);
    return added;
}

juce::ValueTree PatchModulation::collect (const ModulationMatrix& matrix, const std::set<juce::String>& nodeIds)
{
    const auto tree = matrix.toValueTree();
    const auto allSources = tree.getChildWithName (sourcesKey);
    const auto allRoutes = tree.getChildWithName (routesKey);

    // Routes to the nodes first; then, repeatedly, routes to parameters of sources already taken
    // (bounded by the number of routes, so a cycle of sources is walked once).
    std::set<juce::String> sourceIds;
    // Holds route indices. The set is ordered, so the collected routes keep their order from the
    // matrix, whichever pass found them.
    std::set<int> taken;
    // Example: A drives a node and B drives a parameter of A. If B's route is listed before A's,
    // the first pass takes only A's route and the second takes B's; a third finds nothing and ends
    // the loop.
    for (int pass = 0; pass <= allRoutes.getNumChildren(); ++pass)
    {
        bool grew = false;
        for (int i = 0; i < allRoutes.getNumChildren(); ++i)
        {
            if (taken.count (i) > 0)
                continue;
            const auto route = allRoutes.getChild (i);
            const auto target = route.getProperty (targetIdKey).toString();
            // Only the target's id is normalised here, so the caller's set must already hold ids
            // in the normal form.
            const bool toNode = nodeIds.count (normalisedId (target.upToFirstOccurrenceOf (":", false, false))) > 0;
            const bool toSource = target.startsWith ("mod:")
                                  && sourceIds.count (normalisedId (target.fromFirstOccurrenceOf ("mod:", false, false).upToFirstOccurrenceOf (":", false, false))) > 0;
            if (toNode || toSource)
            {
                taken.insert (i);
                sourceIds.insert (normalisedId (route.getProperty (sourceIdKey).toString()));
                grew = true;
            }
        }
        if (! grew)
            break;
    }
    if (taken.empty())
        return {};

    juce::ValueTree modulation ("Modulation");
    juce::ValueTree sources (sourcesKey), routes (routesKey);
    for (const auto& source : allSources)
        if (sourceIds.count (normalisedId (source.getProperty (idKey).toString())) > 0)
            sources.appendChild (source.createCopy(), nullptr);
    for (const int i : taken)
        routes.appendChild (allRoutes.getChild (i).createCopy(), nullptr);
    modulation.appendChild (sources, nullptr);
    modulation.appendChild (routes, nullptr);
    return modulation;
}

} // namespace orvel
