#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvel::engine
{
class MidiMessageArray;
}

namespace orvel::song
{

/** Records the MIDI that passes a song playback plug-in while Record to Song runs: the audio
    thread writes each block's messages into a ring of 4096 slots of up to 1024 bytes, stamped
    in beats at a constant tempo (edit seconds × tempo ÷ 60), and the message thread drains
    them. One writer, one reader, no allocation or lock on the writer's side. A message that
    does not fit (over 1024 bytes, or the ring is full) sets the overflow flag. */
class SongMidiCapture
{
public:
    static constexpr int numSlots = 4096;
    static constexpr int maxMessageBytes = 1024;

    SongMidiCapture();

    /** Disarms, clamps the tempo to 20..999 (120 when not finite), replaces the slots with a
        fresh, empty set and clears the overflow flag. Message thread, while disarmed. */
    void start (double tempo);
    /** Arms when slots exist. */
    void arm() noexcept { armed.store (slots != nullptr, std::memory_order_release); }
    void stop() noexcept { armed.store (false, std::memory_order_release); }
    bool isArmed() const noexcept { return armed.load (std::memory_order_acquire); }

    bool hasOverflowed() const noexcept { return overflowed.load (std::memory_order_acquire); }
    void setOverflowed() noexcept { overflowed.store (true, std::memory_order_release); }
    double getTempo() const noexcept { return tempo; }

    /** Writer (audio thread): every message of the block; times are seconds from the block
        start after `midiOffset`, the block starting at `editStart` seconds. */
    void captureBlock (const engine::MidiMessageArray&, double editStart, double midiOffset) noexcept;
    /** Writer: one message at an edit time in seconds. False when it was not captured. */
    bool captureMessage (const std::uint8_t* data, int numBytes, double editSeconds) noexcept;

    /** Reader (message thread): appends every captured message, oldest first, as a (beat,
        message) pair and frees its slot. Returns how many were appended. */
    int drain (std::vector<std::pair<double, juce::MidiMessage>>& out);

private:
    struct Slot
    {
        double beat = 0.0;
        int size = 0;
        std::uint8_t bytes[maxMessageBytes];
    };

    std::unique_ptr<Slot[]> slots;
    juce::AbstractFifo fifo { numSlots + 1 }; // one index stays free, so numSlots messages fit
    std::atomic<bool> armed { false }, overflowed { false };
    double tempo = 120.0;
};

} // namespace orvel::song
