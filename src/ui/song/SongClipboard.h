#pragma once

#include "song/model/SongDocument.h"

#include <vector>

namespace orvel
{

/** The Song view's own clipboard (not the system's): whole clips with their current performance,
    the recipes they use (each once), sections, and song automation lanes cut to the copied
    range, anchored at originBeat. It is independent of the document: pasting after the copied
    clips were deleted still works, and every paste makes fresh ids. */
class SongClipboard
{
public:
    static constexpr double sectionOverlapTolerance = 1.0e-5;

    struct PasteResult
    {
        bool pasted = false;
        /** Why the paste was refused; empty on success and for a silent refusal. */
        juce::String message;
        /** The pasted clips' ids, in clipboard order. */
        std::vector<juce::Uuid> clipIds;
    };

    /** Whether a paste has anything to place. */
    bool holdsClipsOrSections() const noexcept { return ! clips.empty() || ! sections.empty(); }

    /** Replaces the contents by the selection: the selected section (when it exists) with every
        clip in it, else the selected clips that exist; their recipes; and the lanes of copied
        clips (all lanes when a section was copied), cut to the copied range. Copying nothing
        leaves the clipboard empty with origin 0. */
    void copyFrom (const song::SongDocument& document, const std::vector<juce::Uuid>& selectedClipIds,
                   const juce::Uuid& selectedSectionId);

    /** Pastes with originBeat moved to cursorBeat. Linked keeps the pasted clips on the copied
        recipes while those exist in the document; otherwise every clip gets its own recipe copy.
        A single copied clip goes to the selected part when that differs from its own, provided it
        is committed MIDI. Works on a copy of the document and replaces it only when every step
        succeeded; any refusal leaves the document untouched. Clips whose recipe was not copied
        are left out, with the lanes of their occurrence. */
    PasteResult pasteInto (song::SongDocument& document, double cursorBeat, bool linked, const juce::Uuid& selectedPartId) const;

    /** The largest end among the selected clips that exist (0 when none): where duplicates go. */
    static double latestEnd (const song::SongDocument& document, const std::vector<juce::Uuid>& clipIds);

    /** Whether a clip's performance is prepared and has no audio file: only such a clip may
        change part. */
    static bool isCommittedMidi (const song::SongClip& clip) noexcept;

    std::vector<song::SongClip> clips;
    std::vector<song::SongRecipe> recipes;
    std::vector<song::SongSection> sections;
    std::vector<song::SongAutomationLane> lanes;
    double originBeat = 0.0;
};

} // namespace orvel
