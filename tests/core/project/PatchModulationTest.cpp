// A patch's modulation merged into a project's matrix under new ids, and collected for the nodes
// of a selection: which routes come along, how their targets are mapped, and damaged input.

#include "composition/modulation/LFOSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "core/project/PatchModulation.h"

#include <gtest/gtest.h>

namespace orvel::test::patchModulationTest
{
namespace
{

// Uuid's text is plain hex digits without dashes or colons, so it cannot be confused with the
// colons that separate the parts of a target.
juce::String hexId() { return juce::Uuid().toString(); }

// Builds one route as a patch stores it. The target goes into either targetId or targetParam,
// never both, so that reading each form can be tested.
juce::ValueTree route (const juce::String& sourceId, const juce::String& target, bool asTargetParam = false)
{
    juce::ValueTree r ("Route");
    r.setProperty ("id", hexId(), nullptr);
    r.setProperty ("sourceId", sourceId, nullptr);
    r.setProperty (asTargetParam ? "targetParam" : "targetId", target, nullptr);
    r.setProperty ("depth", 0.5, nullptr);
    return r;
}

/** A patch's "Modulation" tree with the LFO sources of those ids and the routes given. */
juce::ValueTree patchModulation (const juce::StringArray& sourceIds, const std::vector<juce::ValueTree>& routes)
{
    ModulationMatrix scratch;
    juce::ValueTree modulation ("Modulation"), sources ("Sources"), routeList ("Routes");
    for (const auto& id : sourceIds)
    {
        // A real source supplies a complete tree with its properties; just the id is then
        // overwritten with the one the routes refer to.
        auto tree = scratch.addLFOSource ("LFO")->toValueTree();
        tree.setProperty ("id", id, nullptr);
        sources.appendChild (tree, nullptr);
    }
    // appendChild takes the tree itself and not a copy, so a route can sit in one patch at a time.
    for (const auto& r : routes)
        routeList.appendChild (r, nullptr);
    modulation.appendChild (sources, nullptr);
    modulation.appendChild (routeList, nullptr);
    return modulation;
}

// Finds the first route with exactly this target, or null. The result points into the given vector
// and is valid only as long as that is.
const ModulationMatrix::Route* routeTo (const std::vector<ModulationMatrix::Route>& routes, const juce::String& target)
{
    for (const auto& r : routes)
        if (r.targetId == target)
            return &r;
    return nullptr;
}

TEST (PatchModulation, ReplacesEveryMappedIdInKeyOrder)
{
    const PatchModulation::IdMap map { { "aa", "bb" }, { "cc", "dd" } };
    // The first id occurs twice to show that replacement goes on past the first hit, while the
    // unmapped x stays as it is.
    EXPECT_EQ (PatchModulation::replaceMappedIds ("aa:cc:aa:x", map), "bb:dd:bb:x");
    EXPECT_EQ (PatchModulation::replaceMappedIds ("global:tempo", map), "global:tempo");
}

TEST (PatchModulation, NothingToMergeLeavesTheMatrixAlone)
{
    ModulationMatrix matrix;
    matrix.addLFOSource ("Own");
    const auto before = matrix.toValueTree().toXmlString();
    // An invalid tree and a valid one without children both give -1, which cannot be mistaken for
    // a number of routes.
    for (const auto& tree : { juce::ValueTree(), juce::ValueTree ("Modulation") })
        EXPECT_EQ (PatchModulation::merge (matrix, tree, {}), -1);
    EXPECT_EQ (matrix.toValueTree().toXmlString(), before);
}

TEST (PatchModulation, RoutesComeAlongWithTheirTargetsMapped)
{
    const auto oldNode = hexId(), newNode = hexId(), outsideNode = hexId();
    const auto lfoA = hexId(), lfoB = hexId(), outsideSource = hexId();
    // The other node is left out of the map on purpose, which is what makes it lie outside the
    // patch.
    const PatchModulation::IdMap nodes { { oldNode, newNode } };

    // An empty expectedTarget means that the route must be dropped. The A in angle brackets stands
    // for the first LFO's new id, which is not known until the merge has run.
    struct Case { const char* what; juce::ValueTree route; juce::String expectedTarget; };
    const std::vector<Case> cases {
        { "a node parameter", route (lfoA, oldNode + ":cutoff"), newNode + ":cutoff" },
        { "a plug-in parameter", route (lfoA, oldNode + ":plugin:gain"), newNode + ":plugin:gain" },
        { "the tempo", route (lfoA, "global:tempo"), "global:tempo" },
        { "a patch source's rate", route (lfoB, "mod:" + lfoA + ":rate"), "mod:<A>:rate" },
        { "targetParam alone", route (lfoB, oldNode + ":level", true), newNode + ":level" },
        { "an outside target", route (lfoA, outsideNode + ":cutoff"), {} },
        { "an outside source", route (outsideSource, oldNode + ":pan"), {} },
        { "an outside source's parameter", route (lfoA, "mod:" + outsideSource + ":rate"), {} },
    };
    std::vector<juce::ValueTree> routes;
    for (const auto& c : cases)
        routes.push_back (c.route);

    ModulationMatrix matrix;
    auto* own = matrix.addLFOSource ("Own");
    const auto ownId = own->id;
    const int added = PatchModulation::merge (matrix, patchModulation ({ lfoA, lfoB }, routes), nodes);
    // Of the eight routes the last three name a node or a source that is not in the patch, which
    // leaves five.
    EXPECT_EQ (added, 5);

    ASSERT_EQ (matrix.getNumSources(), 3);
    EXPECT_EQ (matrix.getSource (0)->id, ownId) << "the project's own source stays first";
    // The patch's sources follow the project's own in the order they were listed, so index 1 is
    // the first LFO and index 2 the second.
    const auto newA = matrix.getSource (1)->id.toString(), newB = matrix.getSource (2)->id.toString();
    EXPECT_NE (newA, lfoA);
    EXPECT_NE (newB, lfoB);

    const auto merged = matrix.getRoutes();
    EXPECT_EQ ((int) merged.size(), 5);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.expectedTarget.isEmpty())
        {
            // A dropped route is searched for under its original target, read from whichever of
            // the two properties holds it.
            EXPECT_EQ (routeTo (merged, c.route.getProperty (c.route.hasProperty ("targetId") ? "targetId" : "targetParam").toString()), nullptr);
            continue;
        }
        const auto expected = c.expectedTarget.replace ("<A>", newA);
        const auto* r = routeTo (merged, expected);
        ASSERT_NE (r, nullptr) << expected;
        EXPECT_NE (r->id.toString(), c.route.getProperty ("id").toString());
        // The route must name a source under its new id; a patch id here would point at nothing in
        // this matrix.
        EXPECT_TRUE (r->sourceId.toString() == newA || r->sourceId.toString() == newB);
    }
}

TEST (PatchModulation, TwoImportsAreIndependent)
{
    const auto node = hexId(), lfo = hexId();
    const auto patch = patchModulation ({ lfo }, { route (lfo, node + ":cutoff") });
    ModulationMatrix matrix;
    const auto first = hexId(), second = hexId();
    ASSERT_EQ (PatchModulation::merge (matrix, patch, { { node, first } }), 1);
    ASSERT_EQ (PatchModulation::merge (matrix, patch, { { node, second } }), 1);
    ASSERT_EQ (matrix.getNumSources(), 2);
    EXPECT_NE (matrix.getSource (0)->id, matrix.getSource (1)->id);
    const auto routes = matrix.getRoutes();
    ASSERT_NE (routeTo (routes, first + ":cutoff"), nullptr);
    ASSERT_NE (routeTo (routes, second + ":cutoff"), nullptr);
    // Each import brings its own copy of the LFO, so changing one later does not affect the other.
    EXPECT_NE (routeTo (routes, first + ":cutoff")->sourceId, routeTo (routes, second + ":cutoff")->sourceId);
}

TEST (PatchModulation, ACollectedSelectionMergesBackAsTheSameSourcesAndRoutes)
{
    const auto inside = hexId(), outside = hexId(), depthLfo = hexId(), lfo = hexId(), stray = hexId();
    // The project: an LFO on a selected node, a second LFO driving the first one's rate, and a
    // third LFO on a node outside the selection.
    ModulationMatrix project;
    // Merging is used here to fill the matrix. Both nodes map to themselves, because a target
    // missing from the map would be dropped. The sources still get new ids, so the ones above no
    // longer apply to this matrix.
    PatchModulation::merge (project,
                            patchModulation ({ lfo, depthLfo, stray },
                                             { route (lfo, inside + ":cutoff"), route (depthLfo, "mod:" + lfo + ":rate"),
                                               route (stray, outside + ":cutoff") }),
                            { { inside, inside }, { outside, outside } });
    ASSERT_EQ (project.getRoutes().size(), 3u);

    // The selected node brings in the LFO that drives it, and that LFO brings in the one driving
    // its rate. That makes two sources and two routes; the stray pair stays behind.
    const auto collected = PatchModulation::collect (project, { inside });
    ASSERT_TRUE (collected.isValid());
    EXPECT_EQ (collected.getChildWithName ("Sources").getNumChildren(), 2);
    EXPECT_EQ (collected.getChildWithName ("Routes").getNumChildren(), 2);
    EXPECT_FALSE (PatchModulation::collect (project, { hexId() }).isValid()) << "no route reaches that node";

    ModulationMatrix empty;
    const auto newInside = hexId();
    ASSERT_EQ (PatchModulation::merge (empty, collected, { { inside, newInside } }), 2);
    EXPECT_EQ (empty.getNumSources(), 2);
    const auto routes = empty.getRoutes();
    const auto* toNode = routeTo (routes, newInside + ":cutoff");
    ASSERT_NE (toNode, nullptr);
    // The rate route has to name the LFO under the id it has now, so the link between the two
    // sources survived both the collecting and the merging.
    EXPECT_NE (routeTo (routes, "mod:" + toNode->sourceId.toString() + ":rate"), nullptr);
}

} // namespace
} // namespace orvel::test::patchModulationTest
