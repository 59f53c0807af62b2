/*
 * Runs an attack, decay, sustain and release envelope driven by notes. noteOn and noteOff only
 * choose the stage and restart its clock; the level changes at the next advance, which adds the
 * elapsed time and computes it from the stage's progress. Settings are read again with their
 * modulation offsets on every step, so a change takes effect in the middle of a stage. As the
 * offsets accumulate, clearSourceParamModulation has to come before each new set of amounts.
 */
#include "composition/modulation/EnvelopeSource.h"

#include "composition/modulation/ModSourceMaths.h"
#include "base/TreeValues.h"

namespace orvel
{

EnvelopeSource::EnvelopeSource() : ModSource (envelopeKind)
{
}

void EnvelopeSource::advance (double deltaSeconds)
{
    using modmaths::clampSetting;
    const double a = clampSetting ((double) getAttack() + attackOffset, minTime, maxTime);
    const double d = clampSetting ((double) getDecay() + decayOffset, minTime, maxTime);
    const double s = clampSetting ((double) getSustain() + sustainOffset, 0.0f, 1.0f);
    const double r = clampSetting ((double) getRelease() + releaseOffset, minTime, maxTime);

    // A NaN added here would stay in stageTime and make every g >= 1.0 test false, leaving the
    // stage stuck.
    if (std::isfinite (deltaSeconds))
        stageTime += deltaSeconds;

    switch (stage)
    {
        case attackStage:
        {
            const double g = stageTime / a;
            level = (float) g;
            if (g >= 1.0)
            {
                // The level is set to exactly 1 because g may have overshot. The surplus time is
                // discarded, so the decay starts with the next step.
                level = 1.0f;
                stage = decayStage;
                stageTime = 0.0;
            }
            break;
        }
        case decayStage:
        {
            const double g = stageTime / d;
            // With s at 0.5 and a quarter of the decay gone, this gives 1 - 0.5 * 0.25 = 0.875.
            level = (float) (1.0 - (1.0 - s) * g);
            if (g >= 1.0)
            {
                level = (float) s;
                stage = sustainStage;
                stageTime = 0.0;
            }
            break;
        }
        case sustainStage:
            // Follows the setting while the note is held, so modulating the sustain moves the
            // output directly.
            level = (float) s;
            break;
        case releaseStage:
        {
            const double g = stageTime / r;
            // Scales the current sustain value, not the level at which the note ended: with s at
            // 0.7 and r at 0.3, the level is 0.35 after 0.15 s, even if the note was released
            // during the attack.
            level = (float) (s * (1.0 - g));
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

void EnvelopeSource::reset()
{
    stage = idle;
    level = 0.0f;
    stageTime = 0.0;
}

void EnvelopeSource::noteOn()
{
    // Restarts from any stage, and the attack climbs from 0 again whatever the level was.
    stage = attackStage;
    stageTime = 0.0;
}

void EnvelopeSource::noteOff()
{
    // A note-off while idle or already releasing is ignored, so a repeated one cannot restart the
    // release.
    if (stage == attackStage || stage == decayStage || stage == sustainStage)
    {
        stage = releaseStage;
        stageTime = 0.0;
    }
}

void EnvelopeSource::setTriggerNodeId (const juce::String& nodeIdText)
{
    // Swapped under the lock; the old text is released after it.
    juce::String swapped (nodeIdText);
    {
        const ScopedMatrixLock lock (*this);
        triggerNodeId.swapWith (swapped);
    }
}

std::vector<ModSource::SourceParam> EnvelopeSource::getModulatableSourceParams() const
{
    // The callbacks hold a plain pointer to this source and must not outlive it. They return the
    // settings before modulation.
    return {
        { "attack", "Attack", minTime, maxTime, 0.01f, [this] { return getAttack(); } },
        { "decay", "Decay", minTime, maxTime, 0.1f, [this] { return getDecay(); } },
        { "sustain", "Sustain", 0.0f, 1.0f, 0.7f, [this] { return getSustain(); } },
        { "release", "Release", minTime, maxTime, 0.3f, [this] { return getRelease(); } },
    };
}

void EnvelopeSource::clearSourceParamModulation()
{
    attackOffset = decayOffset = sustainOffset = releaseOffset = 0.0f;
}

void EnvelopeSource::addSourceParamModulation (const juce::String& paramId, float amount)
{
    if (! std::isfinite (amount))
        return;
    // An id that matches none of these is ignored.
    if (paramId == "attack")
        attackOffset += amount;
    else if (paramId == "decay")
        decayOffset += amount;
    else if (paramId == "sustain")
        sustainOffset += amount;
    else if (paramId == "release")
        releaseOffset += amount;
}

juce::ValueTree EnvelopeSource::toValueTree() const
{
    auto tree = ModSource::toValueTree();
    tree.setProperty ("sourceType", getSourceTypeName (envelopeKind), nullptr);
    tree.setProperty ("attack", (double) getAttack(), nullptr);
    tree.setProperty ("decay", (double) getDecay(), nullptr);
    tree.setProperty ("sustain", (double) getSustain(), nullptr);
    tree.setProperty ("release", (double) getRelease(), nullptr);
    tree.setProperty ("triggerNodeId", triggerNodeId, nullptr);
    return tree;
}

void EnvelopeSource::fromValueTree (const juce::ValueTree& tree)
{
    ModSource::fromValueTree (tree);
    // A missing property falls back to the same default that getModulatableSourceParams lists. The
    // stage and level are not saved or restored, so loading leaves a running envelope where it is.
    setAttack (readTreeFloat (tree, "attack", 0.01f));
    setDecay (readTreeFloat (tree, "decay", 0.1f));
    setSustain (readTreeFloat (tree, "sustain", 0.7f));
    setRelease (readTreeFloat (tree, "release", 0.3f));
    setTriggerNodeId (readTreeString (tree, "triggerNodeId", {}));
}

} // namespace orvel
