/*
 * Keeps the list of selected clips in order and free of repeats when clips are chosen or vanish.
 */
#include "ui/song/SongSelection.h"

#include <algorithm>

namespace orvel
{

bool SongSelection::isClipSelected (const juce::Uuid& id) const
{
    return std::find (clipIds.begin(), clipIds.end(), id) != clipIds.end();
}

void SongSelection::dropMissingClips (const song::SongDocument& document)
{
    clipIds.erase (std::remove_if (clipIds.begin(), clipIds.end(), [&] (const juce::Uuid& id) { return document.findClip (id) == nullptr; }),
                   clipIds.end());
}

void SongSelection::selectClip (const song::SongDocument& document, const juce::Uuid& id, bool additive)
{
    if (! additive)
        clipIds.clear();
    // A clip that is already selected keeps its place, so clicking it again does not change which
    // clip is primary.
    if (! isClipSelected (id))
        clipIds.push_back (id);
    sectionId = juce::Uuid::null();
    laneId = juce::Uuid::null();
    envelopeId = juce::Uuid::null();
    pointIndex = -1;
    // If the clip is not found, the selected part stays as it was.
    if (const auto* clip = document.findClip (id))
        partId = clip->partId;
}

} // namespace orvel
