/*
 * Pins down the layout of a log line, the log file's name and session lines, the bounded queue,
 * the removal of old files and the choice of log folder. Tests that check queued output mostly
 * pass false as the Logger's second argument and call writePendingLines themselves, so what has
 * reached the disk is known at each check; the flush test passes true and relies on flush instead.
 * The last tests start a helper program with ORVEL_LOG_DIR set and read its log file and its
 * standard error.
 */
#include "base/Logger.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <unistd.h>

namespace loggerTest
{

using orvel::Logger;
using orvel::test::TempFolder;

namespace
{
// Drops lines of length zero but keeps those holding just spaces. The line break at the end of the
// file thus adds no entry, and the last index is the last line logged.
juce::StringArray readLines (const juce::File& file)
{
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    lines.removeEmptyStrings (false);
    return lines;
}

// Gives a null File both when no log is there and when there are several, so one existence check
// in the caller proves that a run left exactly one.
juce::File onlyLogFileIn (const juce::File& folder)
{
    const auto files = folder.findChildFiles (juce::File::findFiles, false, "orvel_*.log");
    return files.size() == 1 ? files.getFirst() : juce::File();
}
} // namespace

TEST (LoggerLine, LevelFieldSitsInCharacters13To17)
{
    struct Case
    {
        int level;
        const char* field;
    };
    // 7 and -1 lie on either side of the known levels 0 to 3; their field must still be five
    // characters wide, or the rest of the line would shift.
    const Case cases[] = { { 0, "DEBUG" }, { 1, " INFO" }, { 2, " WARN" }, { 3, "ERROR" }, { 7, "?????" }, { -1, "?????" } };

    for (const auto& c : cases)
    {
        const auto line = Logger::buildLine (c.level, "src/core/Thing.cpp", 42, "hello");
        SCOPED_TRACE (line);
        // The time takes indexes 0 to 11, a space index 12, the level 13 to 17, and the source
        // place follows from 18. Four-letter levels are padded on the left.
        EXPECT_TRUE (std::regex_match (line.substr (0, 12), std::regex (R"(\d\d:\d\d:\d\d\.\d{3})")));
        EXPECT_EQ (line[12], ' ');
        EXPECT_EQ (line.substr (13, 5), c.field);
        EXPECT_EQ (line.substr (18), " [Thing.cpp:42] hello");
    }
}

TEST (LoggerLine, SourcePathIsCutAfterTheLastSeparatorOfEitherKind)
{
    // The two paths differ in which separator comes last. A cut at the last slash alone would
    // leave "c\Deep.cpp" here, and a cut at the last backslash alone would leave "c/Deep.cpp" in
    // the next.
    EXPECT_EQ (Logger::buildLine (1, "a\\b/c\\Deep.cpp", 7, "m").substr (18), " [Deep.cpp:7] m");
    EXPECT_EQ (Logger::buildLine (1, "a/b\\c/Deep.cpp", 7, "m").substr (18), " [Deep.cpp:7] m");
    EXPECT_EQ (Logger::buildLine (1, "Plain.cpp", 0, "").substr (18), " [Plain.cpp:0] ");
}

TEST (LoggerFormat, FormatStringMeasuresThenFormats)
{
    EXPECT_EQ (orvel::formatString ("%s=%d", "x", 12), "x=12");
    EXPECT_EQ (orvel::formatString ("%s", std::string (5000, 'q').c_str()).size(), 5000u);
    EXPECT_EQ (orvel::formatString ("%s", ""), "");
}

TEST (LoggerFile, NameAndTheTwoSessionLines)
{
    TempFolder folder;
    juce::File file;
    {
        // The block destroys the logger before the file is read, because the closing session line
        // is expected after the lines written by hand.
        Logger logger (folder.get(), false);
        file = logger.getLogFile();
        logger.log (Logger::debug, __FILE__, __LINE__, "not written");
        logger.log (Logger::info, __FILE__, __LINE__, "written");
        logger.writePendingLines();
    }

    // Date and time come first after the prefix, so names with the same prefix sort by start time.
    // The process id and four hex digits follow.
    const auto pattern = "orvel_\\d{8}_\\d{6}_" + std::to_string (::getpid()) + "_[0-9a-f]{4}\\.log";
    EXPECT_TRUE (std::regex_match (file.getFileName().toStdString(), std::regex (pattern))) << file.getFileName();

    const auto lines = readLines (file);
    ASSERT_GE (lines.size(), 4);
    EXPECT_TRUE (lines[0].endsWith ("] === Orvel Session Started ==="));
    EXPECT_TRUE (lines[1].endsWith ("] Log file: " + file.getFullPathName()));
    EXPECT_TRUE (lines[2].endsWith ("] written"));
    // juce::String::substring takes an end index, not a length as std::string::substr does, so 13
    // to 18 covers the five level characters.
    EXPECT_EQ (lines[2].substring (13, 18), " INFO");
    EXPECT_FALSE (lines.joinIntoString ("\n").contains ("not written"));
    EXPECT_TRUE (lines[lines.size() - 1].endsWith ("] === Orvel Session Ended ==="));
}

TEST (LoggerFile, WarningsAndErrorsAreEchoedToStandardError)
{
    TempFolder folder;
    Logger logger (folder.get(), false);
    logger.log (Logger::info, "x.cpp", 1, "quiet info");
    logger.log (Logger::warn, "x.cpp", 2, "loud warning");
    logger.log (Logger::error, "x.cpp", 3, "loud error");

    // Capturing starts after the three log calls. An echo made by log itself would be missed here
    // and fail the checks, so it has to come from writePendingLines.
    testing::internal::CaptureStderr();
    logger.writePendingLines();
    const auto err = testing::internal::GetCapturedStderr();

    EXPECT_EQ (err.find ("quiet info"), std::string::npos);
    EXPECT_NE (err.find (" WARN [x.cpp:2] loud warning\n"), std::string::npos);
    EXPECT_NE (err.find ("ERROR [x.cpp:3] loud error\n"), std::string::npos);

    const auto text = logger.getLogFile().loadFileAsString();
    EXPECT_TRUE (text.contains ("quiet info") && text.contains ("loud warning") && text.contains ("loud error"));
}

TEST (LoggerQueue, AFullQueueDropsAndTheNextBatchReportsTheCount)
{
    TempFolder folder;
    Logger logger (folder.get(), false);

    // The two session lines are already pending.
    for (int i = 2; i < Logger::maxPendingLines; ++i)
        logger.log (Logger::info, "q.cpp", i, "line " + std::to_string (i));
    // The loop added maxPendingLines - 2 lines to the two session lines, so the queue is exactly
    // full and this line finds no room.
    logger.log (Logger::info, "q.cpp", 0, "the dropped line");
    logger.writePendingLines();

    logger.log (Logger::info, "q.cpp", 1, "after catching up");
    logger.writePendingLines();

    const auto lines = readLines (logger.getLogFile());
    // The full batch fills indexes 0 to maxPendingLines - 1, then come the notice and the later
    // line. The notice has no time, level or source place, so it is compared whole.
    ASSERT_EQ (lines.size(), Logger::maxPendingLines + 2);
    EXPECT_EQ (lines[Logger::maxPendingLines], "[Logger] 1 lines dropped (queue full)");
    EXPECT_TRUE (lines[Logger::maxPendingLines + 1].endsWith ("after catching up"));
    EXPECT_FALSE (lines.joinIntoString ("\n").contains ("the dropped line"));
}

TEST (LoggerQueue, FlushWaitsForTheWriterThread)
{
    TempFolder folder;
    // With true a writer thread empties the queue while this thread is still logging; reading the
    // file without flush would race with it.
    Logger logger (folder.get(), true);
    for (int i = 0; i < 500; ++i)
        logger.log (Logger::info, "f.cpp", i, "flushed " + std::to_string (i));
    logger.flush();

    const auto text = logger.getLogFile().loadFileAsString();
    EXPECT_TRUE (text.contains ("] flushed 0\n"));
    EXPECT_TRUE (text.contains ("] flushed 499\n"));
}

TEST (LoggerRotation, KeepsTheTenNewestExceptRecentlyTouchedFiles)
{
    struct Case
    {
        const char* name;
        int recentlyTouched;     // how many of the oldest-named files were modified 30 s ago
        int expectedRemaining;   // log files left after a new run starts (the new one included)
    };
    // Twelve old files and the new one make 13, so keeping ten removes the three that sort first,
    // 00 to 02. With 00 and 01 touched 30 seconds ago those two are spared and 02 alone goes: 13 -
    // 1 = 12.
    const Case cases[] = { { "all old", 0, 10 }, { "first two recent", 2, 12 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder folder;
        const auto now = juce::Time::getCurrentTime();
        for (int i = 0; i < 12; ++i)
        {
            // The index fills the seconds of the name, which fixes the sort order. The 2020 date
            // puts all twelve before the new run's file.
            auto f = folder / juce::String::formatted ("orvel_20200101_0000%02d_1_abcd.log", i);
            f.replaceWithText ("old");
            const auto age = i < c.recentlyTouched ? juce::RelativeTime::seconds (30) : juce::RelativeTime::hours (2);
            f.setLastModificationTime (now - age);
        }
        (folder / "unrelated.log").replaceWithText ("kept");

        Logger logger (folder.get(), false);

        const auto remaining = folder.get().findChildFiles (juce::File::findFiles, false, "orvel_*.log");
        EXPECT_EQ (remaining.size(), c.expectedRemaining);
        EXPECT_TRUE (logger.getLogFile().existsAsFile());
        EXPECT_TRUE ((folder / "unrelated.log").existsAsFile());
        // The names that sort last always survive.
        EXPECT_TRUE ((folder / "orvel_20200101_000011_1_abcd.log").existsAsFile());
        EXPECT_TRUE ((folder / "orvel_20200101_000003_1_abcd.log").existsAsFile());
        EXPECT_FALSE ((folder / "orvel_20200101_000002_1_abcd.log").existsAsFile());
        EXPECT_EQ ((folder / "orvel_20200101_000000_1_abcd.log").existsAsFile(), c.recentlyTouched > 0);
    }
}

TEST (LoggerRotation, EachRoleKeepsItsOwnTenFilesAndLeavesTheOthers)
{
    // The window's ten sessions and twelve runs of the headless export, all two hours old.
    TempFolder folder;
    const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::hours (2);
    for (const auto* prefix : { "orvel", Logger::exportFilePrefix })
        for (int i = 0; i < (juce::String (prefix) == "orvel" ? 10 : 12); ++i)
        {
            auto f = folder / (juce::String (prefix) + juce::String::formatted ("_20200101_0000%02d_1_abcd.log", i));
            f.replaceWithText ("old");
            f.setLastModificationTime (old);
        }

    // The new export log makes 13 of its kind, so three go and ten stay. The counts hold only
    // while the export prefix does not itself begin with "orvel_"; otherwise the window's pattern
    // would match both kinds.
    Logger exportRun (folder.get(), false, { Logger::exportFilePrefix, false });
    EXPECT_TRUE (exportRun.getLogFile().getFileName().startsWith (juce::String (Logger::exportFilePrefix) + "_"));
    EXPECT_EQ (folder.get().findChildFiles (juce::File::findFiles, false, "orvel_*.log").size(), 10)
        << "the window's logs stay";
    EXPECT_EQ (folder.get().findChildFiles (juce::File::findFiles, false, juce::String (Logger::exportFilePrefix) + "_*.log").size(), 10);

    Logger windowRun (folder.get(), false);
    EXPECT_TRUE (windowRun.getLogFile().getFileName().startsWith ("orvel_"));
    EXPECT_EQ (folder.get().findChildFiles (juce::File::findFiles, false, "orvel_*.log").size(), 10);
    EXPECT_EQ (folder.get().findChildFiles (juce::File::findFiles, false, juce::String (Logger::exportFilePrefix) + "_*.log").size(), 10);
}

TEST (LoggerFolder, OnlyAnAbsoluteLogDirCounts)
{
    const auto defaultFolder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                   .getChildFile ("Orvel/Logs");
    struct Case
    {
        const char* value;
        juce::File expected;
    };
    const Case cases[] = { { "", defaultFolder },
                           { "relative/logs", defaultFolder },
                           { "/tmp/orvel-abs-logs", juce::File ("/tmp/orvel-abs-logs") } };

    // The environment belongs to the whole test process, so the value found at the start is put
    // back for the tests that follow.
    const auto previous = juce::SystemStats::getEnvironmentVariable ("ORVEL_LOG_DIR", {});
    for (const auto& c : cases)
    {
        ::setenv ("ORVEL_LOG_DIR", c.value, 1);
        // A fatal check would leave the test here and skip restoring the variable.
        EXPECT_EQ (orvel::getLogDirectory(), c.expected) << "value: '" << c.value << "'";
    }
    ::unsetenv ("ORVEL_LOG_DIR");
    EXPECT_EQ (orvel::getLogDirectory(), defaultFolder);
    if (previous.isNotEmpty())
        ::setenv ("ORVEL_LOG_DIR", previous.toRawUTF8(), 1);
}

// The process-wide logger, run in a child process so that its environment and lifetime are its own.
TEST (LoggerProcess, AProgramRunLogsIntoLogDirAndEchoesWarnings)
{
    TempFolder folder;
    const auto result = orvel::test::runProcess ({ orvel::test::helperPath(), "log-lines", "3" },
                                                 { { "ORVEL_LOG_DIR", folder.get().getFullPathName().toStdString() } });
    ASSERT_EQ (result.exitCode, 0) << result.err;

    const auto file = onlyLogFileIn (folder.get());
    ASSERT_TRUE (file.existsAsFile());
    const auto lines = readLines (file);
    // Seven covers the two opening lines, the three helper lines asked for, the warning and the
    // closing line.
    ASSERT_GE (lines.size(), 7);
    EXPECT_TRUE (lines[0].endsWith ("=== Orvel Session Started ==="));
    EXPECT_TRUE (lines[1].contains ("Log file: " + file.getFullPathName()));
    EXPECT_TRUE (lines[2].contains (" INFO [TestHelperMain.cpp:"));
    EXPECT_TRUE (lines[2].endsWith ("] helper line 0"));
    EXPECT_TRUE (lines.joinIntoString ("\n").contains ("helper line 2"));
    EXPECT_TRUE (lines[lines.size() - 1].endsWith ("=== Orvel Session Ended ==="));

    EXPECT_NE (result.err.find (" WARN [TestHelperMain.cpp:"), std::string::npos);
    EXPECT_EQ (result.err.find ("helper line"), std::string::npos);
}

TEST (LoggerProcess, AnUnwritableFolderGivesOneStandardErrorLineAndTheProgramGoesOn)
{
    TempFolder folder;
    // A plain file in the parent's place makes creating the folder fail for root too, which
    // permission bits would not.
    const auto blocker = folder / "not-a-folder";
    blocker.replaceWithText ("a file where the log folder should be");
    const auto logDir = blocker.getChildFile ("Logs");

    const auto result = orvel::test::runProcess ({ orvel::test::helperPath(), "log-lines", "2" },
                                                 { { "ORVEL_LOG_DIR", logDir.getFullPathName().toStdString() } });
    EXPECT_EQ (result.exitCode, 0);

    const std::string notice = "[Logger] Failed to open log file: " + logDir.getFullPathName().toStdString();
    const auto first = result.err.find (notice);
    ASSERT_NE (first, std::string::npos) << result.err;
    // Searching on from one character past the first hit shows that the notice is given once, not
    // for each line logged.
    EXPECT_EQ (result.err.find (notice, first + 1), std::string::npos);
    EXPECT_NE (result.err.find ("helper warning"), std::string::npos);
}

TEST (LoggerProcess, FrameworkLogOutputArrivesThroughTheBridge)
{
    TempFolder folder;
    const auto result = orvel::test::runProcess ({ orvel::test::helperPath(), "juce-log", "message from the framework" },
                                                 { { "ORVEL_LOG_DIR", folder.get().getFullPathName().toStdString() } });
    ASSERT_EQ (result.exitCode, 0) << result.err;

    const auto text = onlyLogFileIn (folder.get()).loadFileAsString();
    // A juce::Logger message is bare text without level or source place, so it arrives as INFO
    // with "juce" and 0 in the place field.
    EXPECT_TRUE (text.contains (" INFO [juce:0] message from the framework\n"));
    EXPECT_FALSE (text.contains ("after the bridge was removed"));
}

} // namespace loggerTest
