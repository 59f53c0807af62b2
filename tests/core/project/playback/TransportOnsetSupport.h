#pragma once

// Onset detection on rendered audio and the instrument settings that make onsets sharp.

#include "engine/plugins/FourOscPlugin.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvel::test
{

/** Fast attack and release so that each short note stands alone between silences. */
inline void configureForOnsets (engine::FourOscPlugin& synth)
{
    synth.ampAttack->setParameter (0.001f, juce::dontSendNotification);
    synth.ampDecay->setParameter (0.05f, juce::dontSendNotification);
    synth.ampSustain->setParameter (80.0f, juce::dontSendNotification);
    synth.ampRelease->setParameter (0.005f, juce::dontSendNotification);
}

/** Sample positions where the signal leaves at least minGap samples of silence. */
inline std::vector<int> findOnsets (const juce::AudioBuffer<float>& audio, int channel, float threshold = 1.0e-4f,
                                    int minGap = 480)
{
    std::vector<int> onsets;
    const float* x = audio.getReadPointer (channel);
    int quiet = minGap;
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        if (std::abs (x[i]) > threshold)
        {
            if (quiet >= minGap)
                onsets.push_back (i);
            quiet = 0;
        }
        else
        {
            ++quiet;
        }
    }
    return onsets;
}

struct DeviationStats
{
    double p50 = 0.0, p99 = 0.0, max = 0.0;
};

inline DeviationStats summarise (std::vector<double> values)
{
    DeviationStats s;
    if (values.empty())
        return s;
    std::sort (values.begin(), values.end());
    const auto at = [&values] (double q) { return values[(size_t) std::min<double> ((double) values.size() - 1.0, std::ceil (q * (double) values.size()) - 1.0)]; };
    s.p50 = at (0.5);
    s.p99 = at (0.99);
    s.max = values.back();
    return s;
}

} // namespace orvel::test
