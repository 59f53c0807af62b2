#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orvel
{

class InstrumentPortraitPreferences;
class MainComponent;

/** The main window's menu bar: "File", "Edit", "View" and "Help", built afresh each time one
    opens, so enable rules, ticks and changing texts follow the moment. Items that have a keyboard
    command show its current key. Choosing an item runs one operation of the main component.

    Operations that other parts of the program provide are reached through `later`: an item whose
    operation is empty there is shown disabled. Message thread only; the main component owns the
    model. */
class OrvelMenuModel : public juce::MenuBarModel
{
public:
    enum ItemIds
    {
        newProjectId = 1, openId = 2, saveId = 3, saveAsId = 4, exportAudioId = 5, audioSettingsId = 6, quitId = 7,
        undoId = 10, redoId = 11, cutId = 12, copyId = 13, pasteId = 14, deleteId = 15, exportSelectionId = 16,
        importPatchId = 17, groupId = 18, ungroupId = 19,
        modPanelId = 30, midiSettingsId = 31, zoomInId = 32, zoomOutId = 33, fitId = 34,
        tuningOffId = 35, tuningClientId = 36, tuningMasterId = 37, loadSclId = 38, loadKbmId = 39, resetTuningId = 40,
        tooltipsId = 41, minimapId = 42, shortcutsId = 43, oscSettingsId = 44, performanceViewId = 45,
        pluginSettingsId = 46, arrangementViewId = 47,
        themeDarkId = 50, themeLightId = 51, themeHighContrastId = 52,
        songStructureId = 60, projectDetailsId = 61, randomizeId = 62, countInId = 63,
        tuningScaleInfoId = 100, tuningClientsInfoId = 101,
        clearRecentId = 199, firstRecentId = 200, lastRecentId = 209, firstDemoId = 210,
        docsId = 300, aboutId = 301, checkUpdatesId = 302, updatesAtStartupId = 303, downloadId = 304,
        askCrashReportsId = 306, logsFolderId = 307,
        firstScaleId = 695, firstPortraitId = 730
    };

    /** The UI scale items: ids 695..704 without 699, and their scales. */
    struct ScaleItem
    {
        int id;
        const char* text;
        float scale;
    };
    static constexpr ScaleItem scaleItems[] = { { 695, "50%", 0.5f },  { 696, "67%", 0.67f },  { 697, "75%", 0.75f },
                                                { 698, "85%", 0.85f }, { 700, "100%", 1.0f },  { 701, "125%", 1.25f },
                                                { 702, "150%", 1.5f }, { 703, "175%", 1.75f }, { 704, "200%", 2.0f } };
    /** A scale item is ticked while the UI scale is closer to it than this. */
    static constexpr float scaleTickTolerance = 0.06f;

    /** The five instruments of the portrait items (ids 730..734), with their preference keys. */
    static constexpr const char* portraitNames[] = { "Lorvas", "Ambrel", "Quarro", "Pettor", "Tidwel" };

    /** Operations that parts of the program outside the main window provide once they exist. */
    struct LaterOperations
    {
        std::function<void()> exportAudio, randomizeProject, generateSongStructure;
        std::function<void()> midiSettings, oscSettings, keyboardShortcuts, pluginSettings;
        std::function<void()> cut, copy, paste, exportSelection, importPatch, groupSelection, ungroup;
        std::function<void()> performanceView, arrangementView;
        /** Opens the demo project of that index in the factory list. */
        std::function<void (int)> loadDemoProject;
    };
    LaterOperations later;

    /** The demo projects' names in factory order; empty until the factory content has them. */
    std::function<juce::StringArray()> demoProjectNames;

    explicit OrvelMenuModel (MainComponent& owner);
    ~OrvelMenuModel() override;

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected (int menuItemID, int topLevelMenuIndex) override;

    /** A demo name written in camel case as words: a space before every upper-case letter but the
        first character. */
    static juce::String spacedDemoName (const juce::String& name);

private:
    juce::PopupMenu makeFileMenu();
    juce::PopupMenu makeEditMenu();
    juce::PopupMenu makeViewMenu();
    juce::PopupMenu makeHelpMenu();
    juce::PopupMenu makeRecentMenu();
    juce::PopupMenu makeDemoMenu();
    /** An item with the key text of its command, when it has one. */
    void addCommandItem (juce::PopupMenu& menu, int id, const juce::String& text, const juce::String& command,
                         bool enabled = true, bool ticked = false);
    bool selectionHasEditableNode() const;
    int countGroupableSelectedNodes() const;
    bool currentBoxIsGroup() const;

    MainComponent& main;
    std::shared_ptr<InstrumentPortraitPreferences> portraits;
};

} // namespace orvel
