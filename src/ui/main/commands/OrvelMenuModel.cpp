/*
 * Builds each menu from the state of the main component at that moment and carries out the item
 * that is chosen. The two halves meet only in the item ids: the make methods put an id on each
 * item, and menuItemSelected() turns that id back into an operation, so a new item needs a place
 * in both. Lists such as recent files, demos and portraits use a run of ids whose offset is the
 * list index. Operations in `later` are tested twice, once to enable the item and once more before
 * the call.
 */
#include "ui/main/commands/OrvelMenuModel.h"

#include "composition/nodes/CompositionNode.h"
#include "core/project/OrvelProject.h"
#include "base/AppIdentity.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/main/input/LiveMidiInput.h"
#include "ui/main/MainComponent.h"
#include "ui/widgets/InstrumentPortraitPreferences.h"

namespace orvel
{

namespace
{
// Compared with CompositionNode::getNodeType(). The mixer does not count as editable or groupable;
// a group can be edited but not put into another group from here.
constexpr int menuMixerNodeType = 5;
constexpr int menuGroupNodeType = 12;
} // namespace

// The preferences are held through a shared pointer, so they stay alive at least as long as this
// model.
OrvelMenuModel::OrvelMenuModel (MainComponent& owner)
    : main (owner),
      portraits (InstrumentPortraitPreferences::getInstance())
{
}

OrvelMenuModel::~OrvelMenuModel() = default;

juce::StringArray OrvelMenuModel::getMenuBarNames()
{
    // The order is tied to getMenuForIndex(), which picks the menu by position: 0 is "File" and 3
    // is "Help". Change both together.
    return { "File", "Edit", "View", "Help" };
}

// The menu is chosen by index alone and the name is ignored, so renaming a title does no harm. An
// index outside 0 to 3 gives an empty menu.
juce::PopupMenu OrvelMenuModel::getMenuForIndex (int topLevelMenuIndex, const juce::String&)
{
    switch (topLevelMenuIndex)
    {
        case 0: return makeFileMenu();
        case 1: return makeEditMenu();
        case 2: return makeViewMenu();
        case 3: return makeHelpMenu();
        default: return {};
    }
}

// Fills in a PopupMenu::Item by hand because the key text has to be set on the item itself. The
// command name serves only to look up that text; what happens on a click is decided by the id in
// menuItemSelected().
void OrvelMenuModel::addCommandItem (juce::PopupMenu& menu, int id, const juce::String& text, const juce::String& command,
                                     bool enabled, bool ticked)
{
    juce::PopupMenu::Item item (text);
    item.itemID = id;
    item.isEnabled = enabled;
    item.isTicked = ticked;
    if (command.isNotEmpty())
        item.shortcutKeyDescription = main.getShortcutManager().getShortcutText (command);
    menu.addItem (std::move (item));
}

juce::String OrvelMenuModel::spacedDemoName (const juce::String& name)
{
    // Each upper-case letter after the first character gets a space, even inside a run of
    // capitals: "DeepBassLine" becomes "Deep Bass Line", while "FMPad" becomes "F M Pad". Digits
    // get none, so "Pad2Go" becomes "Pad2 Go".
    juce::String spaced;
    for (int i = 0; i < name.length(); ++i)
    {
        const auto c = name[i];
        if (i > 0 && juce::CharacterFunctions::isUpperCase (c))
            spaced << ' ';
        spaced << juce::String::charToString (c);
    }
    return spaced;
}

//==============================================================================
juce::PopupMenu OrvelMenuModel::makeRecentMenu()
{
    juce::PopupMenu recent;
    const auto& files = main.getRecentFiles();
    bool any = false;
    // The ids 200 to 209 leave room for ten entries, and the next id already belongs to the demos.
    // The limit applies to the list index, so files skipped below use up a place too.
    for (int i = 0; i < files.getNumFiles() && firstRecentId + i <= lastRecentId; ++i)
    {
        const auto file = files.getFile (i);
        // A file that is missing from disk is left out, but the others keep the id of their list
        // index. With file 1 gone the menu holds 200 and 202, and 202 still opens file 2.
        if (! file.existsAsFile())
            continue;
        recent.addItem (firstRecentId + i, file.getFileName());
        any = true;
    }
    // The clear item comes only with at least one file above it. Otherwise the menu stays empty,
    // which makeFileMenu() uses to disable "Open Recent".
    if (any)
    {
        recent.addSeparator();
        recent.addItem (clearRecentId, "Clear Recent Files");
    }
    return recent;
}

juce::PopupMenu OrvelMenuModel::makeDemoMenu()
{
    juce::PopupMenu demos;
    const auto names = demoProjectNames != nullptr ? demoProjectNames() : juce::StringArray();
    // The id carries the index in the factory list, which is what loadDemoProject takes. Only the
    // shown text is spaced out; the name itself is not used to find the project.
    for (int i = 0; i < names.size(); ++i)
        demos.addItem (firstDemoId + i, spacedDemoName (names[i]), later.loadDemoProject != nullptr);
    return demos;
}

juce::PopupMenu OrvelMenuModel::makeFileMenu()
{
    juce::PopupMenu menu;
    addCommandItem (menu, newProjectId, "New Project", "newProject");
    addCommandItem (menu, openId, "Open...", "openProject");
    // Built before it is added, since its item count decides whether the submenu is enabled.
    const auto recent = makeRecentMenu();
    menu.addSubMenu ("Open Recent", recent, recent.getNumItems() > 0);
    menu.addSeparator();
    addCommandItem (menu, saveId, "Save", "saveProject");
    addCommandItem (menu, saveAsId, "Save As...", "saveProjectAs");
    addCommandItem (menu, exportAudioId, "Export Audio...", "exportAudio", later.exportAudio != nullptr);
    menu.addSeparator();
    menu.addItem (projectDetailsId, "Project Details...");
    menu.addItem (randomizeId, "Randomize Project", later.randomizeProject != nullptr);
    menu.addItem (songStructureId, "Generate Song Structure...", later.generateSongStructure != nullptr);
    menu.addItem (countInId, "Count-in before recording", true, main.getLiveInput().isCountInEnabled());
    menu.addSubMenu ("Demo Projects", makeDemoMenu(), true);
    menu.addSeparator();
    addCommandItem (menu, audioSettingsId, "Audio Settings...", "audioSettings");
    addCommandItem (menu, midiSettingsId, "MIDI Settings...", "midiSettings", later.midiSettings != nullptr);
    addCommandItem (menu, oscSettingsId, "OSC Settings...", "oscSettings", later.oscSettings != nullptr);
    // This submenu is made elsewhere, but its choices arrive in menuItemSelected() here, so it has
    // to use the tuning ids of this class.
    menu.addSubMenu ("Microtuning Settings", main.createMicrotuningMenu(), true);
    menu.addItem (pluginSettingsId, "Plugin Settings...", later.pluginSettings != nullptr);
    menu.addItem (shortcutsId, "Keyboard Shortcuts...", later.keyboardShortcuts != nullptr);
    menu.addSeparator();
    addCommandItem (menu, quitId, "Quit " + juce::String (applicationName), "quit");
    return menu;
}

//==============================================================================
bool OrvelMenuModel::selectionHasEditableNode() const
{
    // One node that is not a mixer is enough, so a selection of a mixer and another node counts as
    // editable. Boxes without a node are passed over, and without a canvas the answer is false.
    if (auto* canvas = main.getCanvas())
        for (auto* box : canvas->getSelectedBoxes())
            if (box != nullptr && box->getNode() != nullptr && box->getNode()->getNodeType() != menuMixerNodeType)
                return true;
    return false;
}

// Counts what could go into a new group. Two plain nodes, a mixer and a group selected together
// give 2, which meets the "more than one" rule of the Edit menu.
int OrvelMenuModel::countGroupableSelectedNodes() const
{
    int n = 0;
    if (auto* canvas = main.getCanvas())
        for (auto* box : canvas->getSelectedBoxes())
            if (box != nullptr && box->getNode() != nullptr)
                if (const auto type = box->getNode()->getNodeType(); type != menuMixerNodeType && type != menuGroupNodeType)
                    ++n;
    return n;
}

// Looks at the primary selection only, not at the other selected boxes, so "Ungroup" can be
// disabled although a group is among them.
bool OrvelMenuModel::currentBoxIsGroup() const
{
    auto* canvas = main.getCanvas();
    auto* box = canvas != nullptr ? canvas->getPrimarySelection() : nullptr;
    return box != nullptr && box->getNode() != nullptr && box->getNode()->getNodeType() == menuGroupNodeType;
}

juce::PopupMenu OrvelMenuModel::makeEditMenu()
{
    // Worked out once for the items that act on selected nodes: cut, copy, delete and export.
    // Paste and import do not depend on the selection.
    const bool s = selectionHasEditableNode();
    juce::PopupMenu menu;
    addCommandItem (menu, undoId, "Undo", "undo", main.canUndo());
    addCommandItem (menu, redoId, "Redo", "redo", main.canRedo());
    menu.addSeparator();
    addCommandItem (menu, cutId, "Cut", "cut", s && later.cut != nullptr);
    addCommandItem (menu, copyId, "Copy", "copy", s && later.copy != nullptr);
    addCommandItem (menu, pasteId, "Paste", "paste", later.paste != nullptr);
    addCommandItem (menu, deleteId, "Delete", "deleteNode", s);
    menu.addSeparator();
    menu.addItem (exportSelectionId, "Export Selection...", s && later.exportSelection != nullptr);
    menu.addItem (importPatchId, "Import Patch...", later.importPatch != nullptr);
    menu.addSeparator();
    // A group needs at least two nodes that may be grouped; a single one leaves the item disabled.
    addCommandItem (menu, groupId, "Group Selection", "groupNodes", countGroupableSelectedNodes() > 1 && later.groupSelection != nullptr);
    addCommandItem (menu, ungroupId, "Ungroup", "ungroupNode", currentBoxIsGroup() && later.ungroup != nullptr);
    return menu;
}

//==============================================================================
juce::PopupMenu OrvelMenuModel::makeViewMenu()
{
    auto* canvas = main.getCanvas();
    juce::PopupMenu menu;
    // The text names what a click will do, so it is the opposite of the present state. The id
    // stays the same either way, because the operation is a toggle.
    addCommandItem (menu, modPanelId, main.isModulationPanelVisible() ? "Hide Modulation Matrix" : "Show Modulation Matrix", "toggleModPanel",
                    main.hasModulationPanel());
    addCommandItem (menu, tooltipsId, main.areTooltipsEnabled() ? "Hide Tooltips" : "Show Tooltips", "toggleTooltips");
    // Without a canvas the text falls back to "Show Minimap", and choosing it then does nothing.
    addCommandItem (menu, minimapId, canvas != nullptr && canvas->isMinimapVisible() ? "Hide Minimap" : "Show Minimap", "toggleMinimap");
    addCommandItem (menu, performanceViewId, "Performance View", "togglePerformance", later.performanceView != nullptr);
    addCommandItem (menu, arrangementViewId, "Arrangement View", "toggleArrangement", later.arrangementView != nullptr);
    menu.addSeparator();
    addCommandItem (menu, zoomInId, "Zoom In", "zoomIn");
    addCommandItem (menu, zoomOutId, "Zoom Out", "zoomOut");
    addCommandItem (menu, fitId, "Fit to Window", "zoomToFit");
    menu.addSeparator();

    juce::PopupMenu themes;
    // The theme index 0, 1 or 2 must mean the same here as in the applyTheme() calls of
    // menuItemSelected(), or the tick would sit on the wrong theme.
    const int theme = ThemePalette::getThemeIndex();
    themes.addItem (themeDarkId, "Dark", true, theme == 0);
    themes.addItem (themeLightId, "Light", true, theme == 1);
    themes.addItem (themeHighContrastId, "High Contrast", true, theme == 2);
    menu.addSubMenu ("Theme", themes);

    juce::PopupMenu scales;
    // The scale is a float, so it is compared within a tolerance instead of exactly. A scale of
    // 1.03 ticks "100%"; 1.1 is 0.1 and 0.15 away from its neighbours and ticks nothing.
    for (const auto& item : scaleItems)
        scales.addItem (item.id, item.text, true, std::abs (main.getUiScale() - item.scale) < scaleTickTolerance);
    menu.addSubMenu ("UI Scale", scales);

    juce::PopupMenu portraitMenu;
    // The preference key is the shown name in lower case, "lorvas" for "Lorvas".
    // menuItemSelected() forms it in the same way, and the two must agree for the tick to follow a
    // click.
    for (int i = 0; i < (int) std::size (portraitNames); ++i)
        portraitMenu.addItem (firstPortraitId + i, portraitNames[i], true,
                              portraits->isPortraitShown (juce::String (portraitNames[i]).toLowerCase()));
    menu.addSubMenu ("Instrument portraits", portraitMenu);
    return menu;
}

juce::PopupMenu OrvelMenuModel::makeHelpMenu()
{
    juce::PopupMenu menu;
    addCommandItem (menu, docsId, "Documentation", "showDocs");
    menu.addItem (aboutId, "About " + juce::String (applicationName));
    menu.addSeparator();
    // The download item exists only while a newer version is known, and its text carries that
    // version.
    if (main.getAvailableUpdateVersion().isNotEmpty())
        menu.addItem (downloadId, "Download " + juce::String (applicationName) + " " + main.getAvailableUpdateVersion() + "...");
    menu.addItem (checkUpdatesId, "Check for Updates...");
    menu.addItem (updatesAtStartupId, "Check for Updates at Startup", true, main.getCheckForUpdatesOnLaunch());
    menu.addSeparator();
    menu.addItem (askCrashReportsId, "Ask to Send Crash Reports", true, main.getAskToSendCrashReports());
    menu.addItem (logsFolderId, "Show Logs Folder");
    return menu;
}

//==============================================================================
void OrvelMenuModel::menuItemSelected (int id, int)
{
    // Calling an empty std::function throws, so an operation that is not provided is passed over
    // here as well, even though its item was shown disabled.
    const auto runLater = [] (const std::function<void()>& operation)
    {
        if (operation != nullptr)
            operation();
    };

    // The id ranges are handled before the switch, and each returns once it has matched. "Clear
    // Recent Files" is 199, just below this range, so it reaches the switch.
    if (id >= firstRecentId && id <= lastRecentId)
    {
        // The list is read again instead of being remembered from when the menu was built. An
        // index past its end gives an empty file, which is ignored.
        const auto file = main.getRecentFiles().getFile (id - firstRecentId);
        if (file.getFullPathName().isNotEmpty())
            main.openRecentFile (file);
        return;
    }
    // The demo range runs from 210 up to 299, since 300 is the first help id. That is room for 90
    // names.
    if (id >= firstDemoId && id < docsId)
    {
        // The names are asked for again, so an index that no longer lies in the list is dropped
        // instead of being passed on.
        const int count = demoProjectNames != nullptr ? demoProjectNames().size() : 0;
        if (id - firstDemoId < count && later.loadDemoProject != nullptr)
            later.loadDemoProject (id - firstDemoId);
        return;
    }
    // Found by comparing ids, not by subtracting the first one, because 699 is missing: id 700 is
    // the entry at index 4, not 5.
    for (const auto& item : scaleItems)
        if (item.id == id)
        {
            main.setUiScale (true, item.scale);
            return;
        }
    if (id >= firstPortraitId && id < firstPortraitId + (int) std::size (portraitNames))
    {
        // Id 732 gives index 2, "Quarro", and so the key "quarro". Its shown state is then
        // flipped.
        const auto key = juce::String (portraitNames[id - firstPortraitId]).toLowerCase();
        portraits->setPortraitShown (key, ! portraits->isPortraitShown (key));
        return;
    }

    // Ids without a case, such as the two tuning info ids 100 and 101, do nothing.
    switch (id)
    {
        case newProjectId: main.newProject(); break;
        case openId: main.openProject(); break;
        case clearRecentId: main.clearRecentFiles(); break;
        case saveId: main.saveProject (false); break;
        case saveAsId: main.saveProject (true); break;
        case exportAudioId: runLater (later.exportAudio); break;
        case projectDetailsId: main.showProjectDetailsDialog(); break;
        case randomizeId: runLater (later.randomizeProject); break;
        case songStructureId: runLater (later.generateSongStructure); break;
        case countInId: main.getLiveInput().toggleCountIn(); break;
        case audioSettingsId: main.showAudioSettings(); break;
        case midiSettingsId: runLater (later.midiSettings); break;
        case oscSettingsId: runLater (later.oscSettings); break;
        // The numbers are the tuning modes: 0 off, 1 client, 2 master.
        case tuningOffId: main.setMicrotuningMode (0); break;
        case tuningClientId: main.setMicrotuningMode (1); break;
        case tuningMasterId: main.setMicrotuningMode (2); break;
        case loadSclId: main.loadMTSSCLFile(); break;
        case loadKbmId: main.loadMTSKBMFile(); break;
        case resetTuningId: main.resetMicrotuning(); break;
        case pluginSettingsId: runLater (later.pluginSettings); break;
        case shortcutsId: runLater (later.keyboardShortcuts); break;
        case quitId:
            // Asks the application to quit instead of ending it directly, so its own quit handling
            // runs first. There is no instance when the code does not run inside a JUCE
            // application.
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
            break;

        case undoId: main.undo(); break;
        case redoId: main.redo(); break;
        case cutId: runLater (later.cut); break;
        case copyId: runLater (later.copy); break;
        case pasteId: runLater (later.paste); break;
        case deleteId: main.deleteSelectedNodes(); break;
        case exportSelectionId: runLater (later.exportSelection); break;
        case importPatchId: runLater (later.importPatch); break;
        case groupId: runLater (later.groupSelection); break;
        case ungroupId: runLater (later.ungroup); break;

        case modPanelId: main.toggleModulationPanel(); break;
        case tooltipsId: main.toggleTooltips(); break;
        case minimapId:
            if (auto* canvas = main.getCanvas())
                canvas->toggleMinimap();
            break;
        case performanceViewId: runLater (later.performanceView); break;
        case arrangementViewId: runLater (later.arrangementView); break;
        case zoomInId: main.zoomIn(); break;
        case zoomOutId: main.zoomOut(); break;
        case fitId: main.zoomToFit(); break;
        case themeDarkId: main.applyTheme (0); break;
        case themeLightId: main.applyTheme (1); break;
        case themeHighContrastId: main.applyTheme (2); break;

        case docsId: main.showDocumentation(); break;
        case aboutId: main.showAboutDialog(); break;
        case downloadId: main.openDownloadPage(); break;
        case checkUpdatesId: main.startUpdateCheck (true); break;
        // The setting is flipped from its present value and the preferences are saved straight
        // away, so the choice does not depend on a later save. The crash report item below works
        // the same way.
        case updatesAtStartupId:
            main.setCheckForUpdatesOnLaunch (! main.getCheckForUpdatesOnLaunch());
            main.saveUserPreferences();
            break;
        case askCrashReportsId:
            main.setAskToSendCrashReports (! main.getAskToSendCrashReports());
            main.saveUserPreferences();
            break;
        case logsFolderId: main.showLogsFolder(); break;
        default: break;
    }
}

} // namespace orvel
