/*
 * Checks what the panel's Randomize draws, using fixed seeds so that each run sees the same
 * sounds. A test puts a seeded factory in makeRandom, calls randomize(), and reads the result back
 * from the synth. The first test holds every draw to its limits and gathers the kinds of result in
 * sets, which show at the end that the whole choice is reached. The second turns the synth's state
 * into a list of numbers to compare whole sounds.
 */
#include "ui/editors/instruments/AmbrelEditorTestSupport.h"

#include "support/SeededRandom.h"

#include <gtest/gtest.h>

#include <set>

namespace orvel::test::ambrelEditorRandomizeTest
{

using engine::FourOscPlugin;

/** The four rows of amplitude envelopes Randomize chooses from: (low, high) of attack, decay,
    sustain (%) and release. */
struct EnvelopeRow
{
    std::pair<float, float> attack, decay, sustain, release;
};
// Only the last two rows overlap. Attack 0.3, decay 0.4, sustain 70 and release 0.5 fit both,
// while the other pairs are kept apart by their attack or sustain ranges. A row's index is its
// identity in the sets below.
const EnvelopeRow envelopeRows[] = {
    { { 0.001f, 0.01f }, { 0.15f, 0.6f }, { 0.0f, 15.0f }, { 0.05f, 0.4f } },
    { { 0.001f, 0.03f }, { 0.1f, 0.5f }, { 50.0f, 100.0f }, { 0.1f, 0.6f } },
    { { 0.2f, 1.5f }, { 0.3f, 1.0f }, { 60.0f, 100.0f }, { 0.3f, 1.5f } },
    { { 0.05f, 0.4f }, { 0.1f, 0.5f }, { 30.0f, 80.0f }, { 0.1f, 0.8f } },
};

// Both ends are included and widened by the same absolute amount, so a low end of 0.001 accepts
// values down to 0.0009. NaN fails both comparisons and counts as outside.
bool within (float value, std::pair<float, float> range)
{
    constexpr float slack = 1.0e-4f; // the parameters' own rounding
    return value >= range.first - slack && value <= range.second + slack;
}

/** The rows of the table an envelope lies in (some overlap). */
std::set<int> rowsHolding (float attack, float decay, float sustain, float release)
{
    std::set<int> rows;
    for (int i = 0; i < 4; ++i)
    {
        // All four stages must fit the same row. An envelope that mixes stages of different rows
        // gives an empty set.
        const auto& r = envelopeRows[i];
        if (within (attack, r.attack) && within (decay, r.decay) && within (sustain, r.sustain) && within (release, r.release))
            rows.insert (i);
    }
    return rows;
}

std::vector<float> everyParameter (FourOscPlugin& synth)
{
    std::vector<float> values;
    for (auto* parameter : synth.getAutomatableParameters())
        values.push_back (parameter->getCurrentExplicitValue());
    // The wave shapes, filter type, voice mode and voice count are stored ints and not automatable
    // parameters, so they are added by hand. The fixed order lets two results be compared element
    // by element.
    for (int i = 0; i < 4; ++i)
        values.push_back ((float) synth.getWaveShape (i));
    values.push_back ((float) synth.getFilterType());
    values.push_back ((float) synth.getVoiceMode());
    values.push_back ((float) synth.getNumVoices());
    return values;
}

struct AmbrelRandomize : AmbrelEditorFixture
{
};

TEST_F (AmbrelRandomize, FiveHundredSeedsKeepTheirPromises)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openPanel();
    // Values to be left alone by Randomize: gain, pan and master level are set to distinctive
    // numbers and must read the same after each seed.
    node->setGainDb (-4.5f);
    node->setPan (0.3f);
    synth->masterLevel->setParameter (-7.5f, juce::sendNotification);
    // Set away from 0 so that the check for 0 in the loop proves that Randomize resets it.
    synth->oscFineTune[0]->setParameter (12.0f, juce::sendNotification);

    std::set<int> envelopeRowsSeen, filterTypesSeen, activeCountsSeen;
    int noiseSeen = 0;
    for (int seed = 1; seed <= 500; ++seed)
    {
        SCOPED_TRACE (seed);
        recorder->clear();
        p.makeRandom = seededRandomFactory (seed);
        p.randomize();
        ASSERT_EQ (reports(), std::vector<bool> { true });

        EXPECT_FLOAT_EQ (synth->masterLevel->getCurrentExplicitValue(), -7.5f);
        EXPECT_FLOAT_EQ (node->getGainDb(), -4.5f);
        EXPECT_FLOAT_EQ (node->getPan(), 0.3f);

        // The first oscillator must always have a pitched shape and an audible level, so no seed
        // can give a silent sound. The range check relies on the pitched shapes being numbered in
        // a row from sine to triangle.
        const int first = synth->getWaveShape (0);
        EXPECT_GE (first, FourOscPlugin::waveSine);
        EXPECT_LE (first, FourOscPlugin::waveTriangle);
        EXPECT_GE (synth->oscLevel[0]->getCurrentExplicitValue(), -18.0f);
        EXPECT_FLOAT_EQ (synth->oscFineTune[0]->getCurrentExplicitValue(), 0.0f);

        // Counts pitched shapes only, leaving out Noise and Off. As the first oscillator is always
        // one of them, the count runs from 1 to 3.
        int pitched = 0;
        for (int osc = 0; osc < 4; ++osc)
        {
            const int shape = synth->getWaveShape (osc);
            pitched += shape >= FourOscPlugin::waveSine && shape <= FourOscPlugin::waveTriangle ? 1 : 0;
            noiseSeen += shape == FourOscPlugin::waveNoise ? 1 : 0;
            if (shape == FourOscPlugin::waveOff)
            {
                EXPECT_FLOAT_EQ (synth->oscLevel[osc]->getCurrentExplicitValue(), -100.0f) << "osc " << osc + 1;
            }
        }
        EXPECT_LE (pitched, 3);
        activeCountsSeen.insert (pitched);

        const auto rows = rowsHolding (synth->ampAttack->getCurrentExplicitValue(), synth->ampDecay->getCurrentExplicitValue(),
                                       synth->ampSustain->getCurrentExplicitValue(), synth->ampRelease->getCurrentExplicitValue());
        EXPECT_FALSE (rows.empty()) << "the amplitude envelope lies in a row of the table";
        // An envelope that fits two rows does not tell which was drawn, so it is not counted. Each
        // row must be seen at least once without doubt.
        if (rows.size() == 1)
            envelopeRowsSeen.insert (*rows.begin());

        const int type = synth->getFilterType();
        filterTypesSeen.insert (type);
        const float filterEnvelope[] = { synth->filterAttack->getCurrentExplicitValue(), synth->filterDecay->getCurrentExplicitValue(),
                                         synth->filterSustain->getCurrentExplicitValue(), synth->filterRelease->getCurrentExplicitValue() };
        // With the filter off, cutoff and filter sustain are expected at fixed values, 69 and 50.
        // The drawn ranges apply only to a filter that is on.
        if (type == FourOscPlugin::filterOff)
        {
            EXPECT_FLOAT_EQ (synth->filterFreq->getCurrentExplicitValue(), 69.0f);
            EXPECT_FLOAT_EQ (filterEnvelope[2], 50.0f);
        }
        else
        {
            EXPECT_TRUE (within (filterEnvelope[0], { 0.001f, 0.4f }));
            EXPECT_TRUE (within (filterEnvelope[1], { 0.05f, 0.8f }));
            EXPECT_TRUE (within (filterEnvelope[2], { 0.0f, 70.0f }));
            EXPECT_TRUE (within (filterEnvelope[3], { 0.05f, 0.8f }));
        }
        EXPECT_TRUE (within (synth->filterResonance->getCurrentExplicitValue(), { 0.0f, 55.0f }));
        EXPECT_TRUE (within (synth->filterAmount->getCurrentExplicitValue(), { -0.2f, 0.6f }));
        const int voices = synth->getNumVoices();
        EXPECT_TRUE (voices == 4 || voices == 6 || voices == 8) << voices;

        // The panel shows what was drawn.
        EXPECT_EQ (p.oscRows[0].waveform.getSelectedId(), first + 1);
        // List ids are the stored value plus one, so type 2 is shown by id 3.
        EXPECT_EQ (p.filterType.getSelectedId(), type + 1);
    }

    // Over 500 draws every row, filter type and oscillator count turns up, and Noise now and then.
    EXPECT_EQ (envelopeRowsSeen, (std::set<int> { 0, 1, 2, 3 }));
    // The seeds are fixed, so these sets do not vary from run to run. A change in how randomize()
    // uses its random numbers can change them.
    EXPECT_EQ (filterTypesSeen, (std::set<int> { 0, 1, 2, 3, 4 }));
    EXPECT_EQ (activeCountsSeen, (std::set<int> { 1, 2, 3 }));
    EXPECT_GT (noiseSeen, 0);
}

TEST_F (AmbrelRandomize, OneSeedGivesOneSound)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openPanel();
    std::vector<std::vector<float>> sounds;
    // Seed 7 runs twice in a row, the second time on top of the first sound. Equal results
    // therefore also show that nothing of the earlier state leaks into a draw, and seed 8 shows
    // that the seed matters.
    for (juce::int64 seed : { 7, 7, 8 })
    {
        p.makeRandom = seededRandomFactory (seed);
        p.randomize();
        sounds.push_back (everyParameter (*synth));
    }
    EXPECT_EQ (sounds[0], sounds[1]);
    EXPECT_NE (sounds[0], sounds[2]);
}

} // namespace orvel::test::ambrelEditorRandomizeTest
