// The built-in effects' factory presets and randomizer, used without any editor: every preset
// as it reads back from the plug-in, and the ranges the randomizer keeps to over many seeds.

#include "engine/EngineTestSupport.h"
#include "engine/playback/RenderTestSupport.h"
#include "audio/OwnPluginTypes.h"
#include "audio/UtilityPlugin.h"
#include "core/project/InternalEffectPresets.h"
#include "engine/model/Edit.h"
#include "engine/plugins/PluginCache.h"
#include "engine/plugins/effects/ChorusPlugin.h"
#include "engine/plugins/effects/DelayPlugin.h"
#include "engine/plugins/effects/LowPassPlugin.h"
#include "engine/plugins/effects/PhaserPlugin.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace orvel::test::internalEffectPresetsTest
{
namespace
{
// Maps the kind names used by the presets to the type names the engine creates plug-ins from. They
// differ for "eq", "filter" and "utility". Every kind in the tables below needs an entry, since
// create looks it up with at(), which throws on an unknown key.
const std::map<std::string, std::string> engineTypes {
    { "reverb", "reverb" }, { "delay", "delay" },   { "eq", "4bandEq" },       { "compressor", "compressor" },
    { "chorus", "chorus" }, { "phaser", "phaser" }, { "filter", "lowpass" }, { "utility", "orvel_utility" },
};

/** What the tests read back, per kind, in the column order of the preset rows below. Names with a
    "setting:" prefix are stored settings; "ratio" reads back as N of N:1. */
const std::map<std::string, std::vector<std::string>> columns {
    { "reverb", { "room size", "damping", "wet level", "dry level", "width" } },
    { "delay", { "feedback", "mix proportion", "setting:length" } },
    { "eq", { "Low-pass freq", "Low-pass gain", "Low-pass Q", "Mid freq 1", "Mid gain 1", "Mid Q 1", "Mid freq 2", "Mid gain 2",
              "Mid Q 2", "High-pass freq", "High-pass gain", "High-pass Q" } },
    { "compressor", { "threshold", "ratio", "attack", "release", "output gain" } },
    { "chorus", { "setting:depthMs", "setting:width", "setting:speedHz", "setting:mixProportion" } },
    { "phaser", { "setting:depth", "setting:rate", "setting:feedback" } },
    { "filter", { "frequency" } },
    { "utility", { "utilGain", "utilWidth", "utilMono", "utilInvertL", "utilSwap", "utilBalance", "utilInvertR" } },
};

// One expected preset. The values follow the column order of its kind and must match it in number;
// the mode is filled in only for the filter, whose type is a word and not a number.
struct PresetRow
{
    std::string kind, name;
    std::vector<double> values;
    std::string mode = {};
};

// Within a kind the order of the rows is part of what is tested, because a row's position is the
// index its preset is applied by: "Large Hall" is reverb preset 1. A row reads against its
// columns, so "Slapback" means feedback -20, mix 0.3 and length 80 ms, while the 20 in the
// compressor's "Limiter" is a ratio of 20:1.
const std::vector<PresetRow> presetRows {
    { "reverb", "Small Room", { 0.3, 0.5, 0.2, 0.8, 0.5 } },
    { "reverb", "Large Hall", { 0.8, 0.3, 0.4, 0.6, 0.9 } },
    { "reverb", "Cathedral", { 0.95, 0.2, 0.5, 0.5, 1.0 } },
    { "reverb", "Plate", { 0.5, 0.7, 0.35, 0.65, 0.8 } },
    { "reverb", "Dark Chamber", { 0.6, 0.85, 0.3, 0.7, 0.6 } },
    { "reverb", "Bright Air", { 0.7, 0.1, 0.25, 0.75, 1.0 } },
    { "reverb", "Tight Ambience", { 0.15, 0.6, 0.15, 0.85, 0.4 } },
    { "reverb", "Wash", { 0.85, 0.4, 0.65, 0.35, 0.95 } },
    { "delay", "Slapback", { -20, 0.3, 80 } },
    { "delay", "Quarter Note", { -6, 0.25, 500 } },
    { "delay", "Dotted Eighth", { -8, 0.3, 375 } },
    { "delay", "Tape Echo", { -4, 0.35, 333 } },
    { "delay", "Long Ambient", { -3, 0.2, 750 } },
    { "delay", "Ping Pong", { -6, 0.3, 250 } },
    { "delay", "Dub", { -2, 0.4, 500 } },
    { "delay", "Short Rhythmic", { -10, 0.25, 167 } },
    { "eq", "Bass Boost", { 100, 6, 0.7, 500, 0, 1.0, 2000, 0, 1.0, 8000, 0, 1.0 } },
    { "eq", "Treble Boost", { 100, 0, 1.0, 500, 0, 1.0, 2000, 0, 1.0, 8000, 5, 0.7 } },
    { "eq", "Mid Scoop", { 200, 2, 1.0, 500, -4, 0.8, 2000, -3, 0.8, 8000, 2, 1.0 } },
    { "eq", "Presence", { 100, 0, 1.0, 500, 0, 1.0, 3000, 4, 1.0, 10000, 3, 0.8 } },
    { "eq", "Warmth", { 150, 3, 0.7, 400, 2, 1.0, 2000, 0, 1.0, 8000, -3, 0.8 } },
    { "eq", "Telephone", { 300, -12, 1.0, 800, 2, 1.0, 3000, 2, 1.0, 4000, -12, 1.0 } },
    { "eq", "Air", { 100, 0, 1.0, 500, 0, 1.0, 6000, 2, 0.7, 12000, 5, 0.5 } },
    { "eq", "Flat", { 100, 0, 1.0, 500, 0, 1.0, 2000, 0, 1.0, 8000, 0, 1.0 } },
    { "compressor", "Gentle Glue", { 0.5, 2, 30, 200, 0 } },
    { "compressor", "Bus Comp", { 0.3, 4, 10, 100, 3 } },
    { "compressor", "Drum Squash", { 0.2, 8, 1, 50, 4 } },
    { "compressor", "Vocal", { 0.35, 3, 15, 150, 2 } },
    { "compressor", "Limiter", { 0.1, 20, 0.3, 50, 6 } },
    { "compressor", "Slow Squeeze", { 0.4, 3, 80, 500, 1 } },
    { "compressor", "Parallel Punch", { 0.15, 6, 5, 80, 5 } },
    { "compressor", "De-Peak", { 0.25, 10, 0.5, 30, 3 } },
    { "chorus", "Subtle", { 2, 0.3, 0.5, 0.2 } },
    { "chorus", "Classic", { 5, 0.5, 1.0, 0.35 } },
    { "chorus", "Deep", { 10, 0.8, 0.3, 0.4 } },
    { "chorus", "Vibrato", { 3, 0.2, 5.0, 0.5 } },
    { "chorus", "Wide Stereo", { 7, 1.0, 0.8, 0.3 } },
    { "chorus", "Vintage", { 4, 0.6, 1.5, 0.35 } },
    { "chorus", "Shimmer", { 6, 0.7, 2.0, 0.25 } },
    { "chorus", "Detune", { 8, 0.4, 0.15, 0.45 } },
    { "phaser", "Gentle Sweep", { 0.3, 0.3, 0.2 } },
    { "phaser", "Deep Phase", { 0.8, 0.5, 0.5 } },
    { "phaser", "Fast Jet", { 0.6, 4.0, 0.6 } },
    { "phaser", "Slow Swirl", { 0.5, 0.15, 0.4 } },
    { "phaser", "Resonant", { 0.7, 0.8, 0.85 } },
    { "phaser", "Subtle", { 0.2, 0.5, 0.15 } },
    { "phaser", "Sci-Fi", { 0.9, 2.0, 0.75 } },
    { "phaser", "Barber Pole", { 0.6, 0.1, 0.6 } },
    { "filter", "Dark", { 2000 }, "lowpass" },
    { "filter", "Muffled", { 800 }, "lowpass" },
    { "filter", "Open", { 12000 }, "lowpass" },
    { "filter", "Radio", { 5000 }, "lowpass" },
    { "filter", "Sub Remove", { 80 }, "highpass" },
    { "filter", "Thin", { 500 }, "highpass" },
    { "filter", "Bright Pass", { 2000 }, "highpass" },
    { "filter", "Rumble Cut", { 150 }, "highpass" },
    { "filter", "Vocal Focus", { 1200 }, "bandpass" },
    { "filter", "Mid Scoop", { 3000 }, "bandpass" },
    { "utility", "Unity", { 0, 1.0, 0, 0, 0, 0, 0 } },
    { "utility", "Mono Fold", { 0, 1.0, 1, 0, 0, 0, 0 } },
    { "utility", "Extra Wide", { 0, 1.6, 0, 0, 0, 0, 0 } },
    { "utility", "Narrow", { 0, 0.5, 0, 0, 0, 0, 0 } },
    { "utility", "-6 dB Trim", { -6, 1.0, 0, 0, 0, 0, 0 } },
    { "utility", "+6 dB Boost", { 6, 1.0, 0, 0, 0, 0, 0 } },
    { "utility", "Swap L/R", { 0, 1.0, 0, 0, 1, 0, 0 } },
    { "utility", "Phase Flip L", { 0, 1.0, 0, 1, 0, 0, 0 } },
};

// Creates single effects in an edit without putting them on a track, and reads their values back
// by column name. The program's own types are registered first, since the utility effect could not
// be created without them.
struct InternalEffectPresets : ::testing::Test
{
    InternalEffectPresets() { registerOwnPluginTypes (t.engine.getPluginManager()); }

    engine::Plugin::Ptr create (const std::string& kind)
    {
        auto p = edit->getPluginCache().createNewPlugin (engineTypes.at (kind), {});
        // A failure is recorded but the function goes on to return the null pointer, because the
        // asserting form of the check cannot be used in a function that returns a value.
        EXPECT_NE (p, nullptr) << kind;
        return p;
    }

    static float param (engine::Plugin& p, const juce::String& id)
    {
        auto parameter = p.getAutomatableParameterByID (id);
        EXPECT_NE (parameter, nullptr) << id;
        // An unknown parameter yields NaN, which is neither near, equal to, above nor below any
        // number, so the caller's own comparison fails as well and cannot pass on a made-up value.
        return parameter != nullptr ? parameter->getCurrentValue() : std::nanf ("");
    }

    /** A column's value as the plug-in reads it. */
    static double readBack (engine::Plugin& p, const std::string& column)
    {
        // Settings are not automatable parameters, so they are read through the getters of the
        // concrete plug-in class. The prefix is 8 characters long, and what follows it is the
        // setting's name.
        if (column.rfind ("setting:", 0) == 0)
        {
            const juce::String name (column.substr (8));
            // The delay has a single setting column, so its name is not compared. For the chorus
            // and the phaser the last getter stands for whatever name is left over; a further
            // setting column needs its own branch here.
            if (auto* d = dynamic_cast<engine::DelayPlugin*> (&p)) return d->getLengthMs();
            if (auto* c = dynamic_cast<engine::ChorusPlugin*> (&p))
                return name == "depthMs" ? c->getDepthMs() : name == "width" ? c->getWidth()
                     : name == "speedHz" ? c->getSpeedHz() : c->getMixProportion();
            if (auto* ph = dynamic_cast<engine::PhaserPlugin*> (&p))
                return name == "depth" ? ph->getDepth() : name == "rate" ? ph->getRate() : ph->getFeedback();
            ADD_FAILURE() << column;
            return 0.0;
        }
        // The compressor stores the inverse of the ratio: a stored 0.05 reads back as 1 / 0.05 =
        // 20, and 0.5 as 2.
        if (column == "ratio")
            return 1.0 / param (p, "ratio");
        return param (p, column);
    }

    engine::test::SoundTestEngine t;
    // Declared after the engine it is made from, so it is initialised later and destroyed earlier;
    // swapping the two members would break both.
    std::unique_ptr<engine::Edit> edit = t.newEdit();
};

TEST_F (InternalEffectPresets, EveryPresetReadsBackFromThePlugin)
{
    // Collects the names of each kind in row order. Comparing whole lists catches a missing, an
    // additional or a reordered preset, and the same lists then give the index for each row.
    std::map<std::string, juce::StringArray> namesByKind;
    for (const auto& row : presetRows)
        namesByKind[row.kind].add (row.name);
    for (const auto& [kind, names] : namesByKind)
        EXPECT_EQ (getInternalEffectPresetNames (kind), names) << kind;

    for (const auto& row : presetRows)
    {
        SCOPED_TRACE (row.kind + " " + row.name);
        // A new plug-in for every row, so that a value the preset failed to write cannot be hidden
        // by one left over from the row before.
        auto plugin = create (row.kind);
        const int index = namesByKind[row.kind].indexOf (row.name);
        ASSERT_TRUE (applyInternalEffectPreset (plugin.get(), row.kind, index));
        const auto& cols = columns.at (row.kind);
        // Stops the test if a row is too short or too long, since the loop below uses one index
        // for both lists.
        ASSERT_EQ (cols.size(), row.values.size());
        // The tolerance is absolute for small values and relative above 1: a value of 0.3 may be
        // off by 0.0001, and a frequency of 12000 by 1.2.
        for (size_t i = 0; i < cols.size(); ++i)
            EXPECT_NEAR (readBack (*plugin, cols[i]), row.values[i], 1.0e-4 * std::max (1.0, std::abs (row.values[i]))) << cols[i];
        if (! row.mode.empty())
        {
            EXPECT_EQ (dynamic_cast<engine::LowPassPlugin&> (*plugin).getMode(), juce::String (row.mode));
        }
    }
}

TEST_F (InternalEffectPresets, NamedCasesOfTheTables)
{
    auto compressor = create ("compressor");
    ASSERT_TRUE (applyInternalEffectPreset (compressor.get(), "compressor", getInternalEffectPresetNames ("compressor").indexOf ("Limiter")));
    // The preset table says 20:1, and the plug-in holds 1 / 20 = 0.05. This reads the raw
    // parameter, without the conversion that readBack makes.
    EXPECT_FLOAT_EQ (param (*compressor, "ratio"), 0.05f);

    // Both the equaliser and the filter have a "Mid Scoop"; each applies its own.
    EXPECT_EQ (getInternalEffectPresetNames ("filter").size(), 10);
    // The same name sits at index 2 in one list and 9 in the other. Applying filter preset 9 must
    // give 3000 Hz and band-pass, none of which could come from the equaliser's row.
    EXPECT_EQ (getInternalEffectPresetNames ("eq").indexOf ("Mid Scoop"), 2);
    EXPECT_EQ (getInternalEffectPresetNames ("filter").indexOf ("Mid Scoop"), 9);
    auto filter = create ("filter");
    ASSERT_TRUE (applyInternalEffectPreset (filter.get(), "filter", 9));
    EXPECT_FLOAT_EQ (param (*filter, "frequency"), 3000.0f);
    EXPECT_EQ (filter->state.getProperty ("mode").toString(), "bandpass");

    // Shows that a preset writes its whole row, including values that equal the defaults. The left
    // polarity is switched on by one preset, balance and gain are moved by hand, and "Unity" must
    // bring all three back to 0 and the width to 1.
    auto utility = create ("utility");
    ASSERT_TRUE (applyInternalEffectPreset (utility.get(), "utility", 7)); // "Phase Flip L"
    ASSERT_FLOAT_EQ (param (*utility, "utilInvertL"), 1.0f);
    utility->getAutomatableParameterByID ("utilBalance")->setParameter (0.4f, juce::sendNotificationSync);
    utility->getAutomatableParameterByID ("utilGain")->setParameter (3.0f, juce::sendNotificationSync);
    ASSERT_TRUE (applyInternalEffectPreset (utility.get(), "utility", 0)); // "Unity"
    EXPECT_FLOAT_EQ (param (*utility, "utilInvertL"), 0.0f);
    EXPECT_FLOAT_EQ (param (*utility, "utilBalance"), 0.0f);
    EXPECT_FLOAT_EQ (param (*utility, "utilGain"), 0.0f);
    EXPECT_FLOAT_EQ (param (*utility, "utilWidth"), 1.0f);
}

// A stored setting that already holds the preset's value is not written again.
TEST_F (InternalEffectPresets, AnEqualSettingIsLeftUnwritten)
{
    // Counts change messages per property of the plug-in's state. Looking up a property that was
    // never reported creates an entry of 0, so the checks below can ask for it directly.
    struct Counter : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override { ++writes[property.toString()]; }
        std::map<juce::String, int> writes;
    };
    auto plugin = create ("delay");
    // Set to the 500 ms that "Quarter Note" uses, and before the listener is added, so that this
    // write is not counted itself.
    dynamic_cast<engine::DelayPlugin&> (*plugin).setLengthMs (500);
    Counter counter;
    plugin->state.addListener (&counter);
    ASSERT_TRUE (applyInternalEffectPreset (plugin.get(), "delay", 1)); // "Quarter Note"
    // The counter is a local object, so it is taken off the state before the test ends and before
    // the counts are read.
    plugin->state.removeListener (&counter);
    // The length already matched and must not be reported, while feedback and mix are each written
    // once. The state calls the mix "mix", although the parameter's ID is "mix proportion".
    EXPECT_EQ (counter.writes["length"], 0);
    EXPECT_EQ (counter.writes["feedback"], 1);
    EXPECT_EQ (counter.writes["mix"], 1);
}

TEST_F (InternalEffectPresets, OtherKindsIndicesAndPlugInsChangeNothing)
{
    auto reverb = create ("reverb");
    // A deep copy, independent of the live state. Keeping just another reference to the tree would
    // compare the state with itself at the end.
    const auto before = reverb->state.createCopy();
    juce::Random random (7);
    // The reverb has eight presets, so the valid indices are 0 to 7, and -1 and 8 lie just
    // outside. A kind that does not belong to the plug-in is refused, and so is the right kind
    // with a capital letter.
    const std::pair<std::string, int> refused[] = { { "reverb", -1 }, { "reverb", 8 }, { "delay", 0 }, { "Reverb", 0 }, { "", 0 } };
    for (const auto& [id, index] : refused)
    {
        SCOPED_TRACE (id + " " + std::to_string (index));
        EXPECT_FALSE (applyInternalEffectPreset (reverb.get(), id, index));
    }
    EXPECT_FALSE (randomizeInternalEffect (reverb.get(), "compressor", random));
    EXPECT_FALSE (applyInternalEffectPreset (nullptr, "reverb", 0));
    EXPECT_FALSE (randomizeInternalEffect (nullptr, "reverb", random));
    // One comparison after all the refused calls: none of them may have written part of a preset
    // before giving up.
    EXPECT_TRUE (reverb->state.isEquivalentTo (before));
    EXPECT_EQ (findInternalEffectTable ("volume"), nullptr);
}

//==============================================================================
struct Range
{
    std::string column;
    double low, high;
};

// Only values drawn from a continuous range are listed. The delay's length, the equaliser's gains
// and the filter's mode follow other rules and are checked separately in the test below.
const std::map<std::string, std::vector<Range>> randomRanges {
    { "reverb", { { "room size", 0.1, 0.95 }, { "damping", 0.1, 0.8 }, { "wet level", 0.15, 0.6 }, { "dry level", 0.3, 1.0 },
                  { "width", 0.3, 1.0 } } },
    { "delay", { { "feedback", -25, -3 }, { "mix proportion", 0.1, 0.5 } } },
    { "eq", { { "Low-pass freq", 40, 300 }, { "Mid freq 1", 200, 2000 }, { "Mid freq 2", 1000, 8000 }, { "High-pass freq", 4000, 16000 },
              { "Low-pass Q", 0.3, 3.0 }, { "Mid Q 1", 0.3, 3.0 }, { "Mid Q 2", 0.3, 3.0 }, { "High-pass Q", 0.3, 3.0 } } },
    { "compressor", { { "threshold", 0.1, 0.6 }, { "ratio", 1.5, 12.0 }, { "attack", 0.5, 100 }, { "release", 20, 500 } } },
    { "chorus", { { "setting:depthMs", 1, 15 }, { "setting:width", 0.2, 1.0 }, { "setting:speedHz", 0.1, 5.0 },
                  { "setting:mixProportion", 0.15, 0.6 } } },
    { "phaser", { { "setting:depth", 0.2, 0.9 }, { "setting:rate", 0.1, 5.0 }, { "setting:feedback", 0.1, 0.85 } } },
    { "filter", { { "frequency", 200, 15000 } } },
    { "utility", { { "utilWidth", 0.6, 1.6 }, { "utilBalance", -0.3, 0.3 } } },
};

TEST_F (InternalEffectPresets, RandomValuesStayInTheirRangesOverFiveHundredSeeds)
{
    // The delay's length is drawn from this fixed list of milliseconds, so a value in between,
    // such as 400, would be an error even though it lies inside the span.
    const std::set<int> lengths { 80, 125, 167, 188, 250, 333, 375, 500, 750, 1000 };
    const char* gains[] = { "Low-pass gain", "Mid gain 1", "Mid gain 2", "High-pass gain" };
    int zeroGains = 0, gainDraws = 0;
    std::set<juce::String> modes;

    for (const auto& [kind, ranges] : randomRanges)
    {
        auto plugin = create (kind);
        // Values the randomizer leaves alone, set away from their defaults.
        const std::vector<std::pair<const char*, float>> kept = kind == "compressor"
            ? std::vector<std::pair<const char*, float>> { { "output gain", 7.0f } }
            : kind == "utility" ? std::vector<std::pair<const char*, float>> { { "utilGain", -5.0f }, { "utilMono", 1.0f },
                                                                               { "utilSwap", 1.0f }, { "utilInvertR", 1.0f } }
                                : std::vector<std::pair<const char*, float>> {};
        for (const auto& [id, value] : kept)
            plugin->getAutomatableParameterByID (id)->setParameter (value, juce::sendNotificationSync);

        // One plug-in goes through all 500 seeds, so each draw starts from the values of the last
        // one. The seeds are fixed, which makes the draws, and the counts taken from them, the
        // same on each run.
        for (juce::int64 seed = 1; seed <= 500; ++seed)
        {
            SCOPED_TRACE (kind + " seed " + std::to_string (seed));
            juce::Random random (seed);
            ASSERT_TRUE (randomizeInternalEffect (plugin.get(), kind, random));
            for (const auto& r : ranges)
            {
                const double v = readBack (*plugin, r.column);
                // The small margin covers the rounding of values stored as float and compared as
                // double, as well as the division that readBack does for the ratio.
                EXPECT_GE (v, r.low - 1.0e-4) << r.column;
                EXPECT_LE (v, r.high + 1.0e-4) << r.column;
            }
            // Checked after every draw against values set only once before the loop, so a single
            // write by the randomizer would be noticed. Whole numbers such as 7 and -5 are exact
            // as float, which permits a strict comparison.
            for (const auto& [id, value] : kept)
                EXPECT_EQ (param (*plugin, id), value) << id;
            if (kind == "delay")
            {
                EXPECT_EQ (lengths.count (dynamic_cast<engine::DelayPlugin&> (*plugin).getLengthMs()), 1u);
            }
            if (kind == "filter")
                modes.insert (plugin->state.getProperty ("mode").toString());
            if (kind == "eq")
                for (const auto* id : gains)
                {
                    const float g = param (*plugin, id);
                    ++gainDraws;
                    // Exactly zero means that the band was left flat and is counted; any other
                    // gain has to lie within 8 dB either way.
                    if (g == 0.0f)
                        ++zeroGains;
                    else
                        EXPECT_TRUE (g >= -8.0f && g <= 8.0f) << id << " " << g;
                }
        }
    }
    // Over 500 draws each of the three modes must have come up at least once, and no other word
    // may appear.
    EXPECT_EQ (modes, (std::set<juce::String> { "lowpass", "highpass", "bandpass" }));
    // 500 seeds with four bands give 2000 draws. The limits below are shares of that number, 600
    // being 30 % and 1000 being 50 %, so they mean nothing unless this total is right.
    ASSERT_EQ (gainDraws, 2000);
    EXPECT_GE (zeroGains, 600) << "a band keeps exactly 0 dB in 30 to 50 % of the draws";
    EXPECT_LE (zeroGains, 1000);
}

TEST_F (InternalEffectPresets, TheSameSeedDrawsTheSameValues)
{
    // Reuses the column names of the range table. This works for the reverb because its columns
    // are all plain parameters; a "setting:" column would have to go through readBack instead.
    auto values = [] (engine::Plugin& p)
    {
        std::vector<float> out;
        for (const auto& r : randomRanges.at ("reverb"))
            out.push_back (param (p, r.column));
        return out;
    };
    auto a = create ("reverb"), b = create ("reverb");
    // Separate generators, since drawing from one moves it on: sharing a single generator would
    // give the second plug-in different numbers even with the right seed.
    juce::Random first (42), second (42), third (43);
    randomizeInternalEffect (a.get(), "reverb", first);
    randomizeInternalEffect (b.get(), "reverb", second);
    EXPECT_EQ (values (*a), values (*b));
    // The second plug-in is drawn again with another seed. One differing value is enough, and it
    // shows that the equality above comes from the seed and not from a randomizer that gives
    // constant results.
    randomizeInternalEffect (b.get(), "reverb", third);
    EXPECT_NE (values (*a), values (*b));
}

} // namespace
} // namespace orvel::test::internalEffectPresetsTest
