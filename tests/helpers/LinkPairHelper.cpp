// Two engines sharing one Ableton Link session inside a private network namespace that holds
// only the loopback interface, so the session's multicast never leaves this process's
// namespace. Prints one line per measurement; exits 77 when the sandbox cannot make such a
// namespace or its loopback carries no multicast.

#include "engine/devices/AbletonLink.h"
#include "engine/model/Edit.h"
#include "engine/playback/EditPlaybackContext.h"
#include "engine/Engine.h"
#include "engine/EngineBehaviour.h"
#include "engine/PropertyStorage.h"
#include "engine/UIBehaviour.h"
#include "engine/playback/TransportControl.h"
#include "core/project/OrvelProject.h"
#include "ui/transport/TransportPanel.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
constexpr int skipCode = 77;

int skip (const char* what)
{
    std::printf ("SKIP %s (%s)\n", what, std::strerror (errno));
    return skipCode;
}

/** Loopback up with multicast, and the multicast range routed to it. */
bool setUpLoopback()
{
    const int s = socket (AF_INET, SOCK_DGRAM, 0);
    if (s < 0)
        return false;
    ifreq ifr {};
    std::strncpy (ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ioctl (s, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags = (short) (ifr.ifr_flags | IFF_UP | IFF_MULTICAST);
    ok = ok && ioctl (s, SIOCSIFFLAGS, &ifr) == 0;

    rtentry route {};
    auto* dst = reinterpret_cast<sockaddr_in*> (&route.rt_dst);
    auto* mask = reinterpret_cast<sockaddr_in*> (&route.rt_genmask);
    dst->sin_family = mask->sin_family = AF_INET;
    dst->sin_addr.s_addr = inet_addr ("224.0.0.0");
    mask->sin_addr.s_addr = inet_addr ("240.0.0.0");
    route.rt_flags = RTF_UP;
    char device[] = "lo";
    route.rt_dev = device;
    ok = ok && ioctl (s, SIOCADDRT, &route) == 0;
    close (s);
    return ok;
}

/** One datagram to a multicast group and back on the loopback: the check that Link can work. */
bool multicastWorks()
{
    const int receiver = socket (AF_INET, SOCK_DGRAM, 0), sender = socket (AF_INET, SOCK_DGRAM, 0);
    if (receiver < 0 || sender < 0)
        return false;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons (20909);
    address.sin_addr.s_addr = htonl (INADDR_ANY);
    ip_mreq membership {};
    membership.imr_multiaddr.s_addr = inet_addr ("224.76.78.75");
    membership.imr_interface.s_addr = inet_addr ("127.0.0.1");
    in_addr loopback {};
    loopback.s_addr = inet_addr ("127.0.0.1");
    timeval timeout { 1, 0 };
    bool ok = bind (receiver, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0
           && setsockopt (receiver, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof (membership)) == 0
           && setsockopt (receiver, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof (timeout)) == 0
           && setsockopt (sender, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof (loopback)) == 0;
    if (ok)
    {
        address.sin_addr = membership.imr_multiaddr;
        const char ping[] = "ping";
        char got[8] {};
        ok = sendto (sender, ping, sizeof (ping), 0, reinterpret_cast<sockaddr*> (&address), sizeof (address)) > 0
          && recv (receiver, got, sizeof (got), 0) == (ssize_t) sizeof (ping);
    }
    close (receiver);
    close (sender);
    return ok;
}

class HelperStorage : public orvel::engine::PropertyStorage
{
public:
    explicit HelperStorage (juce::File f) : PropertyStorage ("Orvel"), folder (std::move (f)) {}
    juce::File getAppPrefsFolder() override { return folder; }

private:
    juce::File folder;
};

class NoDevices : public orvel::engine::EngineBehaviour
{
public:
    bool addSystemAudioIODeviceTypes() override { return false; }
};

/** What one side heard, with the time it arrived. */
struct Ear : orvel::engine::AbletonLink::Listener
{
    void linkStartStopChanged (bool playing) override { startStop.push_back ({ now(), playing ? 1.0 : 0.0 }); }
    void linkTempoChanged (double bpm) override { tempo.push_back ({ now(), bpm }); }
    void linkConnectionChanged() override { ++connectionChanges; }
    void linkPositionAdjusted (double beats) override { positions.push_back ({ now(), beats }); }

    static double now() { return juce::Time::getMillisecondCounterHiRes(); }

    std::vector<std::pair<double, double>> startStop, tempo, positions;
    int connectionChanges = 0;
};

struct Side
{
    explicit Side (const juce::File& folder)
        : engine (std::make_unique<HelperStorage> (folder), nullptr, std::make_unique<NoDevices>()),
          edit (orvel::engine::Edit::createEdit ({ engine })),
          link (edit->getAbletonLink())
    {
        link.addListener (&ear);
    }

    ~Side()
    {
        link.removeListener (&ear);
        link.setEnabled (false);
        edit.reset();
    }

    orvel::engine::Engine engine;
    std::unique_ptr<orvel::engine::Edit> edit;
    orvel::engine::AbletonLink& link;
    Ear ear;
};

template <typename Condition>
bool pumpUntil (Condition&& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}

/** Milliseconds from the request until the other side heard the value (to the session's
    tempo resolution), -1 when it did not within five seconds. */
template <typename Request>
double measure (std::vector<std::pair<double, double>>& heard, double value, Request&& request)
{
    const auto start = Ear::now();
    request();
    const bool arrived = pumpUntil ([&] {
        for (auto& h : heard)
            if (h.first >= start && std::abs (h.second - value) < orvel::engine::AbletonLink::tempoResolution)
                return true;
        return false;
    }, 5000);
    if (! arrived)
        return -1.0;
    for (auto& h : heard)
        if (h.first >= start && std::abs (h.second - value) < orvel::engine::AbletonLink::tempoResolution)
            return h.first - start;
    return -1.0;
}
} // namespace

int runLinkPair()
{
    if (unshare (CLONE_NEWNET) != 0 && unshare (CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return skip ("no private network namespace");
    if (! setUpLoopback())
        return skip ("the private loopback could not carry multicast");
    if (! multicastWorks())
        return skip ("multicast on the private loopback does not arrive");

    juce::MessageManager::getInstance();
    const auto folder = juce::File::createTempFile ("orvel_link_pair");
    folder.createDirectory();
    {
        Side a (folder.getChildFile ("a")), b (folder.getChildFile ("b"));
        for (auto* side : { &a, &b })
        {
            side->link.enableStartStopSync (true);
            side->link.setEnabled (true);
        }

        const bool joined = pumpUntil ([&] { return a.link.getNumPeers() >= 1 && b.link.getNumPeers() >= 1; }, 10000);
        std::printf ("peers %d %d %d\n", joined ? 1 : 0, (int) a.link.getNumPeers(), (int) b.link.getNumPeers());
        pumpUntil ([&] { return a.ear.connectionChanges > 0 && b.ear.connectionChanges > 0; }, 2000);
        std::printf ("connection-reports %d %d\n", a.ear.connectionChanges, b.ear.connectionChanges);
        if (joined)
        {
            std::printf ("tempo-a-to-b %.1f\n", measure (b.ear.tempo, 133.0, [&] { a.link.requestTempoChange (133.0); }));
            std::printf ("tempo-b-to-a %.1f\n", measure (a.ear.tempo, 87.5, [&] { b.link.requestTempoChange (87.5); }));
            std::printf ("start-a-to-b %.1f\n", measure (b.ear.startStop, 1.0, [&] { a.link.requestStartStopChange (true); }));
            std::printf ("stop-b-to-a %.1f\n", measure (a.ear.startStop, 0.0, [&] { b.link.requestStartStopChange (false); }));
            std::printf ("session %.3f %.3f %d %d\n", a.link.getSessionTempo(), b.link.getSessionTempo(),
                         a.link.isSessionPlaying() ? 1 : 0, b.link.isSessionPlaying() ? 1 : 0);

            // A playing edit whose playhead stands still drifts from the session: Link says by how much.
            auto& transport = a.edit->getTransport();
            transport.ensureContextAllocated();
            transport.play();
            a.link.checkPhase();
            pumpUntil ([&] { return ! a.ear.positions.empty(); }, 1000);
            std::printf ("phase-reports %d %.4f\n", (int) a.ear.positions.size(),
                         a.ear.positions.empty() ? 0.0 : a.ear.positions.front().second);
            transport.stop();
            transport.freePlaybackContext();
        }
    }
    folder.deleteRecursively();
    // The framework's timer thread posts to the message queue until it is deleted with the other
    // shut-down objects; only then may the queue close its socket.
    juce::DeletedAtShutdown::deleteAll();
    juce::MessageManager::deleteInstance();
    std::fflush (stdout);
    return 0;
}

// The transport bar of a project whose edit joins a Link session with one other peer, in the
// same private network as above. Prints the Link mode after a shift-click on the Link button and
// the button's text once the peer is seen with start/stop sync on.
int runTransportLink()
{
    if (unshare (CLONE_NEWNET) != 0 && unshare (CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return skip ("no private network namespace");
    if (! setUpLoopback())
        return skip ("the private loopback could not carry multicast");
    if (! multicastWorks())
        return skip ("multicast on the private loopback does not arrive");

    const juce::ScopedJuceInitialiser_GUI juceInit;
    const auto folder = juce::File::createTempFile ("orvel_transport_link");
    folder.createDirectory();
    {
        Side peer (folder.getChildFile ("peer")), host (folder.getChildFile ("host"));
        peer.link.setEnabled (true);
        {
            orvel::OrvelProject project (host.engine);
            orvel::TransportPanel panel (&project);
            std::printf ("before %s|%d\n", panel.linkButton.getButtonText().toRawUTF8(), project.getLinkMode());

            juce::ModifierKeys::currentModifiers = juce::ModifierKeys::shiftModifier;
            panel.linkButton.triggerClick();
            pumpUntil ([&] { return project.getLinkMode() != 0; }, 2000);
            std::printf ("mode-after-shift-click %d\n", project.getLinkMode());

            panel.linkButton.triggerClick(); // shift with Link on: start/stop sync
            pumpUntil ([&] { return project.isLinkStartStopSyncOn(); }, 2000);
            juce::ModifierKeys::currentModifiers = juce::ModifierKeys();

            pumpUntil ([&] { return panel.linkButton.getButtonText() == "Link (1) S"; }, 10000);
            std::printf ("text %s|%d|%d\n", panel.linkButton.getButtonText().toRawUTF8(), project.getLinkPeerCount(),
                         panel.linkButton.getToggleState() ? 1 : 0);
        }
    }
    folder.deleteRecursively();
    std::fflush (stdout);
    return 0;
}

// Two projects, each on its own engine, in one Link session inside the same private network as
// above. Prints how the session's tempo and start/stop reach the other project's clock, edit
// and transport, and that a project without start/stop sync plays at once.
int runLinkProjects()
{
    if (unshare (CLONE_NEWNET) != 0 && unshare (CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return skip ("no private network namespace");
    if (! setUpLoopback())
        return skip ("the private loopback could not carry multicast");
    if (! multicastWorks())
        return skip ("multicast on the private loopback does not arrive");

    const juce::ScopedJuceInitialiser_GUI juceInit;
    orvel::OrvelProject::setLinkSessionsAllowed (true);
    const auto folder = juce::File::createTempFile ("orvel_link_projects");
    folder.createDirectory();
    {
        Side sideA (folder.getChildFile ("a")), sideB (folder.getChildFile ("b"));
        orvel::OrvelProject a (sideA.engine), b (sideB.engine);
        for (auto* p : { &a, &b })
        {
            p->setLinkStartStopSync (true);
            p->setLinkMode (1);
        }

        const bool joined = pumpUntil ([&] { return a.getLinkPeerCount() >= 1 && b.getLinkPeerCount() >= 1; }, 10000);
        std::printf ("project-peers %d %d %d\n", joined ? 1 : 0, a.getLinkPeerCount(), b.getLinkPeerCount());
        if (joined)
        {
            const auto near = [] (double x, double y) { return std::abs (x - y) < 0.01; };
            a.setTempo (133.0);
            const bool tempoArrived = pumpUntil ([&] { return near (b.getClock().getTempo(), 133.0) && near (a.getClock().getTempo(), 133.0); }, 5000);
            std::printf ("tempo %d %.3f %.3f %.3f %.3f\n", tempoArrived ? 1 : 0, a.getClock().getTempo(), b.getClock().getTempo(),
                         b.getTempo(), b.getEditTempo());

            b.setTempo (5000.0); // clamped to 999 before Link is asked
            const bool wildArrived = pumpUntil ([&] { return near (a.getClock().getTempo(), 999.0); }, 5000);
            std::printf ("wild-tempo %d %.3f %.3f\n", wildArrived ? 1 : 0, a.getClock().getTempo(), b.getClock().getTempo());

            a.play();
            const bool started = pumpUntil ([&] { return a.isPlaying() && b.isPlaying(); }, 5000);
            std::printf ("start-from-a %d %d %d\n", started ? 1 : 0, a.isPlaying() ? 1 : 0, b.isPlaying() ? 1 : 0);

            b.stop();
            const bool stopped = pumpUntil ([&] { return ! a.isPlaying() && ! b.isPlaying(); }, 5000);
            std::printf ("stop-from-b %d %d %d\n", stopped ? 1 : 0, a.isPlaying() ? 1 : 0, b.isPlaying() ? 1 : 0);

            a.setLinkStartStopSync (false);
            a.play();
            const bool playedAtOnce = a.isPlaying();
            pumpUntil ([] { return false; }, 500);
            std::printf ("unsynced-play %d %d\n", playedAtOnce ? 1 : 0, b.isPlaying() ? 1 : 0);
            a.stopPlayback();

            // Clearing a project keeps it in the session on its new edit.
            b.clearProject();
            const bool rejoined = pumpUntil ([&] { return b.getLinkPeerCount() >= 1; }, 10000);
            a.setTempo (101.0);
            const bool followed = pumpUntil ([&] { return near (b.getClock().getTempo(), 101.0); }, 5000);
            std::printf ("after-clear %d %d %.3f\n", rejoined ? 1 : 0, followed ? 1 : 0, b.getClock().getTempo());
        }
        a.setLinkMode (0);
        b.setLinkMode (0);
        pumpUntil ([] { return false; }, 100);
    }
    folder.deleteRecursively();
    std::fflush (stdout);
    return 0;
}
