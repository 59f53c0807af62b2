/*
 * Checks a granular sample node from its defaults through loading, saving and restoring to the
 * sound its audio makes in a player. Every test runs on a temporary folder that holds its sample
 * store, its source files and its waves folder. A node gets audio by loading a sine written on the
 * spot or by restoring a saved tree, and hands it on as a snapshot. The rendering helper gives
 * that snapshot to a real player plugin and reports the loudest sample, which tells silence from
 * sound.
 */
#include "TestSupport.h"
#include "audio/instruments/GranularPlugin.h"
#include "audio/OwnPluginTestSupport.h"
#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/samples/SampleAudioFiles.h"
#include "base/ScopedWavesFolder.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <limits>

namespace granularTest
{

using namespace orvel;
using orvel::test::ScopedEnv;
using orvel::test::TempFolder;

namespace
{
/** A private sample store and waves folder for each test. */
struct GranularFixture : testing::Test
{
    // Declared first because the two members below build their paths from it. Members are
    // destroyed in reverse, so the environment override is undone before the folder goes.
    TempFolder folder;
    ScopedEnv storeDir { "ORVEL_SAMPLE_STORE_DIR", (folder / "store").getFullPathName() };
    juce::File waves = folder / "waves";

    std::unique_ptr<Granular> makeGranular (const juce::File& wavesFolder) const
    {
        auto g = std::make_unique<Granular>();
        g->wavesFolder = wavesFolder.getFullPathName();
        return g;
    }

    /** Through XML, as a project file holds it, and the node factory. */
    std::unique_ptr<Granular> reopen (const juce::ValueTree& saved, const juce::File& wavesFolder) const
    {
        // The trip through text turns every property into a string, so the restore also has to
        // read its numbers back from text.
        const auto tree = juce::ValueTree::fromXml (saved.toXmlString());
        // The factory creates and restores the node in one call, leaving no chance to set its own
        // folder first. The process-wide one is therefore replaced until this function returns.
        const ScopedWavesFolder scoped (wavesFolder);
        auto node = CompositionNode::createFromState (tree);
        auto* granular = dynamic_cast<Granular*> (node.get());
        if (granular == nullptr)
            return {};
        // Ownership moves over after the cast has succeeded. On the early return above, node still
        // owns the object and deletes it.
        node.release();
        return std::unique_ptr<Granular> (granular);
    }

    juce::File writeSine (const juce::String& path, int channels, int numSamples, double rate) const
    {
        const auto file = folder / path;
        EXPECT_TRUE (orvel::test::writeAudioFile (file, orvel::test::sineBuffer (channels, numSamples, rate, 440.0, 0.5f), rate));
        return file;
    }
};

/** Renders blocks of the player with the node's snapshot, in the given mode, playing. */
float renderPeak (const std::shared_ptr<const NodeAudioSnapshot>& snapshot, int mode, bool withNote)
{
    orvel::test::OwnPluginTestEngine t;
    auto edit = t.newEdit();
    juce::ReferenceCountedObjectPtr<GranularPlugin> player (
        dynamic_cast<GranularPlugin*> (edit->getPluginCache().createNewPlugin (GranularPlugin::xmlTypeName).get()));
    engine::PluginInitialisationInfo info;
    info.sampleRate = 44100.0;
    info.blockSizeSamples = 512;
    player->initialise (info);
    player->setAudioSnapshot (snapshot);
    player->setMode (mode);
    player->setPlaying (true);

    juce::AudioBuffer<float> buffer (2, 512);
    engine::MidiMessageArray midi;
    midi.reserve (8);
    if (withNote)
        midi.addMidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0.0);
    float peak = 0.0f;
    for (int i = 0; i < 40; ++i)
    {
        engine::PluginRenderContext rc;
        rc.destBuffer = &buffer;
        rc.bufferNumSamples = 512;
        rc.bufferForMidiMessages = &midi;
        player->applyToBuffer (rc);
        // The note goes in with the first block alone. Left in the array, it would start again in
        // each of the 40 blocks.
        midi.clear();
        peak = std::max (peak, buffer.getMagnitude (0, 512));
    }
    return peak;
}
} // namespace

TEST_F (GranularFixture, AFreshNodeHasItsParametersAndNoAudioAndItsPlayerStaysSilent)
{
    Granular g;
    EXPECT_EQ (g.getNodeType(), 16);
    EXPECT_EQ (g.name, "Granular");
    EXPECT_EQ (g.granularMode.load(), 0);
    EXPECT_EQ (g.envelopeType.load(), 0);

    struct Row
    {
        const char* id;
        const char* displayName;
        float minimum, maximum, defaultValue;
    };
    const Row rows[] = {
        { "position", "Position", 0.0f, 1.0f, 0.5f },      { "grainSize", "Grain Size", 10.0f, 500.0f, 80.0f },
        { "density", "Density", 0.5f, 100.0f, 10.0f },     { "scatter", "Scatter", 0.0f, 1.0f, 0.1f },
        { "pitch", "Pitch", -24.0f, 24.0f, 0.0f },         { "panSpread", "Pan Spread", 0.0f, 1.0f, 0.5f },
        { "reverseProb", "Reverse", 0.0f, 1.0f, 0.0f },    { "gain", "Gain", 0.0f, 2.0f, 1.0f },
    };
    // Fatal, because the loop below steps through rows with its own counter and would run past the
    // table if the node had more parameters.
    ASSERT_EQ (g.getParameters().size(), std::size (rows));
    size_t i = 0;
    for (const auto& p : g.getParameters())
    {
        const auto& row = rows[i++];
        SCOPED_TRACE (row.id);
        EXPECT_EQ (p.id, row.id);
        EXPECT_EQ (p.displayName, row.displayName);
        EXPECT_FLOAT_EQ (p.minimum, row.minimum);
        EXPECT_FLOAT_EQ (p.maximum, row.maximum);
        EXPECT_FLOAT_EQ (p.getValue(), row.defaultValue);
    }

    const auto snapshot = g.getAudioSnapshot();
    ASSERT_NE (snapshot, nullptr);
    EXPECT_EQ (snapshot->getNumSamples(), 0);
    EXPECT_EQ (g.getAudioBuffer()->getNumSamples(), 0);
    // Each mode gets what sets it off, nothing for free-running and a note for the other, so the
    // silence comes from the missing audio and not from a missing trigger.
    EXPECT_EQ (renderPeak (snapshot, 0, false), 0.0f) << "free-running without audio";
    EXPECT_EQ (renderPeak (snapshot, 1, true), 0.0f) << "a note without audio";
}

TEST_F (GranularFixture, LoadingAFileIssuesItsAudioAndKeepsTheNodesName)
{
    auto g = makeGranular (waves);
    g->name = "Cloud";
    g->loadAudioFile (writeSine ("src/pad.wav", 2, 22050, 48000.0));

    EXPECT_EQ (g->name, "Cloud");
    // The count matches the file although its rate is 48000 Hz and the player runs at 44100 Hz:
    // loading doesn't resample.
    EXPECT_EQ (g->getAudioBuffer()->getNumSamples(), 22050);
    EXPECT_DOUBLE_EQ (g->sample.audioSampleRate, 48000.0);
    EXPECT_EQ (g->sample.numChannels, 2);
    const auto snapshot = g->getAudioSnapshot();
    EXPECT_EQ (snapshot->getNumSamples(), 22050);
    EXPECT_EQ (snapshot->sampleRate, 48000.0);
    EXPECT_TRUE (snapshot->sliceStarts.empty());
    EXPECT_EQ (snapshot->activeSliceMask, nullptr);
    EXPECT_TRUE (g->sample.storedFile.isAChildOf (waves));

    // 0.05 is a tenth of the sine's level of 0.5, enough to prove sound without fixing how loud
    // overlapping grains add up.
    EXPECT_GT (renderPeak (snapshot, 0, false), 0.05f) << "free-running grains sound once there is audio";
    EXPECT_GT (renderPeak (snapshot, 1, true), 0.05f);

    // A failed load changes nothing.
    g->loadAudioFile (folder / "missing.wav");
    EXPECT_EQ (g->getAudioBuffer()->getNumSamples(), 22050);
    EXPECT_EQ (g->name, "Cloud");
}

TEST_F (GranularFixture, SettingsAndAudioSurviveSaveFactoryAndRestore)
{
    auto g = makeGranular (waves);
    g->loadAudioFile (writeSine ("src/voice.wav", 1, 12000, 32000.0));
    // Mode, envelope, grain size and pitch all differ from their defaults (0, 0, 80 and 0), so a
    // value lost on the way shows up as a failure.
    g->granularMode = Granular::midiTriggered;
    g->envelopeType = 2;
    g->setParameterValue ("grainSize", 250.0f);
    g->setParameterValue ("pitch", -5.0f);

    const auto saved = g->saveState();
    EXPECT_EQ (saved["nodeType"].toString(), "Granular");
    EXPECT_FALSE (saved.hasProperty ("length"));
    EXPECT_FALSE (saved.hasProperty ("lengthInSeconds"));

    // The second folder starts empty, so the restore can't find a copy of the file waiting in it.
    auto r = reopen (saved, folder / "reopened");
    ASSERT_NE (r, nullptr);
    EXPECT_EQ (r->granularMode.load(), 1);
    EXPECT_EQ (r->envelopeType.load(), 2);
    EXPECT_FLOAT_EQ (r->findParameter ("grainSize")->getValue(), 250.0f);
    EXPECT_FLOAT_EQ (r->findParameter ("pitch")->getValue(), -5.0f);
    EXPECT_DOUBLE_EQ (r->sample.audioSampleRate, 32000.0);
    EXPECT_EQ (r->sample.numChannels, 1);
    const auto a = g->getAudioBuffer();
    const auto b = r->getAudioBuffer();
    ASSERT_EQ (b->getNumSamples(), 12000);
    // First, inner and last sample; the fatal length check above keeps index 11999 inside the
    // buffer.
    for (int i : { 0, 1234, 11999 })
        EXPECT_FLOAT_EQ (b->getSample (0, i), a->getSample (0, i));
    EXPECT_EQ (r->getAudioSnapshot()->getNumSamples(), 12000);
    EXPECT_EQ (r->getAudioSnapshot()->sampleRate, 32000.0);
    EXPECT_EQ (r->saveState()["granularMode"], saved["granularMode"]);
}

TEST_F (GranularFixture, MissingOrWildKeysAreReadSafely)
{
    // Without "granularMode" and "envelopeType": free-running grains with a Hann envelope.
    auto g = makeGranular (waves);
    // Moved off the defaults first, so the zeros below prove that a missing key resets the value
    // rather than leaving the old one.
    g->granularMode = Granular::midiTriggered;
    g->envelopeType = 1;
    auto tree = Granular().saveState();
    tree.removeProperty ("granularMode", nullptr);
    tree.removeProperty ("envelopeType", nullptr);
    g->restoreState (tree);
    EXPECT_EQ (g->granularMode.load(), 0);
    EXPECT_EQ (g->envelopeType.load(), 0);

    // Numbers that are no numbers fall back; a rate that is not usable reads as 44100 Hz;
    // a preset wave leaves the audio to the wave library.
    auto wild = Granular().saveState();
    wild.setProperty ("audioSampleRate", std::numeric_limits<double>::quiet_NaN(), nullptr);
    // Text with no leading digits reads as the number 0, which is free-running mode.
    wild.setProperty ("granularMode", "often", nullptr);
    wild.setProperty ("envelopeType", 99, nullptr);
    wild.setProperty ("presetWaveId", "wave-7", nullptr);
    Granular w;
    w.restoreState (wild);
    EXPECT_DOUBLE_EQ (w.sample.audioSampleRate, 44100.0);
    EXPECT_EQ (w.granularMode.load(), 0);
    EXPECT_EQ (w.envelopeType.load(), 99) << "kept as saved: the player plays it flat";
    EXPECT_EQ (w.sample.presetWaveId, "wave-7");
    EXPECT_EQ (w.getAudioBuffer()->getNumSamples(), 0);
}

TEST_F (GranularFixture, NoteOnsCountAsActivityAndResetClearsIt)
{
    Granular g;
    NoteEvent on;
    on.isNoteOn = true;
    NoteEvent off;
    off.isNoteOn = false;
    g.countNoteActivity (on);
    // Two note-ons with a note-off between them have to give 2, not 3.
    g.countNoteActivity (off);
    g.countNoteActivity (on);
    EXPECT_EQ (g.getActivityCount(), 2);
    g.reset();
    EXPECT_EQ (g.getActivityCount(), 0);
}

} // namespace granularTest
