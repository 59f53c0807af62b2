#pragma once

#include "composition/livecode/PatternNode.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace orvel::test
{

/** One input of the mini-notation fuzzing, in libFuzzer's form: the bytes are read as UTF-8 text,
    parsed, counted and printed. Returns what went wrong, or an empty text when all holds: success
    exactly when a root is set and the error is empty, an error offset within 0..the text's length
    (-1 without an error), a count that is not negative, and a second parse of the same text that
    prints the same tree and reports the same error. When given, parsed tells whether the text parsed. */
juce::String checkMiniNotationInput (const uint8_t* data, size_t size, bool* parsed = nullptr);

/** Queries cycles 0 to 3 (4 beats each) of a parsed tree, and of a second parse of the same text, and
    reads its value at a few positions: at most maxEventsPerQuery events per cycle, each beginning
    inside its cycle with a finite length and a MIDI note, the same events from both trees, and finite
    values. Returns what went wrong, or an empty text. */
juce::String checkMiniNotationQueries (const mininotation::PatternNode& root, const mininotation::PatternNode& again);

} // namespace orvel::test
