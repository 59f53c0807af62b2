/*
 * Saves and restores one flag per thread, so a nested scope's end leaves the outer scope's marker
 * set.
 */
#include "song/SilencingMarker.h"

namespace orvel::song
{

namespace
{
thread_local bool silencing = false;
}

bool SilencingMarker::isSet() noexcept { return silencing; }

SilencingMarker::Scope::Scope() noexcept : previous (silencing) { silencing = true; }

SilencingMarker::Scope::~Scope() { silencing = previous; }

} // namespace orvel::song
