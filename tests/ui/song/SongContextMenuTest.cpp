// The Song view's context menu: which of its three bodies a selection gets, the ruler's item, and
// the enabled and ticked states.

#include "ui/song/SongContextMenu.h"

#include <gtest/gtest.h>

namespace orvel::test::songContextMenuTest
{

using Id = SongContextMenu::Id;
using Facts = SongContextMenu::Facts;

namespace
{
// Flattens a menu to its id sequence, so one comparison covers content and order. A separator
// counts as id 0, which is how the expected lists below mark group breaks.
std::vector<int> idsOf (const std::vector<SongContextMenu::Item>& items)
{
    std::vector<int> ids;
    for (const auto& item : items)
        ids.push_back (item.id);
    return ids;
}

// Returns the first item with the id as a reference into the vector passed in. When that vector is
// a temporary, the result must be read within the same expression. A missing id throws, so the
// test fails with a message instead of reading a wrong item.
const SongContextMenu::Item& find (const std::vector<SongContextMenu::Item>& items, int id)
{
    for (const auto& item : items)
        if (item.id == id)
            return item;
    throw std::runtime_error ("no such item");
}
} // namespace

TEST (SongContextMenu, EachSelectionGetsItsBodyWithTheRulerItemAppended)
{
    struct Case
    {
        const char* name;
        Facts facts;
        std::vector<int> ids;
    };
    // Each Facts starts with its flags off, so a case sets just what it needs and the untouched
    // `nothing` stands for an empty selection.
    Facts clips, section, lane, laneWithPoint, nothing, nothingInRuler, clipsAndLane;
    clips.clipsSelected = true;
    section.sectionSelected = true;
    lane.laneSelected = true;
    // The point case adds the envelope and point flags to the lane flag. That is what brings ids
    // 21 to 27 in between 20 and the separator.
    laneWithPoint.laneSelected = laneWithPoint.envelopeSelected = laneWithPoint.pointSelected = true;
    nothingInRuler.inRuler = true;
    clipsAndLane.clipsSelected = clipsAndLane.laneSelected = true;
    // The ids are written as plain numbers, so renumbering the enum fails here as surely as
    // reordering the menu. With clips and a lane both selected, the expected list equals the clips
    // list and holds none of the lane's ids.
    const Case cases[] = {
        { "clips", clips, { 1, 0, 2, 3, 4, 5, 6, 7, 0, 8, 9, 10, 11, 12, 13, 14, 15, 0, 16 } },
        { "section", section, { 1, 0, 2, 3, 4, 5, 6, 0, 16 } },
        { "lane", lane, { 20, 0, 28, 29 } },
        { "lane with a point", laneWithPoint, { 20, 21, 22, 23, 24, 25, 26, 27, 0, 28, 29 } },
        { "nothing", nothing, { 6, 30, 31 } },
        { "nothing, in the ruler", nothingInRuler, { 6, 30, 31, 0, 32 } },
        { "clips win over a lane", clipsAndLane, { 1, 0, 2, 3, 4, 5, 6, 7, 0, 8, 9, 10, 11, 12, 13, 14, 15, 0, 16 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (idsOf (SongContextMenu::itemsFor (c.facts)), c.ids);
    }
}

TEST (SongContextMenu, PasteIsEnabledByTheClipboardAndTicksFollowTheFirstClip)
{
    Facts facts;
    EXPECT_FALSE (find (SongContextMenu::itemsFor (facts), Id::paste).enabled);
    facts.clipboardHasContent = true;
    EXPECT_TRUE (find (SongContextMenu::itemsFor (facts), Id::paste).enabled);

    // The clipboard flag stays set from above while the body changes to the clip one. Lock notes
    // and loop source are left off, so their missing ticks show that each tick follows its own
    // flag.
    facts.clipsSelected = true;
    facts.clipMuted = true;
    facts.clipLive = true;
    const auto items = SongContextMenu::itemsFor (facts);
    EXPECT_TRUE (find (items, Id::mute).ticked);
    EXPECT_TRUE (find (items, Id::livePerformance).ticked);
    EXPECT_FALSE (find (items, Id::lockNotes).ticked);
    EXPECT_FALSE (find (items, Id::loopSource).ticked);
    EXPECT_EQ (find (items, Id::deleteSelection).text, "Delete");

    // The same delete id carries different text for a section, so the label has to be looked up by
    // body and not by id alone.
    Facts section;
    section.sectionSelected = true;
    EXPECT_EQ (find (SongContextMenu::itemsFor (section), Id::deleteSelection).text, "Delete section and close gap");
}

TEST (SongContextMenu, ThePopupMenuCarriesTheItemsInOrder)
{
    Facts facts;
    facts.laneSelected = facts.laneEnabled = true;
    const auto items = SongContextMenu::itemsFor (facts);
    const auto popup = SongContextMenu::toPopupMenu (items);
    std::vector<int> ids;
    // The iterator stands before the first item until next() is called, so the loop condition both
    // advances and tests for the end. Separators are mapped to 0 here to match what idsOf gives
    // for the source items.
    for (juce::PopupMenu::MenuItemIterator it (popup); it.next();)
    {
        ids.push_back (it.getItem().isSeparator ? 0 : it.getItem().itemID);
        if (it.getItem().itemID == Id::enableAutomation)
        {
            EXPECT_TRUE (it.getItem().isTicked);
        }
    }
    EXPECT_EQ (ids, idsOf (items));
}

} // namespace orvel::test::songContextMenuTest
