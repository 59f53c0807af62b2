/*
 * Drives the arrangement player by hand, beat by beat, and checks which section it enters, which
 * scenes it recalls, what follows a section and when the song ends. Tests build sections through
 * the fixture's add and change, then either step the player, tick the project's clock or ask for a
 * successor directly. The fixture replaces the player's scene callback with a recorder, so recalls
 * can be compared as plain lists. Bars are four beats long throughout, so bar 2 begins at beat 8.
 */
#include "core/project/playback/TransportTestSupport.h"

#include "composition/sources/Pattern.h"
#include "core/project/playback/SectionArrangementPlayer.h"
#include "core/scenes/SceneManager.h"
#include "engine/playback/RenderTestSupport.h"
#include "song/SongArrangement.h"

#include <gtest/gtest.h>

#include "composition/theory/ChordProgressions.h"

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace orvel::test::sectionArrangementPlayerTest
{

using Section = SongArrangement::Section;

struct SectionArrangementPlayerTest : SteppedProjectTest
{
    // Both references point into the project owned by the base fixture, which is constructed
    // before these members.
    SongArrangement& arrangement = project->getOwnSongArrangement();
    SectionArrangementPlayer& player = project->getArrangementPlayer();

    /** (scene, fade beats, beat at which it was asked) */
    struct Recall
    {
        int scene;
        double fade, beat;
        // Exact comparison of doubles works here because the beats and fades used are multiples of
        // 0.25, which binary floating point holds exactly.
        bool operator== (const Recall& o) const { return scene == o.scene && fade == o.fade && beat == o.beat; }
    };
    std::vector<Recall> recalls;
    // Only stepThrough updates this. A test that calls stepTo directly would record recalls with
    // an old beat.
    double currentBeat = 0.0;
    /** (section, start bar) of every section entered while stepping with stepThrough */
    std::vector<std::pair<int, int>> entered;

    SectionArrangementPlayerTest()
    {
        player.recallScene = [this] (int scene, double fade) { recalls.push_back ({ scene, fade, currentBeat }); };
    }

    void add (int lengthBars, int scene = -1)
    {
        Section s;
        s.lengthBars = lengthBars;
        s.sceneIndex = scene;
        arrangement.addSection (s);
    }

    void change (int index, const std::function<void (Section&)>& edit)
    {
        // Edits a copy and hands it back through setSection, so the arrangement gets the change
        // through its own setter. The index must exist, as the pointer is dereferenced unchecked.
        auto s = *arrangement.getSection (index);
        edit (s);
        arrangement.setSection (index, s);
    }

    void stepThrough (double from, double to, double step)
    {
        // The small slack keeps the last beat included when repeated additions of the step round
        // slightly upwards.
        for (double beat = from; beat <= to + 1.0e-9; beat += step)
        {
            currentBeat = beat;
            const auto before = std::make_pair (player.getCurrentSection(), player.getSectionStartBar());
            player.stepTo (beat);
            const auto after = std::make_pair (player.getCurrentSection(), player.getSectionStartBar());
            // The start bar is part of the comparison, so a repeat of the same section counts as a
            // new entry. A section of -1, the end, is not recorded.
            if (after != before && after.first >= 0)
                entered.push_back (after);
        }
    }
};

TEST_F (SectionArrangementPlayerTest, RepeatsPlayTheirPassesBeforeTheSuccessorStarts)
{
    add (2);
    add (1);
    change (0, [] (Section& s) { s.repeats = 3; });
    arrangement.setEnabled (true);

    // Three passes of two bars start at bars 0, 2 and 4, and the one-bar successor at bar 6. It
    // ends at bar 7, beat 28, so stepping to 29 goes past the end.
    stepThrough (0.0, 29.0, 0.5);
    const std::vector<std::pair<int, int>> expected { { 0, 0 }, { 0, 2 }, { 0, 4 }, { 1, 6 } };
    EXPECT_EQ (entered, expected);
    EXPECT_EQ (player.getCurrentSection(), -1) << "the arrangement ended after the second section";
    EXPECT_EQ (player.getTimesEnded(), 1);
}

TEST_F (SectionArrangementPlayerTest, ACrossfadeStartsItsLengthBeforeTheSectionEnds)
{
    add (2, 0);
    add (2, 1);
    change (1, [] (Section& s) { s.crossfadeBeats = 4.0; });
    arrangement.setEnabled (true);

    stepThrough (0.0, 9.0, 0.25);
    // Section 0 lasts until beat 8, so a 4-beat fade into scene 1 begins at 8 - 4 = 4. Entering
    // section 1 at beat 8 recalls the scene once more, with no fade.
    const std::vector<Recall> expected { { 0, 0.0, 0.0 }, { 1, 4.0, 4.0 }, { 1, 0.0, 8.0 } };
    EXPECT_EQ (recalls, expected);
    EXPECT_EQ (player.getCurrentSection(), 1);
    EXPECT_EQ (player.getSectionStartBar(), 2);

    // No crossfade into the same scene, none without a scene, none of 0 beats.
    for (const auto& edit : std::vector<std::function<void (Section&)>> { [] (Section& s) { s.sceneIndex = 0; },
                                                                          [] (Section& s) { s.sceneIndex = -1; },
                                                                          [] (Section& s) { s.crossfadeBeats = 0.0; } })
    {
        // Restores the fading setup first, so each variant differs from it in one field and the
        // edits do not add up.
        change (1, [] (Section& s) { s.sceneIndex = 1; s.crossfadeBeats = 4.0; });
        change (1, edit);
        player.resetPlayback();
        recalls.clear();
        // Stops just short of beat 8, so a recall with a fade could only come from the crossfade
        // and not from entering section 1.
        stepThrough (0.0, 7.75, 0.25);
        for (const auto& r : recalls)
            EXPECT_EQ (r.fade, 0.0) << r.scene << " at " << r.beat;
    }
}

TEST_F (SectionArrangementPlayerTest, TheClockEndFollowsEveryEditOfTheArrangement)
{
    // Four beats a bar; each edit alone (no call to the project) moves the clock's end beat.
    struct Step
    {
        const char* what;
        std::function<void()> edit;
        double endBeat;
    };
    // Filled by the "first removed" step and read by "restored from a tree", so it must outlive
    // the lambdas that refer to it.
    auto saved = juce::ValueTree();
    // The steps build on each other and must run in this order. The end is total bars times four:
    // 2 bars give 8, 2 + 3 give 20, 4 + 3 give 28, and 3 alone give 12. The value -1 means no
    // fixed end, as when the arrangement is off, empty, looping or has a follow action.
    const Step steps[] = {
        { "a section while off", [&] { add (2); }, -1.0 },
        { "switched on", [&] { arrangement.setEnabled (true); }, 8.0 },
        { "a second section", [&] { add (3); }, 20.0 },
        { "a longer first section", [&] { change (0, [] (Section& s) { s.lengthBars = 4; }); }, 28.0 },
        { "a follow action", [&] { change (1, [] (Section& s) { s.followMode = 1; }); }, -1.0 },
        { "plain again", [&] { change (1, [] (Section& s) { s.followMode = 0; }); }, 28.0 },
        { "first removed", [&] { saved = arrangement.toValueTree(); arrangement.removeSection (0); }, 12.0 },
        { "looping", [&] { arrangement.setLoopEnabled (true); }, -1.0 },
        { "not looping", [&] { arrangement.setLoopEnabled (false); }, 12.0 },
        { "restored from a tree", [&] { arrangement.fromValueTree (saved); }, 28.0 },
        { "cleared", [&] { arrangement.clear(); }, -1.0 },
    };
    project->getClock().setEndBeat (-1.0);
    for (const auto& step : steps)
    {
        step.edit();
        EXPECT_DOUBLE_EQ (project->getClock().getEndBeat(), step.endBeat) << step.what;
    }
}

TEST_F (SectionArrangementPlayerTest, TheEndStopsTheTransportOnce)
{
    RecordingHosts recording;
    TransportHosts h;
    h.modulation = &recording.modulation; // stopPlayback reports itself here
    project->setTransportHosts (h);

    add (2);
    // Not a plain sequence (so the clock has no end beat of its own): a follow action that is
    // never taken, after which nothing follows.
    change (0, [] (Section& s) { s.followMode = 1; s.followChance = 0.0f; });
    arrangement.setEnabled (true);
    project->updateArrangementEndBeat();
    // Without this precondition the clock's own end beat could stop the transport, and the test
    // would not show that the player does it.
    ASSERT_LT (project->getClock().getEndBeat(), 0.0);

    project->startPlayback();
    ASSERT_TRUE (project->isPlaying());
    // The ticks go on well beyond the two bars, so an end reported again on later steps would
    // raise the count above one.
    for (int i = 0; i < 200; ++i)
        project->getClock().processTick (0.1);
    EXPECT_EQ (player.getTimesEnded(), 1);
    EXPECT_EQ (player.getCurrentSection(), -1);

    // The transport may still be playing when the last tick returns, so the test allows it up to
    // 2000 ms to stop.
    engine::test::waitFor ([&] { return ! project->isPlaying(); }, 2000);
    EXPECT_FALSE (project->isPlaying());
    EXPECT_EQ (std::count (recording.log.begin(), recording.log.end(), "mod.stopRecording"), 1);

    // Positioning the transport starts the arrangement over.
    project->setTransportPosition (0.0);
    // Positioning only clears the current section; the next step is what enters section 0.
    EXPECT_EQ (player.getCurrentSection(), -1);
    player.stepTo (0.0);
    EXPECT_EQ (player.getCurrentSection(), 0);
    // The recording hosts are locals and are destroyed before the fixture's project, so the
    // project has to drop its pointer to them here.
    project->setTransportHosts ({});
}

TEST_F (SectionArrangementPlayerTest, FollowRulesPickTheSuccessor)
{
    for (int i = 0; i < 4; ++i)
        add (1);
    // A follow target is stored as a section's id, not its index, so the table's indices are
    // translated through this.
    const auto idOf = [this] (int i) { return arrangement.getSection (i)->id; };

    struct Case
    {
        const char* what;
        int from, mode;
        float chance;
        bool loop;
        int target;         // followTarget: a section index, -1 none, -2 an id nobody has
        std::vector<int> mutedSections;
        int expected;
    };
    // Muted sections are passed over wherever the search begins. From section 3 with loop on and
    // section 0 muted, the search wraps to 0 and settles on 1; a muted target 1 likewise yields 2.
    // With all four muted the result is -1, even when looping.
    const Case cases[] = {
        { "mode 0: the next", 1, 0, 1.0f, false, -1, {}, 2 },
        { "mode 0: skips muted", 1, 0, 1.0f, false, -1, { 2 }, 3 },
        { "mode 0: the last ends", 3, 0, 1.0f, false, -1, {}, -1 },
        { "mode 0: the last wraps with loop", 3, 0, 1.0f, true, -1, { 0 }, 1 },
        { "mode 1: again", 2, 1, 1.0f, false, -1, {}, 2 },
        { "mode 1: chance 0 goes on", 2, 1, 0.0f, false, -1, {}, 3 },
        { "mode 3: the target", 3, 3, 1.0f, false, 1, {}, 1 },
        { "mode 3: after a muted target", 3, 3, 1.0f, false, 1, { 1 }, 2 },
        { "mode 3: unknown target is mode 0", 1, 3, 1.0f, false, -2, {}, 2 },
        { "mode 3: unknown target on the last ends", 3, 3, 1.0f, false, -2, {}, -1 },
        { "mode 7: as mode 0", 0, 7, 1.0f, false, -1, {}, 1 },
        { "all muted", 0, 0, 1.0f, true, -1, { 0, 1, 2, 3 }, -1 },
    };
    for (const auto& c : cases)
    {
        // Rewrites all four sections for each case, so no mute, mode or target is left over from
        // the case before.
        for (int i = 0; i < 4; ++i)
            change (i, [&] (Section& s)
            {
                s.muted = std::find (c.mutedSections.begin(), c.mutedSections.end(), i) != c.mutedSections.end();
                s.followMode = i == c.from ? c.mode : 0;
                s.followChance = i == c.from ? c.chance : 1.0f;
                // A default-constructed juce::Uuid is a new random id, which matches no section,
                // while null() stands for no target at all.
                s.followTarget = i != c.from || c.target == -1 ? juce::Uuid::null()
                               : c.target == -2 ? juce::Uuid() : idOf (c.target);
            });
        arrangement.setLoopEnabled (c.loop);
        EXPECT_EQ (player.chooseNextSection (c.from), c.expected) << c.what;
    }
    EXPECT_EQ (player.chooseNextSection (9), -1) << "no such section";

    // Mode 2: another unmuted section, each about equally often.
    arrangement.setLoopEnabled (false);
    for (int i = 0; i < 4; ++i)
        change (i, [&] (Section& s) { s.muted = i == 3; s.followMode = i == 0 ? 2 : 0; s.followChance = 1.0f; });
    // A fixed seed makes the counts below the same on each run.
    player.setFollowRandomSeed (42);
    int counts[4] = {};
    // The clamp keeps the index inside the array. A result of -1 lands in counts[0], which must
    // stay 0, so an unexpected end is caught as well.
    for (int n = 0; n < 3000; ++n)
        ++counts[juce::jlimit (0, 3, player.chooseNextSection (0))];
    EXPECT_EQ (counts[0], 0);
    EXPECT_EQ (counts[3], 0);
    // Sections 1 and 2 share 3000 draws, 1500 each on average. The standard deviation is about 27,
    // so 150 leaves ample room.
    EXPECT_NEAR (counts[1], 1500, 150);
    EXPECT_NEAR (counts[2], 1500, 150);
}

TEST_F (SectionArrangementPlayerTest, AFollowChanceTakesTheActionInThatShareOfPasses)
{
    add (1);
    add (1);
    change (0, [] (Section& s) { s.followMode = 1; s.followChance = 0.25f; });
    player.setFollowRandomSeed (7);
    int again = 0;
    // When the chance fails, the player goes on to section 1, so only results of 0 count as the
    // action being taken.
    for (int n = 0; n < 4000; ++n)
        again += player.chooseNextSection (0) == 0 ? 1 : 0;
    // A quarter of 4000 passes is 1000.
    EXPECT_NEAR (again, 1000, 120);

    change (0, [] (Section& s) { s.followChance = 1.0f; });
    for (int n = 0; n < 50; ++n)
        EXPECT_EQ (player.chooseNextSection (0), 0);
}

TEST_F (SectionArrangementPlayerTest, AFarJumpRunsThroughThePassesInOneBoundedStep)
{
    add (4);
    arrangement.setLoopEnabled (true);
    arrangement.setEnabled (true);

    player.stepTo (8.0);   // bar 2
    ASSERT_EQ (player.getCurrentSection(), 0);
    // From bar 0 to bar 400 in passes of four bars makes 100 passes, all of them within this one
    // step.
    player.stepTo (1600.0); // bar 400
    EXPECT_EQ (player.getSectionStartBar(), 400);
    EXPECT_EQ (player.getPassesInLastStep(), 100);

    // A one-bar section and a jump of a million bars: the step stops after 4096 passes and
    // the following steps go on from there.
    change (0, [] (Section& s) { s.lengthBars = 1; });
    player.resetPlayback();
    // Enters the section at bar 0. With one-bar passes the start bar then equals the number of
    // passes made, which the checks below rely on.
    player.stepTo (0.0);
    player.stepTo (4.0e6);
    EXPECT_EQ (player.getPassesInLastStep(), SectionArrangementPlayer::maxPassesPerStep);
    EXPECT_EQ (player.getSectionStartBar(), SectionArrangementPlayer::maxPassesPerStep);
    player.stepTo (4.0e6);
    EXPECT_EQ (player.getSectionStartBar(), 2 * SectionArrangementPlayer::maxPassesPerStep);

    // Beats no bar can hold do not wrap around.
    player.stepTo (1.0e300);
    // After a huge beat and a NaN, the check asks only that the start bar has not fallen back.
    player.stepTo (std::numeric_limits<double>::quiet_NaN());
    EXPECT_GE (player.getSectionStartBar(), 2 * SectionArrangementPlayer::maxPassesPerStep);
}

TEST_F (SectionArrangementPlayerTest, ASeededSectionReseedsTheProjectAndSetsTheConductorsTarget)
{
    auto* pattern = static_cast<Pattern*> (project->addNode (std::make_unique<Pattern>()));
    add (2);
    add (2);
    change (1, [] (Section& s) { s.randomSeed = 987654321; s.energy = 0.9f; });
    project->getConductorSettings().enabled = true;

    // Enters section 1 at bar 2 directly, so neither stepping nor an enabled arrangement is
    // needed.
    player.enterSection (1, 2);
    EXPECT_EQ (project->getRandomSeed(), 987654321u);
    EXPECT_FLOAT_EQ (project->getConductor().getTargetEnergy(), 0.9f);
    // The section's seed reaches the nodes in the project too, not just the project itself.
    EXPECT_EQ (pattern->getRandomSeed(), 987654321u);

    // The conductor's walk now starts from the section's seed XOR 0xC0FFEE.
    std::mt19937_64 expected ((std::uint64_t) (987654321 ^ SectionArrangementPlayer::conductorSeedMask));
    // Uses the generator's first number, so the match below holds only if the conductor's choice
    // also comes from its first draw after seeding.
    const auto picked = ProjectConductor::pickWeighted (getChordTransitions (1, false), expected());
    auto& settings = project->getConductorSettings();
    // The walk must start from degree 1 with no template chosen, the same state from which the
    // expected chord was picked.
    settings.progressionTemplate = -1;
    settings.chordDegree = 1;
    project->getConductor().resetHarmonicBoundary();
    project->getConductor().advanceAt (0.0, 4, 0.0);
    project->getConductor().advanceAt (4.0, 4, 0.0);
    EXPECT_EQ (settings.chordDegree.load(), picked);

    // Without the conductor on, the energy is left alone; a section's absurd energy is clamped.
    settings.enabled = false;
    change (0, [] (Section& s) { s.energy = 5.0f; });
    // The target stays at the earlier 0.9 because the conductor is off at the moment of entry.
    // Entering again with it on takes the 5.0 and limits it to 1.0.
    player.enterSection (0, 0);
    EXPECT_FLOAT_EQ (project->getConductor().getTargetEnergy(), 0.9f);
    settings.enabled = true;
    player.enterSection (0, 0);
    EXPECT_FLOAT_EQ (project->getConductor().getTargetEnergy(), 1.0f);
}

TEST_F (SectionArrangementPlayerTest, EnteringASectionRecallsItsSceneThroughTheSceneManager)
{
    // With no callback set, the player recalls scenes through the project's scene manager.
    player.recallScene = nullptr; // the project's own scenes
    auto& scenes = project->getSceneManager();
    // The two scenes differ in tempo, so the tempo after a recall shows that the scene was really
    // applied.
    project->setTempo (100.0);
    scenes.saveScene (2, *project);
    project->setTempo (140.0);
    scenes.saveScene (5, *project);

    add (1, 2);
    add (1, 5);
    add (1, 40); // no such slot: nothing
    arrangement.setEnabled (true);

    player.stepTo (0.0);
    EXPECT_EQ (scenes.getActiveSceneIndex(), 2);
    EXPECT_DOUBLE_EQ (project->getTempo(), 100.0);
    player.stepTo (4.0);
    EXPECT_EQ (scenes.getActiveSceneIndex(), 5);
    EXPECT_DOUBLE_EQ (project->getTempo(), 140.0);
    player.stepTo (8.0);
    // The section is still entered although its scene slot does not exist, and scene 5 from the
    // section before stays active.
    EXPECT_EQ (player.getCurrentSection(), 2);
    EXPECT_EQ (scenes.getActiveSceneIndex(), 5);
}

} // namespace orvel::test::sectionArrangementPlayerTest
