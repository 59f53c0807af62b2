/*
 * Applies edits to whatever is selected and reports what changed. deleteSelection removes one kind
 * of thing per call: a selected lane comes before a section, and a section before clips. The
 * pieces and ids returned by the other functions can serve as a new clip selection.
 */
#include "ui/song/SongSelectionEdits.h"

#include "song/model/SongTempoLane.h"
#include "ui/song/automation/SongEnvelopeEdits.h"

#include <algorithm>

namespace orvel
{

song::SongAutomationLane* SongSelectionEdits::findLane (song::SongDocument& document, const juce::Uuid& laneId)
{
    if (laneId.isNull())
        return nullptr;
    for (auto& lane : document.automationLanes)
        if (lane.id == laneId)
            return &lane;
    return nullptr;
}

SongSelectionEdits::Outcome SongSelectionEdits::deleteSelection (song::SongDocument& document, SongSelection& selection)
{
    Outcome outcome;
    if (! selection.laneId.isNull())
    {
        if (auto* lane = findLane (document, selection.laneId))
        {
            // The address is read now because the lane itself may be erased below.
            const bool tempo = lane->address == song::songTempoAddress();
            // The narrowest selection is deleted first: a point if one is chosen, else its
            // envelope, else the whole lane.
            if (selection.pointIndex >= 0 && SongEnvelopeEdits::find (*lane, selection.envelopeId) != nullptr)
                outcome.changed = SongEnvelopeEdits::removePoint (*lane, selection.envelopeId, selection.pointIndex);
            else if (auto* envelope = SongEnvelopeEdits::find (*lane, selection.envelopeId))
            {
                // The envelope pointer refers into the vector, so its distance from data() is the
                // index to erase.
                lane->envelopes.erase (lane->envelopes.begin() + (envelope - lane->envelopes.data()));
                outcome.changed = true;
            }
            else
            {
                document.automationLanes.erase (document.automationLanes.begin() + (lane - document.automationLanes.data()));
                outcome.changed = true;
            }
            outcome.markRecipes = outcome.changed && ! tempo;
        }
        // The lane selection is dropped even when the lane was not found, while any selected clips
        // stay selected for a later call.
        selection.laneId = juce::Uuid::null();
        selection.envelopeId = juce::Uuid::null();
        selection.pointIndex = -1;
        return outcome;
    }

    // In the clip loop, removeClip stands before the "or", so it runs for every id even after an
    // earlier one has succeeded.
    if (! selection.sectionId.isNull())
        outcome.changed = document.deleteSection (selection.sectionId, true, true);
    else
        for (const auto& id : selection.clipIds)
            outcome.changed = document.removeClip (id) || outcome.changed;
    selection.sectionId = juce::Uuid::null();
    selection.clipIds.clear();
    return outcome;
}

std::vector<juce::Uuid> SongSelectionEdits::splitClips (song::SongDocument& document, const std::vector<juce::Uuid>& clipIds, double beat)
{
    std::vector<juce::Uuid> rightPieces;
    // A null id means that no right piece was made, so the result can be shorter than the list
    // passed in.
    for (const auto& id : clipIds)
        if (const auto right = document.splitClip (id, beat); ! right.isNull())
            rightPieces.push_back (right);
    return rightPieces;
}

std::vector<juce::Uuid> SongSelectionEdits::allClips (const song::SongDocument& document)
{
    std::vector<juce::Uuid> ids;
    ids.reserve (document.clips.size());
    for (const auto& clip : document.clips)
        ids.push_back (clip.id);
    return ids;
}

} // namespace orvel
