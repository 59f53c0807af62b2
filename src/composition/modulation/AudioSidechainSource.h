#pragma once

#include "composition/modulation/LevelMeterInput.h"
#include "composition/modulation/ModSource.h"

#include <atomic>

namespace orvel
{

/** Opens a gate while a chosen node's audio level is strictly above a threshold in dB and runs a
    linear attack-decay-sustain-release envelope from it, or in gate mode a plain attack to 1,
    hold and release. A new attack starts only when a closed gate opens while idle or releasing;
    the release always falls from the sustain level (1 in gate mode). */
class AudioSidechainSource : public ModSource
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

    enum Mode
    {
        envelopeMode = 0,
        gateMode = 1
    };

    static constexpr float minThresholdDb = -60.0f, maxThresholdDb = 0.0f;
    static constexpr float minTime = 0.001f, maxTime = 1.0f;

    AudioSidechainSource();
    ~AudioSidechainSource() override;

    float getValue() const override { return level; }
    void advance (double deltaSeconds) override;
    void reset() override;
    std::vector<SourceParam> getModulatableSourceParams() const override;
    void clearSourceParamModulation() override;
    void addSourceParamModulation (const juce::String& paramId, float amount) override;
    juce::ValueTree toValueTree() const override;
    void fromValueTree (const juce::ValueTree& tree) override;

    /** Leaves the current measurer and registers with the new one (null: stays detached).
        Message thread; takes the matrix lock when there is one. */
    void attachLevelMeasurer (engine::LevelMeasurer* measurer);
    void detachLevelMeasurer();
    bool isAttached() const noexcept { return input.isAttached(); }
    /** The measurer read, while it lives; null when detached. */
    engine::LevelMeasurer* getLevelMeasurer() const noexcept { return input.getMeasurer(); }

    const juce::String& getInputNodeId() const noexcept { return input.inputNodeId; }
    void setInputNodeId (const juce::String& nodeIdText) { input.inputNodeId = nodeIdText; }

    // Settings; the setters ignore values that are not finite.
    float getThreshold() const noexcept { return threshold.load (std::memory_order_relaxed); }
    void setThreshold (float dB) noexcept { storeIfFinite (threshold, dB); }
    int getMode() const noexcept { return mode.load (std::memory_order_relaxed); }
    void setMode (int newMode) noexcept { mode.store (newMode, std::memory_order_relaxed); }
    float getAttack() const noexcept { return attack.load (std::memory_order_relaxed); }
    void setAttack (float seconds) noexcept { storeIfFinite (attack, seconds); }
    float getDecay() const noexcept { return decay.load (std::memory_order_relaxed); }
    void setDecay (float seconds) noexcept { storeIfFinite (decay, seconds); }
    float getSustain() const noexcept { return sustain.load (std::memory_order_relaxed); }
    void setSustain (float newLevel) noexcept { storeIfFinite (sustain, newLevel); }
    float getRelease() const noexcept { return release.load (std::memory_order_relaxed); }
    void setRelease (float seconds) noexcept { storeIfFinite (release, seconds); }

    int getStage() const noexcept { return stage; }
    double getStageTime() const noexcept { return stageTime; }
    bool isGateOpen() const noexcept { return gateOpen; }

    /** The threshold in use: the setting plus its offset, clamped to -60..0 dB. */
    float getEffectiveThreshold() const noexcept;

private:
    static void storeIfFinite (std::atomic<float>& setting, float value) noexcept
    {
        if (std::isfinite (value))
            setting.store (value, std::memory_order_relaxed);
    }

    std::atomic<float> threshold { -20.0f };
    std::atomic<int> mode { envelopeMode };
    std::atomic<float> attack { 0.01f }, decay { 0.1f }, sustain { 0.7f }, release { 0.3f };
    float thresholdOffset = 0.0f, attackOffset = 0.0f, decayOffset = 0.0f, sustainOffset = 0.0f,
          releaseOffset = 0.0f;
    LevelMeterInput input;
    int stage = idle;
    float level = 0.0f;
    double stageTime = 0.0;
    bool gateOpen = false;
};

} // namespace orvel
