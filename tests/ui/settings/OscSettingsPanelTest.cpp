/*
 * Checks the OSC settings dialog against a real OscService and real UDP sockets. Clicks and typed
 * text go in through the panel; the results are read from the service, from the panel's labels
 * and, for the listening address, from the operating system. The fixture records the panel's
 * reports of project edits in order, and counts changes of the listen preference apart from them.
 * Since a text field posts some of its events, the helpers empty the message queue before a test
 * looks at the outcome.
 */
#include "TestSupport.h"
#include "core/control/OscService.h"
#include "core/control/OscTestSupport.h"
#include "support/SliderTyping.h"
#include "support/SyntheticInput.h"
#include "ui/dialogs/ScaledDialogContent.h"
#include "ui/dialogs/UIScale.h"
#include "ui/editors/instruments/InstrumentEditorTestKit.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/main/commands/DialogOwner.h"
#include "ui/settings/OscSettingsPanel.h"

#include <gtest/gtest.h>

namespace orvel::test::oscSettingsPanelTest
{

/** The local address `ss -lun` lists for a UDP port ("127.0.0.1", "0.0.0.0" or "*"); empty when
    nothing listens on it. */
std::string listeningAddressOf (int port)
{
    // Asks the system for its listening UDP sockets with numeric addresses, so the answer does not
    // depend on what the service says about itself.
    const auto result = runProcess ({ "/usr/bin/ss", "-lun" });
    EXPECT_EQ (result.exitCode, 0) << result.err;
    juce::StringArray lines;
    lines.addLines (juce::String (result.out));
    const auto suffix = ":" + juce::String (port);
    for (const auto& line : lines)
    {
        juce::StringArray columns;
        columns.addTokens (line, " \t", {});
        // The columns are padded with several blanks, and each extra blank would otherwise leave
        // an empty token.
        columns.removeEmptyStrings();
        for (const auto& column : columns)
            if (column.endsWith (suffix))
                return column.dropLastCharacters (suffix.length()).toStdString();
    }
    return {};
}

// The service is declared before the panel and so outlives it. The panel is also closed in the
// destructor, before any member is destroyed.
struct OscSettings : ::testing::Test
{
    OscSettings() { tolerateXErrors(); }
    ~OscSettings() override { close(); }

    // The callbacks are connected after construction and before the panel is shown. The returned
    // reference is valid until the next open() or close().
    OscSettingsPanel& open()
    {
        close();
        panel = std::make_unique<OscSettingsPanel> (service);
        panel->onSettingsEdited = [this] (bool snapshotNow) { reports.push_back (snapshotNow); };
        panel->onListenPreferenceChanged = [this] { ++preferenceChanges; };
        panel->setLookAndFeel (&lookAndFeel);
        panel->setBounds (40, 40, OscSettingsPanel::defaultWidth, OscSettingsPanel::defaultHeight);
        panel->addToDesktop (0);
        panel->setVisible (true);
        return *panel;
    }

    void close()
    {
        if (panel == nullptr)
            return;
        panel->removeFromDesktop();
        panel->setLookAndFeel (nullptr);
        panel.reset();
    }

    /** Delivers what is waiting on the message queue (a text field posts Return and focus loss). */
    static void dispatchPending()
    {
        // Passing true makes the call return false once no message is waiting, which ends the
        // loop. The limit of 1000 stops it when messages keep producing new ones.
        for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
        {
        }
    }

    // Starts a new click sequence each time, so that two quick clicks on one button are not taken
    // as a double-click, and handles the posted consequences before returning.
    static void click (juce::Component& c)
    {
        startNewClickSequence();
        clickComponent (c);
        dispatchPending();
    }

    // Enters a host as a user would: focus by a click, the text, then Return. The text is set
    // without a notification, so only Return or the loss of focus can commit it.
    void commitHost (const juce::String& text)
    {
        click (panel->hostField);
        panel->hostField.setText (text, false);
        pressKey (panel->hostField, juce::KeyPress (juce::KeyPress::returnKey));
        dispatchPending();
    }

    OscService service;
    OrvelLookAndFeel lookAndFeel;
    std::unique_ptr<OscSettingsPanel> panel;
    // One entry per onSettingsEdited call, holding its flag: false while a value is changing, true
    // when the modification is complete.
    std::vector<bool> reports;
    int preferenceChanges = 0;
};

TEST_F (OscSettings, ResetRestoresTheDefaultsInTheServiceAndTheControls)
{
    ASSERT_TRUE (displayAvailable());
    // All four settings differ from their defaults before the reset, so each check below proves a
    // change.
    service.setReceivePort (freeUdpPort());
    service.setSendHost ("localhost");
    service.setSendPort (57120);
    service.setEnabled (true);
    auto& p = open();
    EXPECT_TRUE (p.enableButton.getToggleState());
    EXPECT_EQ (p.hostField.getText(), "localhost");
    EXPECT_TRUE (reports.empty());   // opening reports nothing

    click (p.resetButton);
    EXPECT_FALSE (service.isEnabled());
    EXPECT_EQ (service.getReceivePort(), 9000);
    EXPECT_EQ (service.getSendHost(), "127.0.0.1");
    EXPECT_EQ (service.getSendPort(), 9001);
    EXPECT_FALSE (p.enableButton.getToggleState());
    EXPECT_DOUBLE_EQ (p.receivePortSlider.getValue(), 9000.0);
    EXPECT_EQ (p.hostField.getText(), "127.0.0.1");
    EXPECT_DOUBLE_EQ (p.sendPortSlider.getValue(), 9001.0);
    EXPECT_EQ (p.statusLabel.getText(), "Disconnected");
    // The reset changes several settings and the switch, but counts as one completed modification.
    EXPECT_EQ (reports, std::vector<bool> { true });
}

// Switched on, the service listens on 127.0.0.1 unless "Listen on all interfaces" is on; the
// status says so in the success colour.
TEST_F (OscSettings, SwitchingOnListensOnLoopbackUnlessAllInterfacesAreAllowed)
{
    ASSERT_TRUE (displayAvailable());
    // A port that is free at this moment, so the test does not depend on 9000 being unused on the
    // machine.
    const int port = freeUdpPort();
    service.setReceivePort (port);
    auto& p = open();
    EXPECT_EQ (p.statusLabel.getText(), "Disconnected");
    EXPECT_FALSE (p.listenAllButton.getToggleState());

    click (p.enableButton);
    EXPECT_TRUE (service.isEnabled());
    EXPECT_EQ (p.statusLabel.getText(), "Listening on port " + juce::String (port));
    EXPECT_EQ (p.statusLabel.findColour (juce::Label::textColourId), ThemePalette::getSuccessColour());
    EXPECT_EQ (listeningAddressOf (port), "127.0.0.1");
    EXPECT_EQ (reports, std::vector<bool> { true });

    // The switch acts while the service is running: the socket must move to the wildcard address
    // without being switched off and on.
    click (p.listenAllButton);
    EXPECT_TRUE (service.isListeningOnAllInterfaces());
    const auto everywhere = listeningAddressOf (port);
    // ss prints the wildcard in either form, depending on the kind of socket.
    EXPECT_TRUE (everywhere == "0.0.0.0" || everywhere == "*") << everywhere;
    EXPECT_EQ (preferenceChanges, 1);
    EXPECT_EQ (reports.size(), 1u);   // a preference of this computer, not a project change

    click (p.listenAllButton);
    EXPECT_EQ (listeningAddressOf (port), "127.0.0.1");
    click (p.enableButton);
    // An empty address means that no socket is left on the port, so switching off has really
    // closed it.
    EXPECT_EQ (listeningAddressOf (port), "");
    EXPECT_EQ (p.statusLabel.getText(), "Disconnected");

    // A port another program holds: the status says it is not listening.
    UdpCapture occupant;
    ASSERT_TRUE (occupant.isBound());
    // Set while the service is off. The occupant keeps its socket until the test ends, so the
    // following click has to meet a port in use.
    service.setReceivePort (occupant.getPort());
    click (p.enableButton);
    EXPECT_EQ (p.statusLabel.getText(), "Not listening: port " + juce::String (occupant.getPort()) + " is unavailable");
    EXPECT_EQ (p.statusLabel.findColour (juce::Label::textColourId), ThemePalette::getErrorColour());
}

TEST_F (OscSettings, TheCountersShowWhatTheServiceReceivedAndSent)
{
    ASSERT_TRUE (displayAvailable());
    service.setReceivePort (freeUdpPort());
    service.setEnabled (true);
    // Fatal, because a message sent to a service that is not receiving would only show up as a
    // long wait below.
    ASSERT_TRUE (service.isReceiving());
    auto& p = open();
    EXPECT_EQ (p.countersLabel.getText(), "");   // until the first tick
    EXPECT_TRUE (dispatchUntil ([&] { return p.countersLabel.getText().isNotEmpty(); }));
    EXPECT_EQ (p.countersLabel.getText(), "In: 0  Out: 0");

    // Sends one real message over UDP from another process, so the counter is tested through the
    // network path.
    const auto sent = runProcess ({ "/usr/bin/oscsend", "127.0.0.1", std::to_string (service.getReceivePort()),
                                    "/transport/tempo", "f", "120" });
    ASSERT_EQ (sent.exitCode, 0) << "oscsend (liblo-tools, scripts/deps.sh): " << sent.err;
    // The message has to arrive and a timer tick has to follow before the label changes, hence the
    // wait instead of a direct check.
    EXPECT_TRUE (pumpUntil ([&] { return p.countersLabel.getText() == "In: 1  Out: 0"; }, 10000))
        << p.countersLabel.getText();
}

TEST_F (OscSettings, EveryChangeGoesToTheServiceAtOnceAndIsReported)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    // One step of the sequence: what to do, how to recognise its effect, and the exact list of
    // reports it must cause.
    struct Row
    {
        const char* what;
        std::function<void()> act;
        std::function<bool()> applied;
        std::vector<bool> reported;
    };
    // The rows build on each other and cannot be reordered: "nan" expects the 65535 left by the
    // row before, and the refused hosts expect the earlier "localhost". Typed ports are limited to
    // 1024..65535, so 80 becomes 1024. A typed port reports a change and then its completion, an
    // accepted host only the completion, and a refused or unchanged value nothing.
    const Row rows[] = {
        { "receive port typed 80", [&] { typeIntoSlider (p.receivePortSlider, "80"); },
          [&] { return service.getReceivePort() == 1024; }, { false, true } },
        { "receive port typed 70000", [&] { typeIntoSlider (p.receivePortSlider, "70000"); },
          [&] { return service.getReceivePort() == 65535; }, { false, true } },
        { "receive port typed nan", [&] { typeIntoSlider (p.receivePortSlider, "nan"); },
          [&] { return service.getReceivePort() == 65535; }, {} },
        { "send port typed", [&] { typeIntoSlider (p.sendPortSlider, "9100"); },
          [&] { return service.getSendPort() == 9100; }, { false, true } },
        { "host localhost", [&] { commitHost ("localhost"); }, [&] { return service.getSendHost() == "localhost"; }, { true } },
        { "host refused", [&] { commitHost ("a b;c"); },
          [&] { return service.getSendHost() == "localhost" && p.hostField.getText() == "localhost"
                       && p.noticeLabel.getText().isNotEmpty(); }, {} },
        { "host 300 characters", [&] { commitHost (juce::String::repeatedString ("abcdefghi.", 30)); },
          [&] { return service.getSendHost() == "localhost"; }, {} },
        { "host address", [&] { commitHost ("192.168.0.7"); },
          [&] { return service.getSendHost() == "192.168.0.7" && p.noticeLabel.getText().isEmpty(); }, { true } },
        { "host empty", [&] { commitHost (""); }, [&] { return service.getSendHost().isEmpty(); }, { true } },
        { "host unchanged", [&] { click (p.receivePortLabel); commitHost (""); }, [&] { return service.getSendHost().isEmpty(); },
          {} },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // Cleared before each step, so that the comparison sees only the reports of that step.
        reports.clear();
        row.act();
        EXPECT_TRUE (row.applied());
        EXPECT_EQ (reports, row.reported);
    }

    // A drag reports changes while it moves, then one modification.
    reports.clear();
    const auto left = juce::ModifierKeys::leftButtonModifier;
    const auto start = p.sendPortSlider.getLocalBounds().toFloat().getCentre();
    startNewClickSequence();
    sendMouseEvent (p.sendPortSlider, start, {});
    sendMouseEvent (p.sendPortSlider, start, left);
    // The button stays down while the pointer moves 20 pixels to the left; the release follows at
    // the same place and ends the drag.
    sendMouseEvent (p.sendPortSlider, start + juce::Point<float> (-20.0f, 0.0f), left);
    sendMouseEvent (p.sendPortSlider, start + juce::Point<float> (-20.0f, 0.0f), {});
    // At least one change during the drag and its completion. Fatal, because back() needs a
    // non-empty list.
    ASSERT_GE (reports.size(), 2u);
    EXPECT_TRUE (reports.back());
    EXPECT_EQ (std::count (reports.begin(), reports.end(), true), 1);
    // The slider holds a double and the service a whole port number, so the value is rounded
    // before comparing.
    EXPECT_EQ (service.getSendPort(), juce::roundToInt (p.sendPortSlider.getValue()));
}

// Launched over a component at UI scale 1.5: wrapped at that scale, 420 x 330 inside, tracked by
// the owner, and closed with it.
TEST_F (OscSettings, TheDialogIsWrappedForTheScaleAndClosesWithItsOwner)
{
    ASSERT_TRUE (displayAvailable());
    struct Owner : juce::Component, DialogOwner
    {
        // Must run in this destructor: by the time the base classes are destroyed, the owner is no
        // longer complete.
        ~Owner() override { deleteTrackedDialogs(); }
    };
    auto owner = std::make_unique<Owner>();
    owner->getProperties().set (uiScaleProperty, 1.5);
    owner->setBounds (0, 0, 800, 700);
    owner->addToDesktop (0);
    owner->setVisible (true);

    juce::Component::SafePointer<juce::DialogWindow> window (OscSettingsPanel::showDialog (service, *owner));
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "OSC Settings");
    EXPECT_FALSE (window->isResizable());
    auto* scaled = dynamic_cast<ScaledDialogContent*> (window->getContentComponent());
    ASSERT_NE (scaled, nullptr);
    EXPECT_FLOAT_EQ (scaled->getScale(), 1.5f);
    auto* content = dynamic_cast<OscSettingsPanel*> (&scaled->getContent());
    ASSERT_NE (content, nullptr);
    // The inner size is independent of the scale; at 1.5 the wrapper shows it as 630 x 495.
    EXPECT_EQ (content->getWidth(), 420);
    EXPECT_EQ (content->getHeight(), 330);
    EXPECT_EQ (owner->getNumTrackedReferences(), 1);
    saveScreenshot (*scaled, "osc-settings-scaled");

    owner.reset();
    EXPECT_EQ (window.getComponent(), nullptr);
}

TEST_F (OscSettings, Screenshot)
{
    ASSERT_TRUE (displayAvailable());
    service.setReceivePort (freeUdpPort());
    service.setEnabled (true);
    auto& p = open();
    // Called directly to fill the counters at once, which would otherwise stay empty until the
    // first tick.
    p.timerCallback();
    commitHost ("a b;c");   // the refusal notice shows
    const auto file = saveScreenshot (p, "osc-settings");
    const auto image = juce::ImageFileFormat::loadFrom (file);
    EXPECT_EQ (image.getWidth(), 420);
    EXPECT_EQ (image.getHeight(), 330);
}

} // namespace orvel::test::oscSettingsPanelTest
