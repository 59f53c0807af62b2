#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace orvel
{

/** The schema of the "OrvelProject" tree this program writes and reads. */
inline constexpr int currentProjectSchemaVersion = 4;

/** Most children any list of a "SongDocument" may hold before the project is refused. */
inline constexpr int maxSongDocumentListSize = 10000;

/** Brings an "OrvelProject" tree of an older schema to the current one, in place, one step at a
    time. Returns true when `state` is now of the current schema. Returns false, after an ERROR
    log line and without touching `state`, for a tree the program cannot load: no tree, a newer
    or unreadable schema, or a song document of an unsupported version or oversized. */
bool migrateProjectState (juce::ValueTree& state);

/** Step 1 to 2: marks the project and every "MasteringChain" without an "engineVersion" as
    using the legacy mastering engine (version 1). */
void preserveLegacyMasteringEngine (juce::ValueTree& state);

/** Step 3 to 4, for `tree` and all its descendants: every "MasteringChain" is brought to the
    current mastering engine, the project root loses its legacy-engine marker and is stamped
    with the current schema, and a Mixer node without a chain gets a bypassed default one. */
void useCurrentMasteringEverywhere (juce::ValueTree& tree);

} // namespace orvel
