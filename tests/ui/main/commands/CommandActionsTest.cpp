// The window's command table through its own interface, on a small project: each command runs
// the operation it names, the scene keys store and recall slots, and menu operations that are
// not provided leave their keys unused.

#include "core/project/ProjectTestSupport.h"
#include "TestSupport.h"

#include "composition/sources/Pattern.h"
#include "core/control/MidiInputManager.h"
#include "core/project/OrvelProject.h"
#include "core/scenes/SceneManager.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/commands/KeyboardShortcutManager.h"
#include "ui/main/commands/CommandActions.h"
#include "ui/main/input/QwertyKeyboardStrip.h"
#include "ui/main/nodes/NodeActions.h"
#include "ui/main/workspace/MainToolbar.h"
#include "support/PostedMessages.h"
#include "ui/scenes/ScenePanel.h"
#include "ui/transport/TransportPanel.h"

#include <gtest/gtest.h>

namespace orvel::test::commandActionsTest
{
namespace
{

// Joins the command table to a real project, canvas, scene panel, strip and toolbar, but replaces
// the window's operations with notes in a list. A test runs a command and then reads the list, the
// counter of modified marks or the state of the real parts.
struct CommandActionsFixture : ::testing::Test
{
    ProjectEngine env;
    OrvelProject projectObject { env.engine };
    OrvelProject* project = &projectObject;
    KeyboardShortcutManager shortcuts;
    std::unique_ptr<NodeCanvas> canvas = std::make_unique<NodeCanvas> (project, nullptr);
    std::unique_ptr<ScenePanel> scenePanel = std::make_unique<ScenePanel>();
    // Left null, as is nodeActions below; the commands run in these tests do without them.
    std::unique_ptr<TransportPanel> transportPanel;
    MidiInputManager midiInput;
    std::unique_ptr<QwertyKeyboardStrip> qwertyStrip = std::make_unique<QwertyKeyboardStrip> (midiInput);
    std::unique_ptr<MainToolbar> toolbar = std::make_unique<MainToolbar> (*project);
    std::unique_ptr<NodeActions> nodeActions;
    OrvelMenuModel::LaterOperations later;
    juce::StringArray ran;   // the window's operations, in the order the commands ran them
    int modifiedMarks = 0;

    // Makes an operation that only adds its name to the list. The name is kept as a bare pointer
    // and read when the operation runs, so it has to be a string literal or live as long.
    CommandActions::Action note (const char* name)
    {
        return [this, name] { ran.add (name); };
    }

    // Declared last, since it is given the members above and must be destroyed before them.
    // Several notes differ from the names of their commands, such as "save" for saveProject, so a
    // test can tell the operation that ran from the command that was asked for.
    CommandActions actions { { .shortcuts = shortcuts, .project = project, .canvas = canvas, .scenePanel = scenePanel,
                               .transportPanel = transportPanel, .qwertyStrip = qwertyStrip, .toolbar = toolbar, .nodeActions = nodeActions,
                               .workspaceKey = {},
                               .undo = note ("undo"), .redo = note ("redo"), .newProject = note ("newProject"),
                               .openProject = note ("openProject"), .saveProject = note ("save"), .saveProjectAs = note ("saveAs"),
                               .showAudioSettings = note ("audioSettings"), .panic = note ("panic"), .zoomIn = note ("zoomIn"),
                               .zoomOut = note ("zoomOut"), .zoomToFit = note ("zoomToFit"), .toggleModulationPanel = note ("modPanel"),
                               .toggleMixerPanel = note ("mixer"), .togglePresets = note ("presets"), .toggleTooltips = note ("tooltips"),
                               .showDocumentation = note ("docs"), .markProjectModified = [this] { ++modifiedMarks; },
                               .layout = note ("layout") } };

    CommandActionsFixture()
    {
        scenePanel->setProject (project);
        // Installed while no operation is set in this object. The copy test sets one afterwards
        // and expects it to be found, so the table has to look at this same object when a command
        // runs.
        actions.install (later);
        actions.attachToolbar();
    }

    // Takes the project away from the panel while both still exist; the members are destroyed only
    // after this body has run.
    ~CommandActionsFixture() override { scenePanel->setProject (nullptr); }
};

TEST_F (CommandActionsFixture, EachCommandRunsTheOperationItNames)
{
    // Each pair is the command's name and the note its operation leaves.
    const std::pair<const char*, const char*> cases[] = {
        { "undo", "undo" },          { "redo", "redo" },          { "newProject", "newProject" },  { "openProject", "openProject" },
        { "saveProject", "save" },   { "saveProjectAs", "saveAs" }, { "audioSettings", "audioSettings" },
        { "panic", "panic" },        { "zoomIn", "zoomIn" },      { "zoomOut", "zoomOut" },        { "zoomToFit", "zoomToFit" },
        { "toggleModPanel", "modPanel" }, { "toggleMixer", "mixer" }, { "togglePresets", "presets" },
        { "toggleTooltips", "tooltips" }, { "showDocs", "docs" }
    };
    for (const auto& [command, operation] : cases)
    {
        SCOPED_TRACE (command);
        ran.clear();
        EXPECT_TRUE (actions.run (command));
        // The whole list is compared, so an operation that ran twice ("save,save") or brought
        // another with it fails here.
        EXPECT_EQ (ran.joinIntoString (","), juce::String (operation));
    }
    // A key reaches the same table: Ctrl+Z is the undo key.
    ran.clear();
    // The key is asked from the shortcut manager, so the test follows the current binding.
    EXPECT_TRUE (actions.keyPressed (shortcuts.getKeyPressForCommand ("undo")));
    EXPECT_EQ (ran.joinIntoString (","), "undo");
}

TEST_F (CommandActionsFixture, TheComputerKeyboardTurnsOnAndOffWithItsStripButtonAndKeys)
{
    // The key and the toolbar button do the same; each turn lays the window out for the strip.
    const std::function<void()> turns[] = { [this] { actions.run ("toggleQwerty"); },
                                            [this]
                                            {
                                                toolbar->getQwertyButton().triggerClick();
                                                // A triggered click is posted as a message, so
                                                // nothing has happened until the queue is pumped.
                                                pumpPostedMessages();
                                            } };
    bool on = false;
    for (const auto& turn : turns)
    {
        ran.clear();
        turn();
        on = ! on;
        EXPECT_EQ (qwertyStrip->isActive(), on);
        // In the first turn the button was not clicked, so its state has to be set by the command.
        EXPECT_EQ (toolbar->getQwertyButton().getToggleState(), on);
        EXPECT_EQ (shortcuts.qwertyKeyboardActive, on) << "the letter keys play notes while it is on";
        // Exactly one layout for each turn: "layout,layout" would mean that updating the button
        // had set off a second one.
        EXPECT_EQ (ran.joinIntoString (","), "layout");
    }
}

TEST_F (CommandActionsFixture, AMenuOperationNotProvidedLeavesItsCommandUnusedUntilItIs)
{
    int copies = 0;
    // An operation that is not set makes the command report false, just as the unknown name does
    // at the end, so its key is free for other uses.
    EXPECT_FALSE (actions.run ("copy"));
    later.copy = [&copies] { ++copies; };
    EXPECT_TRUE (actions.run ("copy"));
    EXPECT_EQ (copies, 1);
    EXPECT_FALSE (actions.run ("noSuchCommand"));
}

TEST_F (CommandActionsFixture, ASceneKeyStoresItsSlotAndRecallsItOnlyWhenTheSlotHoldsAScene)
{
    auto& scenes = project->getSceneManager();
    project->addNode (std::make_unique<Pattern>());

    // Commands number the scenes from 1 and the manager its slots from 0: saveScene1 fills slot 0
    // and saveScene3 slot 2. The slot stored last becomes the active one.
    EXPECT_TRUE (actions.run ("saveScene1"));
    EXPECT_TRUE (actions.run ("saveScene3"));
    EXPECT_TRUE (scenes.hasScene (0));
    EXPECT_TRUE (scenes.hasScene (2));
    EXPECT_EQ (modifiedMarks, 2) << "a stored scene is an undo step of the project";
    EXPECT_EQ (scenes.getActiveSceneIndex(), 2);

    EXPECT_TRUE (actions.run ("recallScene1"));   // stopped: the scene applies at once
    EXPECT_EQ (scenes.getActiveSceneIndex(), 0);

    // The command still counts as used, although it changes nothing: slot 0 stays active and slot
    // 4 stays empty.
    EXPECT_TRUE (actions.run ("recallScene5"));   // an empty slot recalls nothing
    EXPECT_EQ (scenes.getActiveSceneIndex(), 0);
    EXPECT_FALSE (scenes.hasScene (4));

    // Slot numbers outside 1..16 are no slots.
    for (const auto* command : { "saveScene0", "saveScene17", "recallScene0", "recallScene17" })
    {
        SCOPED_TRACE (command);
        // The returned value is left open here; what matters is that the active scene and the
        // marks stay as they were. The marks are still the 2 from the two stored scenes, as
        // recalling adds none.
        actions.run (command);
        EXPECT_EQ (scenes.getActiveSceneIndex(), 0);
        EXPECT_EQ (modifiedMarks, 2);
    }
}

} // namespace
} // namespace orvel::test::commandActionsTest
