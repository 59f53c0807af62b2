/*
 * Drives the MIDI settings dialog with synthetic mouse events and typed text, then checks the
 * result in the input manager and the binding list rather than only on screen. The fixture feeds
 * the manager from a port list that tests change while it is in use, and puts the panel on the
 * desktop as a window of its own. Persistence is checked by destroying the manager and building
 * another on the same settings file, which also destroys the open panel. One test uses the real
 * ALSA sequencer instead of the fake ports, and one lets a second thread send change notices while
 * the panel paints.
 */
#include "TestSupport.h"
#include "core/control/MidiInputManager.h"
#include "support/SyntheticInput.h"
#include "ui/dialogs/ScaledDialogContent.h"
#include "ui/dialogs/UIScale.h"
#include "ui/editors/instruments/InstrumentEditorTestKit.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/main/commands/DialogOwner.h"
#include "ui/settings/MidiSettingsPanel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace orvel::test::midiSettingsPanelTest
{

/** Input ports a test plugs in; opening a listed one succeeds. */
class FakeInputPorts final : public MidiInputManager::DeviceSource
{
public:
    // The list is shared with the fixture, not copied, so a port added or cleared later is seen by
    // a manager that already exists.
    explicit FakeInputPorts (std::shared_ptr<juce::Array<juce::MidiDeviceInfo>> listed) : present (std::move (listed)) {}

    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override { return *present; }

    // Looks the identifier up in the list as it stands now; an unlisted one gives a null pointer.
    // The MIDI callback is ignored, so these ports never deliver a message.
    std::unique_ptr<MidiInputManager::OpenDevice> open (const juce::String& identifier, juce::MidiInputCallback&) override
    {
        for (const auto& info : *present)
            if (info.identifier == identifier)
                return std::make_unique<Port> (info.name);
        return nullptr;
    }

private:
    struct Port final : MidiInputManager::OpenDevice
    {
        // Keeps its own copy of the name, so getName() stays right after the list entry it came
        // from is gone.
        explicit Port (juce::String n) : name (std::move (n)) {}
        void start() override {}
        void stop() override {}
        juce::String getName() const override { return name; }
        juce::String name;
    };

    std::shared_ptr<juce::Array<juce::MidiDeviceInfo>> present;
};

// Owns everything the panel is built on. The panel is declared last among these objects, so it
// would also be destroyed before the manager, the bindings and the look and feel it uses.
struct MidiSettings : ::testing::Test
{
    MidiSettings()
    {
        tolerateXErrors();
        present->add ({ "Keys", "20-0" });
        present->add ({ "Pads", "24-0" });
        restartManager();
        // The first number is the controller that the row shows: 74 with the name "Cutoff" reads
        // "CC74 -> Cutoff". The tests rely on this order of the three bindings and on their count.
        bindings.addBinding ({ 74, 0, "param", "a", "Cutoff", {} });
        bindings.addBinding ({ 1, 0, "param", "b", "Mod", {} });
        bindings.addBinding ({ 7, 3, "param", "c", "Volume", {} });
    }

    ~MidiSettings() override { close(); }

    // Simulates an application restart: only what reached midi_settings.xml survives. A panel
    // reference obtained from open() dangles afterwards, so tests must call open() again.
    void restartManager()
    {
        close();
        // The old manager has to go before the new one is built. With the assignment alone, the
        // new manager would be constructed while the old one still existed, and could miss what
        // that one writes on destruction.
        inputs.reset();
        inputs = std::make_unique<MidiInputManager> (folder.get().getChildFile ("midi_settings.xml"),
                                                     std::make_unique<FakeInputPorts> (present));
    }

    // Replaces any panel that is still open. The returned reference is valid until the next
    // open(), close() or restartManager().
    MidiSettingsPanel& open()
    {
        close();
        panel = std::make_unique<MidiSettingsPanel> (*inputs, bindings);
        panel->onBindingsEdited = [this] { ++bindingEdits; };
        panel->setLookAndFeel (&lookAndFeel);
        panel->setBounds (40, 40, MidiSettingsPanel::defaultWidth, MidiSettingsPanel::defaultHeight);
        // Gives the panel a native window without a title bar or other style flags; a JUCE
        // component that has no window and no parent is not showing.
        panel->addToDesktop (0);
        panel->setVisible (true);
        return *panel;
    }

    void close()
    {
        // open(), restartManager() and the destructor call this without knowing whether a panel
        // exists, so having none is a normal case.
        if (panel == nullptr)
            return;
        panel->removeFromDesktop();
        // The look and feel is detached before the panel is destroyed, because JUCE components
        // must not keep using one that may be gone.
        panel->setLookAndFeel (nullptr);
        panel.reset();
    }

    // Reads the texts from the list's model, so rows scrolled out of view are included. A panel
    // must be open.
    juce::StringArray rowTexts() const
    {
        juce::StringArray texts;
        for (int row = 0; row < panel->bindingModel.getNumRows(); ++row)
            texts.add (panel->bindingModel.rowText (row));
        return texts;
    }

    /** Clicks a point of a binding row, given from the row's left edge (negative: from its right edge). */
    void clickRow (int row, int x)
    {
        // The position is relative to the list component and takes scrolling into account, which
        // makes it usable as the event position below.
        const auto area = panel->bindingList.getRowPosition (row, true);
        // A fatal assertion in a helper returns only from the helper; the calling test goes on and
        // fails on its own checks.
        ASSERT_FALSE (area.isEmpty());
        // In a row from x = 0 to x = 380, an x of 20 gives 20 and an x of -16 gives 364, so the
        // bin is hit whatever the width of the row.
        const float at = (float) (x >= 0 ? area.getX() + x : area.getRight() + x);
        const juce::Point<float> point (at, (float) area.getCentreY());
        startNewClickSequence();
        // Three events make one click: the pointer arrives with no button, the left button goes
        // down, and it is released at the same point.
        sendMouseEvent (panel->bindingList, point, {});
        sendMouseEvent (panel->bindingList, point, juce::ModifierKeys::leftButtonModifier);
        sendMouseEvent (panel->bindingList, point, {});
    }

    TempFolder folder;
    // Filled in the constructor and handed to every FakeInputPorts, so it outlives each manager
    // that reads it.
    std::shared_ptr<juce::Array<juce::MidiDeviceInfo>> present = std::make_shared<juce::Array<juce::MidiDeviceInfo>>();
    std::unique_ptr<MidiInputManager> inputs;
    MidiCCBindingManager bindings;
    OrvelLookAndFeel lookAndFeel;
    std::unique_ptr<MidiSettingsPanel> panel;
    // Counts the calls of onBindingsEdited over the whole test; opening another panel does not
    // reset it.
    int bindingEdits = 0;
};

// A device switch opens the device in the input manager, and the choice is there again when the
// manager starts anew from its settings file.
TEST_F (MidiSettings, ADeviceSwitchOpensTheDeviceAndTheChoiceSurvivesARestart)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    // Fatal on purpose, because the lines below index the second row.
    ASSERT_EQ (p.getDeviceRows().size(), 2u);
    EXPECT_EQ (p.getDeviceRows()[1].toggle->getButtonText(), "Pads");
    EXPECT_FALSE (p.noDevicesLabel.isVisible());

    ASSERT_TRUE (clickComponent (*p.getDeviceRows()[1].toggle));
    EXPECT_TRUE (inputs->isDeviceEnabled ("24-0"));
    EXPECT_FALSE (inputs->isDeviceEnabled ("20-0"));

    // This destroys the panel behind p, so the test continues with a new reference. The new
    // manager can know about "24-0" only from the file.
    restartManager();
    EXPECT_TRUE (inputs->isDeviceEnabled ("24-0"));
    auto& again = open();
    EXPECT_TRUE (again.getDeviceRows()[1].toggle->getToggleState());
    EXPECT_FALSE (again.getDeviceRows()[0].toggle->getToggleState());

    // Switching off has to be saved as well: without that, the second restart would bring the
    // device back.
    startNewClickSequence();
    ASSERT_TRUE (clickComponent (*again.getDeviceRows()[1].toggle));
    EXPECT_FALSE (inputs->isDeviceEnabled ("24-0"));
    restartManager();
    EXPECT_FALSE (inputs->isDeviceEnabled ("24-0"));
}

// The real ALSA sequencer: a virtual port made by the test is opened through the dialog's switch.
TEST_F (MidiSettings, ASwitchOpensAnAlsaVirtualPort)
{
    // Checked before the display, so that a machine without the sequencer reports a skipped test
    // and not a failed one.
    if (! juce::File ("/dev/snd/seq").exists())
        GTEST_SKIP() << "The ALSA sequencer (/dev/snd/seq) is not available on this machine; "
                        "the virtual MIDI port test needs it.";
    ASSERT_TRUE (displayAvailable());
    // The random part of the name lets the search below tell this port from one left by another
    // program or a parallel run.
    auto port = juce::MidiOutput::createNewDevice ("Orvel settings test " + juce::Uuid().toString().substring (0, 8));
    ASSERT_NE (port, nullptr);

    MidiInputManager system (folder.get().getChildFile ("alsa_settings.xml"));
    // The panel is built by hand here, since open() would connect it to the fixture's manager and
    // its fake ports.
    close();
    panel = std::make_unique<MidiSettingsPanel> (system, bindings);
    panel->setBounds (40, 40, MidiSettingsPanel::defaultWidth, MidiSettingsPanel::defaultHeight);
    panel->addToDesktop (0);
    panel->setVisible (true);

    // Points into the panel's own rows and is therefore usable only while the panel exists and has
    // not rebuilt them.
    const MidiSettingsPanel::DeviceRow* row = nullptr;
    for (const auto& r : panel->getDeviceRows())
        if (r.toggle->getButtonText() == port->getName())
            row = &r;
    ASSERT_NE (row, nullptr) << "the virtual port is listed";
    ASSERT_TRUE (clickComponent (*row->toggle));
    EXPECT_TRUE (system.isDeviceEnabled (row->identifier));
    // The panel refers to the local manager, which is destroyed at the end of this body, before
    // the fixture's destructor would close the panel.
    close();
}

TEST_F (MidiSettings, WithoutDevicesTheEmptyLineStandsAboveRefresh)
{
    ASSERT_TRUE (displayAvailable());
    // The manager already exists, but it shares this list and reports no ports when the panel
    // opens.
    present->clear();
    auto& p = open();
    EXPECT_TRUE (p.getDeviceRows().empty());
    EXPECT_TRUE (p.noDevicesLabel.isVisible());
    EXPECT_EQ (p.refreshButton.getY(), p.noDevicesLabel.getBottom() + 4);

    // Plugged in while the dialog is open: listed after "Refresh".
    present->add ({ juce::String::repeatedString ("A very long port name ", 14), "40-0" });
    // The new name is 14 times 22, or 308, characters long. It must appear as one row whose switch
    // still ends inside the panel.
    ASSERT_TRUE (clickComponent (p.refreshButton));
    ASSERT_EQ (p.getDeviceRows().size(), 1u);
    EXPECT_FALSE (p.noDevicesLabel.isVisible());
    EXPECT_LE (p.getDeviceRows()[0].toggle->getRight(), p.getWidth());
}

TEST_F (MidiSettings, TheKeyboardSlidersSaveAtOnceWithinTheirRanges)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    EXPECT_EQ (p.octaveSlider.getValue(), MidiInputManager::defaultBaseOctave);
    EXPECT_NEAR (p.velocitySlider.getValue(), MidiInputManager::defaultQwertyVelocity, 1.0e-6);

    // Each pass runs the same steps for one typed text. The passes share one settings file, so
    // their order counts: the octave rows expect a velocity of 0.8 because no velocity has been
    // typed yet.
    struct Case
    {
        // A pointer to member, since every pass destroys the panel and opens another; a plain
        // slider reference would dangle after the first pass.
        juce::Slider MidiSettingsPanel::*slider;   // each case types into the panel open at that moment
        const char* typed;
        // -1 leaves the octave unchecked, also in the velocity rows. Otherwise typed text is
        // limited to 0..8: "12" gives 8 and "-3" gives 0.
        int octave;
        // A negative value leaves the velocity unchecked. "0.333" is stored as 0.33 and "7" is
        // limited to 1.0.
        float velocity;
    };
    // -1: text that reads as no number; the stored value stays in range whatever it becomes.
    const Case cases[] = {
        { &MidiSettingsPanel::octaveSlider, "12", 8, 0.8f },      { &MidiSettingsPanel::octaveSlider, "-3", 0, 0.8f },
        { &MidiSettingsPanel::octaveSlider, "nan", -1, 0.8f },    { &MidiSettingsPanel::velocitySlider, "0.333", -1, 0.33f },
        { &MidiSettingsPanel::velocitySlider, "7", -1, 1.0f },    { &MidiSettingsPanel::velocitySlider, "inf", -1, -1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        auto* box = findChild<juce::Label> ((*panel).*c.slider, [] (juce::Label&) { return true; });
        ASSERT_NE (box, nullptr);
        // The notification has to be synchronous: the slider must have read the text and saved the
        // value before the next line destroys the panel.
        box->setText (c.typed, juce::sendNotificationSync);
        restartManager();   // what was saved
        EXPECT_GE (inputs->getBaseOctave(), 0);
        EXPECT_LE (inputs->getBaseOctave(), 8);
        EXPECT_TRUE (std::isfinite (inputs->getQwertyVelocity()));
        EXPECT_GE (inputs->getQwertyVelocity(), 0.0f);
        EXPECT_LE (inputs->getQwertyVelocity(), 1.0f);
        if (c.octave >= 0)
        {
            EXPECT_EQ (inputs->getBaseOctave(), c.octave);
        }
        if (c.velocity >= 0.0f)
        {
            EXPECT_NEAR (inputs->getQwertyVelocity(), c.velocity, 1.0e-5);
        }
        // Gives the next pass a panel to type into, and shows that the reopened slider takes the
        // saved value.
        auto& reopened = open();
        EXPECT_EQ (reopened.octaveSlider.getValue(), inputs->getBaseOctave());
    }

    // Double-clicks return to 3 and 0.8.
    auto& q = open();
    for (auto* slider : { &q.octaveSlider, &q.velocitySlider })
    {
        const auto centre = juce::Point<float> (8.0f, slider->getHeight() * 0.5f);
        // Called once for both clicks, not inside the loop, so that the pair counts as a
        // double-click.
        startNewClickSequence();
        for (int i = 0; i < 2; ++i)
        {
            sendMouseEvent (*slider, centre, {});
            sendMouseEvent (*slider, centre, juce::ModifierKeys::leftButtonModifier);
            sendMouseEvent (*slider, centre, {});
        }
    }
    EXPECT_EQ (inputs->getBaseOctave(), 3);
    EXPECT_NEAR (inputs->getQwertyVelocity(), 0.8f, 1.0e-5);
}

// The bin area removes its row and reports the edit; the text only selects; "Clear All" empties.
TEST_F (MidiSettings, BindingsAreRemovedByTheirBinAreaAndEveryRemovalIsReported)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    EXPECT_EQ (rowTexts(), juce::StringArray ({ "CC74 -> Cutoff", "CC1 -> Mod", "CC7 -> Volume" }));

    clickRow (0, 20);   // on "CC74 -> Cutoff"
    EXPECT_EQ (p.bindingList.getSelectedRow(), 0);
    // Selecting a row must leave the bindings and the edit count alone; only the bin at the right
    // end removes.
    EXPECT_EQ (bindings.getBindings().size(), 3u);
    EXPECT_EQ (bindingEdits, 0);

    clickRow (0, -16);  // on its bin
    EXPECT_EQ (rowTexts(), juce::StringArray ({ "CC1 -> Mod", "CC7 -> Volume" }));
    EXPECT_EQ (bindingEdits, 1);
    EXPECT_GT (p.getBindingRefreshCount(), 0);

    ASSERT_TRUE (clickComponent (p.clearAllButton));
    EXPECT_TRUE (bindings.getBindings().empty());
    // Two bindings go at once, but "Clear All" reports a single edit, so the count rises from 1 to
    // 2.
    EXPECT_EQ (bindingEdits, 2);
    EXPECT_EQ (p.bindingModel.getNumRows(), 0);
    EXPECT_EQ (rowTexts(), juce::StringArray());
}

// A change notice from another thread while the dialog paints and refreshes only schedules a
// refresh; a list cleared under the painted rows draws nothing for the missing ones.
TEST_F (MidiSettings, NoticesFromAnotherThreadAreRefreshedOnTheMessageThread)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    // Atomic because both threads use it: the test sets it and the other thread reads it in every
    // round.
    std::atomic<bool> stop { false };
    std::atomic<int> fired { 0 };
    std::thread other ([&]
                       {
                           while (! stop.load())
                           {
                               // No binding has the target "none", so the list keeps its three
                               // entries, which is checked after the join.
                               bindings.removeBindingsForTarget ("none", "none");   // tells the listeners
                               ++fired;
                           }
                       });
    // Alternates painting with message handling, so that refreshes fall between paints while
    // notices keep arriving.
    for (int i = 0; i < 30; ++i)
    {
        (void) p.createComponentSnapshot (p.getLocalBounds());
        pumpUiMessages (2);
    }
    // Not a fatal assertion: returning here would destroy a running std::thread, which terminates
    // the program. The stop and join below must always be reached.
    EXPECT_TRUE (orvel::test::dispatchUntil ([&] { return fired.load() > 100 && p.getBindingRefreshCount() > 0; }));
    stop = true;
    other.join();
    EXPECT_EQ (bindings.getBindings().size(), 3u);

    // The list cleared by someone else: painting the rows still shown draws nothing past the end.
    bindings.getBindings().clear();
    const auto image = p.createComponentSnapshot (p.getLocalBounds());
    // A row index past the end gives an empty text, which is what the list asks for while it still
    // shows old rows.
    EXPECT_EQ (p.bindingModel.rowText (0), "");
    EXPECT_TRUE (image.isValid());
}

// Launched over a component at UI scale 1.5: wrapped at that scale, 420 x 520 inside, tracked by
// the owner, and closed with it.
TEST_F (MidiSettings, TheDialogIsWrappedForTheScaleAndClosesWithItsOwner)
{
    ASSERT_TRUE (displayAvailable());
    struct Owner : juce::Component, DialogOwner
    {
        // Closes the dialogs while the component and the DialogOwner part are both still whole;
        // base destructors run only after this body.
        ~Owner() override { deleteTrackedDialogs(); }
    };
    auto owner = std::make_unique<Owner>();
    // Has to be set before showDialog(), which finds the scale through the component it is
    // launched over.
    owner->getProperties().set (uiScaleProperty, 1.5);
    owner->setBounds (0, 0, 600, 600);
    owner->addToDesktop (0);
    owner->setVisible (true);

    // The safe pointer turns null when the window is deleted, which lets the last check look for
    // the window without touching freed memory.
    juce::Component::SafePointer<juce::DialogWindow> window (MidiSettingsPanel::showDialog (*inputs, bindings, *owner));
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "MIDI Settings");
    EXPECT_FALSE (window->isResizable());
    auto* scaled = dynamic_cast<ScaledDialogContent*> (window->getContentComponent());
    ASSERT_NE (scaled, nullptr);
    EXPECT_FLOAT_EQ (scaled->getScale(), 1.5f);
    auto* content = dynamic_cast<MidiSettingsPanel*> (&scaled->getContent());
    ASSERT_NE (content, nullptr);
    // The panel keeps its unscaled size; the wrapper applies the 1.5, which makes 630 x 780 of it.
    EXPECT_EQ (content->getWidth(), 420);
    EXPECT_EQ (content->getHeight(), 520);
    EXPECT_EQ (owner->getNumTrackedReferences(), 1);

    owner.reset();
    EXPECT_EQ (window.getComponent(), nullptr);
}

} // namespace orvel::test::midiSettingsPanelTest

namespace orvel::test::midiSettingsPanelTest
{

TEST_F (MidiSettings, Screenshot)
{
    ASSERT_TRUE (displayAvailable());
    // Six times 24 characters make a name of 144, far wider than a row, so the picture shows how
    // long texts are handled.
    bindings.addBinding ({ 11, 0, "param", "d", juce::String::repeatedString ("A very long target name ", 6), {} });
    // Enabled before the panel opens, so that the picture has one switch on and one off.
    inputs->enableDevice ("20-0");
    auto& p = open();
    const auto file = saveScreenshot (p, "midi-settings");
    // Read back from disk, so the size check covers the saved file and not just the component.
    const auto image = juce::ImageFileFormat::loadFrom (file);
    EXPECT_EQ (image.getWidth(), 420);
    EXPECT_EQ (image.getHeight(), 520);
}

} // namespace orvel::test::midiSettingsPanelTest
