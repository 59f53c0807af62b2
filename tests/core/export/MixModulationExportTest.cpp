// Exporting a project whose mix controls are modulated: an LFO on a Plugin node's gain or pan,
// or on a Waveform's gain (which sets its lanes' volumes), moves the level or the balance of the
// exported file with the LFO's period, every export of the project is the same bytes whether or
// not the message loop turns while it renders, and the controls keep the values they were set to.

#include "core/export/ModulatedExportSupport.h"
#include "engine/media/MediaTestSupport.h"

#include "composition/nodes/samples/Waveform.h"
#include "core/project/InternalPluginHelpers.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "engine/plugins/VolumeFaderLaw.h"

#include <cmath>

namespace orvel::test::mixModulationExportTest
{
namespace
{

constexpr double windowSeconds = 0.25;

double rmsDb (const juce::AudioBuffer<float>& audio, int channel, int start, int length)
{
    return 20.0 * std::log10 (std::max (1.0e-9, (double) audio.getRMSLevel (channel, start, length)));
}

/** The level of each quarter second, in dB, of both channels together. */
std::vector<double> levelPerWindow (const juce::AudioBuffer<float>& audio)
{
    return perWindow (audio, (int) (ModulatedExportTest::rate * windowSeconds), [] (const auto& a, int start, int length)
                      { return 0.5 * (rmsDb (a, 0, start, length) + rmsDb (a, 1, start, length)); });
}

/** The right channel's level over the left's of each quarter second, in dB. */
std::vector<double> balancePerWindow (const juce::AudioBuffer<float>& audio)
{
    return perWindow (audio, (int) (ModulatedExportTest::rate * windowSeconds), [] (const auto& a, int start, int length)
                      { return rmsDb (a, 1, start, length) - rmsDb (a, 0, start, length); });
}

struct MixModulationExport : ModulatedExportTest
{
    /** A Tidwel playing one long note, without chorus or reverb, at -10 dB. */
    PluginNode* addSteadyInstrument()
    {
        auto* tidwel = project->loadInternalPluginAsNode ("tidwel");
        EXPECT_NE (tidwel, nullptr);
        if (tidwel == nullptr)
            return nullptr;
        applyTidwelPreset (tidwel->getPlugin(), 2);
        tidwel->setGainDb (-10.0f);
        playOneLongNoteInto (*tidwel);
        return tidwel;
    }

    engine::VolumeAndPanPlugin* stageOf (engine::AudioTrack* track) const
    {
        return track != nullptr ? track->getPluginList().getVolumePlugin() : nullptr;
    }
};

} // namespace

TEST_F (MixModulationExport, AnLfoOnAPluginNodesGainOrPanMovesTheExportedFileWithItsPeriod)
{
    struct Case
    {
        const char* parameter;
        float depth;
        std::vector<double> (*measure) (const juce::AudioBuffer<float>&);
        double smallestSwing;   // between the loudest and quietest window (dB, or dB of balance)
    };
    const Case cases[] = {
        { "gain", 0.1f, levelPerWindow, 10.0 },   // +-6.6 dB around -10 dB
        { "pan", 0.4f, balancePerWindow, 10.0 },  // +-0.8 around the centre
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.parameter);
        startNewProject();
        auto* tidwel = addSteadyInstrument();
        ASSERT_NE (tidwel, nullptr);

        // Unmodulated, neither the level nor the balance follows the LFO's sine.
        EXPECT_LT (std::abs (correlationWithSine (c.measure (exportTwiceTheSame()), windowSeconds, lfoHz)), 0.5);

        routeLfo (tidwel->getIdText() + ":" + c.parameter, c.depth);
        const auto series = c.measure (exportTwiceTheSame());
        EXPECT_GT (correlationWithSine (series, windowSeconds, lfoHz), 0.9) << "the file follows the LFO";
        const auto [low, high] = std::minmax_element (series.begin() + 2, series.end());
        EXPECT_GT (*high - *low, c.smallestSwing);

        EXPECT_FLOAT_EQ (tidwel->getGainDb(), -10.0f) << "the export left the set gain alone";
        EXPECT_FLOAT_EQ (tidwel->getPan(), 0.0f);
        auto* stage = stageOf (tidwel->getTrack());
        ASSERT_NE (stage, nullptr);
        EXPECT_NEAR (engine::volumeFaderPositionToDB (stage->volParam->getCurrentExplicitValue()), -10.0f, 0.01f)
            << "the track's fader keeps the set gain; the modulation rides on it";
        EXPECT_FLOAT_EQ (stage->panParam->getCurrentExplicitValue(), 0.0f);
    }
}

TEST_F (MixModulationExport, AnLfoOnAWaveformsGainMovesItsLanesInTheExportedFileWithItsPeriod)
{
    const auto sample = folder / "tone.wav";
    ASSERT_TRUE (engine::test::writeSineFile (sample, rate, 440.0, 2.0));
    auto* loop = static_cast<Waveform*> (project->addNode (std::make_unique<Waveform>()));
    loop->loadAudioFile (sample);
    loop->name = uniqueName ("Loop");
    loop->getLane (1).enabled.store (true);   // two lanes, each on a track of its own
    loop->getLane (1).gainScale.store (0.5f);
    auto* mixer = addMixer();
    ASSERT_EQ (project->addConnection (loop, 0, mixer, 0), OrvelProject::ConnectionResult::connected);

    EXPECT_LT (std::abs (correlationWithSine (levelPerWindow (exportTwiceTheSame()), windowSeconds, lfoHz)), 0.5);

    routeLfo (loop->getIdText() + ":gain", 0.2f); // +-0.4 around 1
    const auto series = levelPerWindow (exportTwiceTheSame());
    EXPECT_GT (correlationWithSine (series, windowSeconds, lfoHz), 0.9) << "the lanes follow the LFO in the file";
    const auto [low, high] = std::minmax_element (series.begin() + 2, series.end());
    EXPECT_GT (*high - *low, 6.0) << "from 0.6 to 1.4 of the lanes' gain";

    EXPECT_FLOAT_EQ (loop->findParameter ("gain")->getValue(), 1.0f) << "the export left the set gain alone";
    int lanesSeen = 0;
    for (auto* track : edit().getAudioTracks())
    {
        const int lane = OrvelProject::waveformLaneOfTrack (track->getName(), loop->name, false);
        if (lane < 0 || ! OrvelProject::isWaveformTrack (*track, loop->name))
            continue;
        ++lanesSeen;
        auto* stage = stageOf (track);
        ASSERT_NE (stage, nullptr);
        const float expected = loop->getLane (lane).enabled.load() ? 20.0f * std::log10 (loop->getLane (lane).gainScale.load()) : -100.0f;
        EXPECT_NEAR (engine::volumeFaderPositionToDB (stage->volParam->getCurrentExplicitValue()), expected, 0.01f)
            << "lane " << lane << " keeps its set volume; the modulation rides on it";
    }
    EXPECT_EQ (lanesSeen, Waveform::numLanes);
}

} // namespace orvel::test::mixModulationExportTest
