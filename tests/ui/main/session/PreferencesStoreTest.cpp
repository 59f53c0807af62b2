/*
 * Drives a preferences store against real panels, services and a document window, and checks what
 * it writes to and reads from preferences.xml. The store works on the fixture's own members, so a
 * test sets them, saves, sets them differently and loads to see the stored values return. Most
 * settings are in place when load returns, but the window's bounds and the interface scale arrive
 * later through the message loop and have to be waited for. A file that is missing or cannot be
 * parsed must change nothing.
 */
#include "core/project/ProjectTestSupport.h"
#include "TestSupport.h"

#include "base/AppFolders.h"
#include "core/control/OscService.h"
#include "core/host/HostTestSupport.h"
#include "core/project/OrvelProject.h"
#include "engine/playback/RenderTestSupport.h"
#include "ui/commands/KeyboardShortcutManager.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/main/commands/CrashReportOffer.h"
#include "ui/main/input/LiveMidiInput.h"
#include "ui/main/session/PreferencesStore.h"
#include "ui/main/workspace/MainToolbar.h"
#include "ui/main/workspace/ModulationDock.h"
#include "ui/widgets/HoverTooltips.h"

#include <gtest/gtest.h>

namespace orvel::test::preferencesStoreTest
{
namespace
{

/** The theme is application-wide: a test that changes it puts the one before it back. */
struct KeptTheme
{
    // Taken when the object is built, so it has to exist before the test sets a theme.
    const int before = OrvelLookAndFeel::getThemeIndex();
    ~KeptTheme()
    {
        OrvelLookAndFeel::setThemeIndex (before);
        // Setting the index is followed by recolouring the default look, if that is one of this
        // application's; with another look in place the cast gives null and just the index is
        // restored.
        if (auto* look = dynamic_cast<OrvelLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
            look->applyThemeColours();
    }
};

/** A store over a content component in a document window, with the panels and services whose
    settings it keeps. */
struct PreferencesStoreFixture : ::testing::Test
{
    // The first member is built before all the others and destroyed after them, so the substitute
    // home is in force for as long as any of them lives.
    ScopedHome home;
    KeptTheme keptTheme;
    ProjectEngine env;
    OrvelProject project { env.engine };
    juce::DocumentWindow documentWindow { "Orvel", juce::Colours::black, 0 };
    juce::Component window;
    ModulationDock modulationDock { { window, [] {} } };
    std::unique_ptr<MainToolbar> toolbar = std::make_unique<MainToolbar> (project);
    float uiScale = 1.0f;
    bool uiScaleUserSet = false;
    std::unique_ptr<HoverTooltips> hoverTooltips = std::make_unique<HoverTooltips> (window, 500);
    std::unique_ptr<LiveMidiInput> liveInput = std::make_unique<LiveMidiInput> (project, LiveMidiInput::Hooks {});
    std::unique_ptr<OscService> oscService = std::make_unique<OscService>();
    KeyboardShortcutManager shortcuts;
    CrashReportOffer crashReports { { window, [] (const juce::String&) {}, [] {} } };
    // Scales the store asks for are recorded here instead of being applied to a real window.
    std::vector<float> scalesApplied;
    int layouts = 0;
    // Declared last because its context refers to the members above. The unique pointers cannot be
    // copied into it, and load writes uiScale and uiScaleUserSet back into the fixture, so those
    // members must be built before the store and outlive it.
    PreferencesStore store { { window, modulationDock, toolbar, uiScale, uiScaleUserSet, hoverTooltips, liveInput, oscService,
                               shortcuts, crashReports, [this] (bool, float scale) { scalesApplied.push_back (scale); },
                               [this] { ++layouts; } } };

    PreferencesStoreFixture()
    {
        // The content is a member of the fixture, so the document window must not own or delete
        // it. The store is given this component rather than the document window, so the two have
        // to be joined before any bounds are saved or loaded.
        documentWindow.setContentNonOwned (&window, false);
        documentWindow.setBounds (40, 30, 1000, 700);
    }

    // Steps a load left waiting find the window gone and do nothing.
    ~PreferencesStoreFixture() override { documentWindow.clearContentComponent(); }
};

TEST_F (PreferencesStoreFixture, PreferencesWrittenAndReadBackGiveTheSameSettingsWindowBoundsAndTheme)
{
    const juce::Rectangle<int> bounds (120, 90, 900, 640);
    documentWindow.setBounds (bounds);
    OrvelLookAndFeel::setThemeIndex (1);
    modulationDock.setShown (true);
    modulationDock.restoreWidth (600);
    uiScale = 1.25f;
    hoverTooltips->setEnabled (false);
    liveInput->setCountInEnabled (true);
    oscService->setListenOnAllInterfaces (true);
    crashReports.setAskingToSend (false);
    store.setWelcomeShown (true);
    store.setCheckForUpdatesOnLaunch (false);
    const auto undoKey = juce::KeyPress ('u', juce::ModifierKeys::altModifier, 0);
    shortcuts.setKeyPressForCommand ("undo", undoKey);
    store.save();
    ASSERT_TRUE (PreferencesStore::getFile().existsAsFile());
    EXPECT_EQ (PreferencesStore::getFile(), getApplicationDataFolder().getChildFile ("preferences.xml"));

    // Everything changed back, then read again.
    documentWindow.setBounds (10, 10, 1100, 800);
    // Each setting now differs from the saved one, so a value that load passed over would show:
    // the dock, for example, is at 400 and has to come back to 600.
    OrvelLookAndFeel::setThemeIndex (0);
    modulationDock.setShown (false);
    modulationDock.restoreWidth (400);
    uiScale = 1.0f;
    hoverTooltips->setEnabled (true);
    liveInput->setCountInEnabled (false);
    oscService->setListenOnAllInterfaces (false);
    crashReports.setAskingToSend (true);
    store.setWelcomeShown (false);
    store.setCheckForUpdatesOnLaunch (true);
    shortcuts.resetAllToDefaults();

    store.load();
    EXPECT_EQ (OrvelLookAndFeel::getThemeIndex(), 1);
    EXPECT_TRUE (modulationDock.isShown());
    // Nobody pressed the button: load itself has to bring the toolbar into step with the dock it
    // has just shown.
    EXPECT_TRUE (toolbar->getModMatrixButton().getToggleState());
    EXPECT_EQ (modulationDock.getWidth(), 600);
    EXPECT_FLOAT_EQ (uiScale, 1.25f);
    EXPECT_TRUE (uiScaleUserSet) << "a stored scale other than 1 is the user's";
    EXPECT_FALSE (hoverTooltips->isEnabled());
    EXPECT_TRUE (liveInput->isCountInEnabled());
    EXPECT_TRUE (oscService->isListeningOnAllInterfaces());
    EXPECT_FALSE (crashReports.isAskingToSend());
    EXPECT_TRUE (store.isWelcomeShown());
    EXPECT_FALSE (store.getCheckForUpdatesOnLaunch());
    EXPECT_EQ (shortcuts.getKeyPressForCommand ("undo"), undoKey);
    // However many settings were read, the window is laid out once for the whole load.
    EXPECT_EQ (layouts, 1);

    // The scale and the window's bounds follow once the window is there to take them.
    EXPECT_TRUE (engine::test::waitFor ([this, bounds] { return documentWindow.getBounds() == bounds && ! scalesApplied.empty(); }))
        << documentWindow.getBounds().toString();
    EXPECT_FLOAT_EQ (scalesApplied.front(), 1.25f);
}

TEST_F (PreferencesStoreFixture, StoredBoundsOffEveryDisplayAreCentredAtTheirSize)
{
    // The first case has a place that a display can show and is kept as it is. The second starts
    // at 40000, 30000, beyond any display, so its 900 by 600 size is kept while its position has
    // to change.
    struct Case { juce::Rectangle<int> bounds; bool placedAsStored; };
    for (const auto& c : { Case { { 100, 80, 900, 600 }, true }, Case { { 40000, 30000, 900, 600 }, false } })
    {
        SCOPED_TRACE (c.bounds.toString());
        // Starts each case from another place and size, so that a call that did nothing would fail
        // the size checks.
        documentWindow.setBounds (5, 5, 1000, 700);
        store.applyWindowBounds (c.bounds);
        EXPECT_EQ (documentWindow.getWidth(), 900);
        EXPECT_EQ (documentWindow.getHeight(), 600);
        EXPECT_EQ (documentWindow.getBounds() == c.bounds, c.placedAsStored) << documentWindow.getBounds().toString();
    }
}

TEST_F (PreferencesStoreFixture, AMissingOrUnreadableFileLeavesEverythingAsItIs)
{
    // A width of 450 and a count-in that is switched on serve as markers: a load that fell back to
    // defaults would overwrite them.
    modulationDock.restoreWidth (450);
    liveInput->setCountInEnabled (true);
    // The cast gives all three entries one type, without which the list would not compile. The
    // second text breaks off inside its tag after asking for a visible panel, so a partial read
    // would show the dock and fail below.
    for (const char* content : { static_cast<const char*> (nullptr), "<OrvelPreferences modPanelVisible=\"1\"", "not xml" })
    {
        SCOPED_TRACE (content == nullptr ? "missing" : content);
        const auto file = PreferencesStore::getFile();
        // Removes the file of the previous pass; for the null entry this is what makes it missing.
        file.deleteFile();
        if (content != nullptr)
        {
            // Nothing has been saved in this test, so the folder may not exist yet.
            file.getParentDirectory().createDirectory();
            ASSERT_TRUE (file.replaceWithText (content));
        }
        store.load();
        // The counter is not cleared between passes, so this holds for all the loads so far: an
        // unusable file does not even cause a new layout.
        EXPECT_EQ (layouts, 0);
        EXPECT_FALSE (modulationDock.isShown());
        EXPECT_EQ (modulationDock.getWidth(), 450);
        EXPECT_TRUE (liveInput->isCountInEnabled());
        EXPECT_TRUE (store.getCheckForUpdatesOnLaunch());
    }
}

} // namespace
} // namespace orvel::test::preferencesStoreTest
