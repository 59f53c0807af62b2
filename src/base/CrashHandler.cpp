/*
 * Turns a fatal signal into a text report on disk, then lets the process die by that same signal.
 * Installation does the work that needs the heap or the loader beforehand: it copies the report
 * folder and header into static buffers, so the signal handler just joins ready text and writes it
 * with plain system calls. The project path reaches the handler the same way, through a buffer
 * guarded by a flag. A later run scans the folder, renames each report it finds so that it is
 * announced once, and keeps the list in memory for callers.
 */
#include "base/CrashHandler.h"

#include "base/AppFolders.h"
#include "base/AppIdentity.h"
#include "base/Logger.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvel
{

namespace
{
constexpr size_t crashFolderCapacity = 1024;
constexpr size_t crashHeaderCapacity = 768;
constexpr size_t crashProjectCapacity = 1024;
// Holds the longest path the handler can build: 1023 folder characters, 7 for "/crash_", up to 20
// digits, "_", up to 20 digits and ".txt" make 1075.
constexpr size_t crashPathCapacity = 1400;
constexpr size_t crashLineCapacity = 256;
constexpr int crashBacktraceFrames = 64;

// Static storage only: the handler may run while the heap is broken.
char crashFolderText[crashFolderCapacity];
char crashHeaderText[crashHeaderCapacity];
alignas (16) char crashSignalStack[65536];
char crashProjectText[crashProjectCapacity];
std::atomic<bool> crashHandlerInstalled { false };
// Set by the first thread to enter the handler and not cleared again, so a process writes at most
// one report.
std::atomic<bool> crashHandlerEntered { false };
std::atomic<long> crashHandlingThread { 0 };
// True while crashProjectText holds a complete path; the handler reads the text after checking
// this.
std::atomic<bool> crashProjectPresent { false };

// Built on first use and backed by the heap, so the signal handler must stay away from it.
juce::Array<juce::File>& pendingCrashReportList()
{
    static juce::Array<juce::File> reports;
    return reports;
}

/** Text built in a fixed buffer, cut at its capacity minus the terminating zero. */
template <size_t capacity>
struct CrashText
{
    char data[capacity] {};
    size_t length = 0;

    void add (const char* text) noexcept
    {
        // The extra 1 keeps room for the terminating zero: a capacity of 256 takes 255 characters
        // and drops the rest.
        for (; *text != 0 && length + 1 < capacity; ++text)
            data[length++] = *text;
        data[length] = 0;
    }

    void addDecimal (std::uint64_t value) noexcept
    {
        // The largest 64-bit value has 20 decimal digits, so 24 is enough.
        char digits[24];
        int n = 0;
        // Digits come out lowest first and are copied back in reverse: 139 is stored as 9, 3, 1
        // and added as "139". The do-while makes 0 yield one digit.
        do
        {
            digits[n++] = (char) ('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0 && length + 1 < capacity)
            data[length++] = digits[--n];
        data[length] = 0;
    }

    void addHex (std::uint64_t value) noexcept
    {
        char digits[20];
        int n = 0;
        do
        {
            digits[n++] = "0123456789abcdef"[value & 15];
            value >>= 4;
        } while (value != 0);
        while (n > 0 && length + 1 < capacity)
            data[length++] = digits[--n];
        data[length] = 0;
    }
};

/** Writes the whole text, repeating after partial writes; stops at the first write that fails
    or writes nothing. */
void writeCrashText (int fd, const char* text, size_t length) noexcept
{
    while (length > 0)
    {
        const auto written = ::write (fd, text, length);
        // An interrupted write has failed without writing anything, so it is tried again instead
        // of ending the report.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        length -= (size_t) written;
    }
}

void writeCrashText (int fd, const char* text) noexcept
{
    writeCrashText (fd, text, std::strlen (text));
}

const char* crashSignalName (int signalNumber) noexcept
{
    switch (signalNumber)
    {
        case SIGILL:  return "SIGILL";
        case SIGTRAP: return "SIGTRAP";
        case SIGABRT: return "SIGABRT";
        case SIGFPE:  return "SIGFPE";
        case SIGBUS:  return "SIGBUS";
        case SIGSEGV: return "SIGSEGV";
        default:      return "signal";
    }
}

// SIGABRT and SIGTRAP are left out, so their reports have no address line.
bool crashSignalHasAddress (int signalNumber) noexcept
{
    return signalNumber == SIGILL || signalNumber == SIGFPE || signalNumber == SIGBUS || signalNumber == SIGSEGV;
}

// Restores the default action, unblocks the signal and raises it, so the parent process sees a
// death by signal instead of a normal exit. The exit code is a fallback in case raise returns:
// SIGSEGV, 11, gives 139.
[[noreturn]] void endProcessBySignal (int signalNumber) noexcept
{
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset (&defaultAction.sa_mask);
    ::sigaction (signalNumber, &defaultAction, nullptr);

    sigset_t unblock;
    sigemptyset (&unblock);
    sigaddset (&unblock, signalNumber);
    ::pthread_sigmask (SIG_UNBLOCK, &unblock, nullptr);

    ::raise (signalNumber);
    ::_exit (128 + signalNumber);
}

void handleFatalSignal (int signalNumber, siginfo_t* info, void*)
{
    const long thisThread = (long) ::syscall (SYS_gettid);
    if (crashHandlerEntered.exchange (true))
    {
        // A fault inside the report itself ends the process at once. Another thread that
        // faults meanwhile waits here: returning would repeat its fault, which would end the
        // process before the first thread's report is whole.
        if (crashHandlingThread.load() == thisThread)
            endProcessBySignal (signalNumber);
        // pause returns after any handled signal, hence the loop; the wait ends when the first
        // thread ends the process.
        for (;;)
            ::pause();
    }
    crashHandlingThread.store (thisThread);

    CrashText<crashPathCapacity> path;
    path.add (crashFolderText);
    path.add ("/crash_");
    path.addDecimal ((std::uint64_t) ::getpid());
    path.add ("_");
    path.addDecimal ((std::uint64_t) ::time (nullptr));
    path.add (".txt");

    // An empty folder text or a failed open skips the report, but the process still ends by the
    // signal below.
    const int fd = crashFolderText[0] != 0 ? ::open (path.data, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
    if (fd >= 0)
    {
        writeCrashText (fd, crashHeaderText);

        CrashText<crashLineCapacity> line;
        line.add ("Signal: ");
        line.add (crashSignalName (signalNumber));
        line.add (" (");
        line.addDecimal ((std::uint64_t) signalNumber);
        line.add (")\n");
        writeCrashText (fd, line.data, line.length);

        // Only a fault the kernel reports carries an address; a signal sent by a process does not.
        if (crashSignalHasAddress (signalNumber) && info != nullptr && info->si_code > 0)
        {
            CrashText<crashLineCapacity> address;
            address.add ("Address: 0x");
            address.addHex ((std::uint64_t) (std::uintptr_t) info->si_addr);
            address.add ("\n");
            writeCrashText (fd, address.data, address.length);
        }

        if (crashProjectPresent.load())
        {
            writeCrashText (fd, "Project: ");
            // The length is bounded because another thread may be rewriting the buffer at this
            // moment.
            writeCrashText (fd, crashProjectText, ::strnlen (crashProjectText, crashProjectCapacity - 1));
            writeCrashText (fd, "\n");
        }

        writeCrashText (fd, "\nBacktrace:\n");
        // Frames beyond 64 are dropped. The symbols go straight to the descriptor, since the
        // variant that returns strings would allocate memory.
        void* frames[crashBacktraceFrames];
        const int count = ::backtrace (frames, crashBacktraceFrames);
        ::backtrace_symbols_fd (frames, count, fd);
        ::close (fd);
    }

    endProcessBySignal (signalNumber);
}

// Callback for dl_iterate_phdr, which visits the main program first; returning nonzero stops the
// walk there. Subtracting this base from a backtrace address gives the offset within the program:
// 0x555555555139 less 0x555555554000 is 0x1139.
int firstImageBase (dl_phdr_info* info, size_t, void* result)
{
    *static_cast<std::uintptr_t*> (result) = (std::uintptr_t) info->dlpi_addr;
    return 1;
}

/** Copies text into a fixed buffer, cut at its capacity minus the terminating zero. */
void copyCrashBuffer (char* buffer, size_t capacity, const juce::String& text)
{
    const auto* utf8 = text.toRawUTF8();
    const auto length = std::min (std::strlen (utf8), capacity - 1);
    std::memcpy (buffer, utf8, length);
    buffer[length] = 0;
}
} // namespace

// The environment variable counts only as an absolute or home-relative path; anything else,
// including an empty value, falls back to the logs folder. It is read again on every call.
juce::File getCrashReportFolder()
{
    const auto value = juce::SystemStats::getEnvironmentVariable ("ORVEL_CRASH_REPORT_DIR", {});
    if (value.isNotEmpty() && (value.startsWithChar ('/') || value.startsWithChar ('~')))
        return juce::File (value);
    return getLogsFolder();
}

// Empty until installCrashHandler has filled the buffer.
juce::String getCrashReportHeader()
{
    return juce::String::fromUTF8 (crashHeaderText);
}

// Later calls return at once. The order matters: folder, header, unwinder and signal stack are
// ready before the first handler is registered, so a crash right after that finds everything in
// place.
void installCrashHandler()
{
    if (crashHandlerInstalled.exchange (true))
        return;

    const auto folder = getCrashReportFolder();
    folder.createDirectory();
    copyCrashBuffer (crashFolderText, crashFolderCapacity, folder.getFullPathName());

    std::uintptr_t imageBase = 0;
    ::dl_iterate_phdr (firstImageBase, &imageBase);
    copyCrashBuffer (crashHeaderText, crashHeaderCapacity,
                     juce::String (applicationName) + " " + applicationVersion + "\n"
                         + "OS: " + juce::SystemStats::getOperatingSystemName() + "\n"
                         + "Arch: x86_64\n"
                         + "Build: Release\n"
                         + "Image base: 0x" + juce::String::toHexString ((juce::int64) imageBase) + "\n");

    // The first call loads the unwinder, which must not happen inside the handler.
    void* warmFrames[4];
    ::backtrace (warmFrames, 4);

    // A stack overflow leaves no room to run the handler on the faulting stack, so it gets its
    // own. sigaltstack applies to the calling thread.
    stack_t signalStack {};
    signalStack.ss_sp = crashSignalStack;
    signalStack.ss_size = sizeof (crashSignalStack);
    signalStack.ss_flags = 0;
    ::sigaltstack (&signalStack, nullptr);

    // The handler restores the default action itself before it raises the signal again, so a
    // second thread faulting with the same signal still reaches the handler and waits there.
    struct sigaction action {};
    action.sa_sigaction = handleFatalSignal;
    sigemptyset (&action.sa_mask);
    // SA_ONSTACK selects the stack registered above, and SA_SIGINFO passes the fault address.
    // SA_NODEFER lets a repeated fault inside the handler reach its re-entry check.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    for (const int signalNumber : { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP })
        ::sigaction (signalNumber, &action, nullptr);
}

// Returns how many reports this call added to the pending list, and logs each as an error.
int scanPreviousCrashReports()
{
    const auto folder = getCrashReportFolder();
    int added = 0;
    for (const auto& report : folder.findChildFiles (juce::File::findFiles, false, "crash_*.txt"))
    {
        // The search pattern also matches reports renamed by an earlier scan, so these are skipped
        // here.
        if (report.getFileName().endsWith (".reported.txt"))
            continue;

        ORVEL_LOG_ERROR ("The previous run crashed - report: %s", report.getFullPathName().toRawUTF8());
        // "crash_12_34.txt" becomes "crash_12_34.reported.txt". If the rename fails, the list
        // keeps the old name and the next scan finds the file again.
        const auto reported = report.getSiblingFile (report.getFileNameWithoutExtension() + ".reported.txt");
        pendingCrashReportList().add (report.moveFileTo (reported) ? reported : report);
        ++added;
    }
    return added;
}

// Returns a sorted copy, newest first; the pending list itself keeps its contents and order.
juce::Array<juce::File> getPendingCrashReports()
{
    auto reports = pendingCrashReportList();
    std::stable_sort (reports.begin(), reports.end(), [] (const juce::File& a, const juce::File& b)
                      { return a.getLastModificationTime() > b.getLastModificationTime(); });
    return reports;
}

// An empty or nonexistent file removes the project line from later reports.
void setCrashReportProjectPath (const juce::File& projectFile)
{
    if (projectFile == juce::File() || ! projectFile.existsAsFile())
    {
        crashProjectPresent.store (false);
        return;
    }

    // Cleared before the copy and set after it, so a crash in between leaves the project out
    // instead of reporting a half-written path.
    crashProjectPresent.store (false);
    copyCrashBuffer (crashProjectText, crashProjectCapacity, projectFile.getFullPathName());
    crashProjectPresent.store (true);
}

} // namespace orvel
