// Starting sounds of built-in plug-ins: effect defaults by id, the factory presets of the
// four-oscillator and wavetable synths, and that every preset actually sounds.

#include "base/LogLines.h"

#include "engine/EngineTestSupport.h"
#include "engine/playback/RenderTestSupport.h"
#include "audio/OwnPluginTypes.h"
#include "audio/instruments/TidwelPlugin.h"
#include "audio/lorvas/LorvasPlugin.h"
#include "audio/quarro/QuarroPlugin.h"
#include "composition/nodes/BuiltInInstrumentGlue.h"
#include "core/project/InternalPluginHelpers.h"
#include "engine/model/AudioTrack.h"
#include "engine/plugins/effects/CompressorPlugin.h"
#include "engine/model/Edit.h"
#include "engine/plugins/effects/EqualiserPlugin.h"
#include "engine/plugins/FourOscPlugin.h"
#include "engine/playback/OfflineRenderer.h"
#include "engine/plugins/PluginCache.h"
#include "engine/model/PluginList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace orvel::test::internalPluginHelpersTest
{
namespace
{
// Checks what the preset and starting-value functions write into real plug-ins, and that the synth
// presets can be heard. The fixture gives a test its own engine and edit; plug-ins are made by
// type name, handed to the function under test, then read back through parameters, state
// properties or patch trees. The "change nothing" tests compare XML taken before and after a call.
// The last two tests hash a text dump of the whole plug-in, so a change to a value they don't name
// still shows. Only the sounding test puts its plug-in on a track, because rendering needs one.
struct InternalPluginHelpersTest : ::testing::Test
{
    // Runs after the engine and edit members are built and before a test body starts, so type
    // names such as "orvel_tidwel" are registered by the time a test creates one.
    InternalPluginHelpersTest() { registerOwnPluginTypes (t.engine.getPluginManager()); }

    // A failed creation is recorded with the type name but doesn't stop the test, and the null
    // pointer is still returned. Callers that go on to use the plug-in assert on it themselves.
    engine::Plugin::Ptr create (const juce::String& type)
    {
        auto p = edit->getPluginCache().createNewPlugin (type, {});
        EXPECT_NE (p, nullptr) << type;
        return p;
    }

    /** A track holding a fresh plug-in of that type. */
    engine::Plugin::Ptr createOnTrack (const juce::String& type)
    {
        auto p = create (type);
        // The edit must already have an audio track. Index 0 puts the plug-in ahead of whatever
        // the track's list already holds.
        if (p != nullptr)
            edit->getAudioTracks().getFirst()->getPluginList().insertPlugin (p, 0, nullptr);
        return p;
    }

    /** The peak of a held middle C over two seconds (slow pads take their time). */
    float renderNotePeak (engine::Plugin& synth)
    {
        // The note goes in through the plug-in's owner track, so the plug-in has to come from
        // createOnTrack; one made with create alone is never inserted in a track here. No note-off
        // follows, which keeps the note held for the whole render.
        synth.getOwnerTrack()->injectLiveMidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 110));
        const auto b = engine::OfflineRenderer::renderToBuffer (*edit, engine::test::renderOptions (2.0));
        // Only channel 0 is measured, over all rendered samples.
        return b.getMagnitude (0, 0, b.getNumSamples());
    }

    engine::test::SoundTestEngine t;
    // Declared after the engine because it is built from it; members are destroyed in reverse
    // order, so the edit also goes before the engine does.
    std::unique_ptr<engine::Edit> edit = t.newEdit();
};

// Searches by parameter id, which need not match the state property holding the same value: the
// delay's "mix" property is the parameter "mix proportion".
float parameterValue (engine::Plugin& plugin, const juce::String& id)
{
    for (auto* p : plugin.getAutomatableParameters())
        if (p->getParameterID() == id)
            return p->getCurrentValue();
    ADD_FAILURE() << "no parameter " << id;
    // NaN equals nothing, so the caller's comparison fails too instead of passing on a made-up
    // number.
    return NAN;
}

//==============================================================================
TEST_F (InternalPluginHelpersTest, EachEffectStartsAtItsOwnDefaults)
{
    struct Value
    {
        const char* property;
        double expected;
    };
    // The id chooses which defaults are applied and the type chooses which plug-in is created.
    // They usually match, but "filter" is applied to a "lowpass" plug-in.
    struct Case
    {
        const char* id;
        const char* type;
        std::vector<Value> values;
        const char* logLine;
    };
    const Case cases[] = {
        { "reverb", "reverb", { { "roomSize", 0.5 }, { "damp", 0.5 }, { "wet", 0.33 }, { "dry", 0.4 }, { "width", 1.0 } },
          "Internal effect: Reverb configured with defaults" },
        { "delay", "delay", { { "length", 375 }, { "feedback", -10 }, { "mix", 0.3 } },
          "Internal effect: Delay configured with defaults" },
        { "compressor", "compressor", { { "threshold", 0.25 }, { "ratio", 0.25 } },
          "Internal effect: Compressor configured with defaults" },
        { "chorus", "chorus", { { "depthMs", 3 }, { "width", 0.5 }, { "speedHz", 1 }, { "mixProportion", 0.5 } },
          "Internal effect: Chorus configured with defaults" },
        { "phaser", "phaser", { { "depth", 0.5 }, { "rate", 1 }, { "feedback", 0.7 } },
          "Internal effect: Phaser configured with defaults" },
        { "filter", "lowpass", { { "frequency", 5000 } },
          "Internal effect: Multimode Filter configured with defaults (LP 5000 Hz)" },
    };

    for (const auto& c : cases)
    {
        auto plugin = create (c.type);
        ASSERT_NE (plugin, nullptr);
        // The log may already hold this line from earlier work, so the count is taken just before
        // the call and must grow by exactly one.
        const int logged = countLogLines ("INFO", c.logLine);

        configureInternalEffectDefaults (plugin.get(), c.id);

        for (const auto& v : c.values)
        {
            // A missing property would read as 0 in the next check, so its presence is asserted
            // first to report the real cause.
            ASSERT_TRUE (plugin->state.hasProperty (v.property)) << c.id << " " << v.property;
            // The margin allows for a value that has passed through a float: 0.33 then reads back
            // as about 0.33000001, well inside 1e-6.
            EXPECT_NEAR ((double) plugin->state[v.property], v.expected, 1.0e-6) << c.id << " " << v.property;
        }
        EXPECT_EQ (countLogLines ("INFO", c.logLine), logged + 1) << c.id;
    }
}

// The state tree and the automatable parameters are two views of a plug-in. This test reads the
// parameters, so a default that reached only the state would fail here.
TEST_F (InternalPluginHelpersTest, BoundParametersFollowTheStartingValues)
{
    auto delay = create ("delay");
    configureInternalEffectDefaults (delay.get(), "delay");
    EXPECT_FLOAT_EQ (parameterValue (*delay, "feedback"), -10.0f);
    EXPECT_FLOAT_EQ (parameterValue (*delay, "mix proportion"), 0.3f);

    auto filter = create ("lowpass");
    configureInternalEffectDefaults (filter.get(), "filter");
    EXPECT_FLOAT_EQ (parameterValue (*filter, "frequency"), 5000.0f);
    // A filter without a "mode" property counts as lowpass through the fallback; only a different
    // stored mode fails.
    EXPECT_EQ (filter->state.getProperty ("mode", "lowpass").toString(), "lowpass");
}

TEST_F (InternalPluginHelpersTest, TheEqualiserIsResetFlat)
{
    auto eq = create ("4bandEq");
    ASSERT_NE (eq, nullptr);
    // A fresh equaliser could pass without any reset at all. Moving each parameter to the top of
    // its range first makes one that the reset skips stand out.
    for (auto* p : eq->getAutomatableParameters())
        p->setParameter (p->getValueRange().end, juce::sendNotificationSync);

    configureInternalEffectDefaults (eq.get(), "eq");

    // Flat is judged against each parameter's own default, so no values are repeated here and a
    // parameter added later is covered too.
    for (auto* p : eq->getAutomatableParameters())
        EXPECT_FLOAT_EQ (p->getCurrentValue(), p->getDefaultValue()) << p->getParameterID();
}

TEST_F (InternalPluginHelpersTest, WrongClassOtherIdsAndNullChangeNothing)
{
    struct Case
    {
        const char* type;
        const char* id;
    };
    // The pairs cover a known id on the wrong plug-in class, an id differing only in case
    // ("Reverb"), an empty id, and "tidwel", which names an instrument and not an effect.
    const Case cases[] = { { "delay", "reverb" }, { "reverb", "Reverb" }, { "reverb", "" },
                           { "4osc", "filter" },  { "lowpass", "utility" }, { "compressor", "tidwel" } };
    for (const auto& c : cases)
    {
        auto plugin = create (c.type);
        ASSERT_NE (plugin, nullptr);
        // Comparing the whole state as XML catches an added or removed property as well as a
        // changed value.
        const auto before = plugin->state.toXmlString();
        configureInternalEffectDefaults (plugin.get(), c.id);
        EXPECT_EQ (plugin->state.toXmlString(), before) << c.type << " as " << c.id;
    }
    // There is nothing to compare for null; the call only has to return.
    configureInternalEffectDefaults (nullptr, "reverb");
}

//==============================================================================
TEST_F (InternalPluginHelpersTest, AmbrelPresetsSetAllFourOscillatorsAndTheVoice)
{
    // The four-element arrays are indexed by oscillator, counting from 0, in the same order as the
    // synth's own oscLevel and oscTune.
    struct Case
    {
        int index;
        const char* name;
        int waves[4];
        float levels[4], tunes[4];
        int filterType;
        float filterFreq, ampSustain, masterLevel;
        int voiceMode, voices;
    };
    // The rows differ in what they exercise. Pluck and Ember leave the last two oscillators at
    // wave 0 and level -100, Glass uses all four with tunes 0, 12, 24 and 36, and Ember alone has
    // voice mode 0 with a single voice.
    const Case cases[] = {
        { 0, "Pluck", { 3, 3, 0, 0 }, { -6, -9, -100, -100 }, { 0, 0, 0, 0 }, 1, 85, 0, -6, 2, 8 },
        { 3, "Glass", { 1, 1, 1, 2 }, { -6, -12, -18, -20 }, { 0, 12, 24, 36 }, 0, 69, 0, -6.5f, 2, 8 },
        { 5, "Ember", { 3, 5, 0, 0 }, { -4, -8, -100, -100 }, { 0, 0, 0, 0 }, 1, 60, 60, -4, 0, 1 },
    };

    for (const auto& c : cases)
    {
        auto plugin = create ("4osc");
        // The cast only borrows the plug-in; the Ptr above keeps it alive until the end of this
        // pass.
        auto* synth = dynamic_cast<engine::FourOscPlugin*> (plugin.get());
        ASSERT_NE (synth, nullptr);
        // Start from values no preset uses, so each one is seen to be written.
        for (int i = 0; i < 4; ++i)
        {
            synth->setWaveShape (i, 4);
            synth->oscTune[i]->setParameter (-30.0f, juce::sendNotificationSync);
        }

        applyAmbrelPreset (synth, c.index);

        EXPECT_EQ (getAmbrelPresetName (c.index), c.name);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ (synth->getWaveShape (i), c.waves[i]) << c.name << " osc " << i;
            EXPECT_FLOAT_EQ (synth->oscLevel[i]->getCurrentValue(), c.levels[i]) << c.name << " osc " << i;
            EXPECT_FLOAT_EQ (synth->oscTune[i]->getCurrentValue(), c.tunes[i]) << c.name << " osc " << i;
        }
        EXPECT_EQ (synth->getFilterType(), c.filterType) << c.name;
        EXPECT_FLOAT_EQ (synth->filterFreq->getCurrentValue(), c.filterFreq) << c.name;
        EXPECT_FLOAT_EQ (synth->ampSustain->getCurrentValue(), c.ampSustain) << c.name;
        EXPECT_FLOAT_EQ (synth->masterLevel->getCurrentValue(), c.masterLevel) << c.name;
        EXPECT_EQ (synth->getVoiceMode(), c.voiceMode) << c.name;
        EXPECT_EQ (synth->getNumVoices(), c.voices) << c.name;
    }
}

TEST_F (InternalPluginHelpersTest, TidwelPresetsWriteSettingsAndParameters)
{
    struct Value
    {
        const char* key;
        float expected;
    };
    // Settings and parameters are kept apart because they are read by different calls:
    // getSettingValue for the first list, getParameterByID for the second.
    struct Case
    {
        int index;
        const char* name;
        std::vector<Value> settings, parameters;
    };
    const Case cases[] = {
        { 0, "Morphscape", { { "osc2Wavetable", 6 }, { "osc2Tune", 12 }, { "osc2Fine", 5 }, { "chorusEnabled", 1 }, { "numVoices", 8 } },
          { { "osc1Morph", 0.3f }, { "osc1Pan", -0.2f }, { "filterFreq", 4000 }, { "masterLevel", 0.75f } } },
        { 2, "Warm Bass", { { "osc1Wavetable", 5 }, { "osc2Tune", -12 }, { "reverbEnabled", 0 }, { "voiceMode", 0 }, { "numVoices", 1 } },
          { { "osc1Level", 1 }, { "filterFreq", 800 }, { "filterReso", 0.3f } } },
        { 11, "Sub Wobble", { { "osc2Wavetable", 5 }, { "lfoDest", 3 }, { "ampSustain", 0.9f } },
          { { "lfoRate", 4 }, { "lfoDepth", 0.7f }, { "filterFreq", 600 }, { "masterLevel", 0.5f } } },
    };

    for (const auto& c : cases)
    {
        auto plugin = create ("orvel_tidwel");
        auto* synth = dynamic_cast<TidwelPlugin*> (plugin.get());
        ASSERT_NE (synth, nullptr);
        synth->setSettingValue ("osc1Tune", 7.0); // oscillator 1 always comes back to 0
        // No row lists osc1Tune or osc1Fine. Both are moved off zero here so that the two zero
        // checks below prove the preset wrote them.
        synth->setSettingValue ("osc1Fine", -20.0);

        applyTidwelPreset (synth, c.index);

        EXPECT_EQ (getTidwelPresetName (c.index), c.name);
        EXPECT_EQ (synth->getSettingValue ("osc1Tune"), 0.0) << c.name;
        EXPECT_EQ (synth->getSettingValue ("osc1Fine"), 0.0) << c.name;
        for (const auto& v : c.settings)
            EXPECT_NEAR (synth->getSettingValue (v.key), v.expected, 1.0e-5) << c.name << " " << v.key;
        // The result of getParameterByID is used directly, so each key in the parameters list must
        // name a parameter the synth has.
        for (const auto& v : c.parameters)
            EXPECT_NEAR (synth->getParameterByID (v.key)->getCurrentValue(), v.expected, 1.0e-3) << c.name << " " << v.key;
    }
}

TEST_F (InternalPluginHelpersTest, IndicesOutsideTheTablesAndOtherPluginsChangeNothing)
{
    auto fourOsc = create ("4osc");
    auto tidwel = create ("orvel_tidwel");
    auto reverb = create ("reverb");
    // Valid Ambrel indices run from 0 to 9, so 10 is the first one past the end; -1 and 1000 try
    // below the table and far beyond it.
    for (int index : { -1, 10, 1000 })
    {
        const auto before = fourOsc->state.toXmlString();
        applyAmbrelPreset (fourOsc.get(), index);
        EXPECT_EQ (fourOsc->state.toXmlString(), before) << index;
    }
    // Tidwel has twelve presets, which makes 12 the first index outside.
    for (int index : { -1, 12, 1000 })
    {
        // Tidwel is compared through its patch tree, the place where its settings are kept, and
        // not through the plug-in state used for the other synth.
        const auto tidwelBefore = dynamic_cast<TidwelPlugin&> (*tidwel).createPatchTree().toXmlString();
        applyTidwelPreset (tidwel.get(), index);
        EXPECT_EQ (dynamic_cast<TidwelPlugin&> (*tidwel).createPatchTree().toXmlString(), tidwelBefore) << index;
    }
    // An empty name marks the end of a table. The digest test relies on this to notice presets it
    // doesn't list.
    EXPECT_EQ (getAmbrelPresetName (10), "");
    EXPECT_EQ (getTidwelPresetName (12), "");

    const auto reverbBefore = reverb->state.toXmlString();
    applyAmbrelPreset (reverb.get(), 0);
    applyTidwelPreset (reverb.get(), 0);
    // The random loaders return the index they loaded, or -1 when the plug-in is null or of
    // another class.
    EXPECT_EQ (loadRandomAmbrelPreset (reverb.get()), -1);
    EXPECT_EQ (loadRandomTidwelPreset (fourOsc.get()), -1);
    EXPECT_EQ (loadRandomAmbrelPreset (nullptr), -1);
    EXPECT_EQ (reverb->state.toXmlString(), reverbBefore);
}

TEST_F (InternalPluginHelpersTest, RandomLoadsPickVariedPresetsAndLogTheirNames)
{
    std::set<int> ambrel, tidwel;
    // With an even choice among ten presets, forty draws all landing on the same one has a chance
    // of 1 in 10 to the power 39, so the variety checks below don't fail by bad luck.
    for (int i = 0; i < 40; ++i)
    {
        auto fourOsc = create ("4osc");
        const int a = loadRandomAmbrelPreset (fourOsc.get());
        ASSERT_TRUE (a >= 0 && a < numAmbrelPresets);
        ambrel.insert (a);

        auto synth = create ("orvel_tidwel");
        const int w = loadRandomTidwelPreset (synth.get());
        ASSERT_TRUE (w >= 0 && w < numTidwelPresets);
        tidwel.insert (w);
    }
    EXPECT_GT (ambrel.size(), 1u);
    EXPECT_GT (tidwel.size(), 1u);

    // The set is ordered, so this is the lowest index drawn. It was certainly loaded, perhaps
    // several times, which is why the log count is checked as at least one.
    const int a = *ambrel.begin();
    EXPECT_GE (countLogLines ("INFO", "Ambrel: Loaded preset '" + getAmbrelPresetName (a) + "'"), 1);
    const int w = *tidwel.begin();
    EXPECT_GE (countLogLines ("INFO", "Tidwel: Loaded preset '" + getTidwelPresetName (w) + "'"), 1);
}

//==============================================================================
TEST_F (InternalPluginHelpersTest, EveryFactoryPresetSounds)
{
    // Plain function pointers let one loop drive both synths, since their apply and name functions
    // share the same signatures.
    struct Synth
    {
        const char* type;
        int numPresets;
        void (*apply) (engine::Plugin*, int);
        juce::String (*name) (int);
    };
    const Synth synths[] = { { "4osc", numAmbrelPresets, &applyAmbrelPreset, &getAmbrelPresetName },
                             { "orvel_tidwel", numTidwelPresets, &applyTidwelPreset, &getTidwelPresetName } };

    for (const auto& s : synths)
        for (int index = 0; index < s.numPresets; ++index)
        {
            // A new edit for each preset keeps the held note and the synth of the previous pass
            // out of this render.
            edit = t.newEdit();
            edit->ensureNumberOfAudioTracks (1);
            auto plugin = createOnTrack (s.type);
            ASSERT_NE (plugin, nullptr);
            // The preset goes on before renderNotePeak sends its note, so the note starts with the
            // preset's sound.
            s.apply (plugin.get(), index);

            const float peak = renderNotePeak (*plugin);
            EXPECT_TRUE (std::isfinite (peak)) << s.name (index);
            // 0.02 is about -34 dB below full scale: low enough for a quiet preset, high enough to
            // fail one that is practically silent.
            EXPECT_GT (peak, 0.02f) << s.name (index);
            EXPECT_LT (peak, 1.0f) << s.name (index) << " must not clip";
        }
}

//==============================================================================
/** What a plug-in holds after a preset or its starting values, as text: every automatable parameter's id and value,
    the plug-in's state tree, and the patch tree of a built-in instrument that keeps its settings
    there. Item ids are left out: they count the items the edit made before. */
juce::String presetFingerprint (engine::Plugin& plugin)
{
    juce::String text;
    // Six decimals keep the text stable; a change too small to alter the sixth decimal doesn't
    // alter the digest.
    for (auto* p : plugin.getAutomatableParameters())
        text << p->getParameterID() << "=" << juce::String (p->getCurrentValue(), 6) << "\n";
    // Copying a ValueTree variable only shares the same data, so a deep copy is needed before ids
    // are removed; otherwise the live plug-in would lose them.
    auto state = plugin.state.createCopy();
    // A lambda can't call itself by name unless it is stored, hence the std::function captured by
    // reference. Passing the tree by value is enough, because the parameter still refers to the
    // same node of the copy.
    std::function<void (juce::ValueTree)> dropIds = [&] (juce::ValueTree tree)
    {
        tree.removeProperty ("id", nullptr);
        for (auto child : tree)
            dropIds (child);
    };
    dropIds (state);
    text << state.toXmlString();
    // A plug-in that doesn't own a patch tree gives null here and is described by its parameters
    // and state alone.
    if (auto* glue = dynamic_cast<PatchTreeOwner*> (&plugin))
        text << glue->createPatchTree().toXmlString();
    return text;
}

TEST_F (InternalPluginHelpersTest, EveryPresetTableEntryLeavesTheSameSound)
{
    // Digests of presetFingerprint after applying each preset to a fresh plug-in, taken from the
    // preset tables as they stood when they were first laid out as data: a table rewritten
    // without a change of sound, name, range or order keeps every one.
    struct Instrument
    {
        const char* type;
        // A std::function instead of a plain pointer, because applyLorvasPreset takes a third
        // argument, which its lambda fixes at 0.
        std::function<void (engine::Plugin*, int)> apply;
        juce::String (*name) (int);
        struct Preset
        {
            const char* name;
            const char* digest;
        };
        std::vector<Preset> presets;
    };
    // The position in each list is the preset index, so swapping two entries fails even if their
    // contents are unchanged. Digests are unpadded hex: "Whisper" has 15 digits because a leading
    // zero is not printed.
    const Instrument instruments[] = {
        { "4osc", [] (engine::Plugin* p, int i) { applyAmbrelPreset (p, i); }, &getAmbrelPresetName,
          { { "Pluck", "911b84664a4bdad5" }, { "Velvet", "bae0558fc447d8c4" }, { "Blade", "60457f85e8ea78d6" },
            { "Glass", "5871653aa25dece1" }, { "Drift", "362856de8b230845" }, { "Ember", "83c9ce37b681afaf" },
            { "Frost", "8fff504041d77048" }, { "Volt", "e06b9e181447f9b2" }, { "Haze", "be1e74fa8f2a4ca0" },
            { "Spark", "d36c8194411e7795" } } },
        { "orvel_tidwel", [] (engine::Plugin* p, int i) { applyTidwelPreset (p, i); }, &getTidwelPresetName,
          { { "Morphscape", "2b578eb176dbff39" }, { "Digital Pluck", "83ac5a1156c00b89" }, { "Warm Bass", "2adfde04d7c17bcf" },
            { "Crystal Bell", "403a6c6f895cf97a" }, { "Vocal Drift", "12bf371f6ddd2aef" }, { "Glitch Lead", "4bbd0512666f18d6" },
            { "Ethereal Strings", "b1a2b97352b5bd11" }, { "PWM Lead", "8dfaf5880c1e3eeb" }, { "Texture Wash", "3475e2445cde142d" },
            { "Formant Stab", "963a82adcc5a229b" }, { "Metal Pad", "676fe474a4058a3b" }, { "Sub Wobble", "19a558c2a16c1f69" } } },
        { "orvel_lorvas", [] (engine::Plugin* p, int i) { applyLorvasPreset (p, i, 0); }, &getLorvasPresetName,
          { { "Soprano", "46d62a28017988c3" }, { "Alto", "36d4f22fc9eb644e" }, { "Tenor", "218dcc147fab7ba5" },
            { "Bass", "c09349a7bfaa0fe5" }, { "Whisper", "5dfa20bfbd8164f" }, { "Robot", "46548eddf1b64637" },
            { "Choir Pad", "1f5b5a2aecc4bad8" }, { "Gregorian", "fcaca62168ee3c0c" }, { "Ethereal", "e59b4d161efac15b" },
            { "Beatbox", "dacfe21c60a77dd4" }, { "Vowel Drone", "71beff93df417489" }, { "Chant", "1645a9b618a64e60" } } },
        { "orvel_quarro", [] (engine::Plugin* p, int i) { applyQuarroKitPreset (p, i); }, &getQuarroKitName,
          { { "Default Kit", "c3a97eb3f9e58efe" }, { "808 Classic", "9260b08c6466f057" }, { "909 Analog", "59c754633fe3f94c" },
            { "Minimal Techno", "18ab55e8ad9bfb14" }, { "Industrial", "5f3a3d260e62a06e" }, { "Lo-Fi", "7d3dafbc6b744a00" },
            { "Trap", "1c4c7fa5c5dd498a" }, { "Electro", "884295369a0c2dac" } } },
    };

    for (const auto& instrument : instruments)
    {
        // Asks for the name one past the list, for example index 10 for "4osc". Anything but an
        // empty string means a preset was added without a digest here.
        EXPECT_EQ (instrument.name ((int) instrument.presets.size()), "") << instrument.type << " has more presets than pinned";
        for (size_t index = 0; index < instrument.presets.size(); ++index)
        {
            edit = t.newEdit();
            auto plugin = create (instrument.type);
            ASSERT_NE (plugin, nullptr);
            instrument.apply (plugin.get(), (int) index);

            const auto fingerprint = presetFingerprint (*plugin);
            EXPECT_EQ (instrument.name ((int) index), instrument.presets[index].name) << instrument.type << " " << index;
            // A hash can't tell what changed, so the full fingerprint is printed on failure to be
            // compared with one from a build that passes.
            EXPECT_EQ (juce::String::toHexString (fingerprint.hashCode64()), instrument.presets[index].digest)
                << instrument.type << " " << index << " " << instrument.name ((int) index) << "\n" << fingerprint;
        }
    }
}

TEST_F (InternalPluginHelpersTest, EveryEffectStartLeavesTheSameState)
{
    // Digests of presetFingerprint after a fresh effect's starting values, taken as they stood
    // when they were first laid out as data.
    struct Case
    {
        const char* id;
        const char* type;
        const char* digest;
    };
    // This list also takes in "eq" and "utility", which the table of single default values above
    // leaves out.
    const Case cases[] = {
        { "reverb", "reverb", "96a0bc8ad3287031" }, { "delay", "delay", "6d65664a6c394a68" },
        { "eq", "4bandEq", "f982a3c1555322c1" }, { "compressor", "compressor", "490c165f30693ec6" },
        { "chorus", "chorus", "3b07cf6405fbf62b" }, { "phaser", "phaser", "cb536e1ad4cf2c12" },
        { "filter", "lowpass", "5f054adac62e275e" }, { "utility", "orvel_utility", "ef577da6315d02c1" },
    };

    for (const auto& c : cases)
    {
        edit = t.newEdit();
        auto plugin = create (c.type);
        ASSERT_NE (plugin, nullptr);
        // The defaults go onto a newly created effect, so the digest also covers the properties
        // and parameters that the call leaves untouched.
        configureInternalEffectDefaults (plugin.get(), c.id);

        const auto fingerprint = presetFingerprint (*plugin);
        EXPECT_EQ (juce::String::toHexString (fingerprint.hashCode64()), c.digest) << c.id << "\n" << fingerprint;
    }
}

} // namespace
} // namespace orvel::test::internalPluginHelpersTest
