// Transitions over a fitted section list in a real project: fades over the Intro and Outro, filter
// sweeps only where a target exists, and drum fills written into duplicated Rhythm states.

#include "core/project/ConnectionTestSupport.h"

#include "composition/modulation/AutomationSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "core/project/song/ProjectArrangementAccess.h"
#include "song/arrangement/ArrangementGenerator.h"

namespace orvel::test::arrangementTransitionsTest
{
namespace
{

using AG = ArrangementGenerator;

/** The first template's rows at their base lengths (60 bars: 2 minutes at 120 BPM in 4/4). */
std::vector<AG::TemplateSection> popVerseChorus()
{
    // The first number of each row is its length in bars, and the ten add up to 60. In 4/4 the
    // Intro covers beats 0 to 16, the Choruses start at 64, 144 and 192, and the Outro covers 224
    // to 240. The tests rest on these beats, so a changed length also moves the expected
    // breakpoints.
    return { { AG::intro, 4, 8, 0.3f },  { AG::verse, 8, 16, 0.5f },  { AG::preChorus, 4, 4, 0.65f },
             { AG::chorus, 8, 16, 0.9f }, { AG::verse, 8, 16, 0.5f },  { AG::preChorus, 4, 4, 0.65f },
             { AG::chorus, 8, 16, 0.9f }, { AG::bridge, 4, 8, 0.6f },  { AG::chorus, 8, 16, 0.9f },
             { AG::outro, 4, 8, 0.2f } };
}

// Google Test builds this fixture anew for each test, so sources and states added by one test
// never show up in the counts of another.
struct ArrangementTransitions : ConnectionTest
{
    ArrangementTransitions() { project->ensureMasterTrack(); }

    /** A 16-beat Rhythm (kick 36 on lane 0, snare 38 on lane 1) with a hit every beat on each. */
    Rhythm* addBeat (double length = 16.0)
    {
        // All hits go into state 0. Both velocities lie below 0.644, the lowest that a fill snare
        // may have, so a leftover hit cannot pass for a fill hit.
        auto* rhythm = add<Rhythm> ("Beat");
        rhythm->states[0].length = length;
        for (int beat = 0; beat < (int) length; ++beat)
        {
            rhythm->setHit (0, beat, 0.5f);
            rhythm->setHit (1, beat + 0.5, 0.4f);
        }
        return rhythm;
    }

    std::vector<AutomationSource*> automationSources (const juce::String& name)
    {
        std::vector<AutomationSource*> found;
        auto& matrix = project->getModulationMatrix();
        // Names must match exactly, and sources of other classes are passed over. Collecting all
        // matches instead of the first lets a test notice a source that was added twice.
        for (int i = 0; i < matrix.getNumSources(); ++i)
            if (auto* source = dynamic_cast<AutomationSource*> (matrix.getSource (i)); source != nullptr && source->name == name)
                found.push_back (source);
        return found;
    }

    int automationCount()
    {
        int count = 0;
        auto& matrix = project->getModulationMatrix();
        // Counts by class and ignores the name, so a source added under an unexpected name still
        // shows up where none is expected.
        for (int i = 0; i < matrix.getNumSources(); ++i)
            count += dynamic_cast<AutomationSource*> (matrix.getSource (i)) != nullptr ? 1 : 0;
        return count;
    }

    static std::vector<double> hitBeats (const Rhythm& rhythm, int state, int lane)
    {
        std::vector<double> beats;
        // The starts keep their stored order, so comparing them with a literal list also checks
        // the order of the hits.
        for (const auto& hit : rhythm.states[(size_t) state].lanes[(size_t) lane].hits)
            beats.push_back (hit.start);
        return beats;
    }

    // Initialised after the base class, which provides project, and before the constructor body
    // adds the master track.
    ProjectArrangementAccess access { *project };
};

TEST_F (ArrangementTransitions, ThePopTemplateFadesItsEndsAndFillsBeforeEachChorus)
{
    // Two cabled pairs of source and instrument give two elements, one of drums and one of melody.
    // The gain routes are later looked up on the drum instrument, not on the Rhythm, so the cable
    // matters.
    auto* beat = addBeat();
    auto* drumKit = addInstrument (*project, uniqueName ("Kit"));
    cable (*beat, 0, *drumKit, 0);
    auto* tune = add<Pattern> ("Tune");
    auto* synth = addInstrument (*project, uniqueName ("Synth"));
    cable (*tune, 0, *synth, 0);

    const auto analysis = AG::analyseProject (access);
    ASSERT_EQ (analysis.elements.size(), 2u);
    ArrangementRandom random (17);
    AG::addTransitions (access, analysis.elements, popVerseChorus(), random);

    for (const auto* kind : { "Drums", "Melody" })
    {
        const auto fadeIn = automationSources (juce::String ("Fade In ") + kind);
        const auto fadeOut = automationSources (juce::String ("Fade Out ") + kind);
        ASSERT_EQ (fadeIn.size(), 1u) << kind;
        ASSERT_EQ (fadeOut.size(), 1u) << kind;

        // The Intro has 4 bars of 4 beats, so the fade ends at beat 16, where the Verse begins.
        const auto in = fadeIn[0]->getBreakpoints();
        ASSERT_EQ (in.size(), 2u);
        EXPECT_EQ (in[0].beat, 0.0);
        EXPECT_EQ (in[0].value, -1.0f);
        EXPECT_EQ (in[1].beat, 16.0);
        EXPECT_EQ (in[1].value, 0.0f);
        EXPECT_EQ (fadeIn[0]->getInterpolation(), AutomationSource::smooth);

        const auto out = fadeOut[0]->getBreakpoints();
        ASSERT_EQ (out.size(), 2u);
        // The sections before the Outro take 56 bars, and 56 * 4 is 224.
        EXPECT_EQ (out[0].beat, 224.0);
        EXPECT_EQ (out[0].value, 0.0f);
        EXPECT_EQ (out[1].beat, 240.0);
        EXPECT_EQ (out[1].value, -1.0f);
        EXPECT_EQ (fadeOut[0]->getInterpolation(), AutomationSource::smooth);
    }
    const auto gainRoutes = project->getModulationMatrix().getRoutesForTarget (drumKit->getIdText() + ":gain");
    EXPECT_EQ (gainRoutes.size(), 2u) << "fade in and fade out move the drum chain's gain";
    for (const auto& route : gainRoutes)
    {
        EXPECT_EQ (route.depth, 1.0f);
    }
    // Two elements with two fades each make four, so a sweep would show up as a fifth source.
    EXPECT_EQ (automationCount(), 4) << "no sweep without a wavetable synth or a filterFreq";

    // Three 1-bar fills aiming at 0.9: the last bar of each copy holds the fill, the rest is untouched.
    ASSERT_EQ (beat->getNumStates(), 4);
    // The original state and one copy for each of the three Choruses make four. Writing the copies
    // must leave the active state where it was.
    EXPECT_EQ (beat->getActiveState(), 0);
    const auto& fills = AG::getDrumFills();
    // State 0 is the original, so the loop starts at the first copy. A copy is 16 beats long,
    // which puts its last bar, and with it the fill, at beats 12 to 16.
    for (int state = 1; state < 4; ++state)
    {
        const auto kicks = hitBeats (*beat, state, 0);
        const auto snares = hitBeats (*beat, state, 1);
        for (const double b : kicks)
            if (b < 12.0)
            {
                EXPECT_EQ (std::fmod (b, 1.0), 0.0);
            }
        for (const double b : snares)
            if (b < 12.0)
            {
                EXPECT_EQ (std::fmod (b, 1.0), 0.5);
            }
        // The position checks above would also pass on an empty lane; the count proves that the
        // first three bars kept all their kicks.
        EXPECT_EQ (std::count_if (kicks.begin(), kicks.end(), [] (double b) { return b < 12.0; }), 12);

        std::vector<double> fillSnares, fillKicks;
        for (const double b : snares)
            if (b >= 12.0)
                fillSnares.push_back (b);
        for (const double b : kicks)
            if (b >= 12.0)
                fillKicks.push_back (b);

        // Energy 0.9 +- 0.08 is nearest "Kick Roll" (0.9) or "Stutter" (0.85).
        bool matched = false;
        // The draw decides between the two, so either is accepted, but both lanes must agree with
        // the same fill.
        for (const auto* name : { "Kick Roll", "Stutter" })
        {
            const auto fill = std::find_if (fills.begin(), fills.end(), [name] (const auto& f) { return f.name == name; });
            std::vector<double> wantSnares, wantKicks;
            // A position is a fraction of the fill's length: 0.5 in a 4-beat fill gives 12 + 0.5 *
            // 4, beat 14. Lane role 2 is read as the kick and any other role as the snare.
            for (const auto& hit : fill->hits)
                (hit.laneRole == 2 ? wantKicks : wantSnares).push_back (12.0 + hit.position * 4.0);
            if (wantKicks.empty())
                wantKicks = { 12.0, 13.0, 14.0, 15.0 };   // a fill without kicks leaves the kick lane alone
            matched = matched || (wantSnares == fillSnares && wantKicks == fillKicks);
        }
        EXPECT_TRUE (matched) << "state " << state << " holds " << fillSnares.size() << " fill snares";
        for (const auto& hit : beat->states[(size_t) state].lanes[1].hits)
            if (hit.start >= 12.0)
            {
                // The limit is 0.644, while addBeat writes snares at 0.4, so an old snare left in
                // the last bar fails here.
                EXPECT_GE (hit.velocity, 0.7f * 0.92f);
            }
    }
}

// Two bars ask for 8 beats but the state has only 4, so the fill is fitted to the state and a
// position of 0.5 lands on beat 2. The old kicks on beats 0 and 1 are gone, because the fill
// replaces everything in its span and not just the beats it plays on.
TEST_F (ArrangementTransitions, ATwoBarFillOnAFourBeatStateSpansTheWholeState)
{
    auto* beat = addBeat (4.0);
    const auto analysis = AG::analyseProject (access);
    ArrangementRandom random (3);
    AG::addDrumFills (analysis.elements, 2, 4, random, 1.0f);   // aims at 0.92..1.0: "Kick Roll"

    ASSERT_EQ (beat->getNumStates(), 2);
    EXPECT_EQ (hitBeats (*beat, 1, 0), (std::vector<double> { 2.0, 2.5, 3.0, 3.25 }));
    EXPECT_EQ (hitBeats (*beat, 1, 1), (std::vector<double> { 3.5, 3.75 }));
    EXPECT_EQ (hitBeats (*beat, 0, 1).size(), 4u) << "the remembered state keeps its hits";
    EXPECT_EQ (beat->getActiveState(), 0);
}

TEST_F (ArrangementTransitions, ARhythmWithoutASnareGetsAnUnchangedDuplicateAndFullOnesAreSkipped)
{
    auto* beat = addBeat();
    // Every lane is checked, since a single one left at 38 would still be found.
    for (int lane = 0; lane < Rhythm::numLanes; ++lane)
        if (beat->getLaneNote (lane) == 38)
            beat->setLaneNote (lane, 40);
    ASSERT_EQ (AG::findLaneForNote (*beat, 38), -1);
    EXPECT_EQ (AG::findLaneForNote (*beat, 36), 0);

    auto* full = add<Rhythm> ("Full");
    while (full->getNumStates() < 16)
        full->addState();

    const auto analysis = AG::analyseProject (access);
    ArrangementRandom random (3);
    AG::addDrumFills (analysis.elements, 1, 4, random, 0.5f);

    ASSERT_EQ (beat->getNumStates(), 2);
    for (int lane = 0; lane < Rhythm::numLanes; ++lane)
    {
        EXPECT_EQ (hitBeats (*beat, 1, lane), hitBeats (*beat, 0, lane)) << lane;
    }
    EXPECT_EQ (full->getNumStates(), 16);
    // Both generators start from seed 3, so a draw made by the call above would put this one a
    // step ahead.
    EXPECT_EQ (random.raw(), ArrangementRandom (3).raw()) << "no fill was chosen, so nothing was drawn";
}

TEST_F (ArrangementTransitions, SweepsNeedATargetAndOtherwiseDrawNothing)
{
    auto* tune = add<Pattern> ("Tune");
    auto* plain = addInstrument (*project, uniqueName ("Plain"));
    cable (*tune, 0, *plain, 0);
    auto analysis = AG::analyseProject (access);
    EXPECT_EQ (AG::findSweepTarget (analysis.elements), nullptr);

    ArrangementRandom random (6);
    AG::addFilterSweep (access, analysis.elements, true, random, 0.0, 32.0);
    EXPECT_EQ (automationCount(), 0);
    EXPECT_EQ (random.raw(), ArrangementRandom (6).raw()) << "no draw was made";

    auto* pad = add<Pattern> ("Pad line");
    auto* wavetable = project->loadInternalPluginAsNode ("tidwel");
    ASSERT_NE (wavetable, nullptr);
    cable (*pad, 0, *wavetable, 0);
    // The first analysis was taken before the pad and its synth existed, so it cannot contain
    // them.
    analysis = AG::analyseProject (access);
    ASSERT_EQ (AG::findSweepTarget (analysis.elements), wavetable);

    ArrangementRandom sweepRandom (6);
    AG::addFilterSweep (access, analysis.elements, false, sweepRandom, 64.0, 96.0);
    const auto down = automationSources ("Filter Sweep Down");
    ASSERT_EQ (down.size(), 1u);
    const auto points = down[0]->getBreakpoints();
    ASSERT_EQ (points.size(), 2u);
    // One draw shapes both ends: with d = 0.05 the sweep runs from 0.95 down to 0.05. Reading d
    // back from the end point lets the start be checked without knowing the draw.
    const float d = points[1].value;
    EXPECT_GE (d, 0.0f);
    EXPECT_LT (d, 0.08f);
    EXPECT_EQ (points[0].beat, 64.0);
    EXPECT_EQ (points[1].beat, 96.0);
    EXPECT_FLOAT_EQ (points[0].value, 1.0f - d);
    EXPECT_EQ (down[0]->getInterpolation(), AutomationSource::smooth);
    EXPECT_EQ (project->getModulationMatrix().getRoutesForTarget (wavetable->getIdText() + ":filterFreq").size(), 1u);
}

TEST_F (ArrangementTransitions, ShortListsAndTheAabaTemplateAddNothing)
{
    // The cabled Rhythm gives fades and fills something to act on, so an empty result comes from
    // the section lists alone.
    auto* beat = addBeat();
    auto* kit = addInstrument (*project, uniqueName ("Kit"));
    cable (*beat, 0, *kit, 0);
    const auto analysis = AG::analyseProject (access);
    ArrangementRandom random (1);

    AG::addTransitions (access, analysis.elements, { { AG::intro, 4, 8, 0.3f } }, random);
    AG::addTransitions (access, analysis.elements,
                        { { AG::a, 8, 16, 0.6f }, { AG::a, 8, 16, 0.6f }, { AG::b, 8, 16, 0.7f }, { AG::a, 8, 16, 0.6f } },
                        random);
    EXPECT_EQ (automationCount(), 0);
    EXPECT_EQ (beat->getNumStates(), 1);
    EXPECT_EQ (random.raw(), ArrangementRandom (1).raw());
}

} // namespace
} // namespace orvel::test::arrangementTransitionsTest
