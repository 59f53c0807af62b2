#pragma once

#include "song/model/PerformanceRevision.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace orvel::song
{

/** A recipe placed on a part lane over a beat range, with the performance it plays now. */
struct SongClip
{
    enum class Status : int
    {
        Preparing = 0,       // no performance yet; one is being prepared
        Ready = 1,           // plays its current performance
        Updating = 2,        // a new revision is being prepared; the previous one keeps playing
        CaptureRequired = 3, // reproducible only by capturing its output
        UpdateFailed = 4     // diagnostic tells why
    };

    juce::Uuid id;
    juce::Uuid partId { juce::Uuid::null() };
    juce::Uuid sectionId { juce::Uuid::null() };
    juce::Uuid recipeId { juce::Uuid::null() };
    juce::String name;
    double startBeat = 0.0;
    double lengthBeats = 32.0;
    double sourceOffsetBeats = 0.0;
    bool loop = true;
    bool lockedNotes = false;
    bool live = false;
    bool muted = false;
    Status status = Status::Preparing;
    juce::String diagnostic;
    std::shared_ptr<const PerformanceRevision> performance;

    double endBeat() const noexcept { return startBeat + lengthBeats; }
};

} // namespace orvel::song
