// Crash modes of the test helper: a process with the crash handler installed that dies by a
// chosen signal, and the next start's scan of earlier reports.

#include "base/CrashHandler.h"
#include "base/Logger.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace
{
volatile int* volatile crashHelperNullTarget = nullptr;

// The store through null is what this mode is for: the undefined-behaviour check would end the
// process before the signal reaches the crash handler.
__attribute__ ((noinline, no_sanitize ("null"))) void crashHelperSegv()
{
    *crashHelperNullTarget = 42;
    std::puts ("still alive");
}

__attribute__ ((noinline)) void crashHelperAbort()
{
    std::abort();
}

__attribute__ ((noinline)) void crashHelperBusAt (volatile char* mapped)
{
    mapped[0] = 1;
    std::puts ("still alive");
}

void crashHelperBus()
{
    // A shared mapping of an empty file: touching the page beyond its end is a bus error.
    char path[] = "/tmp/orvel_crash_bus_XXXXXX";
    const int fd = ::mkstemp (path);
    if (fd < 0)
        std::exit (3);
    ::unlink (path);
    auto* mapped = static_cast<char*> (::mmap (nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    if (mapped == MAP_FAILED)
        std::exit (3);
    crashHelperBusAt (mapped);
}

void crashHelperTwoThreads()
{
    std::atomic<int> ready { 0 };
    auto faultWhenBothReady = [&ready]
    {
        ++ready;
        while (ready.load() < 2)
        {
        }
        crashHelperSegv();
    };
    std::thread other (faultWhenBothReady);
    faultWhenBothReady();
    other.join();
}
} // namespace

int runCrashHelper (int argc, char** argv)
{
    const std::string mode = argc > 2 ? argv[2] : "";

    if (mode == "scan")
    {
        const int found = orvel::scanPreviousCrashReports();
        std::printf ("found=%d\n", found);
        for (const auto& report : orvel::getPendingCrashReports())
            std::printf ("pending=%s\n", report.getFullPathName().toRawUTF8());
        orvel::Logger::instance().flush();
        std::printf ("log=%s\n", orvel::Logger::instance().getLogFile().getFullPathName().toRawUTF8());
        return 0;
    }

    // A crashing child writes no core file.
    rlimit noCore {};
    ::setrlimit (RLIMIT_CORE, &noCore);

    orvel::installCrashHandler();
    if (argc > 3)
        orvel::setCrashReportProjectPath (juce::File (juce::String::fromUTF8 (argv[3])));
    std::fflush (stdout);

    if (mode == "segv")
        crashHelperSegv();
    else if (mode == "abort")
        crashHelperAbort();
    else if (mode == "bus")
        crashHelperBus();
    else if (mode == "two-threads")
        crashHelperTwoThreads();
    else
        return 2;
    return 1;
}
