/*
 * Folds raw MIDI channel messages into per-channel state, from which a short list can rebuild what
 * is sounding and set up. Messages must be applied in playing order, because the pedal position at
 * a note-off decides whether the note ends or sounds on. Listing leaves the state unchanged, so
 * applying can continue afterwards.
 */
#include "song/playback/SongChaseState.h"

namespace orvel::song
{

void SongChaseState::Channel::reset() noexcept
{
    held.fill (0);
    pedalHeld.fill (0);
    controller.fill ((std::int16_t) unknown);
    aftertouch.fill ((std::int16_t) unknown);
    program = pitchWheel = pressure = unknown;
}

void SongChaseState::reset() noexcept
{
    for (auto& c : channels)
        c.reset();
}

void SongChaseState::apply (const std::uint8_t* data, int numBytes) noexcept
{
    if (data == nullptr || numBytes < 2)
        return;
    const int status = data[0];
    if (status < 0x80 || status >= 0xf0)
        return;

    auto& s = channels[(size_t) (status & 0x0f)];
    const int kind = status & 0xf0;
    const int d1 = data[1] & 0x7f;
    // Program change and channel pressure carry one data byte, so two bytes suffice for them.
    const bool threeBytes = kind != 0xc0 && kind != 0xd0;
    if (threeBytes && numBytes < 3)
        return;
    const int d2 = threeBytes ? (data[2] & 0x7f) : 0;

    const auto pedalDown = [&s] { return s.controller[64] >= 64; };
    const auto clearPedalHeld = [&s] { s.pedalHeld.fill (0); };

    switch (kind)
    {
        case 0x90:
            if (d2 > 0)
            {
                s.held[(size_t) d1] = (std::uint8_t) d2;
                // A new strike takes the note over from the pedal, so it is chased as held by its
                // key.
                s.pedalHeld[(size_t) d1] = 0;
                break;
            }
            [[fallthrough]];
        case 0x80:
            // With the pedal down, note 60 held at 100 becomes pedalHeld 100 and held 0. Testing
            // held keeps a repeated note-off from overwriting that 100 with 0.
            if (pedalDown() && s.held[(size_t) d1] != 0)
                s.pedalHeld[(size_t) d1] = s.held[(size_t) d1];
            s.held[(size_t) d1] = 0;
            break;

        case 0xb0:
            s.controller[(size_t) d1] = (std::int16_t) d2;
            if (d1 == 64 && d2 < 64)
            {
                clearPedalHeld();
            }
            else if (d1 == 121)
            {
                s.controller.fill ((std::int16_t) unknown);
                // Stored as up, not unknown, so the chase sends the pedal explicitly.
                s.controller[64] = 0;
                clearPedalHeld();
                s.pitchWheel = 8192;
                s.pressure = 0;
            }
            else if (d1 == 123)
            {
                if (pedalDown())
                {
                    for (size_t n = 0; n < 128; ++n)
                        if (s.held[n] != 0)
                            s.pedalHeld[n] = s.held[n];
                }
                else
                {
                    clearPedalHeld();
                }
                s.held.fill (0);
            }
            else if (d1 == 120)
            {
                s.held.fill (0);
                clearPedalHeld();
            }
            break;

        // The low seven bits come first: bytes 0 and 64 give 64 × 128 = 8192, the centre.
        case 0xe0: s.pitchWheel = d1 | (d2 << 7); break;
        case 0xd0: s.pressure = d1; break;
        case 0xc0: s.program = d1; break;
        case 0xa0: s.aftertouch[(size_t) d1] = (std::int16_t) d2; break;
        default: break;
    }
}

std::vector<ShortMidiMessage> SongChaseState::getChaseMessages() const
{
    std::vector<ShortMidiMessage> out;
    forEachChaseMessage ([&out] (const ShortMidiMessage& m) { out.push_back (m); });
    return out;
}

} // namespace orvel::song
