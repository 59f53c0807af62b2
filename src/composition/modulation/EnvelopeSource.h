#pragma once

#include "composition/modulation/ModSource.h"

#include <atomic>

namespace orvel
{

/** A linear attack-decay-sustain-release envelope started and released by the notes of one
    chosen node (or by explicit noteOn and noteOff), advanced in wall-clock seconds. The release
    always falls from the sustain level. */
class EnvelopeSource : public ModSource
{
public:
    enum Stage
    {
        idle = 0,
        attackStage,
        decayStage,
        sustainStage,
        releaseStage
    };

    static constexpr float minTime = 0.001f, maxTime = 10.0f;

    EnvelopeSource();

    float getValue() const override { return level; }
    void advance (double deltaSeconds) override;
    void reset() override;
    void noteOn() override;
    void noteOff() override;
    std::vector<SourceParam> getModulatableSourceParams() const override;
    void clearSourceParamModulation() override;
    void addSourceParamModulation (const juce::String& paramId, float amount) override;
    juce::ValueTree toValueTree() const override;
    void fromValueTree (const juce::ValueTree& tree) override;

    // Settings (seconds, sustain a level 0..1); the setters ignore values that are not finite.
    float getAttack() const noexcept { return attack.load (std::memory_order_relaxed); }
    void setAttack (float seconds) noexcept { storeFinite (attack, seconds); }
    float getDecay() const noexcept { return decay.load (std::memory_order_relaxed); }
    void setDecay (float seconds) noexcept { storeFinite (decay, seconds); }
    float getSustain() const noexcept { return sustain.load (std::memory_order_relaxed); }
    void setSustain (float newLevel) noexcept { storeFinite (sustain, newLevel); }
    float getRelease() const noexcept { return release.load (std::memory_order_relaxed); }
    void setRelease (float seconds) noexcept { storeFinite (release, seconds); }

    /** The id text of the node whose notes trigger the envelope; empty for none. Set under the
        matrix lock, since the note router compares it on the clock thread. */
    const juce::String& getTriggerNodeId() const noexcept { return triggerNodeId; }
    void setTriggerNodeId (const juce::String& nodeIdText);

    int getStage() const noexcept { return stage; }
    double getStageTime() const noexcept { return stageTime; }

private:
    static void storeFinite (std::atomic<float>& setting, float value) noexcept
    {
        if (std::isfinite (value))
            setting.store (value, std::memory_order_relaxed);
    }

    std::atomic<float> attack { 0.01f }, decay { 0.1f }, sustain { 0.7f }, release { 0.3f };
    float attackOffset = 0.0f, decayOffset = 0.0f, sustainOffset = 0.0f, releaseOffset = 0.0f;
    juce::String triggerNodeId;
    int stage = idle;
    float level = 0.0f;
    double stageTime = 0.0;
};

} // namespace orvel
