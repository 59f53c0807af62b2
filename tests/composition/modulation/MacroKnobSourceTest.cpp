/*
 * Checks how a macro knob's output is formed from its stored setting, a modulation offset and the
 * centred switch, and that the settings survive saving and loading. The stored knob keeps the
 * value it was given; limits apply only to the output.
 */
#include "composition/modulation/MacroKnobSource.h"

#include <gtest/gtest.h>

namespace macroKnobSourceTest
{

using orvel::MacroKnobSource;

TEST (MacroKnobSource, OutputFromKnobOffsetAndCentring)
{
    struct Case
    {
        float knob, offset;
        bool centred;
        float expected;
    };
    // Knob and offset are added, held to 0..1, and only then mapped to 2v - 1 if centred. So 0.25
    // + 1.0 centred gives 1; centring before adding would give -0.5 + 1.0 = 0.5.
    const Case cases[] = {
        { 0.25f, 0.0f, false, 0.25f },  { 0.25f, 0.0f, true, -0.5f },  { 0.25f, 1.0f, false, 1.0f },
        { 0.25f, 1.0f, true, 1.0f },    { 0.5f, 0.0f, true, 0.0f },    { 1.7f, 0.0f, false, 1.0f },
        { -0.3f, 0.0f, true, -1.0f },   { 0.75f, -0.5f, false, 0.25f },
    };
    for (const auto& c : cases)
    {
        MacroKnobSource macro;
        macro.setKnobValue (c.knob);
        macro.setCentred (c.centred);
        macro.addSourceParamModulation ("value", c.offset);
        macro.advance (1.0);
        EXPECT_FLOAT_EQ (macro.getValue(), c.expected) << c.knob << " + " << c.offset << (c.centred ? " centred" : "");
        macro.clearSourceParamModulation();
        macro.reset();
        EXPECT_FLOAT_EQ (macro.getKnobValue(), c.knob) << "the stored knob is never clamped";
    }
}

TEST (MacroKnobSource, SavedKeysRoundTripWithDefaults)
{
    MacroKnobSource macro;
    macro.setKnobValue (0.6f);
    macro.setMidiCC (74);
    macro.setCentred (true);
    const auto tree = macro.toValueTree();
    EXPECT_EQ (tree["sourceType"].toString(), "MacroKnob");

    MacroKnobSource restored;
    restored.fromValueTree (tree);
    EXPECT_FLOAT_EQ (restored.getKnobValue(), 0.6f);
    EXPECT_EQ (restored.getMidiCC(), 74);
    EXPECT_TRUE (restored.isCentred());

    // Loading a tree without properties puts the defaults back instead of keeping 0.6, 74 and true
    // from the load before.
    restored.fromValueTree (juce::ValueTree ("ModSource"));
    EXPECT_FLOAT_EQ (restored.getKnobValue(), 0.0f);
    EXPECT_EQ (restored.getMidiCC(), -1);
    EXPECT_FALSE (restored.isCentred());
}

} // namespace macroKnobSourceTest
