/*
 * Checks how a modulation source driven by OSC messages turns them into an output. handleValue
 * takes an address and a number and moves the target; advance then brings the value towards that
 * target, at once or by gliding, so the tests call it before they expect a new value. Range,
 * polarity, learning, smoothing and the saved form are each tested through this same path.
 */
#include "composition/modulation/OscSource.h"

#include <gtest/gtest.h>

#include <limits>

namespace oscSourceTest
{

using orvel::OscSource;

TEST (OscSource, MapsTheRangeToTheOutput)
{
    struct Case
    {
        float rangeMin, rangeMax;
        bool bipolar;
        float input, expected;
    };
    // The position in the range is t = (input - min) / (max - min), held in 0..1, and bipolar
    // output is 2t - 1. A reversed range works by the same formula: (0.25 - 1) / (0 - 1) = 0.75.
    const Case cases[] = {
        { 0.0f, 127.0f, false, 63.5f, 0.5f },
        { 1.0f, 0.0f, false, 0.25f, 0.75f },
        { 2.0f, 2.0f, false, 5.0f, 0.0f },   // empty range
        { 2.0f, 2.0f, true, 5.0f, -1.0f },   // empty range, bipolar: t = 0
        { 0.0f, 1.0f, true, 0.5f, 0.0f },
        { 0.0f, 1.0f, true, 1.0f, 1.0f },
        { 0.0f, 1.0f, false, 7.0f, 1.0f },   // clamped
        { 0.0f, 1.0f, false, -7.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        OscSource osc;
        osc.setAddress ("/fader/1");
        osc.setRange (c.rangeMin, c.rangeMax);
        osc.setBipolar (c.bipolar);
        osc.handleValue ("/fader/1", c.input);
        // Smoothing is still 0 here, so one short step is enough to land on the target.
        osc.advance (0.01);
        EXPECT_FLOAT_EQ (osc.getValue(), c.expected)
            << c.rangeMin << ".." << c.rangeMax << (c.bipolar ? " bipolar " : " ") << c.input;
    }
}

TEST (OscSource, OnlyItsOwnAddressAndFiniteValuesMoveIt)
{
    OscSource osc;
    // Source address and message address are both empty here, and being equal must still not count
    // as a match.
    osc.handleValue ("", 0.5f);
    osc.handleValue ("/x", 0.5f);
    EXPECT_EQ (osc.getTarget(), 0.0f) << "an empty address follows nothing";

    osc.setAddress ("/x");
    osc.handleValue ("/X", 0.5f);
    osc.handleValue ("/x/y", 0.5f);
    EXPECT_EQ (osc.getTarget(), 0.0f) << "exact, case-sensitive match";
    osc.handleValue ("/x", 0.25f);
    EXPECT_EQ (osc.getTarget(), 0.25f);

    // The target already stands at 0.25, so the check tells a dropped message from one that sets
    // the target back to 0.
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity() })
    {
        osc.handleValue ("/x", bad);
        EXPECT_EQ (osc.getTarget(), 0.25f) << bad << " is dropped";
    }
}

TEST (OscSource, LearningTakesTheNextAddressWithoutItsValue)
{
    OscSource osc;
    osc.setAddress ("/old");
    osc.startLearning();
    // The message that ends learning supplies only the address; its 0.9 must not make the output
    // jump.
    osc.handleValue ("/new", 0.9f);
    EXPECT_FALSE (osc.isLearning());
    EXPECT_EQ (osc.getAddress(), "/new");
    EXPECT_EQ (osc.getTarget(), 0.0f);
    osc.handleValue ("/old", 0.9f);
    EXPECT_EQ (osc.getTarget(), 0.0f);
    osc.handleValue ("/new", 0.9f);
    EXPECT_FLOAT_EQ (osc.getTarget(), 0.9f);

    // Learning is started again so that reset has something to cancel.
    osc.startLearning();
    osc.reset();
    EXPECT_FALSE (osc.isLearning());
    EXPECT_EQ (osc.getValue(), 0.0f);
    EXPECT_EQ (osc.getTarget(), 0.0f);
}

TEST (OscSource, SmoothingGlides)
{
    OscSource osc;
    osc.setAddress ("/a");
    osc.setSmoothing (1.0f);
    osc.handleValue ("/a", 1.0f);
    osc.advance (0.5);
    // After 0.5 s at smoothing 1 the remaining distance has shrunk by exp(-1), so the value has
    // covered about 0.632 of the way from 0 to 1.
    EXPECT_NEAR (osc.getValue(), 1.0f - std::exp (-1.0f), 1e-5);
    // The offset adds to the stored smoothing: 1 + (-1) = 0, so even a 1 ms step arrives exactly.
    osc.addSourceParamModulation ("smoothing", -1.0f);
    osc.advance (0.001);
    EXPECT_EQ (osc.getValue(), 1.0f) << "smoothing + offset of 0 jumps";
}

TEST (OscSource, SavedKeysRoundTripWithDefaults)
{
    OscSource osc;
    osc.setAddress ("/mix/level");
    osc.setRange (-1.0f, 10.0f);
    osc.setBipolar (true);
    osc.setSmoothing (0.4f);
    const auto tree = osc.toValueTree();
    EXPECT_EQ (tree["sourceType"].toString(), "Osc");

    OscSource restored;
    restored.fromValueTree (tree);
    EXPECT_EQ (restored.getAddress(), "/mix/level");
    EXPECT_FLOAT_EQ (restored.getRangeMin(), -1.0f);
    EXPECT_FLOAT_EQ (restored.getRangeMax(), 10.0f);
    EXPECT_TRUE (restored.isBipolar());
    EXPECT_FLOAT_EQ (restored.getSmoothing(), 0.4f);

    // Loading a tree without keys into a filled source must bring back the defaults, not keep the
    // earlier settings.
    restored.fromValueTree (juce::ValueTree ("ModSource"));
    EXPECT_TRUE (restored.getAddress().isEmpty());
    EXPECT_FLOAT_EQ (restored.getRangeMin(), 0.0f);
    EXPECT_FLOAT_EQ (restored.getRangeMax(), 1.0f);
    EXPECT_FALSE (restored.isBipolar());
    EXPECT_FLOAT_EQ (restored.getSmoothing(), 0.0f);
}

} // namespace oscSourceTest
