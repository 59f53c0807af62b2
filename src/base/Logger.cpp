/*
 * Turns log calls into text lines on the calling thread and hands them to a writer thread through
 * a bounded queue. Two vectors take turns: callers fill one under queueLock, and the writer swaps
 * it for the empty one and writes the batch under fileLock, so disk work never holds up callers at
 * the queue. Counters of queued and written lines let a flush wait for its own lines. At exit the
 * writer is stopped first, then the remaining lines are written and the stream closed.
 */
#include "base/Logger.h"

#include "base/AppFolders.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace orvel
{

// Formats in two passes: the first only measures, the second writes. The first pass uses up its
// argument list, so it works on a copy.
std::string formatString (const char* format, ...)
{
    if (format == nullptr)
        return {};

    va_list args;
    va_start (args, format);
    va_list copy;
    va_copy (copy, args);
    const int length = std::vsnprintf (nullptr, 0, format, copy);
    va_end (copy);

    std::string result;
    if (length > 0)
    {
        result.resize ((size_t) length);
        // The size passed includes the terminator, which lands on the string's own closing null.
        // For "%d-%d" with 10 and 7 the length is 4 and the size passed is 5.
        if (std::vsnprintf (result.data(), (size_t) length + 1, format, args) != length)
            result.clear();
    }
    va_end (args);
    return result;
}

juce::File getLogDirectory()
{
    // A relative value such as "logs/here" is ignored, so the log place does not depend on the
    // working directory.
    const auto value = juce::SystemStats::getEnvironmentVariable ("ORVEL_LOG_DIR", {});
    if (value.isNotEmpty() && (value.startsWithChar ('/') || value.startsWithChar ('~')))
        return juce::File (value);

    return getLogsFolder();
}

namespace
{
// Each name is padded to five characters, because isEchoedLine() finds the level by its position
// in the line.
const char* levelName (int level) noexcept
{
    switch (level)
    {
        case Logger::debug: return "DEBUG";
        case Logger::info:  return " INFO";
        case Logger::warn:  return " WARN";
        case Logger::error: return "ERROR";
        default:            return "?????";
    }
}

// In "14:03:07.250  WARN [" the clock and milliseconds take 13 characters and the level the next
// 5, hence the offset 13 and the minimum of 18. A change to the layout in buildLine() must be
// matched here.
bool isEchoedLine (const std::string& line) noexcept
{
    if (line.size() < 18)
        return false;
    return line.compare (13, 5, " WARN") == 0 || line.compare (13, 5, "ERROR") == 0;
}
} // namespace

namespace
{
Logger::Role& processRole()
{
    static Logger::Role role;
    return role;
}
} // namespace

void Logger::setProcessRole (const Role& newRole)
{
    processRole() = newRole;
}

Logger& Logger::instance()
{
    // The framework's per-thread bookkeeping is a function-local static that the first thread
    // start creates. Touching it here creates it before the logger, so it is destroyed after the
    // logger has stopped its writer thread at exit, not while the writer still runs.
    juce::Thread::getCurrentThread();

    static Logger logger (getLogDirectory(), true, processRole());
    return logger;
}

Logger::Logger (const juce::File& folder, bool startWriterThread) : Logger (folder, startWriterThread, Role())
{
}

// The file is opened before old ones are rotated, so this run's file counts among those kept. The
// thread starts last, when the members it uses are ready.
Logger::Logger (const juce::File& folder, bool startWriterThread, const Role& r)
    : juce::Thread ("OrvelLogWriter"), role (r)
{
    // Both vectors get full capacity because they swap roles; adding a line under the lock then
    // never reallocates.
    pending.reserve (maxPendingLines);
    writing.reserve (maxPendingLines);

    folder.createDirectory();
    const auto startTime = juce::Time::getCurrentTime();
    // Process id and random digits keep names apart when several loggers start in the same second.
    // Padding keeps four digits: 0x2a becomes "002a".
    const auto digits = juce::String::toHexString (juce::Random::getSystemRandom().nextInt (0x10000)).paddedLeft ('0', 4);
    logFile = folder.getChildFile (role.filePrefix + "_" + startTime.formatted ("%Y%m%d_%H%M%S") + "_"
                                   + juce::String ((int) ::getpid()) + "_" + digits + ".log");

    openFile();
    rotateOldFiles();

    log (info, __FILE__, __LINE__, "=== Orvel Session Started ===");
    log (info, __FILE__, __LINE__, "Log file: " + logFile.getFullPathName().toStdString());

    if (startWriterThread)
        startThread (juce::Thread::Priority::low);
}

// The closing line is queued before the thread is told to stop. The last write after stopThread()
// also serves a logger whose writer was never started.
Logger::~Logger()
{
    log (info, __FILE__, __LINE__, "=== Orvel Session Ended ===");
    signalThreadShouldExit();
    notify();
    stopThread (2000);
    writePendingLines();

    const std::lock_guard<std::mutex> lock (fileLock);
    stream.reset();
}

// On failure the stream stays null and the logger goes on working: lines are still taken from the
// queue, and warnings can still be echoed.
void Logger::openFile()
{
    auto fileStream = std::make_unique<juce::FileOutputStream> (logFile, 16384);
    if (fileStream->openedOk())
    {
        stream = std::move (fileStream);
        return;
    }

    std::fprintf (stderr, "[Logger] Failed to open log file: %s\n", logFile.getFullPathName().toRawUTF8());
    std::fflush (stderr);
}

void Logger::rotateOldFiles()
{
    // The underscore in the pattern keeps roles apart: "orvel_*.log" does not match
    // "orvel-export_...".
    auto files = logFile.getParentDirectory().findChildFiles (juce::File::findFiles, false, role.filePrefix + "_*.log");
    if (files.size() <= 1)
        return;

    // Folder and prefix are equal for these files, so sorting by path sorts by the start time in
    // the name, oldest first.
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName() < b.getFullPathName(); });

    const auto cutOff = juce::Time::getCurrentTime() - juce::RelativeTime::seconds (60.0);
    int index = 0;
    // With 13 files the three oldest are looked at. One that is spared, being this run's file or
    // changed in the last minute, still uses up its turn, so more than ten files can remain.
    for (int remaining = files.size(); remaining > keptLogFiles; --remaining, ++index)
    {
        const auto& candidate = files.getReference (index);
        if (candidate != logFile && candidate.getLastModificationTime() < cutOff)
            candidate.deleteFile();
    }
}

std::string Logger::buildLine (int level, const char* sourceFile, int line, const std::string& message)
{
    timespec now {};
    ::clock_gettime (CLOCK_REALTIME, &now);

    // The local hours, minutes and seconds change once a second: each thread keeps its last
    // conversion, so the common case costs no time-zone lookup.
    thread_local time_t cachedSecond = -1;
    thread_local char cachedClock[16] = {};
    // The cache starts at -1, so a thread's first line does the conversion.
    if (now.tv_sec != cachedSecond)
    {
        tm local {};
        ::localtime_r (&now.tv_sec, &local);
        std::snprintf (cachedClock, sizeof (cachedClock), "%02d:%02d:%02d.", local.tm_hour, local.tm_min, local.tm_sec);
        cachedSecond = now.tv_sec;
    }

    // Keeps what follows the last separator of either kind: "src/base/Logger.cpp" becomes
    // "Logger.cpp". A null name gives an empty one.
    const char* base = sourceFile != nullptr ? sourceFile : "";
    for (const char* p = base; *p != 0; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;

    char millis[8];
    std::snprintf (millis, sizeof (millis), "%03d ", (int) (now.tv_nsec / 1000000));

    std::string result;
    // The fixed parts take 23 characters and the line number at most 11, so 40 leaves room without
    // a second allocation.
    result.reserve (40 + std::strlen (base) + message.size());
    result += cachedClock;
    result += millis;
    result += levelName (level);
    result += " [";
    result += base;
    result += ':';
    result += std::to_string (line);
    result += "] ";
    result += message;
    return result;
}

void Logger::log (int level, const char* sourceFile, int line, std::string message)
{
    if (level < minimumLevel)
        return;

    // The text is built before the lock is taken, which keeps the time under queueLock short.
    auto text = buildLine (level, sourceFile, line, message);

    bool startsABatch = false;
    {
        const std::lock_guard<std::mutex> lock (queueLock);
        // When the queue is full the new line is the one lost. It is left out of queuedCount, so
        // flush() does not wait for it.
        if ((int) pending.size() >= maxPendingLines)
        {
            droppedCount.fetch_add (1);
            return;
        }
        startsABatch = pending.empty();
        pending.push_back (std::move (text));
        queuedCount.fetch_add (1);
    }

    // The writer sleeps until a line waits; lines queued while it writes join the next batch.
    if (startsABatch || level >= warn)
        notify();
}

// Calls must not overlap: the batch vector is filled under one lock, read under another and
// cleared under neither.
void Logger::writePendingLines()
{
    {
        const std::lock_guard<std::mutex> lock (queueLock);
        if (pending.empty())
            return;
        std::swap (pending, writing);
    }

    {
        const std::lock_guard<std::mutex> lock (fileLock);
        const bool usable = fileLoggingOn && stream != nullptr && stream->getStatus().wasOk();

        for (const auto& line : writing)
        {
            if (usable)
            {
                stream->write (line.data(), line.size());
                stream->writeByte ('\n');
            }
            // The echo does not depend on the file, so warnings reach the standard error even when
            // the file could not be opened.
            if (role.echoWarnings && isEchoedLine (line))
            {
                std::fwrite (line.data(), 1, line.size(), stderr);
                std::fputc ('\n', stderr);
            }
        }
        std::fflush (stderr);

        if (usable)
            stream->flush();
    }

    const auto batchSize = (std::int64_t) writing.size();
    writing.clear();

    // Reading and zeroing the count in one step keeps drops that happen meanwhile for the next
    // batch's notice.
    if (const auto dropped = droppedCount.exchange (0); dropped != 0)
    {
        const std::lock_guard<std::mutex> lock (fileLock);
        if (stream != nullptr && stream->getStatus().wasOk())
        {
            const auto notice = "[Logger] " + std::to_string (dropped) + " lines dropped (queue full)\n";
            stream->write (notice.data(), notice.size());
            stream->flush();
        }
    }

    // Raised only after the stream was flushed, since flush() takes this count as proof. It also
    // rises when the file is unusable, so waiting callers are released.
    writtenCount.fetch_add (batchSize);
}

void Logger::flush()
{
    // Only lines queued before this point are waited for. The wait ends after 2000 short sleeps,
    // so a stuck writer cannot hold the caller forever.
    const auto target = queuedCount.load();
    notify();

    for (int i = 0; i < 2000 && writtenCount.load() < target; ++i)
        juce::Thread::sleep (1);

    if (! isThreadRunning())
        writePendingLines();
}

void Logger::run()
{
    while (! threadShouldExit())
    {
        writePendingLines();
        // A notify that arrives between the write and this wait stays signalled, so the wait
        // returns at once and the new line is not left behind.
        wait (-1);
    }
    writePendingLines();
}

//==============================================================================
namespace
{
class JuceLoggerBridge : public juce::Logger
{
public:
    void logMessage (const juce::String& message) override
    {
        // Framework messages carry no level or source, so they appear as info lines from
        // "[juce:0]". The full name is needed because plain Logger means the framework's class
        // here.
        orvel::Logger::instance().log (orvel::Logger::info, "juce", 0, message.toStdString());
    }
};

std::mutex bridgeMutex;
int bridgeCount = 0;
} // namespace

void installJuceLoggerBridge()
{
    const std::lock_guard<std::mutex> lock (bridgeMutex);
    if (++bridgeCount == 1)
    {
        // The framework keeps only a pointer and does not own the logger, so the bridge is a
        // static that outlives each installation.
        static JuceLoggerBridge bridge;
        juce::Logger::setCurrentLogger (&bridge);
    }
}

void removeJuceLoggerBridge()
{
    const std::lock_guard<std::mutex> lock (bridgeMutex);
    // After two installations the first removal leaves the bridge in place and the second takes it
    // out. Surplus removals are ignored, so the count never goes negative.
    if (bridgeCount > 0 && --bridgeCount == 0)
        juce::Logger::setCurrentLogger (nullptr);
}

} // namespace orvel
