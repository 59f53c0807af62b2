// The welcome dialog inside its dialog window, driven by synthesized clicks and keys.

#include "TestSupport.h"
#include "engine/EngineTestSupport.h"
#include "support/SyntheticInput.h"
#include "ui/dialogs/ScaledDialogLauncher.h"
#include "ui/dialogs/WelcomeDialog.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <gtest/gtest.h>

namespace orvel::test::welcomeDialogTest
{
namespace
{

// Opens the dialog in a real window above a parent on the desktop and records its callbacks. Every
// callback has its own record, so a test can also show that the others did not fire.
struct Welcome : ::testing::Test
{
    OrvelLookAndFeel lookAndFeel;
    juce::Component parent;
    // Becomes null when the window is deleted, which is how closed() notices the end of the
    // dialog.
    juce::Component::SafePointer<juce::DialogWindow> window;
    // Owned by the window after open(), so it must not be used once the dialog has closed.
    WelcomeDialog* dialog = nullptr;
    std::vector<int> opened;
    int emptyStarts = 0;
    std::vector<bool> startupChanges;

    Welcome()
    {
        tolerateXErrors();
        // The default is only a pointer to the member above, so the destructor takes it back
        // before that member goes away.
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        parent.setBounds (0, 0, 900, 700);
        parent.addToDesktop (0);
        parent.setVisible (true);
    }

    ~Welcome() override
    {
        // Removes a window that a test left open, for example after a failed check. If the dialog
        // has closed, the pointer is null and the delete does nothing.
        delete window.getComponent();
        parent.removeFromDesktop();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    void open (const juce::StringArray& names)
    {
        auto content = std::make_unique<WelcomeDialog> (names);
        // Taken before the content is moved into the launcher, which leaves the unique_ptr empty.
        dialog = content.get();
        dialog->onOpenDemo = [this] (int index) { opened.push_back (index); };
        dialog->onStartEmpty = [this] { ++emptyStarts; };
        dialog->onShowOnStartupChanged = [this] (bool show) { startupChanges.push_back (show); };
        window = launchScaledDialog (parent, "Welcome", ThemePalette::getBackgroundColour(), std::move (content), false);
        ASSERT_NE (window, nullptr);
        // Focus is delivered by hand, so that key presses do not depend on a window manager giving
        // it to the window.
        window->getPeer()->handleFocusGain();
        pumpUiMessages (30);
    }

    void click (juce::Component& c)
    {
        // Keeps this click apart from the one before, which matters where a test clicks the same
        // toggle twice in a row.
        startNewClickSequence();
        clickComponent (c);
        pumpUiMessages (30);
    }

    // Closing may finish only after the click has returned, so this polls the window pointer for
    // up to 10 seconds.
    bool closed() { return engine::test::waitFor ([this] { return window == nullptr; }, 10000); }
};

TEST_F (Welcome, OpenDemoWithoutTouchingTheListOpensTheFirstAndCloses)
{
    ASSERT_TRUE (displayAvailable());
    open ({ "Ambient Garden", "Broken Beat", "My Demo Song" });
    EXPECT_EQ (dialog->titleLabel.getText(), "Welcome to Orvel");
    EXPECT_EQ (dialog->demoList.getNumItems(), 3);
    EXPECT_EQ (dialog->demoList.getText(), "Ambient Garden");
    EXPECT_TRUE (dialog->showOnStartupToggle.getToggleState());
    click (dialog->openDemoButton);
    EXPECT_TRUE (closed());
    // The index counts from 0 in the order of the names passed to open(), so 0 is "Ambient
    // Garden".
    EXPECT_EQ (opened, std::vector<int> { 0 });
    EXPECT_TRUE (startupChanges.empty());
}

TEST_F (Welcome, TheStartupToggleReportsEachChangeAndLeavesTheDialogOpen)
{
    ASSERT_TRUE (displayAvailable());
    open ({ "One" });
    click (dialog->showOnStartupToggle);
    click (dialog->showOnStartupToggle);
    // The toggle starts switched on, so the first click reports false and the second true. Neither
    // one closes the window.
    EXPECT_EQ (startupChanges, (std::vector<bool> { false, true }));
    EXPECT_NE (window, nullptr);
    click (dialog->startEmptyButton);
    EXPECT_TRUE (closed());
    EXPECT_EQ (emptyStarts, 1);
    EXPECT_TRUE (opened.empty());
}

TEST_F (Welcome, EscapeClosesWithoutOpeningOrChangingAnything)
{
    ASSERT_TRUE (displayAvailable());
    open ({ "One", "Two" });
    // The key goes to the window and not to the dialog content inside it.
    pressKey (*window, juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (closed());
    EXPECT_TRUE (opened.empty());
    EXPECT_TRUE (startupChanges.empty());
    EXPECT_EQ (emptyStarts, 0);
}

TEST_F (Welcome, WithoutDemosOpenDemoOnlyCloses)
{
    ASSERT_TRUE (displayAvailable());
    open ({});
    // An id of 0 is the combo box's value for no selection, so the button has no demo to report
    // and just closes the dialog.
    EXPECT_EQ (dialog->demoList.getSelectedId(), 0);
    click (dialog->openDemoButton);
    EXPECT_TRUE (closed());
    EXPECT_TRUE (opened.empty());
}

TEST_F (Welcome, Screenshot)
{
    ASSERT_TRUE (displayAvailable());
    // Shown directly on the desktop without a dialog window, so that the picture holds the content
    // alone and its size can be compared with the default one.
    WelcomeDialog content ({ "Ambient Garden", "Broken Beat", "My Demo Song" });
    content.setBounds (40, 40, WelcomeDialog::defaultWidth, WelcomeDialog::defaultHeight);
    content.addToDesktop (0);
    content.setVisible (true);
    pumpUiMessages (20);
    const auto file = saveScreenshot (content, "welcome");
    content.removeFromDesktop();
    const auto image = juce::ImageFileFormat::loadFrom (file);
    EXPECT_EQ (image.getWidth(), 420);
    EXPECT_EQ (image.getHeight(), 352);
}

} // namespace
} // namespace orvel::test::welcomeDialogTest
