#pragma once

namespace orvel
{

/** The project's Ableton Link session as the transport consults it (message thread; isLinkOn
    also on the clock thread, lock-free). */
class LinkTransportHost
{
public:
    virtual ~LinkTransportHost() = default;

    /** Link mode is Link (LinkAudio counts as Link). */
    virtual bool isLinkOn() const = 0;
    virtual bool isStartStopSyncOn() const = 0;
    /** Asks the session to start or stop; the transport follows when Link reports it. */
    virtual void requestStartStop (bool shouldPlay) = 0;
    /** Asks the session for a tempo; clock and edit follow when Link reports it. */
    virtual void requestTempo (double bpm) = 0;
};

} // namespace orvel
