/*
 * Picks the seed of an arrangement's random engine and starts the engine from it, using the clock
 * when the system's random device gives no value.
 */
#include "song/arrangement/ArrangementRandom.h"

#include "base/Logger.h"

#include <juce_core/juce_core.h>

namespace orvel
{

// seedUsed is declared before rng, so it is already set when the engine reads it.
ArrangementRandom::ArrangementRandom (std::uint64_t seed, SystemSeedSource systemSeed)
    : seedUsed (seed != 0 ? seed : (std::uint64_t) (systemSeed != nullptr ? systemSeed : &readSystemSeed)()),
      rng (seedUsed)
{
}

std::uint32_t ArrangementRandom::readSystemSeed()
{
    std::uint32_t value = 0;
    juce::FileInputStream device (juce::File ("/dev/urandom"));
    if (device.openedOk() && device.read (&value, (int) sizeof (value)) == (int) sizeof (value))
        return value;

    ORVEL_LOG_WARN ("Could not read /dev/urandom; seeding the arrangement from the clock");
    return (std::uint32_t) juce::Time::getHighResolutionTicks();
}

} // namespace orvel
