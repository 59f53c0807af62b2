#pragma once

#include "ui/song/SongSelection.h"

#include <vector>

namespace orvel
{

/** The Song view's edits of its selection: delete and split, and selecting every clip. */
struct SongSelectionEdits
{
    struct Outcome
    {
        bool changed = false;
        bool markRecipes = false;
    };

    /** Deletes, first match: the selected point (an envelope left without points goes too), the
        selected envelope, the selected lane; else the selected section (closing its gap, with its
        song automation), else the selected clips. Clears what it deleted from the selection (a
        clip or section deletion clears the clips and the section). The recipes are marked when
        automation other than the tempo lane's changed. */
    static Outcome deleteSelection (song::SongDocument& document, SongSelection& selection);

    /** Splits every selected clip at the beat; the right-hand pieces, in selection order. */
    static std::vector<juce::Uuid> splitClips (song::SongDocument& document, const std::vector<juce::Uuid>& clipIds, double beat);

    /** Every clip of the document in document order. */
    static std::vector<juce::Uuid> allClips (const song::SongDocument& document);

    static song::SongAutomationLane* findLane (song::SongDocument& document, const juce::Uuid& laneId);
};

} // namespace orvel
