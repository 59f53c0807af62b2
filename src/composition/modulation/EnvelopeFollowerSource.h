#pragma once

#include "composition/modulation/LevelMeterInput.h"
#include "composition/modulation/ModSource.h"

#include <atomic>

namespace orvel
{

/** Follows the audio level of a chosen node smoothly, with separate attack and release times:
    each advance reads the peak since the previous one from the node's level meter, scales it by
    the sensitivity and glides the output (0..1) towards it. Without a measurer it holds still. */
class EnvelopeFollowerSource : public ModSource
{
public:
    static constexpr float minTime = 0.001f, maxTime = 1.0f, maxSensitivity = 4.0f;
    /** Readings at or below this count as silence. */
    static constexpr float floorDb = -60.0f;

    EnvelopeFollowerSource();
    ~EnvelopeFollowerSource() override;

    float getValue() const override { return level; }
    void advance (double deltaSeconds) override;
    void reset() override { level = 0.0f; }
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
    float getAttack() const noexcept { return attack.load (std::memory_order_relaxed); }
    void setAttack (float seconds) noexcept { storeIfFinite (attack, seconds); }
    float getRelease() const noexcept { return release.load (std::memory_order_relaxed); }
    void setRelease (float seconds) noexcept { storeIfFinite (release, seconds); }
    float getSensitivity() const noexcept { return sensitivity.load (std::memory_order_relaxed); }
    void setSensitivity (float gain) noexcept { storeIfFinite (sensitivity, gain); }

    /** The level the output glides to for a reading in dB at a sensitivity (clamped to 0..4). */
    static float targetForReading (float readingDb, float sensitivityGain) noexcept;

private:
    static void storeIfFinite (std::atomic<float>& setting, float value) noexcept
    {
        if (std::isfinite (value))
            setting.store (value, std::memory_order_relaxed);
    }

    std::atomic<float> attack { 0.01f }, release { 0.1f }, sensitivity { 1.0f };
    float attackOffset = 0.0f, releaseOffset = 0.0f, sensitivityOffset = 0.0f;
    LevelMeterInput input;
    float level = 0.0f;
};

} // namespace orvel
