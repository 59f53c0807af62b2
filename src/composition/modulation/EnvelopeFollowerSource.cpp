/*
 * Smooths the peak level of an attached measurer into a control value. Each advance turns the
 * reading into a target through targetForReading and moves the level part of the way there, using
 * the attack time when rising and the release time when falling. Modulation offsets add up between
 * calls of clearSourceParamModulation and never alter the stored settings.
 */
#include "composition/modulation/EnvelopeFollowerSource.h"

#include "composition/modulation/ModSourceMaths.h"
#include "base/TreeValues.h"

namespace orvel
{

EnvelopeFollowerSource::EnvelopeFollowerSource() : ModSource (envelopeFollowerKind)
{
}

EnvelopeFollowerSource::~EnvelopeFollowerSource()
{
    detachLevelMeasurer();
}

void EnvelopeFollowerSource::attachLevelMeasurer (engine::LevelMeasurer* measurer)
{
    const ScopedMatrixLock lock (*this);
    input.attach (measurer);
}

void EnvelopeFollowerSource::detachLevelMeasurer()
{
    const ScopedMatrixLock lock (*this);
    input.detach();
}

float EnvelopeFollowerSource::targetForReading (float readingDb, float sensitivityGain) noexcept
{
    // Decibels become linear gain, so -20 dB gives 0.1. At the floor the result is exactly 0,
    // which lets the output settle to silence.
    const float linear = readingDb > floorDb ? std::pow (10.0f, readingDb / 20.0f) : 0.0f;
    // A reading of -20 dB at sensitivity 4 gives 0.4, while 0 dB at 4 would give 4 and is held to
    // 1.
    return modmaths::clampSetting ((double) modmaths::clampSetting (sensitivityGain, 0.0f, maxSensitivity) * linear,
                                   0.0f, 1.0f);
}

void EnvelopeFollowerSource::advance (double deltaSeconds)
{
    if (! input.isAttached())
        return;

    const float a = modmaths::clampSetting ((double) getAttack() + attackOffset, minTime, maxTime);
    const float r = modmaths::clampSetting ((double) getRelease() + releaseOffset, minTime, maxTime);
    // Left unclamped because targetForReading limits the sensitivity itself.
    const float s = (float) ((double) getSensitivity() + sensitivityOffset);
    const float target = targetForReading (input.readPeakDb(), s);

    const float t = level < target ? a : r;
    // The share of the remaining gap covered in this step: a step as long as t covers about 63
    // percent. The exponential makes two half steps land where one full step would for the same
    // target, so the glide does not depend on the block size.
    const float k = t > 0.0f ? 1.0f - std::exp ((float) (-deltaSeconds / (double) t)) : 1.0f;
    level += (target - level) * k;
}

std::vector<ModSource::SourceParam> EnvelopeFollowerSource::getModulatableSourceParams() const
{
    // Each lambda reads through this, so the list is usable only while the source lives.
    return { { "attack", "Attack", minTime, maxTime, 0.01f, [this] { return getAttack(); } },
             { "release", "Release", minTime, maxTime, 0.1f, [this] { return getRelease(); } },
             { "sensitivity", "Sens", 0.0f, maxSensitivity, 1.0f, [this] { return getSensitivity(); } } };
}

void EnvelopeFollowerSource::clearSourceParamModulation()
{
    attackOffset = releaseOffset = sensitivityOffset = 0.0f;
}

void EnvelopeFollowerSource::addSourceParamModulation (const juce::String& paramId, float amount)
{
    // One non-finite amount would spoil the sum, and through it the level, which feeds back into
    // its own next value.
    if (! std::isfinite (amount))
        return;
    if (paramId == "attack")
        attackOffset += amount;
    else if (paramId == "release")
        releaseOffset += amount;
    else if (paramId == "sensitivity")
        sensitivityOffset += amount;
}

juce::ValueTree EnvelopeFollowerSource::toValueTree() const
{
    auto tree = ModSource::toValueTree();
    tree.setProperty ("sourceType", getSourceTypeName (envelopeFollowerKind), nullptr);
    tree.setProperty ("attack", (double) getAttack(), nullptr);
    tree.setProperty ("release", (double) getRelease(), nullptr);
    tree.setProperty ("sensitivity", (double) getSensitivity(), nullptr);
    tree.setProperty ("inputNodeId", getInputNodeId(), nullptr);
    return tree;
}

void EnvelopeFollowerSource::fromValueTree (const juce::ValueTree& tree)
{
    ModSource::fromValueTree (tree);
    setAttack (readTreeFloat (tree, "attack", 0.01f));
    setRelease (readTreeFloat (tree, "release", 0.1f));
    setSensitivity (readTreeFloat (tree, "sensitivity", 1.0f));
    // The measurer is not attached here, only the id that names its node.
    setInputNodeId (readTreeString (tree, "inputNodeId", {}));
}

} // namespace orvel
