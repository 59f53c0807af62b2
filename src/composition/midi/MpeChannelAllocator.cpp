/*
 * Hands out MIDI channels 2 to 16, one per note, and converts bends to wheel values. A channel is
 * either in the free set or held by an active note, and allocate and release move it between the
 * two. A new object has no free channels, so reset must run before the first allocate.
 */
#include "composition/midi/MpeChannelAllocator.h"

#include <algorithm>
#include <cmath>

namespace orvel
{

void MpeChannelAllocator::reset()
{
    freeChannels.clear();
    for (int ch = firstMemberChannel; ch <= lastMemberChannel; ++ch)
        freeChannels.insert (ch);
    activeNotes.clear();
}

int MpeChannelAllocator::release (int note)
{
    const auto it = activeNotes.find (note);
    if (it == activeNotes.end())
        return 0;

    const int channel = it->second.channel;
    freeChannels.insert (channel);
    activeNotes.erase (it);
    return channel;
}

MpeAllocation MpeChannelAllocator::allocate (int note)
{
    MpeAllocation result;

    if (freeChannels.empty())
    {
        auto oldest = activeNotes.end();
        for (auto it = activeNotes.begin(); it != activeNotes.end(); ++it)
            if (oldest == activeNotes.end() || it->second.age < oldest->second.age)
                oldest = it;

        // Nothing free and nothing held, as before the first reset: the result keeps channel 0.
        if (oldest == activeNotes.end())
            return result;

        result.stolen = true;
        result.stolenNote = oldest->first;
        result.stolenChannel = oldest->second.channel;
        freeChannels.insert (oldest->second.channel);
        activeNotes.erase (oldest);
    }

    const int channel = *freeChannels.begin();
    freeChannels.erase (freeChannels.begin());
    // A note still active here would have its entry overwritten and its old channel lost, hence
    // the release beforehand.
    activeNotes[note] = { channel, nextAge++ };
    result.channel = channel;
    return result;
}

int MpeChannelAllocator::channelOf (int note) const
{
    const auto it = activeNotes.find (note);
    return it != activeNotes.end() ? it->second.channel : 0;
}

int MpeChannelAllocator::pitchWheelValue (double semitones, int range) noexcept
{
    const double r = (double) std::max (1, range);
    const double s = std::isfinite (semitones) ? semitones : 0.0;
    // At range 2, a bend of 1 scales to 4096 and returns 12288; a bend of 2 scales to 8192, is
    // limited to 8191 and returns 16383.
    const double scaled = std::trunc (8192.0 / r * s);
    if (scaled < -8192.0)
        return 0;
    return (int) std::min (scaled, 8191.0) + 8192;
}

} // namespace orvel
