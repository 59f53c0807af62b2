#pragma once

#include "ui/song/SongSelectionEdits.h"

#include <functional>

namespace orvel
{

/** What the Song view's toolbar and inspector show for a selection: which selection buttons are
    enabled, the toggle states, the captions, and the inspector's title and detail lines. */
struct SongToolbarState
{
    /** What the state is computed from besides the document and the selection. */
    struct Inputs
    {
        bool songPlaybackEnabled = false;
        bool transportPlaying = false;
        bool editorVisible = true;
        /** The status text of a clip (the controller's). */
        std::function<juce::String (const juce::Uuid&)> clipStatusText;
    };

    bool songPlaybackOn = false;
    bool loopOn = false;
    /** Split, New variation, Lock notes, Loop clip, Mute and Freeze: a primary clip exists. */
    bool clipActionsEnabled = false;
    bool duplicateEnabled = false;
    bool deleteEnabled = false;
    bool lockNotesOn = false;
    bool loopClipOn = false;
    bool muteOn = false;
    /** A clip, a section or a lane is selected: the inspector shows the selection buttons. */
    bool hasSelection = false;
    juce::String editorToggleCaption;
    juce::String playCaption;
    juce::String title;
    juce::String detail;

    /** The state of a selection; its clip ids are first cleaned of clips no longer in the
        document (without a document everything is off and the title reads "Song"). */
    static SongToolbarState compute (const song::SongDocument* document, SongSelection& selection, const Inputs& inputs);

    /** The detail line of a clip: length in bars, seed or "Notes locked", how many clips share the
        recipe, and the clip's status, joined by "  |  ". */
    static juce::String clipDetail (const song::SongDocument& document, const song::SongClip& clip, const juce::String& statusText);

    /** The name and length of the section "+ Section" adds to a document. */
    static juce::String nextSectionName (const song::SongDocument& document);
    static double newSectionLength (int beatsPerBar) noexcept { return 8.0 * (beatsPerBar > 0 ? beatsPerBar : 4); }
};

} // namespace orvel
