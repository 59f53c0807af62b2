#pragma once

#include "song/automation/DeterministicControlStream.h"
#include "song/automation/ParameterBinding.h"
#include "song/automation/RuntimeParameterOverride.h"
#include "song/model/AutomationEnvelope.h"

#include <memory>
#include <vector>

namespace orvel::song
{

/** The prepared, immutable list of controls one song automation plug-in plays. Built once on the
    message thread and never changed afterwards; the audio thread evaluates it once per block. */
struct ParameterRuntimePlan
{
    struct Entry
    {
        std::shared_ptr<ParameterBinding> binding;
        float baseValue = 0.0f;                           // plain: the binding's cached value at build time
        std::vector<AutomationEnvelope> clipEnvelopes;    // on the song timeline, from clips
        std::vector<AutomationEnvelope> songEnvelopes;    // song-level lanes
        std::shared_ptr<RuntimeParameterOverride> override; // may be null
        std::shared_ptr<const DeterministicControlStream> stream; // may be null
    };

    std::vector<Entry> entries;

    /** Writes every active entry's value at a song beat through its runtime setter: the last song
        envelope covering the beat, else the last clip envelope, else the base value; an active
        override instead; the stream's offset added and the sum clamped to 0..1 before converting.
        Audio thread: allocates nothing and takes no lock. */
    void applyAtBeat (double beat) const noexcept;

    /** Writes every active entry's finite base value back (message thread, on uninstall). */
    void applyBaseValues() const;
};

} // namespace orvel::song
