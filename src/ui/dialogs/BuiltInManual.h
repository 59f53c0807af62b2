#pragma once

#include <juce_core/juce_core.h>

namespace orvel
{

/** The built-in manual shown when the online documentation cannot be opened: sections that
    begin with "=== Title ===" lines, with "[IMG:name.png]" markers for documentation images. */
juce::String getBuiltInManual();

} // namespace orvel
