// The "SceneManager" tree: writer and reader held against each other, what the reader accepts
// and refuses, the project file and undo snapshots carrying scenes, and hostile scene trees.

#include "core/scenes/SceneTestSupport.h"

#include "composition/modulation/LFOSource.h"
#include "engine/playback/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvel::test::sceneTreeTest
{
namespace
{

// An invalid tree becomes a fixed text, so two absent trees compare equal, while an absent and a
// present one differ with a readable message.
juce::String xmlOf (const juce::ValueTree& tree)
{
    return tree.isValid() ? tree.toXmlString() : juce::String ("<invalid>");
}

/** Through XML text and back, as a project file carries it. */
juce::ValueTree throughXml (const juce::ValueTree& tree)
{
    // Plain values come back as text, so a slot written as 7 returns as "7" and the reader has to
    // convert it. Passing the tree on directly would not test that.
    return juce::ValueTree::fromXml (tree.toXmlString());
}

// Compares with non-fatal checks, so one run shows every field that differs. Trees are compared as
// XML text, which makes the order of children and properties count, and the node IDs must match in
// order too.
void expectSameScene (const SceneManager::Scene& a, const SceneManager::Scene& b)
{
    EXPECT_EQ (a.name, b.name);
    EXPECT_EQ (a.occupied, b.occupied);
    EXPECT_DOUBLE_EQ (a.tempo, b.tempo);
    EXPECT_EQ (a.masterKeyEnabled, b.masterKeyEnabled);
    EXPECT_EQ (a.masterKeyRoot, b.masterKeyRoot);
    EXPECT_EQ (a.masterKeyScale, b.masterKeyScale);
    EXPECT_EQ (a.nodeIds, b.nodeIds);
    EXPECT_EQ (xmlOf (a.modulationSources), xmlOf (b.modulationSources));
    EXPECT_EQ (xmlOf (a.modulationRoutes), xmlOf (b.modulationRoutes));
    EXPECT_EQ (a.routeDepths, b.routeDepths);
    EXPECT_EQ (a.routeRateMultipliers, b.routeRateMultipliers);
    EXPECT_EQ (a.routeCurves, b.routeCurves);

    // Fatal, because the loop indexes both lists by the size of the first and would read past a
    // shorter second one.
    ASSERT_EQ (a.nodeSnapshots.size(), b.nodeSnapshots.size());
    for (size_t i = 0; i < a.nodeSnapshots.size(); ++i)
    {
        const auto& x = a.nodeSnapshots[i];
        const auto& y = b.nodeSnapshots[i];
        // Adds the snapshot's index to each failure in this pass, as the checks themselves name
        // only the field.
        SCOPED_TRACE ("snapshot " + std::to_string (i));
        EXPECT_EQ (x.nodeId, y.nodeId);
        EXPECT_EQ (xmlOf (x.nodeState), xmlOf (y.nodeState));
        EXPECT_EQ (x.activeStateIndex, y.activeStateIndex);
        EXPECT_EQ (x.parameterValues, y.parameterValues);
        EXPECT_EQ (x.isPluginNode, y.isPluginNode);
        EXPECT_FLOAT_EQ (x.gainDb, y.gainDb);
        EXPECT_FLOAT_EQ (x.pan, y.pan);
        EXPECT_EQ (xmlOf (x.pluginState), xmlOf (y.pluginState));
    }
}

// Adds a project whose values mostly differ from what the reader falls back on, so a field that
// was lost on the way shows up as a difference. Tests call fill() themselves, after the base
// fixture has made the project.
struct SceneTreeTest : SceneProjectTest
{
    /** A Pattern with two states, an instrument without a plug-in, a Tidwel and a route. */
    void fill()
    {
        auto* pattern = static_cast<Pattern*> (project->addNode (std::make_unique<Pattern>()));
        pattern->name = "Riff";
        // With a second state made active, the index to be saved is 1 and can't be mistaken for a
        // default of 0.
        pattern->addStateFromNotes ({}, 8.0);
        pattern->setActiveState (1);
        keys = addProbe ("Keys");
        keys->setParameterValue ("probe", 0.3f);
        keys->setGainDb (-7.5f);
        keys->setPan (0.4f);
        tidwel = project->loadInternalPluginAsNode ("tidwel");
        // A failure here returns from fill() only. The calling test goes on with a project that is
        // partly filled.
        ASSERT_NE (tidwel, nullptr);
        auto* lfo = matrix().addLFOSource ("Wobble");
        // The route's target is written as the node's ID text, a colon and the parameter's ID. A
        // null ID in return means that no route was made, and the two calls below would have
        // nothing to work on.
        const auto route = matrix().addRoute (lfo->id, keys->getIdText() + ":probe", 0.6f);
        ASSERT_FALSE (route.isNull());
        // 1.5 differs from the 1.0 that the reader takes for a missing multiplier. In the same way
        // tempo 97.5 and "Lydian" differ from its 120 and "Major".
        matrix().setRouteRateMultiplier (route, 1.5f);
        matrix().setRouteCurve (route, CurveType::Logarithmic);
        project->setTempo (97.5);
        project->setMasterKey (true, 5, "Lydian");
    }

    // Set by fill() or by the test itself. Both pointers refer to nodes held by the project, so
    // they must not be used once its nodes are removed.
    PluginNode* keys = nullptr;
    PluginNode* tidwel = nullptr;
};

//==============================================================================
TEST_F (SceneTreeTest, ACapturedSceneWrittenAndReadBackIsEqualFieldByField)
{
    fill();
    scenes().saveScene (3, *project);
    const auto& scene = scenes().getScene (3);
    // Snapshots follow the order in which fill() adds the nodes: 0 is the Pattern, 1 is Keys, 2 is
    // the Tidwel. The next two checks rely on that.
    ASSERT_EQ (scene.nodeSnapshots.size(), 3u);
    EXPECT_FALSE (scene.nodeSnapshots[1].pluginState.isValid()) << "the instrument without a plug-in";
    EXPECT_TRUE (scene.nodeSnapshots[2].pluginState.isValid()) << "the Tidwel";
    ASSERT_EQ (scene.routeDepths.size(), 1u);

    const auto tree = SceneManager::writeScene (scene, 3);
    EXPECT_EQ ((int) tree["slot"], 3);
    // A missing plug-in state is written as no child at all, not as an empty one.
    EXPECT_EQ (tree.getChildWithName ("NodeSnapshots").getChild (1).getChildWithName ("PluginState").isValid(), false);

    const auto back = SceneManager::readScene (throughXml (tree));
    expectSameScene (scene, back);
    // Writing the result again catches whatever the field comparison doesn't look at.
    EXPECT_EQ (xmlOf (SceneManager::writeScene (back, 3)), xmlOf (tree)) << "written again, the same tree";
}

TEST_F (SceneTreeTest, OccupiedSlotsAreWrittenInOrderAndReadBackIntoTheirSlots)
{
    fill();
    // Slot 7 is saved before slot 2, so the order of saving differs from the slot order expected
    // in the tree.
    scenes().saveScene (7, *project);
    scenes().saveScene (2, *project);
    scenes().setSceneName (7, "Chorus");
    // Saving over an occupied slot has to keep its name, which is checked as "Chorus" below. It
    // also makes 7 the active slot again after the save into 2.
    scenes().saveScene (7, *project);

    const auto tree = throughXml (scenes().toValueTree());
    ASSERT_EQ (tree.getNumChildren(), 2);
    EXPECT_EQ ((int) tree.getChild (0)["slot"], 2);
    EXPECT_EQ ((int) tree.getChild (1)["slot"], 7);
    EXPECT_EQ ((int) tree["activeSceneIndex"], 7);

    // A second manager reads the tree, so the scenes of the project's own manager stay as they are
    // for the comparison.
    SceneManager other (*project);
    other.fromValueTree (tree);
    for (int i = 0; i < SceneManager::numSlots; ++i)
        EXPECT_EQ (other.hasScene (i), i == 2 || i == 7) << i;
    EXPECT_EQ (other.getActiveSceneIndex(), 7);
    expectSameScene (other.getScene (7), scenes().getScene (7));
    EXPECT_EQ (other.getScene (7).name, "Chorus");

    // Without "Scene" children every slot empties; the active index is the tree's.
    other.fromValueTree (juce::ValueTree ("SceneManager").setProperty ("activeSceneIndex", 4, nullptr));
    for (int i = 0; i < SceneManager::numSlots; ++i)
        EXPECT_FALSE (other.hasScene (i));
    EXPECT_EQ (other.getActiveSceneIndex(), 4);

    // Trees of another type, or none, change nothing.
    other.fromValueTree (tree);
    other.fromValueTree (juce::ValueTree ("OrvelProject"));
    other.fromValueTree ({});
    EXPECT_TRUE (other.hasScene (2));
    EXPECT_EQ (other.getActiveSceneIndex(), 7);
}

TEST_F (SceneTreeTest, TheReaderTakesAnyChildTypeAndReadsDamagedNumbersAsDefaults)
{
    const juce::Uuid nodeA, nodeB;
    // Slot 3 appears twice, and the other entries have no slot, a slot just past the last one
    // (15), a slot that is no number, or a foreign element type. The two node IDs are spliced in
    // because they must be real ones to read back equal.
    const auto xml = R"(<SceneManager activeSceneIndex="3">
  <Scene slot="3" name="First"/>
  <Scene slot="3" name="Second" tempo="nan" masterKeyEnabled="1" masterKeyRoot="2">
    <NodeSnapshots>
      <Anything nodeId=")" + nodeA.toString() + R"(" gainDb="inf" pan="nan" activeStateIndex="2" isPluginNode="1">
        <Params><P id="b" value="0.5"/><Param id="a" value="nan"/><Param id="b" value="0.75"/></Params>
        <CompositionNode type="4" id="x"><MasteringChain version="2"/><Connections/></CompositionNode>
        <PluginState/>
      </Anything>
      <NodeSnapshot nodeId="not a node id">
        <PluginState><PLUGIN type="4osc"/></PluginState>
      </NodeSnapshot>
    </NodeSnapshots>
    <NodeIds><Other uuid=")" + nodeB.toString() + R"("/></NodeIds>
    <ModSnapshot>
      <RouteDepths><Depth routeId="r1"/><Whatever routeId="r2" depth="0.5" rateMultiplier="2" curveType="3"/></RouteDepths>
    </ModSnapshot>
  </Scene>
  <Scene name="no slot"/>
  <Scene slot="16"/>
  <Scene slot="banana"/>
  <Foreign slot="4"/>
</SceneManager>)";

    scenes().fromValueTree (juce::ValueTree::fromXml (juce::String (xml)));
    // A plain conversion to int would turn both the missing slot and "banana" into 0. Slot 0
    // staying empty shows that the reader checks the value first.
    for (int i = 0; i < SceneManager::numSlots; ++i)
        EXPECT_EQ (scenes().hasScene (i), i == 3) << i;

    const auto& scene = scenes().getScene (3);
    EXPECT_EQ (scene.name, "Second") << "a later scene for the same slot replaces the earlier";
    EXPECT_DOUBLE_EQ (scene.tempo, 120.0);
    EXPECT_TRUE (scene.masterKeyEnabled);
    EXPECT_EQ (scene.masterKeyRoot, 2);
    EXPECT_EQ (scene.masterKeyScale, "Major");

    // The snapshot whose node ID can't be read is kept, not dropped, hence two.
    ASSERT_EQ (scene.nodeSnapshots.size(), 2u);
    const auto& a = scene.nodeSnapshots[0];
    EXPECT_EQ (a.nodeId, nodeA);
    // Infinity and "nan" both read as 0, the same as for a parameter value below.
    EXPECT_FLOAT_EQ (a.gainDb, 0.0f);
    EXPECT_FLOAT_EQ (a.pan, 0.0f);
    EXPECT_EQ (a.activeStateIndex, 2);
    EXPECT_TRUE (a.isPluginNode);
    // Entries count whatever their element name. "b" comes twice and the later 0.75 replaces 0.5,
    // while the "nan" of "a" becomes 0.
    EXPECT_EQ (a.parameterValues, (std::map<juce::String, float> { { "a", 0.0f }, { "b", 0.75f } }));
    ASSERT_TRUE (a.nodeState.hasType ("CompositionNode")) << "found by type, not by place";
    // The reader strips the MasteringChain child from a node's tree and leaves its other children,
    // here Connections, in place.
    EXPECT_FALSE (a.nodeState.getChildWithName ("MasteringChain").isValid());
    EXPECT_TRUE (a.nodeState.getChildWithName ("Connections").isValid());
    EXPECT_FALSE (a.pluginState.isValid()) << "an empty PluginState";

    const auto& b = scene.nodeSnapshots[1];
    EXPECT_FALSE (b.nodeState.isValid());
    // The scene holds the PLUGIN tree itself, without the PluginState element around it. That is
    // why an empty wrapper, as in the first snapshot, counts as no state.
    EXPECT_TRUE (b.pluginState.hasType ("PLUGIN"));
    EXPECT_TRUE (b.parameterValues.empty());

    EXPECT_EQ (scene.nodeIds, (std::vector<juce::Uuid> { nodeB }));
    EXPECT_FALSE (scene.modulationSources.isValid());
    EXPECT_FALSE (scene.modulationRoutes.isValid());
    // Route r1 gives nothing but its ID and gets depth 1, multiplier 1 and curve 0. After reading,
    // each route has an entry in all three maps, even where the tree left a value out.
    EXPECT_EQ (scene.routeDepths, (std::map<juce::String, float> { { "r1", 1.0f }, { "r2", 0.5f } }));
    EXPECT_EQ (scene.routeRateMultipliers, (std::map<juce::String, float> { { "r1", 1.0f }, { "r2", 2.0f } }));
    EXPECT_EQ (scene.routeCurves, (std::map<juce::String, int> { { "r1", 0 }, { "r2", 3 } }));
}

TEST_F (SceneTreeTest, AnActiveIndexOutsideTheSlotsReadsAsNone)
{
    // Each case pairs the text in the tree with the index expected. 0 to 15 are kept and the rest
    // become -1. "two" would be 0 in a plain conversion to int, which would wrongly make the first
    // slot active.
    const std::pair<const char*, int> cases[] = {
        { "15", 15 }, { "0", 0 }, { "-1", -1 }, { "16", -1 }, { "-2", -1 }, { "99999", -1 }, { "two", -1 }, { "nan", -1 },
    };
    for (const auto& [text, expected] : cases)
    {
        scenes().fromValueTree (juce::ValueTree ("SceneManager").setProperty ("activeSceneIndex", text, nullptr));
        EXPECT_EQ (scenes().getActiveSceneIndex(), expected) << text;
    }
}

TEST_F (SceneTreeTest, ParamsAndDepthsAreWrittenInCodePointOrder)
{
    // The scene is built by hand, so the test controls exactly which values exist for each route.
    SceneManager::Scene scene;
    scene.occupied = true;
    SceneManager::NodeSnapshot snapshot;
    // The IDs go in unsorted. In code point order capitals come before small letters, so "Zulu"
    // precedes "alpha", and "Alpha" and "alpha" stay two separate parameters. Sorting without
    // regard to case would give another sequence.
    for (const char* id : { "zeta", "Alpha", "beta", "Zulu", "alpha" })
        snapshot.parameterValues[id] = 0.5f;
    scene.nodeSnapshots.push_back (snapshot);
    // All three routes have a depth, but only "a" has a curve and none has a multiplier, so the
    // writer meets gaps in the other maps.
    scene.routeDepths = { { "b", 0.1f }, { "B", 0.2f }, { "a", 0.3f } };
    scene.routeCurves = { { "a", 2 } };

    const auto tree = SceneManager::writeScene (scene, 0);
    juce::StringArray ids;
    for (const auto& param : tree.getChildWithName ("NodeSnapshots").getChild (0).getChildWithName ("Params"))
        ids.add (param["id"].toString());
    EXPECT_EQ (ids.joinIntoString (","), "Alpha,Zulu,alpha,beta,zeta");

    const auto depths = tree.getChildWithName ("ModSnapshot").getChildWithName ("RouteDepths");
    ASSERT_EQ (depths.getNumChildren(), 3);
    EXPECT_EQ (depths.getChild (0)["routeId"].toString(), "B");
    // The order is B, a, b, so child 1 is route "a", the one with a curve.
    EXPECT_EQ ((int) depths.getChild (1)["curveType"], 2);
    EXPECT_FALSE (depths.getChild (0).hasProperty ("curveType")) << "only what the scene has for that route";
    EXPECT_FALSE (depths.getChild (0).hasProperty ("rateMultiplier"));
    // An empty list of node IDs still gets its element, whereas an invalid plug-in state gets
    // none.
    EXPECT_TRUE (tree.getChildWithName ("NodeIds").isValid());
    EXPECT_TRUE (tree.getChildWithName ("NodeSnapshots").getChild (0).getChildWithName ("PluginState").isValid() == false);
}

//==============================================================================
TEST_F (SceneTreeTest, ProjectSaveLoadSaveIsIdenticalWithScenesAndUndoCarriesThem)
{
    fill();
    scenes().saveScene (0, *project);
    // Changing the parameter between the saves makes the two scenes differ, so mixing up their
    // slots would not go unnoticed.
    keys->setParameterValue ("probe", 0.9f);
    scenes().saveScene (5, *project);
    scenes().setSceneName (5, "Break");

    TempFolder folder;
    const auto first = folder.get().getChildFile ("first.ovi");
    const auto second = folder.get().getChildFile ("second.ovi");
    const auto third = folder.get().getChildFile ("third.ovi");
    ASSERT_TRUE (project->saveToFile (first));

    auto reopened = makeProject();
    ASSERT_TRUE (reopened->loadFromFile (first));
    // Loading and reconnecting are separate steps. The test runs both before each new save, so the
    // file written holds the reconnected project.
    reopened->reconnectNodesAfterLoad();
    auto& loaded = reopened->getSceneManager();
    EXPECT_TRUE (loaded.hasScene (0));
    EXPECT_EQ (loaded.getScene (5).name, "Break");
    // Slot 5 was saved last, which made it the active one, and the file carries that along.
    EXPECT_EQ (loaded.getActiveSceneIndex(), 5);
    expectSameScene (loaded.getScene (0), scenes().getScene (0));
    ASSERT_TRUE (reopened->saveToFile (second));

    // The scenes come back exactly; the rest of a first save may still gain what a reconnection
    // adds (the master track, the test's own extra parameter is not recreated), so the whole file
    // is compared from the first reload on.
    const auto scenesOf = [] (const juce::File& file)
    {
        // Picks out the scene part of a file as text, so differences elsewhere in the project
        // don't matter to the comparison.
        return xmlOf (juce::ValueTree::fromXml (file.loadFileAsString()).getChildWithName ("SceneManager"));
    };
    EXPECT_EQ (scenesOf (first), scenesOf (second));
    auto again = makeProject();
    ASSERT_TRUE (again->loadFromFile (second));
    again->reconnectNodesAfterLoad();
    ASSERT_TRUE (again->saveToFile (third));
    // Both files were written after a reload, so from here on saving must change nothing, down to
    // the last character.
    EXPECT_EQ (second.loadFileAsString(), third.loadFileAsString());

    // An undo snapshot brings scenes back as they were.
    const auto snapshot = project->saveToValueTree();
    // The snapshot was taken first. Now one scene is cleared, one renamed and every node removed,
    // so that whatever is found afterwards must have come from the snapshot. The fixture's node
    // pointers are not used past this point.
    scenes().clearScene (0);
    scenes().setSceneName (5, "Changed");
    project->removeAllNodes();
    ASSERT_TRUE (project->loadFromValueTree (snapshot));
    EXPECT_TRUE (scenes().hasScene (0));
    EXPECT_EQ (scenes().getScene (5).name, "Break");
    EXPECT_EQ (xmlOf (project->saveToValueTree().getChildWithName ("SceneManager")), xmlOf (snapshot.getChildWithName ("SceneManager")));
}

TEST_F (SceneTreeTest, HostileScenesChangeNothingButTheirOwnNodes)
{
    auto* pattern = static_cast<Pattern*> (project->addNode (std::make_unique<Pattern>()));
    pattern->name = "Riff";
    keys = addProbe ("Keys");
    auto* bystander = addProbe ("Bystander");
    // The states are kept as text before the tree is read, so later changes to the nodes can't
    // alter what they are compared with.
    const auto patternBefore = xmlOf (pattern->saveState());
    const auto bystanderBefore = xmlOf (bystander->saveState());

    // Four snapshots aim at different targets: an unreadable ID, an ID that no node has, the
    // Pattern with a tree of another kind, and Keys with a mix of usable and absurd values. Only
    // the last may have an effect.
    const auto xml = R"(<SceneManager activeSceneIndex="1e9">
  <Scene slot="0" tempo="inf" masterKeyRoot="-7" masterKeyScale="">
    <NodeSnapshots>
      <NodeSnapshot nodeId="zz-not-an-id"><CompositionNode type="4" name="Evil"/></NodeSnapshot>
      <NodeSnapshot nodeId=")" + juce::Uuid().toString() + R"("><CompositionNode type="0"/></NodeSnapshot>
      <NodeSnapshot nodeId=")" + pattern->getIdText() + R"(" activeStateIndex="12">
        <CompositionNode type="4" name="Taken over" pluginIdentifier="evil"/>
      </NodeSnapshot>
      <NodeSnapshot nodeId=")" + keys->getIdText() + R"(" isPluginNode="1" gainDb="1e30" pan="-1e30" activeStateIndex="-5">
        <Params><Param id="probe" value="0.9"/><Param id="gain" value="nan"/><Param id="nope" value="3"/></Params>
        <PluginState><PLUGIN type="vst" state="AAAA"><PLUGINDESCRIPTION format="LV2" file="urn:evil"/></PLUGIN></PluginState>
      </NodeSnapshot>
    </NodeSnapshots>
    <ModSnapshot>
      <Sources><Source sourceType="NoSuchKind"/></Sources>
      <Routes><Route id="x" sourceId="y" targetId="global:tempo" depth="nan"/></Routes>
      <RouteDepths><Depth routeId="x" depth="nan" rateMultiplier="-inf" curveType="77"/></RouteDepths>
    </ModSnapshot>
  </Scene>
</SceneManager>)";

    scenes().fromValueTree (juce::ValueTree::fromXml (juce::String (xml)));
    EXPECT_EQ (scenes().getActiveSceneIndex(), -1);
    ASSERT_TRUE (scenes().hasScene (0));
    // 133 differs from the fallback of 120, so the tempo checked below can only be 120 if the
    // recall set it.
    project->setTempo (133.0);
    scenes().recallScene (0, *project, 0.0);

    EXPECT_EQ (xmlOf (pattern->saveState()), patternBefore) << "a node tree of another kind is skipped";
    EXPECT_EQ (xmlOf (bystander->saveState()), bystanderBefore) << "a node outside the scene keeps everything";
    // The Pattern, Keys and Bystander are still the only nodes. Snapshots that match no node don't
    // create one.
    EXPECT_EQ (project->getNodes().size(), 3u);
    // The usable value in the snapshot is applied although the entries next to it hold "nan" or
    // name a parameter that Keys doesn't have.
    EXPECT_FLOAT_EQ (probe (*keys), 0.9f);
    EXPECT_FLOAT_EQ (keys->getGainDb(), PluginNode::maxGainDb) << "a huge gain is clamped";
    // A pan of -1e30 ends at the limit of -1, just as the gain of 1e30 ends at its maximum.
    EXPECT_FLOAT_EQ (keys->getPan(), -1.0f);
    EXPECT_EQ (keys->name, "Keys");
    EXPECT_DOUBLE_EQ (project->getTempo(), 120.0) << "a tempo that is no number reads as 120";
    // The scene says nothing about the key being enabled, which reads as off. Its root of -7 and
    // empty scale don't switch it on.
    EXPECT_EQ (project->getMasterKey().enabled, false);
    // The tree asks for a route with depth "nan" and multiplier "-inf". The loop leaves open
    // whether such a route exists at all, but one that does must have a finite depth and a
    // multiplier within the limits.
    for (const auto& route : matrix().getRoutes())
    {
        EXPECT_TRUE (std::isfinite (route.depth));
        EXPECT_GE (route.rateMultiplier, ModulationMatrix::minRateMultiplier);
        EXPECT_LE (route.rateMultiplier, ModulationMatrix::maxRateMultiplier);
    }
    EXPECT_EQ (matrix().getNumSources(), 0) << "a source of no known kind is not made";
}

} // namespace
} // namespace orvel::test::sceneTreeTest
