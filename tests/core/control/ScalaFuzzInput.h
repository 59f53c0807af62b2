#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace orvel::test
{

/** One input of the Scala reader fuzzing, in libFuzzer's form. The bytes before the first zero
    byte are a scale text and those after it a keyboard-mapping text; an input without a zero
    byte is read as each of the two alone. Both readers run on their texts; every accepted scale
    and mapping (alone, with the other's default, and as a pair) must give a tuning of 128 finite
    retunings, and every refusal must give a reason. Returns what went wrong, or an empty text. */
juce::String checkScalaInput (const uint8_t* data, size_t size);

} // namespace orvel::test
