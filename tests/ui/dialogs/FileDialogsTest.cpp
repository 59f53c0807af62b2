/*
 * Drives the open and save dialogs without a native chooser: the fixture installs a picker that
 * replies at once with prepared locations and an alert shower that records its text. A pick can
 * therefore end as a PickedFile, as an alert, or as neither when it is cancelled. Local files and
 * saves finish inside the launch call, while a served document is fetched as the message loop
 * runs, so those tests wait for an outcome before they look at the recorded lists or the inbox
 * folder.
 */
#include "TestSupport.h"
#include "core/host/HostTestSupport.h"
#include "core/network/HttpsFetch.h"
#include "support/LocalHttpsServer.h"
#include "support/ScopedEnv.h"
#include "ui/dialogs/FileDialogs.h"
#include "ui/lookandfeel/DrawingTestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace orvel::test::fileDialogsTest
{

using namespace orvel::dialogs;

/** A picker that answers with fixed locations, and a record of the alerts and callbacks. */
struct FileDialogs : public ::testing::Test
{
    TempFolder runtime;
    // Must stay below runtime, because members are initialised in declaration order and this one
    // reads that folder's path. The inbox test relies on getInboxFolder() lying inside it.
    ScopedEnv runtimeDir { "XDG_RUNTIME_DIR", runtime.get().getFullPathName() };
    TempFolder folder;
    juce::Array<juce::URL> answer;
    // Empty until the picker is first called, so has_value() also tells whether a launch reached
    // the picker at all.
    std::optional<PickRequest> asked;
    juce::StringArray alerts;
    std::vector<PickedFile> picked;

    void SetUp() override
    {
        setPicker ([this] (const PickRequest& request, std::function<void (const juce::Array<juce::URL>&)> reply)
                   {
                       // The request is stored before the reply runs, and the reply runs inside
                       // the picker call. An empty answer stands for a cancelled dialog.
                       asked = request;
                       reply (answer);
                   });
        setAlertShower ([this] (const juce::String& title, const juce::String& message) { alerts.add (title + " | " + message); });
    }

    void TearDown() override
    {
        // The installed functions capture this fixture, so they are replaced before it is
        // destroyed; otherwise a later dialog would call into a dead object.
        setPicker ({});
        setAlertShower ({});
    }

    // Launches a pick of one location and waits for its result. A local file gets a timeout of 0,
    // so the message loop is not run for it and its outcome must already be there. The result of
    // the wait is dropped, so callers check picked and alerts themselves.
    void open (const juce::URL& location)
    {
        answer.clearQuick();
        answer.add (location);
        launchOpenDialog ("Open", {}, "*.wav", [this] (const PickedFile& p) { picked.push_back (p); });
        waitForOutcome (location.isLocalFile() ? 0 : 15000);
    }

    /** Runs the message loop until a pick or an alert arrived since the last call. */
    bool waitForOutcome (int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (picked.size() == outcomesSeen.first && (size_t) alerts.size() == outcomesSeen.second
               && juce::Time::getMillisecondCounter() < end)
            pumpUiMessages (10);
        // Compared before the snapshot below is renewed. An outcome that came in between two calls
        // also counts, and then the loop above does not run at all.
        const bool arrived = picked.size() != outcomesSeen.first || (size_t) alerts.size() != outcomesSeen.second;
        outcomesSeen = { picked.size(), (size_t) alerts.size() };
        return arrived;
    }

    // The number of picks and the number of alerts at the end of the last wait. Both lists only
    // grow during a test, so a differing size means something new arrived.
    std::pair<size_t, size_t> outcomesSeen { 0, 0 };
};

TEST_F (FileDialogs, ALocalFileArrivesUnchangedAndCancellingCallsNothing)
{
    const auto local = folder / "kick.wav";
    ASSERT_TRUE (local.replaceWithText ("RIFF"));
    open (juce::URL (local));
    ASSERT_EQ (picked.size(), 1u);
    EXPECT_EQ (picked[0].file, local);
    EXPECT_EQ (picked[0].displayName, "kick.wav");
    EXPECT_FALSE (picked[0].isInboxCopy);
    ASSERT_TRUE (asked.has_value());
    // No start folder was passed, and the request then starts at the desktop; the second launch
    // below passes one and gets it back unchanged.
    EXPECT_EQ (asked->initialLocation, juce::File::getSpecialLocation (juce::File::userDesktopDirectory));
    EXPECT_FALSE (asked->saving);

    // Cancelling: the picker replies with no locations. The count stays at the one pick from
    // before, and no alert appears either.
    answer.clear();
    launchOpenDialog ("Open", folder.get(), "*.wav", [this] (const PickedFile& p) { picked.push_back (p); });
    EXPECT_EQ (asked->initialLocation, folder.get());
    EXPECT_EQ (picked.size(), 1u);
    EXPECT_TRUE (alerts.isEmpty());
}

TEST_F (FileDialogs, ServedDocumentsAreCopiedIntoTheInboxBesideWhatIsThere)
{
    LocalHttpsServer server;
    ASSERT_TRUE (server.isRunning());
    ScopedTrustedCertificate trust { server.getCertificate() };
    const auto inbox = getInboxFolder();
    ASSERT_TRUE (inbox.isAChildOf (runtime.get()));
    ASSERT_TRUE (inbox.createDirectory());
    // Occupies the served document's name, so the copy has to move aside to "track (2).wav" and
    // must leave this content alone.
    ASSERT_TRUE (inbox.getChildFile ("track.wav").replaceWithText ("the one already here"));

    open (juce::URL (server.url ("/raw/track.wav")));
    ASSERT_EQ (picked.size(), 1u) << alerts.joinIntoString ("\n");
    EXPECT_EQ (picked[0].file, inbox.getChildFile ("track (2).wav"));
    // The server's body for this path is expected to be the document's own name, which shows that
    // the copy holds what was fetched and not the text of its neighbour.
    EXPECT_EQ (picked[0].file.loadFileAsString(), "track.wav");
    EXPECT_EQ (picked[0].displayName, "track.wav");
    EXPECT_TRUE (picked[0].isInboxCopy);
    EXPECT_EQ (inbox.getChildFile ("track.wav").loadFileAsString(), "the one already here");

    // Names that are no single legal name become one inside the inbox.
    struct Case
    {
        const char* path;
        const char* name;
    };
    // The order matters, since all cases share one inbox. "%2E%2E" decodes to ".." and becomes
    // "imported"; "%20" decodes to a single space, falls back to the same name and finds it taken,
    // hence "imported (2)". "a%2Fb.wav" decodes to "a/b.wav" and loses its slash.
    const Case cases[] = {
        { "/raw/%2E%2E", "imported" },
        { "/raw/%20", "imported (2)" },
        { "/raw/a%2Fb.wav", "ab.wav" },
    };
    for (const auto& c : cases)
    {
        // Called directly instead of through the dialog, so the copy is finished on return and no
        // wait is needed.
        const auto copy = copyPickToInbox (juce::URL (server.url (c.path)), inbox);
        // The parent is checked as well as the name, because a decoded ".." or slash could
        // otherwise place the file outside the inbox.
        EXPECT_EQ (copy.getParentDirectory(), inbox) << c.path;
        EXPECT_EQ (copy.getFileName(), c.name) << c.path;
    }
}

TEST_F (FileDialogs, AnEmptyOrUnreadableDocumentGivesTheAlertAndNoCallback)
{
    LocalHttpsServer server;
    ASSERT_TRUE (server.isRunning());
    ScopedTrustedCertificate trust { server.getCertificate() };

    open (juce::URL (server.url ("/empty")));
    EXPECT_TRUE (picked.empty());
    ASSERT_EQ (alerts.size(), 1);
    EXPECT_EQ (alerts[0], "Couldn't open file | Orvel couldn't read \"empty\". If it is on a network or cloud folder, "
                          "make sure it is fully available, then try again.");
    // A failed pick leaves no file behind under the document's name.
    EXPECT_FALSE (getInboxFolder().getChildFile ("empty").exists());

    // Plain http is not fetched, and a local file that is gone is not read.
    open (juce::URL ("http://127.0.0.1:" + juce::String (server.getPort()) + "/raw/x.wav"));
    // Each of these two picks adds one alert to the first, which makes three.
    open (juce::URL (folder / "gone.wav"));
    EXPECT_TRUE (picked.empty());
    EXPECT_EQ (alerts.size(), 3);
}

// A server that answers the headers and then nothing holds the fetch, never the window: the
// message loop runs on, and the alert comes when the fetch gives up.
TEST_F (FileDialogs, AStalledDownloadLeavesTheMessageLoopRunning)
{
    LocalHttpsServer server;
    ASSERT_TRUE (server.isRunning());
    ScopedTrustedCertificate trust { server.getCertificate() };
    // Shortened so that the fetch gives up well within the 30 second wait at the end of the test.
    HttpsFetch::setStallTimeoutSecondsForTesting (2);
    // A scope guard, because a failing ASSERT returns early and the static setting would otherwise
    // carry over into later tests.
    const juce::ScopeGuard restoreStall { [] { HttpsFetch::setStallTimeoutSecondsForTesting (0); } };

    // The steps of open() are written out here, since open() would wait for the outcome and hide
    // what happens in the meantime.
    answer.clearQuick();
    answer.add (juce::URL (server.url ("/stall")));
    launchOpenDialog ("Open", {}, "*.wav", [this] (const PickedFile& p) { picked.push_back (p); });
    bool ranMeanwhile = false;
    juce::MessageManager::callAsync ([&ranMeanwhile] { ranMeanwhile = true; });
    // At most 50 rounds of 10 ms, about half a second. That is less than the 2 second stall limit,
    // so the posted call has to run while the fetch is still held.
    for (int i = 0; i < 50 && ! ranMeanwhile; ++i)
        pumpUiMessages (10);
    EXPECT_TRUE (ranMeanwhile);
    EXPECT_TRUE (picked.empty());
    EXPECT_TRUE (alerts.isEmpty());

    ASSERT_TRUE (waitForOutcome (30000));
    EXPECT_TRUE (picked.empty());
    ASSERT_EQ (alerts.size(), 1);
    EXPECT_TRUE (alerts[0].startsWith ("Couldn't open file | Orvel couldn't read \"stall\".")) << alerts[0];
}

TEST_F (FileDialogs, SavingHandsOverTheConfirmedTarget)
{
    const auto target = folder / "Export.mid";
    // The answer differs from the suggested "Pattern.mid", so the check below shows that the
    // callback receives the picked target and not the suggestion.
    answer.add (juce::URL (target));
    std::vector<PickedFile> saved;
    launchSaveDialog ("Export MIDI", folder / "Pattern.mid", "*.mid", [&saved] (const PickedFile& p) { saved.push_back (p); });
    ASSERT_TRUE (asked.has_value());
    EXPECT_TRUE (asked->saving);
    EXPECT_EQ (asked->initialLocation, folder / "Pattern.mid");
    ASSERT_EQ (saved.size(), 1u);
    EXPECT_EQ (saved[0].file, target);

    // Cancelling a save leaves the list at the one entry from before.
    answer.clear();
    launchSaveDialog ("Export MIDI", {}, "*.mid", [&saved] (const PickedFile& p) { saved.push_back (p); });
    EXPECT_EQ (saved.size(), 1u);
}

} // namespace orvel::test::fileDialogsTest
