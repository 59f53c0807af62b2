#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace orvel::song
{

/** A channel message of at most three bytes, as the chase produces them. */
struct ShortMidiMessage
{
    std::uint8_t bytes[3] {};
    std::uint8_t numBytes = 0;
};

/** The MIDI state that a run of messages leaves behind on the 16 channels: held and
    pedal-held notes, controllers, program, pitch wheel, channel pressure and polyphonic
    aftertouch, and the shortest list of messages that rebuilds that state on an instrument.
    A fixed block of memory: applying and listing never allocate. */
class SongChaseState
{
public:
    static constexpr int unknown = -1;

    /** Forgets everything. */
    void reset() noexcept;

    /** Updates the state with one raw message; system messages and short data are ignored. */
    void apply (const std::uint8_t* data, int numBytes) noexcept;
    void apply (const ShortMidiMessage& m) noexcept { apply (m.bytes, m.numBytes); }

    /** Hands the chase messages, channel 1 to 16, to `emit` (a callable taking a
        ShortMidiMessage): bank select 0 and 32, program, pitch wheel, channel pressure,
        controllers 1 to 119 without 32 (data entry 6 and 38 only after the parameter selectors
        98 to 101, so that the value lands on the parameter the part selected), then every held
        or pedal-held note with its aftertouch; a note held only by the pedal is switched off
        again right after, the pedal keeping it sounding. Mode messages (120 to 127) are never
        part of it. */
    template <typename Emit>
    void forEachChaseMessage (Emit&& emit) const;

    /** The chase messages as a list (message thread). */
    std::vector<ShortMidiMessage> getChaseMessages() const;

    // Reading the state, per channel 1..16 (tests and diagnostics).
    int getController (int channel, int controller) const noexcept { return ch (channel).controller[(size_t) controller]; }
    int getProgram (int channel) const noexcept { return ch (channel).program; }
    int getPitchWheel (int channel) const noexcept { return ch (channel).pitchWheel; }
    int getChannelPressure (int channel) const noexcept { return ch (channel).pressure; }
    int getHeldVelocity (int channel, int note) const noexcept { return ch (channel).held[(size_t) note]; }
    int getPedalHeldVelocity (int channel, int note) const noexcept { return ch (channel).pedalHeld[(size_t) note]; }

    /** Controllers 1..119 without 32 in the order they are chased. */
    static constexpr std::array<std::uint8_t, 118> getControllerOrder() noexcept
    {
        std::array<std::uint8_t, 118> order {};
        size_t n = 0;
        for (int cc = 1; cc <= 119; ++cc)
        {
            if (cc == 32 || cc == 6 || cc == 38)
                continue;
            order[n++] = (std::uint8_t) cc;
            if (cc == 101)
            {
                order[n++] = 6;
                order[n++] = 38;
            }
        }
        return order;
    }

private:
    struct Channel
    {
        std::array<std::uint8_t, 128> held {};
        std::array<std::uint8_t, 128> pedalHeld {};
        std::array<std::int16_t, 128> controller;
        std::array<std::int16_t, 128> aftertouch;
        int program = unknown, pitchWheel = unknown, pressure = unknown;

        Channel() { reset(); }
        void reset() noexcept;
    };

    const Channel& ch (int channel) const noexcept { return channels[(size_t) (channel - 1) & 15]; }

    std::array<Channel, 16> channels;
};

template <typename Emit>
void SongChaseState::forEachChaseMessage (Emit&& emit) const
{
    const auto send = [&emit] (int status, int d1, int d2, int numBytes)
    {
        ShortMidiMessage m;
        m.bytes[0] = (std::uint8_t) status;
        m.bytes[1] = (std::uint8_t) (d1 & 0x7f);
        m.bytes[2] = (std::uint8_t) (d2 & 0x7f);
        m.numBytes = (std::uint8_t) numBytes;
        emit (m);
    };

    for (int c = 0; c < 16; ++c)
    {
        const auto& s = channels[(size_t) c];
        for (int bank : { 0, 32 })
            if (s.controller[(size_t) bank] != unknown)
                send (0xb0 | c, bank, s.controller[(size_t) bank], 3);
        if (s.program != unknown)
            send (0xc0 | c, s.program, 0, 2);
        if (s.pitchWheel != unknown)
            send (0xe0 | c, s.pitchWheel & 0x7f, s.pitchWheel >> 7, 3);
        if (s.pressure != unknown)
            send (0xd0 | c, s.pressure, 0, 2);
        static constexpr auto controllerOrder = getControllerOrder();
        for (auto cc : controllerOrder)
            if (s.controller[cc] != unknown)
                send (0xb0 | c, cc, s.controller[cc], 3);
        for (int note = 0; note < 128; ++note)
        {
            const int held = s.held[(size_t) note], pedal = s.pedalHeld[(size_t) note];
            if (held == 0 && pedal == 0)
                continue;
            send (0x90 | c, note, held != 0 ? held : pedal, 3);
            if (s.aftertouch[(size_t) note] != unknown)
                send (0xa0 | c, note, s.aftertouch[(size_t) note], 3);
            if (held == 0)
                send (0x80 | c, note, 0, 3);
        }
    }
}

} // namespace orvel::song
