// The keyboard shortcut editor driven by synthesized clicks and keys: capturing, conflicts
// answered in the real alert, unbinding, resets, and Escape inside the dialog.

#include "TestSupport.h"
#include "engine/EngineTestSupport.h"
#include "engine/playback/RenderTestSupport.h"
#include "support/OwnDisplay.h"
#include "support/SyntheticInput.h"
#include "ui/commands/KeyboardShortcutManager.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/settings/ShortcutEditorPanel.h"

#include <gtest/gtest.h>

namespace orvel::test::shortcutEditorPanelTest
{
namespace
{

constexpr auto ctrl = juce::ModifierKeys::ctrlModifier;
constexpr auto shift = juce::ModifierKeys::shiftModifier;

// Holds what each test shares: a manager with the bindings, the look-and-feel, and a panel that
// exists only after open(). The helpers reach the list through that panel, so rowOf(), clickRow()
// and press() need open() first. The panel is declared after the manager it refers to, and so
// never outlives it.
struct ShortcutEditor : ::testing::Test
{
    // First of all: the look-and-feel below connects the framework to the display, and a dialog
    // that must keep the keyboard focus cannot share one with other tests' windows.
    const bool ownDisplay = useOwnDisplayUnlessOneIsOpen();
    KeyboardShortcutManager manager;
    OrvelLookAndFeel lookAndFeel;
    std::unique_ptr<ShortcutEditorPanel> panel;
    // Counts the calls of onBindingsChanged. Bindings set directly on the manager by a test are
    // not meant to show up here.
    int changes = 0;

    ShortcutEditor()
    {
        tolerateXErrors();
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    }

    ~ShortcutEditor() override
    {
        // Alerts go first, while the look-and-feel they are drawn with still exists. The default
        // is cleared last, because it points to a member that is destroyed right after this body.
        closeAlerts();
        if (panel != nullptr)
            panel->removeFromDesktop();
        panel.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    ShortcutEditorPanel& open()
    {
        // The panel works on the fixture's manager, so a test can change bindings before opening
        // and read the results from the manager afterwards.
        panel = std::make_unique<ShortcutEditorPanel> (manager);
        panel->onBindingsChanged = [this] { ++changes; };
        panel->setBounds (40, 40, ShortcutEditorPanel::defaultWidth, ShortcutEditorPanel::defaultHeight);
        // Only a component on the desktop has a native window, which the synthesized mouse and key
        // events are sent through.
        panel->addToDesktop (0);
        panel->setVisible (true);
        pumpUiMessages (20);
        return *panel;
    }

    int rowOf (const juce::String& commandId) const
    {
        // Headers are skipped, so the index found is that of a command row and can go straight to
        // clickRow(). It counts headers too, as the list does. -1 means that no row has the id.
        const auto& rows = panel->getRows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (! rows[i].header && rows[i].commandId == commandId)
                return (int) i;
        return -1;
    }

    /** Clicks a row (scrolled into view) with the given mouse buttons and modifiers. */
    void clickRow (int row, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        // Scrolling has to come before the position is read: getRowPosition (row, true) is
        // relative to the list as currently scrolled, and a row out of view would give a point
        // outside it.
        panel->list.scrollToEnsureRowIsOnscreen (row);
        const auto at = panel->list.getRowPosition (row, true).toFloat().getCentre();
        startNewClickSequence();
        // A click takes three events: a move without buttons to bring the pointer there, the
        // press, and the release. The release drops only the mouse buttons and keeps modifiers
        // such as Shift.
        sendMouseEvent (panel->list, at, {});
        sendMouseEvent (panel->list, at, mods);
        sendMouseEvent (panel->list, at, mods.withoutMouseButtons());
        pumpUiMessages (20);
    }

    void press (const juce::KeyPress& key)
    {
        // Keys go to the list, not to the panel. The panel handles them as a key listener, which
        // is why its keyPressed() takes the originating component as well.
        pressKey (panel->list, key);
        pumpUiMessages (20);
    }

    static juce::AlertWindow* findAlert() { return findOpenAlertWindow(); }

    static void closeAlerts()
    {
        // Leaving the modal state lets an alert that owns itself go away once messages are pumped.
        // If the same one is still found, it is deleted by hand; without that the loop would find
        // it again and never end.
        while (auto* alert = findAlert())
        {
            alert->exitModalState (0);
            pumpUiMessages (20);
            if (findAlert() == alert)
                delete alert;
        }
    }

    /** Clicks the alert's button with that text. */
    static void answerAlert (juce::AlertWindow& alert, const juce::String& buttonText)
    {
        auto* button = findChild<juce::TextButton> (alert, [&] (juce::TextButton& b) { return b.getButtonText() == buttonText; });
        // On failure this returns from the helper only. The calling test goes on, and its later
        // checks then run with the alert still open.
        ASSERT_NE (button, nullptr) << buttonText;
        startNewClickSequence();
        clickComponent (*button);
        // The answer is handled through messages, so the helper waits for the alert to go and
        // pumps once more before the test reads the bindings.
        engine::test::waitFor ([] { return findAlert() == nullptr; }, 10000);
        pumpUiMessages (20);
    }
};

TEST_F (ShortcutEditor, RowsFollowTheCategoriesAndShowTheLinuxKeyTexts)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    const auto& rows = p.getRows();
    ASSERT_FALSE (rows.empty());
    EXPECT_TRUE (rows[0].header);
    EXPECT_EQ (rows[0].category, "File");
    int headers = 0;
    for (const auto& r : rows)
        headers += r.header ? 1 : 0;
    // Each category gives one header row, and the rows left over must match the commands one to
    // one in number.
    EXPECT_EQ (headers, manager.getCategories().size());
    EXPECT_EQ ((int) rows.size() - headers, (int) manager.getCommands().size());

    struct Case
    {
        const char* id;
        juce::KeyPress key;
    };
    // These texts are compared with the framework's own description of the key, which would agree
    // whatever its wording. The literal text after the loop pins that wording down for one key.
    for (const auto& c : { Case { "togglePresets", juce::KeyPress ('p', ctrl | shift, 0) },
                           Case { "deleteNode", juce::KeyPress (juce::KeyPress::deleteKey) },
                           Case { "showDocs", juce::KeyPress (juce::KeyPress::F1Key) } })
        EXPECT_EQ (p.getKeyText (rowOf (c.id)), c.key.getTextDescription()) << c.id;
    EXPECT_EQ (p.getKeyText (rowOf ("togglePresets")), "ctrl + shift + P");
}

TEST_F (ShortcutEditor, ATakenKeyAsksNamingBothAndCancelKeepsBoth)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    const int presets = rowOf ("togglePresets");
    clickRow (presets);
    EXPECT_EQ (p.getCaptureRow(), presets);
    press (juce::KeyPress ('n', ctrl | shift, 0));   // the Mixer's key

    // The question is opened asynchronously, so it is awaited rather than expected right after the
    // key.
    ASSERT_TRUE (engine::test::waitFor ([] { return findAlert() != nullptr; }, 10000));
    auto* alert = findAlert();
    EXPECT_EQ (alert->getName(), "Shortcut Conflict");
    EXPECT_EQ (alert->getDescription(), "Shortcut Conflict. \"ctrl + shift + N\" is already assigned to \"Mixer\".\n\nReassign it?");
    EXPECT_EQ (p.getCaptureRow(), -1) << "the question ends the capture";
    EXPECT_TRUE (manager.getKeyPressForCommand ("togglePresets") == juce::KeyPress ('p', ctrl | shift, 0)) << "nothing before the answer";

    answerAlert (*alert, "Cancel");
    EXPECT_TRUE (manager.getKeyPressForCommand ("togglePresets") == juce::KeyPress ('p', ctrl | shift, 0));
    EXPECT_TRUE (KeyboardShortcutManager::keysMatch (manager.getKeyPressForCommand ("toggleMixer"), juce::KeyPress ('n', ctrl | shift, 0)));
    // Cancelling must not be reported as a change, even though a key was captured.
    EXPECT_EQ (changes, 0);
}

TEST_F (ShortcutEditor, ReassignMovesTheKeyAndUnbindsTheOtherCommand)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    clickRow (rowOf ("togglePresets"));
    press (juce::KeyPress ('n', ctrl | shift, 0));
    ASSERT_TRUE (engine::test::waitFor ([] { return findAlert() != nullptr; }, 10000));
    answerAlert (*findAlert(), "Reassign");
    EXPECT_TRUE (KeyboardShortcutManager::keysMatch (manager.getKeyPressForCommand ("togglePresets"), juce::KeyPress ('n', ctrl | shift, 0)));
    // An invalid key press is how the manager reports a command without a key, and the row shows
    // it as an empty text.
    EXPECT_FALSE (manager.getKeyPressForCommand ("toggleMixer").isValid());
    EXPECT_EQ (p.getKeyText (rowOf ("toggleMixer")), "");
    // Two commands changed, one gaining the key and one losing it, yet the callback runs a single
    // time.
    EXPECT_EQ (changes, 1) << "one reassignment, reported once";
}

TEST_F (ShortcutEditor, AConflictAnsweredAfterThePanelWentChangesNothing)
{
    ASSERT_TRUE (displayAvailable());
    open();
    clickRow (rowOf ("togglePresets"));
    press (juce::KeyPress ('n', ctrl | shift, 0));
    ASSERT_TRUE (engine::test::waitFor ([] { return findAlert() != nullptr; }, 10000));
    // The panel is destroyed while its question is still open, so the answer arrives with nobody
    // left to apply it. The manager is still alive, which lets the test check that even "Reassign"
    // leaves both commands bound.
    panel->removeFromDesktop();
    panel.reset();
    findAlert()->sendLookAndFeelChange();   // a theme change while the box is open
    answerAlert (*findAlert(), "Reassign");
    EXPECT_TRUE (manager.getKeyPressForCommand ("togglePresets") == juce::KeyPress ('p', ctrl | shift, 0));
    EXPECT_TRUE (manager.getKeyPressForCommand ("toggleMixer").isValid());
}

TEST_F (ShortcutEditor, CapturedKeysBindUnbindOrEndTheCapture)
{
    ASSERT_TRUE (displayAvailable());
    struct Case
    {
        const char* name;
        const char* commandId;
        juce::KeyPress key;
        juce::String keyTextAfter;   // what the row shows afterwards
    };
    // The cases share one panel and one manager, so their order counts: togglePresets must meet
    // its own key before the second case moves it to J.
    const std::vector<Case> cases {
        { "its own key binds again silently", "togglePresets", juce::KeyPress ('p', ctrl | shift, 0), "ctrl + shift + P" },
        { "a free key binds at once", "togglePresets", juce::KeyPress ('j', ctrl | shift, 0), "ctrl + shift + J" },
        { "Backspace unbinds", "zoomIn", juce::KeyPress (juce::KeyPress::backspaceKey), "" },
        { "Delete unbinds", "zoomOut", juce::KeyPress (juce::KeyPress::deleteKey), "" },
        { "Escape ends the capture only", "undo", juce::KeyPress (juce::KeyPress::escapeKey), "ctrl + Z" },
    };
    auto& p = open();
    for (const auto& c : cases)
    {
        const int row = rowOf (c.commandId);
        clickRow (row);
        ASSERT_EQ (p.getCaptureRow(), row) << c.name;
        press (c.key);
        // press() has already pumped messages, so a conflict question would have had its chance to
        // appear by now.
        EXPECT_EQ (findAlert(), nullptr) << c.name;
        EXPECT_EQ (p.getCaptureRow(), -1) << c.name;
        EXPECT_EQ (p.getKeyText (row), c.keyTextAfter) << c.name;
    }
    // Without a capture, keys are left to others.
    EXPECT_FALSE (p.keyPressed (juce::KeyPress ('x'), &p.list));
}

TEST_F (ShortcutEditor, HeadersIgnoreClicksASecondClickEndsTheCaptureAndRightClickResets)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    // Row 0 is the header of the first category.
    clickRow (0);
    EXPECT_EQ (p.getCaptureRow(), -1) << "a category header does nothing";

    const int undoRow = rowOf ("undo");
    // The first click starts the capture and the second, on the same row, ends it.
    clickRow (undoRow);
    clickRow (undoRow);
    EXPECT_EQ (p.getCaptureRow(), -1);

    manager.setKeyPressForCommand ("redo", juce::KeyPress ('y', ctrl, 0));
    clickRow (undoRow);
    ASSERT_EQ (p.getCaptureRow(), undoRow);
    // A right click on another command ends the capture before its menu opens.
    clickRow (rowOf ("redo"), juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (p.getCaptureRow(), -1);
    EXPECT_TRUE (engine::test::waitFor ([&] { return findOpenMenuWindow (&p) != nullptr; }, 10000)) << "the reset menu opened";
    // Dismissing is awaited too, so that the menu is gone before the binding is checked and the
    // fixture is torn down.
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE (engine::test::waitFor ([&] { return findOpenMenuWindow (&p) == nullptr; }, 10000));
    EXPECT_TRUE (manager.getKeyPressForCommand ("redo") == juce::KeyPress ('y', ctrl, 0)) << "dismissing the menu resets nothing";
}

TEST_F (ShortcutEditor, ResetAllRestoresEveryDefaultAndEndsACapture)
{
    ASSERT_TRUE (displayAvailable());
    // Both bindings are changed on the manager before the panel exists, so they do not raise the
    // change count. The single change expected at the end belongs to the reset alone.
    manager.setKeyPressForCommand ("undo", juce::KeyPress ('u', ctrl, 0));
    manager.setKeyPressForCommand ("toggleMixer", {});
    auto& p = open();
    // Starts a capture on an unrelated command, which the reset then has to end.
    clickRow (rowOf ("quit"));
    clickComponent (p.resetAllButton);
    EXPECT_EQ (p.getCaptureRow(), -1);
    EXPECT_FALSE (manager.hasCustomBindings());
    EXPECT_EQ (p.getKeyText (rowOf ("undo")), "ctrl + Z");
    EXPECT_EQ (p.getKeyText (rowOf ("toggleMixer")), "ctrl + shift + N");
    EXPECT_EQ (changes, 1);
}

TEST_F (ShortcutEditor, EscapeInTheDialogEndsTheCaptureNotTheDialog)
{
    // The keyboard focus must not go to other tests' windows on a shared display.
    ASSERT_TRUE (ownDisplay) << "Xvfb could not be started";
    ASSERT_TRUE (displayAvailable());
    juce::Component parent;
    parent.setBounds (0, 0, 800, 700);
    parent.addToDesktop (0);
    parent.setVisible (true);
    ASSERT_TRUE (waitUntilMapped (parent));
    // The dialog builds a panel of its own, so open() is not used here. The SafePointer turns null
    // when the window is deleted, and that is how the checks below notice a dialog that closed.
    juce::Component::SafePointer<juce::DialogWindow> window (ShortcutEditorPanel::showDialog (manager, parent));
    ASSERT_NE (window, nullptr);
    // Focusing a window the server has not mapped yet is lost when the map arrives.
    ASSERT_TRUE (waitUntilMapped (*window));
    EXPECT_EQ (window->getName(), "Keyboard Shortcuts");
    auto* dialogPanel = dynamic_cast<ShortcutEditorPanel*> (window->getContentComponent());
    ASSERT_NE (dialogPanel, nullptr);

    panel.reset();
    auto& p = *dialogPanel;
    // rowOf() reads the fixture's panel, which is null in this test, so the dialog's rows need
    // their own search.
    const auto findRow = [&p] (const juce::String& id)
    {
        for (size_t i = 0; i < p.getRows().size(); ++i)
            if (p.getRows()[i].commandId == id)
                return (int) i;
        return -1;
    };
    const int row = findRow ("undo");
    p.list.scrollToEnsureRowIsOnscreen (row);
    const auto at = p.list.getRowPosition (row, true).toFloat().getCentre();
    // The dialog is the window the user works in: brought to the front with the keyboard, as a
    // window manager would, and the server's focus awaited.
    window->toFront (true);
    // The window is tested for null on every round, since it could be deleted while messages are
    // pumped.
    ASSERT_TRUE (engine::test::waitFor ([&window] { return window != nullptr && window->getPeer()->isFocused(); }, 30000))
        << "the dialog never got the keyboard";
    // The same three events as in clickRow(), which cannot be used because it clicks in the
    // fixture's panel.
    startNewClickSequence();
    sendMouseEvent (p.list, at, {});
    sendMouseEvent (p.list, at, juce::ModifierKeys::leftButtonModifier);
    sendMouseEvent (p.list, at, {});
    pumpUiMessages (20);
    ASSERT_EQ (p.getCaptureRow(), row);
    // The list takes the keys once the server has given its window the focus again, which can
    // come after the click's own messages.
    ASSERT_TRUE (engine::test::waitFor ([&p] { return p.list.hasKeyboardFocus (true); }, 30000)) << "the click gives the list the keys";
    pressKey (p.list, juce::KeyPress (juce::KeyPress::escapeKey));
    pumpUiMessages (50);
    ASSERT_NE (window, nullptr) << "Escape does not close the dialog";
    EXPECT_EQ (p.getCaptureRow(), -1);
    // With no capture left to end, a second Escape must still leave the dialog open and the
    // binding of undo as it was.
    pressKey (p.list, juce::KeyPress (juce::KeyPress::escapeKey));
    pumpUiMessages (50);
    EXPECT_NE (window, nullptr);
    EXPECT_TRUE (manager.getKeyPressForCommand ("undo") == juce::KeyPress ('z', ctrl, 0));
    // The test deletes the dialog itself, while the parent it was opened for still exists.
    delete window.getComponent();
    parent.removeFromDesktop();
}

TEST_F (ShortcutEditor, Screenshot)
{
    ASSERT_TRUE (displayAvailable());
    // The picture is to hold a row with a changed key and, through the click below, a row waiting
    // for one.
    manager.setKeyPressForCommand ("undo", juce::KeyPress ('u', ctrl | juce::ModifierKeys::altModifier, 0));
    auto& p = open();
    clickRow (rowOf ("redo"));
    const auto file = saveScreenshot (p, "shortcut-editor");
    const auto image = juce::ImageFileFormat::loadFrom (file);
    // open() gives the panel its default size, so the saved picture has to be 450 by 550.
    EXPECT_EQ (image.getWidth(), 450);
    EXPECT_EQ (image.getHeight(), 550);
}

} // namespace
} // namespace orvel::test::shortcutEditorPanelTest
