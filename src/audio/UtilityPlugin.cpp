/*
 * Processes a block in place from seven parameters. One table ties a parameter's id and range to
 * its public pointer and to its slot in the working values; the constructor turns the table into
 * bindings, and the render call walks those before it touches audio. The audio steps run in a
 * fixed order: swap, inversion, mono or width, gain, balance. The order matters, since inversion
 * acts on the sides after the swap and balance on the sides after width has mixed them.
 */
#include "audio/UtilityPlugin.h"

#include <cmath>

namespace orvel
{

namespace
{
// A row of the table. The two member pointers let the constructor's loop reach the fields by row,
// so a new setting needs a row here, both fields and a higher numParameters.
struct UtilityParameterSpec
{
    const char* id;
    const char* displayName;
    float minValue, maxValue, step, defaultValue;
    bool smoothed;
    float UtilityPlugin::Working::* value;
    engine::AutomatableParameter::Ptr UtilityPlugin::* member;
};

const UtilityParameterSpec utilityParameterSpecs[UtilityPlugin::numParameters] = {
    { "utilGain", "Gain", -24.0f, 24.0f, 0.0f, 0.0f, true, &UtilityPlugin::Working::gainDb, &UtilityPlugin::gainDb },
    { "utilBalance", "Balance", -1.0f, 1.0f, 0.0f, 0.0f, true, &UtilityPlugin::Working::balance, &UtilityPlugin::balance },
    { "utilWidth", "Width", 0.0f, 2.0f, 0.0f, 1.0f, true, &UtilityPlugin::Working::width, &UtilityPlugin::width },
    { "utilMono", "Mono", 0.0f, 1.0f, 1.0f, 0.0f, false, &UtilityPlugin::Working::mono, &UtilityPlugin::mono },
    { "utilInvertL", "Invert L", 0.0f, 1.0f, 1.0f, 0.0f, false, &UtilityPlugin::Working::invertLeft, &UtilityPlugin::invertLeft },
    { "utilInvertR", "Invert R", 0.0f, 1.0f, 1.0f, 0.0f, false, &UtilityPlugin::Working::invertRight, &UtilityPlugin::invertRight },
    { "utilSwap", "Swap L/R", 0.0f, 1.0f, 1.0f, 0.0f, false, &UtilityPlugin::Working::swap, &UtilityPlugin::swap },
};
} // namespace

UtilityPlugin::UtilityPlugin (const engine::PluginCreationInfo& info) : OwnEnginePlugin (info)
{
    for (size_t i = 0; i < bindings.size(); ++i)
    {
        const auto& spec = utilityParameterSpecs[i];
        auto parameter = addBoundParameter (spec.id, spec.displayName, { spec.minValue, spec.maxValue, spec.step },
                                            spec.defaultValue, spec.id);
        this->*(spec.member) = parameter;

        auto& b = bindings[i];
        b.parameter = parameter;
        // Points into this object's own working values, so a copied plug-in would write into the
        // original.
        b.value = &(working.*(spec.value));
        b.smoothed = spec.smoothed;
        // A saved value is where the sound starts: a freshly created plug-in does not glide.
        b.smoothedValue = parameter->getCurrentValue();
        *b.value = b.smoothedValue;
    }
    // A new plug-in starts at full width; a saved width is kept (restores must not lose it).
    if (! state.hasProperty ("utilWidth"))
        width->setParameter (1.0f, juce::dontSendNotification);
}

UtilityPlugin::~UtilityPlugin()
{
    notifyListenersOfDeletion();
}

void UtilityPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    // Runs before the checks for an empty block, so smoothing advances even without audio. It
    // moves once per block whatever the length: from 0 towards 10 dB the values are 3.5, then
    // 5.775.
    for (auto& b : bindings)
    {
        float v = b.parameter->getCurrentValue();
        // A non-finite value let into smoothedValue would stay there, as later steps build on it.
        if (! std::isfinite (v))
            v = b.parameter->getDefaultValue();
        if (b.smoothed)
        {
            b.smoothedValue += (v - b.smoothedValue) * smoothingStep;
            v = b.smoothedValue;
        }
        *b.value = v;
    }

    if (rc.destBuffer == nullptr || rc.bufferNumSamples < 1)
        return;

    auto& buffer = *rc.destBuffer;
    const int start = rc.bufferStartSample, n = rc.bufferNumSamples;
    const int channels = buffer.getNumChannels();
    if (channels < 1)
        return;
    // Read before the swap, because getWritePointer resets JUCE's cleared flag.
    const bool clear = buffer.hasBeenCleared();

    const float g = working.gainDb > -100.0f ? juce::Decibels::decibelsToGain (working.gainDb, -1000.0f) : 0.0f;

    if (channels >= 2 && working.swap >= 0.5f)
    {
        auto* l = buffer.getWritePointer (0, start);
        auto* r = buffer.getWritePointer (1, start);
        for (int i = 0; i < n; ++i)
            std::swap (l[i], r[i]);
    }

    if (working.invertLeft >= 0.5f && ! clear)
        juce::FloatVectorOperations::negate (buffer.getWritePointer (0, start), buffer.getReadPointer (0, start), n);

    if (channels >= 2)
    {
        if (working.invertRight >= 0.5f && ! clear)
            juce::FloatVectorOperations::negate (buffer.getWritePointer (1, start), buffer.getReadPointer (1, start), n);

        // -1 stands for no change. Mono wins over width and equals width 0. For left 1 and right
        // 0, width 2 gives 1.5 and -0.5, and mono gives 0.5 on both.
        float w = -1.0f;
        if (working.mono >= 0.5f)
            w = 0.0f;
        else if (std::abs (working.width - 1.0f) > 0.0001f)
            w = working.width;
        if (w >= 0.0f)
        {
            auto* l = buffer.getWritePointer (0, start);
            auto* r = buffer.getWritePointer (1, start);
            for (int i = 0; i < n; ++i)
            {
                const float mid = (l[i] + r[i]) * 0.5f;
                const float side = (l[i] - r[i]) * 0.5f * w;
                l[i] = mid + side;
                r[i] = mid - side;
            }
        }
    }

    // The tolerance lets the multiply drop out once a glide back to 0 dB is close enough to a gain
    // of 1.
    if (std::abs (g - 1.0f) > 0.000001f && ! clear)
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (ch, start), g, n);

    if (channels >= 2 && std::abs (working.balance) > 0.0001f)
    {
        // Balance turns one side down and leaves the other alone: 0.25 scales left by 0.75, -1
        // silences right.
        if (working.balance > 0.0f)
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (0, start), 1.0f - working.balance, n);
        else
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (1, start), 1.0f + working.balance, n);
    }
}

} // namespace orvel
