/*
 * Lets one process per folder own a lock file and a local socket, and lets later ones pass their
 * command line to it over that socket. start() tries the lock first and then either listens or
 * acts as the sender. On the listening side acceptPending() adds a connection, readFrom() gathers
 * its bytes over as many callbacks as they need, and dropConnection() takes it out again, whether
 * it was answered, refused or stalled. They share the connections list without a lock because the
 * descriptor callbacks and the timer all run on the message thread.
 */
#include "Main/SingleInstance.h"

#include "base/Logger.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvel
{

namespace
{
constexpr char instanceAckByte = 'k';

/** The socket address of a path, or false when the path does not fit into sun_path. */
bool makeInstanceSocketAddress (const juce::File& file, sockaddr_un& address)
{
    // The terminating zero has to fit as well: with the 108 bytes Linux gives sun_path, a path of
    // 107 bytes passes and one of 108 is refused. A shortened path would name a different socket.
    const auto path = file.getFullPathName().toStdString();
    std::memset (&address, 0, sizeof (address));
    address.sun_family = AF_UNIX;
    if (path.size() + 1 > sizeof (address.sun_path))
        return false;
    std::memcpy (address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Loops because a stream socket may take only part of the data in one call. A size of 0 succeeds
// without sending, as an empty command line needs. MSG_NOSIGNAL turns a closed peer into an error
// return instead of a SIGPIPE, and a send timeout set on the socket ends the loop with false.
bool writeAllBytes (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto written = ::send (fd, data, size, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<size_t> (written);
    }
    return true;
}
} // namespace

SingleInstance::SingleInstance (const juce::File& folderToUse) : folder (folderToUse) {}

SingleInstance::~SingleInstance()
{
    stopTimer();
    while (! connections.empty())
        dropConnection (connections.back().fd);

    // The socket file goes while the lock is still held. The other way round, a new instance could
    // take the lock and bind its own socket, which this would then delete.
    if (listenFd >= 0)
    {
        juce::LinuxEventLoop::unregisterFdCallback (listenFd);
        ::close (listenFd);
        folder.getChildFile (socketFileName).deleteFile();
    }
    if (lockFd >= 0)
        ::close (lockFd);   // releases the flock
}

bool SingleInstance::tryLock()
{
    // The descriptor stays open between attempts, so a retry only repeats the flock. O_CLOEXEC
    // keeps it out of programs this process starts, which could otherwise hold the lock after it
    // has gone.
    if (lockFd < 0)
    {
        const auto path = folder.getChildFile (lockFileName).getFullPathName();
        lockFd = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (lockFd < 0)
        {
            ORVEL_LOG_WARN ("SingleInstance::tryLock: cannot open %s: %s", path.toRawUTF8(), std::strerror (errno));
            return false;
        }
    }
    // LOCK_NB returns at once when the lock is held. lockFd stays valid then, which is how start()
    // tells a held lock from a file that could not be opened.
    return ::flock (lockFd, LOCK_EX | LOCK_NB) == 0;
}

bool SingleInstance::listen()
{
    const auto socketFile = folder.getChildFile (socketFileName);
    sockaddr_un address {};
    if (! makeInstanceSocketAddress (socketFile, address))
    {
        ORVEL_LOG_WARN ("SingleInstance::listen: socket path too long: %s", socketFile.getFullPathName().toRawUTF8());
        return false;
    }

    // We hold the lock, so whatever is left at the path belongs to an instance that has gone.
    ::unlink (address.sun_path);

    listenFd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd < 0)
        return false;

    // bind() creates the socket file, and the mask keeps group and others from getting rights on
    // it. The mask belongs to the whole process, so it is put back straight away.
    const auto oldMask = ::umask (077);
    const bool bound = ::bind (listenFd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
    ::umask (oldMask);

    if (! bound || ::listen (listenFd, 8) != 0)
    {
        ORVEL_LOG_WARN ("SingleInstance::listen: cannot listen on %s: %s", address.sun_path, std::strerror (errno));
        ::close (listenFd);
        // The destructor takes -1 to mean that there is no callback to unregister and no socket
        // file to delete.
        listenFd = -1;
        return false;
    }

    juce::LinuxEventLoop::registerFdCallback (listenFd, [this] (int) { acceptPending(); });
    return true;
}

SingleInstance::Outcome SingleInstance::start (const juce::String& commandLine)
{
    if (folder == juce::File() || ! folder.isDirectory())
        return Outcome::standalone;

    // A few rounds: when the holder of the lock cannot be reached it is probably exiting.
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        // The lock is tried again in each round, so a launch that meets an exiting instance can
        // still become the primary one. Ten rounds add about one second of sleep.
        if (tryLock())
            return listen() ? Outcome::primary : Outcome::standalone;

        if (lockFd < 0)
            return Outcome::standalone;

        if (sendCommandLine (folder, commandLine))
            return Outcome::handedOver;

        juce::Thread::sleep (100);
    }

    ORVEL_LOG_WARN ("SingleInstance::start: the running instance does not answer; starting on its own");
    return Outcome::standalone;
}

bool SingleInstance::sendCommandLine (const juce::File& folder, const juce::String& commandLine, int waitMs)
{
    sockaddr_un address {};
    if (! makeInstanceSocketAddress (folder.getChildFile (socketFileName), address))
        return false;

    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;

    bool acknowledged = false;
    if (::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0)
    {
        // Splits milliseconds into seconds and microseconds: 2500 gives 2 s and 500 * 1000 =
        // 500000 us.
        timeval timeout { waitMs / 1000, (waitMs % 1000) * 1000 };
        ::setsockopt (fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof (timeout));

        // A line the receiver would refuse is replaced by an empty one, which still raises its window.
        std::string payload = commandLine.toStdString();
        if (payload.size() > static_cast<size_t> (maxMessageBytes))
            payload.clear();

        // The length goes out highest byte first, whatever the machine's byte order: 300 bytes are
        // announced as 0, 0, 1, 44.
        const auto size = static_cast<juce::uint32> (payload.size());
        const char header[4] = { static_cast<char> ((size >> 24) & 0xff), static_cast<char> ((size >> 16) & 0xff),
                                 static_cast<char> ((size >> 8) & 0xff), static_cast<char> (size & 0xff) };

        if (writeAllBytes (fd, header, sizeof (header)) && writeAllBytes (fd, payload.data(), payload.size()))
        {
            pollfd waitFor { fd, POLLIN, 0 };
            char answer = 0;
            if (::poll (&waitFor, 1, waitMs) > 0 && ::recv (fd, &answer, 1, 0) == 1)
                acknowledged = answer == instanceAckByte;
            else
                acknowledged = true;   // sent; the other side may just be busy
        }
    }
    ::close (fd);
    return acknowledged;
}

void SingleInstance::acceptPending()
{
    for (;;)
    {
        // The listening socket is non-blocking, so the loop takes each waiting connection and ends
        // when accept4() has no more to give.
        const int fd = ::accept4 (listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;

        ucred peer {};
        socklen_t length = sizeof (peer);
        if (::getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid())
        {
            ORVEL_LOG_WARN ("SingleInstance: refused a connection from another user");
            ::close (fd);
            continue;
        }
        if (static_cast<int> (connections.size()) >= maxConnections)
        {
            ::close (fd);
            continue;
        }

        // The entry must exist before the callback can run, because readFrom() finds its buffer by
        // descriptor and ignores one that is not listed.
        connections.push_back ({ fd, juce::Time::getMillisecondCounter(), {} });
        juce::LinuxEventLoop::registerFdCallback (fd, [this] (int readyFd) { readFrom (readyFd); });
        // The stall watch runs only while a peer is connected: an idle program wakes for nothing.
        if (! isTimerRunning())
            startTimer (100);
    }
}

void SingleInstance::readFrom (int fd)
{
    auto it = std::find_if (connections.begin(), connections.end(), [fd] (const Connection& c) { return c.fd == fd; });
    if (it == connections.end())
        return;

    char buffer[4096];
    for (;;)
    {
        const auto got = ::recv (fd, buffer, sizeof (buffer), 0);
        if (got > 0)
        {
            it->received.append (buffer, static_cast<size_t> (got));
            // Stops a peer that keeps sending from growing the buffer without end. More than 65540
            // bytes cannot be a valid request, so the size check below refuses it.
            if (it->received.getSize() > static_cast<size_t> (maxMessageBytes) + 4)
                break;
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        dropConnection (fd);   // the peer closed or failed before the message was complete
        return;
    }

    const auto& data = it->received;
    // Too little for the length yet: the bytes stay in the connection and the next callback
    // carries on from here.
    if (data.getSize() < 4)
        return;

    const auto* bytes = static_cast<const juce::uint8*> (data.getData());
    const auto announced = (static_cast<juce::uint32> (bytes[0]) << 24) | (static_cast<juce::uint32> (bytes[1]) << 16)
                           | (static_cast<juce::uint32> (bytes[2]) << 8) | static_cast<juce::uint32> (bytes[3]);
    // The limit is tested first, so announced + 4 cannot wrap round in 32 bits. For the bytes 0,
    // 0, 1, 44 the length is 256 + 44 = 300, and the request is complete at exactly 304 bytes.
    if (announced > static_cast<juce::uint32> (maxMessageBytes) || data.getSize() > announced + 4)
    {
        ORVEL_LOG_WARN ("SingleInstance: dropped a hand-over request of the wrong size");
        dropConnection (fd);
        return;
    }
    if (data.getSize() < announced + 4)
        return;

    const auto commandLine = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes) + 4, static_cast<int> (announced));
    const char ack = instanceAckByte;
    ::send (fd, &ack, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    // This erases the entry that it, data and bytes refer to, so the command line is copied out
    // beforehand and none of them may be used afterwards.
    dropConnection (fd);

    if (onCommandLine != nullptr)
        onCommandLine (commandLine);
}

void SingleInstance::dropConnection (int fd)
{
    auto it = std::find_if (connections.begin(), connections.end(), [fd] (const Connection& c) { return c.fd == fd; });
    if (it == connections.end())
        return;
    // Unregister before closing: the system may give the same number to the next descriptor
    // opened, and the old callback must not be tied to it.
    juce::LinuxEventLoop::unregisterFdCallback (fd);
    ::close (fd);
    connections.erase (it);
    if (connections.empty())
        stopTimer();
}

void SingleInstance::timerCallback()
{
    // The unsigned difference stays right when the millisecond counter wraps. openedAt is not
    // renewed by arriving data, so the timeout covers the whole request, not the gaps in it.
    const auto now = juce::Time::getMillisecondCounter();
    // Collected first, because dropConnection() erases from the list that the loop above it walks.
    std::vector<int> stalled;
    for (const auto& c : connections)
        if (now - c.openedAt > static_cast<juce::uint32> (peerTimeout))
            stalled.push_back (c.fd);

    for (const int fd : stalled)
    {
        ORVEL_LOG_WARN ("SingleInstance: dropped a hand-over peer that stalled");
        dropConnection (fd);
    }
}

} // namespace orvel
