#pragma once

// Random generators for code that draws from a generator factory: each call of the factory gives
// a generator seeded from the given seed and the call's number, so a run is repeatable and two
// draws of one run still differ.

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace orvel::test
{

inline std::function<juce::Random()> seededRandomFactory (juce::int64 seed)
{
    auto calls = std::make_shared<juce::int64> (0);
    return [seed, calls] { return juce::Random (seed * 1000003 + (*calls)++); };
}

} // namespace orvel::test
