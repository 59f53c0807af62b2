#pragma once

#include <juce_core/juce_core.h>

namespace orvel
{

/** The worker's own log, "scan-worker.log" in the log folder: one line per entry (local time,
    "  [pid N] ", the message). It restarts once it grows past 256 KiB, and every entry is also
    printed on the standard error stream. The coordinator and the scan diagnostic read it when
    a worker misbehaves. */
struct ScanWorkerLog
{
    static constexpr const char* fileName = "scan-worker.log";
    static constexpr juce::int64 restartSize = 262144;

    static juce::File getFile();

    /** The entry as it is written, without the line feed. */
    static juce::String formatEntry (const juce::String& message);

    /** Its non-empty lines (lines of white space only are left out). */
    static juce::StringArray readLines();
};

/** Appends one entry to the worker log (thread-safe within the process). */
void appendScanWorkerLog (const juce::String& message);

/** Logs the last n lines of the worker log, or an ERROR when there is none or it is empty. */
void logScanWorkerLogTail (int numLines);

} // namespace orvel
