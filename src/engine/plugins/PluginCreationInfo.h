#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace orvel::engine
{

class Edit;

/** What every plug-in constructor receives: its edit, its state tree (which it keeps and
    binds to) and whether it is new rather than restored. */
struct PluginCreationInfo
{
    Edit& edit;
    juce::ValueTree state;
    bool isNewPlugin = false;
};

} // namespace orvel::engine
