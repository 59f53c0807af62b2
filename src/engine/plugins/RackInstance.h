#pragma once

#include "engine/plugins/Plugin.h"

#include <atomic>

namespace orvel::engine
{

class RackProcessor;
class RackType;

/** "rack": a track's place in a rack ("rackType" = the rack's id). Its left and right inputs go
    to rack input pins, its left and right outputs come from rack output pins (settings
    "leftInputPin", "rightInputPin", "leftOutputPin", "rightOutputPin"; 1 and 2 unless set,
    -1 for no pin). Output = dry level x the track's audio + wet level x the pins' audio
    (settings "dryLevel" and "wetLevel", linear gains 0..1, defaults 0 and 1; live values,
    ramped over 10 ms).

    The render plan runs the rack once per block, fed by one instance (the first, in edit
    order, whose inputs go to a pin); every other instance only reads output pins. */
class RackInstance : public Plugin
{
public:
    static constexpr const char* xmlTypeName = "rack";
    static constexpr int noPin = -1;

    explicit RackInstance (const PluginCreationInfo&);

    /** A new instance of the rack (not yet in any list); none when the type is not in its
        edit's rack list. */
    static juce::ReferenceCountedObjectPtr<RackInstance> create (RackType&);

    juce::String getName() const override;
    juce::String getPluginType() override { return xmlTypeName; }
    bool takesMidiInput() override { return true; }
    bool producesAudioWhenNoAudioInput() override { return true; }
    /** The rack's plug-ins run in series: their latencies add up. */
    double getLatencySeconds() override;

    EditItemID getRackTypeID() const;
    /** The rack this instance plays, or none (missing rack: the instance plays its dry signal). */
    RackType* getType() const;

    int getLeftInputPin() const { return getPin (0); }
    int getRightInputPin() const { return getPin (1); }
    int getLeftOutputPin() const { return getPin (2); }
    int getRightOutputPin() const { return getPin (3); }
    /** Pins below 1 mean no pin. Changing the wiring recompiles the plan. */
    void setInputPins (int left, int right);
    void setOutputPins (int left, int right);
    bool hasInputPins() const { return getLeftInputPin() >= 1 || getRightInputPin() >= 1; }

    float getDryLevel() const noexcept { return dryLive.load (std::memory_order_relaxed); }
    float getWetLevel() const noexcept { return wetLive.load (std::memory_order_relaxed); }
    void setDryLevel (float);
    void setWetLevel (float);

    void initialise (const PluginInitialisationInfo&) override;

    /** Rendering thread, called by the render plan in place of applyToBuffer: feeds and runs
        the rack when this instance feeds it, then mixes dry and wet into the track buffer. */
    void process (const PluginRenderContext&, RackProcessor* rack, bool feedsRack, const int pins[4]) noexcept;

private:
    int getPin (int index) const;
    float readLevel (const juce::Identifier&, float defaultValue) const;
    void setPins (int first, int a, int b);
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    std::atomic<float> dryLive { 0.0f }, wetLive { 1.0f };
    juce::LinearSmoothedValue<float> dryGain, wetGain;
};

} // namespace orvel::engine
