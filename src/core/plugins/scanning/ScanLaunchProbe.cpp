/*
 * Runs the executable with the self-test flag as a child process and turns the outcome into report
 * lines. The child's standard output and error share one pipe, which the parent polls together
 * with the exit state for about five seconds; a child still running after that is killed and
 * reaped. Each early return first adds a line with its reason, so the result is never empty.
 */
#include "core/plugins/scanning/ScanLaunchProbe.h"

#include "base/Logger.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvel
{

namespace
{
constexpr size_t maxProbeOutputBytes = 64 * 1024;
}

juce::StringArray runScanWorkerLaunchProbe (const juce::File& executable)
{
    const auto exe = executable != juce::File() ? executable
                                                : juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    juce::StringArray lines;
    lines.add ("starting " + exe.getFullPathName());

    if (! exe.existsAsFile())
    {
        lines.add ("that path is not a file - nothing can be started from it");
        return lines;
    }

    // Started by hand rather than through the framework's child process, whose reads block:
    // a child that hangs without closing its output must not hang the probe.
    int pipeEnds[2] = { -1, -1 };
    if (::pipe (pipeEnds) != 0)
    {
        lines.add ("could not be started at all");
        return lines;
    }

    // These actions run in the child in the order they are added: the write end must be copied
    // onto both output streams before the original descriptor is closed. The parent closes its own
    // copy after the spawn, since the pipe reports its end only when no write end is left open.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addclose (&actions, pipeEnds[0]);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose (&actions, pipeEnds[1]);

    const std::string path = exe.getFullPathName().toStdString();
    std::string selfTest = "--scan-worker-selftest";
    // argv wants pointers to mutable characters; both strings are locals that outlive the spawn
    // call.
    char* argv[] = { const_cast<char*> (path.c_str()), selfTest.data(), nullptr };
    pid_t pid = -1;
    const int spawnResult = ::posix_spawn (&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy (&actions);
    ::close (pipeEnds[1]);

    if (spawnResult != 0)
    {
        ::close (pipeEnds[0]);
        lines.add ("could not be started at all");
        return lines;
    }

    ::fcntl (pipeEnds[0], F_SETFL, ::fcntl (pipeEnds[0], F_GETFL) | O_NONBLOCK);

    constexpr juce::uint32 probeLimitMs = 5000;
    const auto started = juce::Time::getMillisecondCounter();
    std::string output;
    bool exited = false;
    int status = 0;
    for (;;)
    {
        char buffer[1024];
        // Gives -1 when the pipe is empty for now and 0 once the write ends are closed. Neither
        // proves that the child has ended, so both lead on to waitpid().
        const auto n = ::read (pipeEnds[0], buffer, sizeof (buffer));
        if (n > 0)
        {
            // Reading goes on past the cap, with the surplus thrown away, so that a full pipe
            // cannot block a talkative child. The size is tested before a chunk is added, so the
            // text can pass 65536 bytes by less than one buffer.
            if (output.size() < maxProbeOutputBytes)
                output.append (buffer, (size_t) n);
            // More output is fetched without sleeping, but only within the limit, so endless
            // output cannot keep the loop alive. The unsigned difference stays right when the
            // millisecond counter wraps.
            if (juce::Time::getMillisecondCounter() - started <= probeLimitMs)
                continue;
        }
        else if (! exited && ::waitpid (pid, &status, WNOHANG) == pid)
        {
            exited = true;
        }
        if (exited)
        {
            // What the child wrote before it ended is still in the pipe.
            for (ssize_t m; (m = ::read (pipeEnds[0], buffer, sizeof (buffer))) > 0;)
                if (output.size() < maxProbeOutputBytes)
                    output.append (buffer, (size_t) m);
            break;
        }
        if (juce::Time::getMillisecondCounter() - started > probeLimitMs)
            break;
        juce::Thread::sleep (20);
    }

    // Catches a child that ended just as the limit passed, before it is taken for a hang.
    if (! exited && ::waitpid (pid, &status, WNOHANG) == pid)
        exited = true;

    if (! exited)
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, &status, 0);
        lines.add ("started but never exited - the worker hangs rather than failing to launch");
    }
    else
    {
        // A child ended by a signal is shown the way shells do it: signal 11 gives 139.
        lines.add ("exit code " + juce::String (WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status)));
    }
    ::close (pipeEnds[0]);

    juce::StringArray outputLines;
    outputLines.addLines (juce::String::fromUTF8 (output.data(), (int) output.size()).trim());
    outputLines.removeEmptyStrings();
    if (outputLines.isEmpty())
        lines.add ("no output - the binary never reached its own startup");
    for (const auto& line : outputLines)
        lines.add ("  " + line);
    return lines;
}

void logLaunchProbe (const juce::StringArray& lines)
{
    for (const auto& line : lines)
        ORVEL_LOG_ERROR ("[scan] launch probe: %s", line.toRawUTF8());
}

} // namespace orvel
