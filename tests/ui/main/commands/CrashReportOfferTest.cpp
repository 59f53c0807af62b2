/*
 * Puts one crash report into a temporary folder, has it scanned, and checks when the offer opens
 * its dialog. The dialog appears only while asking is turned on and a pending report still exists
 * as a file. Tests answer through the dialog content's callback and then look at the asking flag,
 * the saved preferences and whether another offer opens anything.
 */
#include "TestSupport.h"

#include "base/CrashHandler.h"
#include "core/host/HostTestSupport.h"
#include "support/PostedMessages.h"
#include "support/ScopedEnv.h"
#include "ui/dialogs/CrashReportContent.h"
#include "ui/main/commands/CrashReportOffer.h"

#include <gtest/gtest.h>

namespace orvel::test::crashReportOfferTest
{
namespace
{

struct CrashReportOfferFixture : ::testing::Test
{
    ScopedHome home;
    TempFolder reportFolder;
    ScopedEnv reportDir { "ORVEL_CRASH_REPORT_DIR", reportFolder.get().getFullPathName() };
    juce::Component window;
    juce::StringArray statuses;
    int preferenceSaves = 0;
    CrashReportOffer offer { { window, [this] (const juce::String& text) { statuses.add (text); }, [this] { ++preferenceSaves; } } };

    CrashReportOfferFixture()
    {
        window.setSize (800, 600);
        (reportFolder / "crash_0.txt").replaceWithText ("Orvel crashed: SIGSEGV\n");
        // Scans after the report has been written and the folder variable set; earlier, there
        // would be nothing pending to offer.
        scanPreviousCrashReports();
    }

    ~CrashReportOfferFixture() override
    {
        // Removes dialogs a test left open, while the offer and the parent window still exist.
        while (auto* dialog = findDialog())
            delete dialog;
    }

    static juce::DialogWindow* findDialog()
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* d = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)); d != nullptr && d->getName() == "Crash Report")
                return d;
        return nullptr;
    }
};

TEST_F (CrashReportOfferFixture, DontAskAgainTurnsTheOfferOffAndSavesThePreference)
{
    ASSERT_EQ (getPendingCrashReports().size(), 1);
    offer.offer();
    auto* dialog = findDialog();
    ASSERT_NE (dialog, nullptr);
    auto* content = dynamic_cast<CrashReportContent*> (dialog->getContentComponent());
    ASSERT_NE (content, nullptr);

    content->onDone (false, {}, true);   // not sent, and never asked again
    EXPECT_FALSE (offer.isAskingToSend());
    EXPECT_EQ (preferenceSaves, 1);
    EXPECT_TRUE (statuses.isEmpty());
    // Deleted before the second offer, or the search below would find this old dialog.
    delete dialog;

    offer.offer();
    EXPECT_EQ (findDialog(), nullptr);
}

TEST_F (CrashReportOfferFixture, NothingIsOfferedWhenNotAskedOrWhenTheReportsAreGone)
{
    offer.setAskingToSend (false);
    offer.offer();
    EXPECT_EQ (findDialog(), nullptr);

    // Asking is turned on again so that the deleted files alone can hold back the next offer.
    offer.setAskingToSend (true);
    for (const auto& report : getPendingCrashReports())
        report.deleteFile();   // removed by the user since the start
    offer.offer();
    EXPECT_EQ (findDialog(), nullptr);
}

} // namespace
} // namespace orvel::test::crashReportOfferTest
