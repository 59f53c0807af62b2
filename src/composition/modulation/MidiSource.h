#pragma once

#include "composition/modulation/ModSource.h"

#include <atomic>

namespace orvel
{

/** Follows live MIDI input: one controller (learnt from the next controller that arrives, when
    learning is armed), note-on velocities, channel pressure or pitch bend, with an optional
    one-pole glide. Pitch bend is -1..1 around its centre; the other modes are 0..1, or -1..1
    when centred, and a centred source outputs 0 until its first value arrives.

    The input calls come from the message thread (or the clock thread's MIDI queue) while the
    matrix holds its lock, as do setMode and reset, so the running values never change during an
    evaluation. The learn flag and the controller number are atomic so the panel can read them. */
class MidiSource : public ModSource
{
public:
    enum Mode
    {
        controllerMode = 0,
        velocityMode,
        pressureMode,
        pitchBendMode
    };

    MidiSource();

    float getValue() const override;
    void advance (double deltaSeconds) override;
    void reset() override;
    std::vector<SourceParam> getModulatableSourceParams() const override;
    void clearSourceParamModulation() override { smoothingOffset = 0.0f; }
    void addSourceParamModulation (const juce::String& paramId, float amount) override;
    juce::ValueTree toValueTree() const override;
    void fromValueTree (const juce::ValueTree& tree) override;

    int getMode() const noexcept { return mode.load (std::memory_order_relaxed); }
    /** Stores the mode and starts from 0 again, as if nothing had been received. */
    void setMode (int newMode) noexcept;
    int getChannel() const noexcept { return channel.load (std::memory_order_relaxed); }
    /** 1..16 as the input delivers it, -1 for any channel. */
    void setChannel (int newChannel) noexcept { channel.store (newChannel, std::memory_order_relaxed); }
    float getSmoothing() const noexcept { return smoothing.load (std::memory_order_relaxed); }
    /** Clamped to 0..1; not a number is ignored. */
    void setSmoothing (float amount) noexcept;
    int getCCNumber() const noexcept { return ccNumber.load (std::memory_order_relaxed); }
    void setCCNumber (int controllerNumber) noexcept { ccNumber.store (controllerNumber, std::memory_order_relaxed); }
    bool isCentred() const noexcept { return centred.load (std::memory_order_relaxed); }
    void setCentred (bool shouldCentre) noexcept { centred.store (shouldCentre, std::memory_order_relaxed); }

    void startLearning() noexcept { learning.store (true); }
    void cancelLearning() noexcept { learning.store (false); }
    bool isLearning() const noexcept { return learning.load(); }

    /** Controller mode: while learning, the number becomes the followed controller and the
        value is not used; otherwise the followed controller on an accepted channel sets the
        target to value / 127. */
    void handleController (int number, int value, int midiChannel) noexcept;
    /** Velocity mode with the channel filter at "any": a note-on's velocity (0..1) becomes the
        target. The call has no channel, so a source filtering a channel ignores it. */
    void handleNoteOn (int note, bool isNoteOn, float velocity) noexcept;
    /** Pressure mode, accepted channel: target = value / 127. */
    void handleChannelPressure (int value, int midiChannel) noexcept;
    /** Pitch-bend mode, accepted channel: target = (value - 8192) / 8192. */
    void handlePitchBend (int value, int midiChannel) noexcept;

    float getTarget() const noexcept { return target; }
    float getCurrent() const noexcept { return current; }
    bool hasReceived() const noexcept { return received; }

private:
    bool acceptsChannel (int midiChannel) const noexcept;
    void receive (float newTarget) noexcept;

    std::atomic<int> mode { controllerMode };
    std::atomic<int> ccNumber { -1 };
    std::atomic<int> channel { -1 };
    std::atomic<float> smoothing { 0.0f };
    float smoothingOffset = 0.0f;
    std::atomic<bool> learning { false };
    float current = 0.0f;
    float target = 0.0f;
    std::atomic<bool> centred { false };
    bool received = false;
};

} // namespace orvel
