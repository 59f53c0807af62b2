// Placing stored scenes on the song timeline and converting the scene-based arrangement into the
// song document, on a real project: the clips and sections made, the states and values they take,
// and the refusals that must leave the document exactly as it was. On a project that records what
// it is told: a refusal part-way leaves Song mode, the transport and the hooks untouched too.

#include "core/project/ConnectionTestSupport.h"
#include "FakeControllerProject.h"

#include "composition/modulation/AutomationSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/nodes/samples/Waveform.h"
#include "composition/sources/Pattern.h"
#include "core/scenes/SceneManager.h"
#include "song/SongArrangement.h"
#include "song/controller/SongController.h"
#include "song/controller/SongControllerImpl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvel::test::songControllerScenesTest
{
using namespace orvel::song;

namespace
{
/** Two Patterns (three states each) feeding one instrument and a lone Waveform: the library has
    two routes to the instrument and the Waveform's own states. */
struct SongControllerScenes : ConnectionTest
{
    // The first Pattern is connected before the second, which is what makes its route the one a
    // scene placement picks for the instrument. The library is refreshed last, once both routes
    // exist, because the tests read library entries and place scenes without wiring anything
    // further.
    SongControllerScenes()
    {
        first = add<Pattern> ("First");
        second = add<Pattern> ("Second");
        // State indices 0, 1 and 2 must exist on both Patterns, as the tests store scenes with the
        // first Pattern on 1 or 2. The loop tops up whatever number of states a new Pattern starts
        // with.
        for (auto* pattern : { first, second })
            while (pattern->getNumStates() < 3)
                pattern->addState();
        keys = addPluginNode ("Keys", "4osc");
        wave = add<Waveform> ("Wave");
        connect (*first, 0, *keys, 0);
        connect (*second, 0, *keys, 0);
        controller().refreshLibrary();
    }

    SongController& controller() { return project->getSongController(); }
    SongDocument& document() { return controller().getDocument(); }
    SongArrangement& arrangement() { return *project->getSongArrangement(); }
    // The whole document as text, so one string comparison taken before and after a refused call
    // covers every section, clip, recipe and id that the document writes out.
    juce::String documentXml() { return controller().writeDocument().toXmlString(); }

    /** Stores the project as a scene, with the first Pattern on a state. */
    void saveScene (int slot, const juce::String& name, int firstPatternState)
    {
        // The state has to be set before the save, since the scene captures the project as it
        // stands at that moment.
        first->setActiveState (firstPatternState);
        project->getSceneManager().saveScene (slot, *project);
        project->getSceneManager().setSceneName (slot, name);
        // Going back to state 0 keeps the live Pattern different from the stored scene. A clip
        // that shows state 1 or 2 must then have taken it from the scene and not from the project.
        first->setActiveState (0);
    }

    // Static, so the fixture on the recording project can build sections with it too. A scene of
    // -1 means the section names no scene: it carries on with the scene of an earlier section, or
    // stays without clips if there was none.
    static SongArrangement::Section makeSection (const juce::String& name, int scene, int bars, int repeats = 1)
    {
        SongArrangement::Section section;
        section.id = juce::Uuid();
        section.name = name;
        section.sceneIndex = scene;
        section.lengthBars = bars;
        section.repeats = repeats;
        return section;
    }

    // A clip knows only its part, so the endpoint is reached through the part's endpointNodeId.
    // Starts are matched within 1.0e-9 beats, and the first match wins. The pointer refers into
    // the document's own list, so look it up again after anything that changes the clips.
    const SongClip* clipOnEndpoint (const CompositionNode& endpoint, double start)
    {
        for (const auto& clip : document().clips)
            if (const auto* part = document().findPart (clip.partId);
                part != nullptr && part->endpointNodeId == endpoint.getId() && std::abs (clip.startBeat - start) < 1.0e-9)
                return &clip;
        return nullptr;
    }

    // Plain pointers to nodes the project holds. After a test calls removeNode on one of them it
    // must not be dereferenced, so any id needed later is copied first.
    Pattern* first = nullptr;
    Pattern* second = nullptr;
    PluginNode* keys = nullptr;
    Waveform* wave = nullptr;
};
} // namespace

//==============================================================================
TEST_F (SongControllerScenes, APlacedSceneGivesOneClipPerEndpointPlayingTheScenesState)
{
    saveScene (1, "Chorus", 2);
    // The document has no sections yet, so the placement also makes one over beats 8 to 24, named
    // after the scene.
    ASSERT_EQ (controller().placeScene (1, 8.0, 16.0), "");

    ASSERT_EQ (document().sections.size(), 1u);
    const auto& section = document().sections.front();
    EXPECT_EQ (section.name, "Chorus");
    EXPECT_DOUBLE_EQ (section.startBeat, 8.0);
    EXPECT_DOUBLE_EQ (section.lengthBeats, 16.0);
    EXPECT_EQ (section.colour, 0xff68b7d1u);

    // Two routes reach the instrument: only the first (the first Pattern) becomes a clip.
    ASSERT_EQ (document().clips.size(), 2u);
    const auto* keysClip = clipOnEndpoint (*keys, 8.0);
    const auto* waveClip = clipOnEndpoint (*wave, 8.0);
    ASSERT_NE (keysClip, nullptr);
    ASSERT_NE (waveClip, nullptr);
    // Both clips belong to the new section and span it fully, and each has a recipe carrying the
    // same name as the clip.
    for (const auto* clip : { keysClip, waveClip })
    {
        EXPECT_EQ (clip->sectionId, section.id);
        EXPECT_DOUBLE_EQ (clip->lengthBeats, 16.0);
        const auto* recipe = document().findRecipe (clip->recipeId);
        ASSERT_NE (recipe, nullptr);
        EXPECT_EQ (recipe->name, clip->name);
    }
    EXPECT_EQ (keysClip->name, "Chorus / " + keys->name);
    EXPECT_EQ (waveClip->name, "Chorus / " + wave->name);

    const auto* recipe = document().findRecipe (keysClip->recipeId);
    // The graph stores the id as text, so it is parsed back into a Uuid before comparing. It names
    // the first Pattern, which shows which of the two routes was used.
    EXPECT_EQ (juce::Uuid (recipe->graph["primarySourceId"].toString()), first->getId());
    auto editorNode = controller().createRecipeEditorNode (keysClip->id);
    ASSERT_NE (editorNode, nullptr);
    // The editor node is built from the clip's recipe and stands on state 2, as the scene stored
    // it, while the live Pattern on the next line is still on 0. Placing a scene therefore neither
    // reads nor moves the live state.
    EXPECT_EQ (editorNode->getActiveState(), 2);
    EXPECT_EQ (first->getActiveState(), 0);
    EXPECT_TRUE (controller().isSongPlaybackEnabled());
}

TEST_F (SongControllerScenes, ClipsAreFiledUnderTheSectionHoldingTheStartElseTheFirstOverlappingOne)
{
    saveScene (0, "Drop", 1);
    const auto intro = controller().addSection ("Intro", 8.0);  // 0..8
    const auto verse = controller().addSection ("Verse", 8.0);  // 8..16
    // Added to the list directly because addSection lays sections end to end. This one covers 40
    // to 48 and leaves a gap from 16 to 40 for the overlap case.
    document().sections.push_back ({ juce::Uuid(), "Bridge", 40.0, 8.0, 0xff68b7d1 });

    struct Case
    {
        double start, length;
        juce::Uuid expected;
    };
    const juce::Uuid bridge = document().sections.back().id;
    // Beat 10 lies inside Verse (8 to 16). Beat 36 lies in the gap, but its clip runs to 44 and so
    // overlaps Bridge, which starts at 40. Beat 0 lies in Intro. The three ranges don't overlap,
    // so no placement is refused for lack of room on a lane.
    for (const auto& c : { Case { 10.0, 4.0, verse }, Case { 36.0, 8.0, bridge }, Case { 0.0, 2.0, intro } })
    {
        SCOPED_TRACE (c.start);
        ASSERT_EQ (controller().placeScene (0, c.start, c.length), "");
        const auto* clip = clipOnEndpoint (*keys, c.start);
        ASSERT_NE (clip, nullptr);
        EXPECT_EQ (clip->sectionId, c.expected);
    }
    // Each placement found a section to join, so none of them made a new one.
    EXPECT_EQ (document().sections.size(), 3u);
}

TEST_F (SongControllerScenes, RefusedPlacementsSayWhyAndLeaveTheDocumentIdentical)
{
    saveScene (0, "Verse", 1);
    controller().addSection ("Intro", 8.0);
    // Puts a clip on beats 20 to 24 of one part lane. The last case asks for 16 to 24 and runs
    // into it, although the start itself is free.
    ASSERT_FALSE (controller().placeState (controller().getLibraryEntries().front(), 20.0, 4.0).isNull());

    struct Case
    {
        int scene;
        double start, length;
        const char* text;
    };
    // NaN gets its own case because every ordering comparison with it is false: a check written
    // only as "start < 0" would let it through.
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        { 5, 0.0, 8.0, "That scene is empty." },
        { 99, 0.0, 8.0, "That scene is empty." },
        { -1, 0.0, 8.0, "That scene is empty." },
        { 0, nan, 8.0, "Choose a valid song range for this scene." },
        { 0, -1.0, 8.0, "Choose a valid song range for this scene." },
        { 0, 0.0, 0.0, "Choose a valid song range for this scene." },
        { 0, 0.0, inf, "Choose a valid song range for this scene." },
        { 0, 16.0, 8.0, "Make space on the part lanes before placing this scene." },
    };

    // Taken once, outside the loop, so each case is measured against the same starting document
    // and a change left behind by an earlier refusal can't become the new baseline.
    const auto before = documentXml();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (controller().placeScene (c.scene, c.start, c.length), c.text);
        EXPECT_EQ (documentXml(), before);
    }
}

TEST_F (SongControllerScenes, ALibraryRouteToADeletedEndpointIsAMissingDestination)
{
    saveScene (0, "Verse", 1);
    // There is no refreshLibrary after the removal, so the library still lists a route ending at
    // the Waveform that is gone.
    project->removeNode (wave);
    const auto before = documentXml();
    juce::Uuid section;
    // Goes to the implementation's own step, which works from the library as it stands. The public
    // placeScene succeeds with deleted nodes, as a later test shows, so it would not reach this
    // refusal.
    EXPECT_EQ (controller().getImpl().placeSceneFromLibrary (0, 0.0, 8.0, section),
               "This scene has a missing musical destination.");
    EXPECT_TRUE (section.isNull());
    EXPECT_EQ (documentXml(), before);
}

//==============================================================================
TEST_F (SongControllerScenes, ArrangementsThatCannotBeReproducedAreRefusedUntouched)
{
    saveScene (0, "Verse", 1);
    // Gives the document some content, so that clearing it during a refused conversion would show
    // up in the comparison.
    controller().addSection ("Existing", 8.0);

    struct Case
    {
        const char* name;
        // Receives the fixture as an argument, so each lambda can build its arrangement without
        // capturing anything and runs only when its own case comes up.
        std::function<void (SongControllerScenes&)> setUp;
        // The first two cases are refused even with strict off. The last two are refused only when
        // it is on; the next test converts the same features with it off.
        bool strict;
        juce::String text;
    };
    const Case cases[] = {
        { "follow action on a muted section",
          [] (SongControllerScenes& t)
          {
              auto section = makeSection ("A", 0, 2);
              section.muted = true;
              // Muted sections are left out of a converted song, yet a follow action on one still
              // refuses the whole arrangement.
              section.followMode = 1;
              t.arrangement().addSection (section);
          },
          false, "This arrangement has live follow actions. Use Record to Song to capture its chosen order." },
        { "empty scene", [] (SongControllerScenes& t) { t.arrangement().addSection (makeSection ("A", 4, 2)); }, false,
          "This arrangement references an empty scene. Restore that scene or use Record to Song." },
        { "crossfade",
          [] (SongControllerScenes& t)
          {
              auto section = makeSection ("A", 0, 2);
              section.crossfadeBeats = 2.0;
              t.arrangement().addSection (section);
          },
          true, "This arrangement crossfades live scene states. Record to Song preserves those transitions exactly." },
        { "recorded modulation automation",
          [] (SongControllerScenes& t)
          {
              t.arrangement().addSection (makeSection ("A", 0, 2));
              // The automation belongs to the project, not the arrangement, so clearing the
              // arrangement doesn't remove it. Keep this case last, or the strict cases after it
              // could be refused for the automation instead of their own reason.
              t.project->getModulationMatrix().addAutomationSource ("Sweep")->addBreakpoint (1.0, 0.5f);
          },
          true, "This arrangement contains legacy modulation automation. Record to Song preserves its performed result." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        arrangement().clear();
        c.setUp (*this);
        const auto before = documentXml();
        EXPECT_EQ (controller().convertLegacyArrangement (c.strict), c.text);
        EXPECT_EQ (documentXml(), before);
        // The backup is part of a conversion that goes ahead, so a refusal must not leave one
        // behind.
        EXPECT_FALSE (document().legacyBackup.isValid());
    }
}

TEST_F (SongControllerScenes, CrossfadesAndRecordedModulationAreAcceptedWhenNotStrict)
{
    saveScene (0, "Verse", 1);
    auto section = makeSection ("A", 0, 2);
    section.crossfadeBeats = 4.0;
    arrangement().addSection (section);
    project->getModulationMatrix().addAutomationSource ("Sweep")->addBreakpoint (1.0, 0.5f);

    ASSERT_EQ (controller().convertLegacyArrangement (false), "");
    ASSERT_EQ (document().sections.size(), 1u);
    // One section with one clip for each of the two endpoints, the same as a conversion without
    // the crossfade or the automation would give.
    EXPECT_EQ (document().clips.size(), 2u);
}

TEST_F (SongControllerScenes, ConversionLaysOutRepeatsCarriesScenesForwardAndKeepsTheOldArrangement)
{
    saveScene (2, "Scene Two", 1);
    controller().addSection ("Old", 8.0);
    // Copied by value, because the conversion gives the document a new id and the old one could no
    // longer be read from it.
    const auto oldId = document().id;

    // No scene here and none before it to carry forward, so this section is laid out without
    // clips.
    arrangement().addSection (makeSection ("Intro", -1, 2));
    auto verse = makeSection ("Verse", 2, 4, 3);
    verse.randomSeed = 77;
    verse.energy = 0.8f;
    arrangement().addSection (verse);
    auto muted = makeSection ("Muted", 2, 4);
    // Takes up no time in the song: Tail follows directly after the last Verse, at beat 56. The
    // section is still kept in the backup.
    muted.muted = true;
    arrangement().addSection (muted);
    // Names no scene, so it plays on with Scene Two from Verse, but with its own energy of 0.25
    // and without Verse's seed of 77.
    auto tail = makeSection ("Tail", -1, 1);
    tail.energy = 0.25f;
    arrangement().addSection (tail);
    arrangement().setLoopEnabled (true);

    ASSERT_EQ (controller().convertLegacyArrangement (true), "");

    EXPECT_NE (document().id, oldId);
    EXPECT_TRUE (document().enabled);
    EXPECT_TRUE (controller().isSongPlaybackEnabled());
    EXPECT_TRUE (document().loopEnabled);
    EXPECT_DOUBLE_EQ (document().loopStartBeat, 0.0);
    // With four beats to the bar, Intro is 2 bars or 8 beats, Verse is 4 bars or 16 beats played
    // three times, and Tail is 1 bar or 4 beats: 8 + 48 + 4 = 60. The loop covers the whole song
    // from beat 0.
    EXPECT_DOUBLE_EQ (document().loopEndBeat, 8.0 + 3 * 16.0 + 4.0);
    EXPECT_EQ (document().beatsPerBar, project->getClock().getBeatsPerBar());

    // One row per section after repeats are laid out. A seed of 0 means the recipes were not
    // reseeded. Seed and energy are not looked at in rows without clips.
    struct Expected
    {
        const char* name;
        double start, length;
        bool hasClips;
        juce::int64 seed;
        float energy;
    };
    const Expected expected[] = {
        { "Intro", 0.0, 8.0, false, 0, 0.0f },     { "Verse", 8.0, 16.0, true, 77, 0.8f },
        { "Verse", 24.0, 16.0, true, 77, 0.8f },   { "Verse", 40.0, 16.0, true, 77, 0.8f },
        { "Tail", 56.0, 4.0, true, 0, 0.25f },
    };
    ASSERT_EQ (document().sections.size(), std::size (expected));
    for (size_t i = 0; i < std::size (expected); ++i)
    {
        const auto& e = expected[i];
        const auto& section = document().sections[i];
        SCOPED_TRACE (juce::String (e.name) + " at " + juce::String (e.start));
        EXPECT_EQ (section.name, e.name);
        EXPECT_DOUBLE_EQ (section.startBeat, e.start);
        EXPECT_DOUBLE_EQ (section.lengthBeats, e.length);

        const auto* keysClip = clipOnEndpoint (*keys, e.start);
        ASSERT_EQ (keysClip != nullptr, e.hasClips);
        // Intro has no clip and so no recipe to check; the assertion above has already confirmed
        // that this was expected.
        if (keysClip == nullptr)
            continue;
        EXPECT_EQ (keysClip->sectionId, section.id);
        EXPECT_EQ (keysClip->name, "Scene Two / " + keys->name);
        const auto* recipe = document().findRecipe (keysClip->recipeId);
        const auto* waveClip = clipOnEndpoint (*wave, e.start);
        ASSERT_NE (waveClip, nullptr);
        const auto* waveRecipe = document().findRecipe (waveClip->recipeId);
        ASSERT_TRUE (recipe != nullptr && waveRecipe != nullptr);
        if (e.seed != 0)
        {
            EXPECT_EQ (recipe->seed, e.seed);
            EXPECT_EQ (waveRecipe->seed, e.seed);
        }
        else
        {
            // Not reseeded: each recipe keeps the seed of its own placement, so no single value
            // (the section's 0, the seed before it) was written over both.
            EXPECT_NE (recipe->seed, waveRecipe->seed);
        }
        EXPECT_FLOAT_EQ ((float) recipe->graph["conductorEnergy"], e.energy);
        EXPECT_FLOAT_EQ ((float) waveRecipe->graph["conductorEnergy"], e.energy);
        auto editorNode = controller().createRecipeEditorNode (keysClip->id);
        ASSERT_NE (editorNode, nullptr);
        EXPECT_EQ (editorNode->getActiveState(), 1);
    }
    // Two endpoints in each of the four sections that have a scene: three Verses and Tail.
    EXPECT_EQ (document().clips.size(), 2u * 4u);

    const auto& backup = document().legacyBackup;
    ASSERT_TRUE (backup.hasType ("SongArrangement"));
    EXPECT_EQ (backup.getChildWithName ("SceneManager").isValid(), true);
    int sectionChildren = 0;
    for (const auto& child : backup)
        sectionChildren += child.hasType ("Section") ? 1 : 0;
    // The backup holds the arrangement as it was written, not as it was laid out: Verse counts
    // once in spite of its three repeats, and Muted is included, giving 4 where the song has 5.
    EXPECT_EQ (sectionChildren, 4);

    // The backup survives a save and load of the document.
    const auto tree = controller().writeDocument();
    // The written document wraps the backup in a LegacyBackup child, whose first child is the
    // SongArrangement tree, with the scenes still inside it.
    EXPECT_EQ (tree.getChildWithName ("LegacyBackup").getChild (0).getChildWithName ("SceneManager").isValid(), true);
}

TEST_F (SongControllerScenes, RepeatsAboveTheLimitAreCut)
{
    // Having no scene, the sections need no clips, so only the limit on repeats is exercised.
    arrangement().addSection (makeSection ("Loop", -1, 2, 2000));
    ASSERT_EQ (controller().convertLegacyArrangement (true), "");
    ASSERT_EQ (document().sections.size(), 1024u);
    // Each repeat is 2 bars or 8 beats. The 1024th has index 1023 and starts at 8184, and the song
    // ends at 8192. The excess repeats are dropped without an error.
    EXPECT_DOUBLE_EQ (document().sections.back().startBeat, 1023 * 8.0);
    EXPECT_DOUBLE_EQ (document().loopEndBeat, 1024 * 8.0);
}

TEST_F (SongControllerScenes, AnArrangementLongerThanASongIsRefusedBeforeAnyChange)
{
    struct Case
    {
        const char* name;
        int sections, bars, repeats;
    };
    // Past the song's last beat; more sections than a document file may hold (10 x 1024).
    const Case cases[] = { { "beats", 1, SongArrangement::maxBars, 2 }, { "sections", 10, 1, 2000 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from an empty arrangement, so its size comes only from the sections
        // added below.
        arrangement().clear();
        for (int i = 0; i < c.sections; ++i)
            arrangement().addSection (makeSection ("Long", -1, c.bars, c.repeats));
        const auto before = documentXml();
        EXPECT_EQ (controller().convertLegacyArrangement (false), "This arrangement is longer than a song can hold.");
        EXPECT_EQ (documentXml(), before);
    }
}

TEST_F (SongControllerScenes, APlacementRefusedPartWayLeavesSongModeTransportAndRoutingAsTheyWere)
{
    // One recipe short of the document's limit: the first endpoint's clip fits, the second not.
    saveScene (0, "Verse", 1);
    // Stops one entry short of the limit (i + 1 rather than i), leaving room for exactly one more
    // recipe. The scene needs two, one for each endpoint, so the failure comes after the first has
    // gone in.
    for (size_t i = 0; i + 1 < SongDocument::maxListEntries; ++i)
        document().recipes.push_back ({});
    auto& keysTrack = *keys->getTrack();
    // Counted before the placement, so that a song plug-in inserted on the track and left there
    // would change the number.
    const auto chain = keysTrack.getPluginList().size();
    const auto before = documentXml();
    // The transport has to be running with Song mode off, because a successful placement would
    // switch Song on and stop playback. Only from this starting point can the checks below show
    // that neither happened.
    project->startPlayback();
    ASSERT_TRUE (project->isPlaying());
    ASSERT_FALSE (controller().isSongPlaybackEnabled());

    // Running out of recipes is reported with the same text as a lane that is already taken.
    EXPECT_EQ (controller().placeScene (0, 0.0, 8.0), "Make space on the part lanes before placing this scene.");

    EXPECT_EQ (documentXml(), before);
    EXPECT_FALSE (controller().isSongPlaybackEnabled());
    EXPECT_FALSE (document().enabled);
    EXPECT_TRUE (project->isPlaying());
    EXPECT_EQ (keysTrack.getPluginList().size(), chain);   // no song plug-ins went in
    EXPECT_EQ (project->getClockSongMidiInputQueue(), nullptr);
    EXPECT_TRUE (controller().getImpl().partPlaybackPlugins.empty());
    project->stop();
}

TEST_F (SongControllerScenes, ASceneHoldingDeletedNodesPlacesWhatStillExists)
{
    saveScene (0, "Verse", 2);
    // The ids are copied while the nodes still exist; the pointers can't be used once the nodes
    // are removed.
    const auto secondId = second->getId(), waveId = wave->getId();
    project->removeNode (second);
    project->removeNode (wave);

    ASSERT_EQ (controller().placeScene (0, 0.0, 8.0), "");

    // The Waveform was an endpoint, so its clip goes with it. The instrument keeps its clip
    // because the first Pattern still feeds it.
    ASSERT_EQ (document().clips.size(), 1u);
    const auto* clip = clipOnEndpoint (*keys, 0.0);
    ASSERT_NE (clip, nullptr);
    const auto* recipe = document().findRecipe (clip->recipeId);
    ASSERT_NE (recipe, nullptr);
    // The recipe's graph is checked node by node: it must hold the surviving Pattern and neither
    // of the removed nodes, even though the stored scene was saved while they were there.
    const auto nodes = recipe->graph.getChildWithName ("Nodes");
    EXPECT_TRUE (nodes.getChildWithProperty ("id", first->getId().toString()).isValid());
    for (const auto& gone : { secondId, waveId })
        EXPECT_FALSE (nodes.getChildWithProperty ("id", gone.toString()).isValid());
    auto editorNode = controller().createRecipeEditorNode (clip->id);
    ASSERT_NE (editorNode, nullptr);
    EXPECT_EQ (editorNode->getActiveState(), 2);
}

TEST_F (SongControllerScenes, ANonFiniteEnergyInAnArrangementFileBecomesTheMiddleEnergy)
{
    saveScene (0, "Verse", 1);
    arrangement().addSection (makeSection ("Verse", 0, 2));
    // The value is put in through the tree, the form in which an arrangement is loaded. Working on
    // a copy keeps the edit away from any data the original tree shares, as a ValueTree is only a
    // reference to its contents.
    auto tree = arrangement().toValueTree().createCopy();
    tree.getChildWithName ("Section").setProperty ("energy", std::numeric_limits<double>::quiet_NaN(), nullptr);
    arrangement().fromValueTree (tree);

    ASSERT_EQ (controller().convertLegacyArrangement (true), "");

    ASSERT_EQ (document().clips.size(), 2u);
    for (const auto& clip : document().clips)
    {
        const auto* recipe = document().findRecipe (clip.recipeId);
        ASSERT_NE (recipe, nullptr);
        EXPECT_FLOAT_EQ ((float) recipe->graph["conductorEnergy"], 0.5f);
    }
}

//==============================================================================
namespace
{
/** A controller on a project that records what it is told: scene slots and the arrangement as
    the test sets them, no nodes (so scenes place sections alone). */
struct SongControllerScenesRecorded : ::testing::Test
{
    // An occupied slot with only a name is enough here: with no nodes in the project, placing it
    // makes a section and no clips.
    static SongControllerProject::StoredScene storedScene (const juce::String& name)
    {
        SongControllerProject::StoredScene scene;
        scene.occupied = true;
        scene.name = name;
        return scene;
    }

    // The controller gets the arrangement from the project as a tree, so the sections are built in
    // a temporary SongArrangement and only its tree is kept.
    void arrange (std::initializer_list<SongArrangement::Section> sections)
    {
        SongArrangement arrangement;
        for (const auto& section : sections)
            arrangement.addSection (section);
        project->arrangementTree = arrangement.toValueTree();
    }

    juce::String documentXml() { return controller.writeDocument().toXmlString(); }

    // Must stay declared before the controller, which is constructed from it. The test keeps its
    // own shared handle to set the project up and to read what was recorded.
    std::shared_ptr<FakeControllerProject> project = std::make_shared<FakeControllerProject>();
    SongController controller { project };
};
} // namespace

TEST_F (SongControllerScenesRecorded, AConversionThatFailsPartWayRestoresTheWholeDocumentAndTouchesNothingElse)
{
    project->scenes[0] = storedScene ("Verse");
    project->scenes[1] = storedScene ("Chorus");
    // Verse is laid out three times before Chorus, so sections are already in place when the
    // conversion reaches the scene that has gone.
    arrange ({ SongControllerScenes::makeSection ("Verse", 0, 2, 3), SongControllerScenes::makeSection ("Chorus", 1, 2) });
    controller.addSection ("Kept", 8.0);
    project->playing = true;

    // The Chorus scene goes once the conversion has placed its first section.
    bool removedPartWay = false;
    project->onSceneRead = [this, &removedPartWay] (int)
    {
        const auto& document = controller.getDocument();
        // Both conditions are needed. The document already holds the section "Kept", so without
        // the backup check Chorus could vanish during the checks made before any change. The
        // section check then waits for the first placed section. As erase returns 1 only once,
        // later reads do nothing.
        if (document.legacyBackup.isValid() && ! document.sections.empty() && project->scenes.erase (1) > 0)
            removedPartWay = true;
    };

    const auto before = documentXml();
    const auto version = project->stateVersion;
    // This is the placement's message, not the conversion's own one about referencing an empty
    // scene, so the failure came from placing Chorus and not from the checks made up front.
    EXPECT_EQ (controller.convertLegacyArrangement (true), "That scene is empty.");

    // Confirms that the scene went at the intended moment; without it, an early refusal could pass
    // the comparisons below without restoring anything.
    ASSERT_TRUE (removedPartWay);
    EXPECT_EQ (documentXml(), before);
    EXPECT_FALSE (controller.isSongPlaybackEnabled());
    EXPECT_TRUE (project->playing);
    EXPECT_EQ (project->stops, 0);
    EXPECT_EQ (project->sceneCancels, 0);
    EXPECT_TRUE (project->midiHookCalls.empty());
    EXPECT_EQ (project->stateVersion, version);
}

TEST_F (SongControllerScenesRecorded, AConversionSwitchesSongModeOnOnlyWhenItWasOffAndOnlyOnceItSucceeds)
{
    project->scenes[0] = storedScene ("Verse");
    // Intro once and Verse twice make the three sections expected on each pass.
    arrange ({ SongControllerScenes::makeSection ("Intro", -1, 1), SongControllerScenes::makeSection ("Verse", 0, 2, 2) });

    for (const bool songWasOn : { false, true })
    {
        SCOPED_TRACE (songWasOn ? "Song on" : "Song off");
        // Comes before the lines that set playing and clear the counters, because switching Song
        // mode can itself stop the transport and add to them. What is counted afterwards belongs
        // to the conversion alone.
        controller.setSongPlaybackEnabled (songWasOn);
        project->playing = true;
        project->stops = project->sceneCancels = 0;

        ASSERT_EQ (controller.convertLegacyArrangement (true), "");

        EXPECT_TRUE (controller.isSongPlaybackEnabled());
        EXPECT_TRUE (controller.getDocument().enabled);
        // Still three on the second pass: a conversion replaces the sections of the previous one
        // and doesn't add to them.
        EXPECT_EQ (controller.getDocument().sections.size(), 3u);
        // Switching Song on stops the transport and the scene recalls; staying on does neither.
        EXPECT_EQ (project->stops, songWasOn ? 0 : 1);
        EXPECT_EQ (project->sceneCancels, songWasOn ? 0 : 1);
        EXPECT_EQ (project->playing, songWasOn);
    }
}

} // namespace orvel::test::songControllerScenesTest
