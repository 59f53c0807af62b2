// The application's dialogs through their own interface, over a window of the test: the project
// details are stored, as one undo step, only when saved; the plug-in list is kept by the window's
// dialog owner; the crash-report offer comes after its delay and only while the dialogs exist.

#include "core/host/HostTestSupport.h"
#include "TestSupport.h"

#include "core/host/OrvelEngine.h"
#include "core/project/OrvelProject.h"
#include "support/PostedMessages.h"
#include "support/SyntheticInput.h"
#include "ui/main/commands/AppDialogs.h"
#include "ui/main/commands/DialogOwner.h"

#include <gtest/gtest.h>

namespace orvel::test::appDialogsTest
{
namespace
{

// Serves as both the parent component and the dialog owner. The tracked dialogs are deleted in the
// destructor body, while both base classes are still whole.
struct OwnerWindow : juce::Component, DialogOwner
{
    ~OwnerWindow() override { deleteTrackedDialogs(); }
};

// Gives the first alert with that name, or null when there is none; the tests wait for that null
// to know that a prompt has closed.
juce::AlertWindow* findAlert (const juce::String& name)
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)); alert != nullptr && alert->getName() == name)
            return alert;
    return nullptr;
}

struct AppDialogsFixture : ::testing::Test
{
    ScopedHome home;
    TempFolder runtime;
    // Members are built in the order they are declared, so the temporary home and runtime folder
    // are in place before the engine starts, and they are taken away only after it has gone.
    ScopedEnv runtimeDir { "XDG_RUNTIME_DIR", runtime.get().getFullPathName() };
    std::unique_ptr<OrvelEngine> engineHost = std::make_unique<OrvelEngine> (noDeviceTypes());
    std::unique_ptr<OrvelProject> ownedProject = std::make_unique<OrvelProject> (engineHost->getEngine());
    OrvelProject* project = ownedProject.get();
    OwnerWindow window;
    int modifiedMarks = 0;
    int crashOffers = 0;
    juce::StringArray updateChecks;

    // Can be called more than once: all dialogs made from it report to the same counters.
    AppDialogs::Context makeContext()
    {
        return { window, window, project, engineHost, [this] { ++modifiedMarks; }, [this] { ++crashOffers; },
                 [this] (bool userInitiated) { updateChecks.add (userInitiated ? "asked" : "at start"); } };
    }

    // Declared after everything its context refers to, so it is destroyed before the window, the
    // project and the engine.
    AppDialogs dialogs { makeContext() };

    AppDialogsFixture() { window.setSize (800, 600); }
};

TEST_F (AppDialogsFixture, TheProjectDetailsAreStoredAsAnUndoStepOnlyWhenSaved)
{
    project->setProjectDetails ("Recorded in one take");
    struct Case { int button; const char* expected; int marks; };   // button 1 Save, 0 Cancel
    // Cancel comes first, so the Save case starts from the original text. Both type "Mixed at
    // night", but only the second stores it and marks the project, once.
    const Case cases[] = { { 0, "Recorded in one take", 0 }, { 1, "Mixed at night", 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        modifiedMarks = 0;
        dialogs.showProjectDetailsDialog();
        auto* alert = findAlert ("Project Details");
        ASSERT_NE (alert, nullptr);
        auto* editor = findChild<juce::TextEditor> (*alert, [] (juce::TextEditor&) { return true; });
        ASSERT_NE (editor, nullptr);
        // In the second case this also shows that the text typed before Cancel did not stay in the
        // prompt.
        EXPECT_EQ (editor->getText(), project->getProjectDetails());
        editor->setText ("Mixed at night");
        // The result is handled through the message queue, so the test waits for the prompt to go
        // before it reads the project.
        alert->exitModalState (c.button);
        ASSERT_TRUE (pumpPostedMessagesUntil ([] { return findAlert ("Project Details") == nullptr; }));
        EXPECT_EQ (project->getProjectDetails(), juce::String (c.expected));
        EXPECT_EQ (modifiedMarks, c.marks);
    }
}

TEST_F (AppDialogsFixture, ThePluginListWindowIsKeptByTheWindowsDialogOwner)
{
    const int before = window.getNumTrackedReferences();
    dialogs.scanForPlugins ({});
    EXPECT_EQ (window.getNumTrackedReferences(), before + 1);
    window.deleteTrackedDialogs();
    // The count drops to 0 and not merely back to its earlier value, because the call clears all
    // tracked dialogs.
    EXPECT_EQ (window.getNumTrackedReferences(), 0);
}

TEST_F (AppDialogsFixture, TheCrashReportOfferComesAfterItsDelayAndOnlyWhileTheDialogsExist)
{
    auto gone = std::make_unique<AppDialogs> (makeContext());
    gone->scheduleStartupOffers (false);
    gone.reset();
    dialogs.scheduleStartupOffers (false);
    pumpPostedMessages();
    EXPECT_EQ (crashOffers, 0) << "not at once";

    // The offers were scheduled with the same delay, the one of the dialogs that went first.
    ASSERT_TRUE (pumpPostedMessagesUntil ([this] { return crashOffers > 0; }));
    // The destroyed dialogs shared this counter, so an offer of theirs that was still pending
    // would have made it 2.
    EXPECT_EQ (crashOffers, 1);
    EXPECT_TRUE (updateChecks.isEmpty());
}

} // namespace
} // namespace orvel::test::appDialogsTest
