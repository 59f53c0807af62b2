// Reading a real project into elements and a key, and the bass line and pad made from its melody,
// with their chains joined to the Mixer by the project's channel rule (no window involved).

#include "core/project/ConnectionTestSupport.h"

#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "core/project/MixerChannelConnector.h"
#include "core/project/song/ProjectArrangementAccess.h"
#include "song/arrangement/ArrangementGenerator.h"

#include <limits>

namespace orvel::test::arrangementAnalysisTest
{
namespace
{

using AG = ArrangementGenerator;

// Each test gets a project with a master track and builds nodes in it. The generator reads and
// changes that same project through access, so its results show up in the nodes the test looks at.
struct ArrangementAnalysis : ConnectionTest
{
    ArrangementAnalysis() { project->ensureMasterTrack(); }

    /** A Pattern of count notes at pitch + (i % spread), each `duration` long and `step` apart. */
    Pattern* addPattern (const juce::String& name, int count, int pitch, int spread, double duration, double step,
                         double length)
    {
        auto* pattern = add<Pattern> (name);
        pattern->states[0].length = length;
        for (int i = 0; i < count; ++i)
        {
            PatternNote note;
            note.start = step * i;
            note.duration = duration;
            // A spread of 0 keeps one pitch and avoids a remainder by zero. Pitch 38 with spread 5
            // runs from 38 to 42 and starts over.
            note.pitch = pitch + (spread > 0 ? i % spread : 0);
            note.velocity = 0.8f;
            pattern->addNote (note);
        }
        return pattern;
    }

    /** A 16-beat C-major melody of eight notes. */
    Pattern* addMelody()
    {
        auto* melody = addPattern ("Tune", 8, 64, 0, 1.0, 2.0, 16.0);
        return melody;
    }

    // The pointer leads into analysis.elements, so it is valid only while that vector lives and
    // does not grow. Null means that the node gave no element.
    const AG::Element* findElement (const AG::ProjectAnalysis& analysis, const CompositionNode* source) const
    {
        for (const auto& element : analysis.elements)
            if (element.source == source)
                return &element;
        return nullptr;
    }

    /** The first seed whose first integer draw in 4..8 is the hit count wanted. */
    static std::uint64_t seedForHitCount (int hits)
    {
        // The search starts at 1 and has no upper limit; it ends at the first seed that fits. The
        // bass test relies on the hit count being the first draw from a fresh generator.
        for (std::uint64_t seed = 1;; ++seed)
            if (ArrangementRandom (seed).uniformInt (4, 8) == hits)
                return seed;
    }

    /** Plugin nodes cabled to Mixer inputs 0..count-1. */
    void fillMixerInputs (MixerNode& mixer, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            auto* node = addInstrument (*project, uniqueName ("Taken " + juce::String (i)));
            // The connector picks the port itself. A failed ASSERT leaves this helper but not the
            // test that called it.
            ASSERT_NE (MixerChannelConnector::connect (*project, mixer, *node).port, -1);
        }
    }

    // Looks through the node's own outgoing cables and gives the port of the first that ends at
    // this Mixer, or -1 for none.
    static int mixerPortOf (const CompositionNode& node, const MixerNode& mixer)
    {
        for (const auto& c : node.getOutputs())
            if (c.targetId == mixer.getId())
                return c.targetPort;
        return -1;
    }

    // Set up after the base class, so project already exists here, but before the constructor body
    // adds the master track.
    ProjectArrangementAccess access { *project };
};

TEST_F (ArrangementAnalysis, PatternsAreClassifiedByTheirNotesAndInstrument)
{
    auto* low = addPattern ("Low", 8, 38, 5, 0.5, 0.5, 4.0);            // mean pitch 40
    // A step of 0 starts all 19 notes at beat 0, one on each pitch from 55 to 73.
    auto* wide = addPattern ("Wide", 19, 55, 19, 2.0, 0.0, 4.0);        // mean 64, 2-beat notes over 18 semitones
    auto* high = addPattern ("High", 16, 74, 5, 0.25, 0.25, 4.0);       // mean 76, four notes a beat
    // Without notes there is no pitch or density to judge, and the kind falls back to melody.
    auto* empty = add<Pattern> ("Empty");
    auto* kit = addPattern ("Kit", 8, 60, 12, 0.25, 0.5, 4.0);
    auto* drumSynth = addInstrument (*project, uniqueName ("Drum synth"));
    drumSynth->internalType = "Quarro";   // compared without letter case
    cable (*kit, 0, *drumSynth, 0);
    auto* beat = add<Rhythm> ("Beat");
    auto* filter = addMixer();   // not a source: no element

    const auto analysis = AG::analyseProject (access);
    // Five Patterns and one Rhythm; the Mixer and the drum synth give no element.
    ASSERT_EQ (analysis.elements.size(), 6u);
    struct Case { CompositionNode* node; int kind; };
    for (const auto& c : { Case { low, AG::bass }, Case { wide, AG::pad }, Case { high, AG::lead },
                           Case { empty, AG::melody }, Case { kit, AG::drums }, Case { beat, AG::drums } })
    {
        const auto* element = findElement (analysis, c.node);
        ASSERT_NE (element, nullptr) << c.node->name;
        EXPECT_EQ (element->kind, c.kind) << c.node->name;
    }
    EXPECT_EQ (findElement (analysis, filter), nullptr);
    EXPECT_EQ (analysis.elements[0].source, low) << "elements keep the project's node order";
}

TEST_F (ArrangementAnalysis, ChainsAreWalkedThroughEffectsAndTheKeyComesFromTheMasterKeyWhenItIsOn)
{
    auto* melody = addMelody();
    auto* synth = addInstrument (*project, uniqueName ("Synth"));
    auto* echo = addInstrument (*project, uniqueName ("Echo"));
    // The flag is what tells an effect from an instrument in the walk, as all three nodes are made
    // in the same way.
    echo->effect = true;
    auto* room = addInstrument (*project, uniqueName ("Room"));
    room->effect = true;
    cable (*melody, 0, *synth, 0);
    connect (*synth, 0, *echo, 0);
    connect (*echo, 0, *room, 0);
    connect (*room, 0, *synth, 0);   // a loop back is visited once

    auto analysis = AG::analyseProject (access);
    ASSERT_EQ (analysis.elements.size(), 1u);
    const auto& element = analysis.elements[0];
    EXPECT_EQ (element.instrument, synth);
    ASSERT_EQ (element.effects.size(), 2u);
    EXPECT_EQ (element.effects[0], echo);
    EXPECT_EQ (element.effects[1], room);
    // The output is the last effect of the chain, even though a cable leads from it back to the
    // synth.
    EXPECT_EQ (element.output, room);

    // An analysis is a snapshot, so it has to be run again to see the master key.
    project->setMasterKey (true, 9, "Minor");
    analysis = AG::analyseProject (access);
    EXPECT_EQ (analysis.rootNote, 9);
    EXPECT_EQ (analysis.scaleName, "Minor");
}

TEST_F (ArrangementAnalysis, OnlyRhythmsGiveDrumsInCMajorAndNothingIsCreated)
{
    add<Rhythm> ("Beat");
    auto analysis = AG::analyseProject (access);
    ASSERT_EQ (analysis.elements.size(), 1u);
    // A Rhythm has no melody to find a key in, so root 0 and Major stand as the default.
    EXPECT_EQ (analysis.rootNote, 0);
    EXPECT_EQ (analysis.scaleName, "Major");

    const auto nodesBefore = project->getNodes().size();
    ArrangementRandom random (1);
    // With no melody to build on, neither bass nor pad is made, and the node count shows that
    // nothing was left behind.
    EXPECT_EQ (AG::createMissingElements (access, analysis, random).created, 0);
    EXPECT_EQ (project->getNodes().size(), nodesBefore);
}

TEST_F (ArrangementAnalysis, TheBassLineFallsOnTheEuclideanOffbeatsOfEachBar)
{
    auto* melody = addMelody();
    const auto analysis = AG::analyseProject (access);
    // Eight hits give two notes in each of the four 4-beat bars, at beats 1 and 3 counted from 0.
    // The last note starts at 1 + 2 x 7 = 15.
    ArrangementRandom random (seedForHitCount (8));
    auto* bass = AG::createBassPattern (access, analysis.elements[0], analysis.rootNote, analysis.scaleName, random);
    ASSERT_NE (bass, nullptr);
    EXPECT_EQ (bass->states[0].length, melody->states[0].length);

    const auto notes = bass->copyNotes (0);
    ASSERT_EQ (notes.size(), 8u);
    for (size_t i = 0; i < notes.size(); ++i)
    {
        EXPECT_EQ (notes[i].start, 1.0 + 2.0 * (double) i);
        EXPECT_EQ (notes[i].duration, 0.5);
        EXPECT_GE (notes[i].pitch, 24);
        EXPECT_LE (notes[i].pitch, 60);
        EXPECT_GE (notes[i].velocity, 0.7f);
        EXPECT_LT (notes[i].velocity, 0.95f);
        EXPECT_EQ (notes[i].channel, 1);
    }
}

TEST_F (ArrangementAnalysis, ThePadHoldsThreeFourBeatNotesPerBarInRange)
{
    auto* melody = addPattern ("Tune", 16, 62, 9, 1.0, 1.0, 16.0);
    const auto analysis = AG::analyseProject (access);
    ArrangementRandom random (5);
    auto* pad = AG::createPadPattern (access, *findElement (analysis, melody), analysis.rootNote, analysis.scaleName,
                                      random);
    ASSERT_NE (pad, nullptr);
    const auto notes = pad->copyNotes (0);
    // 16 beats are four bars, with three notes in each.
    ASSERT_EQ (notes.size(), 12u);
    for (const auto& note : notes)
    {
        EXPECT_EQ (note.duration, 4.0);
        // A remainder of 0 puts the note on a bar line.
        EXPECT_EQ (std::fmod (note.start, 4.0), 0.0);
        EXPECT_GE (note.pitch, 48);
        EXPECT_LE (note.pitch, 84);
        EXPECT_GE (note.velocity, 0.45f);
        EXPECT_LT (note.velocity, 0.65f);
    }
    EXPECT_EQ (pad->name, "Pad Pattern 1");
    EXPECT_EQ (pad->posY, 1050.0f);

    auto* silent = add<Pattern> ("Silent");
    // An element made by hand whose source has no notes: the result is null, not an empty pattern.
    AG::Element noNotes;
    noNotes.source = silent;
    EXPECT_EQ (AG::createPadPattern (access, noNotes, 0, "Major", random), nullptr);
}

TEST_F (ArrangementAnalysis, NewChainsAreNamedAfterWhatTheProjectHoldsAndTakeTheNextFreeMixerInputs)
{
    auto* mixer = addMixer();
    fillMixerInputs (*mixer, 3);
    addMelody();
    auto* existing = add<Pattern> ("x");
    // With this name taken, the generated bass pattern has to count on to 2.
    existing->name = "Bass Pattern 1";

    auto analysis = AG::analyseProject (access);
    ArrangementRandom random (12);
    const auto result = AG::createMissingElements (access, analysis, random);
    EXPECT_EQ (result.created, 2);
    EXPECT_EQ (result.unconnected, 0);
    // What was made is appended to analysis: the melody and the Pattern added by hand keep 0 and
    // 1, and bass and pad follow at 2 and 3.
    ASSERT_EQ (analysis.elements.size(), 4u);

    const auto& bass = analysis.elements[2];
    const auto& pad = analysis.elements[3];
    EXPECT_EQ (bass.kind, AG::bass);
    EXPECT_EQ (pad.kind, AG::pad);
    EXPECT_EQ (bass.source->name, "Bass Pattern 2");
    ASSERT_NE (bass.instrument, nullptr);
    EXPECT_EQ (bass.instrument->name, "Ambrel 2");
    EXPECT_EQ (bass.instrument->posX, 550.0f);
    ASSERT_EQ (bass.effects.size(), 1u);
    EXPECT_EQ (bass.effects[0]->name, "Compressor 1");
    EXPECT_EQ (bass.effects[0]->posX, 750.0f);
    EXPECT_TRUE (bass.effects[0]->effect);
    EXPECT_EQ (bass.effects[0]->getTrack(), bass.instrument->getTrack()) << "the effect sits on the instrument's track";
    EXPECT_EQ (bass.output, bass.effects[0]);
    EXPECT_EQ (countRecords (*bass.source, *bass.instrument), 1);
    EXPECT_EQ (countRecords (*bass.instrument, *bass.effects[0]), 1);

    ASSERT_NE (pad.instrument, nullptr);
    EXPECT_EQ (pad.instrument->internalType, "tidwel");
    ASSERT_EQ (pad.effects.size(), 1u);
    EXPECT_EQ (pad.effects[0]->name, "Reverb 1");

    // Inputs 0 to 2 were taken beforehand, and the bass is connected before the pad, so they get 3
    // and 4.
    EXPECT_EQ (mixerPortOf (*bass.output, *mixer), 3);
    EXPECT_EQ (mixerPortOf (*pad.output, *mixer), 4);
    EXPECT_FALSE (bass.instrument->getTrack()->isMuted (false));
    EXPECT_EQ (mixer->channelCount, 8);
}

TEST_F (ArrangementAnalysis, AFullMixerLeavesTheNewChainsMadeButUnconnectedAndSaysSo)
{
    auto* mixer = addMixer();
    fillMixerInputs (*mixer, 16);
    // Fatal, because with fewer channels the Mixer might still have room and the rest of the test
    // would prove nothing.
    ASSERT_EQ (mixer->channelCount, 16);
    addMelody();

    auto analysis = AG::analyseProject (access);
    ArrangementRandom random (12);
    const auto result = AG::createMissingElements (access, analysis, random);
    EXPECT_EQ (result.created, 2);
    EXPECT_EQ (result.unconnected, 2);
    EXPECT_TRUE (result.message.contains ("Bass Pattern 1 is not connected to the Mixer: every Mixer input is taken"))
        << result.message;
    EXPECT_TRUE (result.message.contains ("Pad Pattern 1")) << result.message;
    EXPECT_EQ (mixer->getInputs().size(), 16u);
    // Element 0 is the melody the test added itself; the generated ones start at 1.
    for (size_t i = 1; i < analysis.elements.size(); ++i)
    {
        const auto& element = analysis.elements[i];
        ASSERT_NE (element.output, nullptr);
        EXPECT_EQ (mixerPortOf (*element.output, *mixer), -1);
        EXPECT_TRUE (element.instrument->getTrack()->isMuted (false)) << "a chain off the Mixer stays silent";
    }
}

TEST_F (ArrangementAnalysis, WithoutAMixerTheChainsAreMadeAndReportedUnconnected)
{
    addMelody();
    auto analysis = AG::analyseProject (access);
    ArrangementRandom random (2);
    // Both chains are still made here, and each one counts as unconnected.
    const auto result = AG::createMissingElements (access, analysis, random);
    EXPECT_EQ (result.created, 2);
    EXPECT_EQ (result.unconnected, 2);
    EXPECT_TRUE (result.message.contains ("the project has no Mixer")) << result.message;
}

TEST_F (ArrangementAnalysis, OneSeedTwiceMakesTheSameBassAndPad)
{
    // Each call adds two more Patterns to the same project. That does not disturb the next call:
    // element 0 is still the tune, as elements keep node order, and the key is passed in as fixed
    // values.
    auto makeParts = [this] (std::uint64_t seed)
    {
        std::vector<PatternNote> notes;
        const auto analysis = AG::analyseProject (access);
        ArrangementRandom random (seed);
        // A list in braces is evaluated from left to right, so the bass draws from random before
        // the pad in each run.
        for (auto* pattern : { AG::createBassPattern (access, analysis.elements[0], 0, "Major", random),
                               AG::createPadPattern (access, analysis.elements[0], 0, "Major", random) })
        {
            EXPECT_NE (pattern, nullptr);
            if (pattern != nullptr)
                for (const auto& note : pattern->copyNotes (0))
                    notes.push_back (note);
        }
        return notes;
    };
    addPattern ("Tune", 32, 60, 12, 0.5, 1.0, 32.0);
    const auto first = makeParts (31), second = makeParts (31), other = makeParts (32);
    ASSERT_EQ (first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i)
    {
        EXPECT_EQ (first[i].start, second[i].start);
        EXPECT_EQ (first[i].pitch, second[i].pitch);
        EXPECT_EQ (first[i].velocity, second[i].velocity);
    }
    bool differs = first.size() != other.size();
    // Runs only when the sizes match, so other[i] exists. One different velocity is enough.
    for (size_t i = 0; ! differs && i < first.size(); ++i)
        differs = first[i].velocity != other[i].velocity;
    EXPECT_TRUE (differs) << "another seed draws other velocities";
}

TEST_F (ArrangementAnalysis, BrokenNotesAndAnInstrumentThatCannotLoadLeaveOutOnlyTheirPiece)
{
    auto* melody = addPattern ("Tune", 8, 64, 3, 1.0, 2.0, 16.0);
    {
        auto notes = melody->copyNotes (0);
        // Three notes each get one value that is not finite, in a different field, and the other
        // five stay usable.
        notes[1].duration = std::numeric_limits<double>::quiet_NaN();
        notes[2].velocity = std::numeric_limits<float>::quiet_NaN();
        notes[3].start = std::numeric_limits<double>::infinity();
        melody->replaceNotes (notes);
    }
    const auto analysis = AG::analyseProject (access);
    ASSERT_EQ (analysis.elements.size(), 1u);
    EXPECT_EQ (analysis.elements[0].kind, AG::melody);

    ArrangementRandom random (4);
    auto* bass = AG::createBassPattern (access, analysis.elements[0], analysis.rootNote, analysis.scaleName, random);
    ASSERT_NE (bass, nullptr);
    for (const auto& note : bass->copyNotes (0))
    {
        EXPECT_GE (note.pitch, 24);
        EXPECT_LE (note.pitch, 60);
        // The infinite start must not spread into the bass line, which stays inside the 16 beats
        // of the tune.
        EXPECT_LT (note.start, 16.0);
    }

    const auto nodesBefore = project->getNodes().size();
    AG::Element element;
    // The instrument cannot be made, so the call must return null and leave element empty, add no
    // nodes and run no cable from the bass.
    EXPECT_EQ (AG::createInstrumentChain (access, *bass, "no-such-synth", { "compressor" }, 750.0f, element), nullptr);
    EXPECT_EQ (element.instrument, nullptr);
    EXPECT_EQ (element.output, nullptr);
    EXPECT_TRUE (element.effects.empty());
    EXPECT_EQ (project->getNodes().size(), nodesBefore);
    EXPECT_TRUE (bass->getOutputs().empty());

    // Effect ids outside the chain table are skipped; the known one still follows the instrument.
    AG::Element withEffects;
    // The unknown fuzz takes up no place: delay becomes the first effect and sits at 750, the
    // position passed in.
    auto* synth = AG::createInstrumentChain (access, *bass, "ambrel", { "fuzz", "delay" }, 750.0f, withEffects);
    ASSERT_NE (synth, nullptr);
    ASSERT_EQ (withEffects.effects.size(), 1u);
    EXPECT_EQ (withEffects.effects[0]->internalType, "delay");
    EXPECT_EQ (withEffects.effects[0]->posX, 750.0f);
}

} // namespace
} // namespace orvel::test::arrangementAnalysisTest
