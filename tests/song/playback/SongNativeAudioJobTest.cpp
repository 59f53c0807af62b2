// The native audio render job: what its preparation accepts and refuses (exact status and text),
// takes rendered offline and read back (length, format, onsets, latency, levels of Waveform
// lanes and of recipe and song automation), and that no failure, second render or cancel
// leaves a file or a sample-store entry behind.

#include "NativeRenderTestSupport.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/InstalledLv2.h"
#include "composition/modulation/LFOSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "song/model/SongAutomationLane.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <thread>

namespace orvel::test::songNativeAudioJobTest
{
using namespace orvel::song;
using namespace orvel::test::nativeRender;
using compiler::note;
using compiler::RecipeGraphFixture;

namespace
{
constexpr double rate = 48000.0;
// Holds for recipes left at 120 BPM: a beat lasts half a second, or 24000 frames.
constexpr double samplesPerBeat = rate * 60.0 / 120.0;

// Counts files directly in the folder, not in folders below it. The tests compare the count before
// and after a job.
int storeEntries (const juce::File& store)
{
    return store.getNumberOfChildFiles (juce::File::findFiles, "*");
}

/** The first frame at or after `from` whose magnitude on either channel exceeds the threshold. */
int firstSoundingFrame (const juce::AudioBuffer<float>& b, int from, float threshold = 1.0e-6f)
{
    // Frames are the outer loop, so a sound on the second channel is found as early as one on the
    // first. A negative start is moved to 0.
    for (int i = std::max (0, from); i < b.getNumSamples(); ++i)
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            if (std::abs (b.getSample (ch, i)) > threshold)
                return i;
    return -1;
}

/** A constant lane value over the whole song for a parameter of a node. */
SongAutomationLane constantLane (const juce::Uuid& owner, const juce::String& parameter, float value,
                                 const juce::Uuid& occurrence = juce::Uuid::null())
{
    SongAutomationLane lane;
    // A null occurrence addresses the parameter in every clip, a clip's id in that clip alone.
    lane.address = { owner, parameter, occurrence };
    AutomationEnvelope envelope;
    envelope.startBeat = 0.0;
    // Far longer than the takes rendered with such a lane, and the value is the same at both ends,
    // so interpolation cannot change it.
    envelope.lengthBeats = 1.0e6;
    envelope.points = { { 0.0, value }, { 1.0e6, value } };
    lane.envelopes.push_back (envelope);
    return lane;
}

// State shared by the cases: a test builds a recipe and its options, edits them, and then prepares
// a job from both. The endpoint is the graph node whose id equals the destination id in the
// options. Edits have to come after the make call, which replaces recipe and options alike.
struct SongNativeAudioJobs : ::testing::Test, NativeRenderFixture
{
    /** A 4osc recipe playing quarter notes, the base every preparation case changes. */
    void makeFourOscRecipe (double beats = 4.0)
    {
        graph = std::make_unique<RecipeGraphFixture>();
        recipe = notesIntoPlugin (*graph, pluginState ("4osc"), { note (0.0, 60), note (1.0, 64) }, beats);
        options = graph->options();
    }

    /** The recipe's endpoint tree inside its graph (the copy the job reads). */
    juce::ValueTree endpointTree()
    {
        // A ValueTree is a handle on shared data, so a change made through the returned node
        // changes the recipe itself.
        for (auto node : recipe.graph.getChildWithName ("Nodes"))
            if (node["id"].toString() == options.destinationNodeId.toString())
                return node;
        // No node has the destination id; the caller gets an invalid tree.
        return {};
    }

    /** Replaces the endpoint with a sample node's tree of the same id. */
    void useEndpoint (juce::ValueTree tree)
    {
        auto nodes = recipe.graph.getChildWithName ("Nodes");
        // The new node takes the destination's id and the old one is removed before it is added,
        // so lookups by that id, here and in the job, find the replacement and not the node it
        // stands in for.
        tree.setProperty ("id", options.destinationNodeId.toString(), nullptr);
        nodes.removeChild (endpointTree(), nullptr);
        nodes.appendChild (tree, nullptr);
    }

    /** A recipe whose endpoint is a Waveform holding one second of sine; configure sets it up. */
    void makeWaveformRecipe (double beats, const std::function<void (Waveform&)>& configure, double sineSeconds = 1.0,
                             double fileSeconds = 1.0)
    {
        // Starts from the 4osc recipe and swaps the endpoint, so the length, notes and options
        // come from the same path as in the instrument tests.
        makeFourOscRecipe (beats);
        const auto wav = sineWav (sineSeconds, fileSeconds);
        useEndpoint (sampleNodeTree<Waveform> (wav, configure));
    }

    // Prepares a new job on each call, since a job renders once. The expectation on the error does
    // not stop the helper: a job refused in preparation still goes to render, which returns the
    // failure for the caller to check.
    CompileResult renderOnce (const std::atomic<bool>* cancel = nullptr)
    {
        auto job = prepare (recipe, options, rate);
        EXPECT_EQ (job->getError(), "");
        return job->render (cancel);
    }

    std::unique_ptr<RecipeGraphFixture> graph;
    SongRecipe recipe;
    CompileOptions options;
};

/** A matrix where a source of a kind modulates a parameter of an LFO that reaches the target;
    the first route may be bypassed. */
juce::ValueTree matrixWithChain (const juce::String& kind, const juce::String& targetId, bool chainBypassed)
{
    const juce::Uuid lfo, other;
    juce::ValueTree matrix ("ModulationMatrix");
    juce::ValueTree sources ("Sources"), routes ("Routes");
    for (const auto& [id, sourceType] : { std::pair<juce::Uuid, juce::String> { lfo, "LFO" }, { other, kind } })
    {
        juce::ValueTree s ("ModSource");
        s.setProperty ("sourceType", sourceType, nullptr);
        s.setProperty ("id", id.toString(), nullptr);
        sources.appendChild (s, nullptr);
    }
    const auto route = [&routes] (const juce::Uuid& source, const juce::String& target, bool bypassed)
    {
        juce::ValueTree r ("Route");
        r.setProperty ("sourceId", source.toString(), nullptr);
        r.setProperty ("targetId", target, nullptr);
        r.setProperty ("depth", 0.5f, nullptr);
        r.setProperty ("bypassed", bypassed, nullptr);
        routes.appendChild (r, nullptr);
    };
    // The first route ends on a parameter of the LFO, the second on the caller's target. The
    // source of the given kind therefore reaches the target only by way of the LFO, and bypassing
    // the first route cuts it off.
    route (other, "mod:" + lfo.toString() + ":rate", chainBypassed);
    route (lfo, targetId, false);
    matrix.appendChild (sources, nullptr);
    matrix.appendChild (routes, nullptr);
    return matrix;
}

/** A hand-made modulation matrix: one source of a kind with one route to a target. */
juce::ValueTree matrixWithSource (const juce::String& kind, const juce::String& targetId, bool bypassed = false)
{
    // The same random id goes into the source and the route; that is what ties them together.
    const juce::Uuid source;
    juce::ValueTree matrix ("ModulationMatrix");
    juce::ValueTree sources ("Sources"), routes ("Routes");
    juce::ValueTree s ("ModSource");
    s.setProperty ("sourceType", kind, nullptr);
    s.setProperty ("id", source.toString(), nullptr);
    sources.appendChild (s, nullptr);
    juce::ValueTree r ("Route");
    r.setProperty ("sourceId", source.toString(), nullptr);
    r.setProperty ("targetId", targetId, nullptr);
    r.setProperty ("depth", 0.5f, nullptr);
    r.setProperty ("bypassed", bypassed, nullptr);
    routes.appendChild (r, nullptr);
    matrix.appendChild (sources, nullptr);
    matrix.appendChild (routes, nullptr);
    return matrix;
}
} // namespace

// Each case starts from an acceptable 4osc recipe, applies one change and compares status and
// text. Several limits are probed from both sides, for instance 1/960 beat against 1/961, and 30 s
// of latency against 30.001 s.
TEST_F (SongNativeAudioJobs, PreparationAcceptsAndRefusesWithTheExactStatusAndText)
{
    struct Case
    {
        const char* name;
        std::function<void (SongNativeAudioJobs&, double& sampleRate, juce::File& folder)> change;
        CompileStatus status;
        juce::String message;
    };
    const auto invalid = juce::String ("Invalid native audio duration, sample rate, tempo or destination");
    const auto instrument = [] (SongNativeAudioJobs& f, const juce::NamedValueSet& properties)
    {
        auto state = f.pluginState (TestNativeInstrument::xmlTypeName);
        for (const auto& p : properties)
            state.setProperty (p.name, p.value, nullptr);
        auto endpoint = f.endpointTree();
        // The captured 4osc state has to go before the test instrument's state is added: a lookup
        // by name returns the first match, so with both present it would still find the 4osc.
        endpoint.removeChild (endpoint.getChildWithName ("SongPluginState"), nullptr);
        juce::ValueTree captured ("SongPluginState");
        captured.appendChild (state, nullptr);
        endpoint.appendChild (captured, nullptr);
    };
    const auto latency = [instrument] (double seconds)
    {
        return [instrument, seconds] (SongNativeAudioJobs& f, double&, juce::File&)
        {
            juce::NamedValueSet properties;
            properties.set ("latencySeconds", seconds);
            instrument (f, properties);
        };
    };
    // Captures a hosted plug-in by its description alone, with an identifier or path that does not
    // lead to a loadable instrument. Preparation then has to report that a capture is required.
    const auto hosted = [] (const juce::String& format, const juce::String& fileOrIdentifier)
    {
        return [format, fileOrIdentifier] (SongNativeAudioJobs& f, double&, juce::File&)
        {
            juce::PluginDescription description;
            description.name = "Never loaded";
            description.pluginFormatName = format;
            description.fileOrIdentifier = fileOrIdentifier;
            description.uniqueId = 0x5eed;
            description.isInstrument = true;
            juce::ValueTree state ("PLUGIN");
            state.setProperty ("type", engine::ExternalPlugin::xmlTypeName, nullptr);
            engine::ExternalPlugin::writeDescription (state, description);
            auto endpoint = f.endpointTree();
            endpoint.removeChild (endpoint.getChildWithName ("SongPluginState"), nullptr);
            juce::ValueTree captured ("SongPluginState");
            captured.appendChild (state, nullptr);
            endpoint.appendChild (captured, nullptr);
        };
    };
    const auto waveform = [] (std::function<void (Waveform&)> configure)
    {
        return [configure] (SongNativeAudioJobs& f, double&, juce::File&)
        { f.useEndpoint (f.sampleNodeTree<Waveform> (sineWav (1.0, 1.0), configure)); };
    };
    // When the endpoint should not be reached, the route targets a fresh random node id. The
    // source is in the matrix either way, so a refusal must come from where the route leads and
    // not from the source being there.
    const auto modulation = [] (const juce::String& kind, bool reachesEndpoint)
    {
        return [kind, reachesEndpoint] (SongNativeAudioJobs& f, double&, juce::File&)
        {
            const auto target = (reachesEndpoint ? f.options.destinationNodeId.toString() : juce::Uuid().toString()) + ":gain";
            f.recipe.graph.appendChild (matrixWithSource (kind, target), nullptr);
        };
    };

    // Reaching counts through other sources: MIDI onto the LFO's rate and the LFO onto the gain is
    // refused like a direct MIDI route. With the first route bypassed the LFO alone remains, which
    // is accepted.
    const auto chain = [] (bool bypassed)
    {
        return [bypassed] (SongNativeAudioJobs& f, double&, juce::File&)
        { f.recipe.graph.appendChild (matrixWithChain ("Midi", f.options.destinationNodeId.toString() + ":gain", bypassed), nullptr); };
    };

    const std::vector<Case> cases {
        { "rate 7999", [] (auto&, double& r, auto&) { r = 7999.0; }, CompileStatus::failed, invalid },
        { "rate 8000", [] (auto&, double& r, auto&) { r = 8000.0; }, CompileStatus::ok, "" },
        { "rate 384000", [] (auto&, double& r, auto&) { r = 384000.0; }, CompileStatus::ok, "" },
        { "1/960 beat", [] (auto& f, auto&, auto&) { f.recipe.lengthBeats = 1.0 / 960.0; }, CompileStatus::ok, "" },
        { "below 1/960 beat", [] (auto& f, auto&, auto&) { f.recipe.lengthBeats = 1.0 / 961.0; }, CompileStatus::failed, invalid },
        { "tempo 1000", [] (auto& f, auto&, auto&) { f.options.tempo = 1000.0; }, CompileStatus::failed, invalid },
        { "null destination", [] (auto& f, auto&, auto&) { f.options.destinationNodeId = juce::Uuid::null(); },
          CompileStatus::failed, invalid },
        { "536870000 frames",
          [] (auto& f, double& r, auto&)
          {
              // At 60 BPM a beat is one second, so the length times 256000 gives 536870000 frames.
              // In stereo with 4 bytes per sample that is 4294960000 bytes, 7296 short of the 4
              // GiB that 32-bit sizes in a WAV file can express.
              r = 256000.0;
              f.options.tempo = 60.0;
              f.recipe.lengthBeats = 536870000.0 / 256000.0;
          },
          CompileStatus::ok, "" },
        { "536870001 frames",
          [] (auto& f, double& r, auto&)
          {
              r = 256000.0;
              f.options.tempo = 60.0;
              f.recipe.lengthBeats = 536870001.0 / 256000.0;
          },
          CompileStatus::failed, "This native audio take exceeds the WAV asset size limit" },
        { "no destination folder", [] (auto&, auto&, juce::File& d) { d = juce::File(); }, CompileStatus::failed,
          "Cannot create the Song audio asset directory" },
        { "missing snapshot", [] (auto& f, auto&, auto&) { f.options.destinationNodeId = juce::Uuid(); },
          CompileStatus::failed, "The native endpoint snapshot is missing" },
        { "MIDI Output endpoint", [] (auto& f, auto&, auto&) { f.endpointTree().setProperty ("type", 10, nullptr); },
          CompileStatus::captureRequired, "This endpoint requires a hosted instrument capture" },
        { "unknown kind of endpoint", [] (auto& f, auto&, auto&) { f.endpointTree().removeProperty ("type", nullptr); },
          CompileStatus::captureRequired, "This endpoint requires a hosted instrument capture" },
        { "no SongPluginState",
          [] (auto& f, auto&, auto&)
          {
              auto endpoint = f.endpointTree();
              endpoint.removeChild (endpoint.getChildWithName ("SongPluginState"), nullptr);
          },
          CompileStatus::captureRequired, "The captured instrument state is missing; capture a fresh recipe" },
        { "unknown plug-in type",
          [] (auto& f, auto&, auto&)
          { f.endpointTree().getChildWithName ("SongPluginState").getChild (0).setProperty ("type", "nothing_like_it", nullptr); },
          CompileStatus::captureRequired, "The captured instrument is unavailable" },
        { "hosted plug-in of unknown id", hosted ("LV2", "urn:orvel:test:not-installed"), CompileStatus::captureRequired,
          "The captured instrument could not be loaded" },
        { "hosted plug-in named by a path", hosted ("VST3", "/usr/lib/x86_64-linux-gnu/libc.so.6"),
          CompileStatus::captureRequired, "The captured instrument could not be loaded" },
        { "Audio Unit", hosted ("AudioUnit", "AudioUnit:Synths/aumu,abcd,efgh"), CompileStatus::captureRequired,
          "The captured instrument could not be loaded" },
        { "latency 30 s", latency (30.0), CompileStatus::ok, "" },
        { "latency above 30 s", latency (30.001), CompileStatus::failed, "The instrument reports invalid or excessive latency" },
        { "negative latency", latency (-0.001), CompileStatus::failed, "The instrument reports invalid or excessive latency" },
        { "Waveform sample missing",
          [] (auto& f, auto&, auto&)
          {
              Waveform empty;
              f.useEndpoint (empty.saveState());
          },
          CompileStatus::failed, "The captured waveform sample is missing or invalid" },
        { "Waveform lane speed 0", waveform ([] (Waveform& w) { w.getLane (0).speedRatio = 0.0f; }), CompileStatus::failed,
          "A captured waveform lane has invalid playback settings" },
        { "Waveform region start = end",
          waveform ([] (Waveform& w)
                    {
                        w.sampleStart = 1.0;
                        w.sampleEnd = 1.0;
                    }),
          CompileStatus::failed, "The captured waveform loop region is invalid" },
        { "Waveform loop starting after the region",
          waveform ([] (Waveform& w)
                    {
                        // The region ends at 1.0, so a loop start of 1.5 lies outside it.
                        w.sampleEnd = 1.0;
                        w.loopStart = 1.5;
                    }),
          CompileStatus::failed, "The captured waveform loop region is invalid" },
        { "Waveform with negative ends", waveform ([] (Waveform& w) { w.sampleEnd = w.loopEnd = -1.0; }), CompileStatus::ok, "" },
        { "MIDI source reaching the endpoint", modulation ("Midi", true), CompileStatus::captureRequired,
          "External or legacy endpoint modulation requires a recorded take" },
        { "OSC source reaching the endpoint", modulation ("Osc", true), CompileStatus::captureRequired,
          "External or legacy endpoint modulation requires a recorded take" },
        { "MIDI source not reaching it", modulation ("Midi", false), CompileStatus::ok, "" },
        { "LFO reaching the endpoint", modulation ("LFO", true), CompileStatus::ok, "" },
        { "unknown source kind", modulation ("Mystery", true), CompileStatus::unsupported,
          "Unsupported native audio modulation source: Mystery" },
        { "MIDI source modulating an LFO that reaches the endpoint", chain (false), CompileStatus::captureRequired,
          "External or legacy endpoint modulation requires a recorded take" },
        { "the same through a bypassed route", chain (true), CompileStatus::ok, "" },
        { "NaN Waveform length in seconds",
          [] (SongNativeAudioJobs& f, double&, juce::File&)
          {
              f.useEndpoint (f.sampleNodeTree<Waveform> (sineWav (1.0, 1.0)));
              // The property is set after the swap, because endpointTree must already return the
              // Waveform.
              f.endpointTree().setProperty ("lengthInSeconds", std::numeric_limits<double>::quiet_NaN(), nullptr);
          },
          CompileStatus::failed, "The captured waveform sample is missing or invalid" },
        // The restored node reads a NaN speed as its default speed.
        { "NaN Waveform lane speed",
          [] (SongNativeAudioJobs& f, double&, juce::File&)
          {
              f.useEndpoint (f.sampleNodeTree<Waveform> (sineWav (1.0, 1.0)));
              auto lanes = f.endpointTree().getChildWithName ("WaveLanes");
              lanes.getChild (0).setProperty ("speedRatio", std::numeric_limits<double>::quiet_NaN(), nullptr);
          },
          CompileStatus::ok, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh recipe for each case, so one case's change does not leak into the next.
        makeFourOscRecipe();
        double sampleRate = rate;
        juce::File folder = destination.get();
        c.change (*this, sampleRate, folder);
        // Counted after the change, since building a sample endpoint may itself add to the store.
        // The check at the end is then about the job alone.
        const auto entries = storeEntries (store.get());

        {
            // Prepare returns a job even when it refuses; the refusal sits in its error and
            // status. The inner scope destroys the job before the files are counted.
            auto job = SongNativeAudioJob::prepare (t.engine, recipe, options, folder, sampleRate);
            ASSERT_NE (job, nullptr);
            EXPECT_EQ (job->getError(), c.message);
            EXPECT_EQ (job->getPreparationStatus(), c.status);
            // Accepted cases stop at preparation, which keeps the take of 536870000 frames, some
            // 35 minutes of audio, out of the test run.
            if (c.status != CompileStatus::ok)
            {
                // A failed job reports its failure from render and writes nothing.
                const auto result = job->render (nullptr);
                EXPECT_EQ (result.status, c.status);
                EXPECT_EQ (result.message, c.message);
                EXPECT_EQ (result.performance, nullptr);
            }
        }
        EXPECT_EQ (countFiles ("song-") + countFiles ("scratch-"), 0);
        EXPECT_EQ (storeEntries (store.get()), entries);
    }
}

TEST_F (SongNativeAudioJobs, PreparationOffTheMessageThreadIsRefused)
{
    makeFourOscRecipe();
    std::shared_ptr<SongNativeAudioJob> job;
    // The test body runs on the message thread, so the call is moved to a worker. Joining before
    // the checks makes the job pointer visible to this thread.
    std::thread worker ([&] { job = prepare (recipe, options); });
    worker.join();
    EXPECT_EQ (job->getError(), "Native audio preparation must run on the message thread");
    EXPECT_EQ (job->getPreparationStatus(), CompileStatus::failed);
}

TEST_F (SongNativeAudioJobs, AnInstrumentTakeIsStereoFloatOfExactLengthWithOnsetsOnTheBeatGrid)
{
    // 4osc starts every note from its own reset voice, so the start frame is exact; the hosted
    // JX10's free-running oscillators make the first audible frame of a note depend on their
    // phase by up to a few frames, well inside one 64-frame block.
    struct Instrument
    {
        const char* name;
        // Returns the captured state, or an invalid tree when the instrument cannot be had on this
        // machine, which makes the loop skip it.
        std::function<juce::ValueTree (SongNativeAudioJobs&)> state;
        int toleranceFrames;
    };
    const std::vector<Instrument> instruments {
        { "4osc", [] (SongNativeAudioJobs& f) { return f.pluginState ("4osc"); }, 1 },
        { "hosted mda JX10",
          [] (SongNativeAudioJobs& f)
          {
              const auto description = findInstalledLv2 (f.t.engine, jx10Uri);
              if (! description)
                  return juce::ValueTree();
              // A render edit makes the instance at once; its plain program has a short release.
              auto edit = engine::Edit::createEdit ({ f.t.engine, {}, {}, engine::Edit::EditRole::forRendering });
              auto plugin = edit->getPluginCache().createNewPlugin (engine::ExternalPlugin::xmlTypeName, *description);
              auto* hosted = dynamic_cast<engine::ExternalPlugin*> (plugin.get());
              if (hosted == nullptr || hosted->getAudioPluginInstance() == nullptr
                  || ! selectProgram (*hosted->getAudioPluginInstance(), jx10PlainProgram))
                  return juce::ValueTree();
              // The chosen program has to be flushed from the plug-in instance into the state tree
              // before the tree is read. The tree is then copied, as the plug-in and its edit end
              // with this function.
              hosted->flushPluginStateIfNeeded();
              return plugin->state.createCopy();
          },
          16 },
    };
    // At 24000 frames a beat the onsets are at frames 0, 78000, 156000 and 224000. Frame 78000 is
    // 48 frames into a 64-frame block and 156000 is 32 into one, so a note moved to the beginning
    // of its block would miss by more than either tolerance.
    const std::vector<double> beats { 0.0, 3.25, 6.5, 9.0 + 1.0 / 3.0 };

    for (const auto& instrument : instruments)
    {
        SCOPED_TRACE (instrument.name);
        const auto state = instrument.state (*this);
        if (! state.isValid())
        {
            // Printed so that a run without the plug-in does not look like a pass for it.
            std::cout << "[  SKIPPED ] " << instrument.name << " is not installed" << std::endl;
            continue;
        }
        RecipeGraphFixture f;
        std::vector<PatternNote> notes;
        for (const auto beat : beats)
            notes.push_back (note (beat, 60, 0.2));
        recipe = notesIntoPlugin (f, state, notes, 11.0);
        options = f.options();

        auto job = prepare (recipe, options, rate);
        ASSERT_EQ (job->getError(), "");
        const auto result = job->render (nullptr);
        ASSERT_EQ (result.status, CompileStatus::ok) << result.message;
        ASSERT_NE (result.performance, nullptr);

        unsigned int bits = 0;
        int channels = 0;
        const auto take = readTake (*result.performance, &bits, &channels);
        EXPECT_EQ (channels, 2);
        EXPECT_EQ (bits, 32u);
        EXPECT_EQ (take.getNumSamples(), job->getTotalSamples());
        // 11 beats times 24000 gives 264000 frames; a fraction of a frame would round up.
        EXPECT_EQ (job->getTotalSamples(), (juce::int64) std::ceil (11.0 * samplesPerBeat));
        EXPECT_EQ (result.performance->numSamples, job->getTotalSamples());
        EXPECT_EQ (result.performance->sampleRate, rate);
        EXPECT_EQ (result.performance->lengthBeats, 11.0);

        // Each note starts on the frame of its compiled beat, after silence (0.2 beat notes fade
        // out long before the next). The instrument's own attack, measured on the first note
        // (frame 0, a block start), is the same for every note.
        std::vector<double> onBeats;
        // The onsets are taken from the performance that came with the take, so the audio is
        // compared with the events it was rendered from.
        for (const auto& e : result.performance->events)
            if (e.message.isNoteOn())
                onBeats.push_back (e.beat);
        ASSERT_EQ (onBeats.size(), beats.size());
        constexpr float threshold = 1.0e-4f;
        const int attack = firstSoundingFrame (take, 0, threshold);
        // firstSoundingFrame gives -1 for a silent take, which this line catches.
        EXPECT_GE (attack, 0);
        EXPECT_LT (attack, 32);
        for (size_t i = 0; i < onBeats.size(); ++i)
        {
            // 1/960 beat is 25 frames at this tempo, so a compiled beat may lie that far from the
            // pattern's; the audio is held to the compiled beat instead.
            EXPECT_NEAR (onBeats[i], beats[i], 1.0 / 960.0);
            const auto expected = (int) std::llround (onBeats[i] * samplesPerBeat);
            // Later notes are searched from a quarter beat, 6000 frames, before their onset: for
            // the second note from 72000 with the onset at 78000. A tail still above the threshold
            // there would be found first and fail the check.
            const int searchFrom = i == 0 ? 0 : expected - (int) (0.25 * samplesPerBeat);
            EXPECT_NEAR (firstSoundingFrame (take, searchFrom, threshold) - attack, expected, instrument.toleranceFrames)
                << "note " << i;
        }
        EXPECT_GT (peakDb (take, 0, take.getNumSamples()), -40.0f);

        // The job's files are gone; the sample store holds the take.
        EXPECT_EQ (countFiles ("song-"), 0);
        EXPECT_TRUE (result.performance->audioFile.isAChildOf (store.get()));
    }
}

TEST_F (SongNativeAudioJobs, TheTakeStartsAtTheFrameRenderedAtTheInstrumentsLatency)
{
    for (const double latencySeconds : { 0.0, 0.01, 0.5 })
    {
        SCOPED_TRACE (latencySeconds);
        RecipeGraphFixture f;
        auto state = pluginState (TestNativeInstrument::xmlTypeName);
        state.setProperty ("latencySeconds", latencySeconds, nullptr);
        recipe = notesIntoPlugin (f, state, { note (0.0, 60, 16.0) }, 2.0);
        options = f.options();

        auto job = prepare (recipe, options, rate);
        ASSERT_EQ (job->getError(), "");
        // With 0.5 s of latency this is 24000. The take has to begin with that frame of the
        // instrument's output, so the 24000 frames rendered ahead of it are left out.
        const auto latencyFrames = (juce::int64) std::llround (latencySeconds * rate);
        EXPECT_EQ (job->getLatencySamples(), latencyFrames);
        const auto result = job->render (nullptr);
        ASSERT_EQ (result.status, CompileStatus::ok) << result.message;
        const auto take = readTake (*result.performance);
        ASSERT_EQ (take.getNumSamples(), job->getTotalSamples());
        // The instrument writes the number of each frame it renders.
        EXPECT_EQ (take.getSample (0, 0), (float) latencyFrames);
        // The take is not shortened by what is skipped. At 0.5 s of latency its 48000 frames end
        // on number 71999, and a float holds whole numbers up to 16777216 exactly, so plain
        // equality works.
        EXPECT_EQ (take.getSample (1, take.getNumSamples() - 1), (float) (latencyFrames + take.getNumSamples() - 1));
    }
}

TEST_F (SongNativeAudioJobs, SlicerAndGranularTakesSoundAndRepeatExactly)
{
    struct Player
    {
        const char* name;
        std::function<juce::ValueTree (SongNativeAudioJobs&)> endpoint;
    };
    const std::vector<Player> players {
        { "Slicer",
          [] (SongNativeAudioJobs& f)
          { return f.sampleNodeTree<Slicer> (sineWav (1.0, 1.0), [] (Slicer& s) { s.applyStraightSlices (Slicer::straightEighths); }); } },
        { "Granular", [] (SongNativeAudioJobs& f) { return f.sampleNodeTree<Granular> (sineWav (1.0, 1.0)); } },
    };

    for (const auto& player : players)
    {
        SCOPED_TRACE (player.name);
        // Pattern notes on the slicer's first slices drive it; the free-running Granular ignores them.
        graph = std::make_unique<RecipeGraphFixture>();
        recipe = notesIntoPlugin (*graph, pluginState ("4osc"), { note (0.0, 48, 0.5), note (1.0, 49, 0.5) }, 4.0);
        options = graph->options();
        // The player takes over the 4osc's place and id, so the options made for the 4osc still
        // point at the endpoint.
        useEndpoint (player.endpoint (*this));

        // Two separate jobs from one recipe and options, as a single job cannot render twice.
        const auto first = renderOnce();
        const auto second = renderOnce();
        ASSERT_EQ (first.status, CompileStatus::ok) << first.message;
        ASSERT_EQ (second.status, CompileStatus::ok) << second.message;
        const auto a = readTake (*first.performance);
        const auto b = readTake (*second.performance);
        ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
        EXPECT_GT (peakDb (a, 0, a.getNumSamples()), -40.0f);
        bool identical = true;
        // Samples are compared without tolerance, so a player that started from a different random
        // state in the second job would fail.
        for (int ch = 0; ch < 2 && identical; ++ch)
            identical = std::equal (a.getReadPointer (ch), a.getReadPointer (ch) + a.getNumSamples(), b.getReadPointer (ch));
        EXPECT_TRUE (identical);
    }
}

TEST_F (SongNativeAudioJobs, WaveformLanesRenderAtTheirGainLoopAndRegion)
{
    // One second of sine at -6 dB in a one-second file; the recipe lasts 4 s (8 beats at 120).
    const float sourceDb = 20.0f * std::log10 (0.5f);
    const int second = (int) rate;
    struct Case
    {
        const char* name;
        std::function<void (Waveform&)> configure;
        float firstSecondDb, lastSecondDb; // expected peak (dB); below -90 means silence
    };
    // Half amplitude is -6.02 dB, and a gainScale of 0.5 takes it to -12.04 dB. The value -200
    // stands for silence and is not compared as a number. The looping lanes must sound in the
    // fourth second too, although the file holds one second.
    const std::vector<Case> cases {
        { "gainScale 1 at 0 dB", [] (Waveform& w) { w.getLane (0).looping = true; }, sourceDb, sourceDb },
        { "gainScale 0 silent",
          [] (Waveform& w)
          {
              w.getLane (0).gainScale = 0.0f;
              w.getLane (0).looping = true;
          },
          -200.0f, -200.0f },
        { "gainScale 0.5 at -6 dB",
          [] (Waveform& w)
          {
              w.getLane (0).gainScale = 0.5f;
              w.getLane (0).looping = true;
          },
          sourceDb - 6.02f, sourceDb - 6.02f },
        { "non-looping stops after its region", [] (Waveform& w) { w.getLane (0).looping = false; }, sourceDb, -200.0f },
        { "four disabled lanes silent", [] (Waveform& w) { w.getLane (0).enabled = false; }, -200.0f, -200.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        makeWaveformRecipe (8.0, c.configure);
        const auto result = renderOnce();
        ASSERT_EQ (result.status, CompileStatus::ok) << result.message;
        const auto take = readTake (*result.performance);
        ASSERT_EQ (take.getNumSamples(), 4 * second);
        const auto expectLevel = [] (float measured, float expected)
        {
            // Expected silence is checked against a ceiling, since how far below -90 dB a silent
            // stretch measures does not matter.
            if (expected < -90.0f)
                EXPECT_LT (measured, -90.0f);
            else
                EXPECT_NEAR (measured, expected, 0.5f);
        };
        // Away from the loop seam, where the stretcher's ramps sit.
        expectLevel (peakDb (take, second / 10, second * 9 / 10), c.firstSecondDb);
        // Frames 148800 to 187200, three file lengths into the take; a lane that does not loop has
        // long stopped there.
        expectLevel (peakDb (take, 3 * second + second / 10, 4 * second - second / 10), c.lastSecondDb);
    }
}

TEST_F (SongNativeAudioJobs, AHalfSpeedLaneStretchesInStretchModeAndRepitchesOtherwise)
{
    // One second of 440 Hz at half speed lasts two seconds: the stretcher keeps the pitch,
    // repitching halves it.
    const auto frequencyBetween = [] (const juce::AudioBuffer<float>& b, int start, int end)
    {
        // Counts upward zero crossings, one per cycle of a sine. Over the 72000 frames used below,
        // 1.5 s, 440 Hz gives 660 and 220 Hz gives 330, and one crossing lost at an edge changes
        // the result by less than 1 Hz.
        int crossings = 0;
        for (int i = start + 1; i < end; ++i)
            crossings += b.getSample (0, i - 1) < 0.0f && b.getSample (0, i) >= 0.0f ? 1 : 0;
        return crossings * rate / (end - start);
    };
    struct Case
    {
        const char* name;
        int timeStretchMode;
        double hertz;
    };
    const std::vector<Case> cases { { "Stretch", 1, 440.0 }, { "Repitch", 0, 220.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        makeWaveformRecipe (8.0, [&c] (Waveform& w)
        {
            w.timeStretchMode = c.timeStretchMode;
            w.getLane (0).looping = false;
            w.getLane (0).speedRatio = 0.5f;
        });
        const auto result = renderOnce();
        ASSERT_EQ (result.status, CompileStatus::ok) << result.message;
        const auto take = readTake (*result.performance);
        // The window starts and ends a quarter of a second inside the two seconds of sound, clear
        // of the start and the end.
        EXPECT_NEAR (frequencyBetween (take, 12000, 84000), c.hertz, 5.0);
        // Two seconds end at frame 96000. Sound after 84000 shows that the lane was lengthened in
        // both modes, and silence from 100000 that it did not loop; the gap between the two
        // windows leaves room for the ending.
        EXPECT_GT (peakDb (take, 84000, 90000), -20.0f);
        EXPECT_LT (peakDb (take, 100000, 192000), -90.0f);
    }
}

TEST_F (SongNativeAudioJobs, TheClipsSongLaneBeatsTheRecipeLaneAndAnotherClipsLaneIsIgnored)
{
    // Two random ids, so they differ from each other and from the null id that stands for every
    // clip.
    const juce::Uuid thisClip, otherClip;
    struct Case
    {
        const char* name;
        std::optional<float> recipeValue, songValue;
        juce::Uuid songOccurrence;
        float gain; // Waveform "gain" (0..2) the take should be scaled by
    };
    const auto everyClip = juce::Uuid::null();
    // Lane values are fractions of the 0 to 2 range, so 0.25 becomes a gain of 0.5 and 0.1 becomes
    // 0.2. The song value of 0.75 would give 1.5, which the last case must not show.
    const std::vector<Case> cases {
        { "no lanes", {}, {}, everyClip, 1.0f },
        { "recipe lane", 0.25f, {}, everyClip, 0.5f },
        { "song lane of every clip beats the recipe lane", 0.25f, 0.75f, everyClip, 1.5f },
        { "song lane of this clip beats the recipe lane", 0.25f, 0.1f, thisClip, 0.2f },
        { "song lane of another clip is ignored", 0.25f, 0.75f, otherClip, 0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        makeWaveformRecipe (4.0, [] (Waveform& w) { w.getLane (0).looping = true; });
        // Set after the recipe is made, because making it replaces the options, and with them the
        // song lanes of the case before.
        options.clipId = thisClip;
        if (c.recipeValue)
            recipe.automationLanes.push_back (constantLane (options.destinationNodeId, "gain", *c.recipeValue));
        if (c.songValue)
            options.songAutomation.push_back (constantLane (options.destinationNodeId, "gain", *c.songValue, c.songOccurrence));
        const auto result = renderOnce();
        ASSERT_EQ (result.status, CompileStatus::ok) << result.message;
        const auto take = readTake (*result.performance);
        // The source amplitude of 0.5 times the gain: a gain of 0.5 gives about -12 dB, 1.5 about
        // -2.5 dB and 0.2 gives -20 dB. The closest two results are 3.5 dB apart, far more than
        // the tolerance of 0.5 dB.
        EXPECT_NEAR (peakDb (take, 4800, 43200), 20.0f * std::log10 (0.5f * c.gain), 0.5f);
    }
}

TEST_F (SongNativeAudioJobs, ModulationReachingTheEndpointAndPlugInLanesShapeTheTake)
{
    // Peaks of quarter-second windows of a 4 s take, in dB.
    const auto windowPeaks = [] (const juce::AudioBuffer<float>& take)
    {
        std::vector<float> peaks;
        // Whole windows only; a 4 s take of 192000 frames gives 16. The results of minmax_element
        // are dereferenced further down, so there must be at least one.
        for (int start = 0; start + 12000 <= take.getNumSamples(); start += 12000)
            peaks.push_back (peakDb (take, start, start + 12000));
        return peaks;
    };
    const auto lfoOnto = [] (const juce::String& targetId, bool bypassed)
    {
        ModulationMatrix matrix;
        auto* lfo = matrix.addLFOSource ("Swell");
        lfo->setFrequency (1.0f);
        matrix.registerTarget (std::make_shared<ModTarget> (targetId, "Gain", 0.0f, 2.0f, 1.0f));
        // The route id that addRoute returns is needed to bypass it. The bypassed matrix still
        // contains source and route, so that case differs from having no modulation at all.
        const auto route = matrix.addRoute (lfo->id, targetId, 1.0f);
        matrix.setRouteBypassed (route, bypassed);
        return matrix.toValueTree();
    };

    struct Case
    {
        const char* name;
        bool lfo, bypassed;
        // An upper bound of 200 dB is as good as none, as a window at the bottom of the swell may
        // be almost silent.
        float minimumSpreadDb, maximumSpreadDb; // between the loudest and the quietest window
    };
    const std::vector<Case> cases {
        { "no modulation", false, false, 0.0f, 0.5f },
        { "an LFO on the gain", true, false, 6.0f, 200.0f },
        { "a bypassed LFO route", true, true, 0.0f, 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        makeWaveformRecipe (8.0, [] (Waveform& w) { w.getLane (0).looping = true; });
        if (c.lfo)
            recipe.graph.appendChild (lfoOnto (options.destinationNodeId.toString() + ":gain", c.bypassed), nullptr);
        const auto result = renderOnce();
        ASSERT_EQ (result.status, CompileStatus::ok) << result.message;
        const auto peaks = windowPeaks (readTake (*result.performance));
        const auto [quietest, loudest] = std::minmax_element (peaks.begin(), peaks.end());
        EXPECT_GE (*loudest - *quietest, c.minimumSpreadDb);
        EXPECT_LE (*loudest - *quietest, c.maximumSpreadDb);
    }

    // A recipe lane on a plug-in parameter moves the instrument's own control: 4osc's master
    // level at its minimum silences the take.
    for (const bool lane : { false, true })
    {
        // The run without a lane is the control: it shows that the recipe sounds by itself, so the
        // silence in the other run is the lane's doing.
        SCOPED_TRACE (lane ? "master level lane at 0" : "no lane");
        makeFourOscRecipe (4.0);
        if (lane)
            recipe.automationLanes.push_back (constantLane (options.destinationNodeId, "masterLevel", 0.0f));
        const auto result = renderOnce();
        ASSERT_EQ (result.status, CompileStatus::ok) << result.message;
        const auto take = readTake (*result.performance);
        if (lane)
            EXPECT_LT (peakDb (take, 0, take.getNumSamples()), -90.0f);
        else
            EXPECT_GT (peakDb (take, 0, take.getNumSamples()), -40.0f);
    }
}

TEST_F (SongNativeAudioJobs, ASecondRenderFailsAndTouchesNoFile)
{
    makeFourOscRecipe();
    auto job = prepare (recipe, options, rate);
    ASSERT_EQ (job->getError(), "");
    const auto first = job->render (nullptr);
    ASSERT_EQ (first.status, CompileStatus::ok) << first.message;
    // Counted after the first render, so its own take is included and the second one must leave
    // both numbers alone.
    const auto entries = storeEntries (store.get());
    const auto files = destination.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*");

    const auto second = job->render (nullptr);
    EXPECT_EQ (second.status, CompileStatus::failed);
    EXPECT_EQ (second.message, "A native audio job can only render once");
    EXPECT_EQ (second.performance, nullptr);
    EXPECT_EQ (storeEntries (store.get()), entries);
    EXPECT_EQ (destination.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), files);
    EXPECT_TRUE (first.performance->audioFile.existsAsFile());
}

TEST_F (SongNativeAudioJobs, CancellingOrFailingInsideTheLoopLeavesNoFileOrStoreEntry)
{
    struct Case
    {
        const char* name;
        // Each case sets one of the three flags. emitNaN and cancelInLoop become properties of the
        // test instrument, cancelBefore the first value of the cancel flag.
        bool emitNaN, cancelInLoop, cancelBefore;
        CompileStatus status;
        juce::String message;
    };
    const std::vector<Case> cases {
        { "cancel before the loop", false, false, true, CompileStatus::cancelled, "Native audio generation cancelled" },
        { "cancel inside the loop", false, true, false, CompileStatus::cancelled, "Native audio generation cancelled" },
        { "instrument emitting NaN", true, false, false, CompileStatus::failed,
          "Native audio rendering failed; no partial take was committed" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RecipeGraphFixture f;
        auto state = pluginState (TestNativeInstrument::xmlTypeName);
        state.setProperty ("emitNaN", c.emitNaN, nullptr);
        state.setProperty ("block", c.cancelInLoop, nullptr);
        recipe = notesIntoPlugin (f, state, { note (1.0, 60, 1.0) }, 4.0);
        options = f.options();

        std::atomic<bool> cancel { c.cancelBefore };
        BlockGate gate;
        // The job creates the instrument itself from its captured state, so the gate is reached
        // through a static pointer. It is set before the job is prepared and reset before the gate
        // goes out of scope at the end of the round.
        TestNativeInstrument::gate = &gate;
        {
            auto job = prepare (recipe, options, rate);
            ASSERT_EQ (job->getError(), "");
            CompileResult result;
            // Rendering runs on its own thread because the instrument can block at the gate,
            // leaving this thread free to look at the partial file and cancel.
            std::thread renderer ([&] { result = job->render (&cancel); });
            if (c.cancelInLoop)
            {
                // The first block waits at the gate with the partial file open; cancel, then let it go.
                ASSERT_TRUE (gate.waitUntilEntered());
                EXPECT_TRUE (job->getPartialFile().existsAsFile());
                // Set while the first block is still held; with the gate released first, the loop
                // could run to its end before seeing the flag.
                cancel = true;
                gate.release();
            }
            // The renderer thread writes the result, so it may be read only from here on.
            renderer.join();
            EXPECT_EQ (result.status, c.status);
            EXPECT_EQ (result.message, c.message);
            EXPECT_EQ (result.performance, nullptr);
        }
        TestNativeInstrument::gate = nullptr;
        EXPECT_EQ (countFiles ("song-") + countFiles ("scratch-"), 0);
        // Checked against zero and not an earlier count: these recipes use no sample, so an entry
        // in the store would come from the job.
        EXPECT_EQ (storeEntries (store.get()), 0);
    }
}

TEST_F (SongNativeAudioJobs, ALockedPerformanceIsRenderedInsteadOfTheRecipe)
{
    RecipeGraphFixture f;
    // The recipe's own note sounds from beat 0. Its take would have sound at once, while the
    // locked events start at beat 2, frame 48000, which tells the two apart.
    recipe = notesIntoPlugin (f, pluginState (TestNativeInstrument::xmlTypeName), { note (0.0, 60, 4.0) }, 4.0);
    options = f.options();
    auto locked = std::make_shared<PerformanceRevision>();
    locked->events = { { 2.0, juce::MidiMessage::noteOn (1, 62, 0.8f) }, { 3.0, juce::MidiMessage::noteOff (1, 62) } };
    options.lockedPerformance = locked;

    const auto result = renderOnce();
    ASSERT_EQ (result.status, CompileStatus::ok) << result.message;
    const auto take = readTake (*result.performance);
    EXPECT_EQ (firstSoundingFrame (take, 0, 0.5f), (int) (2.0 * samplesPerBeat));
    // The take becomes a performance of its own and does not reuse the locked one's id, though it
    // carries the same number of events.
    EXPECT_NE (result.performance->id, locked->id);
    EXPECT_EQ (result.performance->events.size(), 2u);
}

} // namespace orvel::test::songNativeAudioJobTest
