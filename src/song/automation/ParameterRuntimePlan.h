#pragma once

#include "song/automation/DeterministicControlStream.h"
#include "song/automation/ParameterBinding.h"
#include "song/automation/RuntimeParameterOverride.h"
#include "song/model/AutomationEnvelope.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace orvel::song
{

/** The prepared, immutable list of controls one song automation plug-in plays. Built once on the
    message thread and never changed afterwards; the audio thread evaluates it once per block. */
struct ParameterRuntimePlan
{
    /** A position applyAtBeat remembers between blocks. A relaxed atomic, so two threads playing
        one plan stay well defined: a stale or foreign position is only checked and costs a search. */
    struct Hint
    {
        Hint() = default;
        Hint (const Hint& other) noexcept : value (other.get()) {}
        Hint& operator= (const Hint& other) noexcept
        {
            set (other.get());
            return *this;
        }
        size_t get() const noexcept { return value.load (std::memory_order_relaxed); }
        void set (size_t v) const noexcept { value.store (v, std::memory_order_relaxed); }

    private:
        mutable std::atomic<size_t> value { 0 };
    };

    /** Where one envelope list was read last: whether its envelopes follow each other without
        overlapping (worked out on the first read), the envelope and its segment. */
    struct ListCursor
    {
        Hint layout;   // 0 not known yet, 1 in order and disjoint, 2 overlapping or unordered
        Hint envelope; // the number of envelopes starting at or before the last beat
        Hint segment;  // the segment of that envelope
    };

    struct Entry
    {
        std::shared_ptr<ParameterBinding> binding;
        float baseValue = 0.0f;                           // plain: the binding's cached value at build time
        std::vector<AutomationEnvelope> clipEnvelopes;    // on the song timeline, from clips
        std::vector<AutomationEnvelope> songEnvelopes;    // song-level lanes
        std::shared_ptr<RuntimeParameterOverride> override; // may be null
        std::shared_ptr<const DeterministicControlStream> stream; // may be null
        /** Positions from the last block, so that playback moving on a block at a time reads
            neighbouring points instead of searching. Filled by applyAtBeat itself. */
        ListCursor clipCursor, songCursor;
        Hint streamSample;
    };

    std::vector<Entry> entries;

    /** The bits of the beat the last applyAtBeat played (the plan's one remembered position, read
        to tell playing on from a jump). */
    Hint lastBeat;

    /** Writes every active entry's value at a song beat through its runtime setter: the last song
        envelope covering the beat, else the last clip envelope, else the base value; an active
        override instead; the stream's offset added and the sum clamped to 0..1 before converting.
        Envelopes are not read while an override wins. Lists whose envelopes follow each other
        without overlapping, and the stream, are read from the position of the last call onwards
        and searched only after a jump; overlapping lists are walked from the back. After a jump
        the points every control will read are requested from memory a batch of controls ahead.
        Audio thread: allocates, frees and locks nothing. */
    void applyAtBeat (double beat) const noexcept;

    /** Writes every active entry's finite base value back (message thread, on uninstall). */
    void applyBaseValues() const;
};

} // namespace orvel::song
