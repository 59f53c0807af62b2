#pragma once

#include "song/controller/SongLibraryEntry.h"
#include "song/model/SongDocument.h"

namespace orvel
{

/** Where a library state or scene placed from the Song view goes: its length, and the entry
    aimed at the part it was dropped on. */
struct SongLibraryPlacement
{
    /** The rest of the section holding the beat, else eight bars. */
    static double lengthAt (const song::SongDocument& document, double beat, int beatsPerBar);

    /** The entry with its endpoint replaced by the part's, when the document has that part. */
    static song::SongLibraryEntry aimedAt (const song::SongDocument& document, song::SongLibraryEntry entry, const juce::Uuid& partId);
};

} // namespace orvel
