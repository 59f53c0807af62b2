#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdio>

namespace orvel::mastering
{

/** A number as the mastering displays write values without a fixed number of decimals: up to six
    significant digits, no trailing zeros ("1000", "19845", "0.5"); non-finite values read "-". */
inline juce::String displayNumber (double value)
{
    if (! std::isfinite (value))
        return "-";
    char text[32];
    std::snprintf (text, sizeof (text), "%.6g", value);
    return text;
}

} // namespace orvel::mastering
