#pragma once

#include "composition/modulation/ModSource.h"

#include <atomic>

namespace orvel
{

/** A knob in 0..1 that the user turns (or a bound controller turns through the panel), output
    as 0..1 or, centred, as -1..1 with the knob's middle at 0. It does not move with time. */
class MacroKnobSource : public ModSource
{
public:
    MacroKnobSource();

    float getValue() const override;
    void advance (double) override {}
    void reset() override {}
    std::vector<SourceParam> getModulatableSourceParams() const override;
    void clearSourceParamModulation() override { valueOffset = 0.0f; }
    void addSourceParamModulation (const juce::String& paramId, float amount) override;
    juce::ValueTree toValueTree() const override;
    void fromValueTree (const juce::ValueTree& tree) override;

    float getKnobValue() const noexcept { return value.load (std::memory_order_relaxed); }
    /** Stores a finite value as given (it is clamped at use); others are ignored. */
    void setKnobValue (float newValue) noexcept;
    /** The controller number bound by the panel's MIDI learn, -1 for none. Only stored and saved. */
    int getMidiCC() const noexcept { return midiCC.load (std::memory_order_relaxed); }
    void setMidiCC (int controllerNumber) noexcept { midiCC.store (controllerNumber, std::memory_order_relaxed); }
    bool isCentred() const noexcept { return centred.load (std::memory_order_relaxed); }
    void setCentred (bool shouldCentre) noexcept { centred.store (shouldCentre, std::memory_order_relaxed); }

private:
    std::atomic<float> value { 0.0f };
    float valueOffset = 0.0f;
    std::atomic<int> midiCC { -1 };
    std::atomic<bool> centred { false };
};

} // namespace orvel
