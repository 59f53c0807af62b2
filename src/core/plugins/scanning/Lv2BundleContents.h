#pragma once

#include <juce_core/juce_core.h>

namespace orvel
{

/** True for a folder that holds an LV2 bundle's "manifest.ttl". */
bool isLv2Bundle (const juce::File&);

/** The URIs of the plug-ins an LV2 bundle describes, read from its data files alone (no plug-in
    code is loaded); empty for a folder that is not a bundle. */
juce::StringArray getLv2PluginUrisInBundle (const juce::File& bundle);

} // namespace orvel
