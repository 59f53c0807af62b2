/*
 * Gives tests folders of their own and runs child programs, either to their end with output and
 * exit state captured, or in the background with just a process id handed back. runProcess
 * prepares the arguments and the environment, forks, drains both pipes through readAll and waits
 * for the child last, so a child that writes a lot never hangs on a full pipe. Neither way of
 * starting searches PATH, so the first argument has to be a path to the program.
 */
#include "TestSupport.h"

#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvel::test
{

TempFolder::TempFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile ("orvel_test_" + juce::String (::getpid()) + "_"
                                 + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())))
{
    folder.createDirectory();
}

TempFolder::~TempFolder()
{
    folder.deleteRecursively();
}

namespace
{
std::vector<char*> toArgv (const std::vector<std::string>& args)
{
    // The pointers lead into the strings of args, which must outlive the result and stay
    // unchanged.
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);
    return argv;
}

void readAll (int outFd, int errFd, std::string& out, std::string& err)
{
    // Both pipes are watched together: reading one to its end first could leave the child blocked
    // on the other, full one.
    pollfd fds[2] = { { outFd, POLLIN, 0 }, { errFd, POLLIN, 0 } };
    int open = 2;
    char buffer[4096];
    while (open > 0)
    {
        if (::poll (fds, 2, -1) < 0)
            break;
        for (int i = 0; i < 2; ++i)
        {
            // A hang-up is reported without being asked for, so whatever event comes leads to a
            // read, and its 0 marks the end.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const auto n = ::read (fds[i].fd, buffer, sizeof (buffer));
            if (n <= 0)
            {
                ::close (fds[i].fd);
                // poll skips negative descriptors, so a finished pipe no longer wakes the loop.
                fds[i].fd = -1;
                --open;
                continue;
            }
            (i == 0 ? out : err).append (buffer, (size_t) n);
        }
    }
}
} // namespace

ProcessResult runProcess (const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& setEnv,
                          const std::vector<std::string>& unsetEnv)
{
    // Everything the child needs is made before the fork: between fork and exec the child of a
    // threaded process may make only async-signal-safe calls (setenv allocates, and another
    // thread may hold the allocator's lock at the moment of the fork, which would leave the child
    // waiting for ever). The pipes close on exec, so no other child started meanwhile keeps
    // their write ends open.
    std::vector<std::string> environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    {
        const std::string text (*entry);
        const auto key = text.substr (0, text.find ('='));
        // Variables named in setEnv are left out here and added below, so none appears twice; a
        // name in both lists ends up set.
        if (setEnv.count (key) == 0 && std::find (unsetEnv.begin(), unsetEnv.end(), key) == unsetEnv.end())
            environment.push_back (text);
    }
    for (const auto& [key, value] : setEnv)
        environment.push_back (key + "=" + value);

    const auto argv = toArgv (args);
    const auto envp = toArgv (environment);
    int outPipe[2], errPipe[2];
    if (::pipe2 (outPipe, O_CLOEXEC) != 0)
        return {};
    if (::pipe2 (errPipe, O_CLOEXEC) != 0)
    {
        ::close (outPipe[0]);
        ::close (outPipe[1]);
        return {};
    }

    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::dup2 (outPipe[1], 1);
        ::dup2 (errPipe[1], 2);
        ::execve (argv[0], argv.data(), envp.data());
        ::_exit (127);
    }

    ::close (outPipe[1]);
    ::close (errPipe[1]);

    ProcessResult result;
    // The end of the output shows only once no write end is open, hence the parent closed its own
    // two first.
    readAll (outPipe[0], errPipe[0], result.out, result.err);

    int status = 0;
    ::waitpid (pid, &status, 0);
    // A program that could not be started shows as exit code 127.
    if (WIFEXITED (status))
        result.exitCode = WEXITSTATUS (status);
    if (WIFSIGNALED (status))
        result.signal = WTERMSIG (status);
    return result;
}

int startProcess (const std::vector<std::string>& args)
{
    const auto argv = toArgv (args);
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        const int devNull = ::open ("/dev/null", O_RDWR);
        ::dup2 (devNull, 1);
        ::dup2 (devNull, 2);
        ::execv (argv[0], argv.data());
        ::_exit (127);
    }
    // Nothing here waits for the child; that is left to the caller.
    return (int) pid;
}

std::string helperPath()
{
    return ORVEL_TEST_HELPER;
}

} // namespace orvel::test
