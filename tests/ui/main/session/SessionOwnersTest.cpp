/*
 * Wires up SessionOwners over a real project and checks which window steps it asks for, and in
 * what order, when a change is recorded and then undone. Most window steps are callbacks that add
 * their name to one shared log, calls. The test records a starting state, adds a node, records
 * again and undoes, clearing the log before each part it compares. The comparison is exact, so a
 * missing, extra or swapped step fails.
 */
#include "core/project/ProjectTestSupport.h"
#include "TestSupport.h"

#include "composition/sources/Pattern.h"
#include "core/control/MidiCCBindingManager.h"
#include "core/control/OscService.h"
#include "core/host/OrvelEngine.h"
#include "core/project/OrvelProject.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/commands/KeyboardShortcutManager.h"
#include "ui/main/commands/CrashReportOffer.h"
#include "ui/main/input/LiveMidiInput.h"
#include "ui/main/session/SessionOwners.h"
#include "ui/main/session/StatusLine.h"
#include "ui/main/workspace/MainToolbar.h"
#include "ui/main/workspace/ModulationDock.h"
#include "ui/main/workspace/ViewSettings.h"
#include "ui/scenes/ScenePanel.h"
#include "ui/transport/TransportPanel.h"

#include <gtest/gtest.h>

namespace orvel::test::sessionOwnersTest
{
namespace
{

/** The session's owners over a plain window, with every step they ask of the window written
    into a log. */
struct SessionOwnersFixture : ::testing::Test
{
    ProjectEngine env;
    std::unique_ptr<OrvelProject> ownedProject = std::make_unique<OrvelProject> (env.engine);
    // The owners are given this pointer as their project, while ownedProject keeps the object
    // alive.
    OrvelProject* project = ownedProject.get();
    juce::File projectFile;
    CompositionNode* mixerNode = nullptr;
    juce::Component window;
    // Stays null, as do engineHost, scenes, transport and toolbar. Recording and undo must
    // therefore work before those parts of the window exist.
    std::unique_ptr<NodeCanvas> canvas;
    std::unique_ptr<OrvelEngine> engineHost;
    std::unique_ptr<OscService> osc = std::make_unique<OscService>();
    std::unique_ptr<MidiCCBindingManager> midiLearn = std::make_unique<MidiCCBindingManager>();
    std::unique_ptr<LiveMidiInput> liveInput = std::make_unique<LiveMidiInput> (*project, LiveMidiInput::Hooks {});
    std::unique_ptr<ScenePanel> scenes;
    std::unique_ptr<TransportPanel> transport;
    std::unique_ptr<MainToolbar> toolbar;
    StatusLine status;
    KeyboardShortcutManager shortcuts;
    // Declared ahead of the members that are given noted steps, so the log exists before any of
    // them could run one and is destroyed after them.
    juce::StringArray calls;
    ModulationDock modulationDock { { window, note ("layout") } };
    ViewSettings viewSettings { { window, [] { return nullptr; }, [] { return nullptr; }, note ("savePreferences") } };
    CrashReportOffer crashReports { { window, [] (const juce::String&) {}, note ("savePreferences") } };
    // This and the two members below are given no callback, so a test that leads to one of these
    // questions has to set it first.
    ProjectSession::AskAboutUnsaved askAboutUnsaved;
    RecoveryCopies::Ask askToRestore;
    UnrestoredReport::AskToScan askToScan;

    // Must stay the last data member, because it is given the ones above. Designated initializers
    // have to follow the order in which the context declares its fields, so a new field goes in at
    // its matching place. Steps that return fixed values or do nothing, such as canvasWidth and
    // scanForPlugins, aren't logged and so never show up in the expected lists.
    SessionOwners owners { {
        .window = window, .project = project, .projectFile = projectFile, .mixerNode = mixerNode, .canvas = canvas,
        .engineHost = engineHost, .oscService = osc, .midiLearnManager = midiLearn, .liveInput = liveInput, .scenePanel = scenes,
        .transportPanel = transport, .toolbar = toolbar, .status = status, .shortcuts = shortcuts, .modulationDock = modulationDock,
        .viewSettings = viewSettings, .crashReports = crashReports, .askAboutUnsavedChanges = askAboutUnsaved,
        .askToRestoreRecovery = askToRestore, .askToScanForPlugins = askToScan,
        .refreshCanvas = [this] (bool evenIfUnchanged) { calls.add (evenIfUnchanged ? "refreshCanvas anyway" : "refreshCanvas"); },
        .refreshMixerIfWiringChanged = note ("refreshMixerIfWiringChanged"), .menuItemsChanged = note ("menuItemsChanged"),
        .restoreCanvasViewport = note ("restoreCanvasViewport"), .detachCanvasFromNodes = note ("detachCanvasFromNodes"),
        .forgetKeptSelection = note ("forgetKeptSelection"), .detachMixerFromEdit = note ("detachMixerFromEdit"),
        .refreshMixer = note ("refreshMixer"), .forgetDockedPanel = note ("forgetDockedPanel"),
        .showProjectInSongView = note ("showProjectInSongView"), .updateMasterKeyControls = note ("updateMasterKeyControls"),
        .layout = note ("layout"), .canvasWidth = [] { return 1000; }, .isEditorDocked = [] { return false; },
        .setEditorPanel = [this] (NodeEditorPanel*) { calls.add ("setEditorPanel"); },
        .connectNodeToMixer = [] (PluginNode*) { return false; },
        .makeNodeName = [] (const juce::String& base) { return base; },
        .setUiScale = [] (bool, float) {}, .scanForPlugins = [] (const juce::String&) {},
        .runRecoveryHook = note ("runRecoveryHook") } };

    // Makes a step that logs its name when it runs. The name is captured by value because the step
    // outlives this call. Member initializers above can use it before the fixture is fully built,
    // since it only stores the pointer to the fixture and touches the log later.
    std::function<void()> note (const juce::String& name)
    {
        return [this, name] { calls.add (name); };
    }
};

TEST_F (SessionOwnersFixture, ARecordedChangeAndItsUndoBringTheWindowUpToDateInOrder)
{
    // Recorded while the project has no nodes, which is why the undo below must end with zero of
    // them.
    owners.changes.recordNow();   // the state to come back to
    auto pattern = std::make_unique<Pattern>();
    pattern->name = "Lead";
    project->addNode (std::move (pattern));

    // Drops whatever the first recording logged, so the list below belongs to the new node alone.
    calls.clear();
    owners.changes.recordNow();
    // A plain recorded step asks for the canvas without forcing it and for the mixer only if its
    // wiring changed.
    EXPECT_EQ (calls, juce::StringArray ({ "refreshCanvas", "refreshMixerIfWiringChanged", "menuItemsChanged" }))
        << "a recorded step: the canvas, the mixer's wiring and the menus catch up";
    // Checked first, so the undo below has a step to go back to.
    ASSERT_TRUE (owners.changes.getHistory().canUndo());

    calls.clear();
    owners.changes.undo();
    EXPECT_EQ (project->getNodes().size(), 0u) << "the step before the node came back through the project reset";
    // After an undo the refreshes are unconditional: the canvas is refreshed even if it seems
    // unchanged, and refreshMixer takes the place of the check for changed wiring. The editor
    // panel, canvas and mixer edit are released before any of that, and menuItemsChanged comes
    // last, as it does after a recorded step.
    EXPECT_EQ (calls, juce::StringArray ({ "setEditorPanel", "detachCanvasFromNodes", "detachMixerFromEdit", "refreshCanvas anyway",
                                           "refreshMixer", "showProjectInSongView", "updateMasterKeyControls", "layout",
                                           "menuItemsChanged" }))
        << "the window lets go of the old nodes, shows the restored ones, then the menus catch up";
}

} // namespace
} // namespace orvel::test::sessionOwnersTest
