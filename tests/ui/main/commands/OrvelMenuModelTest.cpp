// The menu bar as data: the recent-files submenu, the Edit menu's selection rules, the View
// menu's changing texts and ticks, the key texts of commands, and what chosen items do.

#include "TestSupport.h"
#include "composition/nodes/GroupNode.h"
#include "composition/sources/Pattern.h"
#include "core/host/HostTestSupport.h"
#include "core/project/OrvelProject.h"
#include "base/AppFolders.h"
#include "engine/EngineTestSupport.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainMenuTestSupport.h"
#include "ui/main/commands/OrvelMenuModel.h"

#include <gtest/gtest.h>

namespace orvel::test::orvelMenuModelTest
{

using Ids = OrvelMenuModel::ItemIds;

struct MenuFixture : public ::testing::Test
{
    ScopedHome home;
    TempFolder runtime;
    ScopedEnv runtimeDir { "XDG_RUNTIME_DIR", runtime.get().getFullPathName() };
    std::unique_ptr<MainComponent> main = std::make_unique<MainComponent> (std::make_unique<engine::test::TestEngineBehaviour>());
    // Refers into main, so it is valid only as long as a test does not replace main.
    OrvelMenuModel& model = main->getMenuModel();

    // Menus are built anew on each call: 0 is File, 1 Edit, 2 View and 3 Help. A menu kept in a
    // variable does not follow later changes.
    juce::PopupMenu menu (int index) { return model.getMenuForIndex (index, {}); }

    // A missing item is reported as a failure but still returns an empty SeenMenuItem, so the test
    // goes on instead of reading an empty optional.
    SeenMenuItem item (int index, int id)
    {
        const auto found = findMenuItem (menu (index), id);
        EXPECT_TRUE (found.has_value()) << "no item " << id;
        return found.value_or (SeenMenuItem {});
    }

    // The project takes ownership, and the returned pointer is for selecting the node later. The
    // name is set first because node is empty after the move. The undo test counts on a single add
    // being enough to enable Undo.
    CompositionNode* add (std::unique_ptr<CompositionNode> node, const juce::String& name)
    {
        node->name = name;
        auto* added = main->getProject().addNode (std::move (node));
        main->markProjectModified();
        return added;
    }

    // Replaces the selection with the given nodes in their order, so the last one becomes the
    // current box. A failed ASSERT leaves only this helper; the calling test carries on.
    void select (std::initializer_list<CompositionNode*> nodes)
    {
        auto& canvas = *main->getCanvas();
        canvas.clearSelection();
        for (auto* node : nodes)
        {
            auto* box = canvas.findComponentForNode (node);
            ASSERT_NE (box, nullptr) << node->name;
            canvas.addToSelection (box);
        }
    }

    juce::String preferencesText() const { return getApplicationDataFolder().getChildFile ("preferences.xml").loadFileAsString(); }
};

TEST_F (MenuFixture, TheFourMenusInOrder)
{
    EXPECT_EQ (model.getMenuBarNames(), juce::StringArray ({ "File", "Edit", "View", "Help" }));
    // An index past Help gives an empty menu.
    EXPECT_EQ (menu (4).getNumItems(), 0);
    EXPECT_EQ (item (0, Ids::quitId).text, "Quit Orvel");
    EXPECT_EQ (item (3, Ids::aboutId).text, "About Orvel");
    EXPECT_FALSE (findMenuItem (menu (3), Ids::downloadId).has_value()) << "no update found in this run";
}

TEST_F (MenuFixture, OpenRecentListsOnlyExistingFilesAndClearsForGood)
{
    TempFolder folder;
    const auto gone = folder / "Gone.ovi";
    // The file is never written to disk but is recorded all the same. Whether it exists is judged
    // when the menu is built, and with no entry to show even the clear item is left out.
    main->addToRecentFiles (gone);
    auto recent = findSubMenu (menu (0), "Open Recent");
    ASSERT_TRUE (recent.has_value());
    EXPECT_FALSE (recent->second) << "no entry exists";
    EXPECT_EQ (recent->first.getNumItems(), 0);

    const auto song = folder / "Song.ovi";
    ASSERT_TRUE (song.replaceWithText ("x"));
    main->addToRecentFiles (song);   // first in the list now
    recent = findSubMenu (menu (0), "Open Recent");
    ASSERT_TRUE (recent.has_value());
    EXPECT_TRUE (recent->second);
    // Entries are numbered from firstRecentId in list order, and the text is the file name without
    // its folder.
    const auto entry = findMenuItem (recent->first, Ids::firstRecentId);
    ASSERT_TRUE (entry.has_value());
    EXPECT_EQ (entry->text, "Song.ovi");
    EXPECT_FALSE (findMenuItem (recent->first, Ids::firstRecentId + 1).has_value()) << "the missing file is left out";
    EXPECT_TRUE (findMenuItem (recent->first, Ids::clearRecentId).has_value());

    model.menuItemSelected (Ids::clearRecentId, 0);
    EXPECT_EQ (main->getRecentFiles().getNumFiles(), 0);
    // The stored list must be empty as well, or the entries would come back at the next start. A
    // missing file would read as empty too.
    EXPECT_TRUE (getApplicationDataFolder().getChildFile ("recent.txt").loadFileAsString().isEmpty());
    recent = findSubMenu (menu (0), "Open Recent");
    ASSERT_TRUE (recent.has_value());
    EXPECT_FALSE (recent->second);
}

TEST_F (MenuFixture, EditItemsFollowTheSelection)
{
    int calls = 0;
    const auto count = [&calls] { ++calls; };
    auto& later = model.later;
    // Items whose operation is missing are disabled whatever is selected. Filling them all leaves
    // the selection as the only thing that decides below.
    later.cut = later.copy = later.paste = later.exportSelection = later.importPatch = later.groupSelection = later.ungroup = count;

    auto* mixer = main->getMixerNode();
    ASSERT_NE (mixer, nullptr);
    auto* a = add (std::make_unique<Pattern>(), "A");
    auto* b = add (std::make_unique<Pattern>(), "B");
    auto* group = add (std::make_unique<GroupNode>(), "G");

    struct Case
    {
        const char* name;
        std::vector<CompositionNode*> selection;   // the last one is the current box
        bool editable, groupable, ungroupable;
    };
    // Cut, Copy, Delete and Export need at least one node besides the Mixer. Grouping is refused
    // as soon as a Mixer or a Group is among the nodes. Ungroup looks at the current box only,
    // which is why the same Group and Pattern give false in one order and true in the other.
    const Case cases[] = {
        { "nothing", {}, false, false, false },
        { "only the Mixer", { mixer }, false, false, false },
        { "Mixer and a Pattern", { mixer, a }, true, false, false },
        { "a Group and a Pattern", { group, a }, true, false, false },
        { "two Patterns", { a, b }, true, true, false },
        { "a Pattern, then the Group", { a, group }, true, false, true },
    };
    for (const auto& c : cases)
    {
        auto& canvas = *main->getCanvas();
        canvas.clearSelection();
        for (auto* node : c.selection)
        {
            auto* box = canvas.findComponentForNode (node);
            // Selecting is written out here because an ASSERT in the test body ends the test,
            // which it would not do from inside select.
            ASSERT_NE (box, nullptr) << c.name;
            canvas.addToSelection (box);
        }
        const auto edit = menu (1);
        for (const int id : { (int) Ids::cutId, (int) Ids::copyId, (int) Ids::deleteId, (int) Ids::exportSelectionId })
            EXPECT_EQ (findMenuItem (edit, id)->enabled, c.editable) << c.name << " item " << id;
        // Paste and Import Patch depend on their operation alone, so they stay enabled even with
        // nothing selected.
        EXPECT_TRUE (findMenuItem (edit, Ids::pasteId)->enabled) << c.name;
        EXPECT_TRUE (findMenuItem (edit, Ids::importPatchId)->enabled) << c.name;
        EXPECT_EQ (findMenuItem (edit, Ids::groupId)->enabled, c.groupable) << c.name;
        EXPECT_EQ (findMenuItem (edit, Ids::ungroupId)->enabled, c.ungroupable) << c.name;
    }

    // Operations that do not exist yet stay disabled whatever the selection.
    select ({ a, b });
    // later is a reference to the model's own member, so this takes every operation away from the
    // menu.
    later = {};
    const auto edit = menu (1);
    for (const int id : { (int) Ids::cutId, (int) Ids::copyId, (int) Ids::pasteId, (int) Ids::groupId })
        EXPECT_FALSE (findMenuItem (edit, id)->enabled) << id;
    // Delete is carried out without one of these operations, so it stays enabled.
    EXPECT_TRUE (findMenuItem (edit, Ids::deleteId)->enabled);
    // Building menus only asks whether an operation exists and must not run it.
    EXPECT_EQ (calls, 0);
}

TEST_F (MenuFixture, DeleteRemovesEverySelectedNodeButTheMixer)
{
    auto* a = add (std::make_unique<Pattern>(), "A");
    auto* b = add (std::make_unique<Pattern>(), "B");
    // The Mixer is selected along with the Patterns, so the deletion has to pass over it and still
    // remove the others.
    select ({ main->getMixerNode(), a, b });
    model.menuItemSelected (Ids::deleteId, 1);

    juce::StringArray names;
    for (const auto& node : main->getProject().getNodes())
        names.add (node->name);
    EXPECT_EQ (names, juce::StringArray ({ "Mixer" }));
}

TEST_F (MenuFixture, UndoAndRedoFollowTheHistoryAndShowTheirKeys)
{
    EXPECT_FALSE (item (1, Ids::undoId).enabled);
    add (std::make_unique<Pattern>(), "A");
    const auto undo = item (1, Ids::undoId);
    EXPECT_TRUE (undo.enabled);
    EXPECT_EQ (undo.shortcut, main->getShortcutManager().getShortcutText ("undo"));
    // Two empty texts would also be equal, so the check above means something only with this one.
    EXPECT_TRUE (undo.shortcut.isNotEmpty());
    EXPECT_TRUE (item (0, Ids::projectDetailsId).shortcut.isEmpty()) << "no command, no key text";

    model.menuItemSelected (Ids::undoId, 1);
    // The one node left is the Mixer, which the project had before the add.
    EXPECT_EQ (main->getProject().getNodes().size(), 1u);
    EXPECT_TRUE (item (1, Ids::redoId).enabled);
}

TEST_F (MenuFixture, UiScaleTicksTheItemsWithinReach)
{
    struct Case
    {
        float scale;
        std::vector<int> ticked;
    };
    // An item is ticked when the scale is near enough to its value, not only when it is equal. 0.7
    // is near two items, so both are ticked, while 1.1 is too far from 1.0 (700) and from 1.25
    // (701) to tick either.
    const Case cases[] = { { 0.7f, { 696, 697 } }, { 1.1f, {} }, { 1.0f, { 700 } }, { 2.0f, { 704 } } };
    for (const auto& c : cases)
    {
        main->setUiScale (false, c.scale);
        const auto view = menu (2);
        // Goes through all scale items, so an item ticked by mistake fails as well as a tick that
        // is missing.
        for (const auto& scaleItem : OrvelMenuModel::scaleItems)
        {
            const bool expected = std::find (c.ticked.begin(), c.ticked.end(), scaleItem.id) != c.ticked.end();
            EXPECT_EQ (findMenuItem (view, scaleItem.id)->ticked, expected) << c.scale << " " << scaleItem.text;
        }
    }
    // The ids have a gap at 699, so code must go by scaleItems and not count from the first id to
    // the last.
    EXPECT_FALSE (findMenuItem (menu (2), 699).has_value());

    // Choosing from the menu counts as the user's own choice, unlike the setUiScale calls with
    // false above.
    model.menuItemSelected (701, 2);
    EXPECT_FLOAT_EQ (main->getUiScale(), 1.25f);
    EXPECT_TRUE (main->isUiScaleUserSet());
    main->setUiScale (false, 1.0f);
}

TEST_F (MenuFixture, ViewTextsFlipWithWhatTheyToggle)
{
    struct Case
    {
        int id;
        const char* shown;
        const char* hidden;
        std::function<bool()> isShown;
    };
    // The text names what a click will do, so a visible panel reads "Hide" and a hidden one
    // "Show".
    const Case cases[] = {
        { Ids::modPanelId, "Hide Modulation Matrix", "Show Modulation Matrix", [this] { return main->isModulationPanelVisible(); } },
        { Ids::tooltipsId, "Hide Tooltips", "Show Tooltips", [this] { return main->areTooltipsEnabled(); } },
        { Ids::minimapId, "Hide Minimap", "Show Minimap", [this] { return main->getCanvas()->isMinimapVisible(); } },
    };
    for (const auto& c : cases)
    {
        // Two rounds show both texts whatever the starting state, and leave the setting as it was
        // found.
        for (int round = 0; round < 2; ++round)
        {
            const bool before = c.isShown();
            EXPECT_EQ (item (2, c.id).text, before ? c.shown : c.hidden);
            model.menuItemSelected (c.id, 2);
            EXPECT_NE (c.isShown(), before) << c.shown;
        }
    }
}

TEST_F (MenuFixture, HelpFlagsFlipAndAreSaved)
{
    // The starting value is read and not assumed, so the test holds whichever default applies.
    const bool check = main->getCheckForUpdatesOnLaunch();
    EXPECT_EQ (item (3, Ids::updatesAtStartupId).ticked, check);
    model.menuItemSelected (Ids::updatesAtStartupId, 3);
    EXPECT_EQ (main->getCheckForUpdatesOnLaunch(), ! check);
    // Flags are stored as "1" and "0". If the check was on, the click turns it off and the file
    // must now say "0".
    EXPECT_TRUE (preferencesText().contains (juce::String ("checkForUpdatesOnLaunch=\"") + (check ? "0" : "1") + "\""));

    const bool ask = main->getAskToSendCrashReports();
    model.menuItemSelected (Ids::askCrashReportsId, 3);
    EXPECT_EQ (item (3, Ids::askCrashReportsId).ticked, ! ask);
    EXPECT_TRUE (preferencesText().contains (juce::String ("askToSendCrashReports=\"") + (ask ? "0" : "1") + "\""));
}

TEST_F (MenuFixture, DemoNamesReadAsWords)
{
    EXPECT_EQ (OrvelMenuModel::spacedDemoName ("AmbientDrift"), "Ambient Drift");
    // A space goes before every capital except the first letter, so "LoFi" becomes two words. A
    // name without capitals stays as it is.
    EXPECT_EQ (OrvelMenuModel::spacedDemoName ("LoFiBeatTape"), "Lo Fi Beat Tape");
    EXPECT_EQ (OrvelMenuModel::spacedDemoName ("drums"), "drums");

    // Starts at -1 because 0 is a valid index and would hide a wrong call.
    int loaded = -1;
    // Replaces the source of the names, so the test does not depend on which demos are installed.
    model.demoProjectNames = [] { return juce::StringArray ({ "FirstSteps", "NightDrive" }); };
    model.later.loadDemoProject = [&loaded] (int index) { loaded = index; };
    const auto demos = findSubMenu (menu (0), "Demo Projects");
    ASSERT_TRUE (demos.has_value());
    EXPECT_EQ (findMenuItem (demos->first, Ids::firstDemoId + 1)->text, "Night Drive");
    // The distance from firstDemoId is the index passed on: firstDemoId + 1 is "NightDrive", index
    // 1. With two names, firstDemoId + 2 has no entry and must not reach the operation.
    model.menuItemSelected (Ids::firstDemoId + 1, 0);
    EXPECT_EQ (loaded, 1);
    model.menuItemSelected (Ids::firstDemoId + 2, 0);
    EXPECT_EQ (loaded, 1) << "past the list: nothing";
}

} // namespace orvel::test::orvelMenuModelTest
