#pragma once

#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/NoteEvent.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>
#include <optional>

namespace orvel
{

/** Node type 11: where live MIDI from input devices enters the graph. The main window offers
    every incoming note and controller to the MIDI Input nodes whose channel and device filters
    match; the note router carries the notes on from the node. */
class MidiInputNode : public CompositionNode
{
public:
    MidiInputNode();

    /** The routing filter: the node's channel is 0 or the message's channel, and its device is
        empty, or the message carries no device text, or the two texts are equal. A channel
        outside 1..16 matches nothing. */
    bool acceptsMessage (int messageChannel, const juce::String& messageDevice) const;
    /** The same filter with the node's device found again among the ports present (resolveDevice):
        a port the system renumbered since the device was chosen is still heard. */
    bool acceptsMessage (int messageChannel, const juce::String& messageDevice,
                         const juce::Array<juce::MidiDeviceInfo>& presentPorts) const;

    /** Counts one live note and returns the event to deliver from this node: time 0, duration
        1, the message's pitch, velocity, channel and on/off state, 0 elsewhere. None (and no
        count) for a pitch outside 0..127, a channel outside 1..16 or a velocity that is not a
        finite number; velocities are clamped to 0..1. */
    std::optional<NoteEvent> takeLiveNote (int pitch, float velocity, int messageChannel, bool isNoteOn);

    void tick (double) override {}
    /** Its tick does nothing: no step is ever due for it. */
    double beatsUntilDue() const override { return dueNever; }
    void reset() override {}
    int getActivityCount() const override { return activityCount.load (std::memory_order_relaxed); }

    juce::ValueTree saveState() const override;
    void restoreState (const juce::ValueTree& tree) override;

    /** The identifier of the port the stored device is at now: the stored identifier, or the
        identifier of the port listed under the stored name when ALSA has renumbered it. */
    juce::String resolveDevice (const juce::Array<juce::MidiDeviceInfo>& present) const;

    std::int32_t midiChannel = 0;   // 0 = any channel, else 1..16
    juce::String midiDevice;        // empty = any device
    juce::String midiDeviceName;    // the port's name when the device was chosen; empty when unknown
    std::atomic<std::int32_t> activityCount { 0 };
};

} // namespace orvel
