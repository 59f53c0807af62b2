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

    /** What the document reader could not restore for a clip: the performance the clip was
        saved with (its audio is not in the sample store, or its data is damaged), or a sample
        captured with its recipe. The clip stays silent and is not prepared again over what it
        was saved with; its status reads UpdateFailed with the reason as its diagnostic, and it
        is saved back with the status, diagnostic and performance it was read with. */
    struct Unrestored
    {
        juce::String reason;
        Status savedStatus = Status::Preparing;
        juce::String savedDiagnostic;
        /** The saved performance's id (32 hex digits) when that performance is what could not
            be restored; the document keeps its tree as read. */
        juce::String savedPerformanceId;
    };
    /** Set only by the document reader; cleared when the clip's recipe changes. Not saved. */
    std::shared_ptr<const Unrestored> unrestored;

    double endBeat() const noexcept { return startBeat + lengthBeats; }
};

} // namespace orvel::song
