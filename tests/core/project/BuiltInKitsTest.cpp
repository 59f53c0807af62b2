// Starting sounds of the formant voice, the drum synth and the drum sampler: the formant voice's
// presets with their lyrics, the drum synth's kits, and the sampler's default kit written from a
// factory folder the test brings.

#include "core/project/TestDrumFactoryFolder.h"
#include "base/LogLines.h"

#include "audio/OwnPluginTypes.h"
#include "audio/lorvas/LorvasPlugin.h"
#include "audio/quarro/QuarroPlugin.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/model/PluginList.h"
#include "engine/playback/MidiMessageArray.h"
#include "engine/playback/OfflineRenderer.h"
#include "engine/playback/RenderTestSupport.h"
#include "engine/plugins/PluginCache.h"
#include "engine/plugins/SamplerPlugin.h"

#include <gtest/gtest.h>

#include <set>

namespace orvel::test::builtInKitsTest
{
namespace
{
// A fixture object is built anew for every test, so each one starts with its own engine and edit.
// The tests make a plug-in by type id through the edit's plug-in cache, hand it to the free
// functions under test, and read the result back from the plug-in. Where an exact number of log
// lines matters, a count taken before the call is compared with one taken after it, so lines
// already in the log do not disturb the result.
struct BuiltInKitsTest : ::testing::Test
{
    // The body runs after t and edit are initialised. The registration has to come before the
    // first create call, because the "orvel_" type ids become known to the plug-in manager here.
    BuiltInKitsTest() { registerOwnPluginTypes (t.engine.getPluginManager()); }

    // A null result has two causes: the cache made no plug-in, which is reported here as a
    // failure, or the plug-in is of another class, which shows only in the caller's own check.
    template <typename PluginClass>
    juce::ReferenceCountedObjectPtr<PluginClass> create (const juce::String& type)
    {
        auto p = edit->getPluginCache().createNewPlugin (type, {});
        EXPECT_NE (p, nullptr) << type;
        // The cast of a null pointer is null again, so going on after a failed EXPECT does no
        // harm. The returned pointer takes its own reference before p gives up its one.
        return dynamic_cast<PluginClass*> (p.get());
    }

    // Declared before edit, whose initialiser calls t.newEdit(). Members are destroyed in reverse
    // order, so the edit also goes before its engine.
    engine::test::SoundTestEngine t;
    std::unique_ptr<engine::Edit> edit = t.newEdit();
};

// Searches the automatable parameters for an exact id. An unknown id fails the test and gives NAN,
// which is near no number, so the caller's EXPECT_NEAR fails as well instead of passing by chance.
float parameterOf (engine::Plugin& plugin, const juce::String& id)
{
    for (auto* p : plugin.getAutomatableParameters())
        if (p->getParameterID() == id)
            return p->getCurrentValue();
    ADD_FAILURE() << "no parameter " << id;
    return NAN;
}

//==============================================================================
TEST_F (BuiltInKitsTest, LorvasPresetsSetTheVoiceAndTheLyricsOfTheChosenState)
{
    auto voice = create<LorvasPlugin> ("orvel_lorvas");
    ASSERT_NE (voice, nullptr);
    // Makes state 1 available. The preset goes there while state 0 keeps the text it began with,
    // which shows that only the chosen state is written.
    voice->addLyricState();

    // The arguments are the plug-in, the preset's index and the index of the lyric state that
    // receives the text.
    applyLorvasPreset (voice.get(), 10, 1);
    EXPECT_EQ (voice->getStateLyrics (1), "ah_");
    EXPECT_EQ (voice->getStateSyllableCount (1), 1) << "one held syllable";
    EXPECT_EQ (voice->getStateLyrics (0), "la la la") << "other states keep their text";
    EXPECT_EQ (getLorvasPresetName (10), "Vowel Drone");

    // A telling row: settings and parameters both.
    applyLorvasPreset (voice.get(), 4, 0);
    EXPECT_EQ (voice->getStateLyrics (0), "[sh] [s] [h aa] [sh]");
    EXPECT_EQ (voice->get (LorvasSetting::voiceType), 4.0f);
    EXPECT_NEAR (parameterOf (*voice, "breathiness"), 0.8f, 1.0e-6f);
    EXPECT_NEAR (parameterOf (*voice, "reverbMix"), 0.35f, 1.0e-6f);
    EXPECT_EQ (voice->get (LorvasSetting::reverbEnabled), 1.0f);
    EXPECT_EQ (voice->get (LorvasSetting::chorusEnabled), 0.0f);
    EXPECT_EQ (voice->get (LorvasSetting::numVoices), 4.0f);

    // Outside the table, or another plug-in: nothing changes.
    const auto before = voice->createPatchTree().toXmlString();
    applyLorvasPreset (voice.get(), 12, 0);
    applyLorvasPreset (voice.get(), -1, 0);
    // The comparison takes in everything that the patch tree holds, so a change to a setting not
    // read above would show too.
    EXPECT_EQ (voice->createPatchTree().toXmlString(), before);
    auto drums = create<QuarroPlugin> ("orvel_quarro");
    applyLorvasPreset (drums.get(), 0, 0);
    // A plug-in of another class gives -1, which cannot be mistaken for a preset, as those count
    // from 0.
    EXPECT_EQ (loadRandomLorvasPreset (drums.get()), -1);
}

TEST_F (BuiltInKitsTest, ANewVoiceGetsARandomPresetsLyricsInStateZero)
{
    std::set<int> chosen;
    // Thirty fresh voices make it all but certain that an even random choice hits at least two
    // presets, so a choice that is stuck on one of them is noticed below.
    for (int i = 0; i < 30; ++i)
    {
        auto voice = create<LorvasPlugin> ("orvel_lorvas");
        const int index = loadRandomLorvasPreset (voice.get());
        // An ASSERT, because the index is used for the lookup of the lyrics right after.
        ASSERT_TRUE (juce::isPositiveAndBelow (index, numLorvasPresets));
        EXPECT_EQ (voice->getStateLyrics (0), getLorvasPresetLyrics (index));
        chosen.insert (index);
    }
    EXPECT_GT (chosen.size(), 1u);
    // The set is ordered, so this is the lowest index chosen. The same preset may have come up
    // several times, hence "at least one" and no exact count.
    EXPECT_GE (countLogLines ("INFO", "Lorvas: Loaded preset '" + getLorvasPresetName (*chosen.begin()) + "'"), 1);
}

//==============================================================================
TEST_F (BuiltInKitsTest, TheDefaultKitNamesAndTunesEveryChannel)
{
    auto drums = create<QuarroPlugin> ("orvel_quarro");
    ASSERT_NE (drums, nullptr);
    const int logged = countLogLines ("INFO", "Quarro: Loaded default kit preset");
    EXPECT_TRUE (loadDefaultQuarroKit (drums.get()));
    EXPECT_EQ (countLogLines ("INFO", "Quarro: Loaded default kit preset"), logged + 1);

    // In channel order, with indices from 0. The parameter ids below count from 1 instead:
    // "ch2Tune" belongs to channel 1, the Snare, and "ch8Level" to channel 7, the Ride.
    const char* names[] = { "Kick", "Snare", "Closed HH", "Open HH", "Clap", "Tom", "Crash", "Ride" };
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ (drums->getChannelName (c), names[c]);
    EXPECT_NEAR (parameterOf (*drums, "masterLevel"), 0.6f, 1.0e-6f);
    EXPECT_NEAR (drums->getChannelSetting (0, "drive"), 0.3, 1.0e-6);
    EXPECT_EQ (drums->getChannelSetting (1, "waveShape"), 1.0);
    EXPECT_NEAR (parameterOf (*drums, "ch2Tune"), 7.0f, 1.0e-6f);
    EXPECT_NEAR (drums->getChannelSetting (2, "decay"), 0.05, 1.0e-6);
    EXPECT_NEAR (drums->getChannelSetting (4, "noiseColor"), 6000.0, 1.0e-3);
    EXPECT_NEAR (parameterOf (*drums, "ch6Tune"), -5.0f, 1.0e-6f);
    EXPECT_NEAR (drums->getChannelSetting (6, "decay"), 1.5, 1.0e-6);
    EXPECT_NEAR (parameterOf (*drums, "ch8Level"), 0.5f, 1.0e-6f);

    // Without a plug-in the loader reports false.
    EXPECT_FALSE (loadDefaultQuarroKit (nullptr));
}

TEST_F (BuiltInKitsTest, OtherKitsRenameChannelsAndIndicesOutsideChangeNothing)
{
    auto drums = create<QuarroPlugin> ("orvel_quarro");
    applyQuarroKitPreset (drums.get(), 1);
    EXPECT_EQ (drums->getChannelName (6), "Cowbell");
    EXPECT_EQ (drums->getChannelName (7), "Clave");
    EXPECT_EQ (getQuarroKitName (1), "808 Classic");

    // Goes onto the same plug-in that already carries kit 1, so the values below must have
    // replaced those of the earlier kit.
    applyQuarroKitPreset (drums.get(), 4);
    EXPECT_EQ (getQuarroKitName (4), "Industrial");
    EXPECT_NEAR (parameterOf (*drums, "masterLevel"), 0.5f, 1.0e-6f);
    // Industrial's Kick: 2, -5, 0.15, 0.1, 3000, 0.001, 0.02, 0.7, 1000, 0.3, 0.8, 0.9, 0.
    const std::pair<const char*, double> kick[] = { { "waveShape", 2 },    { "pitchDecay", 0.15 }, { "noiseLevel", 0.1 },
                                                     { "noiseColor", 3000 }, { "attack", 0.001 },   { "hold", 0.02 },
                                                     { "decay", 0.7 },       { "filterCutoff", 1000 }, { "filterReso", 0.3 },
                                                     { "drive", 0.8 } };
    // Ten numbers of the row are channel settings and are read here. The second, -5, is the tune
    // and the twelfth, 0.9, the level; both are automatable parameters, so parameterOf reads them
    // below.
    for (const auto& [key, value] : kick)
        EXPECT_NEAR (drums->getChannelSetting (0, key), value, 1.0e-4) << key;
    EXPECT_NEAR (parameterOf (*drums, "ch1Tune"), -5.0f, 1.0e-6f);
    EXPECT_NEAR (parameterOf (*drums, "ch1Level"), 0.9f, 1.0e-6f);

    const auto before = drums->createPatchTree().toXmlString();
    applyQuarroKitPreset (drums.get(), 8);
    applyQuarroKitPreset (drums.get(), -1);
    EXPECT_EQ (drums->createPatchTree().toXmlString(), before);
    // The name lookup accepts an index outside the table as well and gives an empty name.
    EXPECT_EQ (getQuarroKitName (8), "");
}

TEST_F (BuiltInKitsTest, EveryDrumOfEveryKitSoundsWithoutClipping)
{
    for (int kit = 0; kit < numQuarroKits; ++kit)
        for (int note : { 36, 38, 39, 42, 45, 46, 49, 51 })
        {
            SCOPED_TRACE (getQuarroKitName (kit) + " note " + juce::String (note));
            // A new synth for each pair of kit and note, so the tail of one drum cannot add to the
            // peak of the next.
            auto drums = create<QuarroPlugin> ("orvel_quarro");
            applyQuarroKitPreset (drums.get(), kit);
            engine::PluginInitialisationInfo info;
            info.sampleRate = 44100.0;
            info.blockSizeSamples = 512;
            drums->initialise (info);

            engine::MidiMessageArray midi;
            midi.reserve (4);
            // Full velocity at the very start of the first block, so the upper limit is tested
            // with the hardest hit.
            midi.addMidiMessage (juce::MidiMessage::noteOn (10, note, (juce::uint8) 127), 0.0);
            juce::AudioBuffer<float> block (2, 512);
            float peak = 0.0f;
            // 60 blocks of 512 samples are 30720 samples, about 0.7 s at 44100 Hz.
            for (int b = 0; b < 60; ++b)
            {
                engine::PluginRenderContext rc;
                rc.destBuffer = &block;
                rc.bufferNumSamples = 512;
                rc.bufferForMidiMessages = &midi;
                drums->applyToBuffer (rc);
                // The buffer is passed in again for the next block. Without the clearing, the note
                // would start anew in each of the 60 blocks.
                midi.clear();
                // Keeps the largest value of both channels over all blocks so far.
                peak = juce::jmax (peak, block.getMagnitude (0, 0, 512), block.getMagnitude (1, 0, 512));
            }
            EXPECT_TRUE (std::isfinite (peak));
            EXPECT_GT (peak, 0.02f);
            EXPECT_LT (peak, 1.0f);
        }
}

//==============================================================================
TEST_F (BuiltInKitsTest, TheSamplerKitIsEightFactorySamplesOnTheirNotesAtMinusSixDecibels)
{
    // Has to exist before the kit is configured, as the kit's samples come from the folder it
    // brings.
    TestDrumFactoryFolder factory;
    auto sampler = create<engine::SamplerPlugin> ("sampler");
    ASSERT_NE (sampler, nullptr);
    const int logged = countLogLines ("INFO", "Pettor: Default drum kit configured with 8 samples");

    // The result is the number of samples that were loaded.
    EXPECT_EQ (configureDefaultPettorKit (sampler.get()), 8);
    EXPECT_EQ (countLogLines ("INFO", "Pettor: Default drum kit configured with 8 samples"), logged + 1);

    const auto folder = factory.kitFolder();
    EXPECT_TRUE (folder.getParentDirectory().getFullPathName().endsWith ("/orvel")) << "in the per-user root";
    EXPECT_EQ (folder.getFileName(), "OrvelPettor");
    const char* names[] = { "Kick", "Snare", "Closed HH", "Open HH", "Clap", "Low Tom", "Crash", "Ride" };
    // Parallel to names, one entry per slot. The notes do not rise with the slots: slot 4, the
    // Clap, is on 39, after the Open HH on 46.
    const int notes[] = { 36, 38, 42, 46, 39, 45, 49, 51 };
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 8);
    ASSERT_EQ (sampler->getNumSounds(), 8);
    for (int slot = 0; slot < 8; ++slot)
    {
        SCOPED_TRACE (names[slot]);
        const auto file = folder.getChildFile (juce::String (names[slot]) + ".wav");
        juce::MemoryBlock written;
        ASSERT_TRUE (file.loadFileAsData (written));
        // The kit file must be a byte-for-byte copy of the factory's sample for this slot.
        EXPECT_TRUE (written == TestDrumFactoryFolder::sampleBytes (slot));
        EXPECT_EQ (sampler->getSoundSource (slot), file.getFullPathName());
        EXPECT_EQ (sampler->getSoundName (slot), names[slot]);
        EXPECT_EQ (sampler->getKeyNote (slot), notes[slot]);
        // Lowest and highest key equal the key note, so a sample answers to one note only: the
        // Kick sounds on 36 and stays silent on 37, as the render test at the end of the file
        // checks.
        EXPECT_EQ (sampler->getMinKey (slot), notes[slot]);
        EXPECT_EQ (sampler->getMaxKey (slot), notes[slot]);
        EXPECT_FLOAT_EQ (sampler->getSoundGainDb (slot), -6.0f);
        EXPECT_FLOAT_EQ (sampler->getSoundPan (slot), 0.0f);
        EXPECT_FALSE (sampler->isSoundOpenEnded (slot));
        // getSibling counts from the first SOUND child, with 0 giving that child itself. This
        // reaches the right slot as long as the SOUND children follow one another in the state.
        // The length is in seconds.
        EXPECT_NEAR ((double) sampler->state.getChildWithName ("SOUND").getSibling (slot)["length"],
                     TestDrumFactoryFolder::sampleSeconds (slot), 1.0e-6);
    }
}

TEST_F (BuiltInKitsTest, AnEqualKitFileIsReusedAndAnotherOfTheSameSizeIsReplaced)
{
    TestDrumFactoryFolder factory;
    const auto kick = TestDrumFactoryFolder::sampleBytes (0);
    const auto folder = factory.kitFolder();
    ASSERT_TRUE (folder.createDirectory());

    // Kick.wav: the same bytes, dated long ago. Snare.wav: as many bytes, but another sound.
    const auto kickFile = folder.getChildFile ("Kick.wav");
    ASSERT_TRUE (kickFile.replaceWithData (kick.getData(), kick.getSize()));
    // JUCE counts months from 0, so this is the first of January.
    const juce::Time longAgo (2001, 0, 1, 0, 0);
    // Set after the data is written, because writing gives the file a new time. If the kit code
    // wrote the file again, this old date would be lost.
    ASSERT_TRUE (kickFile.setLastModificationTime (longAgo));
    auto other = TestDrumFactoryFolder::sampleBytes (1);
    // An XOR with a non-zero value is sure to change the byte while the size stays. It sits near
    // the end, so comparing only the size or the beginning of the file would not find the
    // difference.
    static_cast<char*> (other.getData())[other.getSize() - 2] ^= 0x55;
    const auto snareFile = folder.getChildFile ("Snare.wav");
    ASSERT_TRUE (snareFile.replaceWithData (other.getData(), other.getSize()));

    auto sampler = create<engine::SamplerPlugin> ("sampler");
    EXPECT_EQ (configureDefaultPettorKit (sampler.get()), 8);
    // Compared in whole seconds, since a file system may store times more coarsely than in
    // milliseconds.
    EXPECT_EQ (kickFile.getLastModificationTime().toMilliseconds() / 1000, longAgo.toMilliseconds() / 1000) << "not rewritten";
    juce::MemoryBlock snare;
    ASSERT_TRUE (snareFile.loadFileAsData (snare));
    EXPECT_TRUE (snare == TestDrumFactoryFolder::sampleBytes (1)) << "equal size is no proof of equal content";
}

TEST_F (BuiltInKitsTest, AMissingFactorySampleSkipsItsSlotAndTheRealCountIsLogged)
{
    TestDrumFactoryFolder factory;
    // Slot 4 is the Clap, the name expected in the error line.
    ASSERT_TRUE (factory.sampleFile (4).deleteFile());
    const int missing = countLogLines ("ERROR", "Pettor: missing factory sample for Clap");
    // A short kit is logged as a warning with the real number, while the full kit of eight gets an
    // INFO line.
    const int warned = countLogLines ("WARN", "Pettor: Default drum kit configured with 7 samples");

    auto sampler = create<engine::SamplerPlugin> ("sampler");
    EXPECT_EQ (configureDefaultPettorKit (sampler.get()), 7);
    EXPECT_EQ (countLogLines ("ERROR", "Pettor: missing factory sample for Clap"), missing + 1);
    EXPECT_EQ (countLogLines ("WARN", "Pettor: Default drum kit configured with 7 samples"), warned + 1);
    ASSERT_EQ (sampler->getNumSounds(), 7);
    // The sampler keeps no gap for the missing sample: the Low Tom moves from 5 to 4 and takes its
    // note 45 along.
    EXPECT_EQ (sampler->getSoundName (4), "Low Tom");
    EXPECT_EQ (sampler->getKeyNote (4), 45);

    // Not a sampler: nothing happens.
    auto drums = create<QuarroPlugin> ("orvel_quarro");
    EXPECT_EQ (configureDefaultPettorKit (drums.get()), -1);
}

TEST_F (BuiltInKitsTest, ARestoredSamplerHasOnlyItsSoundsRepointed)
{
    TestDrumFactoryFolder factory;
    auto sampler = create<engine::SamplerPlugin> ("sampler");
    // addSound returns an error text, so an empty one means success, even though these paths lead
    // to no file. All three sounds get a gain of -3 dB, unlike the default kit's -6, so a reset
    // would be seen.
    for (const char* name : { "a", "b", "c" })
        ASSERT_EQ (sampler->addSound ("/nowhere/" + juce::String (name) + ".wav", name, 0.0, 0.5, -3.0f), "");
    // Key note 60 differs from the default Snare's 38, so the check below can tell a kept note
    // from a newly assigned one.
    sampler->setSoundParams (1, 60, 50, 70);

    // Sounds are matched with kit files by their position: "a" becomes Kick, "b" Snare and "c"
    // Closed HH.
    EXPECT_EQ (restorePettorKitFiles (sampler.get()), 3);
    ASSERT_EQ (sampler->getNumSounds(), 3);
    const char* names[] = { "Kick", "Snare", "Closed HH" };
    for (int slot = 0; slot < 3; ++slot)
    {
        EXPECT_EQ (sampler->getSoundName (slot), names[slot]);
        EXPECT_EQ (sampler->getSoundSource (slot), factory.kitFolder().getChildFile (juce::String (names[slot]) + ".wav").getFullPathName());
        EXPECT_FLOAT_EQ (sampler->getSoundGainDb (slot), -3.0f) << "gains stay as restored";
    }
    EXPECT_EQ (sampler->getKeyNote (1), 60) << "notes stay as restored";
    // Files are written just for the slots in use, and the sampler is not filled up to eight
    // sounds.
    EXPECT_EQ (factory.kitFolder().getNumberOfChildFiles (juce::File::findFiles), 3);

    auto empty = create<engine::SamplerPlugin> ("sampler");
    EXPECT_EQ (restorePettorKitFiles (empty.get()), 0);
    EXPECT_EQ (empty->getNumSounds(), 0);
}

TEST_F (BuiltInKitsTest, TheKitPlaysItsSampleOnItsNote)
{
    TestDrumFactoryFolder factory;
    edit->ensureNumberOfAudioTracks (1);
    auto* track = edit->getAudioTracks().getFirst();
    auto sampler = create<engine::SamplerPlugin> ("sampler");
    ASSERT_TRUE (track->getPluginList().insertPlugin (sampler.get(), 0, nullptr));
    ASSERT_EQ (configureDefaultPettorKit (sampler.get()), 8);
    sampler->updateSoundsNow();

    auto render = [&] { return engine::OfflineRenderer::renderToBuffer (*edit, engine::test::renderOptions (0.5)); };
    track->injectLiveMidiMessage (juce::MidiMessage::noteOn (10, 37, (juce::uint8) 127));
    // The note has been injected before the render. No sample covers note 37, so the result must
    // be exactly zero and not merely quiet.
    const auto silent = render();
    EXPECT_EQ (silent.getMagnitude (0, 0, silent.getNumSamples()), 0.0f) << "no sound on note 37";

    track->injectLiveMidiMessage (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 127));
    const auto kick = render();
    EXPECT_GT (kick.getMagnitude (0, 0, kick.getNumSamples()), 0.05f);
    // A gain of -6 dB is a factor of about 0.501, so the sample's peak of 0.5 becomes about 0.25.
    // The limits of 0.05 and 0.5 leave room around that for the rest of the track's signal path.
    EXPECT_LT (kick.getMagnitude (0, 0, kick.getNumSamples()), 0.5f) << "the sample's 0.5 peak, 6 dB down";
}

} // namespace
} // namespace orvel::test::builtInKitsTest
