// The compile loop: step counts, node ratios, cancellation, Sequencers, the transformer chain,
// determinism across calls and threads, and a loop that allocates nothing once running.

#include "song/compiler/CompileSession.h"
#include "song/compiler/RecipeGraphFixture.h"
#include "support/RealtimeGuard.h"

#include "composition/modulation/EnvelopeSource.h"
#include "composition/modulation/LFOSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/nodes/Sequencer.h"
#include "composition/transformers/pitch/TransposeTransformer.h"
#include "composition/transformers/time/Humanize.h"
#include "composition/transformers/velocity/VelocityScaler.h"

#include <gtest/gtest.h>

#include <thread>

namespace songCompilerStepTest
{

using namespace orvel;
using namespace orvel::song;
using namespace orvel::test::compiler;

namespace
{
// Members are initialised in declaration order, so `f` has to stay above the two that are made
// from it; the wire is added in the constructor body, once both ends exist.
struct PatternScene
{
    RecipeGraphFixture f;
    juce::ValueTree destination = f.makeDestination();
    Pattern& pattern = f.makePattern ({ note (0.0, 60), note (1.0, 64), note (2.5, 67) });

    PatternScene() { RecipeGraphFixture::connect (pattern, destination); }
};

// Reads the node the session built, found by id text, not the scene's own Pattern. Gives -1.0 when
// no such node was built or it is not a Pattern, a value no run can reach, so the comparison
// fails.
double elapsedOf (const CompileSession& session, const CompositionNode& node)
{
    const auto* built = dynamic_cast<const Pattern*> (session.findBuiltNode (node.getIdText()));
    return built != nullptr ? built->elapsedBeats : -1.0;
}
} // namespace

TEST (SongCompilerSteps, StepCountsAndTheTotalAdvanceFollowTheRecipeLength)
{
    struct Case { double length; std::int64_t steps; };
    // The counts follow 1920 steps a beat. A partial step still counts: 1.0003 beats are 1920.576
    // steps and give 1921. 1/960 of a beat is exactly 2 steps, and 16384 beats are 16384 * 1920 =
    // 31457280.
    for (const auto& c : { Case { 1.0 / 960.0, 2 }, Case { 1.0003, 1921 }, Case { 4.0, 7680 }, Case { 16384.0, 31457280 } })
    {
        SCOPED_TRACE (c.length);
        PatternScene scene;
        const auto recipe = scene.f.recipe (c.length);
        const auto options = scene.f.options();
        CompileSession session (recipe, options, nullptr);
        // prepare() and runSteps() hand back a result only when the compile has to stop, so an
        // empty optional means carry on.
        ASSERT_FALSE (session.prepare().has_value());
        EXPECT_EQ (session.getNumSteps(), c.steps);
        if (c.steps > 10000)
            continue;   // the longest recipe is checked for its count only
        ASSERT_FALSE (session.runSteps (session.getNumSteps()).has_value());
        // At 1.0003 beats, 1921 full steps would advance the Pattern by about 1.00052, well
        // outside the tolerance, so this also holds the last step to the remainder of the recipe.
        EXPECT_NEAR (elapsedOf (session, scene.pattern), c.length, 1e-9);
        EXPECT_EQ (session.finish().status, CompileStatus::ok);
    }
}

TEST (SongCompilerSteps, EachNodeIsSeededWithTheRecipeSeedXorTheHashOfItsId)
{
    PatternScene scene;
    const auto recipe = scene.f.recipe (1.0, 0x0123456789abcdefLL);
    const auto options = scene.f.options();
    CompileSession session (recipe, options, nullptr);
    ASSERT_FALSE (session.prepare().has_value());

    std::uint64_t hash = 0;
    // Multiply by 101, add the character, let the unsigned value wrap: the text "ab" would give 97
    // * 101 + 98 = 9895. It is spelled out here so that a change of the hash, which would change
    // each node's seed, fails the test.
    for (auto c : scene.pattern.getIdText())
        hash = hash * 101 + (std::uint64_t) c;
    const auto* built = session.findBuiltNode (scene.pattern.getIdText());
    ASSERT_NE (built, nullptr);
    EXPECT_EQ (built->getRandomSeed(), 0x0123456789abcdefULL ^ hash);
    EXPECT_EQ (SongCompiler::nodeSeed (0x0123456789abcdefULL, scene.pattern.getIdText()), 0x0123456789abcdefULL ^ hash);
}

TEST (SongCompilerSteps, AGraphWireRepeatingANodeWireIsReadOnce)
{
    // The scene already wires the Pattern to the destination through the nodes. Port 0 makes the
    // added graph wire a repeat of that wire; port 1 makes it a second one.
    for (int targetPort : { 0, 1 })
    {
        SCOPED_TRACE (targetPort);
        PatternScene scene;
        auto recipe = scene.f.recipe (4.0);
        juce::ValueTree wire ("Connection");
        wire.setProperty ("sourceId", scene.pattern.getIdText(), nullptr);
        wire.setProperty ("targetId", scene.f.destinationId.toString(), nullptr);
        wire.setProperty ("targetPort", targetPort, nullptr);
        recipe.graph.getOrCreateChildWithName ("Connections", nullptr).appendChild (wire, nullptr);

        const auto result = SongCompiler::compile (recipe, scene.f.options(), nullptr);
        ASSERT_EQ (result.status, CompileStatus::ok);
        int ons = 0;
        for (const auto& row : noteRows (*result.performance))
            ons += row.on ? 1 : 0;
        // The same wire once: three notes; a second wire on another port delivers each note twice.
        EXPECT_EQ (ons, targetPort == 0 ? 3 : 6);
    }
}

TEST (SongCompilerSteps, ANodeRunsAtItsOwnRatio)
{
    PatternScene scene;
    // Node beats are recipe beats times 3/2, so 2.0 recipe beats advance the Pattern by 3.0.
    scene.pattern.ratioNum = 3;
    scene.pattern.ratioDen = 2;
    const auto recipe = scene.f.recipe (2.0);
    const auto options = scene.f.options();
    CompileSession session (recipe, options, nullptr);
    ASSERT_FALSE (session.prepare().has_value());
    ASSERT_FALSE (session.runSteps (session.getNumSteps()).has_value());
    EXPECT_NEAR (elapsedOf (session, scene.pattern), 3.0, 1e-9);
}

TEST (SongCompilerSteps, ACancelSetDuringAStepIsSeenAtTheNextMultipleOf256)
{
    PatternScene scene;
    const auto recipe = scene.f.recipe (4.0);
    const auto options = scene.f.options();
    // Declared before the session, which reads it through the pointer during runSteps(), so that
    // it is destroyed after it.
    std::atomic<bool> cancel { false };
    CompileSession session (recipe, options, &cancel);
    ASSERT_FALSE (session.prepare().has_value());
    ASSERT_FALSE (session.runSteps (1001).has_value());   // steps 0..1000 ran
    // The next step is 1001. The flag is looked at only when the step index is a multiple of 256,
    // so steps 1001 to 1023 still run and the loop stops before step 1024, which is 4 * 256.
    cancel = true;
    const auto result = session.runSteps (session.getNumSteps());
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->status, CompileStatus::cancelled);
    EXPECT_EQ (result->message, "Generation cancelled");
    EXPECT_EQ (session.getNextStep(), 1024);
    EXPECT_EQ (result->performance, nullptr);
}

TEST (SongCompilerSteps, ASequencerAimedAtANeededPatternIsBuiltAndSwitchesIt)
{
    PatternScene scene;
    // State 1 plays pitch 72 only; the Sequencer starts the Pattern in it.
    const int second = scene.pattern.addState();
    // Note edits go to the active state, so the new state is selected, given its one note, and
    // state 0 is selected again. State 0 keeps its own notes, and 60 and 64 would show up in the
    // two-beat result if the Sequencer never switched.
    scene.pattern.setActiveState (second);
    scene.pattern.clearNotes();
    scene.pattern.addNote (note (0.0, 72));
    scene.pattern.setActiveState (0);

    auto& sequencer = scene.f.make<Sequencer>();
    sequencer.targetNodeId = scene.pattern.getId();
    sequencer.setStep (0, second);
    // A Sequencer aimed at the destination has no Pattern to switch, so the session leaves it out
    // of the build.
    auto& idle = scene.f.make<Sequencer>();
    idle.targetNodeId = scene.f.destinationId;
    idle.setStep (0, 0);

    const auto recipe = scene.f.recipe (2.0);
    const auto options = scene.f.options();
    CompileSession session (recipe, options, nullptr);
    ASSERT_FALSE (session.prepare().has_value());
    EXPECT_NE (session.findBuiltNode (sequencer.getIdText()), nullptr);
    EXPECT_EQ (session.findBuiltNode (idle.getIdText()), nullptr);

    ASSERT_FALSE (session.runSteps (session.getNumSteps()).has_value());
    const auto result = session.finish();
    ASSERT_EQ (result.status, CompileStatus::ok);
    const auto rows = noteRows (*result.performance);
    ASSERT_FALSE (rows.empty());
    for (const auto& row : rows)
        EXPECT_EQ (row.pitch, 72);
}

TEST (SongCompilerSteps, APatternThroughTransposeReachesAnInstrumentTwelveUpAtItsBeats)
{
    RecipeGraphFixture f;
    const auto instrument = f.makeDestination (4);
    auto& pattern = f.makePattern ({ note (0.0, 60), note (1.0, 64), note (2.5, 67, 1.0) });
    auto& transpose = f.make<TransposeTransformer>();
    transpose.setSemitones (12);
    RecipeGraphFixture::connect (pattern, transpose);
    RecipeGraphFixture::connect (transpose, instrument);

    const auto result = SongCompiler::compile (f.recipe (4.0), f.options(), nullptr);
    ASSERT_EQ (result.status, CompileStatus::ok) << result.message;
    const auto rows = noteRows (*result.performance);

    const std::vector<std::pair<double, int>> expectedOns { { 0.0, 72 }, { 1.0, 76 }, { 2.5, 79 } };
    std::vector<NoteRow> ons;
    for (const auto& row : rows)
        if (row.on)
            ons.push_back (row);
    ASSERT_EQ (ons.size(), expectedOns.size());
    for (size_t i = 0; i < ons.size(); ++i)
    {
        EXPECT_EQ (ons[i].pitch, expectedOns[i].second);
        // A note may come out up to one step, 1/1920 of a beat, from its written beat; the 1e-12
        // covers rounding in the comparison.
        EXPECT_NEAR (ons[i].beat, expectedOns[i].first, SongCompiler::stepBeats + 1e-12);
        EXPECT_EQ (ons[i].channel, 1);
    }
    // Every note is closed, the last one no later than the recipe's end.
    EXPECT_EQ (rows.size(), 2 * ons.size());
    for (const auto& e : result.performance->events)
        EXPECT_TRUE (e.beat >= 0.0 && e.beat <= 4.0);
}

TEST (SongCompilerSteps, OneRecipeGivesTheSameEventsAndTriggersTwiceAndOnTwoThreads)
{
    RecipeGraphFixture f;
    const auto destination = f.makeDestination();
    auto& pattern = f.makePattern ({ note (0.0, 60), note (0.5, 62), note (1.0, 64), note (1.5, 65) }, 2.0);
    auto& humanize = f.make<Humanize>();
    // Velocity humanizing draws on the node's random seed, which is what makes equal output across
    // calls worth checking and lets the reseeded compile at the end differ.
    humanize.setParameterValue ("velocity", 0.5f);
    RecipeGraphFixture::connect (pattern, humanize);
    RecipeGraphFixture::connect (humanize, destination);

    auto recipe = f.recipe (8.0, 12345);
    // An envelope triggered by the Pattern records its triggers.
    juce::ValueTree matrix ("ModulationMatrix"), sources ("Sources"), routes ("Routes");
    juce::ValueTree envelope ("Source");
    envelope.setProperty ("id", juce::Uuid().toString(), nullptr);
    envelope.setProperty ("sourceType", "Envelope", nullptr);
    envelope.setProperty ("triggerNodeId", pattern.getIdText(), nullptr);
    sources.appendChild (envelope, nullptr);
    matrix.appendChild (sources, nullptr);
    matrix.appendChild (routes, nullptr);
    recipe.graph.appendChild (matrix, nullptr);
    const auto options = f.options();

    // Flattens what must be equal into one text: each event's beat and raw message bytes, then
    // each recorded control. The performance id is left out because two compiles give different
    // ones.
    auto summary = [] (const CompileResult& r)
    {
        juce::String text;
        for (const auto& e : r.performance->events)
            text << e.beat << ":" << juce::String::toHexString (e.message.getRawData(), e.message.getRawDataSize()) << ";";
        for (const auto& t : r.performance->controls)
            text << t.toXmlString();
        return text;
    };

    const auto first = SongCompiler::compile (recipe, options, nullptr);
    const auto second = SongCompiler::compile (recipe, options, nullptr);
    ASSERT_EQ (first.status, CompileStatus::ok) << first.message;
    ASSERT_EQ (second.status, CompileStatus::ok);
    // Without triggers the control part of the two summaries would be equal by being empty.
    EXPECT_GT (first.performance->controls.getNumChildren(), 0);
    EXPECT_EQ (summary (first), summary (second));
    EXPECT_NE (first.performance->id, second.performance->id);

    CompileResult a, b;
    std::thread one ([&] { a = SongCompiler::compile (recipe, options, nullptr); });
    std::thread two ([&] { b = SongCompiler::compile (recipe, options, nullptr); });
    // Joined before any assertion: a failed ASSERT returns from the test, and destroying a
    // joinable std::thread ends the process. The joins also make the results visible to this
    // thread.
    one.join();
    two.join();
    ASSERT_EQ (a.status, CompileStatus::ok);
    ASSERT_EQ (b.status, CompileStatus::ok);
    EXPECT_EQ (summary (a), summary (first));
    EXPECT_EQ (summary (b), summary (first));

    // The seed does reach the nodes: another seed humanizes differently.
    auto reseeded = recipe;
    reseeded.seed = 999;
    const auto other = SongCompiler::compile (reseeded, options, nullptr);
    ASSERT_EQ (other.status, CompileStatus::ok);
    EXPECT_NE (summary (other), summary (first));
}

namespace
{
// Builds a lane with one envelope holding one point, which gives a constant value from `start` for
// `length` beats. The value is normalised to the parameter's range, and the beats are recipe beats
// or song beats depending on which list the lane is put in.
SongAutomationLane laneFor (const CompositionNode& node, const juce::String& parameterId, double start, double length, float value)
{
    SongAutomationLane lane;
    lane.address.ownerId = node.getId();
    lane.address.parameterId = parameterId;
    AutomationEnvelope envelope;
    envelope.startBeat = start;
    envelope.lengthBeats = length;
    AutomationPoint point;
    point.value = value;
    envelope.points.push_back (point);
    lane.envelopes.push_back (envelope);
    return lane;
}

} // namespace

TEST (SongCompilerSteps, RecipeLanesSetParametersAndACoveringSongLaneWins)
{
    PatternScene scene;
    auto recipe = scene.f.recipe (4.0);
    // transpose spans -24..24: 0.75 is +12, 0.25 is -12.
    recipe.automationLanes.push_back (laneFor (scene.pattern, "transpose", 0.0, 4.0, 0.75f));
    auto options = scene.f.options();
    // Song lanes are placed in song beats. With the clip at 100, the song lane from 100.0 to
    // 100.75 covers recipe beats 0 to 0.75, so only the first note falls under it.
    options.songStartBeat = 100.0;
    options.clipId = juce::Uuid();
    options.songAutomation.push_back (laneFor (scene.pattern, "transpose", 100.0, 0.75, 0.25f));
    auto otherClip = laneFor (scene.pattern, "transpose", 100.0, 4.0, 1.0f);
    otherClip.address.occurrenceId = juce::Uuid();   // another clip's lane is ignored
    options.songAutomation.push_back (otherClip);

    const auto result = SongCompiler::compile (recipe, options, nullptr);
    ASSERT_EQ (result.status, CompileStatus::ok) << result.message;
    std::vector<int> ons;
    for (const auto& row : noteRows (*result.performance))
        if (row.on)
            ons.push_back (row.pitch);
    // Note 60 is under the song lane: 60 - 12 = 48. The other two fall back to the recipe lane: 64
    // + 12 = 76 and 67 + 12 = 79. Had the other clip's lane counted, its +24 would have given 84
    // for the first note.
    EXPECT_EQ (ons, (std::vector<int> { 48, 76, 79 }));
}

TEST (SongCompilerSteps, TheStepLoopAllocatesNothingAfterItsFirstStep)
{
    if (! orvel::test::ScopedRealtimeCheck::heapCallsAreCounted())
        GTEST_SKIP() << "the sanitizer owns the allocator";

    // Sixteen notes a beat through a Transpose (which replays note-offs at the pitches its
    // note-ons became) and a Velocity Scaler, an envelope the Pattern triggers, an LFO on the
    // Transpose, a recipe lane and a song lane: 64 beats give 6144 events and 2048 triggers.
    RecipeGraphFixture f;
    const auto destination = f.makeDestination();
    std::vector<PatternNote> notes;
    // Notes start 1/16 apart and last 1/32, so each ends before the next begins. The Pattern is
    // one beat long, which makes 16 * 64 = 1024 notes over the recipe.
    for (int i = 0; i < 16; ++i)
        notes.push_back (note (i / 16.0, 48 + i, 1.0 / 32.0));
    auto& pattern = f.makePattern (notes, 1.0);
    auto& transpose = f.make<TransposeTransformer>();
    auto& scaler = f.make<VelocityScaler>();
    RecipeGraphFixture::connect (pattern, transpose);
    RecipeGraphFixture::connect (transpose, scaler);
    RecipeGraphFixture::connect (scaler, destination);

    auto recipe = f.recipe (64.0);
    recipe.automationLanes.push_back (laneFor (pattern, "velocityScale", 2.0, 40.0, 0.75f));
    {
        // Only needed to write the tree: the recipe keeps what toValueTree() returns, and the
        // matrix is gone before the session is made.
        ModulationMatrix matrix;
        auto* lfo = matrix.addLFOSource ("LFO");
        matrix.addRoute (lfo->id, transpose.getIdText() + ":semitones", 0.5f);
        auto* envelope = matrix.addEnvelopeSource ("Envelope");
        envelope->setTriggerNodeId (pattern.getIdText());
        recipe.graph.appendChild (matrix.toValueTree(), nullptr);
    }
    auto options = f.options();
    options.songAutomation.push_back (laneFor (pattern, "swing", 10.0, 20.0, 0.25f));

    CompileSession session (recipe, options, nullptr);
    ASSERT_FALSE (session.prepare().has_value());
    // The first step is allowed to allocate, so it runs before the count starts.
    ASSERT_FALSE (session.runSteps (1).has_value());
    std::optional<CompileResult> stopped;
    std::uint64_t allocations = 0, locks = 0;
    {
        // Counts heap calls and mutex locks; the matrix's own spin lock, which process() takes,
        // is not one of them and guards nothing but this compile's private matrix.
        orvel::test::ScopedRealtimeCheck check;
        stopped = session.runSteps (session.getNumSteps());
        check.stop();
        allocations = check.allocations();
        locks = check.locks();
    }
    EXPECT_FALSE (stopped.has_value());
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (locks, 0u);

    const auto result = session.finish();
    ASSERT_EQ (result.status, CompileStatus::ok) << result.message;
    EXPECT_EQ (noteRows (*result.performance).size(), 2048u);   // 1024 notes, on and off
    // 2048 of these events are note-ons and note-offs; the other 4096, four for each note, are
    // events that noteRows() does not report.
    EXPECT_EQ (result.performance->events.size(), 6144u);
    EXPECT_EQ (result.performance->controls.getNumChildren(), 2048);
}

} // namespace songCompilerStepTest
