/*
 * Works out the length and the target endpoint for a library item placed in the song.
 */
#include "ui/song/SongLibraryPlacement.h"

namespace orvel
{

double SongLibraryPlacement::lengthAt (const song::SongDocument& document, double beat, int beatsPerBar)
{
    double length = 8.0 * (beatsPerBar > 0 ? beatsPerBar : 4);
    // A section includes its start but not its end: one at 16 with length 8 leaves 4 at beat 20.
    // If sections overlap, the last match counts.
    for (const auto& section : document.sections)
        if (section.startBeat <= beat && beat < section.startBeat + section.lengthBeats)
            length = section.startBeat + section.lengthBeats - beat;
    return length;
}

song::SongLibraryEntry SongLibraryPlacement::aimedAt (const song::SongDocument& document, song::SongLibraryEntry entry, const juce::Uuid& partId)
{
    if (const auto* part = partId.isNull() ? nullptr : document.findPart (partId))
    {
        entry.endpointNodeId = part->endpointNodeId;
        entry.endpointName = part->name;
    }
    return entry;
}

} // namespace orvel
