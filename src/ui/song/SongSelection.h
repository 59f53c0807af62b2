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
    /** Selects a clip: added after the others (once) when additive, else alone, so the first
        selected clip stays the primary one. Section, lane, envelope and point selections are
        cleared; the clip's part becomes the selected part when the clip exists. */
    void selectClip (const song::SongDocument& document, const juce::Uuid& id, bool additive);
    /** Drops the ids of clips that are no longer in the document, keeping the others' order. */
    void dropMissingClips (const song::SongDocument& document);
};

} // namespace orvel
