#pragma once

#include <juce_core/juce_core.h>

namespace orvel
{

/** True for an existing regular file (not a folder, device, pipe or socket); symbolic links are
    followed. */
bool isRegularFile (const juce::File& file);

} // namespace orvel
