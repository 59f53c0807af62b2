#pragma once

#include <juce_core/juce_core.h>

namespace orvel
{

/** The channels of an output pair as the mixer, canvas menus and split-track names show them:
    pair n is "(2n+1)/(2n+2)", so pair 0 is "1/2" and pair 1 is "3/4". */
inline juce::String channelPairLabel (int pair)
{
    return juce::String (2 * pair + 1) + "/" + juce::String (2 * pair + 2);
}

} // namespace orvel
