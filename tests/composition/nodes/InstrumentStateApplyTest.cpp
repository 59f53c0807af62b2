// A built-in Plugin node's saved settings copied onto its engine plug-in: the four-oscillator
// synth's and the wavetable synth's defaults for missing keys, the effects' two key spellings and
// the drum sampler's default kit and custom samples in files of the node's own.

#include "core/project/TestDrumFactoryFolder.h"

#include "audio/OwnPluginTypes.h"
#include "audio/instruments/TidwelPlugin.h"
#include "audio/quarro/QuarroPlugin.h"
#include "composition/nodes/BuiltInInstrumentGlue.h"
#include "composition/nodes/PluginNode.h"
#include "engine/model/AutomationCurve.h"
#include "engine/model/Edit.h"
#include "engine/playback/RenderTestSupport.h"
#include "engine/plugins/FourOscPlugin.h"
#include "engine/plugins/PluginCache.h"
#include "engine/plugins/effects/ReverbPlugin.h"
#include "engine/plugins/SamplerPlugin.h"

#include <gtest/gtest.h>

namespace orvel::test::instrumentStateApplyTest
{
namespace
{
// Gives each test its own engine and edit. A test usually creates a plug-in, moves it away from
// its defaults, wraps it with nodeWith in a node that carries a hand-made patch, then calls
// applyInstrumentStateToPlugin and reads the plug-in back.
struct InstrumentStateApply : ::testing::Test
{
    // The members below are already built when this body runs, so the engine exists. Registration
    // has to come before create is asked for one of the program's own types, such as
    // "orvel_tidwel".
    InstrumentStateApply() { registerOwnPluginTypes (t.engine.getPluginManager()); }

    engine::Plugin::Ptr create (const juce::String& type) { return edit->getPluginCache().createNewPlugin (type, {}); }

    /** A node of that built-in id, restored from a saved tree that carries the given children,
        holding the plug-in. */
    std::unique_ptr<PluginNode> nodeWith (const juce::String& id, const engine::Plugin::Ptr& plugin,
                                          std::initializer_list<juce::ValueTree> children)
    {
        // The tree comes from a real saveState, so it has the node's usual keys and only the added
        // children differ. The plug-in is set after the restore, and the tests start the copying
        // of settings themselves.
        PluginNode source;
        source.internalType = id;
        auto tree = source.saveState();
        for (const auto& child : children)
            tree.appendChild (child.createCopy(), nullptr);
        auto node = std::make_unique<PluginNode>();
        node->restoreState (tree);
        node->setPlugin (plugin);
        return node;
    }

    engine::test::SoundTestEngine t;
    // Declared after the engine it is made from, so it is destroyed first.
    std::unique_ptr<engine::Edit> edit = t.newEdit();
};

// Builds the tree from slot, name and data as given, without checks, so a test can name a slot
// twice, go past the last sound or pass data that cannot be decoded.
juce::ValueTree customSamples (std::initializer_list<std::tuple<int, juce::String, juce::String>> samples)
{
    juce::ValueTree tree ("CustomSamples");
    for (const auto& [slot, name, data] : samples)
    {
        juce::ValueTree s ("Sample");
        s.setProperty ("slot", slot, nullptr);
        s.setProperty ("name", name, nullptr);
        s.setProperty ("data", data, nullptr);
        tree.appendChild (s, nullptr);
    }
    return tree;
}

// JUCE's own text form: the byte count, a dot, then the encoded bytes. The damaged samples further
// down give counts that do not fit their data.
juce::String base64Of (const juce::MemoryBlock& bytes) { return bytes.toBase64Encoding(); }

// A file that cannot be read gives an empty block, so comparing it with real sample bytes fails
// instead of passing unnoticed.
juce::MemoryBlock contentOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

//==============================================================================
TEST_F (InstrumentStateApply, TwoOscillatorChildrenSetTheFirstTwoAndMissingKeysTakeDefaults)
{
    auto plugin = create ("4osc");
    auto* synth = dynamic_cast<engine::FourOscPlugin*> (plugin.get());
    ASSERT_NE (synth, nullptr);
    // All four oscillators start away from their defaults, so that a value reset to its default
    // can be told from one that was never touched.
    for (int i = 0; i < 4; ++i)
    {
        synth->setWaveShape (i, engine::FourOscPlugin::waveTriangle);
        synth->oscLevel[i]->setParameter (-20.0f, juce::sendNotificationSync);
        synth->oscTune[i]->setParameter (5.0f, juce::sendNotificationSync);
    }
    synth->filterFreq->setParameter (100.0f, juce::sendNotificationSync);
    synth->setVoiceMode (engine::FourOscPlugin::voiceMono);

    juce::ValueTree patch ("AmbrelPatch");
    // "Osc" children are matched to oscillators by position. The first has no tune and the second
    // no level or wave shape, so each also shows what a missing key does.
    juce::ValueTree first ("Osc"), second ("Osc");
    first.setProperty ("waveShape", engine::FourOscPlugin::waveSaw, nullptr);
    first.setProperty ("level", -3.0, nullptr);
    second.setProperty ("tune", 7.0, nullptr);
    patch.appendChild (first, nullptr);
    patch.appendChild (second, nullptr);
    patch.setProperty ("ampSustain", 40.0, nullptr);

    auto node = nodeWith ("ambrel", plugin, { patch });
    applyInstrumentStateToPlugin (*node);

    EXPECT_EQ (synth->getWaveShape (0), engine::FourOscPlugin::waveSaw);
    EXPECT_FLOAT_EQ (synth->oscLevel[0]->getCurrentValue(), -3.0f);
    EXPECT_FLOAT_EQ (synth->oscTune[0]->getCurrentValue(), 0.0f);
    EXPECT_FLOAT_EQ (synth->oscPulseWidth[0]->getCurrentValue(), 0.5f);
    // A missing wave shape switches the oscillator off, although it was a triangle before.
    EXPECT_EQ (synth->getWaveShape (1), engine::FourOscPlugin::waveOff);
    EXPECT_FLOAT_EQ (synth->oscTune[1]->getCurrentValue(), 7.0f);
    EXPECT_FLOAT_EQ (synth->oscLevel[1]->getCurrentValue(), 0.0f);
    // Oscillators without an "Osc" child of their own are left alone and keep the triangle, -20
    // and 5 set at the start. Only a key missing inside an existing child takes a default.
    for (int i : { 2, 3 })
    {
        EXPECT_EQ (synth->getWaveShape (i), engine::FourOscPlugin::waveTriangle) << i;
        EXPECT_FLOAT_EQ (synth->oscLevel[i]->getCurrentValue(), -20.0f) << i;
        EXPECT_FLOAT_EQ (synth->oscTune[i]->getCurrentValue(), 5.0f) << i;
    }
    EXPECT_FLOAT_EQ (synth->ampSustain->getCurrentValue(), 40.0f);
    // Keys missing from the patch itself are reset too: the 100 set above becomes 69, and the mono
    // voice mode becomes poly again.
    EXPECT_FLOAT_EQ (synth->filterFreq->getCurrentValue(), 69.0f);
    EXPECT_FLOAT_EQ (synth->masterLevel->getCurrentValue(), -6.0f);
    EXPECT_EQ (synth->getFilterType(), 0);
    EXPECT_EQ (synth->getVoiceMode(), engine::FourOscPlugin::voicePoly);
    EXPECT_EQ (synth->getNumVoices(), 8);
}

// What the user set, not what automation plays at the moment, is what the patch keeps.
TEST_F (InstrumentStateApply, AmbrelPatchKeepsTheSetValueWhileAutomationPlaysAnother)
{
    auto plugin = create ("4osc");
    auto* synth = dynamic_cast<engine::FourOscPlugin*> (plugin.get());
    ASSERT_NE (synth, nullptr);
    auto& level = *synth->oscLevel[0];
    // Set before the curve has a point, so -6 is the user's value and the -30 that follows comes
    // from automation alone.
    level.setParameter (-6.0f, juce::sendNotificationSync);
    ASSERT_NE (level.getCurve(), nullptr);
    level.getCurve()->addPoint (0.0, -30.0f);
    // Time 0.5 lies after the curve's only point at 0.0, so the curve gives that point's value.
    level.updateFromAutomation (0.5, edit->getTempoSequence(), true);
    // Makes sure that the set and the played value really differ; if both were -6, the last check
    // would prove nothing.
    ASSERT_FLOAT_EQ (level.getCurrentValue(), -30.0f) << "the curve plays";

    const auto patch = createFourOscPatchTree (*plugin);
    EXPECT_FLOAT_EQ ((float) patch.getChild (0)["level"], -6.0f);
}

TEST_F (InstrumentStateApply, AmbrelPatchValuesFromADamagedFileAreClampedOrDefaulted)
{
    auto plugin = create ("4osc");
    auto* synth = dynamic_cast<engine::FourOscPlugin*> (plugin.get());
    juce::ValueTree patch ("AmbrelPatch");
    juce::ValueTree osc ("Osc");
    // Text in place of numbers, as values read from a file would be. 1e12 does not fit an int, so
    // it has to be limited for the wave shape; "nan" and "inf" are no usable values and end as 0
    // for the level and the resonance.
    osc.setProperty ("waveShape", "1e12", nullptr);
    osc.setProperty ("level", "nan", nullptr);
    patch.appendChild (osc, nullptr);
    // A voice count below the range is raised to 1.
    patch.setProperty ("voices", -40, nullptr);
    // A mode that does not exist ends as poly, which is also what a missing key gives.
    patch.setProperty ("voiceMode", 99, nullptr);
    patch.setProperty ("filterReso", "inf", nullptr);

    auto node = nodeWith ("ambrel", plugin, { patch });
    applyInstrumentStateToPlugin (*node);
    EXPECT_LE (synth->getWaveShape (0), engine::FourOscPlugin::waveNoise + 1);
    EXPECT_FLOAT_EQ (synth->oscLevel[0]->getCurrentValue(), 0.0f);
    EXPECT_EQ (synth->getNumVoices(), 1);
    EXPECT_EQ (synth->getVoiceMode(), engine::FourOscPlugin::voicePoly);
    EXPECT_FLOAT_EQ (synth->filterResonance->getCurrentValue(), 0.0f);
}

TEST_F (InstrumentStateApply, MissingWavetableKeysTakeTheirDefaults)
{
    auto plugin = create ("orvel_tidwel");
    auto* synth = dynamic_cast<TidwelPlugin*> (plugin.get());
    ASSERT_NE (synth, nullptr);
    // Four settings are moved off their defaults first, so the checks show a real reset: for
    // example the filter frequency goes from 500 to 8000 and the filter type from 3 to 1.
    synth->setSettingValue ("osc1Level", 0.3);
    synth->setSettingValue ("filterType", 3);
    synth->setSettingValue ("filterFreq", 500);
    synth->setSettingValue ("osc2Wavetable", 6);

    juce::ValueTree patch ("TidwelPatch");
    patch.setProperty ("lfoRate", 4.0, nullptr);
    auto node = nodeWith ("tidwel", plugin, { patch });
    applyInstrumentStateToPlugin (*node);

    EXPECT_FLOAT_EQ (synth->settings.osc1Level.load(), 1.0f);
    EXPECT_EQ (synth->settings.filterType.load(), 1);
    EXPECT_FLOAT_EQ (synth->settings.filterFreq.load(), 8000.0f);
    EXPECT_EQ (synth->settings.osc2Wavetable.load(), 0);
    EXPECT_FLOAT_EQ (synth->settings.outputTrim.load(), 1.0f) << "a patch older than the trim keeps its level";
    EXPECT_FLOAT_EQ (synth->settings.lfoRate.load(), 4.0f);
    // The rate is held in the settings and in an automatable parameter, and applying a patch has
    // to bring both to 4.
    EXPECT_FLOAT_EQ (synth->getParameterByID ("lfoRate")->getCurrentValue(), 4.0f);
}

TEST_F (InstrumentStateApply, EffectKeysAreReadWithUnderscoresAndWithTheUnchangedId)
{
    auto plugin = create ("reverb");
    auto* reverb = dynamic_cast<engine::ReverbPlugin*> (plugin.get());
    ASSERT_NE (reverb, nullptr);
    // Noted beforehand because an effect patch differs from the synth patches: a missing key
    // leaves the parameter as it is instead of resetting it.
    const float dampingBefore = reverb->damping->getCurrentValue();

    juce::ValueTree patch ("InternalEffectPatch");
    // The usual key is the parameter's id with its spaces written as underscores.
    patch.setProperty ("room_size", 0.9, nullptr);
    patch.setProperty ("wet level", 0.1, nullptr); // written with the plain id
    patch.setProperty ("dry_level", 0.2, nullptr);
    // Both spellings are present with different values, so the result tells which one was read:
    // 0.2 and not 0.7.
    patch.setProperty ("dry level", 0.7, nullptr); // the "_" spelling wins
    patch.setProperty ("width", "nan", nullptr);
    auto node = nodeWith ("reverb", plugin, { patch });
    applyInstrumentStateToPlugin (*node);

    EXPECT_FLOAT_EQ (reverb->roomSize->getCurrentValue(), 0.9f);
    EXPECT_FLOAT_EQ (reverb->wetLevel->getCurrentValue(), 0.1f);
    EXPECT_FLOAT_EQ (reverb->dryLevel->getCurrentValue(), 0.2f);
    EXPECT_FLOAT_EQ (reverb->damping->getCurrentValue(), dampingBefore) << "no key: unchanged";
    EXPECT_FLOAT_EQ (reverb->width->getCurrentValue(), 1.0f) << "a damaged value changes nothing";
}

TEST_F (InstrumentStateApply, IdsAreInternalPluginsOrNot)
{
    // These are the ids a node stores, not the engine's plug-in types: a "quarro" node holds a
    // plug-in of type "orvel_quarro", yet only the first counts here.
    for (const char* id : { "ambrel", "tidwel", "lorvas", "quarro", "pettor", "reverb", "eq", "utility", "filter" })
        EXPECT_TRUE (isInternalPluginId (id)) << id;
    // The match is exact, so other capitals or a trailing space make an id unknown.
    for (const char* id : { "", "Reverb", "PETTOR", "utility ", "4osc", "orvel_quarro" })
        EXPECT_FALSE (isInternalPluginId (id)) << id;
}

TEST_F (InstrumentStateApply, TheDrumSynthNodesMasterModulationReachesThePluginAsAnOffset)
{
    auto plugin = create ("orvel_quarro");
    auto* drums = dynamic_cast<QuarroPlugin*> (plugin.get());
    ASSERT_NE (drums, nullptr);
    PluginNode node;
    node.internalType = "quarro";
    node.setPlugin (plugin);

    // The modulation is an offset added to the stored level: 0.8 - 0.3 = 0.5. The node is ticked
    // after each change, before the plug-in is read.
    node.setParameterModulation ("masterLevel", -0.3f);
    node.tick (0.01);
    EXPECT_FLOAT_EQ (drums->getModulatedMasterLevel(), 0.5f);
    EXPECT_FLOAT_EQ (drums->masterLevel.load(), 0.8f) << "the stored level stays";

    // Without the offset the modulated level must return to the stored 0.8, so no old modulation
    // stays behind.
    node.clearModulation();
    node.tick (0.01);
    EXPECT_FLOAT_EQ (drums->getModulatedMasterLevel(), 0.8f);
}

TEST_F (InstrumentStateApply, ADrumSynthNodeRestoresItsPatch)
{
    auto original = create ("orvel_quarro");
    // The preset gives the original a patch that a new plug-in would not have by itself.
    applyQuarroKitPreset (original.get(), 3);
    PluginNode source;
    source.internalType = "quarro";
    // The node needs its plug-in before saveState, as the "QuarroPatch" child describes that
    // plug-in's sounds.
    source.setPlugin (original);
    const auto saved = source.saveState();
    ASSERT_TRUE (saved.getChildWithName ("QuarroPatch").isValid());

    auto fresh = create ("orvel_quarro");
    PluginNode restored;
    // The node is restored first and given the new plug-in afterwards; the patch it read then has
    // to reach that plug-in through the apply call.
    restored.restoreState (saved);
    restored.setPlugin (fresh);
    applyInstrumentStateToPlugin (restored);
    auto* drums = dynamic_cast<QuarroPlugin*> (fresh.get());
    // A name from the preset shows that the new plug-in has changed. The comparison of the two
    // patch trees covers the remaining settings.
    EXPECT_EQ (drums->getChannelName (4), "Rimshot");
    EXPECT_TRUE (drums->createPatchTree().isEquivalentTo (dynamic_cast<QuarroPlugin&> (*original).createPatchTree()));
}

//==============================================================================
struct DrumSamplerState : InstrumentStateApply
{
    /** A sampler holding the default kit. */
    engine::Plugin::Ptr kitSampler()
    {
        auto plugin = create ("sampler");
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot
        // be used in a function that returns one.
        EXPECT_EQ (configureDefaultPettorKit (plugin.get()), 8);
        return plugin;
    }

    // A cast to a reference throws when the plug-in is not a sampler, so callers have no null
    // pointer to check.
    static engine::SamplerPlugin& sampler (const engine::Plugin::Ptr& p) { return dynamic_cast<engine::SamplerPlugin&> (*p); }

    // Built after the base fixture and before the test body, so the factory folder is in place
    // when kitSampler sets up the default kit.
    TestDrumFactoryFolder factory;
};

TEST_F (DrumSamplerState, WithoutCustomSamplesTheDefaultSlotsAreRepointed)
{
    auto plugin = kitSampler();
    // As a saved file would leave them: sources elsewhere, names changed.
    for (int slot = 0; slot < 8; ++slot)
    {
        // Paths that do not exist and changed names, so that neither can pass for the default
        // afterwards.
        sampler (plugin).setSoundSource (slot, "/gone/" + juce::String (slot) + ".wav");
        sampler (plugin).setSoundName (slot, "old");
    }
    // No "CustomSamples" child, so each of the eight slots has to fall back to the default kit.
    auto node = nodeWith ("pettor", plugin, {});
    applyInstrumentStateToPlugin (*node);
    for (int slot = 0; slot < 8; ++slot)
    {
        const auto& s = getPettorKitSlot (slot);
        EXPECT_EQ (sampler (plugin).getSoundName (slot), s.name);
        // A default file is named after its slot: slot 2, "Closed HH", points to "Closed HH.wav"
        // in the kit folder.
        EXPECT_EQ (sampler (plugin).getSoundSource (slot),
                   factory.kitFolder().getChildFile (juce::String (s.name) + ".wav").getFullPathName());
    }
}

TEST_F (DrumSamplerState, ACustomSampleReplacesItsSlotInAFileOfTheNodesOwn)
{
    auto plugin = kitSampler();
    const auto bytes = TestDrumFactoryFolder::sampleBytes (7);
    // Only slot 3 gets a sample of its own. Its name and source change, while the slots on both
    // sides keep the names of the default kit.
    auto node = nodeWith ("pettor", plugin, { customSamples ({ { 3, "My Hat.wav", base64Of (bytes) } }) });
    applyInstrumentStateToPlugin (*node);

    EXPECT_EQ (sampler (plugin).getSoundName (3), "My Hat.wav");
    const juce::File file (sampler (plugin).getSoundSource (3));
    EXPECT_EQ (file.getParentDirectory(), getPettorCustomSampleFolder());
    // The file name starts with the node's id and the slot, which keeps equal sample names in
    // different nodes or slots apart.
    EXPECT_TRUE (file.getFileName().startsWith (node->getId().toString() + "_3_"));
    EXPECT_TRUE (contentOf (file) == bytes);
    EXPECT_EQ (sampler (plugin).getKeyNote (3), 46) << "the slot's note stays";
    EXPECT_EQ (sampler (plugin).getSoundName (2), "Closed HH");
    EXPECT_EQ (sampler (plugin).getSoundName (4), "Clap");
}

TEST_F (DrumSamplerState, CustomSampleNamesNeverLeaveTheFolderOrMeetAnotherNodesFiles)
{
    auto first = kitSampler();
    auto second = kitSampler();
    const auto a = TestDrumFactoryFolder::sampleBytes (1), b = TestDrumFactoryFolder::sampleBytes (2);
    // Both nodes have a "Kick" in slot 0 but with different bytes. Slots 1 and 2 of the first node
    // have names with "../" in them, which must not act as a path.
    auto nodeA = nodeWith ("pettor", first, { customSamples ({ { 0, "Kick", base64Of (a) }, { 1, "../x", base64Of (b) },
                                                                { 2, "../../../../../../../tmp/evil", base64Of (b) } }) });
    auto nodeB = nodeWith ("pettor", second, { customSamples ({ { 0, "Kick", base64Of (b) } }) });
    applyInstrumentStateToPlugin (*nodeA);
    applyInstrumentStateToPlugin (*nodeB);

    const auto folder = getPettorCustomSampleFolder();
    // Read only after both nodes were applied: if they shared one file, the second write would
    // have replaced the first node's bytes.
    const juce::File kickA (sampler (first).getSoundSource (0)), kickB (sampler (second).getSoundSource (0));
    EXPECT_NE (kickA, kickB);
    EXPECT_TRUE (contentOf (kickA) == a);
    EXPECT_TRUE (contentOf (kickB) == b);
    for (int slot : { 1, 2 })
    {
        const juce::File escaped (sampler (first).getSoundSource (slot));
        // The parent must be the folder itself, so the separators in a name have neither led
        // upwards nor made subfolders.
        EXPECT_EQ (escaped.getParentDirectory(), folder) << slot;
        EXPECT_TRUE (contentOf (escaped) == b) << slot;
    }
    // Looks one level up for the name both with and without an extension, then makes sure that the
    // parent folder holds no files at all.
    EXPECT_FALSE (folder.getParentDirectory().getChildFile ("x.wav").exists());
    EXPECT_FALSE (folder.getParentDirectory().getChildFile ("x").exists());
    EXPECT_EQ (folder.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 0) << "only folders in the root";
}

TEST_F (DrumSamplerState, SlotsBeyondTheSoundsOrWithDamagedDataAreNotAssigned)
{
    auto plugin = create ("sampler");
    // A single sound in place of the kit's eight, so slot 5 has nothing to be assigned to.
    ASSERT_EQ (sampler (plugin).addSound ("/gone/a.wav", "a", 0.0, 0.0, 0.0f), "");
    const auto bytes = TestDrumFactoryFolder::sampleBytes (0);
    // The first sample is sound but its slot is too high. The other two name the existing slot 0,
    // with data that does not fit its count: "4000.AAAA" claims 4000 bytes, while four characters
    // encode three.
    auto node = nodeWith ("pettor", plugin, { customSamples ({ { 5, "Far", base64Of (bytes) },
                                                               { 0, "Huge", "99999999999.AAAA" },
                                                               { 0, "Liar", "4000.AAAA" } }) });
    EXPECT_EQ (node->getCustomSamples().size(), 1u) << "damaged counts are skipped when read";
    applyInstrumentStateToPlugin (*node);

    // Applying fills existing sounds and adds none, so a slot past the end does not make the
    // sampler grow.
    EXPECT_EQ (sampler (plugin).getNumSounds(), 1);
    // Both samples for slot 0 were dropped on reading, so that slot is treated as having no custom
    // sample and gets the default one.
    EXPECT_EQ (sampler (plugin).getSoundName (0), "Kick") << "only the default slot";
    const auto written = getPettorCustomSampleFolder().findChildFiles (juce::File::findFiles, false);
    ASSERT_EQ (written.size(), 1) << "the far slot's file is left behind";
    // The file name still carries the slot and the sample's name, although no sound plays it.
    EXPECT_TRUE (written[0].getFileName().contains ("_5_Far"));
}

} // namespace
} // namespace orvel::test::instrumentStateApplyTest
