/*
 * Delays each channel by a sine-swept time and blends the result with the dry signal. The settings
 * live in the plugin's state tree; the constructor and property changes on that tree copy them,
 * clamped, into atomics, which applyToBuffer loads once per block. initialise must size the delay
 * line first: while the line is empty, as after deinitialise, blocks pass through unchanged.
 */
#include "engine/plugins/effects/ChorusPlugin.h"

#include <cmath>

namespace orvel::engine
{

namespace
{
struct Setting
{
    juce::Identifier id;
    float minimum, maximum, defaultValue;

    float read (const juce::ValueTree& state) const
    {
        const float v = state.getProperty (id, defaultValue);
        // NaN is tested first because jlimit would hand it straight back.
        return std::isnan (v) ? defaultValue : juce::jlimit (minimum, maximum, v);
    }
    float clamp (float v) const { return std::isnan (v) ? defaultValue : juce::jlimit (minimum, maximum, v); }
};

const Setting depth { "depthMs", 0.0f, 20.0f, 3.0f };
const Setting width { "width", 0.0f, 1.0f, 0.5f };
const Setting speed { "speedHz", 0.1f, 10.0f, 1.0f };
const Setting mix { "mixProportion", 0.0f, 1.0f, 0.3f };
} // namespace

ChorusPlugin::ChorusPlugin (const PluginCreationInfo& info) : Plugin (info)
{
    for (auto* s : { &depth, &width, &speed, &mix })
        registerSetting (s->id);
    readSettings();
}

void ChorusPlugin::readSettings()
{
    depthLive = getDepthMs();
    widthLive = getWidth();
    speedLive = getSpeedHz();
    mixLive = getMixProportion();
}

void ChorusPlugin::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    Plugin::valueTreePropertyChanged (tree, property);
    if (tree == state)
        readSettings();
}

namespace
{
constexpr double baseDelayMs = 7.0;
}

void ChorusPlugin::initialise (const PluginInitialisationInfo& info)
{
    sampleRate = info.sampleRate;
    // Holds the longest delay, 7 + 20 ms, with 2 ms and 4 samples to spare: 1283 samples at 44.1
    // kHz against a longest delay of about 1191. A single wrap of the read position is therefore
    // enough.
    line.setSize (2, (int) std::ceil ((baseDelayMs + 20.0 + 2.0) * sampleRate / 1000.0) + 4);
    line.clear();
    writeIndex = 0;
    phase = 0.0;
}

void ChorusPlugin::deinitialise()
{
    line.setSize (0, 0);
}

void ChorusPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    auto* buffer = rc.destBuffer;
    const int size = line.getNumSamples();
    if (buffer == nullptr || rc.bufferNumSamples <= 0 || size == 0)
        return;

    const double depthSamples = depthLive.load() * sampleRate / 1000.0;
    const double baseSamples = baseDelayMs * sampleRate / 1000.0;
    const double offset = widthLive.load() * 0.5;
    const double increment = speedLive.load() / sampleRate;
    const float mixAmount = mixLive.load();
    const int numChannels = juce::jmin (2, buffer->getNumChannels());

    double blockPhase = phase;
    int index = writeIndex;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* data = buffer->getWritePointer (ch, rc.bufferStartSample);
        auto* store = line.getWritePointer (ch);
        // Both channels start from the same saved phase and write index. At width 0.5 the right
        // LFO runs a quarter cycle ahead.
        double p = blockPhase + (ch == 1 ? offset : 0.0);
        index = writeIndex;
        for (int i = 0; i < rc.bufferNumSamples; ++i)
        {
            // The line takes the dry input before data[i] is overwritten, so nothing is fed back.
            store[index] = data[i];
            const double lfo = 0.5 * (1.0 + std::sin (juce::MathConstants<double>::twoPi * p));
            // At 44.1 kHz and 3 ms depth the delay moves between 308.7 and 441 samples. Index 100
            // with lfo 0 gives -208.7, which wraps to 1074.3 and blends slots 1074 and 1075.
            double readPos = (double) index - (baseSamples + depthSamples * lfo);
            if (readPos < 0.0)
                readPos += size;
            const int i0 = (int) readPos;
            const int i1 = i0 + 1 == size ? 0 : i0 + 1;
            const auto frac = (float) (readPos - i0);
            const float wet = store[i0] + frac * (store[i1] - store[i0]);
            data[i] = data[i] * (1.0f - mixAmount) + wet * mixAmount;
            if (++index == size)
                index = 0;
            p += increment;
        }
    }
    writeIndex = index;
    // Keeps only the fraction of a cycle, so the phase stays small while the sweep continues into
    // the next block.
    phase = std::fmod (blockPhase + increment * rc.bufferNumSamples, 1.0);
}

float ChorusPlugin::getDepthMs() const { return depth.read (state); }
void ChorusPlugin::setDepthMs (float v) { writeSetting (depth.id, depth.clamp (v)); }
float ChorusPlugin::getWidth() const { return width.read (state); }
void ChorusPlugin::setWidth (float v) { writeSetting (width.id, width.clamp (v)); }
float ChorusPlugin::getSpeedHz() const { return speed.read (state); }
void ChorusPlugin::setSpeedHz (float v) { writeSetting (speed.id, speed.clamp (v)); }
float ChorusPlugin::getMixProportion() const { return mix.read (state); }
void ChorusPlugin::setMixProportion (float v) { writeSetting (mix.id, mix.clamp (v)); }

} // namespace orvel::engine
