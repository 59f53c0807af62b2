/*
 * Most of these tests start the built program as a child process with a --scan-file argument and
 * compare its exit code and printed text with what a user would see. The output runs from a header
 * with the path, through one block per plug-in format, to a total, followed in some runs by the
 * worker's log or a launch probe. Other checks call the command line parser, the scan role test
 * and the LV2 bundle readers directly in the test process. Tests that need the mda bundle skip
 * themselves when it or the system lister is absent.
 */
#include "core/plugins/scanning/ScanTestSupport.h"

#include "core/plugins/scanning/Lv2BundleContents.h"
#include "core/plugins/scanning/ScanFileDiagnostic.h"
#include "core/plugins/scanning/ScanRoles.h"

#include <gtest/gtest.h>

namespace orvel::test::scanFileDiagnosticTest
{

const juce::File mdaBundle ("/usr/lib/lv2/mda.lv2");

ProcessResult runScanFile (const std::vector<std::string>& args)
{
    // The binary comes first and each argument stays a separate string, so paths need no quoting
    // here.
    std::vector<std::string> command { appBinary().getFullPathName().toStdString() };
    command.insert (command.end(), args.begin(), args.end());
    return runProcess (command);
}

TEST (ScanFileDiagnostic, MdaBundleIsFoundThroughTheWorker)
{
    // Both are needed: the bundle is what gets scanned, and the lister supplies the expected
    // number of types.
    if (! isLv2Bundle (mdaBundle) || listedMdaUris().isEmpty())
        GTEST_SKIP() << "the mda LV2 plug-ins or lv2ls are not installed";

    const auto result = runScanFile ({ "--scan-file", mdaBundle.getFullPathName().toStdString() });
    const juce::String out (result.out);
    EXPECT_EQ (result.exitCode, 0);
    EXPECT_TRUE (out.startsWith ("Orvel scan diagnostic: /usr/lib/lv2/mda.lv2\n[LV2] scanning...\n")) << out;
    EXPECT_TRUE (out.contains ("[LV2] found: MDA Piano | David Robillard | LV2-MDA Piano-"));
    // Splitting into lines makes this a match on a complete line; indexOf gives -1 when no line
    // equals the text.
    EXPECT_EQ (juce::StringArray::fromLines (out).indexOf ("Total: " + juce::String (listedMdaUris().size()) + " type(s)") >= 0, true) << out;
    EXPECT_TRUE (out.contains ("--- scan worker log ("));
    // This is the worker's own first log entry, so finding it in the output shows that a separate
    // worker process did the scan.
    EXPECT_TRUE (out.contains ("] starting, command line: --PluginScan:"));
}

TEST (ScanFileDiagnostic, ExitCodesForCrashingMissingAndUnclaimedFiles)
{
    TempFolder folder;
    const auto text = folder.get().getChildFile ("notes.txt");
    text.replaceWithText ("not a plug-in");
    // A path with a space reaches the diagnostic whole through the program's command line.
    const auto spaced = folder.get().getChildFile ("with space").getChildFile ("EmptyFactory.vst3");
    // A VST3 bundle is a folder, hence the directory copy rather than a file copy.
    ASSERT_TRUE (scanFixture ("Empty").copyDirectoryTo (spaced));

    // One run of the program. Exit code 1 stands for a file that exists but yields no types, 2 for
    // a path with no file behind it; the mda test covers 0. The expected text may appear anywhere
    // in the output.
    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
        const char* expected;
    };
    // The text file's path is followed directly by the total, with no "[VST3] scanning..." between
    // them, because no format claims it. The empty bundle is claimed and scanned, so its format
    // lines appear although its total is also 0.
    const Case cases[] = {
        { { "--scan-file", scanFixture ("Crash").getFullPathName().toStdString() }, 1,
          "[VST3] scanning...\n[VST3] no types found (blacklisted by this run: the worker crashed mid-scan)\nTotal: 0 type(s)\n" },
        { { "--scan-file", folder.get().getChildFile ("gone.vst3").getFullPathName().toStdString() }, 2, "ERROR: file not found\n" },
        { { "--scan-file" }, 2, "Orvel scan diagnostic: \nERROR: file not found\n" },
        { { "--scan-file", text.getFullPathName().toStdString() }, 1, "notes.txt\nTotal: 0 type(s)\n" },
        { { "--scan-file", scanFixture ("Empty").getFullPathName().toStdString() }, 1, "[VST3] scanning...\n[VST3] no types found\nTotal: 0 type(s)\n" },
        { { "--scan-file", spaced.getFullPathName().toStdString() }, 1,
          "with space/EmptyFactory.vst3\n[VST3] scanning...\n[VST3] no types found\nTotal: 0 type(s)\n" },
    };

    for (const auto& c : cases)
    {
        const auto result = runScanFile (c.args);
        EXPECT_EQ (result.exitCode, c.exitCode) << c.expected;
        EXPECT_TRUE (juce::String (result.out).contains (c.expected)) << result.out;
    }
}

TEST (ScanFileDiagnostic, RelativePathIsTakenFromTheWorkingFolder)
{
    const auto fixtures = scanFixture ("Empty").getParentDirectory();
    // The shell changes folder and then exec replaces it with the program, so the exit code is the
    // program's own. The single quotes keep paths with spaces in one piece.
    const auto script = "cd '" + fixtures.getFullPathName().toStdString() + "' && exec '" + appBinary().getFullPathName().toStdString()
                        + "' --scan-file EmptyFactory.vst3";
    const auto result = runProcess ({ "/bin/sh", "-c", script });
    EXPECT_EQ (result.exitCode, 1);
    // The header shows the full path although only the bundle's name was passed, which proves the
    // name was resolved against the folder entered by cd.
    EXPECT_TRUE (juce::String (result.out).startsWith ("Orvel scan diagnostic: " + scanFixture ("Empty").getFullPathName() + "\n")) << result.out;
    EXPECT_TRUE (juce::String (result.out).contains ("[VST3] scanning..."));

    // Quoted tokens stay whole; an absolute path is used as it is.
    EXPECT_EQ (ScanFileDiagnostic::fileFromCommandLine ("--scan-file \"/tmp/a b/c.vst3\" --other"), juce::File ("/tmp/a b/c.vst3"));
    // A switch without a value gives an empty File, and so does a longer switch that merely begins
    // with the same letters.
    EXPECT_EQ (ScanFileDiagnostic::fileFromCommandLine ("--scan-file"), juce::File());
    EXPECT_EQ (ScanFileDiagnostic::fileFromCommandLine ("--scan-files x"), juce::File());
}

TEST (ScanFileDiagnostic, WithoutAWorkerLogTheLaunchProbeIsPrinted)
{
    TempFolder logs;
    // The first variable moves the worker log into this test's folder; the second makes the worker
    // quit before it connects.
    const auto result = runProcess ({ appBinary().getFullPathName().toStdString(), "--scan-file", scanFixture ("Empty").getFullPathName().toStdString() },
                                    { { "ORVEL_LOG_DIR", logs.get().getFullPathName().toStdString() }, { "ORVEL_SCAN_FAKE_NO_CONNECT", "1" } });
    const juce::String out (result.out);
    EXPECT_EQ (result.exitCode, 1);
    // The worker that exits before its handshake still writes its log: the log is printed.
    EXPECT_TRUE (out.contains ("ORVEL_SCAN_FAKE_NO_CONNECT set; exiting before the handshake")) << out;

    // With no log at all (a log folder that cannot be written), the probe stands in.
    const auto unwritable = logs.get().getChildFile ("file-not-folder");
    // A plain file where the log folder should be prevents a log from being created below it,
    // whatever the user's permissions.
    unwritable.replaceWithText ("x");
    const auto probed = runProcess ({ appBinary().getFullPathName().toStdString(), "--scan-file", scanFixture ("Empty").getFullPathName().toStdString() },
                                    { { "ORVEL_LOG_DIR", unwritable.getFullPathName().toStdString() }, { "ORVEL_SCAN_FAKE_NO_CONNECT", "1" } });
    const juce::String probedOut (probed.out);
    EXPECT_EQ (probed.exitCode, 1);
    EXPECT_TRUE (probedOut.contains ("(no worker log - the worker process never got far enough to write one)\n\n--- worker launch probe ---\nstarting "))
        << probedOut;
    // This is the exit code of the probed worker, not of the diagnostic, which still ends with 1
    // because no types were found.
    EXPECT_TRUE (probedOut.contains ("\nexit code 0\n")) << probedOut;
    EXPECT_TRUE (probedOut.contains ("\n  the worker binary starts and runs\n")) << probedOut;
}

TEST (ScanRoles, RoleCommandLines)
{
    for (const char* line : { "--PluginScan:p1234", "--scan-file x", "--plugin-scan-helper", "--scan-worker-selftest" })
        EXPECT_TRUE (isScanRoleCommandLine (line)) << line;
    // Matching is case-sensitive, as "--pluginscan" shows, and "--scan" is too short although
    // accepted switches begin with it.
    for (const char* line : { "", "/home/me/song.ovi", "--pluginscan", "--scan" })
        EXPECT_FALSE (isScanRoleCommandLine (line)) << line;
}

TEST (Lv2BundleContents, BundleUrisMatchTheLister)
{
    const auto uris = listedMdaUris();
    if (uris.isEmpty())
        GTEST_SKIP() << "the mda LV2 plug-ins or lv2ls are not installed";
    // StringArray equality includes order, and the listed URIs are sorted case-sensitively, so the
    // bundle reader has to return its URIs in that same order.
    EXPECT_EQ (getLv2PluginUrisInBundle (mdaBundle), uris);

    TempFolder folder;
    EXPECT_TRUE (getLv2PluginUrisInBundle (folder.get()).isEmpty());
    EXPECT_FALSE (isLv2Bundle (folder.get()));
}

} // namespace orvel::test::scanFileDiagnosticTest
