#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace orvel
{

/** The Song view's context menu for a selection: one of three bodies (a selected lane without
    clips or section, nothing selected, or clips or a section), with the ruler's "Song end
    follows content" appended for a click in the ruler. The result ids name the commands. */
class SongContextMenu
{
public:
    enum Id
    {
        rename = 1,
        duplicateIndependently = 2,
        duplicateLinked = 3,
        copy = 4,
        cut = 5,
        paste = 6,
        splitAtPlayhead = 7,
        lockNotes = 8,
        newVariation = 9,
        makeRecipeIndependent = 10,
        loopSource = 11,
        mute = 12,
        livePerformance = 13,
        capturePerformance = 14,
        editRecipe = 15,
        deleteSelection = 16,
        enableAutomation = 20,
        linearSegment = 21,
        stepSegment = 22,
        curvedSegment = 23,
        deletePoint = 24,
        splitEnvelope = 25,
        duplicateEnvelope = 26,
        deleteEnvelope = 27,
        deleteLane = 28,
        returnToSong = 29,
        addAutomation = 30,
        addSection = 31,
        endFollowsContent = 32
    };

    /** What the menu depends on. The clip flags are the first selected clip's. */
    struct Facts
    {
        bool clipsSelected = false;
        bool sectionSelected = false;
        bool laneSelected = false;
        bool envelopeSelected = false;
        bool pointSelected = false;
        bool laneEnabled = false;
        bool clipboardHasContent = false;
        bool notesLocked = false;
        bool clipLoops = false;
        bool clipMuted = false;
        bool clipLive = false;
        bool inRuler = false;
        bool endFollowsContent = false;
    };

    struct Item
    {
        int id = 0; // 0: a separator
        juce::String text;
        bool enabled = true;
        bool ticked = false;
    };

    static std::vector<Item> itemsFor (const Facts& facts);
    static juce::PopupMenu toPopupMenu (const std::vector<Item>& items);
};

} // namespace orvel
