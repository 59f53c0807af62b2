/*
 * Keeps the scan worker's text log: entries are appended with time and process id, and the log is
 * started afresh once it has outgrown restartSize. readLines() is the shared way back in, used
 * here to copy the tail into the application's log.
 */
#include "core/plugins/scanning/ScanWorkerLog.h"

#include "base/Logger.h"

#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace orvel
{

juce::File ScanWorkerLog::getFile()
{
    return getLogDirectory().getChildFile (fileName);
}

juce::String ScanWorkerLog::formatEntry (const juce::String& message)
{
    return juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M:%S") + "  [pid " + juce::String ((int) ::getpid())
           + "] " + message;
}

juce::StringArray ScanWorkerLog::readLines()
{
    // Only the end of an oversized log is read; its first, cut line is left out.
    constexpr juce::int64 maxBytesRead = 2 * restartSize;
    juce::StringArray lines;
    juce::FileInputStream in (getFile());
    if (! in.openedOk())
        return lines;
    // A log three times restartSize long is read from offset restartSize; one of up to twice that
    // size is read whole, and then no first line is dropped.
    const auto start = juce::jmax ((juce::int64) 0, in.getTotalLength() - maxBytesRead);
    in.setPosition (start);
    lines.addLines (in.readString());
    if (start > 0 && ! lines.isEmpty())
        lines.remove (0);
    juce::StringArray kept;
    for (const auto& line : lines)
        if (line.trim().isNotEmpty())
            kept.add (line);
    return kept;
}

void appendScanWorkerLog (const juce::String& message)
{
    // Holds the size test, the deletion and the append together among the threads of this process;
    // it does not reach other processes.
    static std::mutex scanWorkerLogLock;
    const std::scoped_lock lock (scanWorkerLogLock);

    const auto file = ScanWorkerLog::getFile();
    // A missing file has size 0, so the first entry skips the deletion.
    if (file.getSize() > ScanWorkerLog::restartSize)
        file.deleteFile();

    file.getParentDirectory().createDirectory();
    file.appendText (ScanWorkerLog::formatEntry (message) + "\n", false, false, "\n");

    // The message also goes to standard error, where a parent that captures the stream can read
    // it.
    std::fprintf (stderr, "[orvel scan-worker %lu] %s\n", (unsigned long) ::getpid(), message.toRawUTF8());
    std::fflush (stderr);
}

void logScanWorkerLogTail (int numLines)
{
    const auto file = ScanWorkerLog::getFile();
    const auto path = file.getFullPathName();
    if (! file.existsAsFile())
    {
        ORVEL_LOG_ERROR ("[scan] no worker log at %s - the worker process never ran", path.toRawUTF8());
        return;
    }

    const auto lines = ScanWorkerLog::readLines();
    if (lines.isEmpty())
    {
        ORVEL_LOG_ERROR ("[scan] worker log %s is empty - the worker process never ran", path.toRawUTF8());
        return;
    }

    // Asked for 20 lines of a log with 5, this gives 5 and the loop starts at 0 rather than at
    // -15.
    const int shown = juce::jmin (numLines, lines.size());
    ORVEL_LOG_INFO ("[scan] --- worker log tail (%s, last %d of %d lines) ---", path.toRawUTF8(), shown, lines.size());
    for (int i = lines.size() - shown; i < lines.size(); ++i)
        ORVEL_LOG_INFO ("[scan]   %s", lines[i].toRawUTF8());
    ORVEL_LOG_INFO ("[scan] --- end worker log tail ---");
}

} // namespace orvel
