/*
 * Plays known signals through one effect at a time, renders offline and compares the measured
 * output with expected levels, single samples or the input itself. Each case builds its own
 * PlayerEdit, sets the signal, inserts the effect behind the player, adjusts its settings and only
 * then renders, so no effect state carries over between cases. Steady tones are measured in
 * windows that start well after the onset, while the impulse tests look at exact sample positions
 * or at the tail. The compressor's gain curve is also checked directly, without audio.
 */
#include "engine/plugins/EffectTestSupport.h"
#include "engine/plugins/effects/ChorusPlugin.h"
#include "engine/plugins/effects/CompressorPlugin.h"
#include "engine/plugins/effects/DelayPlugin.h"
#include "engine/plugins/effects/EqualiserPlugin.h"
#include "engine/plugins/effects/LowPassPlugin.h"
#include "engine/plugins/effects/PhaserPlugin.h"
#include "engine/plugins/effects/ReverbPlugin.h"

#include <gtest/gtest.h>

namespace effectSoundTest
{

using namespace orvel::engine;
using namespace orvel::engine::test;

namespace
{
// Has to match the default rate of render and the signal makers, because the sample positions in
// the tests are computed from it.
constexpr double rate = 44100.0;

// Returns a raw pointer and drops its own reference, so it relies on the edit to keep the plug-in
// alive. A fatal ASSERT can't be used in a function that returns a value; after a failed cast the
// caller gets null and must not go on to use it.
template <typename PluginClass>
PluginClass* addEffect (PlayerEdit& e)
{
    auto* p = dynamic_cast<PluginClass*> (e.addAfterPlayer (PluginClass::xmlTypeName).get());
    EXPECT_NE (p, nullptr);
    return p;
}
} // namespace

TEST (EffectSound, ReverbLeavesATailThatTheWetLevelControls)
{
    for (const float wet : { 0.33f, 0.0f })
    {
        PlayerEdit e;
        e.player->signal = impulse();
        auto* reverb = addEffect<ReverbPlugin> (e);
        reverb->wetLevel->setParameter (wet, juce::sendNotificationSync);
        const auto out = e.render (1.0);

        // The window runs from 0.05 s to 0.55 s. The impulse is a single sample at position 0, so
        // the dry signal lies outside it and only reverberation can add level.
        const float tail = out.getRMSLevel (0, (int) (0.05 * rate), (int) (0.5 * rate));
        if (wet > 0.0f)
            EXPECT_GT (tail, 1.0e-3f) << "a wet reverb rings on after the impulse";
        else
            EXPECT_LT (tail, 1.0e-7f) << "with no wet signal only the dry impulse remains";
    }
}

TEST (EffectSound, DelayEchoesAtItsLengthAndDecaysByTheFeedback)
{
    PlayerEdit e;
    e.player->signal = impulse();
    auto* delay = addEffect<DelayPlugin> (e);
    delay->setLengthMs (100);
    delay->feedbackDb->setParameter (-6.0f, juce::sendNotificationSync);
    delay->mixProportion->setParameter (0.5f, juce::sendNotificationSync);
    const auto out = e.render (0.5);

    // 100 ms is 4410 samples. With a mix of 0.5 the dry part and the first echo are both 0.5;
    // feedback applies from the second echo on. At -6 dB fb is about 0.501, giving about 0.251 and
    // then 0.126.
    const int step = (int) (0.1 * rate);
    const float fb = juce::Decibels::decibelsToGain (-6.0f);
    EXPECT_NEAR (out.getSample (0, 0), 0.5f, 1.0e-5f) << "dry part";
    EXPECT_NEAR (out.getSample (0, step), 0.5f, 1.0e-5f) << "first echo at 100 ms";
    EXPECT_NEAR (out.getSample (0, 2 * step), 0.5f * fb, 1.0e-5f);
    EXPECT_NEAR (out.getSample (0, 3 * step), 0.5f * fb * fb, 1.0e-5f);
    EXPECT_NEAR (out.getSample (1, 3 * step), 0.5f * fb * fb, 1.0e-5f) << "right channel too";
    // The neighbouring samples must be exactly zero, so an echo that is smeared or off by one
    // sample fails.
    EXPECT_EQ (out.getSample (0, step - 1), 0.0f);
    EXPECT_EQ (out.getSample (0, step + 1), 0.0f);
}

TEST (EffectSound, CompressorReducesGainAboveThresholdByItsRatio)
{
    struct Case
    {
        float inputAmplitude, thresholdLinear, ratioN, expectedChangeDb;
    };
    // The expected change is the overshoot times (1/ratio - 1). Amplitude 1.0 against 0.25 is
    // about 12 dB over, so 4:1 gives 12 * (0.25 - 1) = -9 dB.
    const Case cases[] = {
        { 1.0f, 0.25f, 4.0f, -9.0f },         // 12 dB over, 4:1 leaves 3 dB over
        { 1.0f, 0.25f, 2.0f, -6.0f },         // 2:1
        { 1.0f, 0.25f, INFINITY, -12.0f },    // limiting to the threshold
        { 0.05f, 0.25f, 4.0f, 0.0f },         // 14 dB under: untouched
    };

    for (const auto& c : cases)
    {
        PlayerEdit e;
        e.player->signal = sine (1000.0, 1.0, c.inputAmplitude);
        auto* comp = addEffect<CompressorPlugin> (e);
        comp->setThreshold (c.thresholdLinear);
        comp->setRatio (c.ratioN);
        // A fast attack with a slow release holds the gain reduction nearly still between the
        // peaks of the 1 kHz tone, so the RMS change reflects the ratio.
        comp->attackMs->setParameter (0.3f, juce::sendNotificationSync);
        comp->releaseMs->setParameter (1000.0f, juce::sendNotificationSync);
        const auto out = e.render (1.0);

        const int start = (int) (0.6 * rate), num = (int) (0.3 * rate);
        const float inputDb = juce::Decibels::gainToDecibels (c.inputAmplitude / std::sqrt (2.0f));
        EXPECT_NEAR (rmsDb (out, 0, start, num) - inputDb, c.expectedChangeDb, 0.75f)
            << "amplitude " << c.inputAmplitude << ", ratio " << c.ratioN;
    }
}

TEST (EffectSound, CompressorOutputGainAndSoftKnee)
{
    // The last argument is the inverse ratio, so 0.25 means 4:1 and a slope of 0.75. Well below
    // the threshold nothing is reduced; exactly on it the knee already takes 0.5625 dB, where a
    // hard corner would give 0; 12 dB above, the full 0.75 * 12 = 9 dB applies.
    EXPECT_FLOAT_EQ (CompressorPlugin::gainReductionDb (-20.0f, -12.0f, 0.25f), 0.0f);
    EXPECT_NEAR (CompressorPlugin::gainReductionDb (-12.0f, -12.0f, 0.25f), 0.75f * 3.0f * 3.0f / 12.0f, 1.0e-5f);
    EXPECT_NEAR (CompressorPlugin::gainReductionDb (0.0f, -12.0f, 0.25f), 9.0f, 1.0e-5f);

    PlayerEdit e;
    e.player->signal = sine (1000.0, 0.5, 0.1f);
    auto* comp = addEffect<CompressorPlugin> (e);
    // The tone peaks at 0.1, far below the default threshold of 1, so the output gain alone
    // accounts for the change.
    comp->outputDb->setParameter (6.0f, juce::sendNotificationSync);
    const auto out = e.render (0.5);
    EXPECT_NEAR (rmsDb (out, 0, 4410, 8820) - juce::Decibels::gainToDecibels (0.1f / std::sqrt (2.0f)), 6.0f, 0.1f);
}

TEST (EffectSound, LowPassAttenuatesAnOctaveAboveItsCutoffAndModesSwitch)
{
    struct Case
    {
        const char* mode;
        double toneHz;
        float minDb, maxDb;
    };
    const Case cases[] = {
        { "lowpass", 2000.0, -13.5f, -11.0f }, // two poles: about -12.3 dB an octave up
        { "lowpass", 250.0, -0.5f, 0.1f },
        { "highpass", 500.0, -13.5f, -11.0f },
        { "highpass", 4000.0, -0.5f, 0.1f },
        { "bandpass", 1000.0, -3.5f, -2.5f }, // juce's band-pass output peaks at 1/sqrt(2) for this Q
        { "bandpass", 8000.0, -60.0f, -15.0f },
    };

    for (const auto& c : cases)
    {
        PlayerEdit e;
        e.player->signal = sine (c.toneHz, 0.5, 0.5f);
        auto* filter = addEffect<LowPassPlugin> (e);
        // A rejected mode ends the test, since the limits below would be measured against the
        // wrong filter.
        ASSERT_TRUE (filter->setMode (c.mode));
        filter->frequency->setParameter (1000.0f, juce::sendNotificationSync);
        const auto out = e.render (0.5);

        const int start = (int) (0.2 * rate), num = (int) (0.2 * rate);
        const float changeDb = rmsDb (out, 0, start, num) - juce::Decibels::gainToDecibels (0.5f / std::sqrt (2.0f));
        EXPECT_GE (changeDb, c.minDb) << c.mode << " at " << c.toneHz;
        EXPECT_LE (changeDb, c.maxDb) << c.mode << " at " << c.toneHz;
    }
}

TEST (EffectSound, EqualiserBandsMatchTheCookbookResponse)
{
    struct Case
    {
        int band;
        float bandHz, gainDb, q;
        double toneHz;
        float expectedDb;
    };
    const Case cases[] = {
        { 1, 1000.0f, 6.0f, 0.7f, 1000.0, 6.0f },    // peak: full gain at the centre
        { 2, 3000.0f, -9.0f, 2.0f, 3000.0, -9.0f },
        { 1, 1000.0f, 6.0f, 4.0f, 4000.0, 0.0f },    // a narrow peak leaves two octaves away alone
        { 0, 200.0f, 10.0f, 0.7f, 30.0, 10.0f },     // low shelf well below its corner
        { 3, 2000.0f, -8.0f, 0.7f, 15000.0, -8.0f }, // high shelf well above its corner
    };

    for (const auto& c : cases)
    {
        PlayerEdit e;
        e.player->signal = sine (c.toneHz, 1.0, 0.25f);
        auto* eq = addEffect<EqualiserPlugin> (e);
        eq->freq[c.band]->setParameter (c.bandHz, juce::sendNotificationSync);
        eq->gain[c.band]->setParameter (c.gainDb, juce::sendNotificationSync);
        eq->q[c.band]->setParameter (c.q, juce::sendNotificationSync);
        const auto out = e.render (1.0);

        // A whole number of cycles of the tone, after the filters settle.
        const int num = (int) (std::floor (0.5 * c.toneHz) / c.toneHz * rate);
        // Projecting onto the tone's own frequency ignores phase shift from the filter. At 30 Hz
        // the window holds 15 cycles, or 22050 samples; dividing by the input amplitude of 0.25
        // gives the gain.
        const double amp = amplitudeAt (out.getReadPointer (0, (int) (0.3 * rate)), num, c.toneHz, rate);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (amp / 0.25), c.expectedDb, 0.5) << "band " << c.band << " at " << c.toneHz;
    }
}

TEST (EffectSound, ChorusAndPhaserModulateASteadyTone)
{
    for (const auto* type : { ChorusPlugin::xmlTypeName, PhaserPlugin::xmlTypeName })
    {
        PlayerEdit e;
        e.player->signal = sine (1000.0, 2.0, 0.5f);
        auto effect = e.addAfterPlayer (type);
        if (auto* chorus = dynamic_cast<ChorusPlugin*> (effect.get()))
            chorus->setMixProportion (0.5f);
        const auto out = e.render (2.0);

        // 20 ms windows hold whole cycles of the tone: a steady tone would measure flat.
        const int window = (int) (0.02 * rate);
        // From 0.1 s on there are 95 windows of 882 samples, each 20 cycles long. The loudest and
        // quietest must differ by more than 20 % of the mean level.
        EXPECT_GT (levelModulation (out, 0, (int) (0.1 * rate), (int) (2.0 * rate), window), 0.2) << type;
        EXPECT_GT (levelModulation (out, 1, (int) (0.1 * rate), (int) (2.0 * rate), window), 0.2) << type;
    }
}

TEST (EffectSound, BypassedEffectsAreTransparent)
{
    for (const auto* type : { "reverb", "delay", "compressor", "chorus", "phaser", "lowpass", "4bandEq" })
    {
        PlayerEdit e;
        e.player->signal = sine (440.0, 0.3, 0.8f);
        auto effect = e.addAfterPlayer (type);
        ASSERT_NE (effect, nullptr) << type;
        // With default settings these three would leave the tone practically unchanged even when
        // enabled: cutoff at 22 kHz, band gains at 0 dB, threshold at full scale. The later check
        // for a difference needs them moved.
        if (auto* filter = dynamic_cast<LowPassPlugin*> (effect.get()))
            filter->frequency->setParameter (200.0f, juce::sendNotificationSync);
        if (auto* eq = dynamic_cast<EqualiserPlugin*> (effect.get()))
            eq->gain[1]->setParameter (12.0f, juce::sendNotificationSync);
        if (auto* comp = dynamic_cast<CompressorPlugin*> (effect.get()))
            comp->setThreshold (0.1f);
        effect->setEnabled (false);

        const auto out = e.render (0.3);
        float maxError = 0.0f;
        // Indexing the signal by output position needs a render no longer than the 0.3 s tone, and
        // it makes any added delay count as an error.
        for (int i = 0; i < out.getNumSamples(); ++i)
            maxError = juce::jmax (maxError, std::abs (out.getSample (0, i) - e.player->signal[(size_t) i]));
        EXPECT_LT (maxError, 1.0e-6f) << type;

        effect->setEnabled (true);
        const auto processed = e.render (0.3);
        float difference = 0.0f;
        for (int i = 0; i < processed.getNumSamples(); ++i)
            difference = juce::jmax (difference, std::abs (processed.getSample (0, i) - e.player->signal[(size_t) i]));
        EXPECT_GT (difference, 1.0e-3f) << type << " changes the sound when enabled";
    }
}

// A render is a stream of its own: an effect whose settings were changed since it was made
// renders them the same way the first time as every time after (no ramp from where it was made).
TEST (EffectSound, EveryEffectRendersTheSameTheFirstTimeAsAfter)
{
    for (const auto* type : { "reverb", "delay", "compressor", "chorus", "phaser", "lowpass", "4bandEq" })
    {
        PlayerEdit e;
        e.player->signal = sine (220.0, 0.3, 0.8f);
        auto effect = e.addAfterPlayer (type);
        ASSERT_NE (effect, nullptr) << type;
        // Moves the parameters away from where the effect was created, so a leftover ramp would
        // show up in the first render. The chorus and phaser expose none, so they are compared at
        // their initial settings.
        for (auto* parameter : effect->getAutomatableParameters())
            parameter->setNormalisedParameter (0.7f, juce::sendNotificationSync);

        const auto first = e.render (0.3);
        const auto second = e.render (0.3);
        ASSERT_EQ (first.getNumSamples(), second.getNumSamples());
        // Stays -1 while the renders are bit-identical; otherwise it holds the first differing
        // sample index, which the failure message then prints.
        int firstDifference = -1;
        for (int i = 0; i < first.getNumSamples() && firstDifference < 0; ++i)
            for (int ch = 0; ch < 2; ++ch)
                if (first.getSample (ch, i) != second.getSample (ch, i))
                    firstDifference = i;
        EXPECT_EQ (firstDifference, -1) << type;
    }
}

} // namespace effectSoundTest
