/*
 * Drives a MainComponent on a test engine and checks what a user would notice: nodes, undo steps,
 * the title, the status line, scenes, menus and dialogs. Many tests change the project directly,
 * report it with markProjectChanged or markProjectModified, and then read the result, calling
 * timerCallback by hand where a tick is needed. Whatever is posted to the message loop arrives
 * only after a pump call. KeyedWindow adds a real window with the keyboard focus, so keys take the
 * same path as in the application. The life step observer, the pending launch file, the UI scale
 * and the current modifier keys are global, so the code that sets them puts them back.
 */
#include "composition/modulation/MidiSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/modulation/OscSource.h"
#include "composition/nodes/GroupNode.h"
#include "composition/nodes/LiveCode.h"
#include "composition/nodes/MixerNode.h"
#include "composition/sources/Pattern.h"
#include "core/control/MidiCCBindingManager.h"
#include "core/control/OscTestSupport.h"
#include "core/host/OrvelEngine.h"
#include "core/project/OrvelProject.h"
#include "core/scenes/SceneManager.h"
#include "core/host/HostTestSupport.h"
#include "engine/EngineTestSupport.h"
#include "support/PostedMessages.h"
#include "support/SyntheticInput.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/dialogs/UIScale.h"
#include "ui/widgets/ScaledCallOutContent.h"
#include "ui/dialogs/ScaledDialogLauncher.h"
#include "ui/main/session/LaunchFile.h"
#include "ui/main/input/LiveMidiInput.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainMenuTestSupport.h"
#include "ui/main/workspace/MainToolbar.h"
#include "ui/main/commands/OrvelMenuModel.h"
#include "ui/settings/MidiSettingsPanel.h"
#include "ui/editors/LiveCodeEditorPanel.h"
#include "ui/scenes/ScenePanel.h"
#include "ui/transport/TransportPanel.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvel::test::mainComponentTest
{

/** A private HOME and temporary root, and a record of the component's life steps. */
struct MainFixture : public ::testing::Test
{
    ScopedHome home;
    TempFolder runtime;
    // Destroyed in reverse order, so the environment variable is put back before the folder it
    // names is deleted.
    ScopedEnv runtimeDir { "XDG_RUNTIME_DIR", runtime.get().getFullPathName() };
    // Filled by the observer and, in one test, by a dialog's destructor too, which puts both kinds
    // of event into one order. Tests clear it between the phases they compare.
    std::vector<juce::String> steps;

    void SetUp() override
    {
        // Has to be set before a component is built, or the construction steps are missed.
        MainComponent::lifecycleObserver = [this] (const juce::String& step) { steps.push_back (step); };
    }

    // The observer holds this fixture's address and is static, so it would otherwise outlive the
    // fixture.
    void TearDown() override { MainComponent::lifecycleObserver = nullptr; }

    static std::unique_ptr<MainComponent> makeMain()
    {
        // The test for a failed audio device is the one that builds its component with another
        // engine behaviour.
        return std::make_unique<MainComponent> (std::make_unique<engine::test::TestEngineBehaviour>());
    }

    int indexOf (const juce::String& step) const
    {
        // The position of the first occurrence, or -1 if the step was never reported.
        const auto it = std::find (steps.begin(), steps.end(), step);
        return it == steps.end() ? -1 : static_cast<int> (it - steps.begin());
    }

    // Changes only the project. The project takes over the node and the returned pointer owns
    // nothing. A caller that needs an undo step or a box on the canvas has to call
    // markProjectModified or refreshCanvas afterwards.
    static CompositionNode* addPattern (MainComponent& main, const juce::String& name)
    {
        auto node = std::make_unique<Pattern>();
        node->name = name;
        return main.getProject().addNode (std::move (node));
    }
};

//==============================================================================
TEST (MainComponentStartupSize, NinetyPercentOfTheDisplayWithAMinimum)
{
    struct Case
    {
        // Empty when no display is found; the expected size is then a fixed 1600 by 1000.
        std::optional<juce::Rectangle<int>> display;
        int width, height;
    };
    // Each side is nine tenths of the display, cut to whole pixels and then raised to its minimum
    // on its own. 1000 by 600 gives 900 by 540, so both sides rise to 1024 and 700; 1200 by 700
    // gives 1080 by 630, so only the height rises.
    const Case cases[] = {
        { juce::Rectangle<int> (0, 0, 1000, 600), 1024, 700 },    // the minimum wins
        { juce::Rectangle<int> (0, 0, 2000, 1200), 1800, 1080 },
        { juce::Rectangle<int> (0, 0, 1778, 1112), 1600, 1000 },  // 1600.2 x 1000.8, truncated
        { juce::Rectangle<int> (0, 0, 1200, 700), 1080, 700 },    // one side at its minimum
        { std::nullopt, 1600, 1000 },                             // no display
    };
    for (const auto& c : cases)
    {
        const auto size = MainComponent::computeStartupSize (c.display);
        EXPECT_EQ (size.x, c.width);
        EXPECT_EQ (size.y, c.height);
    }
}

//==============================================================================
TEST_F (MainFixture, BuildsInOrderAndTearsDownTrackedDialogsFirstAndTheEngineHostLast)
{
    auto main = makeMain();

    // A dialog the component tracks reports when it goes; it must go before anything else.
    struct ReportingDialog : public juce::Component
    {
        std::function<void()> onDelete;
        ~ReportingDialog() override { onDelete(); }
    };
    // Made with a plain new and never deleted here: tracking hands the deletion to the component.
    auto* dialog = new ReportingDialog();
    dialog->onDelete = [this] { steps.push_back ("trackedDialogDeleted"); };
    main->trackDialog (dialog);

    // The whole list is compared, so a step that is added, dropped or moved in the constructor
    // fails here.
    const std::vector<juce::String> construction { "shortcutManager", "engine", "project", "audioRecorder", "canvas", "transport",
                                                   "oscService", "midiInputManager", "midiLearnManager", "toolbar",
                                                   "initialSetupFinished", "ready" };
    ASSERT_EQ (steps, construction);

    // OSC nodes leave the service's listener list as the project goes, so the service goes after it.
    main->addFromModulesMenu (58);
    main->addFromModulesMenu (59);
    // The default Mixer and the two nodes just added.
    ASSERT_EQ (main->getProject().getNodes().size(), 3u);

    // Leaves only the destruction steps in the list, so it can be compared as a whole too.
    steps.clear();
    main.reset();
    // Dialogs go while everything they may refer to still exists. The project goes before the OSC
    // service because its nodes still have to leave that service's list, and the engine goes after
    // everything else.
    const std::vector<juce::String> destruction { "trackedDialogDeleted", "dialogsDeleted", "playbackShutDown",
                                                  "servicesDestroyed", "projectDestroyed", "oscServiceDestroyed",
                                                  "engineDestroyed" };
    EXPECT_EQ (steps, destruction);
}

TEST_F (MainFixture, ADeferredCallDueAfterDestructionDoesNothing)
{
    // With the component alive, the start-up's deferred call arrives.
    auto kept = makeMain();
    // The constructor only posts this call; it runs once the message loop does.
    pumpUiMessages (50);
    EXPECT_GE (indexOf ("recoveryHook"), 0);

    // Destroyed before the message loop runs: the same call must not reach it.
    steps.clear();
    // The first component's call has already been delivered and the list cleared, so a
    // recoveryHook from here on could only come from this second component. No messages are pumped
    // between its construction and its end, so its call is still queued when it goes.
    auto gone = makeMain();
    gone.reset();
    pumpUiMessages (50);
    EXPECT_EQ (indexOf ("recoveryHook"), -1);
    // Shows that the observer was still recording, so the missing hook above is not just an empty
    // list.
    EXPECT_GE (indexOf ("engineDestroyed"), 0);
}

TEST_F (MainFixture, DefaultProjectHasItsMixerUnlessALaunchFileIsPending)
{
    {
        // The inner block ends this component before the launch file is set and the second one is
        // built.
        auto main = makeMain();
        ASSERT_NE (main->getMixerNode(), nullptr);
        EXPECT_EQ (main->getMixerNode()->name, "Mixer");
        EXPECT_EQ (main->getProject().getNodes().size(), 1u);
    }

    TempFolder folder;
    const auto launch = folder / "song.ovi";
    ASSERT_TRUE (launch.replaceWithText ("<OrvelProject/>"));
    // A global that is set only around the constructor. Left in place, it would make components
    // built by later tests start without their Mixer as well.
    pendingLaunchFile = launch;
    auto main = makeMain();
    pendingLaunchFile = juce::File();
    EXPECT_EQ (main->getMixerNode(), nullptr);
    EXPECT_TRUE (main->getProject().getNodes().empty());
}

//==============================================================================
TEST_F (MainFixture, ChangesReportedWithinOneTickMakeOneSnapshot)
{
    auto main = makeMain();
    const int before = main->getUndoHistory().getNumSnapshots();
    const int versionBefore = main->getProject().getStateVersion();

    addPattern (*main, "Pattern 1");
    // Only marks the change as pending; the snapshot waits for the next tick. The second report
    // below joins the same pending change.
    main->markProjectChanged();
    main->getProject().setTempo (133.0);
    main->markProjectChanged();
    EXPECT_EQ (main->getUndoHistory().getNumSnapshots(), before);   // nothing recorded yet

    // Called directly, so the test decides when a tick happens and does not wait for the real
    // timer.
    main->timerCallback();
    EXPECT_EQ (main->getUndoHistory().getNumSnapshots(), before + 1);
    EXPECT_FALSE (main->hasPendingChange());
    // Two reports in one tick raise the version by 1, not by 2.
    EXPECT_EQ (main->getProject().getStateVersion(), versionBefore + 1);

    // A tick without a pending change records nothing, and neither does an unchanged project.
    main->timerCallback();
    // This call records at once when something changed. Here the state equals the last snapshot,
    // so no second, identical undo step is added.
    main->markProjectModified();
    EXPECT_EQ (main->getUndoHistory().getNumSnapshots(), before + 1);
}

TEST_F (MainFixture, APendingChangeIsRecordedWithTheNextDiscreteEdit)
{
    auto main = makeMain();
    const int before = main->getUndoHistory().getNumSnapshots();

    // The tempo change is left pending on purpose: no tick comes between it and the added Pattern.
    main->getProject().setTempo (90.0);
    main->markProjectChanged();
    addPattern (*main, "Pattern 1");
    // Records the current state at once, the pending tempo included, and clears the pending mark.
    main->markProjectModified();
    EXPECT_FALSE (main->hasPendingChange());

    main->timerCallback();
    // One snapshot holds both edits. Had the pending mark survived, the tick could have recorded
    // the state a second time.
    EXPECT_EQ (main->getUndoHistory().getNumSnapshots(), before + 1);
}

TEST_F (MainFixture, TitleMarksUnsavedChangesAndLosesTheMarkWhenUndoneToTheSavedState)
{
    auto main = makeMain();
    EXPECT_EQ (main->makeWindowTitle(), "Orvel v1.3.2");
    EXPECT_FALSE (main->canUndo());

    addPattern (*main, "Pattern 1");
    main->markProjectModified();
    EXPECT_EQ (main->makeWindowTitle(), "Orvel v1.3.2 *");
    EXPECT_TRUE (main->canUndo());

    // The star depends on the state compared with the saved one, not on whether an edit ever
    // happened: undoing back to the saved state removes it, and redo brings it back.
    main->undo();
    EXPECT_EQ (main->makeWindowTitle(), "Orvel v1.3.2");
    EXPECT_EQ (main->getProject().getNodes().size(), 1u);   // the Mixer alone

    main->redo();
    EXPECT_EQ (main->makeWindowTitle(), "Orvel v1.3.2 *");
    EXPECT_EQ (main->getProject().getNodes().size(), 2u);
}

TEST_F (MainFixture, TheWindowShowsTheTitle)
{
    ASSERT_TRUE (displayAvailable());
    tolerateXErrors();
    auto main = makeMain();
    // Declared after main, so it is destroyed first and never outlives its content.
    juce::DocumentWindow window ("", juce::Colours::black, juce::DocumentWindow::allButtons, true);
    window.setContentNonOwned (main.get(), true);
    // The window was created with an empty name, so this text can only have been set by the
    // component after it became the content.
    EXPECT_EQ (window.getName(), "Orvel v1.3.2");

    addPattern (*main, "Pattern 1");
    main->markProjectModified();
    EXPECT_EQ (window.getName(), "Orvel v1.3.2 *");
    window.clearContentComponent();
}

TEST_F (MainFixture, OnlyTheWorkspacesThatExistCanBeChosen)
{
    auto main = makeMain();
    // Searches depth first and returns the first component whose title matches, or null. It is a
    // std::function because it has to call itself, which a lambda held in auto cannot do by its
    // own name.
    std::function<juce::Component* (juce::Component&, const juce::String&)> find =
        [&find] (juce::Component& parent, const juce::String& title) -> juce::Component*
    {
        for (auto* child : parent.getChildren())
        {
            if (child->getTitle() == title)
                return child;
            if (auto* found = find (*child, title))
                return found;
        }
        return nullptr;
    };
    const std::pair<const char*, bool> expected[] = {
        { "Canvas workspace", true }, { "Song workspace", true }, { "Performance workspace", true }
    };
    for (const auto& [title, enabled] : expected)
    {
        auto* button = find (*main, title);
        // Fatal, because the button is dereferenced on the next line.
        ASSERT_NE (button, nullptr) << title;
        EXPECT_EQ (button->isEnabled(), enabled) << title;
    }
}

TEST_F (MainFixture, AFailedAudioDeviceIsReportedOnce)
{
    // With no device types to open, the engine host fails at once; the constructor keeps that to a
    // flag, and the first tick turns it into a status text.
    auto main = std::make_unique<MainComponent> (noDeviceTypes());
    ASSERT_TRUE (main->getEngineHost().isAudioInitFailed());
    EXPECT_FALSE (main->getStatusText().startsWith ("Audio init failed")) << "reported by the timer, not at start";

    main->timerCallback();
    EXPECT_EQ (main->getStatusText(), "Audio init failed (all backends failed)  -  open File > Audio Settings");
    EXPECT_EQ (main->getCpuText(), "CPU 0%");

    // Overwrites the report so that a second one would show: the next tick must leave this text
    // alone.
    main->setStatusText ("Something else");
    main->timerCallback();
    EXPECT_EQ (main->getStatusText(), "Something else");
}

TEST_F (MainFixture, AWorkingDeviceReportsNoFailure)
{
    auto main = makeMain();
    ASSERT_FALSE (main->getEngineHost().isAudioInitFailed());
    // The text depends on the machine's MIDI outputs, so the test compares it with itself and not
    // with a fixed string.
    const auto atStart = main->getStatusText();   // the MIDI output found at start-up
    main->timerCallback();
    EXPECT_EQ (main->getStatusText(), atStart);
}

//==============================================================================
TEST_F (MainFixture, NewNodeNamesTakeTheLowestUnusedNumber)
{
    struct Case
    {
        std::vector<juce::String> existing;
        juce::String base, expected;
    };
    // Numbers are tried upwards from 1 and the first free one is taken. With Pattern 1 and Pattern
    // 3 present, 1 is taken and 2 is free, so the gap is filled. Whole names are compared, so
    // "Patterns" and "Pattern 10" block neither 1 nor 2.
    const Case cases[] = {
        { {}, "Pattern", "Pattern 1" },
        { { "Pattern 1", "Pattern 3", "Patterns" }, "Pattern", "Pattern 2" },
        { { "Pattern 1", "Pattern 3" }, "Pattern", "Pattern 2" },
        { { "Pattern 1", "Pattern 2" }, "Pattern", "Pattern 3" },
        { { "Pattern 2" }, "Pattern", "Pattern 1" },
        { { "pattern 1" }, "Pattern", "Pattern 1" },                 // case-sensitive
        { { "Waveform 1", "Waveform 2" }, "Pattern", "Pattern 1" },  // other bases do not count
        { { "Pattern 1", "Pattern 10" }, "Pattern", "Pattern 2" },
    };

    for (const auto& c : cases)
    {
        // A new component for each case, so the names of one case do not count in the next.
        auto main = makeMain();
        for (const auto& name : c.existing)
            addPattern (*main, name);
        EXPECT_EQ (main->makeNodeName (c.base), c.expected) << "with " << c.existing.size() << " named nodes";
    }
}

TEST_F (MainFixture, NewNodesCascadeWithoutASelection)
{
    auto main = makeMain();   // the Mixer: 1 node
    addPattern (*main, "Pattern 1");
    addPattern (*main, "Pattern 2");
    // The canvas shows its origin, so the cascade's place is in view (and no box covers it).
    ASSERT_TRUE (main->getCanvas()->setViewState ({}, 1.0f));
    // The expected place is for a project of three nodes, the Mixer and two Patterns, with nothing
    // selected.
    EXPECT_EQ (main->getPositionForNewNode(), juce::Point<float> (160.0f, 210.0f));
}

//==============================================================================
TEST_F (MainFixture, OpeningAProjectSetsFileSavedStateAndTitle)
{
    TempFolder folder;
    const auto file = folder / "Night Drive.ovi";
    {
        // The file is written by a component that is gone before the second one is built, so
        // whatever the second one shows has come from the file.
        auto source = makeMain();
        addPattern (*source, "Pattern 1");
        ASSERT_TRUE (source->getProject().saveToFile (file));
    }

    auto main = makeMain();
    ASSERT_TRUE (main->loadProject (file));
    EXPECT_EQ (main->getCurrentProjectFile(), file);
    // The title takes the file's name without its extension, and has no star because the loaded
    // state counts as the saved one.
    EXPECT_EQ (main->makeWindowTitle(), "Orvel v1.3.2 - Night Drive");
    EXPECT_FALSE (main->canUndo());
    // The Mixer and the Pattern from the file. The Mixer that the component started with has been
    // replaced, not kept beside them.
    EXPECT_EQ (main->getProject().getNodes().size(), 2u);
    EXPECT_NE (main->getMixerNode(), nullptr);
}

TEST_F (MainFixture, AProjectThatFailsToOpenPutsTheErrorIntoTheStatusLine)
{
    TempFolder folder;
    const auto broken = folder / "broken.ovi";
    ASSERT_TRUE (broken.replaceWithText ("this is not XML"));

    auto main = makeMain();
    EXPECT_FALSE (main->loadProject (broken));
    EXPECT_EQ (main->getStatusText(), "Not a loadable Orvel project: broken.ovi");
    // A failed load leaves the current file unset, so the title does not take the name of a
    // project that was never opened.
    EXPECT_EQ (main->getCurrentProjectFile(), juce::File());
    EXPECT_FALSE (main->makeWindowTitle().contains ("broken"));
}

TEST_F (MainFixture, ThePromptContinuesAtOnceOnlyWithoutUnsavedChanges)
{
    auto main = makeMain();
    int continued = 0;
    // Nothing is unsaved yet, so the callback runs inside this call, with no question and no
    // message loop.
    main->promptToSaveIfDirty ([&continued] { ++continued; });
    EXPECT_EQ (continued, 1);

    addPattern (*main, "Pattern 1");
    main->markProjectModified();
    // Now the question is shown and the call returns without running the callback.
    main->promptToSaveIfDirty ([&continued] { ++continued; });
    EXPECT_EQ (continued, 1);   // waits for the answer
    // Closes the question without choosing an answer; the pump below delivers the dismissal. The
    // count has to stay at 1, because going on here would throw the unsaved Pattern away.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pumpUiMessages (20);
    EXPECT_EQ (continued, 1);   // dismissed: no discard
}

//==============================================================================
TEST_F (MainFixture, UndoRedoPlayAndStopFromSynthesizedKeys)
{
    ASSERT_TRUE (displayAvailable());
    tolerateXErrors();
    auto main = makeMain();
    juce::DocumentWindow window ("", juce::Colours::black, juce::DocumentWindow::allButtons, true);
    window.setContentNonOwned (main.get(), true);
    // The window passes keys that no child used to its listeners; this is how the shortcuts reach
    // the component.
    window.addKeyListener (main.get());
    window.setVisible (true);

    addPattern (*main, "Pattern 1");
    main->markProjectModified();
    ASSERT_EQ (main->getProject().getNodes().size(), 2u);

    // The platform's command key, which is Ctrl on Linux.
    const auto ctrl = juce::ModifierKeys::commandModifier;
    EXPECT_TRUE (pressKey (window, juce::KeyPress ('z', ctrl, 0)));
    EXPECT_EQ (main->getProject().getNodes().size(), 1u);
    EXPECT_EQ (window.getName(), "Orvel v1.3.2");

    EXPECT_TRUE (pressKey (window, juce::KeyPress ('z', ctrl | juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (main->getProject().getNodes().size(), 2u);
    EXPECT_EQ (window.getName(), "Orvel v1.3.2 *");

    // The same key starts and stops: the first press plays, and the second stops because the
    // project is playing.
    EXPECT_TRUE (pressKey (window, juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_TRUE (main->getProject().isPlaying());
    EXPECT_TRUE (pressKey (window, juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_FALSE (main->getProject().isPlaying());

    // An unbound key is not used.
    EXPECT_FALSE (main->keyPressed (juce::KeyPress ('q', ctrl | juce::ModifierKeys::altModifier, 0)));

    // The window keeps a plain pointer to its listener and to its content, so both are taken out
    // before either object goes.
    window.removeKeyListener (main.get());
    window.clearContentComponent();
}

//==============================================================================
/** The main component in a window that hands it the keys no child used, as the application's does. */
struct KeyedWindow : public MainFixture
{
    // Declared before window, so that even without closeWindow the window would be destroyed
    // first.
    std::unique_ptr<MainComponent> main;
    std::unique_ptr<juce::DocumentWindow> window;

    void SetUp() override
    {
        // Runs first so that the observer is in place when makeMain builds the component.
        MainFixture::SetUp();
        ASSERT_TRUE (displayAvailable());
        tolerateXErrors();
        main = makeMain();
        main->setSize (1600, 1000);
        window = std::make_unique<juce::DocumentWindow> ("", juce::Colours::black, juce::DocumentWindow::allButtons, true);
        window->setContentNonOwned (main.get(), true);
        window->addKeyListener (main.get());
        window->setVisible (true);
        // The window takes the keyboard focus once the X server shows it.
        ASSERT_TRUE (focusOn (*main->getCanvas()));
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        // The window goes before the base class removes the observer, so the destruction steps are
        // still reported to a living fixture.
        closeWindow();
        MainFixture::TearDown();
    }

    // Can be called twice: a test may close the window itself, and TearDown then finds it empty
    // and returns. The order matters, since the window refers to main both as its listener and as
    // its content.
    void closeWindow()
    {
        if (window == nullptr)
            return;
        window->removeKeyListener (main.get());
        window->clearContentComponent();
        window.reset();
        main.reset();
    }

    static bool focusOn (juce::Component& child)
    {
        // Until the X server has mapped the window, a request for the focus is refused.
        return pumpUntil ([&child]
                          {
                              // Asked again on every poll, because a refused request is not
                              // remembered.
                              child.grabKeyboardFocus();
                              // The false argument asks for the focus on this very component; a
                              // focused child inside it does not count.
                              return child.hasKeyboardFocus (false);
                          },
                          20000);
    }

    NodeComponent* boxOf (CompositionNode* node) const { return main->getCanvas()->findComponentForNode (node); }

    /** A Pattern added to the project and shown on the canvas; its box. */
    NodeComponent* addShownPattern (const juce::String& name)
    {
        // addPattern changes only the project, so the canvas has to be refreshed before the node
        // has a box to return.
        auto* node = addPattern (*main, name);
        main->refreshCanvas();
        return boxOf (node);
    }
};

TEST_F (KeyedWindow, CanvasSceneAndTransportKeysActWhateverChildHasTheFocus)
{
    auto& project = main->getProject();
    auto& scenes = project.getSceneManager();
    auto* canvas = main->getCanvas();
    // Without its timer thread the clock does not run on by itself, so beats and bar lines do not
    // pass while messages are pumped.
    project.getClock().setUsesTimerThread (false);
    auto* pattern = addPattern (*main, "Keys");
    ASSERT_NE (project.loadInternalPluginAsNode ("tidwel"), nullptr);   // something the Pattern can feed
    // Gives the Escape case a group to enter. With the Mixer, the Pattern and the plugin it makes
    // 4 nodes, the number the Delete case expects once its extra node is gone again.
    auto group = std::make_unique<GroupNode>();
    group->name = "Group 1";
    const auto groupId = project.addNode (std::move (group))->getId().toString();
    main->refreshCanvas();
    // Looks the box up on every use, since the Delete case refreshes the canvas between uses.
    const auto selectPattern = [&] { canvas->selectOnly (boxOf (pattern)); };
    const auto ctrl = juce::ModifierKeys::commandModifier;

    // The before function sets the scene up so that the key has something visible to change; acted
    // then reads the result right after the key press.
    struct Case
    {
        const char* what;
        juce::KeyPress key;
        std::function<void()> before;
        std::function<bool()> acted;
    };
    // The order counts: "Space stops" needs the playback that the case above it started. Scene
    // keys count from 1 and slots from 0, so Ctrl+Shift+2 fills slot 1. In the recording case a
    // count-in is switched on, and a beat of at least 0 shows that Space starts without one. For
    // C, dismissing the menus returns true only if one was open.
    const Case cases[] = {
        { "D offers the selected node's cables", juce::KeyPress ('d'),
          [&] { selectPattern(); main->setStatusText ({}); },
          [&] { return main->getStatusText() == "No connections"; } },
        { "C offers the targets", juce::KeyPress ('c'), selectPattern,
          [] { return juce::PopupMenu::dismissAllActiveMenus(); } },
        { "Ctrl+Shift+2 saves scene 2", juce::KeyPress ('2', ctrl | juce::ModifierKeys::shiftModifier, 0),
          [&] { scenes.clearScene (1); },
          [&] { return scenes.hasScene (1); } },
        { "Ctrl+1 recalls scene 1", juce::KeyPress ('1', ctrl, 0),
          [&] { scenes.saveScene (0, project); scenes.saveScene (1, project); },
          [&] { return scenes.getActiveSceneIndex() == 0; } },
        { "Space plays at once while recording is armed", juce::KeyPress (juce::KeyPress::spaceKey),
          [&] { main->getLiveInput().setCountInEnabled (true); main->getLiveInput().armRecord (pattern); },
          [&] { return project.isPlaying() && project.getClock().getBeat() >= 0.0; } },
        { "Space stops", juce::KeyPress (juce::KeyPress::spaceKey), [] {},
          [&] { return ! project.isPlaying(); } },
        { "End is panic", juce::KeyPress (juce::KeyPress::endKey),
          [&] { main->setStatusText ({}); },
          [&] { return main->getStatusText() == "Panic  -  transport stopped, all notes off"; } },
        { "Delete deletes the selected node", juce::KeyPress (juce::KeyPress::deleteKey),
          [&] { canvas->selectOnly (addShownPattern ("Doomed")); },
          [&] { return project.getNodes().size() == 4; } },
        { "Escape leaves the group view", juce::KeyPress (juce::KeyPress::escapeKey),
          [&] { canvas->enterGroupView (groupId); },
          [&] { return canvas->getViewedGroupId().isEmpty(); } },
    };

    // A toolbar button the user clicked, a choice box and the canvas itself.
    juce::Component* holders[] = { &main->getToolbar().getPanicButton(), &main->getToolbar().getKeyRootBox(), canvas };
    ASSERT_TRUE (clickComponent (*holders[0]));
    // Runs the 9 cases for each of the 3 holders, 27 key presses in all, so every case has to
    // leave the project fit for the next round.
    for (auto* holder : holders)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.what) + " with the focus on a " + typeid (*holder).name());
            c.before();
            // Comes after the setup, because selecting a node or entering a group may move the
            // focus.
            ASSERT_TRUE (focusOn (*holder));
            EXPECT_TRUE (pressKey (*window, c.key));
            EXPECT_TRUE (c.acted());
        }
    // The last round leaves the Pattern armed for recording, so that is undone before the window
    // closes.
    main->getLiveInput().disarmRecord();
}

TEST_F (KeyedWindow, SceneKeysRecallWithTheStripsFadeAndSaveWithTheFocusOnTheToolbar)
{
    auto& project = main->getProject();
    auto& scenes = project.getSceneManager();
    auto* strip = main->getScenePanel();
    ASSERT_NE (strip, nullptr);
    EXPECT_TRUE (main->getSceneRowArea().contains (strip->getBounds()));
    project.getClock().setUsesTimerThread (false);
    addPattern (*main, "Keys");
    // Slots 2 and 0 are filled and slot 4 stays empty; the Ctrl+5 case relies on that.
    scenes.saveScene (2, project);
    scenes.saveScene (0, project);
    const auto ctrl = juce::ModifierKeys::commandModifier;
    auto& toolbarButton = main->getToolbar().getPanicButton();
    ASSERT_TRUE (clickComponent (toolbarButton));
    // A recall with a fade waits for the bar line only during playback. With the clock standing
    // still that line never comes, so the waiting slot can be checked.
    project.startPlayback();

    struct Case
    {
        const char* what;
        // The item chosen in the strip's fade box: 1 is Instant and 4 is 4 beats.
        int fadeId;
        juce::KeyPress key;
        std::function<bool()> acted;
    };
    // Each case builds on the one before. Ctrl+3 makes slot 2 active; Ctrl+1 then leaves it active
    // with slot 0 waiting; Ctrl+5 finds slot 4 empty and must disturb neither; Ctrl+Shift+5
    // finally fills that slot and names it Scene 5.
    const Case cases[] = {
        { "Ctrl+3 with Instant recalls at once", 1, juce::KeyPress ('3', ctrl, 0),
          [&] { return scenes.getActiveSceneIndex() == 2 && scenes.getPendingSlot() < 0; } },
        { "Ctrl+1 with 4 beats waits for the bar line", 4, juce::KeyPress ('1', ctrl, 0),
          [&] { return scenes.getActiveSceneIndex() == 2 && scenes.getPendingSlot() == 0; } },
        { "Ctrl+5 on an empty slot recalls nothing", 1, juce::KeyPress ('5', ctrl, 0),
          [&] { return scenes.getActiveSceneIndex() == 2 && scenes.getPendingSlot() == 0 && ! scenes.hasScene (4); } },
        { "Ctrl+Shift+5 saves scene 5", 1, juce::KeyPress ('5', ctrl | juce::ModifierKeys::shiftModifier, 0),
          [&] { return scenes.hasScene (4) && scenes.getScene (4).name == "Scene 5"; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Sent synchronously, so that the strip has taken in the new fade before the key is
        // pressed.
        strip->fadeBox.setSelectedId (c.fadeId, juce::sendNotificationSync);
        ASSERT_TRUE (focusOn (toolbarButton));
        EXPECT_TRUE (pressKey (*window, c.key));
        EXPECT_TRUE (c.acted());
    }
    project.stopPlayback();
}

TEST_F (KeyedWindow, ASceneRecallRebindsTheShownEditorAndAFadeRefusedForANewNodeSaysSo)
{
    auto& project = main->getProject();
    auto& scenes = project.getSceneManager();
    auto* strip = main->getScenePanel();
    project.getClock().setUsesTimerThread (false);
    // The project returns the general node type; the cast is exact because the node was created as
    // a LiveCode on the same line.
    auto* liveCode = static_cast<LiveCode*> (project.addNode (std::make_unique<LiveCode>()));
    main->refreshCanvas();
    scenes.saveScene (0, project);   // transpose 0

    // Moves the parameter away from the captured 0, so the recall has something to bring back. The
    // editor is opened afterwards and so first shows 7.
    liveCode->setParameterValue ("transpose", 7.0f);
    main->showEditorForNode (liveCode);
    auto* editor = dynamic_cast<LiveCodeEditorPanel*> (main->getEditorPanel());
    ASSERT_NE (editor, nullptr);
    ASSERT_EQ (editor->knobs[1].slider.getValue(), 7.0);

    strip->fadeBox.setSelectedId (1, juce::sendNotificationSync);
    // With Instant chosen and playback stopped, the recall has taken effect when this returns, so
    // the parameter and the knob can be read at once.
    strip->recallSlot (0);
    EXPECT_FLOAT_EQ (liveCode->findParameter ("transpose")->getValue(), 0.0f);
    EXPECT_EQ (editor->knobs[1].slider.getValue(), 0.0) << "the shown editor read its node again";

    // A node added since the capture: the fade cannot run, the scene lands at once at the bar line.
    addPattern (*main, "Late");
    // Emptied so that the message checked at the end can only come from the recall below.
    main->setStatusText ({});
    strip->fadeBox.setSelectedId (4, juce::sendNotificationSync);
    project.startPlayback();
    strip->recallSlot (0);
    // Even a recall whose fade cannot run is held until the bar line while the project plays.
    EXPECT_EQ (scenes.getPendingSlot(), 0);
    // Moves the clock by hand, far enough to cross the next bar line. The waiting recall is then
    // carried out through the message loop, so the test pumps until the slot is cleared.
    project.getClock().advanceByMilliseconds (2500.0);
    EXPECT_TRUE (pumpUntil ([&] { return scenes.getPendingSlot() < 0; }, 5000));
    // No fade is running although 4 beats were chosen: the scene was applied in one step, and the
    // status line gives the reason.
    EXPECT_FALSE (scenes.isCrossfading());
    EXPECT_EQ (main->getStatusText(), "Scene recalled (instant - topology changed)");
    project.stopPlayback();
}

TEST_F (KeyedWindow, AShortcutOfAMenuItemActsExactlyWhenTheItemIsEnabled)
{
    auto* canvas = main->getCanvas();
    // Two nodes are selected, so that the selection is never the reason for an item being
    // disabled.
    canvas->selectOnly (addShownPattern ("One"));
    canvas->addToSelection (addShownPattern ("Two"));
    ASSERT_EQ (canvas->getSelectedBoxes().size(), 2u);

    using Later = OrvelMenuModel::LaterOperations;
    struct Case
    {
        const char* command;
        int menu, item;
        // A pointer to a member of the operations, which lets one loop empty and fill each
        // operation in turn.
        std::function<void()> Later::*operation;
    };
    const Case cases[] = {
        { "cut", 1, OrvelMenuModel::cutId, &Later::cut },
        { "copy", 1, OrvelMenuModel::copyId, &Later::copy },
        { "paste", 1, OrvelMenuModel::pasteId, &Later::paste },
        { "groupNodes", 1, OrvelMenuModel::groupId, &Later::groupSelection },
        { "togglePerformance", 2, OrvelMenuModel::performanceViewId, &Later::performanceView },
        { "toggleArrangement", 2, OrvelMenuModel::arrangementViewId, &Later::arrangementView },
    };
    auto& model = main->getMenuModel();
    const auto names = model.getMenuBarNames();
    // Builds the menu anew on every call, so the answer reflects the operation as it is set at
    // that moment. An item without a shortcut text counts as not enabled here.
    const auto itemEnabled = [&] (const Case& c)
    {
        const auto item = findMenuItem (model.getMenuForIndex (c.menu, names[c.menu]), c.item);
        return item.has_value() && item->enabled && item->shortcut.isNotEmpty();
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.command);
        const auto key = main->getShortcutManager().getKeyPressForCommand (c.command);
        // Without a valid key the presses below would prove nothing.
        ASSERT_TRUE (key.isValid());
        int runs = 0;
        // Operations the window provides itself (the clipboard's) are taken away for the check.
        const auto provided = model.later.*c.operation;
        model.later.*c.operation = nullptr;
        EXPECT_FALSE (itemEnabled (c));
        // With nothing to run, the key must be reported as unused and not swallowed.
        EXPECT_FALSE (pressKey (*window, key));

        // The counter shows that the key runs this very operation, and runs it once.
        model.later.*c.operation = [&runs] { ++runs; };
        EXPECT_TRUE (itemEnabled (c));
        EXPECT_TRUE (pressKey (*window, key));
        EXPECT_EQ (runs, 1);
        model.later.*c.operation = provided;
    }
}

/** The open "MIDI Settings" dialog's panel, or null. */
static MidiSettingsPanel* findMidiSettings()
{
    // Goes through all top-level windows and takes the first that is both a dialog and has this
    // title, so other open windows are passed over. Null means no such dialog is open.
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* d = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i));
            d != nullptr && d->getName() == "MIDI Settings")
            return findChild<MidiSettingsPanel> (*d, [] (MidiSettingsPanel&) { return true; });
    return nullptr;
}

// File > "MIDI Settings..." is offered, Ctrl+. opens the dialog wherever the focus is, a binding
// removed there marks the project modified, and the dialog goes with the main window.
TEST_F (KeyedWindow, MidiSettingsOpensFromTheMenuAndCtrlDotAndGoesWithTheWindow)
{
    auto& model = main->getMenuModel();
    // Menu 0 is the first on the menu bar.
    const auto item = findMenuItem (model.getMenuForIndex (0, model.getMenuBarNames()[0]), OrvelMenuModel::midiSettingsId);
    ASSERT_TRUE (item.has_value());
    EXPECT_TRUE (item->enabled);
    EXPECT_EQ (item->text, "MIDI Settings...");

    const auto key = main->getShortcutManager().getKeyPressForCommand ("midiSettings");
    EXPECT_EQ (key, juce::KeyPress ('.', juce::ModifierKeys::commandModifier, 0));

    juce::Component* holders[] = { &main->getToolbar().getPanicButton(), &main->getToolbar().getKeyRootBox(), main->getCanvas() };
    for (auto* holder : holders)
    {
        SCOPED_TRACE (typeid (*holder).name());
        ASSERT_TRUE (focusOn (*holder));
        EXPECT_TRUE (pressKey (*window, key));
        EXPECT_TRUE (pumpUntil ([] { return findMidiSettings() != nullptr; }, 5000));
        // Closes the dialog through the component's own tracking, so the next round starts without
        // one and cannot mistake the old dialog for a new one.
        main->deleteTrackedDialogs();
        EXPECT_TRUE (pumpUntil ([] { return findMidiSettings() == nullptr; }, 5000));
    }

    auto& learn = main->getMidiLearnManager();
    // Added before the dialog opens, so that its list has a row 0 to click.
    learn.addBinding ({ 74, 0, "param", "x", "Cutoff", {} });
    // Runs the operation behind the menu item directly; the dialog is there when it returns, so no
    // pump is needed before looking for it.
    main->getMenuModel().later.midiSettings();
    auto* panel = findMidiSettings();
    ASSERT_NE (panel, nullptr);
    const int versionBefore = main->getProject().getStateVersion();
    // The true argument gives the row's place relative to the list itself, which is the space the
    // mouse events below use.
    const auto row = panel->bindingList.getRowPosition (0, true);
    ASSERT_FALSE (row.isEmpty());
    // A point 16 pixels inside the row's right edge at half its height: a row that ends at 400 is
    // clicked at 384.
    const juce::Point<float> bin ((float) row.getRight() - 16.0f, (float) row.getCentreY());
    startNewClickSequence();
    // A click in three steps: the pointer arrives without a button, the left button goes down, and
    // it comes up again.
    sendMouseEvent (panel->bindingList, bin, {});
    sendMouseEvent (panel->bindingList, bin, juce::ModifierKeys::leftButtonModifier);
    sendMouseEvent (panel->bindingList, bin, {});
    EXPECT_TRUE (learn.getBindings().empty());
    // Removing a binding counts as a project change, so the version rises and the removal can be
    // undone.
    EXPECT_GT (main->getProject().getStateVersion(), versionBefore);
    EXPECT_TRUE (main->canUndo());

    // Becomes null when the dialog is deleted; the plain panel pointer could not be checked after
    // that.
    juce::Component::SafePointer<juce::Component> dialog (panel->getTopLevelComponent());
    // TearDown calls this again later and finds nothing left to do.
    closeWindow();
    EXPECT_EQ (dialog.getComponent(), nullptr);
}

TEST_F (KeyedWindow, GroupSelectionInTheCanvasMenuActsOnlyWhereGroupingIsProvided)
{
    auto* canvas = main->getCanvas();
    canvas->selectOnly (addShownPattern ("One"));
    canvas->addToSelection (addShownPattern ("Two"));

    auto& later = main->getMenuModel().later;
    // Three answers: empty when the menu has no such item, false when it is shown but disabled,
    // true when it can be used. That keeps "missing" apart from "disabled".
    const auto offered = [&]
    {
        const auto item = findMenuItem (main->buildCanvasCatalogue ({}), NodeCatalogue::groupSelectionId);
        return item.has_value() ? std::optional<bool> (item->enabled) : std::nullopt;
    };
    EXPECT_EQ (offered(), std::optional<bool> (true)) << "the window groups by itself";
    // The window's own grouping is taken away for the check.
    later.groupSelection = nullptr;
    EXPECT_EQ (offered(), std::optional<bool> (false)) << "shown, and disabled while nothing groups";

    int grouped = 0;
    later.groupSelection = [&grouped] { ++grouped; };
    EXPECT_EQ (offered(), std::optional<bool> (true));
    // First way to the operation, through the canvas menu's item; the shortcut below is the
    // second. Both run the same function, so the counter goes from 1 to 2.
    main->addNodeFromCatalogue ({}, {}, NodeCatalogue::groupSelectionId);
    EXPECT_EQ (grouped, 1);
    EXPECT_TRUE (pressKey (*window, juce::KeyPress ('g', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ (grouped, 2);
    // The function writes to a local variable, so it must not stay in the model after the test
    // returns.
    later.groupSelection = nullptr;
}

//==============================================================================
TEST (CmdClickReset, ResetsASliderOnlyForASingleCommandClickWithTheLeftButton)
{
    juce::Slider slider;
    slider.setRange (0.0, 1.0);
    // The value a reset returns to; the listener needs no default of its own.
    slider.setDoubleClickReturnValue (true, 0.25);
    // Nested one inside the other below the slider, at depths 1, 2 and 3, to find how far up the
    // search for a slider goes. Being declared after the slider, they are destroyed before it.
    juce::Component inner, innermost, tooDeep;
    slider.addChildComponent (inner);
    inner.addChildComponent (innermost);
    innermost.addChildComponent (tooDeep);

    int notifications = 0;
    slider.onValueChange = [&notifications] { ++notifications; };

    const auto left = juce::ModifierKeys::leftButtonModifier;
    const auto cmd = juce::ModifierKeys::commandModifier;
    struct Case
    {
        juce::Component* target;
        int mods, clicks;
        bool isMouse, resets;
    };
    // A reset needs the Command key, the left button, a single click and a mouse, all at once;
    // Shift and Alt held as well do not prevent it. A click on a component two levels below the
    // slider still finds it, one three levels below does not, and a null target gives false.
    const Case cases[] = {
        { &slider, cmd | left, 1, true, true },
        { &innermost, cmd | left | juce::ModifierKeys::shiftModifier | juce::ModifierKeys::altModifier, 1, true, true },
        { &tooDeep, cmd | left, 1, true, false },          // three levels below the slider
        { &slider, cmd | juce::ModifierKeys::rightButtonModifier, 1, true, false },
        { &slider, cmd | left, 2, true, false },           // double click
        { &slider, left, 1, true, false },                 // no Command
        { &slider, cmd | left, 1, false, false },          // touch or pen
        { nullptr, cmd | left, 1, true, false },
    };

    for (const auto& c : cases)
    {
        // Every case starts from 0.8 without a notification, so the counter shows only what the
        // reset sends: one notification for a change and none otherwise.
        slider.setValue (0.8, juce::dontSendNotification);
        notifications = 0;
        EXPECT_EQ (CmdClickResetListener::resetFor (c.target, juce::ModifierKeys (c.mods), c.clicks, c.isMouse), c.resets);
        EXPECT_DOUBLE_EQ (slider.getValue(), c.resets ? 0.25 : 0.8);
        EXPECT_EQ (notifications, c.resets ? 1 : 0);
    }

    // Already at its default: nothing changes and nothing is notified.
    slider.setValue (0.25, juce::dontSendNotification);
    notifications = 0;
    EXPECT_FALSE (CmdClickResetListener::resetFor (&slider, juce::ModifierKeys (cmd | left), 1, true));
    EXPECT_EQ (notifications, 0);
}

TEST_F (MainFixture, CommandClickResetsSlidersInTheMainWindowAndInTheWindowsOpenedFromIt)
{
    ASSERT_TRUE (displayAvailable());
    tolerateXErrors();
    auto main = makeMain();
    juce::DocumentWindow window ("", juce::Colours::black, juce::DocumentWindow::allButtons, true);
    // Detached by the window's destructor, which runs before main's because the window was
    // declared later.
    window.setContentNonOwned (main.get(), true);
    window.setVisible (true);

    const auto makeSlider = []
    {
        // Without a text box the track fills the component, so a click at the centre stands for
        // the middle of the range, about 0.5.
        auto slider = std::make_unique<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        slider->setRange (0.0, 1.0);
        slider->setDoubleClickReturnValue (true, 0.25);
        slider->setSize (200, 30);
        return slider;
    };

    // Each place opens a slider with a default of its own and gives a way to close it again:
    // inside the main window, in a dialog and in a call-out, the last two windows of their own.
    struct Opened
    {
        juce::Slider* slider = nullptr;
        std::function<void()> close;
    };
    struct Case
    {
        const char* where;
        std::function<Opened()> open;
    };
    const Case cases[] = {
        { "main window", [&]
          {
              // Released because adding a child does not pass on its ownership; the close function
              // deletes the slider, which also takes it out of main.
              auto* slider = makeSlider().release();
              slider->setTopLeftPosition (200, 200);
              main->addAndMakeVisible (slider);
              return Opened { slider, [slider] { delete slider; } };
          } },
        { "dialog", [&]
          {
              auto slider = makeSlider();
              auto* shown = slider.get();
              // Guards the deletion in the close function: if the dialog has gone by itself, the
              // pointer is null and deleting it does nothing.
              juce::Component::SafePointer<juce::DialogWindow> dialog (
                  launchScaledDialog (*main, "Slider", juce::Colours::black, std::move (slider), false, true));
              return Opened { shown, [dialog] { delete dialog.getComponent(); } };
          } },
        { "call-out", [&]
          {
              auto slider = makeSlider();
              auto* shown = slider.get();
              // The slider moves into the call-out, which owns it from here on; the plain pointer
              // taken above stays usable only while the box is open.
              juce::Component::SafePointer<juce::CallOutBox> box (&launchScaledCallOut (std::move (slider), { 300, 300, 20, 20 }, *main));
              return Opened { shown, [box]
                              {
                                  if (box != nullptr)
                                      box->dismiss(); // the box belongs to its modal callback
                                  // Dismissing only starts the closing. The box is deleted through
                                  // a posted message, so the next case waits until it is really
                                  // gone.
                                  pumpPostedMessagesUntil ([box] { return box == nullptr; }, std::chrono::seconds (10));
                              } };
          } },
    };
    const auto left = juce::ModifierKeys::leftButtonModifier;
    const auto cmd = juce::ModifierKeys::commandModifier;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.where);
        const auto opened = c.open();
        auto& slider = *opened.slider;
        // A dialog or call-out may not be on the screen yet when its opening call returns, and the
        // click needs a slider that is showing.
        EXPECT_TRUE (pumpPostedMessagesUntil ([&] { return slider.isShowing(); }, std::chrono::seconds (10)));
        const auto centre = slider.getLocalBounds().toFloat().getCentre();

        // A plain click moves the slider to the pointer; a Command-click returns it to its default.
        slider.setValue (0.9, juce::dontSendNotification);
        // Starts a fresh count of clicks. Otherwise two quick clicks on one spot could pass for a
        // double click, which also returns a slider to its default and would hide what is being
        // tested.
        startNewClickSequence();
        // Shift held together with the button does not reset: the slider jumps from 0.9 to the
        // pointer, near 0.5, and not to 0.25.
        ASSERT_TRUE (sendMouseEvent (slider, centre, juce::ModifierKeys (left | juce::ModifierKeys::shiftModifier)));
        ASSERT_TRUE (sendMouseEvent (slider, centre, {}));
        EXPECT_NEAR (slider.getValue(), 0.5, 0.05);
        // Moved away again, so the 0.25 below can only come from the Command-click.
        slider.setValue (0.9, juce::dontSendNotification);
        startNewClickSequence();
        ASSERT_TRUE (sendMouseEvent (slider, centre, juce::ModifierKeys (left | cmd)));
        ASSERT_TRUE (sendMouseEvent (slider, centre, {}));
        EXPECT_DOUBLE_EQ (slider.getValue(), 0.25);
        opened.close();
    }
    // The synthetic events leave their modifiers in a static member, which is cleared so that
    // later tests do not start with Command held.
    juce::ModifierKeys::currentModifiers = {};
}

TEST (DialogOwnerTracking, ForgetsClosedDialogsAndDeletesTheRest)
{
    // Has to be both a component, so that it can be a parent, and an owner, so that findFor
    // recognises it on the way up from a child.
    struct Owner : public juce::Component, public DialogOwner
    {
    } owner;
    juce::Component child;
    owner.addChildComponent (child);
    EXPECT_EQ (DialogOwner::findFor (&child), &owner);
    EXPECT_EQ (DialogOwner::findFor (nullptr), nullptr);

    auto* first = new juce::Component();
    auto* second = new juce::Component();
    // Tells afterwards whether the owner really deleted the second dialog, without touching freed
    // memory.
    juce::Component::SafePointer<juce::Component> secondRef (second);
    owner.trackDialog (first);
    owner.trackDialog (second);
    delete first;   // closed by itself
    // Tracking a dialog first drops the references whose dialogs are gone. The deleted first one
    // disappears and the null one is added, which leaves 2.
    owner.trackDialog (nullptr);
    EXPECT_EQ (owner.getNumTrackedReferences(), 2);   // second and the empty one

    // Deletes what is still open, passes over the empty reference and leaves the list empty.
    owner.deleteTrackedDialogs();
    EXPECT_EQ (secondRef.getComponent(), nullptr);
    EXPECT_EQ (owner.getNumTrackedReferences(), 0);
}

TEST_F (MainFixture, TheTransportBarFillsTheBottomRowAndControlsTheProject)
{
    auto main = makeMain();
    main->setSize (1600, 1000);
    auto* transport = main->getTransportPanel();
    ASSERT_NE (transport, nullptr);
    EXPECT_TRUE (transport->isVisible());
    EXPECT_EQ (transport->getParentComponent(), main.get());
    // The bar spans the full width and ends at the bottom edge; its top is the window height of
    // 1000 less the bar's own height.
    EXPECT_EQ (transport->getBounds(), juce::Rectangle<int> (0, 1000 - MainComponent::transportHeight, 1600, MainComponent::transportHeight));

    // triggerClick only posts the click, so the button acts during the pump that follows.
    transport->playButton.triggerClick();
    pumpUiMessages (20);
    EXPECT_TRUE (main->getProject().isPlaying());
    transport->stopButton.triggerClick();
    pumpUiMessages (20);
    EXPECT_FALSE (main->getProject().isPlaying());
}

TEST_F (MainFixture, UiScaleIsClampedStoredAndApplied)
{
    auto main = makeMain();
    // 3.0 is cut to the upper limit of 2.0. The clamped value, not the requested one, has to
    // arrive in all three places: the component, the global default and the stored property.
    main->setUiScale (false, 3.0f);
    EXPECT_FLOAT_EQ (main->getUiScale(), 2.0f);
    EXPECT_FLOAT_EQ (defaultUIScale, 2.0f);
    EXPECT_FLOAT_EQ (static_cast<float> (main->getProperties()[uiScaleProperty]), 2.0f);
    EXPECT_FALSE (main->getTransform().isIdentity());

    // So close to 1 that the component is left without any transform.
    main->setUiScale (false, 1.005f);
    EXPECT_TRUE (main->getTransform().isIdentity());
    // Cut to the lower limit of 0.5.
    main->setUiScale (false, 0.1f);
    EXPECT_FLOAT_EQ (main->getUiScale(), 0.5f);
    // The default scale is global, so it goes back to 1 for the tests that follow.
    main->setUiScale (false, 1.0f);
}

//==============================================================================
TEST_F (MainFixture, LiveMidiAndOscReachTheProjectsModulationSources)
{
    auto main = makeMain();
    auto& matrix = main->getProject().getModulationMatrix();
    // The matrix owns the sources; the pointers kept here are for looking at them. The casts are
    // checked together below before any of them is used.
    auto* learner = dynamic_cast<MidiSource*> (matrix.addSource (std::make_unique<MidiSource>()));
    auto* velocity = dynamic_cast<MidiSource*> (matrix.addSource (std::make_unique<MidiSource>()));
    auto* bend = dynamic_cast<MidiSource*> (matrix.addSource (std::make_unique<MidiSource>()));
    auto* osc = dynamic_cast<OscSource*> (matrix.addSource (std::make_unique<OscSource>()));
    ASSERT_TRUE (learner != nullptr && velocity != nullptr && bend != nullptr && osc != nullptr);
    learner->startLearning();
    velocity->setMode (MidiSource::velocityMode);
    bend->setMode (MidiSource::pitchBendMode);
    osc->startLearning();

    auto& live = main->getLiveInput();
    // The first controller message ends the learning and fixes the number, 74 here. The next
    // message from the same controller then sets the value, and 127, the highest a controller can
    // send, becomes 1.
    live.handleMidiController (74, 100, 1, {});
    EXPECT_FALSE (learner->isLearning());
    EXPECT_EQ (learner->getCCNumber(), 74);
    live.handleMidiController (74, 127, 1, {});
    EXPECT_FLOAT_EQ (learner->getTarget(), 1.0f);

    // The velocity arrives as a fraction and is passed on unchanged.
    live.handleMidiNote (60, true, 1, {}, 0.5f);
    EXPECT_FLOAT_EQ (velocity->getTarget(), 0.5f);
    // Pitch wheel values run from 0 to 16383 with the centre at 8192, so 0 is the wheel fully down
    // and becomes -1.
    live.handleMidiPitchWheel (0, 1, {});
    EXPECT_FLOAT_EQ (bend->getTarget(), -1.0f);

    // Learning works as with the controller: the first address that arrives is kept and the
    // learning ends.
    live.handleOscValue ("/fader/1", 0.25f);
    EXPECT_FALSE (osc->isLearning());
    EXPECT_EQ (osc->getAddress(), "/fader/1");
}

} // namespace orvel::test::mainComponentTest
