/*
 * Builds the Song view's context menu in two steps: itemsFor turns the selection facts into a
 * plain item list, and toPopupMenu converts that list into a JUCE menu. The first step creates no
 * menu object and reads nothing but its argument, so its result can be examined without a display.
 * Items appear in the order they are added.
 */
#include "ui/song/SongContextMenu.h"

namespace orvel
{

std::vector<SongContextMenu::Item> SongContextMenu::itemsFor (const Facts& f)
{
    std::vector<Item> items;
    const auto add = [&items] (int id, const juce::String& text, bool enabled = true, bool ticked = false)
    { items.push_back ({ id, text, enabled, ticked }); };
    // A default Item has id 0, which toPopupMenu turns into a separator.
    const auto separator = [&items] { items.push_back ({}); };
    const bool selection = f.clipsSelected || f.sectionSelected;

    // Clips or a section take precedence: a lane selected along with them does not bring up the
    // lane commands.
    if (! selection && f.laneSelected)
    {
        add (enableAutomation, "Enable automation", true, f.laneEnabled);
        if (f.pointSelected)
        {
            add (linearSegment, "Linear to next point");
            add (stepSegment, "Step to next point");
            add (curvedSegment, "Curved to next point");
            add (deletePoint, "Delete point");
        }
        if (f.envelopeSelected)
        {
            add (splitEnvelope, "Split envelope at playhead");
            add (duplicateEnvelope, "Duplicate envelope");
            add (deleteEnvelope, "Delete envelope");
        }
        separator();
        add (deleteLane, "Delete automation lane");
        add (returnToSong, "Return to Song");
    }
    else if (! selection)
    {
        // Paste stays visible but disabled while the clipboard is empty.
        add (paste, "Paste at playhead", f.clipboardHasContent);
        add (addAutomation, "Add automation");
        add (addSection, "Add section");
    }
    else
    {
        add (rename, "Rename");
        separator();
        add (duplicateIndependently, "Duplicate independently");
        add (duplicateLinked, "Duplicate linked");
        add (copy, "Copy");
        add (cut, "Cut");
        add (paste, "Paste at playhead", f.clipboardHasContent);
        if (f.clipsSelected)
        {
            add (splitAtPlayhead, "Split at playhead");
            separator();
            add (lockNotes, "Lock notes", true, f.notesLocked);
            add (newVariation, "New variation");
            add (makeRecipeIndependent, "Make recipe independent");
            add (loopSource, "Loop source", true, f.clipLoops);
            add (mute, "Mute", true, f.clipMuted);
            add (livePerformance, "Live performance", true, f.clipLive);
            add (capturePerformance, "Capture committed performance");
            add (editRecipe, "Edit captured recipe");
        }
        separator();
        // Both texts carry the same id, so the receiver must look at the selection to tell the two
        // deletions apart.
        add (deleteSelection, f.clipsSelected ? "Delete" : "Delete section and close gap");
    }

    // Independent of the body chosen above, so a ruler click with nothing selected shows three
    // commands, a separator and this toggle.
    if (f.inRuler)
    {
        separator();
        add (endFollowsContent, "Song end follows content", true, f.endFollowsContent);
    }
    return items;
}

juce::PopupMenu SongContextMenu::toPopupMenu (const std::vector<Item>& items)
{
    juce::PopupMenu menu;
    for (const auto& item : items)
    {
        if (item.id == 0)
            menu.addSeparator();
        else
            menu.addItem (item.id, item.text, item.enabled, item.ticked);
    }
    return menu;
}

} // namespace orvel
