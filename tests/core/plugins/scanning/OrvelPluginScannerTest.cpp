/*
 * Scans plug-in files through juce::KnownPluginList with a custom scanner that hands the work to a
 * separate worker process. A pass keeps one worker for as long as it answers; the tests make it
 * crash, hang, never connect or fail to launch, and then compare the found descriptions and the
 * blacklist. How many workers ran is read from log lines and process ids, so the log counters are
 * set up before the scans they watch. A crash blacklists its file, while a timeout or a missing
 * worker leaves the file free for another try.
 */
#include "core/plugins/scanning/ScanTestSupport.h"

#include "core/plugins/scanning/OrvelPluginScanner.h"
#include "engine/plugins/PluginManager.h"
#include "support/SyntheticInput.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>

namespace orvel::test::orvelPluginScannerTest
{

// One scan pass: the list owns the scanner, and each call to scan feeds it another file, so the
// worker can be kept between calls. The found descriptions add up over the whole pass.
struct ScanRig
{
    explicit ScanRig (int replyLimitMs)
    {
        formats.addDefaultFormats();
        list.setCustomScanner (std::make_unique<OrvelPluginScanner> (OrvelPluginScanner::Options { appBinary(), replyLimitMs }));
    }

    // Ends the pass while the list and its scanner still exist.
    ~ScanRig() { list.scanFinished(); }

    // False tells of a format that is not registered or a scan that did not run to its end. A file
    // that yields nothing, or that crashes the worker, still counts as a completed call.
    bool scan (const juce::String& file, const juce::String& formatName)
    {
        auto* format = findFormat (formats, formatName);
        // The false argument asks for a scan even when the file is already in the list.
        return format != nullptr && runWhilePumping ([&] { list.scanAndAddFile (file, false, found, *format); });
    }

    juce::AudioPluginFormatManager formats;
    juce::KnownPluginList list;
    juce::OwnedArray<juce::PluginDescription> found;
};

TEST (OrvelPluginScanner, PassOverTheMdaBundleUsesOneWorkerAndFindsEveryPlugin)
{
    const auto uris = listedMdaUris();
    if (uris.isEmpty())
        GTEST_SKIP() << "the mda LV2 plug-ins or lv2ls are not installed";

    LogCounter launches ("INFO", "[scan] launched scan worker:");
    // Earlier tests may have started workers too, so only the growth of this number is meaningful.
    const int workersBefore = startedWorkerPids().size();
    ScanRig rig (15000);

    // The first file is scanned alone so that the worker is running, with its pipes open, when
    // they are inspected below.
    ASSERT_TRUE (rig.scan (uris[0], "LV2"));

    // While the worker serves the pass, its channel is the user's alone.
    const auto pipe = latestWorkerPipeName();
    ASSERT_TRUE (pipe.isNotEmpty());
    for (const char* end : { "_in", "_out" })
    {
        struct stat info {};
        const auto path = "/tmp/" + pipe + end;
        ASSERT_EQ (::stat (path.toRawUTF8(), &info), 0) << path;
        EXPECT_TRUE (S_ISFIFO (info.st_mode));
        // The mask drops the file type bits and keeps the permissions: 0600 lets the owner read
        // and write and gives group and others nothing.
        EXPECT_EQ (info.st_mode & 0777, 0600u) << path;
    }

    for (int i = 1; i < uris.size(); ++i)
        ASSERT_TRUE (rig.scan (uris[i], "LV2"));

    EXPECT_EQ (launches.count(), 1);
    EXPECT_EQ (startedWorkerPids().size() - workersBefore, 1);
    EXPECT_TRUE (rig.list.getBlacklistedFiles().isEmpty());

    juce::StringArray identifiers;
    for (auto* d : rig.found)
        identifiers.add (d->fileOrIdentifier);
    // The comparison below depends on order, so both lists must be sorted alike. Equality then
    // rules out missing, extra and duplicate plug-ins in one check.
    identifiers.sort (false);
    EXPECT_EQ (identifiers, uris);

    // A single pass has to tell the synths from the effects, so a few known names of each kind are
    // looked up.
    std::map<juce::String, bool> instrument;
    for (auto* d : rig.found)
        instrument[d->name] = d->isInstrument;
    for (const char* name : { "MDA Piano", "MDA ePiano", "MDA JX10" })
        EXPECT_TRUE (instrument[name]) << name;
    for (const char* name : { "MDA Delay", "MDA Leslie", "MDA Limiter" })
        EXPECT_FALSE (instrument[name]) << name;
}

TEST (OrvelPluginScanner, CrashingFileIsTheOnlyOneBlacklistedAndTheNextFileGetsANewWorker)
{
    TempFolder folder;
    const juce::StringArray files { copyOfEmptyFixture (folder.get(), "First").getFullPathName(),
                                    copyOfEmptyFixture (folder.get(), "Second").getFullPathName(),
                                    scanFixture ("Crash").getFullPathName(),
                                    copyOfEmptyFixture (folder.get(), "Fourth").getFullPathName(),
                                    copyOfEmptyFixture (folder.get(), "Fifth").getFullPathName() };
    LogCounter launches ("INFO", "[scan] launched scan worker:");
    LogCounter crashes ("WARN", "[scan] worker crashed on");
    ScanRig rig (15000);

    // The crash on the third file does not start a replacement by itself; the second worker
    // appears when the fourth file needs one, and the fifth reuses it.
    const int launchesAfter[] = { 1, 1, 1, 2, 2 };
    for (int i = 0; i < files.size(); ++i)
    {
        ASSERT_TRUE (rig.scan (files[i], "VST3"));
        EXPECT_EQ (launches.count(), launchesAfter[i]) << "after file " << i + 1;
    }

    // The files scanned before the crash by the same worker must not be blamed for it.
    EXPECT_EQ (rig.list.getBlacklistedFiles(), juce::StringArray (files[2]));
    EXPECT_EQ (crashes.count(), 1);
    EXPECT_EQ (rig.found.size(), 0);
}

TEST (OrvelPluginScanner, HangingFileIsEmptyAfterTheLimitAndItsWorkerIsGone)
{
    LogCounter timedOut ("WARN", "timed out after 2000ms");
    LogCounter notCompleted ("WARN", "did not complete (no crash); left un-blacklisted for retry");
    ScanRig rig (2000);

    const auto started = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (rig.scan (scanFixture ("Hang").getFullPathName(), "VST3"));
    // Unsigned subtraction gives the right span even if the millisecond counter wraps in between.
    EXPECT_GE (juce::Time::getMillisecondCounter() - started, 2000u);

    EXPECT_EQ (rig.found.size(), 0);
    EXPECT_TRUE (rig.list.getBlacklistedFiles().isEmpty());
    EXPECT_EQ (timedOut.count(), 1);
    EXPECT_EQ (notCompleted.count(), 1);

    const auto pids = startedWorkerPids();
    ASSERT_FALSE (pids.isEmpty());
    // Cleared first so that an old error value cannot satisfy the check for ESRCH.
    errno = 0;
    // Signal 0 delivers nothing and just asks whether the process exists. ESRCH means that it has
    // ended and has also been reaped, since a zombie would still be found.
    EXPECT_EQ (::kill (pids.getLast(), 0), -1);
    EXPECT_EQ (errno, ESRCH);
}

TEST (OrvelPluginScanner, WorkerThatNeverConnectsLeavesEveryFileEmptyAndNoneBlacklisted)
{
    TempFolder folder;
    // Has to be in place before the first scan, because the worker gets its environment at launch.
    const ScopedEnv fakeNoConnect ("ORVEL_SCAN_FAKE_NO_CONNECT", "");
    LogCounter neverReady ("ERROR", "[scan] worker never became ready");
    LogCounter tail ("INFO", "[scan] --- worker log tail");
    LogCounter probe ("ERROR", "[scan] launch probe: starting ");
    LogCounter selfTest ("ERROR", "[scan] launch probe:   the worker binary starts and runs");
    LogCounter unavailable ("WARN", "[scan] worker unavailable for the rest of this scan");
    ScanRig rig (2000);

    for (const auto& name : { "One", "Two", "Three" })
        ASSERT_TRUE (rig.scan (copyOfEmptyFixture (folder.get(), name).getFullPathName(), "VST3"));

    EXPECT_EQ (rig.found.size(), 0);
    EXPECT_TRUE (rig.list.getBlacklistedFiles().isEmpty());
    // Three files but one report of each kind: after the first failure the scanner gives up for
    // the rest of the pass, so later files do not wait for the limit again.
    EXPECT_EQ (neverReady.count(), 1);
    EXPECT_EQ (tail.count(), 1);
    EXPECT_EQ (probe.count(), 1);
    EXPECT_EQ (selfTest.count(), 1);
    EXPECT_EQ (unavailable.count(), 1);
}

TEST (OrvelPluginScanner, MissingWorkerExecutableIsReportedEmptyWithoutBlacklisting)
{
    TempFolder folder;
    LogCounter cannotLaunch ("ERROR", "is not a file (the running binary could not be located)");
    LogCounter probeNotAFile ("ERROR", "[scan] launch probe: that path is not a file");
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    juce::KnownPluginList list;
    // ScanRig uses the real program, so this test builds its own list with a path that was never
    // created.
    list.setCustomScanner (std::make_unique<OrvelPluginScanner> (
        OrvelPluginScanner::Options { folder.get().getChildFile ("no-such-worker"), 2000 }));

    juce::OwnedArray<juce::PluginDescription> found;
    for (const auto& name : { "One", "Two" })
        list.scanAndAddFile (copyOfEmptyFixture (folder.get(), name).getFullPathName(), false, found,
                             *findFormat (formats, "VST3"));
    // Without the rig, the end of the pass has to be signalled by hand.
    list.scanFinished();

    EXPECT_EQ (found.size(), 0);
    EXPECT_TRUE (list.getBlacklistedFiles().isEmpty());
    // The failed launch is reported for each of the two files, while the longer launch probe runs
    // once.
    EXPECT_EQ (cannotLaunch.count(), 2);
    EXPECT_EQ (probeNotAFile.count(), 1);
}

TEST (OrvelPluginScanner, PluginsDialogStaysUpWhileAWorkerCrashes)
{
    tolerateXErrors();
    ScopedHome home;
    TempFolder folder;
    OrvelEngine host (noDeviceTypes());
    host.installPluginScanner ({ appBinary(), 15000 });
    LogCounter launches ("INFO", "[scan] launched scan worker:");

    // The safe pointer turns null if the window is deleted, which is how the check after the scan
    // notices a dialog that went away.
    juce::Component::SafePointer<juce::DialogWindow> dialog (host.showPluginList());
    ASSERT_NE (dialog, nullptr);
    auto* listComponent = findChild<juce::PluginListComponent> (*dialog, [] (auto&) { return true; });
    ASSERT_NE (listComponent, nullptr);

    const juce::StringArray files { copyOfEmptyFixture (folder.get(), "First").getFullPathName(),
                                    copyOfEmptyFixture (folder.get(), "Second").getFullPathName(),
                                    scanFixture ("Crash").getFullPathName(),
                                    copyOfEmptyFixture (folder.get(), "Fourth").getFullPathName(),
                                    copyOfEmptyFixture (folder.get(), "Fifth").getFullPathName() };
    auto& plugins = host.getEngine().getPluginManager();
    listComponent->scanFor (*findFormat (plugins.pluginFormatManager, "VST3"), files);
    // The scan advances while messages are being handled, so the test waits here for up to a
    // minute instead of blocking.
    ASSERT_TRUE (waitFor ([&] { return ! listComponent->isScanning(); }, 60000));

    EXPECT_EQ (plugins.knownPluginList.getBlacklistedFiles(), juce::StringArray (files[2]));
    // The first worker served the files up to the crash, the second the remaining two.
    EXPECT_EQ (launches.count(), 2);
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (dialog->isShowing());

    // The list reports the crashed file in a message box of its own.
    pumpMessages (200);
    // The box needs a moment to appear before it can be cancelled, and another to close before the
    // host is destroyed.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pumpMessages (100);
}

} // namespace orvel::test::orvelPluginScannerTest
