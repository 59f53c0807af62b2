/*
 * Pins the automatable parameters of built-in plug-in types to hand-written tables, so that a
 * changed ID, bound property, range, interval, default or order makes a test fail. The tests hand
 * a type name and its expected rows to one shared checker, with an empty list for types that
 * expose no parameters. The checker creates the plug-in in a fresh engine and edit on each call,
 * then compares by position.
 */
#include "engine/EngineTestSupport.h"

#include <gtest/gtest.h>

namespace builtInParameterTableTest
{

using namespace orvel::engine;
using namespace orvel::engine::test;

namespace
{
// One expected parameter. Rows are written as brace lists in member order, so a new member belongs
// at the end with a default, or the existing rows would shift or stop compiling.
struct ParamRow
{
    juce::String id;
    juce::String property;
    float minimum, maximum, defaultValue;
    // Rows that leave this out expect an interval of 0, which JUCE ranges treat as continuous;
    // only the 4osc Tune rows set it, to 1.
    float interval = 0.0f;
};

/** Creates the type and checks its parameters, in order, against the rows. */
void checkParameters (const char* typeName, const std::vector<ParamRow>& rows)
{
    TestEngine t;
    auto edit = t.newEdit();
    auto plugin = edit->getPluginCache().createNewPlugin (typeName);
    // A failed ASSERT leaves only this function, so the calling test goes on and a loop over types
    // still checks the remaining ones.
    ASSERT_NE (plugin, nullptr);

    const auto params = plugin->getAutomatableParameters();
    // The counts must agree before the loop, which indexes the rows by parameter position.
    ASSERT_EQ (params.size(), (int) rows.size());

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& row = rows[(size_t) i];
        auto* p = params[i];
        SCOPED_TRACE (row.id);
        EXPECT_EQ (p->getParameterID(), row.id);
        EXPECT_EQ (p->getBoundPropertyName(), row.property);
        EXPECT_FLOAT_EQ (p->getValueRange().start, row.minimum);
        EXPECT_FLOAT_EQ (p->getValueRange().end, row.maximum);
        EXPECT_FLOAT_EQ (p->getValueRange().interval, row.interval);
        EXPECT_FLOAT_EQ (p->getDefaultValue(), row.defaultValue);
        EXPECT_FLOAT_EQ (p->getCurrentValue(), row.defaultValue);
        // Looking up the ID must give the same object as the list does, so if two parameters
        // shared an ID, at least one of them would fail here.
        EXPECT_EQ (plugin->getAutomatableParameterByID (row.id).get(), p);
        // A new plug-in stores nothing until a value is set.
        EXPECT_FALSE (plugin->state.hasProperty (row.property));
    }
}
} // namespace

TEST (BuiltInParameters, FourOsc)
{
    std::vector<ParamRow> rows;
    // The oscillator number varies fastest: osc1Tune to osc4Tune, then osc1FineTune to
    // osc4FineTune, and so on. A single loop adding all four properties per oscillator would give
    // the same rows in another order and fail the comparison by position.
    for (int i = 1; i <= 4; ++i)
        rows.push_back ({ "osc" + juce::String (i) + "Tune", "osc" + juce::String (i) + "Tune", -36, 36, 0, 1 });
    for (int i = 1; i <= 4; ++i)
        rows.push_back ({ "osc" + juce::String (i) + "FineTune", "osc" + juce::String (i) + "FineTune", -100, 100, 0 });
    for (int i = 1; i <= 4; ++i)
        rows.push_back ({ "osc" + juce::String (i) + "Level", "osc" + juce::String (i) + "Level", -100, 0, 0 });
    for (int i = 1; i <= 4; ++i)
        rows.push_back ({ "osc" + juce::String (i) + "PulseWidth", "osc" + juce::String (i) + "PulseWidth", 0.01f, 0.99f, 0.5f });

    const std::vector<ParamRow> rest = {
        { "filterFreq", "filterFreq", 0, 135.076232f, 69 },
        { "filterResonance", "filterResonance", 0, 100, 0 },
        { "filterAmount", "filterAmount", -1, 1, 0 },
        { "ampAttack", "ampAttack", 0.001f, 5, 0.01f },
        { "ampDecay", "ampDecay", 0.001f, 5, 0.1f },
        { "ampRelease", "ampRelease", 0.001f, 5, 0.3f },
        { "ampSustain", "ampSustain", 0, 100, 80 },
        { "filterAttack", "filterAttack", 0.001f, 5, 0.01f },
        { "filterDecay", "filterDecay", 0.001f, 5, 0.3f },
        { "filterRelease", "filterRelease", 0.001f, 5, 0.3f },
        { "filterSustain", "filterSustain", 0, 100, 50 },
        { "masterLevel", "masterLevel", -100, 0, -6 },
    };
    rows.insert (rows.end(), rest.begin(), rest.end());
    checkParameters ("4osc", rows);
}

TEST (BuiltInParameters, Reverb)
{
    // The ID comes first and the bound property second; they differ in most rows here, such as
    // "damping" bound to "damp", so they can't be swapped.
    checkParameters ("reverb", { { "room size", "roomSize", 0, 1, 0.5f },
                                 { "damping", "damp", 0, 1, 0.5f },
                                 { "wet level", "wet", 0, 1, 0.33f },
                                 { "dry level", "dry", 0, 1, 0.4f },
                                 { "width", "width", 0, 1, 1 },
                                 { "freeze mode", "freeze", 0, 1, 0 } });
}

TEST (BuiltInParameters, Delay)
{
    checkParameters ("delay", { { "feedback", "feedback", -30, 0, -12 }, { "mix proportion", "mix", 0, 1, 0.3f } });
}

TEST (BuiltInParameters, Compressor)
{
    checkParameters ("compressor", { { "threshold", "threshold", 0.01f, 1, 1 },
                                     { "ratio", "ratio", 0, 0.95f, 0.5f },
                                     { "attack", "attack", 0.3f, 200, 10 },
                                     { "release", "release", 10, 1000, 100 },
                                     { "output gain", "outputDb", -20, 20, 0 } });
}

TEST (BuiltInParameters, LowPass)
{
    checkParameters ("lowpass", { { "frequency", "frequency", 10, 22000, 22000 } });
}

TEST (BuiltInParameters, FourBandEq)
{
    checkParameters ("4bandEq", { { "Low-pass freq", "loFreq", 20, 20000, 80 },
                                  { "Low-pass gain", "loGain", -20, 20, 0 },
                                  { "Low-pass Q", "loQ", 0.1f, 4, 0.7f },
                                  { "Mid freq 1", "midFreq1", 20, 20000, 500 },
                                  { "Mid gain 1", "midGain1", -20, 20, 0 },
                                  { "Mid Q 1", "midQ1", 0.1f, 4, 0.7f },
                                  { "Mid freq 2", "midFreq2", 20, 20000, 2000 },
                                  { "Mid gain 2", "midGain2", -20, 20, 0 },
                                  { "Mid Q 2", "midQ2", 0.1f, 4, 0.7f },
                                  { "High-pass freq", "hiFreq", 20, 20000, 8000 },
                                  { "High-pass gain", "hiGain", -20, 20, 0 },
                                  { "High-pass Q", "hiQ", 0.1f, 4, 0.7f } });
}

TEST (BuiltInParameters, VolumeAndPan)
{
    checkParameters ("volume", { { "volume", "volume", 0, 1, 0.7408182f }, { "pan", "pan", -1, 1, 0 } });
}

TEST (BuiltInParameters, AuxSend)
{
    checkParameters ("auxsend", { { "sendLevel", "sendLevel", 0, 1, 0.7408182f } });
}

TEST (BuiltInParameters, TypesWithoutParameters)
{
    for (auto* type : { "level", "auxreturn", "rack", "vst", "sampler", "chorus", "phaser" })
    {
        SCOPED_TRACE (type);
        // With no rows the expected count is 0, so the size check does the work and the row loop
        // never runs. Creating the type must still succeed.
        checkParameters (type, {});
    }
}

} // namespace builtInParameterTableTest
