#pragma once

#include <cstdint>

namespace orvel::song
{

/** Asks the memory for every cache line of the bytes from begin up to end, without waiting for
    them (a hint only: nothing is read and nothing can fault). A reader with many scattered
    lookups to make requests all of their lines first, so that their misses overlap instead of
    following each other. */
inline void prefetchLines (const void* begin, const void* end) noexcept
{
    constexpr std::uintptr_t line = 64;
    const auto first = reinterpret_cast<std::uintptr_t> (begin) & ~(line - 1);
    const auto last = reinterpret_cast<std::uintptr_t> (end);
    for (auto a = first; a < last; a += line)
        __builtin_prefetch (reinterpret_cast<const void*> (a));
}

} // namespace orvel::song
