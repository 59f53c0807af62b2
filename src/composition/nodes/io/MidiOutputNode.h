#pragma once

#include "composition/nodes/CompositionNode.h"
#include "composition/clock/MidiBeatClock.h"
#include "composition/midi/MidiOutputDevice.h"
#include "composition/midi/MidiOutputDeviceProvider.h"
#include "composition/midi/MpeChannelAllocator.h"
#include "composition/nodes/NoteEvent.h"
#include "song/SongQueueAttachment.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>

namespace orvel
{

namespace song
{
class SongMidiInputQueue;
}

/** Node type 10: sends the notes and MIDI that reach it to one MIDI output device, on a fixed
    channel, on each note's own channel or as MPE (one member channel per note); plays the Song
    workspace's performance on that device through its SongOutputHandle; sends MIDI beat clock.

    Note delivery, messages, reset and clock run with the graph lock held (clock or message
    thread). Opening, replacing and closing the device hold the graph lock and withdraw the node
    from its handle first, so neither note delivery nor the audio thread meets a device that is
    being closed. sendSongMidi is the only audio-thread entry and is reached only through the
    handle. */
class MidiOutputNode final : public CompositionNode,
                             private MidiBeatClock::Sender
{
public:
    class SongOutputHandle;

    static constexpr int nodeTypeNumber = 10;
    static constexpr int defaultChannel = 1;
    static constexpr int defaultPitchBendRange = 48;
    static constexpr int minPitchBendRange = 1, maxPitchBendRange = 96;

    /** Opens devices through the framework. */
    MidiOutputNode();
    /** Opens devices through the given provider (tests, or another device back end). */
    explicit MidiOutputNode (std::shared_ptr<MidiOutputDeviceProvider> provider);
    ~MidiOutputNode() override;

    //==============================================================================
    // Device (message thread)
    /** Closes the current device and opens this one when the identifier differs or the node has
        no output; setting the same identifier again retries a device that failed to open. The
        port's name is kept beside the identifier (looked up among the listed ports when not
        given), so that the port is found again when ALSA renumbers it. */
    void setDeviceIdentifier (const juce::String& identifier, const juce::String& portName = {});
    /** Opens the stored device, replacing the current one; nothing when no identifier is stored.
        With a stored port name the device is resolved first (MidiPortResolver): a port listed
        under that name at another identifier is opened, and its identifier is kept from then on. */
    void openDevice();
    /** Silences and closes the device. */
    void closeOutput();
    /** Notices a device that disappeared (logs, closes it, drops output from then on) and reopens
        it when it is listed again. Message thread, called periodically by the project. */
    void checkDevice();

    const juce::String& getDeviceIdentifier() const noexcept { return deviceIdentifier; }
    bool isDeviceOpen() const noexcept { return device != nullptr; }
    /** The open device's name; empty when no device is open. Message thread. */
    juce::String getDeviceName() const { return device != nullptr ? device->getName() : juce::String(); }
    bool hasOutput() const noexcept;
    /** The port name stored beside the identifier ("deviceName"); empty when none is known. */
    const juce::String& getDevicePortName() const noexcept { return devicePortName; }

    //==============================================================================
    // Settings (message thread)
    int getMidiChannel() const noexcept { return midiChannel.load (std::memory_order_relaxed); }
    /** 1..16 fixes the channel, 0 lets notes keep their own; clamped to 0..16. */
    void setMidiChannel (int channel);
    bool isMpeEnabled() const noexcept { return mpeEnabled; }
    /** Silences what was sent in the old mode; switching MPE on sends the zone configuration. */
    void setMpeEnabled (bool shouldBeEnabled);
    int getMpePitchBendRange() const noexcept { return mpePitchBendRange; }
    /** Clamped to 1..96 semitones; with MPE on the zone configuration is sent again. */
    void setMpePitchBendRange (int semitones);

    //==============================================================================
    // Note delivery (graph lock held)
    void sendNoteEvent (const NoteEvent& event);
    /** Non-note MIDI, re-channelled to the MPE master channel or the fixed channel. */
    void sendMidiMessage (const juce::MidiMessage& message);

    /** Audio thread, only through the SongOutputHandle: immediate sends the buffer at once after
        dropping what is scheduled; otherwise each message is scheduled at
        startMillis + sample position x 1000 / sampleRate. */
    void sendSongMidi (const juce::MidiBuffer& buffer, bool immediate, double startMillis, double sampleRate) noexcept;
    /** As above, with the song beat of each of the buffer's first numEvents messages (may be
        null): a scheduled block remembers the beat of its last message as the last song beat. */
    void sendSongMidi (const juce::MidiBuffer& buffer, const double* eventBeats, int numEvents, bool immediate,
                       double startMillis, double sampleRate) noexcept;
    /** Song beat of the last message of the last scheduled block that carried beats; -1 before. */
    double getLastSongBeat() const noexcept { return lastSongBeat.load (std::memory_order_relaxed); }

    /** Attaches (or with null detaches) the song's live-input queue; while attached everything
        the node would send goes into it, stamped by the callback (0 without one). */
    void setSongInputQueue (std::shared_ptr<song::SongMidiInputQueue> queue, std::function<double()> positionCallback);
    song::SongMidiInputQueue* getPublishedSongQueue() const noexcept { return songQueue.getPublished(); }

    std::shared_ptr<SongOutputHandle> getSongOutputHandle() const noexcept { return songOutputHandle; }

    //==============================================================================
    // Beat clock
    /** Switching off while the clock runs sends Stop at once. */
    void setSendClock (bool on);
    bool isSendingClock() const noexcept { return sendClock.load (std::memory_order_acquire); }
    /** Graph lock held: one call per clock step while playing, and while stopped. */
    void processClock (bool playing, double beat);
    const MidiBeatClock& getBeatClock() const noexcept { return beatClock; }

    //==============================================================================
    // Node base
    int getActivityCount() const override { return activityCount.load (std::memory_order_relaxed); }
    void tick (double deltaBeats) override;
    void reset() override;
    juce::ValueTree saveState() const override;
    void restoreState (const juce::ValueTree& tree) override;

private:
    struct Withdrawal;
    struct ImmediateClockSender;

    void withdrawFromHandle();
    void returnToHandle();
    void emit (const juce::MidiMessage& message);
    void sendZoneConfiguration();
    void sendPlainNote (const NoteEvent& event);
    void sendMpeNote (const NoteEvent& event);
    void sendClockMessage (const juce::MidiMessage& message) override;
    void replaceDevice (std::unique_ptr<MidiOutputDevice> newDevice);

    std::shared_ptr<MidiOutputDeviceProvider> provider;
    juce::String deviceIdentifier;
    juce::String devicePortName;
    std::unique_ptr<MidiOutputDevice> device;
    bool deviceListed = false;   // the identifier was listed by the system at the last look

    std::atomic<int> midiChannel { defaultChannel };   // written under the graph lock, read by the clock thread
    bool mpeEnabled = false;
    int mpePitchBendRange = defaultPitchBendRange;

    std::atomic<bool> sendClock { false };
    MidiBeatClock beatClock;

    std::set<int> heldNotes;
    MpeChannelAllocator mpeAllocator;
    std::atomic<int> activityCount { 0 };

    song::SongQueueAttachment songQueue;

    std::shared_ptr<SongOutputHandle> songOutputHandle;
    int unpublishDepth = 0;
    bool alive = true;
    std::atomic<std::uint16_t> usedChannelMask { 0 };
    std::atomic<double> lastSongBeat { -1.0 };
    juce::MidiBuffer scratch;
};

} // namespace orvel
