#pragma once

#include "song/model/SongDocument.h"

#include <vector>

namespace orvel
{

/** What the Song view has selected: clips (the first is the primary one), a section, a song
    automation lane with one of its envelopes and one of that envelope's points, and a part. */
struct SongSelection
{
    std::vector<juce::Uuid> clipIds;
    juce::Uuid sectionId { juce::Uuid::null() };
    juce::Uuid laneId { juce::Uuid::null() };
    juce::Uuid envelopeId { juce::Uuid::null() };
    int pointIndex = -1;
    juce::Uuid partId { juce::Uuid::null() };

    bool isClipSelected (const juce::Uuid& id) const;
    /** Drops the ids of clips that are no longer in the document, keeping the others' order. */
    void dropMissingClips (const song::SongDocument& document);
};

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
