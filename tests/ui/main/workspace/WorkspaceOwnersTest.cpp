/*
 * Tests WorkspaceOwners, the object that holds the workspace's hosts and docks and connects them
 * with the window. The fixture supplies the window's parts and a logging function for each step
 * the owners may request. The tests then follow three paths: a key press to the open song view or
 * back to the window, edits in the mixer and scene panels to the matching record step, and a tempo
 * drift change on the transport to the modulation panel. Log comparisons cover the whole list, so
 * an extra or misplaced call fails too.
 */
#include "core/project/ProjectTestSupport.h"
#include "TestSupport.h"

#include "composition/nodes/MixerNode.h"
#include "core/project/OrvelProject.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/commands/KeyboardShortcutManager.h"
#include "core/control/MidiCCBindingManager.h"
#include "ui/main/input/AudioRecordingSession.h"
#include "ui/main/input/LiveMidiInput.h"
#include "ui/main/input/QwertyKeyboardStrip.h"
#include "ui/main/nodes/NodeActions.h"
#include "ui/main/workspace/MainToolbar.h"
#include "ui/main/workspace/WorkspaceOwners.h"
#include "ui/mixer/MixerPanel.h"
#include "ui/presets/PresetBrowserDock.h"
#include "ui/scenes/ScenePanel.h"
#include "ui/transport/TransportPanel.h"

#include <gtest/gtest.h>

namespace orvel::test::workspaceOwnersTest
{
namespace
{

/** The workspace's owners in a plain window, with every step they ask of the window written into
    a log. */
struct WorkspaceOwnersFixture : ::testing::Test
{
    ProjectEngine env;
    std::unique_ptr<OrvelProject> ownedProject = std::make_unique<OrvelProject> (env.engine);
    OrvelProject* project = ownedProject.get();
    CompositionNode* mixerNode = nullptr;
    juce::Component window, canvasArea, statusLabel;
    KeyboardShortcutManager shortcuts;
    std::unique_ptr<NodeCanvas> canvas = std::make_unique<NodeCanvas> (project, &shortcuts);
    std::unique_ptr<TransportPanel> transport = std::make_unique<TransportPanel> (project);
    // The toolbar and the other pointers without an initialiser stay empty in these tests, while
    // the canvas, the transport and the scene panel are real ones.
    std::unique_ptr<MainToolbar> toolbar;
    std::unique_ptr<ScenePanel> scenes = std::make_unique<ScenePanel>();
    std::unique_ptr<QwertyKeyboardStrip> qwertyStrip;
    std::unique_ptr<PresetBrowserDock> presets;
    std::unique_ptr<NodeActions> nodeActions;
    std::unique_ptr<LiveMidiInput> liveInput;
    std::unique_ptr<AudioRecordingSession> audioRecording;
    std::unique_ptr<MidiCCBindingManager> midiLearn;
    std::function<void (CompositionNode&)> savePreset, browsePresets;
    juce::StringArray calls;

    // Declared last, so that the parts and the log it refers to are built before it and destroyed
    // after it. Designated initialisers have to follow the order of the struct's own members, so a
    // new entry goes where its field is declared.
    WorkspaceOwners owners { {
        .window = window, .project = project, .mixerNode = mixerNode, .shortcuts = shortcuts, .canvasArea = canvasArea,
        .canvas = canvas, .transportPanel = transport, .toolbar = toolbar, .scenePanel = scenes, .statusLine = statusLabel,
        .qwertyStrip = qwertyStrip, .presetDock = presets, .nodeActions = nodeActions, .liveInput = liveInput,
        .audioRecording = audioRecording, .midiLearnManager = midiLearn, .savePresetForNode = savePreset,
        .browsePresetsForNode = browsePresets, .titleRowHeight = 32, .layout = note ("layout"),
        .savePreferences = note ("savePreferences"),
        .setStatusText = [this] (const juce::String& text) { calls.add ("status: " + text); },
        .markProjectModified = note ("markProjectModified"), .markProjectChanged = note ("markProjectChanged"),
        .recordEdit = [this] (bool finished) { calls.add (finished ? "recordEdit finished" : "recordEdit"); },
        .refreshCurrentUndoState = note ("refreshCurrentUndoState"), .generateSongStructure = note ("generateSongStructure"),
        .togglePlayback = note ("togglePlayback"), .undo = note ("undo"), .redo = note ("redo"), .saveProject = note ("saveProject"),
        .showMenuBar = [this] (bool shown) { calls.add (shown ? "showMenuBar" : "hideMenuBar"); },
        .runSceneKey = [this] (const juce::String& command) { calls.add ("sceneKey " + command); } } };

    WorkspaceOwnersFixture()
    {
        auto mixer = std::make_unique<MixerNode>();
        mixer->name = "Mixer";
        // The owners were built while this pointer was still null. It is set here, before a test
        // calls makeMixerPanel().
        mixerNode = project->addNode (std::move (mixer));
        window.setSize (1200, 800);
        window.addAndMakeVisible (canvasArea);
        canvasArea.addAndMakeVisible (*canvas);
    }

    // The views and panels are taken down by hand while the project, the canvas and the window are
    // still alive, since members are destroyed after this body has run.
    ~WorkspaceOwnersFixture() override
    {
        owners.songViewHost.destroyView();
        owners.panelDock.destroyMixerPanel();
        owners.modulationDock.destroyMatrixPanel();
        owners.modulationDock.setPanel (nullptr);
    }

    std::function<void()> note (const juce::String& name)
    {
        // The name is captured by value, because the hook is called long after the argument is
        // gone.
        return [this, name] { calls.add (name); };
    }
};

TEST_F (WorkspaceOwnersFixture, AKeyGoesToTheOpenSongViewAndOtherwiseToTheWindow)
{
    // The result has three states. Empty means that no view took part and the window runs its own
    // commands; true means that the open view used the key; false means that the view is open but
    // left the key alone.
    EXPECT_FALSE (owners.keyPressed (juce::KeyPress ('x'), "playStop").has_value()) << "the canvas shows: the window's commands";
    EXPECT_TRUE (calls.isEmpty());

    owners.songViewHost.toggle();
    ASSERT_TRUE (owners.songViewHost.isOpen());
    // Opening the view logs calls of its own, which are dropped so that the key's single call can
    // be compared.
    calls.clear();
    // Compared with a full optional on purpose: tested as a condition, an optional holding false
    // would also count as true.
    EXPECT_EQ (owners.keyPressed (juce::KeyPress ('x'), "playStop"), std::optional<bool> (true));
    EXPECT_EQ (calls, juce::StringArray ({ "togglePlayback" }));
    EXPECT_EQ (owners.keyPressed (juce::KeyPress ('x'), "addPattern"), std::optional<bool> (false))
        << "the view leaves other keys to the window";

    // Escape closes the view, after which the same playStop key gives an empty result again, as at
    // the start.
    EXPECT_EQ (owners.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey), {}), std::optional<bool> (true));
    EXPECT_FALSE (owners.songViewHost.isOpen());
    EXPECT_FALSE (owners.keyPressed (juce::KeyPress ('x'), "playStop").has_value());
}

TEST_F (WorkspaceOwnersFixture, TheDockedPanelsEditsReachTheWindowAsTheirKindOfStep)
{
    owners.makeMixerPanel();
    auto* mixerPanel = owners.panelDock.getMixerPanel();
    ASSERT_NE (mixerPanel, nullptr);
    EXPECT_EQ (mixerPanel->getParentComponent(), &window);
    // Connects the scene panel's callbacks, which the two scene cases below depend on.
    owners.wireScenePanel (*scenes);

    struct Case
    {
        const char* what;
        std::function<void()> edit;
        juce::StringArray expected;
    };
    // Each entry fires one panel callback and lists the complete log expected from it. An
    // unfinished mixer gesture (false) becomes markProjectChanged and a finished one (true)
    // markProjectModified. A new mastering chain refreshes the current undo state and records no
    // step, and an instant recall sets the status text alone.
    const Case cases[] = {
        { "a mixer gesture under way", [&] { mixerPanel->onMixerEdited (false); }, { "markProjectChanged" } },
        { "a finished mixer edit", [&] { mixerPanel->onMixerEdited (true); }, { "markProjectModified" } },
        { "a channel count", [&] { mixerPanel->onChannelCountChanged (4); }, { "markProjectModified" } },
        { "a new mastering chain", [&] { mixerPanel->onMasteringChainCreated(); }, { "refreshCurrentUndoState" } },
        { "a scene edit", [&] { scenes->onScenesEdited(); }, { "markProjectModified" } },
        { "a recall at once", [&] { scenes->onRecalledAtOnce (2); }, { "status: Scene recalled (instant - topology changed)" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Cleared for each case, so that calls from the set-up or an earlier case do not count.
        calls.clear();
        ASSERT_NE (c.edit, nullptr);
        c.edit();
        EXPECT_EQ (calls, c.expected);
    }
}

TEST_F (WorkspaceOwnersFixture, ATempoDriftSourceAddedOnTheTransportShowsTheModulationPanel)
{
    owners.makeModulationPanel();
    ASSERT_TRUE (owners.modulationDock.hasPanel());
    // Making the panel does not show it, so a later shown state must come from the callback.
    ASSERT_FALSE (owners.modulationDock.isShown());
    ASSERT_NE (transport->onTempoDriftChanged, nullptr);
    calls.clear();

    // The flag says whether a drift source was added. With false the edit is recorded, but the
    // dock stays hidden and no layout is requested.
    transport->onTempoDriftChanged (false);
    EXPECT_FALSE (owners.modulationDock.isShown()) << "a changed drift alone leaves the panel as it is";
    EXPECT_EQ (calls, juce::StringArray ({ "markProjectModified" }));

    calls.clear();
    // With true the dock is switched on and a layout requested before the edit is recorded, which
    // the order in the log confirms.
    transport->onTempoDriftChanged (true);
    EXPECT_TRUE (owners.modulationDock.isShown());
    EXPECT_EQ (calls, juce::StringArray ({ "layout", "markProjectModified" })) << "shown, then the edit recorded";
}

} // namespace
} // namespace orvel::test::workspaceOwnersTest
