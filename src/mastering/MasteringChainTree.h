#pragma once

#include "mastering/MasteringState.h"

#include <juce_data_structures/juce_data_structures.h>

namespace orvel::mastering
{

/** The format version of the "MasteringChain" tree that this program writes and reads. */
inline constexpr int masteringChainEngineVersion = 2;

/** Writes the sanitised settings as a new "MasteringChain" tree, "engineVersion" 2. */
juce::ValueTree stateToValueTree (const MasteringState& state);

/** Fills `state` with the sanitised settings of a version-2 "MasteringChain" tree and returns
    true; returns false and leaves `state` untouched for any other tree. */
bool stateFromValueTree (const juce::ValueTree& tree, MasteringState& state);

/** Brings a "MasteringChain" tree of any older version to version 2 (a new tree; the given one
    is never modified). Returns an invalid tree when the tree is not a "MasteringChain". */
juce::ValueTree migrateMasteringChain (const juce::ValueTree& tree);

/** Writes the seven properties of one compressor band on a tree node. */
void writeDynamicsBand (juce::ValueTree& node, const DynamicsBand& band);

/** Reads the seven properties of one compressor band; missing properties keep the band's values. */
void readDynamicsBand (const juce::ValueTree& node, DynamicsBand& band);

} // namespace orvel::mastering
