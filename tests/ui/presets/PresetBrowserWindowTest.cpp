// The preset browser, the welcome dialog and the settings dialogs as the main window hosts them:
// the Presets button and Ctrl+Shift+P, "Browse All...", loading through the browser with its undo
// step, the welcome dialog's answers, the Plugin Settings and Keyboard Shortcuts menu items.

#include "composition/nodes/PluginNode.h"
#include "base/AppFolders.h"
#include "base/FactoryResources.h"
#include "core/presets/PresetManager.h"
#include "ui/commands/KeyboardShortcutManager.h"
#include "ui/dialogs/WelcomeDialog.h"
#include "ui/editors/InstrumentEditorPanel.h"
#include "ui/main/workspace/MainToolbar.h"
#include "ui/main/MainWindowFixture.h"
#include "ui/main/commands/OrvelMenuModel.h"
#include "ui/mixer/MixerPanel.h"
#include "ui/presets/NodePresetActions.h"
#include "ui/presets/PresetBrowserDock.h"
#include "ui/presets/PresetBrowserPanel.h"
#include "ui/settings/PluginSettingsPanel.h"
#include "ui/settings/ShortcutEditorPanel.h"
#include "ui/transport/TransportPanel.h"

namespace orvel::test::presetBrowserWindowTest
{
namespace
{

using Docked = MainComponent::DockedPanel;

// Tests here drive a real main window through synthesized clicks and keys. Presets are written to
// disk as files and become visible to the browser after a rescan; results are read back from the
// docked panel, the status text and the project. Tests that leave a dialog open rely on TearDown
// to close it.
struct PresetBrowserWindow : MainWindowFixture
{
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // The callback is answered at once with discard, so an action that asks about unsaved
        // changes carries on without a prompt that nobody would click.
        main->askAboutUnsavedChanges = [] (std::function<void (MainComponent::UnsavedChoice)> answer)
        { answer (MainComponent::UnsavedChoice::discard); };
    }

    void TearDown() override
    {
        // The list is a separate vector, so deleting a window, which takes it off the desktop,
        // does not disturb the loop. The desktop is shared by the whole process: a dialog left
        // behind would be found by dialogTitled in the next test.
        for (auto* w : openDialogs())
            delete w;
        MainWindowFixture::TearDown();
    }

    PresetManager& presets() { return main->getEngineHost().getPresetManager(); }
    PresetBrowserPanel& browser() { return main->getPresetBrowser().getPanel(); }

    // Collects the dialogs by walking the desktop's top-level components. The cast gives null for
    // other windows, so the main window and menus are skipped. The pointers are not owned by the
    // caller and go stale when a dialog closes.
    static std::vector<juce::DialogWindow*> openDialogs()
    {
        std::vector<juce::DialogWindow*> found;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* w = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)))
                found.push_back (w);
        return found;
    }

    // Matches the window's name exactly and returns the first hit, or null when no such dialog is
    // open, which lets tests use it as a pumpUntil condition.
    static juce::DialogWindow* dialogTitled (const juce::String& title)
    {
        for (auto* w : openDialogs())
            if (w->getName() == title)
                return w;
        return nullptr;
    }

    // Uses EXPECT because the fatal ASSERT macros need a function returning void; a failed load is
    // therefore reported and null goes back to the caller. The canvas is refreshed so that select
    // can find the new node's component.
    PluginNode* addBuiltIn (const juce::String& id)
    {
        auto* node = main->getProject().loadInternalPluginAsNode (id);
        EXPECT_NE (node, nullptr) << id;
        main->refreshCanvas (true);
        return node;
    }

    // Null leaves the canvas with no selection. Selecting a node also docks its editor, so a test
    // that wants the browser visible has to toggle it after this call.
    void select (CompositionNode* node)
    {
        main->getCanvas()->clearSelection();
        if (node != nullptr)
            main->getCanvas()->selectOnly (main->getCanvas()->findComponentForNode (node));
    }

    /** A Plugin preset for a built-in instrument whose node state sets the output gain. */
    juce::File writePreset (const juce::String& name, const juce::String& internalType, double gainDb)
    {
        // A preset file is an OrvelPreset root with two children: Metadata, which the browser
        // lists and filters by, and NodeState, which is applied to the node on loading.
        juce::ValueTree preset ("OrvelPreset");
        juce::ValueTree meta ("Metadata");
        meta.setProperty ("name", name, nullptr).setProperty ("category", "Plugin", nullptr)
            .setProperty ("internalType", internalType, nullptr).setProperty ("tags", "test", nullptr);
        preset.appendChild (meta, nullptr);
        juce::ValueTree state ("NodeState");
        // The id is a fresh one on purpose. The loading test still finds its node under the old id
        // afterwards, which shows that a load does not take over the id in the file.
        state.setProperty ("type", 4, nullptr).setProperty ("internalType", internalType, nullptr)
            .setProperty ("id", juce::Uuid().toString(), nullptr).setProperty ("name", "Preset node", nullptr)
            .setProperty ("nodeGainDb", gainDb, nullptr);
        preset.appendChild (state, nullptr);
        // The file goes straight to disk, past the manager, so a test must call rescan() before
        // the preset can be listed.
        const auto file = presets().getPresetsFolder().getChildFile (name + ".ovp");
        EXPECT_TRUE (file.replaceWithText (preset.toXmlString()));
        return file;
    }

    // Gives the index in the list as currently filtered, which is also the row number in
    // presetList. It is -1 when the preset is absent or filtered out, and it can change after a
    // rescan or a filter change, so look it up just before use.
    int rowOf (const juce::String& name)
    {
        const auto& listed = browser().getListedPresets();
        for (size_t i = 0; i < listed.size(); ++i)
            if (listed[i].name == name)
                return (int) i;
        return -1;
    }

    void doubleClickRow (int row)
    {
        auto& list = browser().presetList;
        // With true the row's rectangle is relative to the list component, the space the mouse
        // events are sent in. The x is fixed at 60 so the click lands near the row's left end
        // whatever the list's width.
        const auto at = list.getRowPosition (row, true).toFloat().getCentre().withX (60.0f);
        startNewClickSequence();
        // Two press and release pairs at the same point, sent back to back, are what JUCE counts
        // as a double click. The empty modifiers in the second event mean that the button is up.
        for (int i = 0; i < 2; ++i)
        {
            sendMouseEvent (list, at, juce::ModifierKeys::leftButtonModifier);
            sendMouseEvent (list, at, {});
        }
        pumpUiMessages (30);
    }
};

TEST_F (PresetBrowserWindow, ThePresetsButtonAndCtrlShiftPShowTheBrowserInPlaceOfEditorAndMixer)
{
    auto* node = addBuiltIn ("tidwel");
    main->showEditorForNode (node);
    ASSERT_EQ (main->getDockedPanel(), Docked::editor);
    // Passing false sets the text without a change message. The stale text is there for the first
    // opening to clear, which the loop checks.
    browser().searchField.setText ("left over", false);

    struct Step
    {
        std::function<void()> act;
        Docked docked;
        bool browserShown, editorShown, mixerShown;
    };
    auto& toolbar = main->getToolbar();
    const auto ctrlShiftP = [this] { pressKey (*main, juce::KeyPress ('p', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0)); };
    // The table is walked in order and each step starts from the state the last one left. Closing
    // the browser brings back an editor it covered (steps 1 and 3), but not the mixer: step 5
    // opens it over the mixer and step 6 ends with nothing docked.
    const std::vector<Step> steps {
        { [&] { clickComponent (toolbar.getPresetsButton()); }, Docked::presets, true, false, false },
        { [&] { clickComponent (toolbar.getPresetsButton()); }, Docked::editor, false, true, false },
        { ctrlShiftP, Docked::presets, true, false, false },
        { ctrlShiftP, Docked::editor, false, true, false },
        { [&] { main->showMixerPanel(); }, Docked::mixer, false, false, true },
        { ctrlShiftP, Docked::presets, true, false, false },
        { ctrlShiftP, Docked::none, false, false, false },
    };
    for (size_t i = 0; i < steps.size(); ++i)
    {
        // Steps 0 and 1 click the same button in quick succession; a new sequence keeps them two
        // single clicks.
        startNewClickSequence();
        steps[i].act();
        pumpUiMessages (30);
        EXPECT_EQ (main->getDockedPanel(), steps[i].docked) << "step " << i;
        EXPECT_EQ (browser().isVisible(), steps[i].browserShown) << "step " << i;
        EXPECT_EQ (main->getEditorViewport() != nullptr && main->getEditorViewport()->isVisible(), steps[i].editorShown) << "step " << i;
        EXPECT_EQ (main->getMixerPanel() != nullptr && main->getMixerPanel()->isVisible(), steps[i].mixerShown) << "step " << i;
        // The button's toggle state has to follow the browser even when the keyboard or the mixer
        // changed what is docked.
        EXPECT_EQ (toolbar.getPresetsButton().getToggleState(), steps[i].browserShown) << "step " << i;
        if (steps[i].browserShown)
        {
            // The browser is 300 pixels high and sits directly on top of the transport panel, with
            // no gap.
            EXPECT_EQ (browser().getHeight(), 300);
            EXPECT_EQ (browser().getBottom(), main->getTransportPanel()->getY());
            EXPECT_TRUE (browser().searchField.getText().isEmpty()) << "the toggle clears the filters";
            if (i == 0)
                saveScreenshot (*main, "preset-browser-docked");
        }
    }
}

TEST_F (PresetBrowserWindow, BrowseAllInAnInstrumentEditorShowsTheBrowserFilteredToItsCategory)
{
    writePreset ("Tidwel Glass", "tidwel", -3.0);
    juce::ValueTree other ("OrvelPreset");
    // A second preset of another category gives the filter something to hide; without it the count
    // of one below would prove nothing.
    other.appendChild (juce::ValueTree ("Metadata").setProperty ("name", "Steps", nullptr).setProperty ("category", "Pattern", nullptr), nullptr);
    other.appendChild (juce::ValueTree ("NodeState"), nullptr);
    ASSERT_TRUE (presets().getPresetsFolder().getChildFile ("Steps.ovp").replaceWithText (other.toXmlString()));
    presets().rescan();

    auto* node = addBuiltIn ("tidwel");
    main->showEditorForNode (node);
    pumpUiMessages (50);
    auto* editor = dynamic_cast<InstrumentEditorPanel*> (main->getEditorPanel());
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (chooseFromButtonMenu (editor->presetsButton, { "Browse All..." }));
    pumpUiMessages (50);

    EXPECT_EQ (main->getDockedPanel(), Docked::presets);
    EXPECT_TRUE (browser().isVisible());
    // The expected text comes from the same function that names a node's category, so the test
    // does not depend on its wording.
    EXPECT_EQ (browser().categoryList.getText(), PresetManager::categoryForNode (node));
    ASSERT_EQ (browser().getListedPresets().size(), 1u);
    EXPECT_EQ (browser().getListedPresets()[0].name, "Tidwel Glass");
}

TEST_F (PresetBrowserWindow, LoadingFromTheBrowserIsOneUndoStepAndGivesTheEditorItsPlaceBack)
{
    writePreset ("Quiet Tidwel", "tidwel", -12.0);
    writePreset ("Quiet Lorvas", "lorvas", -9.0);
    presets().rescan();
    auto* node = addBuiltIn ("tidwel");
    // Three distinct gains tell the outcomes apart: -6 is the node's own, -12 the matching
    // preset's and -9 the preset of the wrong type.
    node->setGainDb (-6.0f);
    main->markProjectModified();
    // The node is looked up by id after the load, the undo and the redo instead of through the old
    // pointer, since these steps may put a new object in its place.
    const auto id = node->getId();

    // No node: the status says so and nothing changes.
    select (nullptr);
    main->setEditorPanel (nullptr);
    main->getPresetBrowser().toggle();
    doubleClickRow (rowOf ("Quiet Tidwel"));
    EXPECT_EQ (main->getStatusText(), "Select a node first to load a preset");

    // With the editor docked before the browser opens, a successful load has a panel to go back
    // to.
    main->showEditorForNode (node);
    select (node);
    main->getPresetBrowser().toggle();
    ASSERT_EQ (main->getDockedPanel(), Docked::presets);
    // The preset is for another instrument type, so the load must be refused: gain unchanged and
    // the browser still open for another choice.
    doubleClickRow (rowOf ("Quiet Lorvas"));
    EXPECT_EQ (main->getStatusText(), "Preset type mismatch  -  select a Plugin node");
    EXPECT_FLOAT_EQ (node->getGainDb(), -6.0f);
    EXPECT_EQ (main->getDockedPanel(), Docked::presets);

    // Counted after the refused load, so the difference below belongs to the successful one alone.
    const int before = snapshots();
    browser().presetList.selectRow (rowOf ("Quiet Tidwel"));
    startNewClickSequence();
    clickComponent (browser().loadButton);
    pumpUiMessages (30);
    EXPECT_EQ (main->getStatusText(), "Loaded preset: Quiet Tidwel");
    EXPECT_EQ (snapshots(), before + 1) << "one undo step";
    auto* loaded = dynamic_cast<PluginNode*> (main->getProject().findNode (id));
    ASSERT_NE (loaded, nullptr);
    EXPECT_FLOAT_EQ (loaded->getGainDb(), -12.0f);
    EXPECT_EQ (main->getDockedPanel(), Docked::editor) << "the editor of that node comes back";
    EXPECT_FALSE (browser().isVisible());
    EXPECT_FALSE (main->getToolbar().getPresetsButton().getToggleState());

    // One undo must bring back -6 and one redo -12, so the whole load is a single step in both
    // directions.
    main->undo();
    auto* undone = dynamic_cast<PluginNode*> (main->getProject().findNode (id));
    ASSERT_NE (undone, nullptr);
    EXPECT_FLOAT_EQ (undone->getGainDb(), -6.0f);
    main->redo();
    auto* redone = dynamic_cast<PluginNode*> (main->getProject().findNode (id));
    ASSERT_NE (redone, nullptr);
    EXPECT_FLOAT_EQ (redone->getGainDb(), -12.0f);
}

TEST_F (PresetBrowserWindow, SaveAsFromTheBrowserSavesTheSelectedNodeOrAsksForOne)
{
    select (nullptr);
    main->setEditorPanel (nullptr);
    main->getPresetBrowser().toggle();
    clickComponent (browser().saveAsButton);
    EXPECT_EQ (main->getStatusText(), "Select a node first to save a preset");

    auto* node = addBuiltIn ("tidwel");
    select (node);   // this shows the node's editor in the browser's place
    main->getPresetBrowser().toggle();
    ASSERT_TRUE (main->getPresetBrowser().isShowing());
    // Replaces the name prompt with an immediate answer, so the save runs without a dialog. The
    // next test goes through the real prompt.
    main->getPresetActions().askForPresetName = [] (const juce::String&, std::function<void (const juce::String&)> answer) { answer ("Saved Here"); };
    startNewClickSequence();
    clickComponent (browser().saveAsButton);
    pumpUiMessages (30);
    EXPECT_EQ (main->getStatusText(), "Saved preset: Saved Here");
    EXPECT_GE (rowOf ("Saved Here"), 0) << "the browser lists it after the rescan";
}

TEST_F (PresetBrowserWindow, SaveAsPresetChosenInAnEditorsOwnMenuAsksForTheNameAndListsThePreset)
{
    auto* node = addBuiltIn ("tidwel");
    node->setGainDb (-7.5f);
    select (node);   // docks its editor
    auto* editor = dynamic_cast<InstrumentEditorPanel*> (main->getEditorPanel());
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (chooseFromButtonMenu (editor->presetsButton, { "Save as Preset..." }));

    juce::AlertWindow* prompt = nullptr;
    // The prompt may appear some time after the menu choice, so messages are pumped until an alert
    // of that name is on the desktop. ASSERT stops the test here before prompt could be used as
    // null.
    ASSERT_TRUE (pumpUntil ([&]
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)); alert != nullptr && alert->getName() == "Save as Preset")
                prompt = alert;
        return prompt != nullptr;
    }));
    auto* field = prompt->getTextEditor ("name");
    ASSERT_NE (field, nullptr);
    EXPECT_EQ (field->getText(), node->name) << "the node's name is offered";
    field->grabKeyboardFocus();
    field->selectAll();
    for (const auto c : juce::String ("Glass keys"))
        ASSERT_TRUE (pressKey (*field, juce::KeyPress (0, {}, c)));
    // The safe pointer turns null when the window is deleted, so the wait below can tell that the
    // prompt has closed without touching a dead object.
    juce::Component::SafePointer<juce::AlertWindow> open (prompt);
    ASSERT_TRUE (pressKey (*field, juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_TRUE (pumpUntil ([&] { return open == nullptr; })) << "Return saves and closes the prompt";
    EXPECT_EQ (main->getStatusText(), "Saved preset: Glass keys");

    // The lower-case search must find "Glass keys", so matching ignores case.
    const auto listed = presets().search ("glass keys");
    ASSERT_EQ (listed.size(), 1u);
    EXPECT_EQ (listed[0].category, PresetManager::categoryForNode (node));

    // The preset carries the node as it was: loading it back brings the gain back.
    node->setGainDb (0.0f);
    select (node);
    main->getPresetActions().loadPreset (listed[0]);
    auto* reloaded = dynamic_cast<PluginNode*> (main->getProject().findNode (node->getId()));
    ASSERT_NE (reloaded, nullptr);
    EXPECT_NEAR (reloaded->getGainDb(), -7.5f, 1.0e-3f);
}

TEST_F (PresetBrowserWindow, TheWelcomeDialogListsSpacedDemoNamesOpensTheFirstAndSavesTheToggle)
{
    // A factory folder of the test's own with two demo projects.
    TempFolder factory;
    ASSERT_TRUE (factory.get().getChildFile ("waves").createDirectory());
    ASSERT_TRUE (factory.get().getChildFile ("waves/01.wav").replaceWithText ("wave"));
    const auto demos = factory.get().getChildFile ("demo_projects");
    ASSERT_TRUE (demos.createDirectory());
    // Both files hold the same project; what matters is their names, since "MyDemoSong" must be
    // listed as "My Demo Song", with a space before each inner capital.
    ASSERT_TRUE (main->getProject().saveToFile (demos.getChildFile ("MyDemoSong.ovi")));
    ASSERT_TRUE (main->getProject().saveToFile (demos.getChildFile ("OtherTune.ovi")));
    resources::setFactoryContentFolder (factory.get());
    // Resets the global folder even when an ASSERT returns early. Being declared after factory,
    // the guard runs before the temporary folder is destroyed.
    const juce::ScopeGuard forgetFolder { [] { resources::setFactoryContentFolder ({}); } };

    ASSERT_FALSE (main->isWelcomeShown());
    juce::Component::SafePointer<juce::DialogWindow> dialog (main->showWelcomeDialog());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Welcome");
    auto* welcome = findChild<WelcomeDialog> (*dialog, [] (auto&) { return true; });
    ASSERT_NE (welcome, nullptr);
    ASSERT_EQ (welcome->demoList.getNumItems(), 2);
    EXPECT_EQ (welcome->demoList.getItemText (0), "My Demo Song");
    EXPECT_EQ (welcome->demoList.getItemText (1), "Other Tune");

    // Tells the window's peer that it has gained focus, as the desktop would, so that input does
    // not depend on which window the system has in front.
    dialog->getPeer()->handleFocusGain();
    startNewClickSequence();
    clickComponent (welcome->showOnStartupToggle);
    pumpUiMessages (30);
    EXPECT_TRUE (main->isWelcomeShown());
    // Reading the file from disk shows that the toggle is saved at the click and not later when
    // the dialog or the program closes.
    auto saved = juce::XmlDocument::parse (getApplicationDataFolder().getChildFile ("preferences.xml"));
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getIntAttribute ("welcomeShown"), 1);
    startNewClickSequence();
    clickComponent (welcome->showOnStartupToggle);
    pumpUiMessages (30);
    EXPECT_FALSE (main->isWelcomeShown());

    startNewClickSequence();
    // No row has been chosen, so the button must open the first demo.
    clickComponent (welcome->openDemoButton);
    EXPECT_TRUE (pumpUntil ([&] { return dialog == nullptr && main->getStatusText().startsWith ("Demo: "); })) << main->getStatusText();
    EXPECT_EQ (main->getStatusText(), "Demo: My Demo Song");
}

TEST_F (PresetBrowserWindow, EscapeClosesTheWelcomeDialogWithoutOpeningOrSaving)
{
    const auto statusBefore = main->getStatusText();
    juce::Component::SafePointer<juce::DialogWindow> dialog (main->showWelcomeDialog());
    ASSERT_NE (dialog, nullptr);
    dialog->getPeer()->handleFocusGain();
    // Escape goes to the dialog itself. The extra pumping after it closes gives a demo load that
    // was wrongly queued the time to show in the status.
    pressKey (*dialog, juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (pumpUntil ([&] { return dialog == nullptr; }));
    pumpUiMessages (50);
    EXPECT_FALSE (main->isWelcomeShown());
    EXPECT_FALSE (main->getStatusText().startsWith ("Demo: "));

    // A demo that is not there says so.
    main->loadDemoProject (9999);
    EXPECT_EQ (main->getStatusText(), "Demo project not found");
}

TEST_F (PresetBrowserWindow, PluginSettingsOpensTheFoldersDialogAndNotTheScanner)
{
    main->getMenuModel().menuItemSelected (OrvelMenuModel::pluginSettingsId, 0);
    // Waits for the dialog by title, as it need not be open when menuItemSelected returns.
    EXPECT_TRUE (pumpUntil ([] { return dialogTitled ("Plugin Settings") != nullptr; }));
    auto* dialog = dialogTitled ("Plugin Settings");
    ASSERT_NE (dialog, nullptr);
    EXPECT_NE (findChild<PluginSettingsPanel> (*dialog, [] (auto&) { return true; }), nullptr);
    EXPECT_EQ (dialogTitled ("Plugins"), nullptr) << "the scanner stays closed";
}

TEST_F (PresetBrowserWindow, ARebindingIsSavedAndHoldsForTheNextWindow)
{
    main->getMenuModel().menuItemSelected (OrvelMenuModel::shortcutsId, 0);
    EXPECT_TRUE (pumpUntil ([] { return dialogTitled ("Keyboard Shortcuts") != nullptr; }));
    auto* dialog = dialogTitled ("Keyboard Shortcuts");
    ASSERT_NE (dialog, nullptr);
    auto* editor = findChild<ShortcutEditorPanel> (*dialog, [] (auto&) { return true; });
    ASSERT_NE (editor, nullptr);

    // The row is found by its command id, so adding or reordering commands does not break the
    // test.
    int row = -1;
    for (size_t i = 0; i < editor->getRows().size(); ++i)
        if (editor->getRows()[i].commandId == "togglePresets")
            row = (int) i;
    ASSERT_GE (row, 0);
    dialog->getPeer()->handleFocusGain();
    // A row outside the visible part has a position beyond the list's bounds, where a click would
    // miss it, so it is scrolled into view before its position is read.
    editor->list.scrollToEnsureRowIsOnscreen (row);
    const auto at = editor->list.getRowPosition (row, true).toFloat().getCentre();
    startNewClickSequence();
    sendMouseEvent (editor->list, at, juce::ModifierKeys::leftButtonModifier);
    sendMouseEvent (editor->list, at, {});
    pumpUiMessages (30);
    // A click on the row starts the capture; the next key press sent to the list becomes the new
    // binding.
    ASSERT_EQ (editor->getCaptureRow(), row);
    const juce::KeyPress newKey ('j', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0);
    pressKey (editor->list, newKey);
    pumpUiMessages (30);
    ASSERT_TRUE (KeyboardShortcutManager::keysMatch (main->getShortcutManager().getKeyPressForCommand ("togglePresets"), newKey));
    // The dialog goes before the main window it was opened from is destroyed below.
    delete dialog;

    // A new main window reads the saved binding.
    window->clearContentComponent();
    window.reset();
    main.reset();
    main = std::make_unique<MainComponent> (std::make_unique<engine::test::TestEngineBehaviour>());
    window = showMainInWindow (*main);
    EXPECT_TRUE (KeyboardShortcutManager::keysMatch (main->getShortcutManager().getKeyPressForCommand ("togglePresets"), newKey));
    // Pressing the key checks that the binding read back also triggers its command, not just that
    // it is stored.
    pressKey (*main, newKey);
    pumpUiMessages (30);
    EXPECT_EQ (main->getDockedPanel(), Docked::presets) << "the new key opens the browser";
}

} // namespace
} // namespace orvel::test::presetBrowserWindowTest
