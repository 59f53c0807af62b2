// The project randomiser on a project without a window: over many seeds every instrument reaches
// the Mixer, insert effects sit ahead of the track's volume stage, LFOs drive only plug-in
// parameters and the canvas layout follows its rows and columns; Generator sources get rules drawn
// in their ranges, the same for one seed, and play notes; empty factory libraries leave
// the sources with their plain content; a few seeds are played and must sound.

#include "core/project/ConnectionTestSupport.h"
#include "core/project/TestDrumFactoryFolder.h"
#include "composition/midi/MidiFileWriting.h"

#include "composition/livecode/SnippetLibrary.h"
#include "composition/midi/FactoryMidiLibrary.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/nodes/LiveCode.h"
#include "composition/sources/Generator.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "composition/theory/ScaleLibrary.h"
#include "composition/theory/RhythmPattern.h"
#include "core/project/InternalPluginHelpers.h"
#include "core/project/ProjectRandomizer.h"
#include "composition/sources/GeneratorTestSupport.h"

#include <map>

namespace orvel::test::projectRandomizerTest
{
namespace
{

using Randomizer = ProjectRandomizer;

// Every test here follows the same path: `build()` replaces the inherited `project` with one drawn
// from a seed, and the test then reads nodes, cables, tracks and rules back out of it. The node
// pointers it hands around point into that project, so they are good only until the next
// `build()`. Cable walks give the chain ahead of an instrument and the effects behind it, and the
// expected canvas positions are worked out from their lengths. The sound fixture adds filled
// libraries and renders the result. Because the content is random, flags and counters prove that
// the rarer cases really came up.
struct RandomizedProject : ConnectionTest
{
    /** A fresh project built from that seed. */
    Randomizer::Outcome build (juce::int64 seed, Randomizer::Libraries libraries = {})
    {
        // The new project is constructed before the assignment destroys the old one, so two
        // projects briefly exist on the same engine. After this line any node pointer or outcome
        // kept from an earlier build dangles.
        project = std::make_unique<OrvelProject> (env.engine);
        // A local random source means each build starts at the beginning of its seed's sequence,
        // whatever was built before it.
        juce::Random random (seed);
        return Randomizer (*project, random, std::move (libraries)).build();
    }

    /** The nodes cabled into this one from output 0, walking back to the source. */
    std::vector<CompositionNode*> chainBefore (CompositionNode& node) const
    {
        // Follows the first input of each node and puts what it finds at the front, so the source
        // ends up first and the node itself is left out. Source, A, B cabled into an instrument
        // gives { source, A, B }. The limit of 16 ends the walk if the cables form a loop.
        std::vector<CompositionNode*> chain;
        auto* current = &node;
        while (! current->getInputs().empty() && chain.size() < 16)
        {
            // Just the first input counts; further cables into the same node are ignored. An id
            // that matches no node ends the chain early instead of failing.
            current = project->findNode (current->getInputs().front().sourceId);
            if (current == nullptr)
                break;
            chain.insert (chain.begin(), current);
        }
        return chain;
    }

    /** The insert effects that follow the instrument, in cable order. */
    std::vector<PluginNode*> effectsAfter (PluginNode& instrument) const
    {
        std::vector<PluginNode*> effects;
        // Steps from plug-in to plug-in for as long as an output leads to one marked as an effect.
        // A cable to any other kind of node fails the cast and ends the list.
        CompositionNode* current = &instrument;
        for (;;)
        {
            // If several outputs lead to effects, the last one wins, so this describes a single
            // line of inserts and not a branching one.
            PluginNode* next = nullptr;
            for (const auto& c : current->getOutputs())
                if (auto* target = dynamic_cast<PluginNode*> (project->findNode (c.targetId)); target != nullptr
                                                                                                  && target->effect)
                    next = target;
            // The size check ends the walk on a cable loop: with nine effects collected the
            // function returns.
            if (next == nullptr || effects.size() > 8)
                return effects;
            effects.push_back (next);
            current = next;
        }
    }
};

TEST_F (RandomizedProject, TwoHundredSeedsGiveWiredProjectsLaidOutOnTheirRows)
{
    bool sawFullChain = false, sawThreeChainsWithTwoBuses = false;

    for (juce::int64 seed = 1; seed <= 200; ++seed)
    {
        // Adds the seed to any failure message, so a failing project can be rebuilt by itself.
        SCOPED_TRACE ("seed " + std::to_string (seed));
        const auto built = build (seed);
        ASSERT_NE (built.mixer, nullptr);
        ASSERT_GE (built.chains, 1);
        ASSERT_LE (built.chains, 3);
        // One instrument per chain, with the drum instrument, if there is one, as an extra last
        // entry. The drum check further down relies on this order.
        ASSERT_GE (built.instruments.size(), (size_t) built.chains);

        for (auto* instrument : built.instruments)
        {
            EXPECT_TRUE (project->reachesMixer (instrument, 0)) << instrument->name;

            // An instrument without input cables gives an empty chain. That has to stop the test,
            // since `front()` and `size() - 1` below need at least one node.
            const auto chain = chainBefore (*instrument);
            ASSERT_FALSE (chain.empty()) << instrument->name << " plays no notes";
            EXPECT_FLOAT_EQ (chain.front()->posX, 100.0f);
            for (auto* node : chain)
                EXPECT_FLOAT_EQ (node->posY, instrument->posY);
            // Starts at 1 because the source has its own column at x = 100. The nodes after it
            // stand 155 apart from 285: 285, 440, 595.
            for (size_t i = 1; i < chain.size(); ++i)
                EXPECT_FLOAT_EQ (chain[i]->posX, 285.0f + 155.0f * (float) (i - 1));
            // The instrument takes the next free column, so a longer chain pushes it right: a lone
            // source puts it at 285, a chain of four at 285 + 155 * 3 = 750.
            EXPECT_FLOAT_EQ (instrument->posX, 285.0f + 155.0f * (float) (chain.size() - 1));

            const auto effects = effectsAfter (*instrument);
            for (size_t k = 0; k < effects.size(); ++k)
            {
                EXPECT_FLOAT_EQ (effects[k]->posX, instrument->posX + 190.0f * (float) (k + 1));
                // Inserts have to share the instrument's track, because the next check compares
                // positions within that one track's plug-in list.
                EXPECT_EQ (effects[k]->getTrack(), instrument->getTrack());
                auto& list = instrument->getTrack()->getPluginList();
                EXPECT_LT (list.indexOf (effects[k]->getPlugin()), effectInsertIndex (list))
                    << "an insert effect plays ahead of the volume stage";
            }
            // The longest layout, checked against plain numbers as well as the formulas: the
            // instrument at 750, then 750 + 190 = 940 and 750 + 380 = 1130. An error made alike in
            // a formula and in the layout would show here.
            if (chain.size() == 4 && effects.size() == 2)
            {
                sawFullChain = true;
                EXPECT_FLOAT_EQ (instrument->posX, 750.0f);
                EXPECT_FLOAT_EQ (effects[0]->posX, 940.0f);
                EXPECT_FLOAT_EQ (effects[1]->posX, 1130.0f);
            }
        }

        // More instruments than chains means that a drum instrument was added, and it is the last
        // in the list.
        const bool hasDrums = built.instruments.size() > (size_t) built.chains;
        if (hasDrums)
        {
            // Rows are 195 apart from y = 130 and chains fill rows 0 to `chains - 1`, so the drums
            // take row `chains`.
            EXPECT_FLOAT_EQ (built.instruments.back()->posY, 130.0f + 195.0f * (float) built.chains);
        }
        // Bus effects sit on row `chains + 1` whether or not there are drums, so a project without
        // drums keeps an empty row above them.
        for (size_t b = 0; b < built.busEffects.size(); ++b)
        {
            EXPECT_FLOAT_EQ (built.busEffects[b]->posX, 480.0f + 260.0f * (float) b);
            EXPECT_FLOAT_EQ (built.busEffects[b]->posY, 130.0f + 195.0f * (float) (built.chains + 1));
        }
        // The fullest page in plain numbers: drums at 130 + 195 * 3 = 715, buses at 130 + 195 * 4
        // = 910, the second bus at 480 + 260 = 740.
        if (built.chains == 3 && hasDrums && built.busEffects.size() == 2)
        {
            sawThreeChainsWithTwoBuses = true;
            EXPECT_FLOAT_EQ (built.instruments.back()->posY, 715.0f);
            EXPECT_FLOAT_EQ (built.busEffects[0]->posY, 910.0f);
            EXPECT_FLOAT_EQ (built.busEffects[1]->posX, 740.0f);
        }

        // The number of routes has to equal the number of LFO sources, so an LFO left unconnected
        // or an additional route changes the count.
        const auto routes = project->getModulationMatrix().getRoutes();
        EXPECT_EQ ((int) routes.size(), built.lfoSources);
        for (const auto& route : routes)
            EXPECT_TRUE (route.targetId.contains (":plugin:")) << route.targetId;
    }

    // Without these two flags the plain-number checks above could pass by never running.
    EXPECT_TRUE (sawFullChain) << "no seed built a chain with every optional node";
    EXPECT_TRUE (sawThreeChainsWithTwoBuses) << "no seed built three chains, drums and two buses";
}

TEST_F (RandomizedProject, TheSameSeedBuildsTheSameProject)
{
    // Reduces a project to one line per node, in node order: name, position and number of output
    // cables. It reads the `project` member when called, so the same lambda describes whichever
    // project was built last. Cable targets and plug-in settings are not compared.
    const auto describe = [this]
    {
        juce::StringArray lines;
        for (const auto& node : project->getNodes())
            lines.add (node->name + " " + juce::String (node->posX) + " " + juce::String (node->posY) + " "
                       + juce::String ((int) node->getOutputs().size()));
        return lines.joinIntoString ("\n");
    };

    build (42);
    const auto first = describe();
    build (42);
    EXPECT_EQ (describe(), first);
    // A different seed has to give a different text; otherwise a randomiser that ignored its seed
    // would pass the comparison above.
    build (43);
    EXPECT_NE (describe(), first);
}

TEST_F (RandomizedProject, EmptyLibrariesLeaveTheSourcesTheirPlainContent)
{
    bool sawPattern = false, sawLiveCode = false, sawRhythm = false;

    for (juce::int64 seed = 1; seed <= 40; ++seed)
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        // No libraries are passed, so the scale falls back to "Major", both in the outcome and in
        // the project's master key.
        const auto built = build (seed);
        EXPECT_EQ (built.scale, "Major");
        EXPECT_EQ (project->getMasterKey().scale, "Major");

        for (const auto& node : project->getNodes())
        {
            if (auto* pattern = dynamic_cast<Pattern*> (node.get()))
            {
                sawPattern = true;
                const auto& state = pattern->states[(size_t) pattern->getActiveState()];
                EXPECT_DOUBLE_EQ (state.length, 4.0);
                EXPECT_TRUE (state.notes.empty());
            }
            else if (auto* liveCode = dynamic_cast<LiveCode*> (node.get()))
            {
                sawLiveCode = true;
                EXPECT_TRUE (liveCode->getText().isEmpty());
            }
            else if (auto* rhythm = dynamic_cast<Rhythm*> (node.get()))
            {
                sawRhythm = true;
                const auto& state = rhythm->states[(size_t) rhythm->getActiveState()];
                EXPECT_DOUBLE_EQ (state.length, 4.0);
                // Lanes follow the library's Euclidean rhythms over 16 quarter-beat steps.
                const auto beatsOf = [] (const std::vector<DrumHit>& hits)
                {
                    std::vector<double> beats;
                    for (const auto& hit : hits)
                        beats.push_back (hit.start);
                    return beats;
                };
                // The expected kick positions are rebuilt from the number of hits found, so this
                // checks where the hits fall, while the range of 2 to 5 checks how many there are.
                const auto& kicks = state.lanes[0].hits;
                ASSERT_GE (kicks.size(), 2u);
                ASSERT_LE (kicks.size(), 5u);
                std::vector<double> expectedKicks;
                // Turns step numbers into beats: 16 steps of 0.25 fill the 4.0 beat state, and
                // step 6 becomes beat 1.5. Multiples of 0.25 are exact in binary, so comparing the
                // lists with `EXPECT_EQ` is sound.
                for (const auto onset : makeEuclideanRhythmPattern ((int) kicks.size(), 16, 0).onsets)
                    expectedKicks.push_back (0.25 * onset);
                EXPECT_EQ (beatsOf (kicks), expectedKicks) << "the kick lane is not rotated";
                for (const auto& hit : kicks)
                {
                    EXPECT_GE (hit.velocity, 0.85f);
                    EXPECT_LE (hit.velocity, 1.0f);
                }
                // In steps these are 3 and 11, eight apart, which is half of the sixteen.
                EXPECT_EQ (beatsOf (state.lanes[1].hits), (std::vector<double> { 0.75, 2.75 }))
                    << "two hits over 16 steps, rotated by four";
                const auto hats = state.lanes[2].hits.size();
                EXPECT_GE (hats, 5u);
                EXPECT_LE (hats, 13u);
                for (const auto& lane : state.lanes)
                    for (const auto& hit : lane.hits)
                        EXPECT_DOUBLE_EQ (std::fmod (hit.start, 0.25), 0.0);
            }
        }
    }

    EXPECT_TRUE (sawPattern && sawLiveCode && sawRhythm);

    Randomizer::Libraries oneScale;
    // With a single name there is nothing to choose between, so the result does not depend on the
    // seed.
    oneScale.scaleNames = { "Dorian" };
    EXPECT_EQ (build (7, oneScale).scale, "Dorian");
    EXPECT_EQ (project->getMasterKey().scale, "Dorian");
}

//==============================================================================
/** The Generators of a freshly built project. */
std::vector<Generator*> generatorsOf (OrvelProject& project)
{
    // The pointers stay owned by the project and come in node order, which lets two builds of one
    // seed be compared entry by entry.
    std::vector<Generator*> generators;
    for (const auto& node : project.getNodes())
        if (auto* generator = dynamic_cast<Generator*> (node.get()))
            generators.push_back (generator);
    return generators;
}

TEST_F (RandomizedProject, GeneratorRulesAreDrawnInTheirRanges)
{
    int generators = 0, withHarmony = 0;
    std::map<int, int> rhythmSources, octaveLifts;

    for (juce::int64 seed = 1; seed <= 120; ++seed)
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        Randomizer::Libraries libraries;
        libraries.scaleNames = { "Dorian", "Minor Pentatonic" };
        const auto built = build (seed, std::move (libraries));

        for (auto* generator : generatorsOf (*project))
        {
            ++generators;
            // A default state, used as the reference for fields the randomiser has to leave alone.
            const GeneratorState plain;
            const auto& state = generator->getState (generator->getActiveState());

            const auto& scale = state.scale;
            EXPECT_EQ (scale.scaleName, built.scale);
            // The scale root is 48 plus the key root, with or without one more octave: key root 2
            // allows 50 or 62. Taking the key root and 48 away leaves 0 or 12.
            const int lift = scale.rootNote - built.keyRoot - 48;
            EXPECT_TRUE (lift == 0 || lift == 12) << "root " << scale.rootNote << " for key " << built.keyRoot;
            ++octaveLifts[lift];
            EXPECT_GE (scale.octaveRange, 1);
            EXPECT_LE (scale.octaveRange, 3);
            EXPECT_GE (scale.baseOctave, 3);
            EXPECT_LE (scale.baseOctave, 5);
            // The list of weights keeps its default length whichever scale was drawn, though the
            // two offered here have seven and five notes.
            ASSERT_EQ (scale.degreeWeights.size(), plain.scale.degreeWeights.size());
            for (const auto weight : scale.degreeWeights)
            {
                EXPECT_GE (weight, 0.15f);
                EXPECT_LE (weight, 1.0f);
            }

            const auto& rhythm = state.rhythm;
            EXPECT_GE (rhythm.source, GeneratorRhythmSource::library);
            EXPECT_LE (rhythm.source, GeneratorRhythmSource::nestedEuclidean);
            ++rhythmSources[rhythm.source];
            EXPECT_GE (rhythm.noteProbability, 0.55f);
            EXPECT_LE (rhythm.noteProbability, 0.95f);
            // The rest probability is not drawn separately but is the complement: notes at 0.7
            // mean rests at 0.3.
            EXPECT_FLOAT_EQ (rhythm.restProbability, 1.0f - rhythm.noteProbability);
            EXPECT_GE (rhythm.lSystemIterations, 2);
            EXPECT_LE (rhythm.lSystemIterations, 4);
            EXPECT_GE (rhythm.densityCurveShape, 0.0f);
            EXPECT_LE (rhythm.densityCurveShape, 0.9f) << "a steeper curve leaves one step in sixteen";
            EXPECT_GE (rhythm.outerHits, 2);
            EXPECT_LE (rhythm.outerHits, 6);
            EXPECT_EQ (rhythm.outerSteps, 8);
            EXPECT_GE (rhythm.innerHits, 2);
            EXPECT_LE (rhythm.innerHits, 4);
            EXPECT_EQ (rhythm.innerSteps, 4);
            EXPECT_EQ (rhythm.patternName, plain.rhythm.patternName) << "the rest of the rhythm keeps its defaults";
            EXPECT_EQ (rhythm.durations, plain.rhythm.durations);
            ASSERT_EQ (rhythm.durationWeights.size(), plain.rhythm.durationWeights.size());
            for (const auto weight : rhythm.durationWeights)
            {
                EXPECT_GE (weight, 0.1f);
                EXPECT_LE (weight, 1.0f);
            }

            const auto& contour = state.contour;
            EXPECT_GE (contour.shape, ContourShape::free);
            EXPECT_LE (contour.shape, ContourShape::pendulum);
            EXPECT_GE (contour.strength, 0.3f);
            EXPECT_LE (contour.strength, 0.9f);
            EXPECT_EQ (contour.phraseLength, 8);
            EXPECT_GE (contour.stepBias, 0.4f);
            EXPECT_LE (contour.stepBias, 0.85f);
            EXPECT_GE (contour.maxLeap, 4);
            EXPECT_LE (contour.maxLeap, 8);

            const auto& dynamics = state.dynamics;
            EXPECT_GE (dynamics.baseVelocity, 0.6f);
            EXPECT_LE (dynamics.baseVelocity, 0.9f);
            EXPECT_GE (dynamics.velocityRange, 0.15f);
            EXPECT_LE (dynamics.velocityRange, 0.4f);
            EXPECT_GE (dynamics.accentProbability, 0.05f);
            EXPECT_LE (dynamics.accentProbability, 0.25f);
            EXPECT_FLOAT_EQ (dynamics.accentAmount, 0.2f);
            // Pressure, slide and pitch bend are not drawn, so they are compared with exactly
            // zero.
            for (const auto range : { dynamics.pressureMin, dynamics.pressureMax, dynamics.slideMin, dynamics.slideMax,
                                      dynamics.pitchBendMin, dynamics.pitchBendMax })
                EXPECT_EQ (range, 0.0f);

            const auto& harmony = state.harmony;
            // Harmony is optional. When it is on, its drawn and fixed values are checked; when it
            // is off, the values have to match the default state, so nothing was drawn into an
            // unused section.
            if (harmony.useChordProgression)
            {
                ++withHarmony;
                EXPECT_EQ (harmony.currentChordDegree, 1);
                EXPECT_FALSE (harmony.minorMode);
                EXPECT_GE (harmony.chordChangeProb, 0.15f);
                EXPECT_LE (harmony.chordChangeProb, 0.5f);
                EXPECT_EQ (harmony.progressionMode, ProgressionMode::probabilistic);
                EXPECT_EQ (harmony.templateIndex, -1);
                EXPECT_GE (harmony.chordToneBias, 0.3f);
                EXPECT_LE (harmony.chordToneBias, 0.9f);
                EXPECT_FLOAT_EQ (harmony.voiceLeadingStrength, 0.5f);
            }
            else
            {
                EXPECT_FLOAT_EQ (harmony.chordChangeProb, plain.harmony.chordChangeProb) << "harmony left at its defaults";
                EXPECT_FLOAT_EQ (harmony.chordToneBias, plain.harmony.chordToneBias);
            }

            EXPECT_TRUE (generator->loopLength == 4.0 || generator->loopLength == 8.0 || generator->loopLength == 16.0)
                << generator->loopLength;
            EXPECT_GE (state.humanization, 0.0f);
            EXPECT_LE (state.humanization, 0.35f);
        }
    }

    // Over this many Generators every drawn choice shows both ways.
    ASSERT_GE (generators, 40);
    // Strictly between none and all, which shows that both branches of the harmony check ran.
    EXPECT_GT (withHarmony, 0);
    EXPECT_LT (withHarmony, generators);
    // The map holds one key per value seen. Together with the range check above, four keys mean
    // that each rhythm source came up, and two lifts mean both 0 and 12.
    EXPECT_EQ (rhythmSources.size(), 4u);
    EXPECT_EQ (octaveLifts.size(), 2u);
}

TEST_F (RandomizedProject, OneSeedDrawsTheSameGeneratorRulesTwice)
{
    const auto rulesOf = [this]
    {
        juce::StringArray states;
        for (auto* generator : generatorsOf (*project))
        {
            juce::ValueTree tree ("State");
            generator->getState (generator->getActiveState()).writeTo (tree);
            // The loop length is a member of the Generator and not of its state, so it is added by
            // hand to become part of the comparison.
            tree.setProperty ("loopLength", generator->loopLength, nullptr);
            states.add (tree.toXmlString());
        }
        return states;
    };

    // The first seeds that build a Generator.
    juce::int64 seed = 1;
    // Leaves the loop with the matching project still in place, so the first rules can be read
    // without building again. If no seed fits, `seed` ends at 100 and the assertion below stops
    // the test.
    for (; seed < 100; ++seed)
    {
        build (seed);
        if (! generatorsOf (*project).empty())
            break;
    }
    ASSERT_LT (seed, 100) << "no seed built a Generator";

    const auto first = rulesOf();
    build (seed);
    EXPECT_EQ (rulesOf(), first);

    juce::int64 other = seed + 1;
    for (; other < seed + 100; ++other)
    {
        build (other);
        if (! generatorsOf (*project).empty())
            break;
    }
    // An empty list would differ from the first one trivially, so the comparison counts only if
    // the second project has a Generator too.
    ASSERT_FALSE (generatorsOf (*project).empty());
    EXPECT_NE (rulesOf(), first) << "seeds " << seed << " and " << other << " drew the same rules";
}

TEST_F (RandomizedProject, RandomizedGeneratorsPlayNotes)
{
    int generators = 0;
    for (juce::int64 seed = 1; seed <= 60; ++seed)
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        build (seed);
        for (auto* generator : generatorsOf (*project))
        {
            ++generators;
            // The project's own note sink goes back before the recorder goes out of scope.
            NoteRecorder notes;
            // Keeps the project's own callback, because the recorder takes its place during the
            // run. The second reset comes before the callback is restored, so notes sent by that
            // reset still reach the recorder and not the project.
            const auto projectSink = generator->onNoteEvent;
            notes.attach (*generator);
            generator->reset();
            runFor (*generator, 16.0, 0.05);
            generator->reset();
            generator->onNoteEvent = projectSink;

            const auto ons = notes.noteOns();
            EXPECT_FALSE (ons.empty()) << "a randomised Generator stays silent";
            for (const auto& note : ons)
            {
                EXPECT_GE (note.pitch, 0);
                EXPECT_LE (note.pitch, 127);
                EXPECT_GT (note.velocity, 0.0f);
                EXPECT_LE (note.velocity, 1.0f);
            }
        }
    }
    // Keeps the test from passing on seeds that hardly build a Generator.
    EXPECT_GE (generators, 10);
}

//==============================================================================
struct RandomizedSound : RandomizedProject
{
    RandomizedSound()
    {
        // The program's scales and snippets, one four-note clip and the drum sampler's kit: every
        // kind of source and instrument has something to play.
        libraries.scaleNames = getScaleNames();
        libraries.snippets = getSnippetLibrary();
        // The folder and the drum kit are members, so they exist before this body runs and stay in
        // place for every `play()` of the test.
        const auto clip = clips.get().getChildFile ("Steps_Keys_120.mid");
        // Notes start every 96 ticks and last 90, so each ends six ticks before the next begins: 0
        // to 90, 96 to 186, and so on up to 378. The check is an `EXPECT` because GoogleTest's
        // fatal assertions cannot be used in a constructor.
        EXPECT_TRUE (writeMidiFile (clip, 1, 96, { { noteOnAt (0, 1, 60, 100), noteOffAt (90, 1, 60),
                                                     noteOnAt (96, 1, 64, 100), noteOffAt (186, 1, 64),
                                                     noteOnAt (192, 1, 67, 100), noteOffAt (282, 1, 67),
                                                     noteOnAt (288, 1, 72, 100), noteOffAt (378, 1, 72) } }));
        libraries.patterns.push_back ({ "Steps", "Keys", 120, clip });
    }

    juce::AudioBuffer<float> play (juce::int64 seed)
    {
        // The libraries are passed by value, so the build consumes a copy and the fixture's set
        // stays whole for the next seed.
        build (seed, libraries);
        driveClockFrom (*project, nowMs);
        project->ensureMasterTrack();
        // 4.0 * 32000 is 128000 samples, which is exactly 250 blocks of 512. The clock and the
        // renderer are both given `nowMs`, a member that `play()` does not reset between seeds.
        return renderPlaying (*project, nowMs, 4.0, 32000.0, 512);
    }

    TestDrumFactoryFolder drumKit;
    TempFolder clips;
    Randomizer::Libraries libraries;
    double nowMs = 0.0;
};

/** Seeds 1..200 in batches of 25, each its own test, so that every batch stays quick under the
    sanitizers and the batches run side by side. */
struct RandomizedSoundBatch : RandomizedSound, ::testing::WithParamInterface<int>
{
};

TEST_P (RandomizedSoundBatch, EverySeedPlaysFiniteAudibleSound)
{
    // Four seconds at a low rate in large blocks keeps the renders quick.
    const juce::int64 first = 1 + 25 * (juce::int64) GetParam();
    // Batch 0 covers seeds 1 to 25 and batch 7 covers 176 to 200.
    for (juce::int64 seed = first; seed < first + 25; ++seed)
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        const auto out = play (seed);
        // Gathers one result for the whole buffer, so a broken render reports a single failure and
        // not one per sample.
        bool finite = true;
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                finite = finite && std::isfinite (out.getSample (ch, i));
        EXPECT_TRUE (finite);
        // The peak is taken over all channels, so sound in one of them is enough. The threshold of
        // 0.001 is about -60 dB below full scale.
        EXPECT_GT (out.getMagnitude (0, out.getNumSamples()), 1.0e-3f);
    }
}

// The end of the range is excluded, giving batches 0 to 7, and 8 * 25 = 200 seeds. A different
// batch size has to be changed here and in both places where the test uses 25, or seeds are
// skipped or repeated.
INSTANTIATE_TEST_SUITE_P (Seeds1To200, RandomizedSoundBatch, ::testing::Range (0, 8));

} // namespace
} // namespace orvel::test::projectRandomizerTest
