/*
 * Derives the toolbar and inspector state from the document, the selection and a few transport
 * flags. The result is a plain value, but computing it also prunes the caller's selection, so the
 * call is not free of side effects. Without a document it stops after the captions and the default
 * title and detail, leaving the flags false.
 */
#include "ui/song/SongToolbarState.h"

#include <algorithm>

namespace orvel
{

juce::String SongToolbarState::clipDetail (const song::SongDocument& document, const song::SongClip& clip, const juce::String& statusText)
{
    // Bars follow the document's own meter, with 4 as the fallback: 6 beats read 2.00 bars in 3/4
    // and 1.50 bars in 4/4.
    const double beatsPerBar = document.beatsPerBar > 0 ? (double) document.beatsPerBar : 4.0;
    const auto* recipe = document.findRecipe (clip.recipeId);
    // The clip itself is counted when it is in the document, so a count of 1 still means an
    // independent recipe.
    const auto users = std::count_if (document.clips.begin(), document.clips.end(),
                                      [&] (const song::SongClip& c) { return c.recipeId == clip.recipeId; });

    juce::String text = juce::String (clip.lengthBeats / beatsPerBar, 2) + " bars  |  ";
    text << (clip.lockedNotes ? juce::String ("Notes locked")
                              : "Seed " + (recipe != nullptr ? juce::String (recipe->seed) : juce::String ("?")));
    text << "  |  " << (users < 2 ? juce::String ("Independent recipe") : "Linked recipe (" + juce::String ((int) users) + " clips)");
    text << "  |  " << statusText;
    return text;
}

juce::String SongToolbarState::nextSectionName (const song::SongDocument& document)
{
    // The number comes from the count of sections, not from their names: three sections give
    // "Section 4".
    return "Section " + juce::String ((int) document.sections.size() + 1);
}

SongToolbarState SongToolbarState::compute (const song::SongDocument* document, SongSelection& selection, const Inputs& inputs)
{
    SongToolbarState state;
    state.editorToggleCaption = inputs.editorVisible ? "Hide editor" : "Show editor";
    state.playCaption = inputs.transportPlaying ? "Pause" : "Play";
    state.title = "Song";
    state.detail = "Drag a state into a part. Double-click a clip to edit its recipe.";
    if (document == nullptr)
        return state;

    // Pruning has to come before the lookup below: the front id is the primary clip, and a stale
    // one there would hide the clips that still exist behind it.
    selection.dropMissingClips (*document);
    const auto* primary = selection.clipIds.empty() ? nullptr : document->findClip (selection.clipIds.front());
    const auto* section = selection.sectionId.isNull() ? nullptr : document->findSection (selection.sectionId);
    const song::SongAutomationLane* lane = nullptr;
    for (const auto& l : document->automationLanes)
        if (! selection.laneId.isNull() && l.id == selection.laneId)
            lane = &l;

    state.songPlaybackOn = inputs.songPlaybackEnabled;
    state.loopOn = document->loopEnabled;
    state.clipActionsEnabled = primary != nullptr;
    state.duplicateEnabled = primary != nullptr || section != nullptr;
    state.deleteEnabled = state.duplicateEnabled || ! selection.laneId.isNull();
    state.lockNotesOn = primary != nullptr && primary->lockedNotes;
    state.loopClipOn = primary != nullptr && primary->loop;
    state.muteOn = primary != nullptr && primary->muted;
    state.hasSelection = primary != nullptr || section != nullptr || ! selection.laneId.isNull();

    // A clip outranks a section and a section outranks a lane. A lane changes just the detail
    // line, so the title stays "Song".
    if (primary != nullptr)
    {
        state.title = selection.clipIds.size() >= 2 ? juce::String ((int) selection.clipIds.size()) + " clips selected" : primary->name;
        state.detail = clipDetail (*document, *primary, inputs.clipStatusText != nullptr ? inputs.clipStatusText (primary->id) : juce::String());
    }
    else if (section != nullptr)
    {
        state.title = section->name;
        state.detail = "Sections carry their clips and automation. Drag to move; drag the right edge to resize.";
    }
    else if (lane != nullptr)
        state.detail = "Automation: " + lane->name + "  |  Double-click to add a point; Alt-drag for unsnapped timing.";
    return state;
}

} // namespace orvel
