#pragma once

#include <juce_core/juce_core.h>

namespace orvel
{

/** What a crash report offer shows and sends: captured once when the offer opens. */
struct CrashReportFields
{
    juce::String version, os, edition, report, logTail, note;
};

namespace crashreport
{
/** Lines of a session log kept for a report. */
inline constexpr int logTailLines = 200;
/** Bytes read from the end of a log at most: a huge log is never read whole. */
inline constexpr juce::int64 logTailBytes = 256 * 1024;
/** Largest report file read whole. */
inline constexpr juce::int64 maxReportBytes = 1024 * 1024;

/** The log of the session that crashed: among "orvel_*.log" directly in the folder, not the
    current one and modified no later than 5 s after the report, the one modified last. */
juce::File findCrashedSessionLog (const juce::File& logsFolder, const juce::File& reportFile, const juce::File& currentLogFile);

/** The last count lines of the text, trailing blank lines dropped, joined with "\n". */
juce::String lastLines (const juce::String& text, int count);

/** The last lines of a file, reading at most logTailBytes from its end. */
juce::String readLogTail (const juce::File& logFile, int count = logTailLines);

/** The text with the home folder replaced by "~" wherever it ends a path name (so "/home/al"
    leaves "/home/alice" alone), ignoring case, in both slash forms. Homes of 2 characters or
    fewer (after trailing slashes are dropped) change nothing. */
juce::String redactHomeFolder (const juce::String& text, const juce::String& homePath);

/** The text shown: the redacted report, and the redacted log tail under a separator line. */
juce::String buildDisplayedText (const CrashReportFields& fields, const juce::String& homePath);

/** The upload document, one line: version, os, edition, report, logTail (when not empty),
    note (trimmed, when not empty); texts redacted. */
juce::String buildCrashReportJson (const CrashReportFields& fields, const juce::String& homePath);

/** The explanation under the title, with the count of older reports when there are any. */
juce::String buildExplanation (int pendingReports);

/** The operating-system text sent: the system's name and " 64-bit" on a 64-bit system. */
juce::String describeOperatingSystem();

/** ORVEL_CRASH_REPORT_URL when set and not empty, else the built-in receiver. */
juce::String getEndpoint();
} // namespace crashreport

} // namespace orvel
