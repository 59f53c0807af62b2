/*
 * Runs a swept all-pass phaser over the first two channels of a buffer, with its three settings
 * kept in the plugin's state tree. The setters clamp and store a value; a change to the tree calls
 * readSettings, which copies the settings into atomics. applyToBuffer loads those atomics once per
 * block, so a change takes effect at the next block. Filter memory and LFO phase carry over
 * between blocks until initialise clears them.
 */
#include "engine/plugins/effects/PhaserPlugin.h"

#include "base/TreeValues.h"

#include <cmath>

namespace orvel::engine
{

namespace
{
const juce::Identifier depthID ("depth"), rateID ("rate"), feedbackID ("feedback");

// NaN needs its own test because its comparisons are all false, so jlimit would hand it through
// unchanged.
float clampOr (float v, float lo, float hi, float def)
{
    return std::isnan (v) ? def : juce::jlimit (lo, hi, v);
}
} // namespace

PhaserPlugin::PhaserPlugin (const PluginCreationInfo& info) : Plugin (info)
{
    registerSetting (depthID);
    registerSetting (rateID);
    registerSetting (feedbackID);
    readSettings();
}

void PhaserPlugin::readSettings()
{
    depthLive = getDepth();
    rateLive = getRate();
    feedbackLive = getFeedback();
}

void PhaserPlugin::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    Plugin::valueTreePropertyChanged (tree, property);
    if (tree == state)
        readSettings();
}

void PhaserPlugin::initialise (const PluginInitialisationInfo& info)
{
    sampleRate = info.sampleRate;
    for (auto& c : channels)
        c = {};
    phase = 0.0;
}

void PhaserPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    auto* buffer = rc.destBuffer;
    if (buffer == nullptr || rc.bufferNumSamples <= 0)
        return;

    constexpr double minHz = 200.0, maxHz = 4000.0;
    const double depthAmount = depthLive.load();
    const double increment = rateLive.load() / sampleRate;
    const float feedbackAmount = feedbackLive.load();
    const double nyquistLimit = sampleRate * 0.45;
    const int numChannels = juce::jmin (2, buffer->getNumChannels());

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& c = channels[ch];
        auto* data = buffer->getWritePointer (ch, rc.bufferStartSample);
        // The second channel runs a quarter cycle ahead, so the two sweeps differ; both start from
        // the shared phase, which must not move until the channel loop is done.
        double p = phase + (ch == 1 ? 0.25 : 0.0);
        float a = 0.0f;
        for (int i = 0; i < rc.bufferNumSamples; ++i)
        {
            // The sweep's coefficient is refreshed every 8 samples.
            if ((i & 7) == 0)
            {
                // The sweep is exponential: at full depth, lfo 0 gives 200 Hz, 0.5 about 894 Hz
                // and 1 gives 4000 Hz. Since i = 0 also enters here, the coefficient is set before
                // its first use in a block.
                const double lfo = 0.5 * (1.0 + std::sin (juce::MathConstants<double>::twoPi * p));
                const double hz = juce::jmin (nyquistLimit, minHz * std::pow (maxHz / minHz, depthAmount * lfo));
                const double t = std::tan (juce::MathConstants<double>::pi * hz / sampleRate);
                a = (float) ((t - 1.0) / (t + 1.0));
            }
            const float in = data[i];
            float x = in + feedbackAmount * c.last;
            for (int s = 0; s < numStages; ++s)
            {
                const float y = a * x + c.x1[s] - a * c.y1[s];
                c.x1[s] = x;
                c.y1[s] = y;
                x = y;
            }
            // Kept for the next sample's input, so the feedback path has a delay of one sample.
            c.last = x;
            data[i] = 0.5f * (in + x);
            p += increment;
        }
    }
    phase = std::fmod (phase + increment * rc.bufferNumSamples, 1.0);
}

float PhaserPlugin::getDepth() const { return readClampedFloat (state, depthID, 0.5f, 0.0f, 1.0f); }
void PhaserPlugin::setDepth (float v) { writeSetting (depthID, clampOr (v, 0.0f, 1.0f, 0.5f)); }
float PhaserPlugin::getRate() const { return readClampedFloat (state, rateID, 1.0f, 0.1f, 10.0f); }
void PhaserPlugin::setRate (float v) { writeSetting (rateID, clampOr (v, 0.1f, 10.0f, 1.0f)); }
float PhaserPlugin::getFeedback() const { return readClampedFloat (state, feedbackID, 0.5f, 0.0f, 0.95f); }
void PhaserPlugin::setFeedback (float v) { writeSetting (feedbackID, clampOr (v, 0.0f, 0.95f, 0.5f)); }

} // namespace orvel::engine
