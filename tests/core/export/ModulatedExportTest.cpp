// Exporting a project whose plug-in parameters are modulated: an LFO on a built-in and on a
// hosted instrument's filter moves the brightness of the exported file with the LFO's period,
// whether or not the message loop turns while the render runs, and every export of the project
// is the same bytes, also for a project holding song lanes, several kinds of source, a sample
// and an engaged mastering chain; a randomised project's LFOs move its parameters in its export.

#include "core/project/ConnectionTestSupport.h"
#include "composition/sources/PatternTestSupport.h"
#include "engine/media/MediaTestSupport.h"
#include "engine/plugins/InstalledLv2.h"
#include "support/PostedMessages.h"

#include "audio/instruments/TidwelPlugin.h"
#include "composition/modulation/LFOSource.h"
#include "composition/modulation/RandomSource.h"
#include "composition/nodes/samples/Waveform.h"
#include "mastering/MasteringChainPlugin.h"
#include "song/controller/SongController.h"
#include "song/model/SongDocument.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/sources/Pattern.h"
#include "core/export/ProjectAudioExport.h"
#include "core/project/InternalPluginHelpers.h"
#include "core/project/ProjectRandomizer.h"
#include "engine/plugins/ExternalPlugin.h"

#include <cmath>
#include <vector>

namespace orvel::test::modulatedExportTest
{
namespace
{

using Export = ProjectAudioExport;
constexpr double rate = 48000.0;
constexpr double lfoHz = 0.5;
constexpr int bars = 8; // 16 s at 120 BPM: eight periods of the LFO

juce::AudioBuffer<float> readAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

bool sameBytes (const juce::File& a, const juce::File& b)
{
    juce::MemoryBlock first, second;
    return a.loadFileAsData (first) && b.loadFileAsData (second) && first.getSize() > 1000 && first == second;
}

juce::String firstDifference (const juce::File& a, const juce::File& b)
{
    const auto x = readAudio (a), y = readAudio (b);
    for (int i = 0; i < std::min (x.getNumSamples(), y.getNumSamples()); ++i)
        if (x.getSample (0, i) != y.getSample (0, i))
            return "first at sample " + juce::String (i) + ": " + juce::String (x.getSample (0, i)) + " vs " + juce::String (y.getSample (0, i));
    return {};
}

/** The brightness of each quarter second of the left channel: the RMS of the first difference
    over the RMS of the signal, which rises with the share of high partials. */
std::vector<double> brightnessPerQuarterSecond (const juce::AudioBuffer<float>& audio)
{
    std::vector<double> series;
    const int window = (int) (rate / 4.0);
    const float* x = audio.getReadPointer (0);
    for (int start = 2; start + window <= audio.getNumSamples(); start += window)
    {
        double level = 0.0, slope = 0.0;
        for (int i = start; i < start + window; ++i)
        {
            level += (double) x[i] * x[i];
            const double curve = i >= 2 ? (double) x[i] - 2.0 * x[i - 1] + x[i - 2] : 0.0;
            slope += curve * curve;
        }
        series.push_back (level > 1.0e-12 ? std::sqrt (slope / level) : 0.0);
    }
    return series;
}

/** The correlation of the brightness with the LFO's sine from the second half second on (the
    note's attack is left out). */
double correlationWithLfo (const std::vector<double>& brightness)
{
    std::vector<double> a, b;
    for (size_t w = 2; w < brightness.size(); ++w)
    {
        const double centre = ((double) w + 0.5) * 0.25;
        a.push_back (brightness[w]);
        b.push_back (std::sin (juce::MathConstants<double>::twoPi * lfoHz * centre));
    }
    const auto mean = [] (const std::vector<double>& v) { double s = 0.0; for (double x : v) s += x; return s / (double) v.size(); };
    const double ma = mean (a), mb = mean (b);
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt (aa * bb) : 0.0;
}

struct ModulatedExport : ConnectionTest
{
    ModulatedExport()
    {
        driveClockFrom (*project, nowMs);
        project->setTempo (120.0);
        project->ensureMasterTrack();
    }

    /** A Pattern holding one note through the whole export into the instrument, into the Mixer. */
    void playOneLongNoteInto (PluginNode& instrument)
    {
        auto* pattern = add<Pattern> ("Pat");
        pattern->states[0].length = 4.0 * bars;
        pattern->addNote (makeNote (0.0, 4.0 * bars, 45, 0.9f));
        auto* mixer = addMixer();
        using R = OrvelProject::ConnectionResult;
        EXPECT_EQ (project->addConnection (pattern, 0, &instrument, 0), R::connected);
        EXPECT_EQ (project->addConnection (&instrument, 0, mixer, 0), R::connected);
    }

    /** A free 0.5 Hz sine LFO routed to the target. */
    juce::Uuid routeLfo (const juce::String& targetId, float depth)
    {
        auto& matrix = project->getModulationMatrix();
        auto* lfo = matrix.addLFOSource ("LFO");
        lfo->setWaveform (LFOSource::sine);
        lfo->setFrequency ((float) lfoHz);
        return matrix.addRoute (lfo->id, targetId, depth);
    }

    Export::Options options (const juce::String& name) const
    {
        Export::Options o;
        o.range = Export::Range::bars;
        o.bars = bars;
        o.sampleRate = rate;
        o.format = Export::Format::wav32f;
        o.tailSeconds = 0.0;
        o.destination = folder / name;
        return o;
    }

    /** Exports as the window does, a short slice at a time, running the project's message-thread
        pass and the posted messages between slices, so they land wherever the render has got to. */
    juce::Result exportWithTheMessageLoopTurning (const juce::String& name)
    {
        Export exporter (*project, options (name));
        while (exporter.renderSlice (1.0))
        {
            project->callbackTimerTick();
            pumpPostedMessages();
        }
        return exporter.getState() == Export::State::finished ? juce::Result::ok() : juce::Result::fail (exporter.getError());
    }

    juce::Result exportAtOnce (const juce::String& name) { return Export::run (*project, options (name)); }

    /** Exports twice, once with the message loop turning and once without; checks the two are
        the same bytes and returns the brightness correlation of the first. */
    double exportTwiceAndCorrelate()
    {
        EXPECT_TRUE (exportWithTheMessageLoopTurning ("turning.wav").wasOk());
        EXPECT_TRUE (exportAtOnce ("atOnce.wav").wasOk());
        EXPECT_TRUE (sameBytes (folder / "turning.wav", folder / "atOnce.wav")) << "two exports of one project differ"
                                                                                << firstDifference (folder / "turning.wav", folder / "atOnce.wav");
        const auto audio = readAudio (folder / "turning.wav");
        EXPECT_EQ (audio.getNumSamples(), (int) (bars * 2.0 * rate));
        EXPECT_GT (audio.getRMSLevel (0, 0, audio.getNumSamples()), 1.0e-3f) << "the instrument plays";
        return correlationWithLfo (brightnessPerQuarterSecond (audio));
    }

    TempFolder folder;
    double nowMs = 0.0;
};

} // namespace

TEST_F (ModulatedExport, AnLfoOnABuiltInInstrumentsFilterMovesTheExportedFileWithItsPeriod)
{
    auto* tidwel = project->loadInternalPluginAsNode ("tidwel");
    ASSERT_NE (tidwel, nullptr);
    applyTidwelPreset (tidwel->getPlugin(), 2); // fast attack, no chorus, no reverb
    auto cutoff = tidwel->getPlugin()->getAutomatableParameterByID ("filterFreq");
    ASSERT_NE (cutoff, nullptr);
    cutoff->setParameter (2500.0f, juce::sendNotificationSync);
    playOneLongNoteInto (*tidwel);

    // Unmodulated, the brightness does not follow the LFO's sine.
    EXPECT_LT (std::abs (exportTwiceAndCorrelate()), 0.5);

    routeLfo (tidwel->getIdText() + ":plugin:filterFreq", 0.1f); // +-2 kHz around 2.5 kHz
    EXPECT_GT (exportTwiceAndCorrelate(), 0.8) << "the filter follows the LFO in the file";
    EXPECT_FLOAT_EQ (cutoff->getCurrentExplicitValue(), 2500.0f) << "the export left the set value alone";
}

TEST_F (ModulatedExport, AnLfoOnAHostedInstrumentsFilterMovesTheExportedFileWithItsPeriod)
{
    const auto jx10 = findInstalledLv2 (env.engine, jx10Uri);
    if (! jx10)
        GTEST_SKIP() << "No mda LV2 plug-ins installed (Debian package mda-lv2)";

    auto* synth = project->loadPluginAsNode (jx10->name, "LV2");
    ASSERT_NE (synth, nullptr);
    auto* hosted = dynamic_cast<engine::ExternalPlugin*> (synth->getPlugin());
    ASSERT_NE (hosted, nullptr);
    ASSERT_TRUE (engine::test::waitFor ([&] { return hosted->getAudioPluginInstance() != nullptr && hosted->getNumAutomatableParameters() > 0; },
                                        10000))
        << hosted->getLoadError();
    ASSERT_TRUE (selectProgram (*hosted->getAudioPluginInstance(), jx10PlainProgram));
    project->rebuildPlaybackGraph();

    engine::AutomatableParameter* filter = nullptr;
    for (auto* parameter : hosted->getAutomatableParameters())
        if (parameter->getParameterName() == "VCF Freq")
            filter = parameter;
    ASSERT_NE (filter, nullptr);
    filter->setParameter (0.45f, juce::sendNotificationSync);
    const auto targetId = synth->getIdText() + ":plugin:" + filter->getParameterID();
    ASSERT_TRUE (engine::test::waitFor ([&] { return project->getModulationMatrix().findTarget (targetId) != nullptr; }, 10000));
    playOneLongNoteInto (*synth);

    routeLfo (targetId, 0.3f);
    EXPECT_GT (exportTwiceAndCorrelate(), 0.8) << "the hosted filter follows the LFO in the file";
    EXPECT_FLOAT_EQ (filter->getCurrentExplicitValue(), 0.45f) << "the export left the set value alone";
}

TEST_F (ModulatedExport, ARandomisedProjectsLfosMoveItsParametersThroughTheExport)
{
    // The first seed from 1 on whose project has LFO routes.
    for (juce::int64 seed = 1;; ++seed)
    {
        ASSERT_LT (seed, 100) << "no seed gave LFO routes";
        project = std::make_unique<OrvelProject> (env.engine);
        juce::Random random (seed);
        if (ProjectRandomizer (*project, random, {}).build().lfoSources > 0)
            break;
    }
    driveClockFrom (*project, nowMs);
    project->ensureMasterTrack();
    auto& matrix = project->getModulationMatrix();
    ASSERT_FALSE (matrix.getRoutes().empty());

    // Each routed parameter with the lowest and highest value the render played.
    struct Watched
    {
        engine::AutomatableParameter::Ptr parameter;
        float setValue, lowest, highest;
    };
    std::vector<Watched> watched;
    for (const auto& route : matrix.getRoutes())
    {
        const int at = route.targetId.indexOf (":plugin:");
        ASSERT_GT (at, 0) << "Randomize routes its LFOs to plug-in parameters only";
        auto* node = dynamic_cast<PluginNode*> (project->findNode (juce::Uuid (route.targetId.substring (0, at))));
        ASSERT_NE (node, nullptr);
        auto parameter = node->getPlugin()->getAutomatableParameterByID (route.targetId.substring (at + 8));
        ASSERT_NE (parameter, nullptr);
        const float value = parameter->getCurrentExplicitValue();
        watched.push_back ({ parameter, value, value, value });
    }

    // Rendered in short slices with no message-thread pass in between: the render's own steps
    // move the parameters.
    Export exporter (*project, options ("randomised.wav"));
    while (exporter.renderSlice (1.0))
        for (auto& w : watched)
        {
            w.lowest = std::min (w.lowest, w.parameter->getCurrentValue());
            w.highest = std::max (w.highest, w.parameter->getCurrentValue());
        }
    ASSERT_EQ (exporter.getState(), Export::State::finished) << exporter.getError();
    EXPECT_GT (readAudio (folder / "randomised.wav").getMagnitude (0, 0, (int) rate * 4), 1.0e-3f) << "the project plays";

    for (const auto& w : watched)
    {
        SCOPED_TRACE (w.parameter->getParameterName().toStdString());
        const auto& range = w.parameter->getValueRange();
        EXPECT_GT (w.highest - w.lowest, 0.02f * (range.end - range.start)) << "the parameter moved while the file was made";
        EXPECT_EQ (w.parameter->getCurrentExplicitValue(), w.setValue) << "the set value stays";
    }
}

TEST_F (ModulatedExport, AProjectWithSongLanesRoutesSamplesAndAMasteringChainExportsTheSameBytesTwice)
{
    // A Tidwel played by a Pattern, a looping sample, the mastering chain on.
    auto* tidwel = project->loadInternalPluginAsNode ("tidwel");
    ASSERT_NE (tidwel, nullptr);
    applyTidwelPreset (tidwel->getPlugin(), 2);
    auto* pattern = add<Pattern> ("Pat");
    for (int beat = 0; beat < 4; ++beat)
        pattern->addNote (makeNote (beat, 0.75, 48 + 3 * beat, 0.8f));
    auto* mixer = addMixer();
    using R = OrvelProject::ConnectionResult;
    ASSERT_EQ (project->addConnection (pattern, 0, tidwel, 0), R::connected);
    ASSERT_EQ (project->addConnection (tidwel, 0, mixer, 0), R::connected);

    const auto sample = folder / "loop.wav";
    ASSERT_TRUE (engine::test::writeWavFile (sample, rate, (int) (2.0 * rate), 1, [] (int i, int)
                                             { return 0.3f * (float) std::sin (i * 0.05) * (float) std::exp (-(i % 12000) / 3000.0); }));
    auto* loop = static_cast<Waveform*> (project->addNode (std::make_unique<Waveform>()));
    loop->loadAudioFile (sample);
    loop->name = "Loop";
    ASSERT_EQ (project->addConnection (loop, 0, mixer, 1), R::connected);

    auto* chain = project->getMasteringChainPlugin();
    ASSERT_NE (chain, nullptr);
    auto settings = chain->getState();
    settings.globalBypassed = false;
    chain->setState (settings);

    // Routes from sources that move in time, draw random values and modulate each other.
    auto& matrix = project->getModulationMatrix();
    const auto cutoffId = tidwel->getIdText() + ":plugin:filterFreq";
    routeLfo (cutoffId, 0.08f);
    auto* random = matrix.addRandomSource ("Random");
    random->setMode (RandomSource::smoothMode);
    random->setRate (2.0f);
    matrix.addRoute (random->id, tidwel->getIdText() + ":plugin:masterLevel", 0.2f);
    auto* wobble = matrix.addLFOSource ("Wobble");
    wobble->setFrequency (0.2f);
    const auto firstLfo = matrix.getRoutes().front().sourceId;
    matrix.addRoute (wobble->id, "mod:" + firstLfo.toString() + ":frequency", 0.3f);

    // Song lanes on the instrument's cutoff and the sample's gain: the project export plays the
    // project, so they must not make the two renders differ either.
    auto& document = project->getSongController().getDocument();
    for (const auto& parameterId : { juce::String ("plugin:filterFreq"), juce::String ("gain") })
    {
        song::SongAutomationLane lane;
        lane.address = { parameterId == "gain" ? loop->getId() : tidwel->getId(), parameterId, juce::Uuid::null() };
        song::AutomationEnvelope envelope;
        envelope.lengthBeats = 16.0;
        envelope.points = { { 0.0, 0.2f }, { 8.0, 0.9f }, { 16.0, 0.4f } };
        lane.envelopes.push_back (envelope);
        document.automationLanes.push_back (lane);
    }

    EXPECT_TRUE (exportWithTheMessageLoopTurning ("first.wav").wasOk());
    EXPECT_TRUE (exportWithTheMessageLoopTurning ("second.wav").wasOk());
    EXPECT_TRUE (exportAtOnce ("third.wav").wasOk());
    EXPECT_TRUE (sameBytes (folder / "first.wav", folder / "second.wav")) << firstDifference (folder / "first.wav", folder / "second.wav");
    EXPECT_TRUE (sameBytes (folder / "first.wav", folder / "third.wav")) << firstDifference (folder / "first.wav", folder / "third.wav");
    const auto audio = readAudio (folder / "first.wav");
    EXPECT_GT (audio.getRMSLevel (0, 0, audio.getNumSamples()), 1.0e-3f);
}

} // namespace orvel::test::modulatedExportTest
