#pragma once

#include <juce_core/juce_core.h>

namespace orvel
{

/*  Fatal-signal reports. A process with the handler installed writes a small text report into
    the report folder when it dies from SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT or SIGTRAP, and
    still ends by that signal. Everything the handler writes is prepared at installation in
    static buffers; in signal context it only formats numbers in place and calls write(2) and
    backtrace. The next start renames the reports it finds to "<name>.reported.txt", logs each
    one and keeps them in a list for the crash-report offer. */

/** Installs the handler once per process (later calls do nothing). */
void installCrashHandler();

/** Looks for reports of earlier runs in the report folder, renames and logs each new one and
    adds it to the pending list. Returns the number added. Message thread. */
int scanPreviousCrashReports();

/** The reports found at this start, newest first (by last modification time). */
juce::Array<juce::File> getPendingCrashReports();

/** Records the project file a report names; an empty file or one that is not an existing file
    clears it. Paths are cut at 1023 characters. Message thread. */
void setCrashReportProjectPath (const juce::File& projectFile);

/** ORVEL_CRASH_REPORT_DIR when it is an absolute path ("/..." or "~..."), else the Logs folder. */
juce::File getCrashReportFolder();

/** The header text of this process's reports, as prepared at installation (empty before). */
juce::String getCrashReportHeader();

} // namespace orvel
