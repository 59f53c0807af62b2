#pragma once

#include <cstdint>
#include <map>
#include <set>

namespace orvel
{

/** The outcome of one member-channel allocation. */
struct MpeAllocation
{
    int channel = 0;          // member channel given to the note; 0 when none could be given
    bool stolen = false;      // another note had to give up its channel
    int stolenNote = 0;       // the note that lost its channel (when stolen)
    int stolenChannel = 0;    // the channel it lost, now the new note's (when stolen)
};

/** Gives every sounding note its own member channel of one lower MPE zone (master channel 1,
    member channels 2 to 16): the lowest free channel, else the channel of the note allocated
    longest ago. Bookkeeping only; the owner sends the messages. No lock: each instance belongs
    to one owner whose note delivery and reset are serialised.

    Calling order for a note-on: release (note) first (a returned channel gets a note-off for the
    note), then allocate (note). For a note-off: release (note). */
class MpeChannelAllocator
{
public:
    static constexpr int masterChannel = 1;
    static constexpr int firstMemberChannel = 2;
    static constexpr int lastMemberChannel = 16;
    static constexpr int numMemberChannels = lastMemberChannel - firstMemberChannel + 1;
    static constexpr int defaultPitchBendRange = 48;

    /** Frees every member channel and forgets the active notes; the age counter keeps its value. */
    void reset();

    /** The note's channel back to the free set and returned; 0 (and no change) when it held none. */
    int release (int note);

    /** The lowest free member channel, stealing from the oldest note when all are held. */
    MpeAllocation allocate (int note);

    /** The channel a note holds, or 0. */
    int channelOf (int note) const;
    int getNumFreeChannels() const noexcept { return (int) freeChannels.size(); }
    int getNumActiveNotes() const noexcept { return (int) activeNotes.size(); }

    /** The 14-bit pitch-wheel value for a bend of s semitones at a range of R semitones:
        v = trunc (8192 / R x s); 0 below -8192, else min (v, 8191) + 8192. A range below 1 is
        taken as 1, and a bend that is not finite as none. */
    static int pitchWheelValue (double semitones, int range) noexcept;

private:
    struct ActiveNote
    {
        int channel = 0;
        std::uint64_t age = 0;
    };

    std::set<int> freeChannels;
    std::map<int, ActiveNote> activeNotes;
    std::uint64_t nextAge = 0;
};

} // namespace orvel
