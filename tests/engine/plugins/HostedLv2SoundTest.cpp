// Installed LV2 plug-ins hosted on tracks and rendered offline: their controls are heard as set
// (also when set before the render prepares them), a MIDI effect before a synth changes what the
// synth plays, a sidechain compressor ducks only while its key plays, and a crossover's main
// and band outputs carry their bands.

#include "engine/playback/PitchMeasure.h"
#include "engine/playback/RoutingTestSupport.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/InstalledLv2.h"
#include "engine/plugins/PluginManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace hostedLv2SoundTest
{

using namespace orvel::engine;
using namespace orvel::engine::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 64;

struct HostedEdit
{
    /** The installed plug-in, added to the known list; none when not installed. */
    std::optional<juce::PluginDescription> find (const char* uriEnd)
    {
        return orvel::test::findInstalledLv2 (t.engine, uriEnd);
    }

    /** A hosted plug-in at index on the track, waited for until its instance is there. */
    ExternalPlugin* insertHosted (AudioTrack& track, const juce::PluginDescription& description, int index)
    {
        auto plugin = edit->getPluginCache().createNewPlugin (ExternalPlugin::xmlTypeName, description);
        if (plugin == nullptr || ! track.getPluginList().insertPlugin (plugin, index))
            return nullptr;
        auto* hosted = dynamic_cast<ExternalPlugin*> (plugin.get());
        if (hosted == nullptr || ! waitFor ([hosted] { return hosted->getAudioPluginInstance() != nullptr; }, 10000))
            return nullptr;
        return hosted;
    }

    /** A track playing a constant level (both channels) into the master mix. */
    AudioTrack* addSignalTrack (float level, juce::ReferenceCountedObjectPtr<TestSignalPlugin>* signalOut = nullptr)
    {
        auto* track = edit->insertNewAudioTrack();
        auto signal = insertAtStart<TestSignalPlugin> (*edit, *track, TestSignalPlugin::xmlTypeName);
        if (signal == nullptr)
            return nullptr;
        signal->level = level;
        if (signalOut != nullptr)
            *signalOut = signal;
        return track;
    }

    RoutingTestEngine t;
    std::unique_ptr<Edit> edit = t.newEdit();
};

/** Sets a hosted control through the engine's own parameter, by the control's name, to a plain
    value of its range [minimum, maximum]. */
::testing::AssertionResult setControl (ExternalPlugin& plugin, const juce::String& name, float minimum,
                                       float maximum, float plain)
{
    for (auto* parameter : plugin.getAutomatableParameters())
        if (parameter->getParameterName() == name)
        {
            static_cast<ExternalAutomatableParameter*> (parameter)->setHostedValue ((plain - minimum) / (maximum - minimum));
            return ::testing::AssertionSuccess();
        }
    return ::testing::AssertionFailure() << plugin.getName() << " has no control '" << name << "'";
}

float meanLevel (const juce::AudioBuffer<float>& b, int channel, int start, int end)
{
    double sum = 0.0;
    for (int i = start; i < end; ++i)
        sum += std::abs (b.getSample (channel, i));
    return (float) (sum / juce::jmax (1, end - start));
}
} // namespace

//==============================================================================
TEST (HostedLv2Sound, AControlIsHeardAsSetAlsoWhenSetBeforeTheRenderPreparesThePlugin)
{
    HostedEdit h;
    const auto delay = h.find (orvel::test::mdaDelayUri);
    if (! delay)
        GTEST_SKIP() << "mda-lv2 is not installed";

    auto* track = h.addSignalTrack (0.25f);
    auto* hosted = h.insertHosted (*track, *delay, 1);
    ASSERT_NE (hosted, nullptr);
    ASSERT_TRUE (setControl (*hosted, "FX Mix", 0.0f, 1.0f, 0.0f)); // dry signal only, scaled by "Output"

    // Each render prepares the instance anew; the value set just before it is the one heard.
    struct Case
    {
        float output;
        bool silent;
    };
    const Case cases[] = { { 0.0f, true }, { 0.5f, false }, { 1.0f, false }, { 0.0f, true } };
    float previous = -1.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("Output " + juce::String (c.output));
        ASSERT_TRUE (setControl (*hosted, "Output", 0.0f, 1.0f, c.output));
        const auto out = OfflineRenderer::renderToBuffer (*h.edit, renderOptions (0.25, rate, blockSize));
        const float level = meanLevel (out, 0, out.getNumSamples() / 2, out.getNumSamples());
        if (c.silent)
        {
            EXPECT_LT (level, 1.0e-5f);
        }
        else
        {
            EXPECT_GT (level, 0.01f);
        }
        if (! c.silent && previous > 0.0f)
        {
            EXPECT_GT (level, previous * 1.5f) << "a higher output setting is louder";
        }
        previous = c.silent ? -1.0f : level;
    }
}

TEST (HostedLv2Sound, ATransposerBeforeTheSynthOnItsTrackMovesThePitch)
{
    HostedEdit h;
    const auto jx10 = h.find (orvel::test::jx10Uri);
    const auto transpose = h.find (orvel::test::transposeUri);
    if (! jx10 || ! transpose)
        GTEST_SKIP() << "mda-lv2 or x42-plugins is not installed";

    auto* track = h.edit->insertNewAudioTrack();
    auto* synth = h.insertHosted (*track, *jx10, 0);
    auto* transposer = h.insertHosted (*track, *transpose, 0);
    ASSERT_TRUE (synth != nullptr && transposer != nullptr);
    ASSERT_EQ (track->getPluginList().indexOf (transposer), 0);
    ASSERT_TRUE (orvel::test::selectProgram (*synth->getAudioPluginInstance(), orvel::test::jx10PlainProgram));

    const auto pitchFor = [&] (float semitones)
    {
        EXPECT_TRUE (setControl (*transposer, "Transpose", -63.0f, 64.0f, semitones));
        track->injectLiveMidiMessage (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 110));
        const auto out = OfflineRenderer::renderToBuffer (*h.edit, renderOptions (0.6, rate, blockSize));
        const int start = (int) (0.2 * rate), length = (int) (0.3 * rate);
        EXPECT_GT (out.getRMSLevel (0, start, length), 1.0e-3f) << "the synth plays";
        return estimatePitch (out.getReadPointer (0, start), length, rate);
    };

    const double plain = pitchFor (0.0f);
    const double up = pitchFor (12.0f);
    const double down = pitchFor (-12.0f);
    EXPECT_NEAR (plain, juce::MidiMessage::getMidiNoteInHertz (48), 1.0);
    EXPECT_NEAR (up / plain, 2.0, 0.03) << plain << " Hz, then " << up << " Hz";
    EXPECT_NEAR (down / plain, 0.5, 0.01) << plain << " Hz, then " << down << " Hz";
}

TEST (HostedLv2Sound, ASidechainCompressorDucksOnlyWhileItsKeyPlays)
{
    HostedEdit h;
    const auto compressorType = h.find (orvel::test::sidechainCompressorUri);
    if (! compressorType)
        GTEST_SKIP() << "lsp-plugins-lv2 is not installed";

    constexpr float padLevel = 0.1f, keyLevel = 0.5f;
    auto* pad = h.addSignalTrack (padLevel);
    juce::ReferenceCountedObjectPtr<TestSignalPlugin> key;
    auto* keyTrack = h.addSignalTrack (0.0f, &key);
    keyTrack->getOutput().setOutputByName ("waveout_1"); // heard apart from the pad

    auto* compressor = h.insertHosted (*pad, *compressorType, 1);
    ASSERT_NE (compressor, nullptr);
    ASSERT_TRUE (compressor->canSidechain());
    ASSERT_TRUE (setControl (*compressor, "Sidechain type", 0.0f, 2.0f, 2.0f)); // external
    ASSERT_TRUE (setControl (*compressor, "Sidechain mode", 0.0f, 3.0f, 0.0f)); // peak
    ASSERT_TRUE (setControl (*compressor, "Attack threshold", 0.001f, 1.0f, 0.01f));
    ASSERT_TRUE (setControl (*compressor, "Attack time", 0.0f, 2000.0f, 1.0f));
    ASSERT_TRUE (setControl (*compressor, "Release time", 0.0f, 5000.0f, 10.0f));
    ASSERT_TRUE (setControl (*compressor, "Ratio", 1.0f, 100.0f, 20.0f));

    constexpr int keyOn = 200 * blockSize, keyOff = 400 * blockSize, total = 600 * blockSize;
    const auto render = [&]
    {
        auto options = fourChannels();
        options.sampleRate = rate;
        options.blockSize = blockSize;
        options.timeRange = { 0.0, total / rate };
        OfflineRenderer renderer (*h.edit, options);
        juce::AudioBuffer<float> out (4, total);
        for (int pos = 0; pos < total;)
        {
            key->level = pos >= keyOn && pos < keyOff ? keyLevel : 0.0f;
            pos += renderer.renderNextBlock (out, pos);
        }
        return out;
    };

    // Keyed: the pad keeps its level before and after the key and drops well below it while the
    // key plays (the key itself is heard on pair 1 only).
    compressor->setSidechainSourceID (keyTrack->getItemID());
    auto keyed = render();
    const float before = meanLevel (keyed, 0, keyOn - 50 * blockSize, keyOn);
    const float during = meanLevel (keyed, 0, keyOff - 100 * blockSize, keyOff);
    const float after = meanLevel (keyed, 0, total - 50 * blockSize, total);
    EXPECT_NEAR (before, padLevel, 0.01f);
    EXPECT_LT (during, 0.3f * padLevel) << "ducked while the key plays";
    EXPECT_NEAR (after, padLevel, 0.01f) << "released after the key";
    EXPECT_NEAR (meanLevel (keyed, 2, keyOn + blockSize, keyOff), keyLevel, 1.0e-4f);

    // Without the key the external detector hears silence: no ducking at all.
    compressor->setSidechainSourceID ({});
    auto unkeyed = render();
    EXPECT_NEAR (meanLevel (unkeyed, 0, keyOff - 100 * blockSize, keyOff), padLevel, 0.01f);
}

TEST (HostedLv2Sound, ACrossoverPlaysItsInputOnTheMainPairAndTheLowBandOnItsBandPair)
{
    HostedEdit h;
    const auto crossoverType = h.find (orvel::test::crossoverUri);
    if (! crossoverType)
        GTEST_SKIP() << "lsp-plugins-lv2 is not installed";

    // Inside a rack, as a split track plays it: pins 1/2 the main output, pins 3/4 band 0 (below
    // the lowest split, so a constant level passes it whole).
    auto* source = h.addSignalTrack (0.2f);
    auto* crossover = h.insertHosted (*source, *crossoverType, 1);
    ASSERT_NE (crossover, nullptr);
    EXPECT_EQ (crossover->getNumOutputChannels(), 18) << "main pair and eight band pairs";
    auto rack = RackType::createTypeToWrapPlugins ({ crossover }, *h.edit);
    ASSERT_NE (rack, nullptr);
    auto main = RackInstance::create (*rack);
    source->getPluginList().insertPlugin (main, 1);
    main->setInputPins (1, 2);
    main->setOutputPins (1, 2);
    main->setDryLevel (0.0f);
    main->setWetLevel (1.0f);

    auto* split = h.edit->insertNewAudioTrack();
    auto band = RackInstance::create (*rack);
    split->getPluginList().insertPlugin (band, 0);
    band->setInputPins (RackInstance::noPin, RackInstance::noPin);
    band->setOutputPins (3, 4);
    band->setDryLevel (0.0f);
    band->setWetLevel (1.0f);
    split->getOutput().setOutputByName ("waveout_1");

    auto options = fourChannels (0.5);
    options.sampleRate = rate;
    options.blockSize = blockSize;
    const auto out = OfflineRenderer::renderToBuffer (*h.edit, options);
    const int end = out.getNumSamples(), start = end / 2;
    for (int c : { 0, 1 })
        EXPECT_NEAR (meanLevel (out, c, start, end), 0.2f, 0.01f) << "main output channel " << c;
    for (int c : { 2, 3 })
        EXPECT_NEAR (meanLevel (out, c, start, end), 0.2f, 0.01f) << "band 0 channel " << c - 2;
}

} // namespace hostedLv2SoundTest
