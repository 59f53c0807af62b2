#include "ui/editors/instruments/TidwelEditorTestSupport.h"

#include <gtest/gtest.h>

namespace orvel::test::tidwelEditorRandomizeTest
{

struct TidwelRandomize : TidwelEditorFixture
{
};

// Randomize over 500 seeds: the master level, the output trim, the node's gain and pan stay;
// oscillator 1 is never detuned by its fine tune; oscillator 2 is silent in about three draws of
// ten; every call asks for an undo snapshot at once and the controls show the new sound.
TEST_F (TidwelRandomize, KeepsTheOutputSetsFineZeroAndSilencesOscillatorTwoAboutThreeInTen)
{
    ASSERT_TRUE (displayAvailable());
    synth->getParameterByID ("masterLevel")->setParameter (0.42f, juce::sendNotification);
    synth->setSettingValue ("outputTrim", 0.55);
    node->setGainDb (-4.5f);
    node->setPan (0.3f);
    auto& p = openPanel();

    int seed = 0;
    p.makeRandom = [&seed] { return juce::Random (seed); };
    int silent = 0, fineZeroShown = 0;
    for (seed = 1; seed <= 500; ++seed)
    {
        SCOPED_TRACE (seed);
        recorder->clear();
        synth->setSettingValue ("osc1Fine", 33.0);
        p.randomize();
        ASSERT_EQ (reports(), std::vector<bool> { true });
        EXPECT_FLOAT_EQ (synth->getParameterByID ("masterLevel")->getCurrentExplicitValue(), 0.42f);
        EXPECT_FLOAT_EQ (synth->settings.outputTrim.load(), 0.55f);
        EXPECT_FLOAT_EQ (node->getGainDb(), -4.5f);
        EXPECT_FLOAT_EQ (node->getPan(), 0.3f);
        EXPECT_EQ (synth->settings.osc1Fine.load(), 0.0f);
        fineZeroShown += p.osc[0].fine.slider.getValue() == 0.0 ? 1 : 0;

        const float osc2Level = synth->getParameterByID ("osc2Level")->getCurrentExplicitValue();
        if (osc2Level == 0.0f)
            ++silent;
        else
            EXPECT_GE (osc2Level, 0.3f);
        EXPECT_NEAR (p.osc[1].level.slider.getValue(), osc2Level, 0.005);
        EXPECT_EQ (p.osc[0].wavetable.getSelectedItemIndex(), synth->settings.osc1Wavetable.load());
    }
    EXPECT_EQ (fineZeroShown, 500);
    EXPECT_GE (silent, 110) << "22 % of 500";
    EXPECT_LE (silent, 190) << "38 % of 500";
}

// The same seed gives the same sound; another seed another.
TEST_F (TidwelRandomize, DrawsOnlyFromTheGeneratorItIsGiven)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openPanel();
    auto patchAfter = [&] (int seed)
    {
        p.makeRandom = [seed] { return juce::Random (seed); };
        p.randomize();
        auto tree = synth->createPatchTree();
        for (auto* parameter : synth->getAutomatableParameters())
            tree.setProperty ("parameter " + parameter->getParameterID(), parameter->getCurrentExplicitValue(), nullptr);
        return tree;
    };
    const auto first = patchAfter (7);
    patchAfter (8);
    EXPECT_TRUE (patchAfter (7).isEquivalentTo (first));
    EXPECT_FALSE (patchAfter (9).isEquivalentTo (first));
}

} // namespace orvel::test::tidwelEditorRandomizeTest
