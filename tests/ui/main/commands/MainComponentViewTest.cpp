// The view and setting commands of the main component: UI scale, theme, microtuning with its
// status texts, and the choice of the default MIDI output from device lists the test provides.

#include "TestSupport.h"
#include "composition/midi/MidiOutputDevice.h"
#include "core/control/FakeMtsFixture.h"
#include "core/host/HostTestSupport.h"
#include "base/AppFolders.h"
#include "base/LogLines.h"
#include "engine/EngineTestSupport.h"
#include "ui/dialogs/UIScale.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainMenuTestSupport.h"
#include "ui/main/commands/OrvelMenuModel.h"
#include "core/control/OscService.h"
#include "core/project/OrvelProject.h"
#include "support/SyntheticInput.h"
#include "ui/settings/OscSettingsPanel.h"

#include <gtest/gtest.h>

namespace orvel::test::mainComponentViewTest
{

using Ids = OrvelMenuModel::ItemIds;

// Members are built from the top down, so the home and the XDG_RUNTIME_DIR override stand before
// MainComponent is constructed, and they are torn down only after it is gone. Keep main last.
struct ViewFixture : public ::testing::Test
{
    ScopedHome home;
    TempFolder runtime;
    ScopedEnv runtimeDir { "XDG_RUNTIME_DIR", runtime.get().getFullPathName() };
    std::unique_ptr<MainComponent> main = std::make_unique<MainComponent> (std::make_unique<engine::test::TestEngineBehaviour>());

    juce::File preferences() const { return getApplicationDataFolder().getChildFile ("preferences.xml"); }
    // A file that does not exist reads as an empty string, so tests may take this text before
    // anything has been saved.
    juce::String preferencesText() const { return preferences().loadFileAsString(); }
};

TEST_F (ViewFixture, UiScaleIsClampedAndOnlyAUserChoiceIsSaved)
{
    const auto before = preferencesText();
    // The flag says whether a user chose the scale. 3.0 is above the limit and becomes 2.0, and
    // that clamped value has to reach the getter, defaultUIScale, the component property and the
    // transform alike.
    main->setUiScale (false, 3.0f);
    EXPECT_FLOAT_EQ (main->getUiScale(), 2.0f);
    EXPECT_FLOAT_EQ (defaultUIScale, 2.0f);
    EXPECT_DOUBLE_EQ ((double) main->getProperties()[uiScaleProperty], 2.0);
    EXPECT_EQ (main->getTransform(), juce::AffineTransform::scale (2.0f));
    EXPECT_FALSE (main->isUiScaleUserSet());
    EXPECT_EQ (preferencesText(), before) << "a scale from the preferences saves nothing";

    // 1.005 is so close to 1 that the component is drawn with no transform at all, yet the factor
    // itself is neither rounded nor dropped: the preferences get 1.005.
    main->setUiScale (true, 1.005f);
    EXPECT_TRUE (main->getTransform().isIdentity());
    EXPECT_TRUE (main->isUiScaleUserSet());
    const auto saved = juce::XmlDocument::parse (preferences());
    ASSERT_NE (saved, nullptr);
    EXPECT_TRUE (saved->getBoolAttribute ("uiScaleUserSet"));
    // The factor passes through a float, and the float nearest to 1.005 is off by less than 1e-7,
    // so the check needs a small tolerance.
    EXPECT_NEAR (saved->getDoubleAttribute ("uiScaleFactor"), 1.005, 1e-5);
    // defaultUIScale is read above without the component, so it outlasts this test's MainComponent
    // and is put back to 1.0 for whatever runs next.
    main->setUiScale (false, 1.0f);
}

TEST_F (ViewFixture, TheScaledComponentFillsItsWindow)
{
    juce::DocumentWindow window ("scale", juce::Colours::black, 0);
    // The fixture's unique_ptr keeps ownership, so the window must not take it. The false keeps
    // the window from resizing itself to its content.
    window.setContentNonOwned (main.get(), false);
    window.setSize (1200, 800);
    // What the content gets is the window less its border and title bar, so the expected sizes are
    // derived from this area and not from 1200 by 800.
    const auto area = window.getContentComponentBorder().subtractedFrom (window.getLocalBounds());
    main->setUiScale (false, 1.5f);
    // The logical size is the area divided by the scale, cut to whole pixels: a width of 1200
    // gives 800, and 1198 gives 798.
    EXPECT_EQ (main->getWidth(), (int) (area.getWidth() / 1.5f));
    EXPECT_EQ (main->getHeight(), (int) (area.getHeight() / 1.5f));
    // The bounds in the parent include the transform. Cutting to whole pixels loses less than one
    // logical pixel, or 1.5 on screen at this scale (798 * 1.5 = 1197 of 1198), hence the
    // tolerance of 2.
    EXPECT_NEAR (main->getBoundsInParent().getWidth(), area.getWidth(), 2) << "drawn across the window";
    main->setUiScale (false, 1.0f);
    EXPECT_EQ (main->getWidth(), area.getWidth());
    EXPECT_EQ (main->getHeight(), area.getHeight());
    // The window is a local and dies before the fixture's main, so the content is detached first.
    window.clearContentComponent();
}

TEST_F (ViewFixture, ApplyingAThemeRecoloursAndIsStored)
{
    OrvelLookAndFeel look;
    // look lives on this test's stack, so the default has to be set back to nullptr at the end,
    // before look goes out of scope.
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    // The colours at the start serve as the dark reference. The test relies on theme 0 being
    // active here, because choosing Dark later must bring back exactly this background.
    const auto darkBackground = ThemePalette::getBackgroundColour();
    const auto darkWindow = look.findColour (juce::ResizableWindow::backgroundColourId);

    main->applyTheme (1);
    EXPECT_EQ (ThemePalette::getThemeIndex(), 1);
    EXPECT_NE (ThemePalette::getBackgroundColour(), darkBackground);
    EXPECT_NE (look.findColour (juce::ResizableWindow::backgroundColourId), darkWindow);
    EXPECT_TRUE (preferencesText().contains ("themeId=\"1\""));
    // Menu 2 is View. Its ticks are worked out when the menu is built, so it is fetched after the
    // theme change.
    const auto view = main->getMenuModel().getMenuForIndex (2, {});
    EXPECT_TRUE (findMenuItem (view, Ids::themeLightId)->ticked);
    EXPECT_FALSE (findMenuItem (view, Ids::themeDarkId)->ticked);

    // The way back goes through the menu item instead of applyTheme, so both routes are seen to
    // change the palette and the preferences. It also leaves the palette on theme 0, as it was
    // found.
    main->getMenuModel().menuItemSelected (Ids::themeDarkId, 2);
    EXPECT_EQ (ThemePalette::getThemeIndex(), 0);
    EXPECT_EQ (ThemePalette::getBackgroundColour(), darkBackground);
    EXPECT_TRUE (preferencesText().contains ("themeId=\"0\""));
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

//==============================================================================
struct ViewWithFakeMts : public ViewFixture
{
    // Each member needs the one before it: library is opened from the fake's file, and useFake
    // refers to library. As members of the derived class they are destroyed before main, so the
    // tests here set mode 0 before they end.
    FakeMts fake;
    MTSLibrary library { juce::StringArray { fake.file.getFullPathName() } };
    ScopedManagerLibrary useFake { library };

    // Builds a new menu on each call, so every lookup sees the state of that moment.
    juce::PopupMenu tuningMenu() const { return main->createMicrotuningMenu(); }
};

TEST_F (ViewWithFakeMts, ModesReportThemselvesInTheStatusLine)
{
    // The modes are 0 for off, 1 for client and 2 for master.
    main->setMicrotuningMode (0);
    EXPECT_EQ (main->getStatusText(), "MTS-ESP: Off");
    EXPECT_TRUE (findMenuItem (tuningMenu(), Ids::tuningOffId)->ticked);
    // With tuning off, the load and reset items are still listed but disabled, while the client
    // count is missing altogether.
    for (const int id : { (int) Ids::loadSclId, (int) Ids::loadKbmId, (int) Ids::resetTuningId })
        EXPECT_FALSE (findMenuItem (tuningMenu(), id)->enabled) << id;
    EXPECT_FALSE (findMenuItem (tuningMenu(), Ids::tuningClientsInfoId).has_value());
    EXPECT_EQ (findMenuItem (tuningMenu(), Ids::tuningScaleInfoId)->text, "Scale: 12-TET");

    main->setMicrotuningMode (1);
    EXPECT_EQ (main->getStatusText(), "MTS-ESP Client - No master detected");

    main->getMenuModel().menuItemSelected (Ids::tuningMasterId, 0);
    EXPECT_EQ (main->getStatusText(), "MTS-ESP Master - 12-TET");
    for (const int id : { (int) Ids::loadSclId, (int) Ids::loadKbmId, (int) Ids::resetTuningId })
        EXPECT_TRUE (findMenuItem (tuningMenu(), id)->enabled) << id;
    // The count shown is the clients registered with the fake plus the two foreign ones, so one
    // registered client would read "Clients: 3".
    fake.setOtherClients (2);
    EXPECT_EQ (findMenuItem (tuningMenu(), Ids::tuningClientsInfoId)->text, "Clients: " + juce::String (fake.registeredClients() + 2));

    // The broken file really exists, so the failure comes from its content and not from a missing
    // path. The flag of loadTuningFile selects scale (true) or keyboard mapping (false), and the
    // error text follows it.
    const auto bad = fake.folder / "broken.scl";
    ASSERT_TRUE (bad.replaceWithText ("not a scale at all"));
    main->loadTuningFile (bad, true);
    EXPECT_EQ (main->getStatusText(), "MTS-ESP: Failed to load scale");
    const auto badMap = fake.folder / "broken.kbm";
    ASSERT_TRUE (badMap.replaceWithText ("nope"));
    main->loadTuningFile (badMap, false);
    EXPECT_EQ (main->getStatusText(), "MTS-ESP: Failed to load keyboard mapping");

    const auto good = fake.folder / "fifths.scl";
    // In a Scala file a line starting with ! is a comment, the next line is the description, then
    // come the number of notes and the notes. The status shows the description, "Fifths", not the
    // file name.
    ASSERT_TRUE (good.replaceWithText ("! fifths.scl\nFifths\n 2\n3/2\n2/1\n"));
    main->loadTuningFile (good, true);
    EXPECT_EQ (main->getStatusText(), "MTS-ESP Master - Fifths");

    // Reset drops the loaded scale but stays master.
    main->getMenuModel().menuItemSelected (Ids::resetTuningId, 0);
    EXPECT_EQ (main->getStatusText(), "MTS-ESP Master - 12-TET");
    main->setMicrotuningMode (0);
    EXPECT_EQ (main->getStatusText(), "MTS-ESP: Off");
}

TEST_F (ViewWithFakeMts, ARefusedMasterSwitchSaysSoAndLeavesTheModeOff)
{
    // With another master present, registering fails. The mode then ends up off, with the Off item
    // ticked, and not in a half-made master mode.
    fake.setOtherMaster (true);
    fake.setOtherScaleName ("Elsewhere");
    main->setMicrotuningMode (2);
    EXPECT_EQ (main->getStatusText(), "MTS-ESP: Failed to register as master");
    EXPECT_TRUE (findMenuItem (tuningMenu(), Ids::tuningOffId)->ticked);

    // The same foreign master that blocked the switch is what a client can follow, so the status
    // now carries its scale name.
    main->setMicrotuningMode (1);
    EXPECT_EQ (main->getStatusText(), "MTS-ESP Client - Elsewhere");
    main->setMicrotuningMode (0);
}

//==============================================================================
/** A device that only remembers its name. */
class NamedOutput final : public MidiOutputDevice
{
public:
    explicit NamedOutput (juce::String n) : name (std::move (n)) {}
    juce::String getIdentifier() const override { return name; }
    // Sending and clearing do nothing, so the main component can hold this output without any MIDI
    // port on the machine.
    void sendMessageNow (const juce::MidiMessage&) override {}
    void sendBlockOfMessages (const juce::MidiBuffer&, double, double) override {}
    void clearAllPendingMessages() override {}
    void startBackgroundSender() override {}

private:
    juce::String name;
};

TEST_F (ViewFixture, TheDefaultMidiOutputSkipsControlAndThroughPorts)
{
    struct Case
    {
        juce::StringArray names;
        juce::String opened;   // empty: none
    };
    // The first name left after skipping through, IAC and control ports wins. In the first two
    // cases that is the second entry. A list with only a control port opens nothing; there is no
    // falling back to a skipped one.
    const Case cases[] = {
        { { "Midi Through Port-0", "USB MIDI Interface", "Network Control" }, "USB MIDI Interface" },
        { { "IAC Driver Bus 1", "USB MIDI Interface", "Network Control" }, "USB MIDI Interface" },
        { { "Synth A", "Control Surface" }, "Synth A" },
        { { "Control Surface" }, "" },
        { {}, "" },
    };
    for (const auto& c : cases)
    {
        main->listMidiOutputs = [&c]
        {
            juce::Array<juce::MidiDeviceInfo> devices;
            // The identifier differs from the name, so the check on openedIds can tell which of
            // the two was handed on.
            for (const auto& name : c.names)
                devices.add ({ name, "id-" + name });
            return devices;
        };
        juce::StringArray openedIds;
        // openedIds lasts for one round only. That is sound because this function is replaced, in
        // the next round or after the loop, before a device is opened again.
        main->openMidiOutputDevice = [&openedIds] (const juce::MidiDeviceInfo& info)
        {
            openedIds.add (info.identifier);
            return std::make_unique<NamedOutput> (info.name);
        };

        // Log lines pile up over the rounds, and the first two cases both open "USB MIDI
        // Interface", so each round compares with a count taken just before the call.
        const auto warnings = countLogLines ("WARN", "No MIDI output available - notes will not play");
        const auto opens = countLogLines ("INFO", "Opened MIDI output: " + c.opened);
        main->openDefaultMidiOutput();
        if (c.opened.isEmpty())
        {
            EXPECT_TRUE (openedIds.isEmpty()) << c.names.joinIntoString (", ");
            // The round with "Synth A" left an output open, so the next case also shows that the
            // old one is let go when nothing suitable is found.
            EXPECT_EQ (main->getMidiOutput(), nullptr);
            EXPECT_EQ (main->getStatusText(), "No MIDI output");
            EXPECT_EQ (countLogLines ("WARN", "No MIDI output available - notes will not play"), warnings + 1);
        }
        else
        {
            // Comparing the whole list also proves that only one device was opened, not several
            // tried in turn.
            EXPECT_EQ (openedIds, juce::StringArray ("id-" + c.opened));
            ASSERT_NE (main->getMidiOutput(), nullptr);
            EXPECT_EQ (main->getMidiOutput()->getName(), c.opened);
            EXPECT_EQ (main->getStatusText(), "MIDI: " + c.opened);
            EXPECT_EQ (countLogLines ("INFO", "Opened MIDI output: " + c.opened), opens + 1);
        }
    }

    // A device that will not open leaves none.
    main->listMidiOutputs = [] { return juce::Array<juce::MidiDeviceInfo> (juce::MidiDeviceInfo ("Synth B", "b")); };
    // "Synth B" is not a name that gets skipped, so the missing output comes from the failed
    // opening. The status is the same as for an empty list.
    main->openMidiOutputDevice = [] (const juce::MidiDeviceInfo&) { return std::unique_ptr<MidiOutputDevice>(); };
    main->openDefaultMidiOutput();
    EXPECT_EQ (main->getMidiOutput(), nullptr);
    EXPECT_EQ (main->getStatusText(), "No MIDI output");
}

// Searches the open top-level windows for the dialog by its name and returns the panel inside it,
// or nullptr if no such dialog is open. The panel belongs to the dialog, so the pointer is good
// only while that is open.
OscSettingsPanel* findOscSettings()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* d = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i));
            d != nullptr && d->getName() == "OSC Settings")
            return findChild<OscSettingsPanel> (*d, [] (OscSettingsPanel&) { return true; });
    return nullptr;
}

// File > "OSC Settings..." is offered and opens the dialog on the main window's OSC service; a
// change there marks the project modified; "Listen on all interfaces" is kept in this
// computer's preferences across a restart and never in the project file.
TEST_F (ViewFixture, OscSettingsOpenFromTheMenuAndTheInterfaceChoiceIsAPreference)
{
    tolerateXErrors();
    main->setSize (1200, 800);
    main->addToDesktop (0);
    main->setVisible (true);

    auto& model = main->getMenuModel();
    const auto item = findMenuItem (model.getMenuForIndex (0, model.getMenuBarNames()[0]), Ids::oscSettingsId);
    ASSERT_TRUE (item.has_value());
    EXPECT_TRUE (item->enabled);
    EXPECT_EQ (item->text, "OSC Settings...");

    // Calling an empty std::function throws, so the test stops here if the operation was not
    // provided.
    ASSERT_NE (model.later.oscSettings, nullptr);
    model.later.oscSettings();
    auto* panel = findOscSettings();
    ASSERT_NE (panel, nullptr);
    EXPECT_FALSE (panel->listenAllButton.getToggleState());

    const int versionBefore = main->getProject().getStateVersion();
    // The synchronous notification runs the slider's listeners before setValue returns, so the
    // port, the state version and the undo step can be checked at once.
    panel->sendPortSlider.setValue (9100, juce::sendNotificationSync);
    EXPECT_EQ (main->getOscService().getSendPort(), 9100);
    EXPECT_GT (main->getProject().getStateVersion(), versionBefore);
    EXPECT_TRUE (main->canUndo());

    startNewClickSequence();
    clickComponent (panel->listenAllButton);
    EXPECT_TRUE (main->getOscService().isListeningOnAllInterfaces());
    // The preferences are read straight after the click, so the choice has to be written when it
    // is made and not on exit.
    const auto saved = juce::XmlDocument::parse (preferences());
    ASSERT_NE (saved, nullptr);
    EXPECT_TRUE (saved->getBoolAttribute ("oscListenOnAllInterfaces"));

    TempFolder projects;
    const auto projectFile = projects.get().getChildFile ("osc.ovi");
    ASSERT_TRUE (main->getProject().saveToFile (projectFile));
    EXPECT_TRUE (projectFile.loadFileAsString().contains ("sendPort=\"9100\""));
    // The search ignores case and looks for "listen" alone, so the setting would be noticed in the
    // project under other spellings too.
    EXPECT_FALSE (projectFile.loadFileAsString().containsIgnoreCase ("listen"));

    // The dialog works on main's OSC service, so it is closed before main goes. panel must not be
    // used from here on.
    main->deleteTrackedDialogs();
    main->removeFromDesktop();
    // Assigning alone would build the new component while the old one still exists. The reset
    // makes this a true restart, with the setting coming from the stored preferences.
    main.reset();
    main = std::make_unique<MainComponent> (std::make_unique<engine::test::TestEngineBehaviour>());
    EXPECT_TRUE (main->getOscService().isListeningOnAllInterfaces());
}

} // namespace orvel::test::mainComponentViewTest
