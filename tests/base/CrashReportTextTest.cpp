/*
 * Pins down the text side of crash reporting: which session log belongs to a crash, how much of it
 * is sent, how the home folder is hidden, and how the JSON, the preview and the explanation read.
 * The tests mostly compare whole strings, so a change of wording or spacing shows up here. Raw
 * fields go into the builders, which redact and trim them on their own, so callers need not
 * prepare the text.
 */
#include "base/CrashReportText.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace orvel::test::crashReportTextTest
{

using namespace orvel::crashreport;

TEST (CrashReportText, TheSessionLogIsTheLatestUpToFiveSecondsAfterTheReport)
{
    TempFolder logs;
    const auto report = logs / "crash_1.reported.txt";
    report.replaceWithText ("report");
    const auto reportTime = juce::Time (2026, 0, 10, 12, 0, 0);
    report.setLastModificationTime (reportTime);

    // The time is set after the text, because writing the text would move the modification time to
    // now.
    const auto make = [&] (const char* name, double secondsAfter)
    {
        const auto file = logs / name;
        file.replaceWithText (name);
        file.setLastModificationTime (reportTime + juce::RelativeTime::seconds (secondsAfter));
        return file;
    };
    make ("orvel_a.log", -60);
    const auto atFour = make ("orvel_b.log", 4);
    make ("orvel_c.log", 6);
    const auto current = make ("orvel_d.log", 3);   // this run's log, never chosen
    make ("other_e.log", 4.5);                      // not a session log
    make ("orvel_f.txt", 4.5);

    // The file at +4 wins: +6 is past the five seconds, +3 is excluded as the current log, and the
    // two files at +4.5 would be later but have the wrong prefix or extension.
    EXPECT_EQ (findCrashedSessionLog (logs.get(), report, current), atFour);

    atFour.deleteFile();
    // A log last written a minute before the report still counts once nothing later qualifies.
    EXPECT_EQ (findCrashedSessionLog (logs.get(), report, current), logs / "orvel_a.log");
    // With no current log to exclude, the one at +3 becomes the latest within the limit.
    EXPECT_EQ (findCrashedSessionLog (logs.get(), report, juce::File()), current);
    EXPECT_EQ (findCrashedSessionLog (logs / "absent", report, current), juce::File());
}

TEST (CrashReportText, LastLinesDropTrailingBlanksAndKeepTheEnd)
{
    juce::StringArray lines;
    for (int i = 1; i <= 150; ++i)
        lines.add ("line " + juce::String (i));
    const auto text = lines.joinIntoString ("\n") + "\n\n   \n";
    EXPECT_EQ (lastLines (text, 200), lines.joinIntoString ("\n"));
    // Blank lines go before the counting starts; otherwise the last two lines here would be blank
    // ones.
    EXPECT_EQ (lastLines (text, 2), "line 149\nline 150");
    EXPECT_EQ (lastLines ("\n\n", 5), "");
}

TEST (CrashReportText, OnlyTheTailOfAHugeLogIsRead)
{
    TempFolder folder;
    const auto log = folder / "orvel_big.log";
    {
        // The inner scope closes the stream, so its buffer is on disk before the tail is read.
        juce::FileOutputStream out (log);
        const juce::String filler = juce::String::repeatedString ("x", 1000) + "\n";
        for (int i = 0; i < 20000; ++i)   // about 20 MB
            out << filler;
        for (int i = 1; i <= 250; ++i)
            out << "end " << i << "\n";
    }
    const auto tail = readLogTail (log);
    juce::StringArray lines;
    lines.addLines (tail);
    ASSERT_EQ (lines.size(), 200);
    // 250 end lines less the 200 kept leaves 50 dropped, so the first one kept is number 51.
    EXPECT_EQ (lines[0], "end 51");
    EXPECT_EQ (lines[199], "end 250");
    EXPECT_EQ (readLogTail (folder / "absent.log"), "");
}

TEST (CrashReportText, TheHomeFolderIsRemovedWhereAPathNameEnds)
{
    struct Case
    {
        const char* home;
        const char* text;
        const char* expected;
    };
    // Matching ignores letter case and the direction of slashes, but the text after the match
    // keeps its own. The match must end where the path name ends: "/home/al" stays inside "alice",
    // "al.old", "al-2" and "al_b", while a full stop at the end of the text or a quote does end
    // it. A home of "/" changes nothing, since replacing it would turn each separator into a
    // tilde.
    const Case cases[] = {
        { "/Users/me/", "/users/ME/Music/a.wav", "~/Music/a.wav" },
        { "/Users/me/", "\\Users\\me\\x", "~\\x" },
        { "/Users/me", "at /Users/me", "at ~" },
        { "/Users/me", "in /Users/me.", "in ~." },
        { "/home/al", "/home/alice/x and /home/al/y", "/home/alice/x and ~/y" },
        { "/home/al", "/home/al.old/z /home/al-2/z /home/al_b", "/home/al.old/z /home/al-2/z /home/al_b" },
        { "/home/al", "\"/home/al\" '/home/al/s'", "\"~\" '~/s'" },
        { "C:\\Users\\me", "C:/Users/me/a C:\\Users\\me\\b", "~/a ~\\b" },
        { "/", "/usr/lib/x", "/usr/lib/x" },
        { "/a/", "/a/b", "/a/b" },
        { "", "/home/al/x", "/home/al/x" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (redactHomeFolder (c.text, c.home), c.expected) << c.home << " in " << c.text;
}

TEST (CrashReportText, TheDocumentHasItsMembersInOrderAndOnlyWhenThereIsSomethingToSend)
{
    // The note holds only spaces, and the expected document has no note member at all, rather than
    // a blank one.
    CrashReportFields fields { "1.3.2", "Linux 64-bit", "alpha", "crash in /home/al/x", "", "   " };
    EXPECT_EQ (buildCrashReportJson (fields, "/home/al"),
               R"({"version": "1.3.2", "os": "Linux 64-bit", "edition": "alpha", "report": "crash in ~/x"})");
    EXPECT_EQ (buildDisplayedText (fields, "/home/al"), "crash in ~/x");

    fields.logTail = "opened /home/al/song.ovi";
    fields.note = "  piano in /home/al/a  ";
    const auto parsed = juce::JSON::parse (buildCrashReportJson (fields, "/home/al"));
    auto* object = parsed.getDynamicObject();
    ASSERT_NE (object, nullptr);
    juce::StringArray names;
    // JUCE keeps properties in the order they were added, so the joined names show the member
    // order of the document.
    for (const auto& member : object->getProperties())
        names.add (member.name.toString());
    EXPECT_EQ (names.joinIntoString (","), "version,os,edition,report,logTail,note");
    EXPECT_EQ (parsed["logTail"].toString(), "opened ~/song.ovi");
    EXPECT_EQ (parsed["note"].toString(), "piano in ~/a");
    // The preview shows the report and the log tail, but not the user's own note.
    EXPECT_EQ (buildDisplayedText (fields, "/home/al"), "crash in ~/x\n--- End of that session's log ---\nopened ~/song.ovi");
}

TEST (CrashReportText, TheExplanationCountsOlderReports)
{
    const juce::String base = "Sending this report helps fix the crash. This is everything that would be sent, plus your Orvel "
                              "version and operating system. Your home folder is already removed from the paths.";
    EXPECT_EQ (buildExplanation (1), base);
    // The argument includes the report being shown, so 2 means one older report and 3 means two.
    EXPECT_EQ (buildExplanation (2), base + " (1 older report stay in the Logs folder.)");
    EXPECT_EQ (buildExplanation (3), base + " (2 older reports stay in the Logs folder.)");
}

TEST (CrashReportText, TheEndpointComesFromTheEnvironmentWhenNotEmpty)
{
    {
        ScopedEnv env ("ORVEL_CRASH_REPORT_URL", "https://127.0.0.1:9/r");
        EXPECT_EQ (getEndpoint(), "https://127.0.0.1:9/r");
    }
    ScopedEnv empty ("ORVEL_CRASH_REPORT_URL", "");
    EXPECT_TRUE (getEndpoint().startsWith ("https://"));
    EXPECT_NE (getEndpoint(), "");
}

} // namespace orvel::test::crashReportTextTest
