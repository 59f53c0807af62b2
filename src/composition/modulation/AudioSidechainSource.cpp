/*
 * Turns the peak level read from an attached measurer into an envelope, one step per call of
 * advance. Each step compares the peak with the effective threshold, switches stage when the gate
 * opens or closes, and then works out the level from the time spent in the current stage.
 * Modulation arrives as offsets that add up until clearSourceParamModulation zeroes them, so a new
 * round of amounts has to begin with that call. The offsets are joined to the settings only where
 * they are used, so saving writes the plain settings.
 */
#include "composition/modulation/AudioSidechainSource.h"

#include "composition/modulation/ModSourceMaths.h"
#include "base/TreeValues.h"

namespace orvel
{

AudioSidechainSource::AudioSidechainSource() : ModSource (audioSidechainKind)
{
}

AudioSidechainSource::~AudioSidechainSource()
{
    detachLevelMeasurer();
}

void AudioSidechainSource::attachLevelMeasurer (engine::LevelMeasurer* measurer)
{
    const ScopedMatrixLock lock (*this);
    input.attach (measurer);
}

void AudioSidechainSource::detachLevelMeasurer()
{
    const ScopedMatrixLock lock (*this);
    input.detach();
}

float AudioSidechainSource::getEffectiveThreshold() const noexcept
{
    // The sum is clamped, not the offset: a setting of -20 with an offset of +30 gives 0 dB, not
    // 10.
    return modmaths::clampSetting ((double) getThreshold() + thresholdOffset, minThresholdDb, maxThresholdDb);
}

void AudioSidechainSource::advance (double deltaSeconds)
{
    // Without a measurer the stage, its time and the level all freeze, so detaching in mid-attack
    // holds the output where it was and starts no release.
    if (! input.isAttached())
        return;

    // Clamping after the offset is added keeps the times at 1 ms or more, so the divisions below
    // never see zero.
    const float a = modmaths::clampSetting ((double) getAttack() + attackOffset, minTime, maxTime);
    const float d = modmaths::clampSetting ((double) getDecay() + decayOffset, minTime, maxTime);
    const float s = modmaths::clampSetting ((double) getSustain() + sustainOffset, 0.0f, 1.0f);
    const float r = modmaths::clampSetting ((double) getRelease() + releaseOffset, minTime, maxTime);
    const bool gate = getMode() == gateMode;

    const bool above = input.readPeakDb() > getEffectiveThreshold();
    // Only a change of the gate moves the stage here. A gate that stays open leaves the envelope
    // to run through its stages by time alone.
    if (above && ! gateOpen && (stage == idle || stage == releaseStage))
    {
        stage = attackStage;
        stageTime = 0.0;
    }
    else if (! above && gateOpen && (stage == attackStage || stage == decayStage || stage == sustainStage))
    {
        stage = releaseStage;
        stageTime = 0.0;
    }
    gateOpen = above;
    // Added after a possible stage change, so a new stage already counts this step: with an attack
    // of 0.01 s, a first step of 0.0015 s gives a level of 0.15.
    stageTime += deltaSeconds;

    switch (stage)
    {
        case attackStage:
        {
            const double g = stageTime / (double) a;
            level = (float) g;
            if (g >= 1.0)
            {
                level = 1.0f;
                // Time beyond the end of the attack is dropped, not carried over, and one call
                // finishes at most one stage.
                stageTime = 0.0;
                stage = gate ? sustainStage : decayStage;
            }
            break;
        }
        case decayStage:
        {
            const double g = stageTime / (double) d;
            // Falls in a straight line from 1 to the sustain level: with s at 0.7, half the decay
            // time gives 1 - 0.3 * 0.5 = 0.85.
            level = (float) (1.0 - (1.0 - (double) s) * g);
            if (g >= 1.0)
            {
                level = s;
                stage = sustainStage;
                stageTime = 0.0;
            }
            break;
        }
        case sustainStage:
            level = gate ? 1.0f : s;
            break;
        case releaseStage:
        {
            const double g = stageTime / (double) r;
            // Starts from the sustain level even when the gate closed during the attack, so the
            // output can jump there. A g above 1 makes this negative, which the block below
            // replaces with 0.
            level = (float) ((1.0 - g) * (gate ? 1.0 : (double) s));
            if (g >= 1.0)
            {
                stage = idle;
                level = 0.0f;
                stageTime = 0.0;
            }
            break;
        }
        default:
            level = 0.0f;
            break;
    }
}

void AudioSidechainSource::reset()
{
    // gateOpen is kept: if the signal is still above the threshold, no attack starts until it has
    // dropped and risen again.
    stage = idle;
    level = 0.0f;
    stageTime = 0.0;
}

std::vector<ModSource::SourceParam> AudioSidechainSource::getModulatableSourceParams() const
{
    // The lambdas capture this, so the returned list must not be called after the source is gone.
    // They report the settings without their offsets.
    return { { "threshold", "Thresh", minThresholdDb, maxThresholdDb, -20.0f, [this] { return getThreshold(); } },
             { "attack", "Attack", minTime, maxTime, 0.01f, [this] { return getAttack(); } },
             { "decay", "Decay", minTime, maxTime, 0.1f, [this] { return getDecay(); } },
             { "sustain", "Sustain", 0.0f, 1.0f, 0.7f, [this] { return getSustain(); } },
             { "release", "Release", minTime, maxTime, 0.3f, [this] { return getRelease(); } } };
}

void AudioSidechainSource::clearSourceParamModulation()
{
    thresholdOffset = attackOffset = decayOffset = sustainOffset = releaseOffset = 0.0f;
}

void AudioSidechainSource::addSourceParamModulation (const juce::String& paramId, float amount)
{
    // A NaN let into a sum would stay there until the next clear.
    if (! std::isfinite (amount))
        return;
    if (paramId == "threshold")
        thresholdOffset += amount;
    else if (paramId == "attack")
        attackOffset += amount;
    else if (paramId == "decay")
        decayOffset += amount;
    else if (paramId == "sustain")
        sustainOffset += amount;
    else if (paramId == "release")
        releaseOffset += amount;
}

juce::ValueTree AudioSidechainSource::toValueTree() const
{
    auto tree = ModSource::toValueTree();
    tree.setProperty ("sourceType", getSourceTypeName (audioSidechainKind), nullptr);
    tree.setProperty ("threshold", (double) getThreshold(), nullptr);
    tree.setProperty ("mode", getMode(), nullptr);
    tree.setProperty ("attack", (double) getAttack(), nullptr);
    tree.setProperty ("decay", (double) getDecay(), nullptr);
    tree.setProperty ("sustain", (double) getSustain(), nullptr);
    tree.setProperty ("release", (double) getRelease(), nullptr);
    tree.setProperty ("inputNodeId", getInputNodeId(), nullptr);
    return tree;
}

void AudioSidechainSource::fromValueTree (const juce::ValueTree& tree)
{
    ModSource::fromValueTree (tree);
    setThreshold (readTreeFloat (tree, "threshold", -20.0f));
    setMode (readTreeInt (tree, "mode", envelopeMode));
    setAttack (readTreeFloat (tree, "attack", 0.01f));
    setDecay (readTreeFloat (tree, "decay", 0.1f));
    setSustain (readTreeFloat (tree, "sustain", 0.7f));
    setRelease (readTreeFloat (tree, "release", 0.3f));
    // Restores only the id; attaching a measurer is a separate call.
    setInputNodeId (readTreeString (tree, "inputNodeId", {}));
}

} // namespace orvel
