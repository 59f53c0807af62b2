// Starting sounds of built-in plug-ins: effect defaults by id, the factory presets of the
// four-oscillator and wavetable synths, and that every preset actually sounds.

#include "base/LogLines.h"

#include "engine/EngineTestSupport.h"
#include "engine/playback/RenderTestSupport.h"
#include "audio/OwnPluginTypes.h"
#include "audio/instruments/TidwelPlugin.h"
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
struct InternalPluginHelpersTest : ::testing::Test
{
    InternalPluginHelpersTest() { registerOwnPluginTypes (t.engine.getPluginManager()); }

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
        if (p != nullptr)
            edit->getAudioTracks().getFirst()->getPluginList().insertPlugin (p, 0, nullptr);
        return p;
    }

    /** The peak of a held middle C over two seconds (slow pads take their time). */
    float renderNotePeak (engine::Plugin& synth)
    {
        synth.getOwnerTrack()->injectLiveMidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 110));
        const auto b = engine::OfflineRenderer::renderToBuffer (*edit, engine::test::renderOptions (2.0));
        return b.getMagnitude (0, 0, b.getNumSamples());
    }

    engine::test::SoundTestEngine t;
    std::unique_ptr<engine::Edit> edit = t.newEdit();
};

float parameterValue (engine::Plugin& plugin, const juce::String& id)
{
    for (auto* p : plugin.getAutomatableParameters())
        if (p->getParameterID() == id)
            return p->getCurrentValue();
    ADD_FAILURE() << "no parameter " << id;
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
        const int logged = countLogLines ("INFO", c.logLine);

        configureInternalEffectDefaults (plugin.get(), c.id);

        for (const auto& v : c.values)
        {
            ASSERT_TRUE (plugin->state.hasProperty (v.property)) << c.id << " " << v.property;
            EXPECT_NEAR ((double) plugin->state[v.property], v.expected, 1.0e-6) << c.id << " " << v.property;
        }
        EXPECT_EQ (countLogLines ("INFO", c.logLine), logged + 1) << c.id;
    }
}

TEST_F (InternalPluginHelpersTest, BoundParametersFollowTheStartingValues)
{
    auto delay = create ("delay");
    configureInternalEffectDefaults (delay.get(), "delay");
    EXPECT_FLOAT_EQ (parameterValue (*delay, "feedback"), -10.0f);
    EXPECT_FLOAT_EQ (parameterValue (*delay, "mix proportion"), 0.3f);

    auto filter = create ("lowpass");
    configureInternalEffectDefaults (filter.get(), "filter");
    EXPECT_FLOAT_EQ (parameterValue (*filter, "frequency"), 5000.0f);
    EXPECT_EQ (filter->state.getProperty ("mode", "lowpass").toString(), "lowpass");
}

TEST_F (InternalPluginHelpersTest, TheEqualiserIsResetFlat)
{
    auto eq = create ("4bandEq");
    ASSERT_NE (eq, nullptr);
    for (auto* p : eq->getAutomatableParameters())
        p->setParameter (p->getValueRange().end, juce::sendNotificationSync);

    configureInternalEffectDefaults (eq.get(), "eq");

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
    const Case cases[] = { { "delay", "reverb" }, { "reverb", "Reverb" }, { "reverb", "" },
                           { "4osc", "filter" },  { "lowpass", "utility" }, { "compressor", "tidwel" } };
    for (const auto& c : cases)
    {
        auto plugin = create (c.type);
        ASSERT_NE (plugin, nullptr);
        const auto before = plugin->state.toXmlString();
        configureInternalEffectDefaults (plugin.get(), c.id);
        EXPECT_EQ (plugin->state.toXmlString(), before) << c.type << " as " << c.id;
    }
    configureInternalEffectDefaults (nullptr, "reverb");
}

//==============================================================================
TEST_F (InternalPluginHelpersTest, AmbrelPresetsSetAllFourOscillatorsAndTheVoice)
{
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
    const Case cases[] = {
        { 0, "Pluck", { 3, 3, 0, 0 }, { -6, -9, -100, -100 }, { 0, 0, 0, 0 }, 1, 85, 0, -6, 2, 8 },
        { 3, "Glass", { 1, 1, 1, 2 }, { -6, -12, -18, -20 }, { 0, 12, 24, 36 }, 0, 69, 0, -6.5f, 2, 8 },
        { 5, "Ember", { 3, 5, 0, 0 }, { -4, -8, -100, -100 }, { 0, 0, 0, 0 }, 1, 60, 60, -4, 0, 1 },
    };

    for (const auto& c : cases)
    {
        auto plugin = create ("4osc");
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
        synth->setSettingValue ("osc1Fine", -20.0);

        applyTidwelPreset (synth, c.index);

        EXPECT_EQ (getTidwelPresetName (c.index), c.name);
        EXPECT_EQ (synth->getSettingValue ("osc1Tune"), 0.0) << c.name;
        EXPECT_EQ (synth->getSettingValue ("osc1Fine"), 0.0) << c.name;
        for (const auto& v : c.settings)
            EXPECT_NEAR (synth->getSettingValue (v.key), v.expected, 1.0e-5) << c.name << " " << v.key;
        for (const auto& v : c.parameters)
            EXPECT_NEAR (synth->getParameterByID (v.key)->getCurrentValue(), v.expected, 1.0e-3) << c.name << " " << v.key;
    }
}

TEST_F (InternalPluginHelpersTest, IndicesOutsideTheTablesAndOtherPluginsChangeNothing)
{
    auto fourOsc = create ("4osc");
    auto tidwel = create ("orvel_tidwel");
    auto reverb = create ("reverb");
    for (int index : { -1, 10, 1000 })
    {
        const auto before = fourOsc->state.toXmlString();
        applyAmbrelPreset (fourOsc.get(), index);
        EXPECT_EQ (fourOsc->state.toXmlString(), before) << index;
    }
    for (int index : { -1, 12, 1000 })
    {
        const auto tidwelBefore = dynamic_cast<TidwelPlugin&> (*tidwel).createPatchTree().toXmlString();
        applyTidwelPreset (tidwel.get(), index);
        EXPECT_EQ (dynamic_cast<TidwelPlugin&> (*tidwel).createPatchTree().toXmlString(), tidwelBefore) << index;
    }
    EXPECT_EQ (getAmbrelPresetName (10), "");
    EXPECT_EQ (getTidwelPresetName (12), "");

    const auto reverbBefore = reverb->state.toXmlString();
    applyAmbrelPreset (reverb.get(), 0);
    applyTidwelPreset (reverb.get(), 0);
    EXPECT_EQ (loadRandomAmbrelPreset (reverb.get()), -1);
    EXPECT_EQ (loadRandomTidwelPreset (fourOsc.get()), -1);
    EXPECT_EQ (loadRandomAmbrelPreset (nullptr), -1);
    EXPECT_EQ (reverb->state.toXmlString(), reverbBefore);
}

TEST_F (InternalPluginHelpersTest, RandomLoadsPickVariedPresetsAndLogTheirNames)
{
    std::set<int> ambrel, tidwel;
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

    const int a = *ambrel.begin();
    EXPECT_GE (countLogLines ("INFO", "Ambrel: Loaded preset '" + getAmbrelPresetName (a) + "'"), 1);
    const int w = *tidwel.begin();
    EXPECT_GE (countLogLines ("INFO", "Tidwel: Loaded preset '" + getTidwelPresetName (w) + "'"), 1);
}

//==============================================================================
TEST_F (InternalPluginHelpersTest, EveryFactoryPresetSounds)
{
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
            edit = t.newEdit();
            edit->ensureNumberOfAudioTracks (1);
            auto plugin = createOnTrack (s.type);
            ASSERT_NE (plugin, nullptr);
            s.apply (plugin.get(), index);

            const float peak = renderNotePeak (*plugin);
            EXPECT_TRUE (std::isfinite (peak)) << s.name (index);
            EXPECT_GT (peak, 0.02f) << s.name (index);
            EXPECT_LT (peak, 1.0f) << s.name (index) << " must not clip";
        }
}

} // namespace
} // namespace orvel::test::internalPluginHelpersTest
