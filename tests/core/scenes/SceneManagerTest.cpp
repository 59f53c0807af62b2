// Saving and recalling scenes: slot names, when a recall takes effect, what a recall keeps and
// what it brings back, empty slots and indices outside the sixteen.

#include "core/scenes/SceneTestSupport.h"

#include "composition/modulation/LFOSource.h"
#include "composition/nodes/MixerNode.h"

#include <gtest/gtest.h>

namespace orvel::test::sceneManagerTest
{
namespace
{

// Adds a way to start over within one test. Node pointers taken before freshProject belong to the
// project it destroys, so a test has to add its nodes again afterwards.
struct SceneManagerTest : SceneProjectTest
{
    /** A new project in place of the fixture's (for tables whose rows each need their own). */
    void freshProject()
    {
        // The listener has to leave before the project is replaced, while scenes() still gives the
        // old manager. The log is emptied last, so it starts blank for the new project.
        scenes().removeListener (&log);
        project = makeProject();
        scenes().addListener (&log);
        log = {};
    }
};

using Calls = std::vector<std::string>;

//==============================================================================
TEST_F (SceneManagerTest, TheFirstSaveOfAnUnnamedSlotNamesItAndAUserNameStays)
{
    addProbe ("Keys");

    // The default name counts from one, so slot 0 becomes "Scene 1" and slot 15 "Scene 16". Saving
    // also makes the slot the active one, and listeners hear of the content before the active
    // change.
    scenes().saveScene (0, *project);
    EXPECT_TRUE (scenes().hasScene (0));
    EXPECT_EQ (scenes().getScene (0).name, "Scene 1");
    EXPECT_EQ (scenes().getActiveSceneIndex(), 0);
    EXPECT_EQ (log.calls, (Calls { "content 0", "active 0" }));

    scenes().saveScene (15, *project);
    EXPECT_EQ (scenes().getScene (15).name, "Scene 16");
    EXPECT_EQ (scenes().getActiveSceneIndex(), 15);

    scenes().setSceneName (0, "Intro");
    scenes().saveScene (0, *project);
    EXPECT_EQ (scenes().getScene (0).name, "Intro") << "saving over a named slot keeps the user's name";

    scenes().setSceneName (5, "Drop");   // named before anything was stored in it
    scenes().saveScene (5, *project);
    EXPECT_EQ (scenes().getScene (5).name, "Drop");

    // Slot 0 is already occupied here, so the save that follows leaves the empty name alone
    // instead of putting "Scene 1" back.
    scenes().setSceneName (0, {});
    scenes().saveScene (0, *project);
    EXPECT_EQ (scenes().getScene (0).name, "") << "only the first save of a slot names it";
}

TEST_F (SceneManagerTest, ARecallTakesEffectAtOnceOrAtTheNextBarLine)
{
    struct Case
    {
        const char* what;
        double fade;
        bool playing, nodeAddedAfterSave;
        bool waitsForBarLine, crossfades;
    };
    // A recall waits for the bar line only when the project plays and a fade is asked for. With a
    // node added since the save it still waits, but then lands in one step instead of crossfading.
    const Case cases[] = {
        { "fade 0 while playing", 0.0, true, false, false, false },
        { "fade 4 while playing", 4.0, true, false, true, true },
        { "fade 4 while playing after a node was added", 4.0, true, true, true, false },
        { "fade 4 while stopped", 4.0, false, false, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        freshProject();
        auto* keys = addProbe ("Keys");
        keys->setParameterValue ("probe", 0.8f);
        scenes().saveScene (2, *project);
        keys->setParameterValue ("probe", 0.2f);
        // Makes slot 3 active with the probe at 0.2, so both the value and the active index show
        // whether the recall of slot 2 has landed.
        scenes().saveScene (3, *project);   // the active scene until the recall lands
        if (c.nodeAddedAfterSave)
            addProbe ("Late");

        if (c.playing)
        {
            project->startPlayback();
            play (1000.0);   // beat 2: in the middle of the first bar
        }
        // Drops the entries from saving and starting, so the exact comparisons below see the
        // recall alone.
        log = {};
        scenes().recallScene (2, *project, c.fade);

        if (! c.waitsForBarLine)
        {
            EXPECT_FLOAT_EQ (probe (*keys), 0.8f);
            EXPECT_EQ (scenes().getActiveSceneIndex(), 2);
            // No "pending" entry comes first: a recall that takes effect at once skips that stage
            // altogether.
            EXPECT_EQ (log.calls, (Calls { "active 2" }));
            project->stopPlayback();
            continue;
        }

        EXPECT_EQ (scenes().getPendingSlot(), 2);
        EXPECT_EQ (log.calls, (Calls { "pending 2" }));
        // 900 ms at 120 BPM are 1.8 beats, which stops just short of the bar line at beat 4.
        play (900.0);   // beat 3.8
        EXPECT_FLOAT_EQ (probe (*keys), 0.2f) << "nothing happens before the bar line";
        EXPECT_EQ (scenes().getActiveSceneIndex(), 3);

        play (200.0);   // beat 4.2: the bar line has been crossed
        EXPECT_EQ (scenes().getPendingSlot(), -1);
        if (c.crossfades)
        {
            ASSERT_TRUE (scenes().isCrossfading());
            EXPECT_EQ (scenes().getCrossfadeTarget(), 2);
            EXPECT_DOUBLE_EQ (scenes().getCrossfadeLength(), 4.0);
            EXPECT_GT (probe (*keys), 0.2f);
            // The crossfade starts at the bar line, so 0.2 of 4 beats is 5 percent of the way from
            // 0.2 to 0.8, or about 0.23. The bounds leave room for the exact step on which it
            // starts.
            EXPECT_LT (probe (*keys), 0.3f) << "about 0.2 of 4 beats done";
            EXPECT_EQ (scenes().getActiveSceneIndex(), 3) << "the active scene changes when the crossfade lands";

            // Four more beats, from 4.2 to about 8.2, carry the crossfade past its end near beat
            // 8.
            play (2000.0);
            EXPECT_FALSE (scenes().isCrossfading());
        }
        else
        {
            EXPECT_FALSE (scenes().isCrossfading());
            // The recall has landed without a crossfade ever being announced, so it was not merely
            // a very short one.
            EXPECT_FALSE (log.contains ("started 2"));
        }
        // Both ways end in the same place: the saved value is back and slot 2 is active.
        EXPECT_FLOAT_EQ (probe (*keys), 0.8f);
        EXPECT_EQ (scenes().getActiveSceneIndex(), 2);
        project->stopPlayback();
    }
}

TEST_F (SceneManagerTest, EmptySlotsAndIndicesOutsideTheSixteenDoNothing)
{
    auto* keys = addProbe ("Keys");
    keys->setParameterValue ("probe", 0.3f);
    scenes().saveScene (0, *project);
    // Moved away from the saved 0.3, so a recall that applied something by mistake would change
    // the 0.6 checked below.
    keys->setParameterValue ("probe", 0.6f);
    log = {};

    // Slot 4 is in range but empty; the other three lie outside 0 to 15, with 16 just past the
    // end. Each is tried through both recall calls, with and without a fade.
    for (const int index : { 4, 16, -1, 99 })
    {
        scenes().recallScene (index, *project, 0.0);
        scenes().recallScene (index, *project, 4.0);
        scenes().recallSceneWithFade (index, *project, 0.0);
    }
    scenes().saveScene (16, *project);
    scenes().setSceneName (-1, "Nope");
    scenes().clearScene (16);

    EXPECT_TRUE (log.calls.empty());
    EXPECT_FLOAT_EQ (probe (*keys), 0.6f);
    EXPECT_EQ (scenes().getActiveSceneIndex(), 0);
    EXPECT_FALSE (scenes().hasScene (16));

    for (const int index : { 16, -1 })
    {
        // Asking for a slot out of range gives an unoccupied scene with default values (120 BPM,
        // Major, key off), so callers can read it without checking the index first.
        const auto& outside = scenes().getScene (index);
        EXPECT_FALSE (outside.occupied);
        EXPECT_DOUBLE_EQ (outside.tempo, 120.0);
        EXPECT_EQ (outside.masterKeyScale, "Major");
        EXPECT_FALSE (outside.masterKeyEnabled);
        EXPECT_TRUE (outside.nodeSnapshots.empty());
        EXPECT_TRUE (outside.name.isEmpty());
    }
}

TEST_F (SceneManagerTest, ClearingTheActiveSlotTellsTheActiveChangeFirst)
{
    addProbe ("Keys");
    scenes().saveScene (6, *project);
    // Slot 7 is saved last and is therefore the active one, which makes slot 6 the case where no
    // active change is reported.
    scenes().saveScene (7, *project);
    log = {};

    scenes().clearScene (6);   // not the active one
    scenes().clearScene (7);
    // Clearing slot 7 reports -1, meaning no active scene, before its content change. A listener
    // that reacts to the content change thus no longer finds the cleared slot marked as active.
    EXPECT_EQ (log.calls, (Calls { "content 6", "active -1", "content 7" }));
    EXPECT_EQ (scenes().getActiveSceneIndex(), -1);
    EXPECT_FALSE (scenes().hasScene (7));
    EXPECT_TRUE (scenes().getScene (7).name.isEmpty());
}

//==============================================================================
/** A project with a Pattern of two states cabled to an instrument, a Mixer with a mastering
    chain, and a modulation route into the instrument. */
struct RecallContentTest : SceneManagerTest
{
    RecallContentTest()
    {
        // The project takes ownership and returns a pointer to the node, which the fixture keeps
        // as a plain pointer of the node's own type.
        pattern = static_cast<Pattern*> (project->addNode (std::make_unique<Pattern>()));
        pattern->name = "Riff";
        pattern->addStateFromNotes ({}, 8.0);
        keys = addProbe ("Keys");
        mixer = static_cast<MixerNode*> (project->addNode (std::make_unique<MixerNode>()));
        mixer->name = "Mixer";
        // The version number is only a marker: a later change to 2 shows whether a recall puts the
        // old chain back.
        mixer->setMasteringChain (juce::ValueTree ("MasteringChain").setProperty ("version", 1, nullptr));
        connect (*pattern, 0, *keys, 0);

        lfoId = matrix().addLFOSource ("Wobble")->id;
        route = matrix().addRoute (lfoId, keys->getIdText() + ":probe", 0.3f);
        // Rate and curve are set here and not again before each save, so a second pass through a
        // test depends on the recall having restored them.
        matrix().setRouteRateMultiplier (route, 2.0f);
        matrix().setRouteCurve (route, CurveType::Exponential);
    }

    Pattern* pattern = nullptr;
    PluginNode* keys = nullptr;
    MixerNode* mixer = nullptr;
    juce::Uuid lfoId;   // a recall makes the matrix's sources anew, under the same ids
    juce::Uuid route;
};

TEST_F (RecallContentTest, ARecallKeepsIdentityAndPlaceAndBringsBackTheSound)
{
    ASSERT_FALSE (route.isNull());
    // The second pass runs on the same project as the first, so the end of the loop undoes what a
    // recall is meant to keep.
    for (const bool keyWasOn : { false, true })
    {
        SCOPED_TRACE (keyWasOn ? "saved with the master key on" : "saved with the master key off");
        pattern->setActiveState (0);
        keys->setParameterValue ("probe", 0.8f);
        keys->setGainDb (-6.0f);
        keys->setPan (0.25f);
        // The values up to the save are the ones the recall has to bring back. Each is given a
        // different value afterwards, so none can match by chance.
        matrix().setRouteDepth (route, 0.3f);
        project->setTempo (100.0);
        project->setMasterKey (keyWasOn, 2, "Dorian");
        scenes().saveScene (0, *project);

        // Everything changes after the save.
        pattern->setActiveState (1);
        keys->setParameterValue ("probe", 0.1f);
        keys->setGainDb (-20.0f);
        keys->setPan (-0.5f);
        keys->name = "Renamed";
        keys->posX = 300.0f;
        keys->posY = -40.0f;
        connect (*keys, 0, *mixer, 0);
        mixer->setMasteringChain (juce::ValueTree ("MasteringChain").setProperty ("version", 2, nullptr));
        matrix().setRouteDepth (route, 0.9f);
        matrix().setRouteRateMultiplier (route, 0.5f);
        matrix().setRouteCurve (route, CurveType::SCurve);
        // This route exists only after the save, and the recall is expected to remove it. That
        // also leaves a single route for the second pass.
        const auto extraRoute = matrix().addRoute (lfoId, keys->getIdText() + ":gain", 0.5f);
        ASSERT_FALSE (extraRoute.isNull());
        project->setTempo (140.0);
        // The key is switched to the opposite of the saved state, so both turning it on and
        // turning it off by a recall are covered.
        project->setMasterKey (! keyWasOn, 9, "Minor");

        scenes().recallScene (0, *project, 0.0);

        // Kept: the nodes themselves, names, places, cables and the mastering chain.
        ASSERT_EQ (project->getNodes().size(), 3u);
        // Comparing the pointer and not just the ID shows that the recall changed the existing
        // node instead of building a new one in its place.
        EXPECT_EQ (project->findNode (keys->getId()), keys);
        EXPECT_EQ (keys->name, "Renamed");
        EXPECT_FLOAT_EQ (keys->posX, 300.0f);
        EXPECT_FLOAT_EQ (keys->posY, -40.0f);
        ASSERT_EQ (keys->getOutputs().size(), 1u);
        EXPECT_EQ (keys->getOutputs()[0].targetId, mixer->getId());
        ASSERT_EQ (pattern->getOutputs().size(), 1u);
        EXPECT_EQ (pattern->getOutputs()[0].targetId, keys->getId());
        EXPECT_EQ ((int) mixer->getMasteringChain()["version"], 2);

        // Brought back: state, parameters, gain and pan, routes, tempo and key.
        EXPECT_EQ (pattern->getActiveState(), 0);
        EXPECT_FLOAT_EQ (probe (*keys), 0.8f);
        EXPECT_FLOAT_EQ (keys->getGainDb(), -6.0f);
        EXPECT_FLOAT_EQ (keys->getPan(), 0.25f);
        const auto routes = matrix().getRoutes();
        ASSERT_EQ (routes.size(), 1u) << "the scene's set of routes replaces the matrix's";
        EXPECT_EQ (routes[0].id, route);
        EXPECT_FLOAT_EQ (routes[0].depth, 0.3f);
        EXPECT_FLOAT_EQ (routes[0].rateMultiplier, 2.0f);
        EXPECT_EQ (routes[0].curveType, CurveType::Exponential);
        EXPECT_DOUBLE_EQ (project->getTempo(), 100.0);
        EXPECT_DOUBLE_EQ (project->getClock().getTempo(), 100.0);
        EXPECT_EQ (project->getMasterKey().enabled, keyWasOn);
        // Root and scale are compared only when the scene was saved with the key on; for a key
        // that is off, the test asks for nothing beyond the off state.
        if (keyWasOn)
        {
            EXPECT_EQ (project->getMasterKey().root, 2);
            EXPECT_EQ (project->getMasterKey().scale, "Dorian");
        }
        EXPECT_EQ (scenes().getActiveSceneIndex(), 0);

        // A cable is noted on both of its nodes, so it is taken off both ends. Otherwise the next
        // pass would connect again on top of it and the count of one output would not hold.
        keys->removeOutputConnection (mixer->getId(), 0, 0);
        mixer->removeInputConnection (keys->getId(), 0, 0);
        keys->name = "Keys";
    }
}

TEST_F (RecallContentTest, NodesAddedOrDeletedAfterTheSaveAreLeftAlone)
{
    keys->setParameterValue ("probe", 0.8f);
    scenes().saveScene (1, *project);
    keys->setParameterValue ("probe", 0.1f);

    auto* late = addProbe ("Late");
    late->setParameterValue ("probe", 0.4f);
    // The scene still has settings for this node, so the recall must pass over an entry whose node
    // is gone and go on to apply the others.
    project->removeNode (pattern);
    // The fixture's pointer would otherwise go on pointing at a node that has left the project.
    pattern = nullptr;

    scenes().recallScene (1, *project, 0.0);
    EXPECT_FLOAT_EQ (probe (*keys), 0.8f);
    EXPECT_FLOAT_EQ (probe (*late), 0.4f) << "a node the scene does not know keeps its settings";
    // Three nodes before, one added and one removed: the instrument, the mixer and the late probe.
    // A recall that rebuilt the Pattern would make it four, and one that dropped the late node
    // would make it two.
    EXPECT_EQ (project->getNodes().size(), 3u) << "a recall adds and removes no node";
    EXPECT_EQ (scenes().getActiveSceneIndex(), 1);
}

} // namespace
} // namespace orvel::test::sceneManagerTest
