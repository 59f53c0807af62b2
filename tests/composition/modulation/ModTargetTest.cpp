/*
 * Checks the receiving end of modulation: a target holds a base value, sums the modulation added
 * to it and clamps the result when it is read. Amounts go through scaleModulation first, which
 * turns a relative amount into the target's own units. The plain and plugin parameter targets
 * scale by the width of their range, while the tempo target scales by the room between its base
 * and the edge of the drift range.
 */
#include "composition/modulation/ModTarget.h"
#include "composition/modulation/PluginParameterTarget.h"
#include "composition/modulation/TempoModTarget.h"

#include <gtest/gtest.h>

#include <limits>

namespace modTargetTest
{

using orvel::ModTarget;
using orvel::PluginParameterTarget;
using orvel::TempoModTarget;

TEST (ModTarget, BaseValueClampsAndModulationIsClampedOnlyWhenRead)
{
    ModTarget target ("n:p", "Node:Param", 0.0f, 1.0f, 0.5f);
    EXPECT_FLOAT_EQ (target.getBaseValue(), 0.5f) << "the base starts at the default";

    target.setBaseValue (2.0f);
    EXPECT_FLOAT_EQ (target.getBaseValue(), 1.0f);
    // The sum starts from the clamped base: 1.0 - 0.3 = 0.7. Had the 2.0 been stored, the result
    // would be 1.7 and read as 1.
    target.addModulation (-0.3f);
    EXPECT_FLOAT_EQ (target.getCurrentValue(), 0.7f);
    target.resetModulation();
    EXPECT_FLOAT_EQ (target.getCurrentValue(), 1.0f);

    target.setBaseValue (0.5f);
    target.addModulation (0.8f);
    target.addModulation (0.8f);
    // The base and the sum make 0.5 + 1.6 = 2.1, which is cut to 1 in the reader while the stored
    // sum stays whole.
    EXPECT_FLOAT_EQ (target.getModulation(), 1.6f) << "modulation of any size is stored";
    EXPECT_FLOAT_EQ (target.getCurrentValue(), 1.0f);

    target.setBaseValue (-4.0f);
    EXPECT_FLOAT_EQ (target.getBaseValue(), 0.0f);
}

TEST (ModTarget, NonFiniteValuesNeverReachTheReader)
{
    ModTarget target ("n:p", "Node:Param", 0.0f, 1.0f, 0.5f);
    target.setBaseValue (0.25f);

    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity() })
    {
        // Needed on each pass, since a NaN once in the sum would turn every later sum into NaN.
        target.resetModulation();
        target.addModulation (bad);
        EXPECT_FLOAT_EQ (target.getCurrentValue(), 0.25f) << "a sum of " << bad << " gives the base value";

        target.setBaseValue (bad);
        EXPECT_FLOAT_EQ (target.getBaseValue(), 0.25f) << "a base of " << bad << " is ignored";
    }
}

TEST (ModTarget, ScalingIsTheRangeWidth)
{
    EXPECT_FLOAT_EQ (ModTarget ("a", "A", 0.0f, 1.0f, 0.0f).scaleModulation (0.5f), 0.5f);
    // The width is 300 - 20 = 280, and half of it is 140. The base of 120 plays no part.
    EXPECT_FLOAT_EQ (ModTarget ("b", "B", 20.0f, 300.0f, 120.0f).scaleModulation (0.5f), 140.0f);
}

TEST (TempoModTarget, ScalingAndClampingFollowTheDriftRange)
{
    struct Case
    {
        TempoModTarget::Range range;
        float base, amount;
        float expectedDelta, expectedCurrent;
    };
    // A positive amount scales by the room above the base, a negative one by the room below: from
    // 125 in 110..130, -1 gives -15. A base held at the bottom has no room below, hence 0. Without
    // a usable range the full width of 280 applies, and 120 + 280 = 400 is clamped to 300.
    const Case cases[] = {
        { { 110.0f, 130.0f }, 120.0f, 1.0f, 10.0f, 130.0f },
        { { 110.0f, 130.0f }, 120.0f, -1.0f, -10.0f, 110.0f },
        { { 110.0f, 130.0f }, 120.0f, 0.5f, 5.0f, 125.0f },
        { { 110.0f, 130.0f }, 125.0f, -1.0f, -15.0f, 110.0f },
        // The project tempo lies below the range: the base is held at the bottom.
        { { 110.0f, 130.0f }, 100.0f, 1.0f, 20.0f, 130.0f },
        { { 110.0f, 130.0f }, 100.0f, -1.0f, 0.0f, 110.0f },
        // No range, or an empty one: the whole 20..300.
        { {}, 120.0f, 1.0f, 280.0f, 300.0f },
        { { 120.0f, 120.0f }, 120.0f, 1.0f, 280.0f, 300.0f },
        { { 130.0f, 110.0f }, 120.0f, -1.0f, -280.0f, 20.0f },
    };

    for (const auto& c : cases)
    {
        TempoModTarget tempo;
        // Range and base are both set before scaling, because the delta depends on the two of
        // them.
        tempo.setDriftRange (c.range);
        tempo.setBaseValue (c.base);
        const float delta = tempo.scaleModulation (c.amount);
        tempo.addModulation (delta);
        EXPECT_FLOAT_EQ (delta, c.expectedDelta)
            << c.range.low << ".." << c.range.high << " base " << c.base << " amount " << c.amount;
        EXPECT_FLOAT_EQ (tempo.getCurrentValue(), c.expectedCurrent)
            << c.range.low << ".." << c.range.high << " base " << c.base << " amount " << c.amount;
    }
}

TEST (TempoModTarget, IdentityAndBaseClampedToTheRange)
{
    TempoModTarget tempo;
    EXPECT_EQ (tempo.id, "global:tempo");
    EXPECT_EQ (tempo.displayName, "Global:Tempo (BPM)");
    // Without a drift range the base starts at 120; the range set below moves both limits and
    // holds the base inside them.
    EXPECT_FLOAT_EQ (tempo.getBaseValue(), 120.0f);

    tempo.setDriftRange ({ 110.0f, 130.0f });
    tempo.setBaseValue (100.0f);
    EXPECT_FLOAT_EQ (tempo.getBaseValue(), 110.0f);
    EXPECT_FLOAT_EQ (tempo.getMinimum(), 110.0f);
    EXPECT_FLOAT_EQ (tempo.getMaximum(), 130.0f);
}

TEST (PluginParameterTarget, IdJoinsNodeAndParameter)
{
    const auto nodeId = juce::Uuid().toString();
    // The parameter id contains a colon itself, so the joined id has two. The node id is plain hex
    // digits, which makes the first colon the one that separates the parts.
    PluginParameterTarget target (nodeId, "plugin:cutoff", "Synth:Cutoff", 0.0f, 2.0f, 1.0f);
    EXPECT_EQ (target.id, nodeId + ":plugin:cutoff");
    EXPECT_EQ (target.nodeId, nodeId);
    EXPECT_EQ (target.parameterId, "plugin:cutoff");
    EXPECT_FLOAT_EQ (target.scaleModulation (1.0f), 2.0f);
}

} // namespace modTargetTest
