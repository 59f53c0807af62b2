/*
 * Exercises the scan worker's log file from inside the test process, first by appending entries
 * until the file starts over, then by writing its contents directly and reading them back. Reading
 * goes through readLines, or through the tail function, whose output is caught by log counters.
 * All tests share the single file that ScanWorkerLog::getFile names, so each sets its contents
 * before checking anything.
 */
#include "core/plugins/scanning/ScanTestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <unistd.h>

namespace orvel::test::scanWorkerLogTest
{

TEST (ScanWorkerLog, EntriesCarryTimeAndProcessAndTheLogRestartsPast256KiB)
{
    ScanWorkerLog::getFile().deleteFile();
    appendScanWorkerLog ("first entry");

    const auto lines = ScanWorkerLog::readLines();
    ASSERT_EQ (lines.size(), 1);
    // The entry carries this process's id because the test itself appends it; two spaces separate
    // the time from the bracket.
    const std::regex entry ("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}  \\[pid " + std::to_string (::getpid()) + "\\] first entry");
    EXPECT_TRUE (std::regex_match (lines[0].toStdString(), entry)) << lines[0];

    // Up to the limit the log grows; the entry after the one that takes it past starts it anew.
    const juce::String filler (std::string (1000, 'x'));
    ASSERT_EQ (filler.length(), 1000);
    for (int i = 0; i < 250; ++i)
        appendScanWorkerLog (filler);
    // With its prefix an entry takes roughly 1,035 bytes, so 250 of them come to about 259,000,
    // just under 256 KiB (262,144). The 5,000-character entry that follows crosses the limit.
    ASSERT_LT (ScanWorkerLog::getFile().getSize(), ScanWorkerLog::restartSize);
    appendScanWorkerLog (juce::String (std::string (5000, 'y')));
    ASSERT_GT (ScanWorkerLog::getFile().getSize(), ScanWorkerLog::restartSize);
    // 1 first entry, 250 fillers and the long one: crossing the limit does not itself clear the
    // file.
    EXPECT_EQ (ScanWorkerLog::readLines().size(), 252);
    appendScanWorkerLog ("after the restart");
    const auto restarted = ScanWorkerLog::readLines();
    ASSERT_EQ (restarted.size(), 1);
    EXPECT_TRUE (restarted[0].endsWith ("] after the restart"));
}

TEST (ScanWorkerLog, TailShowsTheLastTwelveLinesOrSaysWhyThereAreNone)
{
    const auto file = ScanWorkerLog::getFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    file.deleteFile();
    LogCounter missing ("ERROR", "[scan] no worker log at");
    logScanWorkerLogTail (12);
    EXPECT_EQ (missing.count(), 1);

    // Lines holding only spaces or tabs count as no content.
    file.replaceWithText ("\n   \n\t\n");
    LogCounter empty ("ERROR", "is empty - the worker process never ran");
    logScanWorkerLogTail (12);
    EXPECT_EQ (empty.count(), 1);

    juce::String text;
    // The blank lines between entries are not counted, so the total is 20 and the last 12 run from
    // entry 9 (20 - 12 + 1) to entry 20.
    for (int i = 1; i <= 20; ++i)
        text << "entry " << i << "\n\n";
    file.replaceWithText (text);
    LogCounter header ("INFO", "last 12 of 20 lines) ---");
    LogCounter first ("INFO", "[scan]   entry 9");
    LogCounter shown ("INFO", "[scan]   entry 20");
    LogCounter notShown ("INFO", "[scan]   entry 8");
    logScanWorkerLogTail (12);
    EXPECT_EQ (header.count(), 1);
    EXPECT_EQ (first.count(), 1);
    EXPECT_EQ (shown.count(), 1);
    EXPECT_EQ (notShown.count(), 0);
    file.deleteFile();
}

TEST (ScanWorkerLog, OversizedLogIsReadFromItsEnd)
{
    const auto file = ScanWorkerLog::getFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    juce::MemoryOutputStream text;
    // About 51 bytes a line gives roughly 1 MB, well past twice the restart size, so a read
    // limited to the end must lose early lines.
    for (int i = 0; i < 20000; ++i)
        text << "line number " << i << " of a log that was never restarted\n";
    file.replaceWithText (text.toString());
    ASSERT_GT (file.getSize(), 2 * ScanWorkerLog::restartSize);

    const auto lines = ScanWorkerLog::readLines();
    ASSERT_FALSE (lines.isEmpty());
    EXPECT_LT (lines.size(), 20000);
    EXPECT_EQ (lines[lines.size() - 1], "line number 19999 of a log that was never restarted");
    // A read that starts at a byte offset can land inside a line; the first line returned must
    // still be a complete one.
    EXPECT_TRUE (lines[0].startsWith ("line number "));
    file.deleteFile();
}

} // namespace orvel::test::scanWorkerLogTest
