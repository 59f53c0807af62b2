/*
 * Exercises single-instance handover over a Unix domain socket in a temporary folder: one instance
 * becomes primary, and later ones pass their command line to it. The listener is served by the
 * message loop of the test thread, so a blocking sender runs on another thread while the test
 * pumps messages until a condition holds or time runs out. Raw socket clients stand in for peers
 * that stall, announce too much or break off. The remaining tests start from leftover files, an
 * unusable folder or no listener at all.
 */
#include "Main/SingleInstance.h"
#include "base/UserTempRoot.h"
#include "TestSupport.h"
#include "ui/lookandfeel/DrawingTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvel::test::singleInstanceTest
{

/** A raw client of the instance socket, for peers that misbehave. */
struct RawPeer
{
    int fd = -1;

    explicit RawPeer (const juce::File& folder)
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const auto path = folder.getChildFile (SingleInstance::socketFileName).getFullPathName().toStdString();
        // Copying at most size - 1 bytes into the zeroed struct keeps the path null-terminated,
        // since strncpy adds no terminator when it fills its limit.
        std::strncpy (address.sun_path, path.c_str(), sizeof (address.sun_path) - 1);
        fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
        // A failed connection leaves fd at -1, which the tests check before they send anything.
        if (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
        {
            ::close (fd);
            fd = -1;
        }
    }
    ~RawPeer() { closeNow(); }

    // Resetting fd makes a second call harmless: the destructor would otherwise close a descriptor
    // number that may have been reused by then.
    void closeNow()
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }

    void sendHeader (juce::uint32 size)
    {
        // The size goes out as four bytes, most significant first, so 20 becomes 00 00 00 14 in
        // hex on any host.
        const char header[4] = { static_cast<char> (size >> 24), static_cast<char> ((size >> 16) & 0xff),
                                 static_cast<char> ((size >> 8) & 0xff), static_cast<char> (size & 0xff) };
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; a SIGPIPE would
        // end the whole test process.
        ASSERT_EQ (::send (fd, header, 4, MSG_NOSIGNAL), 4);
    }

    /** True when the other side closed the connection. */
    bool wasClosedByPeer()
    {
        char byte = 0;
        timeval timeout { 0, 200 * 1000 };
        ::setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof (timeout));
        // recv returns 0 only at end of stream. A timeout after 200 ms gives -1 and counts as
        // still open, so callers poll this repeatedly.
        return ::recv (fd, &byte, 1, 0) == 0;
    }
};

/** Runs the message loop until the condition holds or the time is up. */
template <typename Condition>
bool pumpUntil (Condition&& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    // The condition is tested before the clock, so one that already holds succeeds whatever the
    // timeout.
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        pumpUiMessages (5);
    }
    return true;
}

// The folder is declared before the instance that uses its path, so it is destroyed after it.
struct SingleInstanceFixture : public ::testing::Test
{
    TempFolder folder;
    SingleInstance first { folder.get() };
    juce::StringArray received;

    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so each test can rely on a
        // primary instance.
        ASSERT_EQ (first.start ("first"), SingleInstance::Outcome::primary);
        first.onCommandLine = [this] (const juce::String& line) { received.add (line); };
    }

    /** Sends from another thread while this one runs the message loop, as a second process would. */
    bool sendFromAnotherThread (const juce::String& line)
    {
        auto sent = std::async (std::launch::async, [this, line] { return SingleInstance::sendCommandLine (folder.get(), line); });
        pumpUntil ([&sent] { return sent.wait_for (std::chrono::milliseconds (0)) == std::future_status::ready; }, 5000);
        // Should the pump run out of time, get() still blocks until the sender returns, now
        // without the message loop running.
        return sent.get();
    }
};

TEST_F (SingleInstanceFixture, ASecondInstanceHandsItsCommandLineOver)
{
    SingleInstance second { folder.get() };
    auto outcome = std::async (std::launch::async, [&second] { return second.start ("\"/music/night drive.ovi\""); });
    ASSERT_TRUE (pumpUntil ([&outcome] { return outcome.wait_for (std::chrono::milliseconds (0)) == std::future_status::ready; }, 5000));
    EXPECT_EQ (outcome.get(), SingleInstance::Outcome::handedOver);
    // The second instance's result does not prove that the callback has run, so its arrival is
    // awaited separately.
    ASSERT_TRUE (pumpUntil ([this] { return received.size() == 1; }, 1000));
    EXPECT_EQ (received[0], "\"/music/night drive.ovi\"");
    EXPECT_EQ (first.getNumOpenConnections(), 0);

    // Text beyond ASCII arrives unchanged.
    EXPECT_TRUE (sendFromAnotherThread (juce::String::fromUTF8 ("/m\xc3\xbcsik/caf\xc3\xa9.ovi")));
    ASSERT_TRUE (pumpUntil ([this] { return received.size() == 2; }, 1000));
    EXPECT_EQ (received[1], juce::String::fromUTF8 ("/m\xc3\xbcsik/caf\xc3\xa9.ovi"));
}

TEST_F (SingleInstanceFixture, AStalledPeerNeitherBlocksOthersNorStaysForever)
{
    first.setPeerTimeout (300);
    EXPECT_FALSE (first.isWatchingPeers()) << "a listener with no peer wakes for nothing";
    RawPeer stalled (folder.get());
    ASSERT_GE (stalled.fd, 0);
    stalled.sendHeader (20);   // announces 20 bytes and sends none
    // connect() can succeed while the connection still waits in the listener's backlog, so the
    // count needs some turns of the loop to reach 1.
    ASSERT_TRUE (pumpUntil ([this] { return first.getNumOpenConnections() == 1; }, 2000));
    EXPECT_TRUE (first.isWatchingPeers());

    EXPECT_TRUE (sendFromAnotherThread ("after the stalled one"));
    ASSERT_TRUE (pumpUntil ([this] { return received.size() == 1; }, 2000));
    EXPECT_EQ (received[0], "after the stalled one");

    EXPECT_TRUE (pumpUntil ([this] { return first.getNumOpenConnections() == 0; }, 3000));
    EXPECT_TRUE (stalled.wasClosedByPeer());
    // Still 1: the announced but never sent request produced no command line when its connection
    // was dropped.
    EXPECT_EQ (received.size(), 1);
    EXPECT_FALSE (first.isWatchingPeers());
}

TEST_F (SingleInstanceFixture, OversizedAndBrokenRequestsAreDropped)
{
    {
        RawPeer oversized (folder.get());
        ASSERT_GE (oversized.fd, 0);
        oversized.sendHeader (SingleInstance::maxMessageBytes + 1);
        // Each check can block the loop for 200 ms, followed by about 5 ms of pumping, which
        // leaves room for roughly 15 tries in 3000 ms.
        ASSERT_TRUE (pumpUntil ([&oversized] { return oversized.wasClosedByPeer(); }, 3000));
    }
    {
        RawPeer brokenOff (folder.get());
        ASSERT_GE (brokenOff.fd, 0);
        brokenOff.sendHeader (10);
        ASSERT_EQ (::send (brokenOff.fd, "abc", 3, MSG_NOSIGNAL), 3);
        // Gives the listener turns to take in the header and three of the ten announced bytes
        // before the connection ends mid-request.
        pumpUiMessages (50);
        brokenOff.closeNow();
    }
    EXPECT_TRUE (pumpUntil ([this] { return first.getNumOpenConnections() == 0; }, 2000));
    EXPECT_TRUE (received.isEmpty());

    // A request of exactly the limit is still taken.
    const juce::String largest = juce::String::repeatedString ("a", SingleInstance::maxMessageBytes);
    EXPECT_TRUE (sendFromAnotherThread (largest));
    ASSERT_TRUE (pumpUntil ([this] { return received.size() == 1; }, 2000));
    // Characters can be compared with a byte limit only because "a" takes one byte in UTF-8.
    EXPECT_EQ (received[0].length(), SingleInstance::maxMessageBytes);
}

TEST (SingleInstanceStart, AStaleSocketAndLockFromAnEndedInstanceDoNotStopTheNextOne)
{
    TempFolder folder;
    // What a killed instance leaves: a lock file nobody holds and a socket file nobody listens on.
    ASSERT_TRUE (folder.get().getChildFile (SingleInstance::lockFileName).replaceWithText ("x"));
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const auto path = folder.get().getChildFile (SingleInstance::socketFileName).getFullPathName().toStdString();
        std::strncpy (address.sun_path, path.c_str(), sizeof (address.sun_path) - 1);
        const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
        // bind() creates the socket file, and closing the descriptor does not remove it. Without
        // listen(), connecting to it is refused.
        ASSERT_EQ (::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
        ::close (fd);
    }

    SingleInstance next { folder.get() };
    ASSERT_EQ (next.start ("x"), SingleInstance::Outcome::primary);
    juce::StringArray received;
    next.onCommandLine = [&received] (const juce::String& line) { received.add (line); };

    auto sent = std::async (std::launch::async, [&folder] { return SingleInstance::sendCommandLine (folder.get(), "hello"); });
    ASSERT_TRUE (pumpUntil ([&received] { return received.size() == 1; }, 3000));
    EXPECT_TRUE (sent.get());
    EXPECT_EQ (received[0], "hello");
}

TEST (SingleInstanceStart, NoUsableFolderMeansRunningOnItsOwn)
{
    EXPECT_EQ (SingleInstance (juce::File()).start ("x"), SingleInstance::Outcome::standalone);

    // A temporary root that is a link is refused, and with it the single-instance files.
    TempFolder base;
    const auto real = base / "real";
    const auto runtimeDir = base / "runtime";
    ASSERT_TRUE (real.createDirectory());
    ASSERT_TRUE (runtimeDir.createDirectory());
    // The link is created at runtime/orvel and points to the real directory, so the target exists
    // and only its being a link sets it apart.
    ASSERT_TRUE (real.createSymbolicLink (runtimeDir.getChildFile ("orvel"), true));
    const auto root = UserTempRoot::resolve (runtimeDir.getFullPathName(), base.get());
    EXPECT_EQ (root, juce::File());
    EXPECT_EQ (SingleInstance (root).start ("x"), SingleInstance::Outcome::standalone);
}

TEST (SingleInstanceStart, SendingWithNoListenerFails)
{
    TempFolder folder;
    // No second thread or pumping is needed here, as there is no listener for the loop to serve.
    EXPECT_FALSE (SingleInstance::sendCommandLine (folder.get(), "anyone?"));
}

} // namespace orvel::test::singleInstanceTest
