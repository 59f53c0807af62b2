/*
 * Renders modulation from a snapshot of a matrix into one sample stream per modulated target, and
 * checks sample counts, refusal texts, cancelling, repeatability, tempo handling and damaged
 * input. A Scenario is filled with targets, sources and routes first; its render() then turns the
 * matrix into a ValueTree and hands that over with the lanes, seed and cancel flag. The returned
 * text is empty on success and otherwise says why nothing was rendered. Streams are found by
 * target key and hold samples in rising beat order, which valueAtBeat reads with interpolation.
 */
#include "composition/modulation/AutomationSource.h"
#include "composition/modulation/EnvelopeSource.h"
#include "composition/modulation/LFOSource.h"
#include "composition/modulation/MacroKnobSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/modulation/RandomSource.h"
#include "helpers/ControlStreamJob.h"
#include "song/automation/DeterministicControlRender.h"
#include "song/model/SongTempoLane.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace orvel::test::deterministicControlRenderTest
{

using namespace orvel::song;

/** A live matrix to snapshot, with targets named as the render names them. */
struct Scenario
{
    ParameterAddress addTarget (const juce::String& parameterId = "gain")
    {
        // Each call makes a fresh random owner id, so targets with the same parameter name stay
        // distinct.
        const ParameterAddress address { juce::Uuid(), parameterId, juce::Uuid::null() };
        // The matrix knows the target as "owner:parameter" while the render gets the address.
        // route() builds the same string, so a change to the format has to be made in both places.
        matrix.registerTarget (std::make_shared<ModTarget> (address.ownerId.toString() + ":" + parameterId, "Gain", 0.0f, 1.0f, 0.5f));
        targets.push_back (address);
        return address;
    }
    juce::Uuid route (const ModSource* source, const ParameterAddress& target, float depth = 1.0f)
    {
        return matrix.addRoute (source->id, target.ownerId.toString() + ":" + target.parameterId, depth);
    }
    LFOSource* lfo (float hertz)
    {
        auto* l = matrix.addLFOSource ("LFO");
        l->setFrequency (hertz);
        return l;
    }
    RandomSource* noise()
    {
        auto* r = matrix.addRandomSource ("Random");
        // Noise mode gives values that seldom fall on a line, which keeps thinning from removing
        // samples.
        r->setMode (RandomSource::noise);
        return r;
    }

    juce::String render (DeterministicControlStreams& result, double endBeat = 32.0, std::uint64_t seed = 7,
                         const std::vector<SongAutomationLane>& lanes = {}, const std::shared_ptr<std::atomic<bool>>& cancel = nullptr,
                         const ControlStreamRenderProgress& progress = {}) const
    {
        // Takes a new snapshot on each call, so changes to the matrix between two renders are
        // picked up. The tempo is fixed at 120 BPM, which makes the default 32 beats last 16
        // seconds.
        return renderDeterministicControlStreams (matrix.toValueTree(), targets, lanes, seed, cancel, 120.0, endBeat, result, progress);
    }

    const DeterministicControlStream& only (const DeterministicControlStreams& result) const
    {
        // A non-fatal check, because the fatal ASSERT macros return without a value and cannot be
        // used in a function that returns one. The result must hold a stream, and the reference
        // returned points into it, so the result has to outlive the use.
        EXPECT_EQ (result.size(), 1u);
        return *result.begin()->second;
    }

    ModulationMatrix matrix;
    // Every address made by addTarget, in order; this is the list of targets that render() asks
    // for.
    std::vector<ParameterAddress> targets;
};

/** A lane over beats 0..1000 with (beat, value) points. */
SongAutomationLane laneOf (const juce::Uuid& owner, const juce::String& parameterId, std::vector<std::pair<double, float>> points)
{
    SongAutomationLane lane;
    lane.address = { owner, parameterId, juce::Uuid::null() };
    AutomationEnvelope envelope;
    envelope.lengthBeats = 1000.0;
    // Step points hold their value until the next point, so lanes jump at the given beats with no
    // ramp between: points (0, 1) and (8, 0.2) read 1 right up to beat 8.
    for (const auto& [beat, value] : points)
        envelope.points.push_back ({ beat, value, AutomationPoint::step });
    lane.envelopes.push_back (envelope);
    return lane;
}

TEST (DeterministicControlRender, SampleCountsFollowTheControlRate)
{
    struct Case
    {
        const char* name;
        float lfoHertz; // 0: a noise random source instead
        double endBeat;
        size_t samples; // before thinning
    };
    // Counts are rate times seconds plus one for the sample at the end: 120 * 16 + 1 = 1921 and
    // 2048 * 16 + 1 = 32769. With an end beat of 0 just that single sample remains.
    const Case cases[] = {
        { "noise, 32 beats", 0.0f, 32.0, 1921 },   // 16 s at 120 per second, plus one
        { "10 Hz LFO, 32 beats", 10.0f, 32.0, 32769 }, // 2048 per second
        { "0.1 Hz LFO", 0.1f, 32.0, 1921 },         // 25.6 per second: the base rate stays
        { "end beat 0", 10.0f, 0.0, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Scenario s;
        const auto target = s.addTarget();
        if (c.lfoHertz > 0.0f)
        {
            auto* lfo = s.lfo (c.lfoHertz);
            lfo->setWaveform (LFOSource::sampleAndHold); // no straight stretches to thin at this rate
            s.route (lfo, target);
            // The extra noise keeps samples out of line while the sample-and-hold LFO rests on one
            // value, which matters most for the slow 0.1 Hz case.
            s.route (s.noise(), target, 0.25f);
        }
        else
        {
            s.route (s.noise(), target);
        }
        DeterministicControlStreams result;
        std::int64_t rendered = 0;
        // The second progress argument is the number of samples before thinning. It is caught here
        // because the finished stream no longer shows it.
        ASSERT_EQ (s.render (result, c.endBeat, 7, {}, nullptr, [&] (std::int64_t, std::int64_t n) { rendered = n; }), "");
        ASSERT_EQ (result.count (target.toKey()), 1u);
        const auto& samples = result.at (target.toKey())->samples;
        // Noise is hardly ever three samples in line, so thinning keeps almost every one.
        EXPECT_EQ (rendered, (std::int64_t) c.samples);
        EXPECT_LE (samples.size(), c.samples);
        // Thinning may take about one percent: for 1921 samples the integer division gives a floor
        // of 1901.
        EXPECT_GE (samples.size(), c.samples * 99 / 100);
        // Thinning must keep both ends, so the stream spans exactly beat 0 to the end beat. For an
        // end beat of 0 the first and last sample are the same one.
        EXPECT_EQ (samples.front().beat, 0.0);
        EXPECT_EQ (samples.back().beat, c.endBeat);
        // Beats must rise strictly; two samples on the same beat would leave no width to
        // interpolate over.
        for (size_t i = 1; i < samples.size(); ++i)
            ASSERT_LT (samples[i - 1].beat, samples[i].beat) << i;
    }
}

TEST (DeterministicControlRender, FailuresComeInCheckOrder)
{
    struct Case
    {
        const char* name;
        // Fills the scenario and the lanes for one case. An empty expected text means that the
        // render has to succeed.
        std::function<void (Scenario&, std::vector<SongAutomationLane>&)> build;
        juce::String expected;
    };
    const juce::String envelopeText = "Capture is required for Env modulation to replay in a repeatable song";
    const juce::String legacyText = "Legacy modulation automation must be captured or replaced with a Song automation lane";
    const juce::String tempoText = "Capture tempo-modulated performance with Record to Song";
    // Routes an LFO to the tempo target and returns the route's id, so that a case can aim a
    // bypass lane at it. The tempo target is not added to the scenario's list, so cases with
    // nothing else ask for no streams.
    const auto tempoRoute = [] (Scenario& s, bool bypassed)
    {
        auto* lfo = s.lfo (1.0f);
        s.matrix.registerTarget (std::make_shared<ModTarget> ("global:tempo", "Tempo", 20.0f, 300.0f, 120.0f));
        const auto id = s.matrix.addRoute (lfo->id, "global:tempo", 0.5f);
        s.matrix.setRouteBypassed (id, bypassed);
        return id;
    };
    const Case cases[] = {
        { "a tempo route before a needed envelope",
          [&] (Scenario& s, auto&)
          {
              // The envelope is routed first and would be refused by itself, yet the tempo text is
              // expected: the kind of check decides, not the order of the routes.
              s.route (s.matrix.addEnvelopeSource ("Env"), s.addTarget());
              tempoRoute (s, false);
          },
          tempoText },
        { "a bypassed tempo route whose lane stays at 0.5 and above",
          [&] (Scenario& s, auto& lanes) { lanes.push_back (laneOf (tempoRoute (s, true), "bypassed", { { 0.0, 0.5f }, { 4.0, 1.0f } })); },
          "" },
        { "a bypassed tempo route whose lane dips below 0.5",
          [&] (Scenario& s, auto& lanes) { lanes.push_back (laneOf (tempoRoute (s, true), "bypassed", { { 0.0, 1.0f }, { 4.0, 0.2f } })); },
          tempoText },
        { "a dip only in a disabled envelope does not count",
          [&] (Scenario& s, auto& lanes)
          {
              // At 0.2 this lane would lift the bypass and bring the tempo refusal, but its
              // envelope is switched off, so the route stays bypassed.
              auto lane = laneOf (tempoRoute (s, true), "bypassed", { { 0.0, 0.2f } });
              lane.envelopes[0].enabled = false;
              lanes.push_back (lane);
          },
          "" },
        { "the first needed source in matrix order decides",
          [&] (Scenario& s, auto&)
          {
              // Both sources feed the same target and either would be refused. "Old" was added
              // first, so its text is the one returned.
              const auto target = s.addTarget();
              s.route (s.matrix.addAutomationSource ("Old"), target);
              s.route (s.matrix.addEnvelopeSource ("Env"), target);
          },
          legacyText },
        { "an envelope reaching a target only through an LFO's rate",
          [&] (Scenario& s, auto&)
          {
              // The envelope has no route to a requested target. It counts as needed because it
              // drives the frequency of an LFO that does, so the search has to follow routes into
              // sources as well.
              auto* env = s.matrix.addEnvelopeSource ("Env");
              auto* lfo = s.lfo (1.0f);
              s.route (lfo, s.addTarget());
              s.matrix.addRoute (env->id, "mod:" + lfo->id.toString() + ":frequency", 0.5f);
          },
          envelopeText },
        { "an envelope whose route is bypassed is not needed",
          [&] (Scenario& s, auto&)
          {
              // With its one route bypassed and no lane to lift that, the envelope contributes
              // nothing and needs no capture.
              const auto id = s.route (s.matrix.addEnvelopeSource ("Env"), s.addTarget());
              s.matrix.setRouteBypassed (id, true);
          },
          "" },
        { "needed sources before the budget",
          [&] (Scenario& s, auto&)
          {
              auto* lfo = s.lfo (10.0f);
              for (int i = 0; i < 500; ++i)
                  s.route (lfo, s.addTarget());
              // The 500 LFO streams exceed the budget without any help, so getting the envelope
              // text shows that needed sources are checked before sizes.
              s.route (s.matrix.addEnvelopeSource ("Env"), s.targets.front());
          },
          envelopeText },
        { "500 streams of 32,769 samples exceed the budget",
          [&] (Scenario& s, auto&)
          {
              // That makes 500 * 32,769 = 16,384,500 samples. The cancel test below gets 488
              // streams, 15,991,272 samples, through the same check, so the limit lies between
              // these two figures.
              auto* lfo = s.lfo (10.0f);
              for (int i = 0; i < 500; ++i)
                  s.route (lfo, s.addTarget());
          },
          "This song's modulation exceeds the control-stream budget; capture the affected parts first" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets a new matrix, since the builders add to whatever is there.
        Scenario s;
        std::vector<SongAutomationLane> lanes;
        c.build (s, lanes);
        DeterministicControlStreams result;
        EXPECT_EQ (s.render (result, 32.0, 7, lanes), c.expected);
    }

    // A cancel before the start comes first of all.
    Scenario s;
    // This route alone would give the tempo text, so the cancel text below shows that the flag is
    // looked at earlier.
    tempoRoute (s, false);
    DeterministicControlStreams result;
    EXPECT_EQ (s.render (result, 32.0, 7, {}, std::make_shared<std::atomic<bool>> (true)), "Automation preparation cancelled");
}

TEST (DeterministicControlRender, ConstantAndBypassedContributions)
{
    // A macro without a lane: two equal samples at 0 and the end.
    {
        Scenario s;
        auto* macro = s.matrix.addMacroKnobSource ("Macro");
        macro->setKnobValue (0.5f);
        s.route (macro, s.addTarget(), 0.5f);
        DeterministicControlStreams result;
        ASSERT_EQ (s.render (result, 32.0), "");
        const auto& samples = s.only (result).samples;
        // A constant needs no more than its two ends, and the size is asserted before both are
        // indexed.
        ASSERT_EQ (samples.size(), 2u);
        EXPECT_EQ (samples[0].beat, 0.0);
        EXPECT_EQ (samples[1].beat, 32.0);
        EXPECT_EQ (samples[0].value, samples[1].value);
        // Guards against a render that ignores the macro, which would also give two equal samples.
        EXPECT_NE (samples[0].value, 0.0f);
    }

    // A bypassed route: no stream without a lane; with a lane below 0.5 from beat 8 to 16 it acts
    // only there.
    {
        Scenario s;
        auto* macro = s.matrix.addMacroKnobSource ("Macro");
        macro->setKnobValue (1.0f);
        const auto id = s.route (macro, s.addTarget(), 0.5f);
        s.matrix.setRouteBypassed (id, true);
        DeterministicControlStreams result;
        ASSERT_EQ (s.render (result), "");
        // A target that no route can act on gets no entry at all, rather than a stream of zeros.
        EXPECT_TRUE (result.empty());

        // The steps mean bypassed from 0, active from 8 at 0.2, and bypassed again from 16 at 0.9.
        // At beat 12 the full knob times the depth gives 1.0 * 0.5 = 0.5, and outside the gap the
        // contribution is exactly 0.
        const std::vector<SongAutomationLane> lanes { laneOf (id, "bypassed", { { 0.0, 1.0f }, { 8.0, 0.2f }, { 16.0, 0.9f } }) };
        ASSERT_EQ (s.render (result, 32.0, 7, lanes), "");
        const auto& stream = s.only (result);
        EXPECT_EQ (stream.valueAtBeat (4.0), 0.0f);
        EXPECT_FLOAT_EQ (stream.valueAtBeat (12.0), 0.5f);
        EXPECT_EQ (stream.valueAtBeat (20.0), 0.0f);
    }
}

TEST (DeterministicControlRender, CancelDuringSamplingStopsWithinOnePollAndKeepsTheOldResult)
{
    // 488 streams of 32,769 samples fit the budget, so sampling starts.
    Scenario s;
    auto* lfo = s.lfo (10.0f);
    for (int i = 0; i < 488; ++i)
        s.route (lfo, s.addTarget());

    DeterministicControlStreams result;
    // Stands for the result of an earlier render; it must survive the cancelled one.
    auto previous = std::make_shared<DeterministicControlStream>();
    previous->samples.push_back ({ 0.0, 0.125f });
    result["previous"] = previous;

    auto cancel = std::make_shared<std::atomic<bool>> (false);
    std::vector<std::int64_t> polls;
    std::int64_t count = 0;
    // Cancelling partway in, rather than at the start, shows that the flag is read while sampling
    // runs.
    const std::int64_t cancelAt = 512;
    const auto text = s.render (result, 32.0, 7, {}, cancel,
                                [&] (std::int64_t i, std::int64_t n)
                                {
                                    // Records each reported position and raises the flag from
                                    // inside the callback once 512 is reached, so the test needs
                                    // no second thread or timing.
                                    polls.push_back (i);
                                    count = n;
                                    if (i >= cancelAt)
                                        cancel->store (true);
                                });
    EXPECT_EQ (text, "Automation preparation cancelled");
    // The reported total is the sample count of a single stream, not 488 times that: progress
    // counts positions in time.
    EXPECT_EQ (count, 32769);
    ASSERT_FALSE (polls.empty());
    // At most 256 further positions may pass before the render notices the flag, so with a cancel
    // at 512 the last report is no later than 768.
    EXPECT_LE (polls.back(), cancelAt + 256);
    ASSERT_EQ (result.size(), 1u);
    // Compares the shared pointers, so the entry has to be the very same object and not a fresh
    // one with equal content.
    EXPECT_EQ (result.at ("previous"), previous);
}

TEST (DeterministicControlRender, RendersRepeatByteForByteAndSeedsDiffer)
{
    Scenario s;
    const auto target = s.addTarget();
    auto* lfo = s.lfo (3.0f);
    // Sample-and-hold and noise both depend on random draws, which makes the seed matter. The two
    // targets also bring the order of the streams into the compared bytes.
    lfo->setWaveform (LFOSource::sampleAndHold);
    s.route (lfo, target, 0.5f);
    s.route (s.noise(), target, 0.5f);
    s.route (s.noise(), s.addTarget());

    DeterministicControlStreams a, b, c;
    ASSERT_EQ (s.render (a, 16.0, 42), "");
    ASSERT_EQ (s.render (b, 16.0, 42), "");
    ASSERT_EQ (s.render (c, 16.0, 43), "");
    const auto bytesA = controlStreamBytes (a);
    const auto bytesB = controlStreamBytes (b);
    const auto bytesC = controlStreamBytes (c);
    // The sizes are asserted first because memcmp reads that many bytes from both blocks.
    ASSERT_EQ (bytesA.getSize(), bytesB.getSize());
    EXPECT_EQ (std::memcmp (bytesA.getData(), bytesB.getData(), bytesA.getSize()), 0);
    EXPECT_FALSE (bytesA == bytesC);

    // The same job in another process gives the same bytes.
    const juce::TemporaryFile jobFile (".xml"), outFile (".bin");
    // Repeats the inputs of the first render: seed 42, 120 BPM and 16 beats. They travel as XML,
    // so the numbers must also survive being written as text and read back.
    const auto job = makeControlStreamJob (s.matrix.toValueTree(), s.targets, 42, 120.0, 16.0);
    ASSERT_TRUE (job.createXml()->writeTo (jobFile.getFile()));
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { ORVEL_TEST_HELPER, "control-streams", jobFile.getFile().getFullPathName(),
                                                  outFile.getFile().getFullPathName() }));
    // Blocks until the child has finished, so the exit code and the output file are complete when
    // they are read below. The text is kept to explain a failing exit code.
    const auto output = child.readAllProcessOutput();
    ASSERT_EQ (child.getExitCode(), 0u) << output;
    juce::MemoryBlock fromChild;
    ASSERT_TRUE (outFile.getFile().loadFileAsData (fromChild));
    ASSERT_EQ (fromChild.getSize(), bytesA.getSize());
    EXPECT_EQ (std::memcmp (fromChild.getData(), bytesA.getData(), bytesA.getSize()), 0);
}

TEST (DeterministicControlRender, HertzLfosKeepTheirSpeedUnderATempoLane)
{
    // A tempo lane doubles the song's 120 BPM from beat 8 (4 s) on: a 1 Hz sine still crosses
    // zero upwards once a second.
    Scenario s;
    auto* lfo = s.lfo (1.0f);
    s.route (lfo, s.addTarget());
    SongAutomationLane tempoLane;
    tempoLane.address = songTempoAddress();
    AutomationEnvelope doubled;
    // Point beats count from the envelope's start, so the point at 0 below takes effect at song
    // beat 8.
    doubled.startBeat = 8.0;
    doubled.lengthBeats = 1000.0;
    // Normalises 240 BPM over the 20 to 300 range: 220 / 280 is about 0.786.
    const float laneValue = (240.0f - 20.0f) / 280.0f;
    doubled.points.push_back ({ 0.0, laneValue, AutomationPoint::step });
    tempoLane.envelopes.push_back (doubled);
    const auto map = buildSongTempoMap (120.0, { tempoLane });
    // Converted back from the float lane value, so that the timing below uses the tempo really
    // played and not an ideal 240.
    const double fast = songTempoLaneValueToBpm (laneValue);
    ASSERT_NEAR (fast, 240.0, 1.0e-3);
    DeterministicControlStreams result;
    ASSERT_EQ (renderDeterministicControlStreams (s.matrix.toValueTree(), s.targets, {}, 1, nullptr, map, 40.0, result), "");
    const auto& samples = s.only (result).samples;

    // Beats up to 8 last half a second each, later ones about a quarter. The end at beat 40 is
    // therefore 4 + 32 * 0.25 = 12 seconds.
    const auto secondsAt = [fast] (double beat) { return beat <= 8.0 ? beat * 0.5 : 4.0 + (beat - 8.0) * 60.0 / fast; };
    std::vector<double> crossings;
    for (size_t i = 1; i < samples.size(); ++i)
    {
        const auto& p = samples[i - 1];
        const auto& q = samples[i];
        // Places the zero on the straight line between two samples: for -0.2 and 0.3 it lies 0.2 /
        // 0.5 = 0.4 of the way along. The condition makes the values differ, so the division is
        // never by zero.
        if (p.value < 0.0f && q.value >= 0.0f)
            crossings.push_back (secondsAt (p.beat + (q.beat - p.beat) * (0.0 - p.value) / (q.value - p.value)));
    }
    // Makes sure that the loop below has crossings to compare, with some on either side of the
    // tempo change.
    ASSERT_GE (crossings.size(), 9u); // 12 s of song
    // An LFO that followed beats would cross every half second after the change. Staying at one
    // second shows that its phase runs on song time.
    for (size_t i = 1; i < crossings.size(); ++i)
        EXPECT_NEAR (crossings[i] - crossings[i - 1], 1.0, 0.01) << i;
    EXPECT_NEAR (samples.back().beat, 40.0, 0.0);
}

TEST (DeterministicControlRender, BadSnapshotsAndLanesGiveATextOrStreams)
{
    Scenario s;
    const auto target = s.addTarget();
    auto* lfo = s.lfo (2.0f);
    s.route (lfo, target);
    // These LFOs have no routes. They add a great many sources that the requested target does not
    // need.
    for (int i = 0; i < 10000; ++i)
        s.matrix.addLFOSource ("Idle");
    auto tree = s.matrix.toValueTree();

    // A ValueTree is a handle to shared data, so edits made through sources and routes change the
    // tree that is rendered below.
    auto sources = tree.getChildWithName ("Sources");
    juce::ValueTree unknown ("ModSource");
    unknown.setProperty ("sourceType", "Theremin", nullptr);
    unknown.setProperty ("id", juce::Uuid().toString(), nullptr);
    sources.appendChild (unknown, nullptr);
    auto routes = tree.getChildWithName ("Routes");
    // A deep copy of the good route, taken before its numbers are spoiled, so the missing source
    // is the one thing wrong with it.
    auto dangling = routes.getChild (0).createCopy();
    dangling.setProperty ("id", juce::Uuid().toString(), nullptr);
    dangling.setProperty ("sourceId", juce::Uuid().toString(), nullptr);
    routes.appendChild (dangling, nullptr);
    // Written as text, the form that values have after being loaded from XML, so the reader has to
    // cope with what the conversion gives.
    routes.getChild (0).setProperty ("depth", "nan", nullptr);
    routes.getChild (0).setProperty ("rateMultiplier", "inf", nullptr);
    sources.getChild (0).setProperty ("frequency", "nan", nullptr);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto routeId = juce::Uuid (routes.getChild (0)["id"].toString());
    // Both lanes start on a NaN point. The frequency lane reaches a usable 0.5 at beat 2, while
    // the depth lane has nothing else to offer.
    const std::vector<SongAutomationLane> lanes { laneOf (lfo->id, "source:frequency", { { 0.0, nan }, { 2.0, 0.5f } }),
                                                  laneOf (routeId, "depth", { { 0.0, nan } }) };

    // An ordinary end, a negative one, NaN and one far too long, each combined with a NaN tempo in
    // the call.
    for (const double endBeat : { 8.0, -4.0, std::numeric_limits<double>::quiet_NaN(), 1.0e12 })
    {
        SCOPED_TRACE (endBeat);
        DeterministicControlStreams result;
        const auto text = renderDeterministicControlStreams (tree, s.targets, lanes, 3, nullptr, std::numeric_limits<double>::quiet_NaN(),
                                                             endBeat, result);
        // Either outcome is accepted for each end beat: one stream of finite samples, or the
        // budget text and no other. The dangling route shares the good route's target, so it must
        // not add a second stream.
        if (text.isEmpty())
        {
            ASSERT_EQ (result.size(), 1u);
            for (const auto& sample : result.begin()->second->samples)
                ASSERT_TRUE (std::isfinite (sample.value) && std::isfinite (sample.beat));
        }
        else
        {
            EXPECT_EQ (text, "This song's modulation exceeds the control-stream budget; capture the affected parts first");
        }
    }
}

TEST (DeterministicControlStream, ReadsByBeat)
{
    DeterministicControlStream stream;
    // A stream without samples reads as 0, meaning no modulation.
    EXPECT_EQ (stream.valueAtBeat (3.0), 0.0f);
    stream.samples = { { 0.0, 1.0f }, { 2.0, 3.0f }, { 4.0, -1.0f } };
    // Beats outside the samples take the nearest end value, and those between are interpolated:
    // beat 1 is halfway from 1 to 3, so 2, and beat 3 is halfway from 3 to -1, so 1.
    const std::pair<double, float> cases[] = { { -1.0, 1.0f }, { 0.0, 1.0f }, { 1.0, 2.0f }, { 2.0, 3.0f },
                                               { 3.0, 1.0f }, { 4.0, -1.0f }, { 9.0, -1.0f } };
    for (const auto& [beat, value] : cases)
        EXPECT_FLOAT_EQ (stream.valueAtBeat (beat), value) << beat;
    // NaN compares false with everything, so it needs a defined answer: the first sample's value.
    EXPECT_FLOAT_EQ (stream.valueAtBeat (std::numeric_limits<double>::quiet_NaN()), 1.0f);
}

} // namespace orvel::test::deterministicControlRenderTest
