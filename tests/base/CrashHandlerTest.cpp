/*
 * Crashes a separate helper program on purpose and examines from outside how it ended and what
 * report it left, since a fatal signal raised here would end the test run itself. runCrash()
 * starts the helper and gathers the report files, and resolveFrames() turns the addresses in a
 * report into function names. The scan cases work the other way round: they lay out report files
 * by hand, let the helper scan them through runScan() and compare its printed results with the
 * folder. An environment variable points the helper at a temporary folder, which keeps the cases
 * apart.
 */
#include "base/CrashHandler.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace crashHandlerTest
{

using orvel::test::TempFolder;

namespace
{
struct CrashRun
{
    orvel::test::ProcessResult process;
    juce::Array<juce::File> reports;
};

/** Runs the helper in a crash mode with the given report folder setting and home folder. */
CrashRun runCrash (const std::string& mode, const juce::File& searchFolder, const std::map<std::string, std::string>& env,
                   const juce::String& projectPath = {})
{
    std::vector<std::string> args { orvel::test::helperPath(), "crash", mode };
    if (projectPath.isNotEmpty())
        args.push_back (projectPath.toStdString());

    CrashRun run;
    run.process = orvel::test::runProcess (args, env);
    run.reports = searchFolder.findChildFiles (juce::File::findFiles, false, "crash_*.txt");
    return run;
}

std::uint64_t readHex (const std::string& text)
{
    return std::stoull (text, nullptr, 16);
}

/** The function names addr2line gives for each backtrace frame of the report, the image base
    taken off; return addresses are looked up one byte earlier as well. */
juce::StringArray resolveFrames (const juce::String& report)
{
    std::smatch match;
    const auto text = report.toStdString();
    // Without an image base no offset can be computed. The empty list then fails the caller's
    // search for a function name.
    if (! std::regex_search (text, match, std::regex ("Image base: 0x([0-9a-f]+)\n")))
        return {};
    const auto base = readHex (match[1]);

    // With -f, addr2line prints a function line and a source line per address, so the result mixes
    // both; callers just search it for a name. -C turns C++ symbols into readable names.
    std::vector<std::string> args { "/usr/bin/addr2line", "-f", "-C", "-e", orvel::test::helperPath() };
    // The report must contain this heading, because substr() throws when find() has no match.
    // Starting here keeps bracketed addresses from earlier lines out of the search.
    const auto backtrace = text.substr (text.find ("\nBacktrace:\n"));
    const std::regex frame (R"(\[0x([0-9a-f]+)\])");
    for (auto it = std::sregex_iterator (backtrace.begin(), backtrace.end(), frame); it != std::sregex_iterator(); ++it)
    {
        const auto address = readHex ((*it)[1]);
        // Such an address lies outside the helper's image, and the unsigned subtraction below
        // would wrap round to a huge offset.
        if (address <= base)
            continue;
        // A return address points behind the call, which may already be the next function when the
        // call was the last instruction. One byte back is still inside the call. With base 0x1000,
        // address 0x1234 is looked up as 0x234 and 0x233; the faulting frame itself needs the
        // unshifted one.
        for (const auto offset : { address - base, address - base - 1 })
            args.push_back ("0x" + juce::String::toHexString ((juce::int64) offset).toStdString());
    }

    juce::StringArray lines;
    lines.addLines (juce::String (orvel::test::runProcess (args).out));
    return lines;
}
} // namespace

TEST (CrashHandlerReport, EachFatalSignalEndsTheProcessAfterAWholeReport)
{
    struct Case
    {
        const char* mode;
        int signal;
        const char* signalLine;
        bool hasAddress;
        const char* faultingFunction;
    };
    // The numbers in the signal lines are those of Linux on x86_64. abort() raises its signal
    // without a faulting memory access, so that report must have no address line.
    const Case cases[] = {
        { "segv", SIGSEGV, "Signal: SIGSEGV (11)\n", true, "crashHelperSegv" },
        { "abort", SIGABRT, "Signal: SIGABRT (6)\n", false, "crashHelperAbort" },
        { "bus", SIGBUS, "Signal: SIGBUS (7)\n", true, "crashHelperBusAt" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        TempFolder folder;
        const auto run = runCrash (c.mode, folder.get(), { { "ORVEL_CRASH_REPORT_DIR", folder.get().getFullPathName().toStdString() } });
        // The parent sees the original signal, so the handler may not swallow it or exit normally
        // once the report is written.
        EXPECT_EQ (run.process.signal, c.signal);
        EXPECT_EQ (run.process.out.find ("still alive"), std::string::npos);
        ASSERT_EQ (run.reports.size(), 1);

        EXPECT_TRUE (std::regex_match (run.reports[0].getFileName().toStdString(), std::regex (R"(crash_\d+_\d{10}\.txt)")))
            << run.reports[0].getFileName();
        const auto report = run.reports[0].loadFileAsString();
        const auto text = report.toStdString();
        // Fixes the first five lines and their order, which the test with two threads relies on
        // when it expects the signal at index 5.
        EXPECT_TRUE (std::regex_search (text, std::regex ("^Orvel 1\\.3\\.2\nOS: [^\n]+\nArch: x86_64\nBuild: Release\nImage base: 0x[0-9a-f]+\n")))
            << text;
        EXPECT_TRUE (report.contains (c.signalLine));
        const bool hasAddress = std::regex_search (text, std::regex (R"(\nAddress: 0x[0-9a-f]+\n)"));
        EXPECT_EQ (hasAddress, c.hasAddress);
        // The null write has a known address; for the bus error the mere presence of an address is
        // checked.
        if (c.signal == SIGSEGV)
        {
            EXPECT_TRUE (report.contains ("\nAddress: 0x0\n")) << "the null pointer the helper wrote to";
        }
        EXPECT_TRUE (report.contains ("\nBacktrace:\n"));
        EXPECT_FALSE (report.contains ("Project: "));

        const auto functions = resolveFrames (report);
        EXPECT_TRUE (functions.joinIntoString ("\n").contains (c.faultingFunction)) << functions.joinIntoString ("\n") << "\n" << text;
    }
}

TEST (CrashHandlerReport, TwoThreadsFaultingAtOnceGiveOneWholeReport)
{
    // Which thread enters the handler first depends on timing, so the race is run three times.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        SCOPED_TRACE (attempt);
        TempFolder folder;
        const auto run = runCrash ("two-threads", folder.get(), { { "ORVEL_CRASH_REPORT_DIR", folder.get().getFullPathName().toStdString() } });
        EXPECT_EQ (run.process.signal, SIGSEGV);
        ASSERT_EQ (run.reports.size(), 1);

        const auto report = run.reports[0].loadFileAsString();
        // The five header lines take indices 0 to 4. A second thread writing into the same file
        // would push this line down or repeat it, and the equal first and last positions below
        // rule out a repeat.
        EXPECT_EQ (juce::StringArray::fromLines (report).indexOf ("Signal: SIGSEGV (11)"), 5);
        EXPECT_EQ (report.indexOf ("Signal:"), report.lastIndexOf ("Signal:"));
        EXPECT_EQ (report.indexOf ("Backtrace:"), report.lastIndexOf ("Backtrace:"));
        EXPECT_TRUE (resolveFrames (report).joinIntoString ("\n").contains ("crashHelperSegv"));
    }
}

TEST (CrashHandlerReport, TheProjectPathIsCutAt1023Characters)
{
    TempFolder folder;
    auto deep = folder.get();
    // Linux limits a single name to 255 bytes, so the length comes from nested folders. A step
    // adds 201 characters, so the loop ends between 850 and 1050 for a short temporary path.
    while (deep.getFullPathName().length() < 850)
        deep = deep.getChildFile (juce::String::repeatedString ("p", 200));
    // Fills the path up to exactly 1100, one character going to the separator. A folder path of
    // 900 leaves 199: 195 times "s" and the four of ".ovi". With folder lengths up to 1050 the
    // name has 49 to 249 characters and stays within the limit.
    const auto nameLength = 1100 - deep.getFullPathName().length() - 1;
    const auto project = deep.getChildFile (juce::String::repeatedString ("s", nameLength - 4) + ".ovi");
    ASSERT_TRUE (deep.createDirectory());
    ASSERT_TRUE (project.replaceWithText ("x"));
    const auto path = project.getFullPathName();
    ASSERT_EQ (path.length(), 1100);

    const auto reports = folder / "reports";
    const auto run = runCrash ("segv", reports, { { "ORVEL_CRASH_REPORT_DIR", reports.getFullPathName().toStdString() } }, path);
    ASSERT_EQ (run.reports.size(), 1);
    // The blank line straight after the 1023rd character shows that the path was cut there and
    // that the rest did not spill into the report.
    EXPECT_TRUE (run.reports[0].loadFileAsString().contains ("\nProject: " + path.substring (0, 1023) + "\n\nBacktrace:\n"));

    // A project that is not an existing file is not named.
    const auto missing = runCrash ("abort", reports, { { "ORVEL_CRASH_REPORT_DIR", reports.getFullPathName().toStdString() } },
                                   (folder / "missing.ovi").getFullPathName());
    // Both runs share the folder, so the list also holds the first report, which does name a
    // project and has to be passed over.
    for (const auto& report : missing.reports)
        if (report != run.reports[0])
        {
            EXPECT_FALSE (report.loadFileAsString().contains ("Project: "));
        }
}

TEST (CrashHandlerReport, TheFolderFollowsTheOverrideOnlyWhenItIsAbsolute)
{
    TempFolder folder;
    // Passed to the helper as HOME, so its default log folder lies inside the temporary folder and
    // not in the home of whoever runs the tests.
    const auto home = folder / "home";
    const auto logs = home.getChildFile (".config/Orvel/Logs");
    const auto blocker = folder / "a file";
    blocker.replaceWithText ("in the way");

    struct Case
    {
        juce::String value;
        juce::File expectedFolder;
    };
    // The relative value is passed over in favour of the default log folder. The last path is
    // absolute but leads through a regular file, so the folder cannot be created; that case
    // expects no report and no fallback either.
    const Case cases[] = { { (folder / "absolute").getFullPathName(), folder / "absolute" },
                           { "relative/reports", logs },
                           { "", logs },
                           { blocker.getChildFile ("reports").getFullPathName(), {} } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        // Both possible targets are emptied first, so a single report found afterwards must come
        // from this run.
        logs.deleteRecursively();
        (folder / "absolute").deleteRecursively();
        const auto run = runCrash ("segv", c.expectedFolder, { { "HOME", home.getFullPathName().toStdString() },
                                                               { "ORVEL_CRASH_REPORT_DIR", c.value.toStdString() } });
        EXPECT_EQ (run.process.signal, SIGSEGV) << "the signal ends the process with or without a report";
        if (c.expectedFolder != juce::File())
        {
            EXPECT_EQ (run.reports.size(), 1);
        }
        else
        {
            // Searches the whole temporary folder including the home inside it, so a report
            // written to the default place would be noticed.
            EXPECT_EQ (folder.get().findChildFiles (juce::File::findFiles, true, "crash_*.txt").size(), 0);
        }
    }
}

namespace
{
struct ScanResult
{
    // Stays -1 when the helper prints no such line, which keeps a failed run apart from a scan
    // that found nothing.
    int found = -1;
    juce::StringArray pending;
    juce::StringArray log;
};

// Reads the helper's key=value lines; pending paths keep their printed order because the tests
// check it. The log is loaded from the printed path after the process has ended, so its lines are
// complete.
ScanResult runScan (const juce::File& reports)
{
    const auto process = orvel::test::runProcess ({ orvel::test::helperPath(), "crash", "scan" },
                                                  { { "ORVEL_CRASH_REPORT_DIR", reports.getFullPathName().toStdString() } });
    ScanResult result;
    for (const auto& line : juce::StringArray::fromLines (juce::String (process.out)))
    {
        if (line.startsWith ("found="))
            result.found = line.fromFirstOccurrenceOf ("=", false, false).getIntValue();
        else if (line.startsWith ("pending="))
            result.pending.add (line.fromFirstOccurrenceOf ("=", false, false));
        else if (line.startsWith ("log="))
            result.log = juce::StringArray::fromLines (juce::File (line.fromFirstOccurrenceOf ("=", false, false)).loadFileAsString());
    }
    return result;
}

juce::File makeReport (const juce::File& folder, const juce::String& name, int ageSeconds)
{
    const auto file = folder.getChildFile (name);
    file.replaceWithText ("Orvel 1.3.2\n");
    // Set after the content, as writing the file would bring the time back to now. The explicit
    // age makes the sort order independent of how quickly the files are created.
    file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds (ageSeconds));
    return file;
}

// Matches the complete end of the line, so the path must be the one the report had before its
// renaming.
juce::StringArray errorLinesNaming (const juce::StringArray& log, const juce::File& report)
{
    juce::StringArray lines;
    for (const auto& line : log)
        if (line.contains ("ERROR [") && line.endsWith ("] The previous run crashed - report: " + report.getFullPathName()))
            lines.add (line);
    return lines;
}
} // namespace

TEST (CrashHandlerScan, NewReportsAreRenamedLoggedAndPendingNewestFirst)
{
    TempFolder folder;
    const auto older = makeReport (folder.get(), "crash_100_1700000000.txt", 600);
    const auto newer = makeReport (folder.get(), "crash_200_1700000500.txt", 60);
    // At 10 seconds old this would head the list if reports already marked were counted again.
    const auto announced = makeReport (folder.get(), "crash_50_1600000000.reported.txt", 10);
    makeReport (folder.get(), "notes.txt", 5);

    const auto scan = runScan (folder.get());
    EXPECT_EQ (scan.found, 2);

    const auto olderReported = folder / "crash_100_1700000000.reported.txt";
    const auto newerReported = folder / "crash_200_1700000500.reported.txt";
    // The report aged 60 seconds comes before the one aged 600, both under their new names.
    EXPECT_EQ (scan.pending, juce::StringArray (newerReported.getFullPathName(), olderReported.getFullPathName()));
    EXPECT_FALSE (older.exists());
    EXPECT_FALSE (newer.exists());
    EXPECT_TRUE (olderReported.existsAsFile() && newerReported.existsAsFile() && announced.existsAsFile());

    EXPECT_EQ (errorLinesNaming (scan.log, older).size(), 1);
    EXPECT_EQ (errorLinesNaming (scan.log, newer).size(), 1);
    EXPECT_FALSE (scan.log.joinIntoString ("\n").contains ("crash_50_"));

    // The next start finds nothing new.
    const auto again = runScan (folder.get());
    // The marker in the file name is what carries over between runs, so a crash is announced once.
    EXPECT_EQ (again.found, 0);
    EXPECT_TRUE (again.pending.isEmpty());
}

TEST (CrashHandlerScan, AReportThatCannotBeMovedKeepsItsName)
{
    TempFolder folder;
    const auto reports = folder / "reports";
    reports.createDirectory();
    const auto report = makeReport (reports, "crash_300_1700000900.txt", 30);

    // A read-only folder stops the move for a normal user; a folder in the way of the new name
    // stops it for every user, the superuser included.
    const auto inTheWay = reports.getChildFile ("crash_300_1700000900.reported.txt");
    ASSERT_TRUE (inTheWay.createDirectory());
    // With a file inside, the folder cannot be replaced by the rename or removed as an empty
    // directory.
    ASSERT_TRUE (inTheWay.getChildFile ("keep").replaceWithText ("x"));
    ASSERT_EQ (::chmod (reports.getFullPathName().toRawUTF8(), 0555), 0);

    // Write permission returns right after the scan and before the checks, so the temporary folder
    // can be cleaned up even if one of them fails.
    const auto scan = runScan (reports);
    ::chmod (reports.getFullPathName().toRawUTF8(), 0755);

    // A failed rename must not hide the crash: the report is still counted, listed under its old
    // name and logged once.
    EXPECT_EQ (scan.found, 1);
    EXPECT_EQ (scan.pending, juce::StringArray (report.getFullPathName()));
    EXPECT_TRUE (report.existsAsFile());
    EXPECT_EQ (errorLinesNaming (scan.log, report).size(), 1);
}

} // namespace crashHandlerTest
