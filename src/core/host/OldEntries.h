#pragma once

#include <juce_core/juce_core.h>

namespace orvel
{

/** Deletes every direct entry of a folder (files, and folders with their contents) last
    modified longer ago than the given age. Symbolic links are never followed while deleting:
    a link goes, its target stays. Nothing happens when the folder does not exist; entries that
    cannot be deleted are left. */
void deleteEntriesOlderThan (const juce::File& folder, juce::RelativeTime age);

} // namespace orvel
