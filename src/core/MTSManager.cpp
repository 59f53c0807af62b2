/*
 * Keeps one shared table of retunings and exclusion flags for 128 notes. Setters write it in any
 * mode, but queries consult it only in master mode, so it can be filled before switching.
 */
#include "core/MTSManager.h"

#include <cmath>

namespace orvel
{

namespace
{
bool isNote (int note) noexcept { return note >= 0 && note < 128; }
}

MTSManager& MTSManager::getInstance()
{
    static MTSManager instance;
    return instance;
}

double MTSManager::retuningInSemitones (int note) const noexcept
{
    if (getMode() != Mode::master || ! isNote (note))
        return 0.0;
    return retuning[(size_t) note].load (std::memory_order_relaxed);
}

bool MTSManager::shouldFilterNote (int note) const noexcept
{
    if (getMode() != Mode::master || ! isNote (note))
        return false;
    return filtered[(size_t) note].load (std::memory_order_relaxed);
}

void MTSManager::setMasterRetuning (int note, double semitones) noexcept
{
    // NaN and infinities are stored as 0, so a query never returns a non-finite retuning.
    if (isNote (note))
        retuning[(size_t) note].store (std::isfinite (semitones) ? semitones : 0.0, std::memory_order_relaxed);
}

void MTSManager::setMasterNoteFiltered (int note, bool isFiltered) noexcept
{
    if (isNote (note))
        filtered[(size_t) note].store (isFiltered, std::memory_order_relaxed);
}

void MTSManager::clearMasterTuning() noexcept
{
    // Entries are cleared one at a time, so a concurrent query may still see old values for some
    // notes.
    for (int n = 0; n < 128; ++n)
    {
        retuning[(size_t) n].store (0.0, std::memory_order_relaxed);
        filtered[(size_t) n].store (false, std::memory_order_relaxed);
    }
}

} // namespace orvel
