#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvel
{

/** printf-style formatting into a std::string; an empty string when formatting fails. */
std::string formatString (const char* format, ...)
#if defined(__GNUC__)
    __attribute__ ((format (printf, 1, 2)))
#endif
    ;

/** The folder that holds the log files: ORVEL_LOG_DIR when it is an absolute path,
    else "Logs" in the application data folder. */
juce::File getLogDirectory();

/** The process-wide log. Callers format and queue a line; the "OrvelLogWriter" thread
    appends queued lines to this run's file in batches, so logging never waits on the disk. */
class Logger : private juce::Thread
{
public:
    enum Level
    {
        debug = 0,
        info = 1,
        warn = 2,
        error = 3
    };

    static constexpr int maxPendingLines = 4096;
    static constexpr int keptLogFiles = 10;

    /** How a process's log files are named and whether its warnings are echoed. Each file name
        prefix keeps its own ten newest files, so a role that runs beside the window (the
        headless export) never pushes the window's session logs out of the folder. */
    struct Role
    {
        juce::String filePrefix { "orvel" };
        /** False for a role that prints its own messages to the standard error. */
        bool echoWarnings = true;
    };
    static constexpr const char* exportFilePrefix = "orvel-export";

    /** The role instance() makes its logger with; takes effect only before the first line is
        logged (message thread, at start-up). */
    static void setProcessRole (const Role& role);

    /** The one logger of the process, created on first use by any thread. */
    static Logger& instance();

    /** A logger writing into its own file in the given folder. The process normally has only
        the one from instance(); the writer thread can be left stopped so that batches are
        written only through writePendingLines(). */
    explicit Logger (const juce::File& folder, bool startWriterThread = true);
    /** The same with the file name prefix and the echo of a role. */
    Logger (const juce::File& folder, bool startWriterThread, const Role& role);
    ~Logger() override;

    void log (int level, const char* sourceFile, int line, std::string message);

    int getMinimumLevel() const noexcept { return minimumLevel; }
    bool isLoggable (int level) const noexcept { return level >= minimumLevel; }

    /** Makes sure the lines queued so far are in the file before returning. */
    void flush();

    /** Writes the pending batch (and a dropped-lines notice) to the file. */
    void writePendingLines();

    juce::File getLogFile() const { return logFile; }

    /** Builds one log line exactly as it is written (without the line feed). */
    static std::string buildLine (int level, const char* sourceFile, int line, const std::string& message);

private:
    void run() override;
    void openFile();
    void rotateOldFiles();

    const int minimumLevel = info;
    const Role role;
    juce::File logFile;

    std::mutex queueLock;
    std::vector<std::string> pending;
    std::vector<std::string> writing;

    std::atomic<std::int64_t> queuedCount { 0 };
    std::atomic<std::int64_t> writtenCount { 0 };
    std::atomic<std::int64_t> droppedCount { 0 };

    std::mutex fileLock;
    std::unique_ptr<juce::FileOutputStream> stream;
    bool fileLoggingOn = true;

    JUCE_DECLARE_NON_COPYABLE (Logger)
};

/** Counted installation of the bridge that passes the framework's log output into the log. */
void installJuceLoggerBridge();
void removeJuceLoggerBridge();

} // namespace orvel

#define ORVEL_LOG_AT(levelValue, ...)                                                                 \
    do                                                                                                \
    {                                                                                                 \
        auto& orvelLogger_ = ::orvel::Logger::instance();                                             \
        if (orvelLogger_.isLoggable (levelValue))                                                     \
            orvelLogger_.log ((levelValue), __FILE__, __LINE__, ::orvel::formatString (__VA_ARGS__)); \
    } while (false)

#define ORVEL_LOG_DEBUG(...) ORVEL_LOG_AT (::orvel::Logger::debug, __VA_ARGS__)
#define ORVEL_LOG_INFO(...) ORVEL_LOG_AT (::orvel::Logger::info, __VA_ARGS__)
#define ORVEL_LOG_WARN(...) ORVEL_LOG_AT (::orvel::Logger::warn, __VA_ARGS__)
#define ORVEL_LOG_ERROR(...) ORVEL_LOG_AT (::orvel::Logger::error, __VA_ARGS__)
