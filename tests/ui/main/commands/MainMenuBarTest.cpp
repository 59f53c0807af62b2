/*
 * Runs a MainMenuBar inside a plain component, with a real MainComponent behind its model, to
 * check what the bar shows and where its operations lead. The fixture passes hooks that only write
 * their names into a shared list, so a test can read which hooks ran and in what order. setUp
 * creates the bar and its model and destroy removes them; menuItemsChanged may be called before
 * the one and after the other.
 */
#include "ui/main/FreshSessionFixture.h"

#include "core/control/MidiCCBindingManager.h"
#include "core/control/MidiInputManager.h"
#include "core/control/OscService.h"
#include "core/host/OrvelEngine.h"
#include "engine/EngineTestSupport.h"
#include "ui/clipboard/NodeClipboard.h"
#include "ui/commands/KeyboardShortcutManager.h"
#include "ui/main/MainComponent.h"
#include "ui/main/commands/MainMenuBar.h"
#include "ui/main/commands/OrvelMenuModel.h"

#include <gtest/gtest.h>

namespace orvel::test::mainMenuBarTest
{
namespace
{

/** A menu bar of its own in a component of its own, its model running on a main component. */
struct MainMenuBarFixture : FreshSessionFixture
{
    std::unique_ptr<MainComponent> main = std::make_unique<MainComponent> (std::make_unique<engine::test::TestEngineBehaviour>());
    juce::Component window;
    // Points into main, so main has to be declared before it.
    OrvelProject* project = &main->getProject();
    juce::File projectFile;
    KeyboardShortcutManager shortcuts;
    // This pointer and the four owners below stay empty. setUp has to manage without these
    // services, and the operations are still expected to be provided.
    std::unique_ptr<OrvelEngine> engineHost;
    std::unique_ptr<MidiInputManager> midiInputs;
    std::unique_ptr<MidiCCBindingManager> midiLearn;
    std::unique_ptr<OscService> osc;
    std::unique_ptr<NodeClipboard> clipboard;
    juce::StringArray calls;
    // Stays the last member: it is given the unique_ptrs by reference, and its hooks write into
    // calls, so all of these must be built before it and outlive it.
    MainMenuBar menus { { *main, window, project, projectFile, shortcuts, engineHost, midiInputs, midiLearn, osc, clipboard,
                          [this] (const juce::String& text) { calls.add ("status " + text); }, note ("markProjectModified"),
                          note ("markProjectChanged"), note ("savePreferences"),
                          [this] (int index) { calls.add ("demo " + juce::String (index)); }, note ("groupSelection"), note ("ungroup"),
                          note ("randomizeProject"), note ("generateSongStructure") } };

    // Takes the bar down while the window and main still exist. A test may have called destroy
    // already, so a second call has to be harmless.
    ~MainMenuBarFixture() override { menus.destroy(); }

    // The returned function keeps its own copy of the name, since the string passed in is gone by
    // the time a hook runs.
    std::function<void()> note (const juce::String& name)
    {
        return [this, name] { calls.add (name); };
    }
};

TEST_F (MainMenuBarFixture, TheBarShowsTheModelWithEveryOperationItReachesProvided)
{
    menus.menuItemsChanged();   // nothing to rebuild before the model exists
    menus.setUp();
    auto& bar = menus.getBar();
    EXPECT_EQ (bar.getParentComponent(), &window);
    EXPECT_TRUE (bar.isVisible());
    EXPECT_EQ (bar.getTitle(), "Menu bar");
    EXPECT_EQ (bar.getModel(), &menus.getModel());

    const auto& later = menus.getModel().later;
    // The operations are only compared with nullptr, not called, so no dialog or file chooser
    // opens here.
    for (const auto* operation : { &later.exportAudio, &later.randomizeProject, &later.generateSongStructure, &later.midiSettings,
                                   &later.oscSettings, &later.keyboardShortcuts, &later.pluginSettings, &later.cut, &later.copy,
                                   &later.paste, &later.exportSelection, &later.importPatch, &later.groupSelection, &later.ungroup })
        EXPECT_NE (*operation, nullptr) << "an operation left out shows its item disabled";
    // Checked apart from the list because it takes the demo's index and so has another type.
    EXPECT_NE (later.loadDemoProject, nullptr);
    EXPECT_EQ (later.performanceView, nullptr) << "the workspace hosts provide their own items";
    EXPECT_EQ (later.arrangementView, nullptr);
}

TEST_F (MainMenuBarFixture, TheOperationsReachTheWindowsHooks)
{
    menus.setUp();
    auto& later = menus.getModel().later;
    later.groupSelection();
    later.ungroup();
    later.randomizeProject();
    later.generateSongStructure();
    later.loadDemoProject (2);
    // The exact list also shows that the operations add no calls of their own, such as
    // "markProjectModified", and that the demo index 2 arrives unchanged.
    EXPECT_EQ (calls, juce::StringArray ({ "groupSelection", "ungroup", "randomizeProject", "generateSongStructure", "demo 2" }));
}

TEST_F (MainMenuBarFixture, TheBarGoesBeforeItsModel)
{
    menus.setUp();
    // The bar is the window's only child, so the count dropping to 0 shows that destroy removed
    // it.
    ASSERT_EQ (window.getNumChildComponents(), 1);
    menus.destroy();
    EXPECT_EQ (window.getNumChildComponents(), 0);
    menus.menuItemsChanged();   // nothing left to rebuild
}

} // namespace
} // namespace orvel::test::mainMenuBarTest
