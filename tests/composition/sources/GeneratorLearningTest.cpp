/*
 * Tests the two directions between a Generator and stored notes. Capturing and filling run the
 * Generator from its seed and write the result into Pattern or Rhythm states, while learning
 * analyses stored notes and writes the style found into the rules of a Generator state. Most
 * capture and fill tests compare against a second Generator with the same seed, so they need no
 * fixed note list but do need both to draw random numbers in the same order. Others attach a
 * NoteRecorder as the sink and check what is heard before, during and after a capture.
 */
#include "composition/sources/GeneratorTestSupport.h"

#include "composition/nodes/Sequencer.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "composition/theory/ScaleLibrary.h"
#include "composition/theory/StyleAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace generatorLearningTest
{

using orvel::Generator;
using orvel::NoteEvent;
using orvel::Pattern;
using orvel::PatternNote;
using orvel::Rhythm;
using orvel::test::NoteRecorder;
using orvel::test::runFor;

namespace
{
// Distance between the seeds of successive filled Pattern states. Products and sums with it are
// unsigned 64-bit, so they wrap around by definition, and the expected seeds below wrap the same
// way.
constexpr std::uint64_t seedStep = 0x9E3779B97F4A7C15ull;

PatternNote note (double start, double duration, int pitch, float velocity = 0.8f)
{
    PatternNote n;
    n.start = start;
    n.duration = duration;
    n.pitch = pitch;
    n.velocity = velocity;
    return n;
}

/** A Pattern of sixteenth notes walking a D Dorian line over four bars. */
std::unique_ptr<Pattern> dorianSixteenths()
{
    auto pattern = std::make_unique<Pattern>();
    // 64 notes of 0.25 beats fill exactly 16 beats, so the last note ends at the state's end. The
    // 16-note line lasts four beats and is played four times.
    pattern->states[0].length = 16.0;
    const int line[] = { 62, 64, 65, 67, 69, 71, 72, 74, 72, 71, 69, 67, 65, 64, 62, 69 };
    for (int i = 0; i < 64; ++i)
        pattern->addNote (note (i * 0.25, 0.25, line[i % 16], i % 4 == 0 ? 0.9f : 0.6f));
    return pattern;
}

// Compares whole nodes as text. Equality covers what saveState writes and nothing else, so a
// change to unsaved data would go unnoticed here.
juce::String savedXml (const orvel::CompositionNode& node)
{
    return node.saveState().toXmlString();
}
} // namespace

//==============================================================================
TEST (GeneratorCapture, CapturesTheNamedLengthIntoAFrozenPattern)
{
    Generator lead;
    lead.name = "Lead";
    lead.setRandomSeed (7);

    const auto pattern = lead.captureAsPattern (8.0);
    ASSERT_NE (pattern, nullptr);
    EXPECT_EQ (pattern->name, "Lead (frozen)");
    EXPECT_EQ (pattern->states[0].length, 8.0);
    const auto notes = pattern->copyNotes (0);
    ASSERT_FALSE (notes.empty());
    for (const auto& n : notes)
    {
        EXPECT_GE (n.start, 0.0);
        EXPECT_LT (n.start, 8.0);
    }

    // NaN is listed beside zero and the negative length because every ordered comparison with it
    // is false, so a plain "length <= 0" check would let it through. All three must give a 0.0625
    // beat state without notes.
    for (double length : { 0.0, -3.0, std::nan ("") })
    {
        const auto empty = lead.captureAsPattern (length);
        EXPECT_EQ (empty->states[0].length, 0.0625);
        EXPECT_TRUE (empty->copyNotes (0).empty());
    }
}

TEST (GeneratorCapture, TheCaptureHoldsTheNotesTheGeneratorPlaysFromItsSeed)
{
    Generator generator;
    generator.setRandomSeed (1234);
    const auto capture = generator.captureAsPattern (8.0);

    // The same eight beats are played by hand through the normal tick path. Seeding again after
    // reset() puts the random stream at its start whatever the reset did with it.
    Generator player;
    player.setRandomSeed (1234);
    player.reset();
    player.setRandomSeed (1234);
    NoteRecorder recorder;
    recorder.attach (player);
    // 0.01 has no exact binary form, so the position after 800 ticks may fall a hair short of 8.
    // The margin of 1.0e-9 keeps such a rounding error from adding another tick, which could add a
    // note the capture lacks.
    while (8.0 - player.getPosition() > 1.0e-9)
        player.tick (0.01);

    const auto played = recorder.noteOns();
    const auto captured = capture->copyNotes (0);
    ASSERT_EQ (captured.size(), played.size());
    // Guards against a comparison that passes because both lists are empty or nearly so.
    ASSERT_GT (captured.size(), 4u);
    for (size_t i = 0; i < played.size(); ++i)
    {
        EXPECT_DOUBLE_EQ (captured[i].start, played[i].time);
        EXPECT_EQ (captured[i].pitch, played[i].pitch);
        EXPECT_EQ (captured[i].velocity, played[i].velocity);
        EXPECT_EQ (captured[i].duration, played[i].duration);
    }
}

TEST (GeneratorCapture, PositionAndSinkComeBackWithoutStrayNoteOffs)
{
    Generator generator;
    generator.setRandomSeed (3);
    generator.setParameterValue ("duration", 4.0f);   // long notes: some still sound when the capture ends
    NoteRecorder recorder;
    recorder.attach (generator);
    runFor (generator, 2.5);

    // Everything recorded from this index on was sent by the capture, which lets the loop below
    // look at those events alone.
    const size_t before = recorder.events.size();
    const double position = generator.getPosition();
    const auto capture = generator.captureAsPattern (4.5);
    EXPECT_FALSE (capture->copyNotes (0).empty());
    // Exact equality is intended: the position has to be put back, not reached again by adding
    // ticks.
    EXPECT_EQ (generator.getPosition(), position);
    EXPECT_TRUE (generator.getHeldNotes().empty());

    // Only the release of what sounded before the capture reached the real sink.
    for (size_t i = before; i < recorder.events.size(); ++i)
        EXPECT_FALSE (recorder.events[i].isNoteOn);

    const size_t afterCapture = recorder.events.size();
    runFor (generator, 4.0);
    EXPECT_GT (recorder.events.size(), afterCapture);   // the real sink hears the Generator again

    // Every note-off after the capture ends a note the sink heard start after the capture.
    std::multiset<int> sounding;
    for (size_t i = afterCapture; i < recorder.events.size(); ++i)
    {
        const auto& e = recorder.events[i];
        if (e.isNoteOn)
        {
            sounding.insert (e.pitch);
        }
        else
        {
            const auto found = sounding.find (e.pitch);
            ASSERT_NE (found, sounding.end()) << "note-off of " << e.pitch << " that never started";
            // Erasing by iterator removes one entry. Erasing by pitch would drop every sounding
            // note of that pitch and make a later, correct note-off look stray.
            sounding.erase (found);
        }
    }
}

TEST (GeneratorCapture, AHugeLengthIsShortenedSoTheCaptureEnds)
{
    Generator generator;
    generator.loopLength = 1.0e-9;   // a tiny loop reseeds on every tick but cannot stall the capture
    const auto capture = generator.captureAsPattern (1.0e12);
    // 1.0e12 beats is cut to the longest allowed capture, and the state length has to report the
    // shortened value rather than the requested one.
    EXPECT_EQ (capture->states[0].length, Generator::longestCaptureBeats);
    for (const auto& n : capture->copyNotes (0))
        ASSERT_LT (n.start, Generator::longestCaptureBeats);
}

TEST (GeneratorCapture, ASequencerListeningForWrapsHearsNothingOfTheCapture)
{
    // The Generator switched by a Sequencer at every loop wrap; loops of one beat and of one tick
    // (a switch on every tick). The listener gives up after many wraps, so a capture that hands it
    // its wraps still ends and the test can say what went wrong.
    for (const double loop : { 1.0, 0.01 })
    {
        SCOPED_TRACE (loop);
        Generator generator;
        generator.setRandomSeed (77);
        generator.loopLength = loop;
        generator.addState();
        orvel::Sequencer sequencer;
        // The steps swap the two states, step 0 naming state 1 and step 1 naming state 0, so a
        // wrap leaking out of a capture would show in the active state or the sequencer position.
        sequencer.setStep (0, 1);
        sequencer.setStep (1, 0);

        int wraps = 0;
        generator.onLoopCompleted = [&]
        {
            if (++wraps < 2000)
                sequencer.targetLoopCompleted (&generator);
        };

        // Same seed, loop and states but no listener. If the listener took part in the capture,
        // the state switches would make the two note lists differ.
        Generator reference;
        reference.setRandomSeed (77);
        reference.loopLength = loop;
        reference.addState();
        const auto expected = reference.captureAsPattern (8.0)->copyNotes (0);

        const auto captured = generator.captureAsPattern (8.0)->copyNotes (0);
        EXPECT_EQ (wraps, 0);
        EXPECT_EQ (generator.getActiveState(), 0);
        EXPECT_EQ (sequencer.getPosition(), 0);
        ASSERT_EQ (captured.size(), expected.size());
        for (size_t i = 0; i < captured.size(); ++i)
        {
            EXPECT_DOUBLE_EQ (captured[i].start, expected[i].start);
            EXPECT_EQ (captured[i].pitch, expected[i].pitch);
        }

        // Filling Pattern states captures the same way.
        Pattern pattern;
        generator.fillPatternStates (pattern, 3, 4.0);
        EXPECT_EQ (pattern.getNumStates(), 4);
        EXPECT_EQ (wraps, 0);

        // Afterwards the listener is back and playing switches states again.
        for (int i = 0; i < 1000 && wraps < 2; ++i)
            generator.tick (0.01);
        // The loop above allows 1000 ticks, or 10 beats, while two wraps of the one-beat loop need
        // about 200 ticks. A listener that was not put back therefore fails here instead of
        // hanging the test.
        EXPECT_EQ (wraps, 2);
        EXPECT_EQ (generator.getActiveState(), 1);
    }
}

//==============================================================================
TEST (GeneratorFill, PatternStatesFollowASeedSequence)
{
    // State k is captured from seed + k * seedStep, counting from 1, and the Generator is left on
    // the last seed used. With three states that is seed + 3 * seedStep, and the one added later
    // takes seed + 4 * seedStep.
    const std::uint64_t seed = 555;
    Generator generator;
    generator.setRandomSeed (seed);

    Pattern pattern;
    generator.fillPatternStates (pattern, 3, 4.0);
    // Filling appends: the state the Pattern began with stays at index 0 and stays active, so
    // three new states make four.
    EXPECT_EQ (pattern.getNumStates(), 4);
    EXPECT_EQ (pattern.getActiveState(), 0);
    EXPECT_EQ (generator.getRandomSeed(), seed + 3 * seedStep);

    for (int i = 0; i < 3; ++i)
    {
        Generator reference;
        reference.setRandomSeed (seed + (std::uint64_t) (i + 1) * seedStep);
        const auto expected = reference.captureAsPattern (4.0)->copyNotes (0);
        const auto got = pattern.copyNotes (i + 1);
        EXPECT_EQ (pattern.states[(size_t) i + 1].length, 4.0);
        ASSERT_EQ (got.size(), expected.size()) << i;
        for (size_t k = 0; k < got.size(); ++k)
        {
            EXPECT_EQ (got[k].start, expected[k].start);
            EXPECT_EQ (got[k].pitch, expected[k].pitch);
        }
    }

    // A second call continues the sequence instead of repeating it.
    generator.fillPatternStates (pattern, 1, 4.0);
    EXPECT_EQ (generator.getRandomSeed(), seed + 4 * seedStep);
}

TEST (GeneratorFill, PatternStatesStopAtSixteen)
{
    Generator generator;
    generator.setRandomSeed (9);

    Pattern fourteen;
    while (fourteen.getNumStates() < 14)
        fourteen.addState();
    // Four are requested but only two fit between 14 and 16. The second call finds no room and has
    // to leave the count alone.
    generator.fillPatternStates (fourteen, 4, 2.0);
    EXPECT_EQ (fourteen.getNumStates(), 16);

    generator.fillPatternStates (fourteen, 4, 2.0);
    EXPECT_EQ (fourteen.getNumStates(), 16);

    // With seed 0 the base is one draw from the Generator's generator, even when nothing fits.
    Generator unseeded;
    // auto makes a copy, so discarding one draw from it does not advance the Generator itself.
    // Comparing the engines afterwards shows that exactly one draw was taken.
    auto expectedRng = unseeded.getRng();
    expectedRng.discard (1);
    unseeded.fillPatternStates (fourteen, 2, 2.0);
    EXPECT_TRUE (unseeded.getRng() == expectedRng);
    EXPECT_EQ (unseeded.getRandomSeed(), 0u);
}

TEST (GeneratorFill, RhythmVariationsStayInsideTheLengthAndGrowWithIntensity)
{
    // Sixteen full-velocity hats: after the jitter of at most 0.15 the originals stay at 0.85 or
    // more, and ghosts (0.6 of an original) at 0.6 or less, so the two can be told apart.
    Rhythm drums;
    for (int step = 0; step < 16; ++step)
        drums.setHit (2, step * 0.25, 1.0f);

    // Intensity rises by 0.125 per added state, which moves the expected ghost rate by 0.25 *
    // 0.125 = 0.03125, from 0.075 in the first to about 0.169 in the fourth.
    const float intensities[] = { 0.3f, 0.425f, 0.55f, 0.675f };
    int ghosts[4] = {}, eligible[4] = {};

    for (std::uint64_t seed = 1; seed <= 100; ++seed)
    {
        Generator generator;
        generator.setRandomSeed (seed);
        Rhythm copy;
        // Each seed gets a fresh copy of the drums, since filling appends states and would
        // otherwise pile them up from one seed to the next.
        copy.restoreState (drums.saveState());
        generator.fillRhythmStates (copy, 4, 4.0);

        ASSERT_EQ (copy.getNumStates(), 5);
        // Unlike filling a Pattern, filling a Rhythm leaves the Generator's seed where it was.
        EXPECT_EQ (generator.getRandomSeed(), seed);
        for (int s = 0; s < 4; ++s)
        {
            const auto& state = copy.states[(size_t) s + 1];
            EXPECT_EQ (state.length, 4.0);
            EXPECT_EQ (state.lanes[2].midiNote, 42);
            for (const auto& h : state.lanes[2].hits)
            {
                EXPECT_LT (h.start, 4.0);   // a ghost never reaches the length
                ASSERT_TRUE (h.velocity >= 0.85f || h.velocity <= 0.6f) << h.velocity;
                if (h.velocity <= 0.6f)
                    ++ghosts[s];
                else if (h.start + 0.25 < 4.0)
                    ++eligible[s];
            }
        }
    }

    // Each present hit gets a ghost with chance 0.25 x intensity.
    for (int s = 0; s < 4; ++s)
        EXPECT_NEAR ((double) ghosts[s] / (double) eligible[s], 0.25 * intensities[s], 0.03) << s;
}

TEST (GeneratorFill, RhythmVariationsAreRepeatableAndEmptyRhythmsGiveEmptyStates)
{
    Rhythm drums;
    drums.setHit (0, 0.0, 0.9f);
    drums.setHit (1, 1.0, 0.7f);
    drums.setHit (2, 1.5, 0.4f);

    Rhythm first, second;
    first.restoreState (drums.saveState());
    second.restoreState (drums.saveState());
    Generator a, b;
    a.setRandomSeed (77);
    b.setRandomSeed (77);
    a.fillRhythmStates (first, 3, 2.0);
    b.fillRhythmStates (second, 3, 2.0);
    // Equal seeds and equal input must give the same saved text, which covers all states and lanes
    // at once.
    EXPECT_EQ (savedXml (first), savedXml (second));

    Rhythm empty;
    Generator c;
    c.setRandomSeed (5);
    c.fillRhythmStates (empty, 2, 3.0);
    ASSERT_EQ (empty.getNumStates(), 3);
    for (int s = 1; s < 3; ++s)
    {
        EXPECT_EQ (empty.states[(size_t) s].length, 3.0);
        for (const auto& lane : empty.states[(size_t) s].lanes)
            EXPECT_TRUE (lane.hits.empty());
    }
}

//==============================================================================
TEST (GeneratorLearning, LearningFromAPatternCopiesTheStyle)
{
    const auto pattern = dorianSixteenths();
    const auto a = orvel::analyseNotes (pattern->copyNotes (0));

    Generator generator;
    const auto otherStatesBefore = generator.getState (1).scale.scaleName;
    const float motiveParameter = generator.findParameter ("motiveLength")->getValue();
    generator.learnFromPattern (*pattern);

    const auto& st = generator.getState (0);
    EXPECT_EQ (st.scale.scaleName, a.detectedScale);
    EXPECT_EQ (st.scale.rootNote, a.detectedRoot + 60);
    // Both are integer divisions on the lowest and highest pitch, 62 and 74: the range is 12 / 12
    // + 1 = 2 octaves, and the base octave is 136 / 24 = 5, rounded down from 5.67.
    EXPECT_EQ (st.scale.octaveRange, (74 - 62) / 12 + 1);
    EXPECT_EQ (st.scale.baseOctave, (62 + 74) / 24);
    EXPECT_EQ (st.scale.degreeWeights, a.degreeWeights);
    EXPECT_EQ (st.rhythm.patternName, "Sixteenths");   // four notes per beat
    EXPECT_EQ (st.rhythm.durations, std::vector<double> ({ 0.25 }));
    EXPECT_EQ (st.rhythm.noteProbability, a.noteProbability);
    EXPECT_EQ (st.dynamics.baseVelocity, a.velocityMean);
    // The loudest note less the softest, 0.9 - 0.6. The subtraction is done in float, hence the
    // tolerant comparison.
    EXPECT_FLOAT_EQ (st.dynamics.velocityRange, 0.3f);
    EXPECT_EQ (st.dynamics.accentProbability, a.accentProbability);
    EXPECT_EQ (st.contour.shape, a.contourShape);
    EXPECT_EQ (st.contour.strength, a.contourStrength);
    EXPECT_EQ (st.contour.stepBias, a.stepwiseRatio);
    EXPECT_EQ (st.motive.motiveLength, a.motiveLength);
    EXPECT_EQ (st.phrase.phraseLength, a.phraseLength);

    EXPECT_EQ (generator.getState (1).scale.scaleName, otherStatesBefore);
    // Learning changes the motive rule of the state, not the parameter of the same name, which
    // keeps its value.
    EXPECT_EQ (generator.findParameter ("motiveLength")->getValue(), motiveParameter);
}

TEST (GeneratorLearning, LearningFromARhythmTouchesOnlyRhythmDynamicsAndPhrase)
{
    Rhythm drums;
    for (int step = 0; step < 8; ++step)
        drums.setHit (2, step * 0.5, step % 2 == 0 ? 0.9f : 0.5f);

    Generator generator;
    auto scale = generator.getState (0).scale;
    // Dorian serves as a marker: drum hits carry no scale to learn, so the name has to survive the
    // call.
    scale.scaleName = "Dorian";
    generator.setScaleRule (scale);
    generator.learnFromRhythm (drums);

    const auto& st = generator.getState (0);
    EXPECT_EQ (st.scale.scaleName, "Dorian");
    EXPECT_EQ (st.rhythm.patternName, "Straight Eighths");   // 8 hits over 3.75 beats
    EXPECT_EQ (st.rhythm.durations, std::vector<double> ({ 0.25 }));
    // Four hits at 0.9 and four at 0.5 average 0.7 and lie 0.4 apart.
    EXPECT_FLOAT_EQ (st.dynamics.baseVelocity, 0.7f);
    EXPECT_FLOAT_EQ (st.dynamics.velocityRange, 0.4f);
    EXPECT_EQ (st.phrase.phraseLength, 4.0);
    EXPECT_EQ (st.contour.shape, 0);
}

TEST (GeneratorLearning, NothingToLearnChangesNothing)
{
    Generator generator;
    // The saved text is the yardstick for both calls, so an empty source must not even reset a
    // rule to its default.
    const auto before = savedXml (generator);

    Pattern emptyPattern;
    generator.learnFromPattern (emptyPattern);
    EXPECT_EQ (savedXml (generator), before);

    Rhythm emptyRhythm;
    generator.learnFromRhythm (emptyRhythm);
    EXPECT_EQ (savedXml (generator), before);
}

// What a Generator plays after learning has the learned portrait: its notes stay in the learned
// scale, fall on the learned sixteenth grid and keep the learned short durations.
TEST (GeneratorLearning, GeneratedNotesReproduceTheLearnedPortrait)
{
    const auto pattern = dorianSixteenths();
    Generator generator;
    orvel::test::makePitchesPlain (generator);
    generator.setRandomSeed (2024);
    generator.learnFromPattern (*pattern);
    // Comes after learning, so that playing starts from the beginning under the learned rules.
    generator.reset();

    NoteRecorder recorder;
    recorder.attach (generator);
    // The tick of 0.0625 is exact in binary and goes four times into a sixteenth, so onsets can
    // meet the grid without accumulated rounding error.
    runFor (generator, 64.0, 0.0625);

    const auto& st = generator.getState (0);
    const auto& intervals = orvel::getScaleIntervals (st.scale.scaleName);
    std::set<int> scalePitchClasses;
    for (int i : intervals)
        scalePitchClasses.insert ((st.scale.rootNote + i) % 12);

    std::vector<PatternNote> generated;
    for (const auto& e : recorder.noteOns())
    {
        EXPECT_EQ (scalePitchClasses.count (e.pitch % 12), 1u) << e.pitch;
        // An onset at 0.25 is recorded at 0.3125; taking the tick off again gives 0.25 / 0.25 = 1,
        // a whole grid step.
        const double grid = (e.time - 0.0625) / 0.25;   // sent at the end of the tick that reached the onset
        EXPECT_NEAR (grid, std::round (grid), 1e-6) << e.time;
        generated.push_back (orvel::toPatternNote (e));
    }
    ASSERT_GT (generated.size(), 100u);   // density 0.8 of 256 sixteenths

    // Runs the output through the same analysis the learning used, closing the circle. The limits
    // are loose because notes are left out at random: at density 0.8, about 3.2 notes per beat are
    // expected, well above 1.5.
    const auto portrait = orvel::analyseNotes (generated);
    EXPECT_GT (portrait.noteDensity, 1.5f);   // quarters, the default, would give at most 1
    EXPECT_EQ (portrait.commonDurations.front(), 0.25);
    EXPECT_GT (portrait.durationWeights.front(), 0.8f);
}

} // namespace generatorLearningTest
