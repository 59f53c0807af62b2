// Exporting a project whose plug-in parameters are modulated: an LFO on a built-in instrument's
// filter and on a hosted instrument's tone moves the brightness of the exported file with the
// LFO's period, whether or not the message loop turns while the render runs, and every export of
// the project is the same bytes, also for a project holding song lanes, several kinds of source,
// a sample and an engaged mastering chain; a randomised project's LFOs move its parameters in
// its export.

#include "core/export/ModulatedExportSupport.h"
#include "engine/media/MediaTestSupport.h"
#include "engine/plugins/InstalledLv2.h"

#include "audio/instruments/TidwelPlugin.h"
#include "composition/modulation/RandomSource.h"
#include "composition/nodes/samples/Waveform.h"
#include "mastering/MasteringChainPlugin.h"
#include "song/controller/SongController.h"
#include "song/model/SongDocument.h"
#include "core/project/InternalPluginHelpers.h"
#include "core/project/ProjectRandomizer.h"
#include "engine/plugins/ExternalPlugin.h"

#include <cmath>
#include <vector>

namespace orvel::test::modulatedExportTest
{
namespace
{

/** The brightness of each quarter second of the left channel: the RMS of the second difference
    over the RMS of the signal, which rises with the share of high partials. */
std::vector<double> brightnessPerQuarterSecond (const juce::AudioBuffer<float>& audio)
{
    std::vector<double> series;
    const int window = (int) (ModulatedExportTest::rate / 4.0);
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

struct ModulatedExport : ModulatedExportTest
{
    /** Exports twice, once with the message loop turning and once without; checks the two are
        the same bytes and returns the brightness correlation of the first. */
    double exportTwiceAndCorrelate()
    {
        const auto audio = exportTwiceTheSame();
        EXPECT_GT (audio.getRMSLevel (0, 0, audio.getNumSamples()), 1.0e-3f) << "the instrument plays";
        return correlationWithSine (brightnessPerQuarterSecond (audio), 0.25, lfoHz);
    }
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

TEST_F (ModulatedExport, AnLfoOnAHostedInstrumentsBrightnessMovesTheExportedFileWithItsPeriod)
{
    // The DX10 renders the same samples from the same input every time, which two exports that
    // must be the same bytes need; its "Mod Thru" mixes the modulator's upper partials into the
    // output while the note holds.
    const auto dx10 = findInstalledLv2 (env.engine, dx10Uri);
    if (! dx10)
        GTEST_SKIP() << "No mda LV2 plug-ins installed (Debian package mda-lv2)";

    auto* synth = project->loadPluginAsNode (dx10->name, "LV2");
    ASSERT_NE (synth, nullptr);
    auto* hosted = dynamic_cast<engine::ExternalPlugin*> (synth->getPlugin());
    ASSERT_NE (hosted, nullptr);
    ASSERT_TRUE (engine::test::waitFor ([&] { return hosted->getAudioPluginInstance() != nullptr && hosted->getNumAutomatableParameters() > 0; },
                                        10000))
        << hosted->getLoadError();
    project->rebuildPlaybackGraph();

    const auto parameterNamed = [hosted] (const juce::String& name) -> engine::AutomatableParameter*
    {
        for (auto* parameter : hosted->getAutomatableParameters())
            if (parameter->getParameterName() == name)
                return parameter;
        return nullptr;
    };
    auto* decay = parameterNamed ("Decay");
    auto* brightness = parameterNamed ("Mod Thru");
    ASSERT_TRUE (decay != nullptr && brightness != nullptr);
    decay->setParameter (1.0f, juce::sendNotificationSync); // the held note keeps its level
    brightness->setParameter (0.45f, juce::sendNotificationSync);
    const auto targetId = synth->getIdText() + ":plugin:" + brightness->getParameterID();
    ASSERT_TRUE (engine::test::waitFor ([&] { return project->getModulationMatrix().findTarget (targetId) != nullptr; }, 10000));
    playOneLongNoteInto (*synth);

    // Unmodulated, the brightness does not follow the LFO's sine.
    EXPECT_LT (std::abs (exportTwiceAndCorrelate()), 0.5);

    routeLfo (targetId, 0.3f);
    EXPECT_GT (exportTwiceAndCorrelate(), 0.8) << "the hosted instrument's tone follows the LFO in the file";
    EXPECT_FLOAT_EQ (brightness->getCurrentExplicitValue(), 0.45f) << "the export left the set value alone";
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
    EXPECT_GT (readExportedAudio (folder / "randomised.wav").getMagnitude (0, 0, (int) rate * 4), 1.0e-3f) << "the project plays";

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
    EXPECT_TRUE (sameExportedBytes (folder / "first.wav", folder / "second.wav")) << firstExportDifference (folder / "first.wav", folder / "second.wav");
    EXPECT_TRUE (sameExportedBytes (folder / "first.wav", folder / "third.wav")) << firstExportDifference (folder / "first.wav", folder / "third.wav");
    const auto audio = readExportedAudio (folder / "first.wav");
    EXPECT_GT (audio.getRMSLevel (0, 0, audio.getNumSamples()), 1.0e-3f);
}

} // namespace orvel::test::modulatedExportTest
