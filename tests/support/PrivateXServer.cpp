/*
 * Starts Xvfb in a forked child and learns its display number through a pipe. An empty displayName
 * marks a failed start, yet the destructor still ends and reaps any child that was forked.
 */
#include "support/PrivateXServer.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvel::test
{

PrivateXServer::PrivateXServer (int screenWidth, int screenHeight)
{
    int fds[2];
    if (::pipe (fds) != 0)
        return;

    const auto screen = std::to_string (screenWidth) + "x" + std::to_string (screenHeight) + "x24";
    pid = ::fork();
    if (pid == 0)
    {
        const int devNull = ::open ("/dev/null", O_RDWR);
        ::dup2 (devNull, 1);
        ::dup2 (devNull, 2);
        ::close (fds[0]);
        // Closing the descriptor after the copy is right only when the two differ; if the pipe
        // already is 3, it must stay open.
        if (fds[1] != 3)
        {
            ::dup2 (fds[1], 3);
            ::close (fds[1]);
        }
        ::execl ("/usr/bin/Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
                 static_cast<char*> (nullptr));
        ::_exit (127);
    }
    ::close (fds[1]);
    if (pid < 0)
    {
        ::close (fds[0]);
        return;
    }

    // The server writes its display number and a newline once it accepts connections.
    std::string number;
    for (;;)
    {
        pollfd waitFor { fds[0], POLLIN, 0 };
        // The 20 s limit applies to each byte, not to the whole number.
        if (::poll (&waitFor, 1, 20000) <= 0)
            break;
        char c = 0;
        const auto got = ::read (fds[0], &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        // A read of 0 means the child has gone: the parent closed its own write end above.
        if (got != 1 || c == '\n')
            break;
        number += c;
    }
    ::close (fds[0]);
    if (! number.empty())
        displayName = ":" + number;
}

PrivateXServer::~PrivateXServer()
{
    if (pid <= 0)
        return;
    ::kill (pid, SIGTERM);
    int status = 0;
    ::waitpid (pid, &status, 0);
}

} // namespace orvel::test
