/*
 * Opens the main window's dialogs on a real display and works them with key presses, clicks and
 * modal results, checking what is shown, stored, opened or sent. The helpers find dialogs in
 * JUCE's process-wide list of top-level windows, and because dialogs close and background work
 * reports through the message loop, the tests pump messages before they look. The base fixture
 * records the targets passed to the desktop opener instead of opening them. A second fixture adds
 * crash reports, session logs and a local HTTPS server, so an upload can be compared with the text
 * the user saw.
 */
#include "core/host/HostTestSupport.h"
#include "core/project/OrvelProject.h"
#include "base/AppFolders.h"
#include "base/CrashHandler.h"
#include "base/CrashReportText.h"
#include "base/DesktopOpen.h"
#include "base/LogLines.h"
#include "engine/EngineTestSupport.h"
#include "support/LocalHttpsServer.h"
#include "support/SyntheticInput.h"
#include "ui/dialogs/AboutContent.h"
#include "ui/dialogs/CrashReportContent.h"
#include "ui/dialogs/DocViewer.h"
#include "ui/dialogs/ScaledDialogContent.h"
#include "ui/dialogs/UIScale.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/main/MainComponent.h"
#include "ui/main/session/UserPreferences.h"

#include <gtest/gtest.h>

namespace orvel::test::mainComponentDialogsTest
{

/** The open dialog window with that title, or null. */
juce::DialogWindow* findDialog (const juce::String& title)
{
    // The title of a JUCE dialog window is its component name, so comparing names is enough. With
    // two windows of the same title the first in the list is returned.
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* d = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)); d != nullptr && d->getName() == title)
            return d;
    return nullptr;
}

// Counts every alert box in the process, whoever opened it. A test that waits for a count of 1
// must therefore have closed its earlier boxes first.
int countAlertWindows()
{
    int n = 0;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)) != nullptr)
            ++n;
    return n;
}

void closeAlertWindows()
{
    // Runs from the last index down, so a window that leaves the list does not shift those still
    // to be visited. Result 0 is the cancel answer. What follows the end of the modal state runs
    // from the message loop, hence the pump afterwards.
    for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
        if (auto* a = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            a->exitModalState (0);
    pumpUiMessages (50);
}

/** What the window's close button does. */
void closeByTitleBar (juce::Component* window)
{
    // A failed ASSERT returns from this helper, not from the calling test. A missing window is
    // thus reported without a null pointer being used, and the caller carries on.
    ASSERT_NE (window, nullptr);
    window->userTriedToCloseWindow();
}

/** Pumps messages until the condition holds or about 10 s have passed. */
template <typename Condition>
bool waitFor (Condition&& condition)
{
    // 1000 rounds of about 10 ms give the 10 s. The condition is tested once more at the end, so a
    // change made in the last round still counts.
    for (int i = 0; i < 1000; ++i)
    {
        if (condition())
            return true;
        pumpUiMessages (10);
    }
    return condition();
}

// The main window is held by a pointer that stays null until SetUp, because the opener and the
// start-up flag have to be set before it is constructed.
struct DialogsFixture : public ::testing::Test
{
    ScopedHome home;
    TempFolder runtime;
    ScopedEnv runtimeDir { "XDG_RUNTIME_DIR", runtime.get().getFullPathName() };
    std::vector<juce::String> opened;
    std::unique_ptr<MainComponent> main;

    void SetUp() override
    {
        ASSERT_TRUE (displayAvailable());
        // The opener is process-wide and the lambda captures this fixture, so TearDown has to
        // remove it before the fixture goes.
        setDesktopOpenerForTesting ([this] (const juce::String& target)
                                    {
                                        opened.push_back (target);
                                        return false;   // no desktop here: the built-in manual shows
                                    });
        // A static flag that has to be off before the constructor runs, so that no start-up offer
        // appears in the middle of a test. TearDown turns it on again.
        MainComponent::scheduleStartupOffersOnConstruction = false;
        main = std::make_unique<MainComponent> (std::make_unique<engine::test::TestEngineBehaviour>());
        main->setSize (1200, 800);
        // No document window surrounds the component here, so it is put on the desktop itself and
        // gets a native window of its own.
        main->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        main->setVisible (true);
    }

    void TearDown() override
    {
        // The order matters: boxes are closed while the main window they may refer to still
        // exists, then the window goes, and the pump lets messages it left behind run out. After
        // that the process-wide settings are put back, so that the opener and a changed scale do
        // not carry over to the next test.
        closeAlertWindows();
        main.reset();
        pumpUiMessages (50);
        setDesktopOpenerForTesting ({});
        defaultUIScale = 1.0f;
        MainComponent::scheduleStartupOffersOnConstruction = true;
    }
};

TEST_F (DialogsFixture, DialogsAreWrappedOnlyForAScaleThatDiffersFromOne)
{
    struct Case
    {
        float scale;
        bool wrapped;
        bool closedByOwner;   // else by Escape
    };
    // 1.005 differs from 1 but is close enough to count as unscaled, so its content is not
    // wrapped. As 1.25 comes first, the later cases also show that the wrapper is gone once the
    // scale is back near 1.
    for (const auto& c : { Case { 1.25f, true, false }, Case { 1.005f, false, false }, Case { 1.0f, false, true } })
    {
        SCOPED_TRACE (c.scale);
        main->setUiScale (false, c.scale);
        main->showAboutDialog();
        auto* window = findDialog ("About Orvel");
        ASSERT_NE (window, nullptr);
        EXPECT_TRUE (window->isCurrentlyModal());
        auto* content = window->getContentComponent();
        if (c.wrapped)
        {
            auto* scaled = dynamic_cast<ScaledDialogContent*> (content);
            ASSERT_NE (scaled, nullptr);
            EXPECT_FLOAT_EQ (scaled->getScale(), 1.25f);
            auto& about = scaled->getContent();
            EXPECT_NE (dynamic_cast<AboutContent*> (&about), nullptr);
            EXPECT_EQ (about.getWidth(), 380);   // drawn 25 % larger, laid out at its own size
            EXPECT_EQ (about.getHeight(), 300);
            // The wrapper needs at least the scaled size: 380 x 1.25 = 475 and 300 x 1.25 = 375.
            // It may be larger, so the test sets a lower limit only.
            EXPECT_GE (scaled->getWidth(), 475);
            EXPECT_GE (scaled->getHeight(), 375);
        }
        else
        {
            EXPECT_NE (dynamic_cast<AboutContent*> (content), nullptr);
        }

        if (c.closedByOwner)
            main->deleteTrackedDialogs();   // the main window tracks what it launched
        else
            EXPECT_TRUE (pressKey (*content, juce::KeyPress (juce::KeyPress::escapeKey)));
        // The dialog is taken down through the message loop, so it can still be found until
        // messages have run.
        pumpUiMessages (50);
        EXPECT_EQ (findDialog ("About Orvel"), nullptr);
    }
}

TEST_F (DialogsFixture, UpdateChecksReportAsTheyShould)
{
    // The running program gives its version as 1.3.2, as the crash report test also expects, so
    // same.json offers nothing new and newer.json does.
    TempFolder folder;
    const auto newer = folder / "newer.json";
    newer.replaceWithText ("{\"version\": \"1.4.0\"}");
    const auto same = folder / "same.json";
    same.replaceWithText ("{\"version\": \"1.3.2\"}");
    // A lower-case marker that differs from the window's own "Ready", so an untouched status line
    // can be told from one that was reset.
    main->setStatusText ("ready");

    {
        // At start-up only an update shows, and only in the status line.
        ScopedEnv manifest ("ORVEL_UPDATE_MANIFEST_URL", juce::URL (same).toString (false));
        main->startUpdateCheck (false);
        // A check that finds nothing leaves no sign to wait for, so the test allows it a fixed 300
        // ms before looking.
        pumpUiMessages (300);
        EXPECT_EQ (main->getStatusText(), "ready");
        EXPECT_EQ (countAlertWindows(), 0);
    }
    {
        ScopedEnv manifest ("ORVEL_UPDATE_MANIFEST_URL", "");
        // The argument says whether the user asked. The same setting is checked with true further
        // down, and there it brings up a box.
        main->startUpdateCheck (false);
        pumpUiMessages (300);
        EXPECT_EQ (countAlertWindows(), 0);
    }
    {
        ScopedEnv manifest ("ORVEL_UPDATE_MANIFEST_URL", juce::URL (newer).toString (false));
        main->startUpdateCheck (false);
        // The answer arrives later through the message loop, so the test waits for the stored
        // version and reads the status line after that.
        ASSERT_TRUE (waitFor ([&] { return main->getAvailableUpdateVersion() == "1.4.0"; }));
        EXPECT_EQ (main->getStatusText(), "Update available: Orvel 1.4.0  -  see the Help menu");
        pumpUiMessages (100);
        EXPECT_EQ (countAlertWindows(), 0);
    }
    {
        // Asked for: a failure shows a warning box and keeps what an earlier check found.
        ScopedEnv manifest ("ORVEL_UPDATE_MANIFEST_URL", "");
        main->startUpdateCheck (true);
        EXPECT_EQ (main->getStatusText(), "Checking for updates...");
        ASSERT_TRUE (waitFor ([] { return countAlertWindows() == 1; }));
        // The "Checking" text has to be cleared when the answer comes, or the window would seem to
        // be checking still.
        EXPECT_EQ (main->getStatusText(), "");
        // Found by the previous block, so the blocks depend on their order.
        EXPECT_EQ (main->getAvailableUpdateVersion(), "1.4.0");
        closeAlertWindows();
    }
    {
        ScopedEnv manifest ("ORVEL_UPDATE_MANIFEST_URL", juce::URL (same).toString (false));
        main->startUpdateCheck (true);
        // When the user asked, having no newer version still gets a box, unlike the silent check
        // with the same manifest above.
        ASSERT_TRUE (waitFor ([] { return countAlertWindows() == 1; }));
        closeAlertWindows();
    }
    {
        ScopedEnv manifest ("ORVEL_UPDATE_MANIFEST_URL", juce::URL (newer).toString (false));
        main->startUpdateCheck (true);
        ASSERT_TRUE (waitFor ([] { return countAlertWindows() == 1; }));
        // Answers every open alert box; the wait above has made sure that there is exactly one.
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* a = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                a->exitModalState (1);   // "Open Download Page"
        pumpUiMessages (50);
        // Stops the test on a wrong count, so that opened[0] below is not read from an empty
        // vector.
        ASSERT_EQ (opened.size(), 1u);
        EXPECT_TRUE (opened[0].startsWith ("https://"));
    }
}

TEST_F (DialogsFixture, WithoutABrowserTheBuiltInManualOpens)
{
    EXPECT_TRUE (pressKey (*main, juce::KeyPress (juce::KeyPress::F1Key)));   // the "showDocs" command
    // The web address is tried first and recorded. The opener then answers false, and that is what
    // makes the built-in viewer appear.
    ASSERT_EQ (opened.size(), 1u);
    EXPECT_TRUE (opened[0].startsWith ("https://"));
    auto* window = findDialog ("Orvel Documentation");
    ASSERT_NE (window, nullptr);
    auto* viewer = dynamic_cast<DocViewer*> (window->getContentComponent());
    ASSERT_NE (viewer, nullptr);
    // The viewer has to open with its first section selected and the page already filled, not
    // empty until the user picks something.
    EXPECT_EQ (viewer->getSectionList().getSelectedRow(), 0);
    EXPECT_FALSE (viewer->getPage().getBlocks().empty());
    EXPECT_TRUE (window->isResizable());

    main->showLogsFolder();
    // The log folder goes through the same opener, so it is recorded as the second target after
    // the manual's address.
    ASSERT_EQ (opened.size(), 2u);
    EXPECT_EQ (juce::File (opened[1]), getLogDirectory());
}

TEST_F (DialogsFixture, ProjectDetailsAreSavedWithAnUndoStepOnlyOnSave)
{
    // The starting text for all the cases, which share one project. Cancel leaves "first", Save
    // then stores "changed" with one step, and the last case saves that same "changed" again.
    main->getProject().setProjectDetails ("first");
    struct Case
    {
        int button;   // 1 Save, 0 Cancel
        const char* typed;
        const char* expected;
        int newSteps;
    };
    // Saving the same text again records the project, but the history keeps no copy of an
    // unchanged state.
    const Case cases[] = { { 0, "changed", "first", 0 }, { 1, "changed", "changed", 1 }, { 1, "changed", "changed", 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.button) + " " + c.expected + " " + juce::String (c.newSteps));
        // The history index is read anew for each case, so newSteps counts that case alone.
        const int steps = main->getUndoHistory().getCurrentIndex();
        main->showProjectDetailsDialog();
        juce::AlertWindow* alert = nullptr;
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* a = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)); a != nullptr && a->getName() == "Project Details")
                alert = a;
        ASSERT_NE (alert, nullptr);
        // The predicate accepts any text editor, so this takes the first one found in the box.
        auto* editor = findChild<juce::TextEditor> (*alert, [] (juce::TextEditor&) { return true; });
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getText(), main->getProject().getProjectDetails());
        editor->setText (c.typed);
        // Ending the modal state with the button's number stands for pressing it. The text is
        // stored by what runs afterwards, so messages are pumped before the project is checked.
        alert->exitModalState (c.button);
        pumpUiMessages (50);
        EXPECT_EQ (main->getProject().getProjectDetails(), c.expected);
        EXPECT_EQ (main->getUndoHistory().getCurrentIndex(), steps + c.newSteps);
        EXPECT_EQ (countAlertWindows(), 0);
    }
}

/** Three reports in a folder of the test, with logs of their sessions in the log folder. */
struct CrashReportFixture : public DialogsFixture
{
    TempFolder reportFolder;
    // Members are constructed before SetUp runs, so the report folder and the trusted certificate
    // are in place when the base class creates the main window.
    ScopedEnv reportDir { "ORVEL_CRASH_REPORT_DIR", reportFolder.get().getFullPathName() };
    LocalHttpsServer server;
    // Takes the certificate from the server, so the server has to be declared above it.
    ScopedTrustedCertificate trust { server.getCertificate() };
    juce::Array<juce::File> logs;

    void SetUp() override
    {
        DialogsFixture::SetUp();
        ASSERT_TRUE (server.isRunning());
        // The real home path is written into the reports and logs on purpose, so the tests can
        // check that it is shown as "~".
        const auto homePath = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
        const auto now = juce::Time::getCurrentTime();
        for (int i = 0; i < 3; ++i)
        {
            const auto report = reportFolder / ("crash_" + juce::String (i) + ".txt");
            // Written with CR LF line ends (replaceWithText's default): the offer must send them as shown.
            report.replaceWithText ("Orvel crashed: SIGSEGV\nproject " + homePath + "/songs/demo" + juce::String (i) + ".ovi\n");
            // Reports 0, 1 and 2 are made 10, 9 and 8 minutes old, so crash_2 is the newest and
            // has to be offered first.
            report.setLastModificationTime (now - juce::RelativeTime::minutes (10 - i));
        }
        // The scan comes after the files and their times are in place, because it reads what is in
        // the folder at that moment.
        ASSERT_EQ (scanPreviousCrashReports(), 3);

        // The newest report (crash_2) was written 8 minutes ago; its session's log 4 s later.
        const auto reportTime = now - juce::RelativeTime::minutes (8);
        const auto makeLog = [&] (const char* name, double secondsAfter, const juce::String& lastLine)
        {
            const auto file = getLogDirectory().getChildFile (name);
            // The text ends in a blank line, while the offer is expected to end with the last line
            // itself, so trailing blank lines have to be dropped.
            file.replaceWithText ("first line\nopened " + homePath + "/songs/demo2.ovi\n" + lastLine + "\n\n");
            file.setLastModificationTime (reportTime + juce::RelativeTime::seconds (secondsAfter));
            logs.add (file);
        };
        // Both logs are dated after the report, by 4 s and by 6 s. The nearer one belongs to the
        // crash, so a tail ending in "a later session" would mean that the wrong log was picked.
        makeLog ("orvel_20000101_000001_1_aaaa.log", 4, "the crashed session");
        makeLog ("orvel_20000101_000002_1_bbbb.log", 6, "a later session");
    }

    void TearDown() override
    {
        // These files lie in the application's log folder and not in reportFolder, so they are
        // removed one by one.
        for (const auto& f : logs)
            f.deleteFile();
        DialogsFixture::TearDown();
    }

    CrashReportContent* openOffer()
    {
        // Returns null when no offer appears, which some tests expect. The content belongs to its
        // dialog window, so the pointer is good until that dialog closes and has to be fetched
        // again for the next offer.
        main->offerToSendCrashReport();
        auto* window = findDialog ("Crash Report");
        return window == nullptr ? nullptr : dynamic_cast<CrashReportContent*> (window->getContentComponent());
    }
};

TEST_F (CrashReportFixture, TheOfferShowsWhatWouldBeSentAndSendsExactlyThat)
{
    ScopedEnv endpoint ("ORVEL_CRASH_REPORT_URL", server.url ("/accept"));
    auto* content = openOffer();
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content->getTitleLabel().getText(), "Orvel quit unexpectedly last time");
    // Three reports exist and one is shown, which leaves two older ones.
    EXPECT_TRUE (content->getExplanationLabel().getText().endsWith (" (2 older reports stay in the Logs folder.)"));

    const auto shown = content->getReportView().getText();
    EXPECT_TRUE (shown.startsWith ("Orvel crashed: SIGSEGV\nproject ~/songs/demo2.ovi"));
    EXPECT_TRUE (shown.contains ("\n--- End of that session's log ---\n"));
    EXPECT_TRUE (shown.endsWith ("opened ~/songs/demo2.ovi\nthe crashed session"));
    // Looks for the whole home path anywhere in the text, so one missed replacement in the report
    // or the log tail fails.
    EXPECT_FALSE (shown.contains (home.home.get().getFullPathName()));

    content->setSize (CrashReportContent::defaultWidth, CrashReportContent::defaultHeight);
    const auto picture = juce::ImageFileFormat::loadFrom (saveScreenshot (*content, "crash-report"));
    EXPECT_EQ (picture.getWidth(), 560);
    EXPECT_EQ (picture.getHeight(), 470);

    // The blanks around the note must be gone in the document that is sent, which holds just
    // "piano".
    content->getNoteField().setText ("  piano  ");
    ASSERT_TRUE (clickComponent (content->getSendButton()));
    pumpUiMessages (50);
    EXPECT_EQ (findDialog ("Crash Report"), nullptr);
    // The dialog closes at once while the upload goes on in the background, so its end is seen
    // from the status line.
    ASSERT_TRUE (waitFor ([&] { return main->getStatusText() == "Crash report sent - thank you."; }));

    const auto requests = server.getPostedRequests();
    ASSERT_EQ (requests.size(), 1);
    const auto body = requests[0]["body"].toString();
    const auto document = juce::JSON::parse (body);
    juce::StringArray members;
    for (const auto& m : document.getDynamicObject()->getProperties())
        members.add (m.name.toString());
    // Joining the names checks the set and the order of the members in one go; an extra field that
    // the user was not shown would fail here.
    EXPECT_EQ (members.joinIntoString (","), "version,os,edition,report,logTail,note");
    EXPECT_EQ (document["version"].toString(), "1.3.2");
    EXPECT_EQ (document["note"].toString(), "piano");
    // The report and the log tail travel as two members. Joined again with the dialog's separator,
    // they must give the very text that was on show.
    const auto sentText = document["report"].toString() + "\n--- End of that session's log ---\n" + document["logTail"].toString();
    // Both sides are turned into JSON strings, so a difference in line ends appears in a failure
    // message as visible escapes.
    EXPECT_EQ (juce::JSON::toString (sentText), juce::JSON::toString (shown));
    // The body is a single line: the line ends inside the texts are escaped, so no raw newline may
    // appear.
    EXPECT_FALSE (body.contains ("\n"));
    EXPECT_EQ (requests[0]["headers"]["x-orvel-client"].toString(), "orvel/1.3.2");
    EXPECT_EQ (requests[0]["headers"]["content-type"].toString(), "application/json");
    EXPECT_TRUE (main->getAskToSendCrashReports());
}

TEST_F (CrashReportFixture, DeclinedEscapedOrClosedOffersSendNothing)
{
    ScopedEnv endpoint ("ORVEL_CRASH_REPORT_URL", server.url ("/accept"));
    // What a later start reads: the preferences file as it stands while the window is still open.
    const auto storedAsk = []
    {
        // With no stored preferences to read, the answer is "still ask".
        const auto stored = UserPreferences::readFile (getApplicationDataFolder().getChildFile ("preferences.xml"), {});
        return ! stored.has_value() || stored->askToSendCrashReports;
    };

    // Escape, then the window's close button: nothing is sent, asked or logged.
    const int declinedLines = countLogLines ("INFO", "Crash report: not sent (user declined)");
    auto* content = openOffer();
    ASSERT_NE (content, nullptr);
    // The box is ticked before Escape, and the checks below expect the preference to stay on, so a
    // tick without a pressed button counts for nothing.
    content->getDontAskToggle().setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (pressKey (*content, juce::KeyPress (juce::KeyPress::escapeKey)));
    pumpUiMessages (50);
    EXPECT_EQ (findDialog ("Crash Report"), nullptr);

    content = openOffer();
    ASSERT_NE (content, nullptr);
    closeByTitleBar (findDialog ("Crash Report"));
    pumpUiMessages (50);
    EXPECT_EQ (findDialog ("Crash Report"), nullptr);
    EXPECT_TRUE (storedAsk());
    // Counts are compared with the number at the start, as the log may already hold such lines
    // from elsewhere.
    EXPECT_EQ (countLogLines ("INFO", "Crash report: not sent (user declined)"), declinedLines);

    // "Don't Send" with "Don't ask again": the preference goes off and is saved; a later offer shows nothing.
    content = openOffer();
    ASSERT_NE (content, nullptr);
    content->getNoteField().setText ("note");
    content->getDontAskToggle().setToggleState (true, juce::dontSendNotification);
    ASSERT_TRUE (clickComponent (content->getDontSendButton()));
    pumpUiMessages (50);
    EXPECT_EQ (findDialog ("Crash Report"), nullptr);
    EXPECT_FALSE (main->getAskToSendCrashReports());
    EXPECT_FALSE (storedAsk()) << "saved at once, not only at a clean exit";
    EXPECT_EQ (countLogLines ("INFO", "Crash report: not sent (user declined)"), declinedLines + 1);
    // The reports are still in their folder, so it is the preference alone that holds this offer
    // back.
    EXPECT_EQ (openOffer(), nullptr);

    // Leaves an upload started by mistake time to reach the server before the list of requests is
    // declared empty.
    pumpUiMessages (300);
    EXPECT_TRUE (server.getPostedRequests().isEmpty());
}

TEST_F (CrashReportFixture, OlderReportsAreCountedWhileTheyExist)
{
    // One ending for each round: with two older reports, with one, and with none, when the
    // sentence about older reports is left out and the explanation ends in its usual text.
    const juce::String suffixes[] = { " (2 older reports stay in the Logs folder.)", " (1 older report stay in the Logs folder.)",
                                      "from the paths." };
    auto reports = getPendingCrashReports();
    // Entries whose file no longer exists are dropped, so the three left are this fixture's own
    // and the index used in the loop is valid.
    reports.removeIf ([] (const juce::File& f) { return ! f.existsAsFile(); });
    ASSERT_EQ (reports.size(), 3);
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        auto* content = openOffer();
        ASSERT_NE (content, nullptr);
        EXPECT_TRUE (content->getExplanationLabel().getText().endsWith (suffixes[i]));
        // The list runs from newest to oldest, so round i shows demo(2 - i): demo2 first, then
        // demo1, then demo0.
        EXPECT_TRUE (content->getReportView().getText().contains ("demo" + juce::String (2 - i) + ".ovi"));
        // Closing by the title bar leaves the ask preference on; "Don't ask again" would stop the
        // next round's offer.
        closeByTitleBar (findDialog ("Crash Report"));
        pumpUiMessages (30);
        reports[i].deleteFile();   // the newest goes; the next offer shows the one before
    }
    // All three files are gone, so there is nothing left to offer, although the scan in SetUp had
    // found them.
    EXPECT_EQ (openOffer(), nullptr);
}

TEST_F (CrashReportFixture, AFailedUploadIsReportedInTheStatusLine)
{
    // The server answers this path with 404, so the request does arrive and is then refused, which
    // is different from no connection at all.
    ScopedEnv endpoint ("ORVEL_CRASH_REPORT_URL", server.url ("/nobody"));
    const int failures = countLogLines ("INFO", "Crash report: send failed");
    auto* content = openOffer();
    ASSERT_NE (content, nullptr);
    ASSERT_TRUE (clickComponent (content->getSendButton()));
    ASSERT_TRUE (waitFor ([&] { return main->getStatusText() == "Could not send the crash report. It is kept in the Logs folder."; }));
    EXPECT_EQ (countLogLines ("INFO", "Crash report: send failed"), failures + 1);
    // Exactly one such line, so the upload has not been tried a second time by the moment the
    // failure is shown.
    EXPECT_EQ (countLogLines ("ERROR", "POST to " + server.url ("/nobody") + " returned HTTP 404"), 1);
}

} // namespace orvel::test::mainComponentDialogsTest
