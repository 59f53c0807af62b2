/*
 * Ties one edit to a Link session and tells listeners about tempo, play state, peer count and beat
 * offset. A local request is committed to the session and also posted to the message thread; a
 * peer's change is posted there by Link's callbacks. Both routes end in the report methods, which
 * compare with the last reported value before calling listeners. A timer runs the peer count and
 * phase checks while Link is enabled. Posted calls reach the object through the shared alive
 * token, which the destructor clears.
 */
#include "engine/devices/AbletonLink.h"

#include "engine/model/Edit.h"
#include "engine/playback/EditPlaybackContext.h"
#include "engine/model/TempoSequence.h"
#include "engine/playback/TransportControl.h"

#include <ableton/Link.hpp>

#include <cmath>

namespace orvel::engine
{

// Holds the Link object behind a forward declaration, so the header needs no Link include.
struct AbletonLink::Session
{
    explicit Session (double bpm) : link (bpm) {}
    ableton::Link link;
};

AbletonLink::AbletonLink (Edit& e)
    : edit (e),
      session (std::make_unique<Session> (e.getTempoSequence().getStartBpm())),
      alive (std::make_shared<std::atomic<AbletonLink*>> (this))
{
    // The callbacks hold a weak reference to the token instead of this, because a posted call may
    // run after the object is destroyed. It then finds the token expired or holding null.
    std::weak_ptr<std::atomic<AbletonLink*>> weak = alive;
    auto& link = session->link;
    // Link calls these on its own threads: they only post to the message thread.
    link.setNumPeersCallback ([weak] (std::size_t) {
        juce::MessageManager::callAsync ([weak] {
            if (auto token = weak.lock())
                if (auto* self = token->load())
                    self->reportConnection();
        });
    });
    link.setTempoCallback ([weak] (double bpm) {
        juce::MessageManager::callAsync ([weak, bpm] {
            if (auto token = weak.lock())
                if (auto* self = token->load())
                    self->reportTempo (bpm);
        });
    });
    link.setStartStopCallback ([weak] (bool playing) {
        juce::MessageManager::callAsync ([weak, playing] {
            if (auto token = weak.lock())
                if (auto* self = token->load())
                    self->reportStartStop (playing);
        });
    });
    // Starting from the session's own tempo keeps a first callback with that same tempo from being
    // reported as a change.
    lastReportedTempo = link.captureAppSessionState().tempo();
}

AbletonLink::~AbletonLink()
{
    // The token is cleared before the teardown, so calls already queued do nothing. The empty
    // callbacks then replace the posting ones before Link is disabled, and the session goes last
    // because the lines above still use it.
    alive->store (nullptr);
    stopTimer();
    auto& link = session->link;
    link.setNumPeersCallback ([] (std::size_t) {});
    link.setTempoCallback ([] (double) {});
    link.setStartStopCallback ([] (bool) {});
    link.enable (false);
    session.reset();
}

void AbletonLink::setEnabled (bool shouldBeEnabled)
{
    session->link.enable (shouldBeEnabled);
    if (shouldBeEnabled)
        startTimerHz (10);
    else
        stopTimer();
    // Looks at the peer count at once: on enabling, the first tick is 100 ms away, and on
    // disabling no further tick comes.
    reportConnection();
}

bool AbletonLink::isEnabled() const { return session->link.isEnabled(); }

void AbletonLink::enableStartStopSync (bool b) { session->link.enableStartStopSync (b); }
bool AbletonLink::isStartStopSyncEnabled() const { return session->link.isStartStopSyncEnabled(); }

size_t AbletonLink::getNumPeers() const { return session->link.numPeers(); }
double AbletonLink::getSessionTempo() const { return session->link.captureAppSessionState().tempo(); }
bool AbletonLink::isSessionPlaying() const { return session->link.captureAppSessionState().isPlaying(); }

void AbletonLink::setQuantum (double beats)
{
    // A rejected value leaves the previous quantum in place. It must stay positive because
    // wrapToHalfQuantum divides by it.
    if (std::isfinite (beats) && beats > 0.0)
        quantum = beats;
}

void AbletonLink::requestTempoChange (double bpm)
{
    // NaN needs the isfinite test, as both range comparisons are false for it.
    if (! std::isfinite (bpm) || bpm < TempoSequence::minBpm || bpm > TempoSequence::maxBpm)
        return;
    auto& link = session->link;
    // The captured state is a local copy: the new tempo reaches the session only with the commit.
    auto state = link.captureAppSessionState();
    state.setTempo (bpm, link.clock().micros());
    link.commitAppSessionState (state);
    postTempo (bpm); // the session does not call back for our own change
}

void AbletonLink::requestStartStopChange (bool isPlaying)
{
    auto& link = session->link;
    if (link.isStartStopSyncEnabled())
    {
        auto state = link.captureAppSessionState();
        state.setIsPlaying (isPlaying, link.clock().micros());
        link.commitAppSessionState (state);
    }
    // Posting lets the caller finish before listeners hear of the change. If the session reports
    // the same state later, reportStartStop drops the repeat.
    postStartStop (isPlaying);
}

void AbletonLink::postTempo (double bpm)
{
    std::weak_ptr<std::atomic<AbletonLink*>> weak = alive;
    juce::MessageManager::callAsync ([weak, bpm] {
        if (auto token = weak.lock())
            if (auto* self = token->load())
                self->reportTempo (bpm);
    });
}

void AbletonLink::postStartStop (bool isPlaying)
{
    std::weak_ptr<std::atomic<AbletonLink*>> weak = alive;
    juce::MessageManager::callAsync ([weak, isPlaying] {
        if (auto token = weak.lock())
            if (auto* self = token->load())
                self->reportStartStop (isPlaying);
    });
}

template <typename Call>
void AbletonLink::callListeners (Call&& call)
{
    // A listener may remove itself or others while being told.
    const auto snapshot = listeners;
    // Checking membership again skips a listener that an earlier one removed, whose pointer may no
    // longer be valid. A listener added during the loop is first told at the next change.
    for (auto* l : snapshot)
        if (listeners.contains (l))
            call (*l);
}

void AbletonLink::reportConnection()
{
    // Link's own notification and the timer's look at the count both arrive here.
    const auto peers = session->link.numPeers();
    if (peers == lastReportedPeers)
        return;
    lastReportedPeers = peers;
    callListeners ([] (Listener& l) { l.linkConnectionChanged(); });
}

void AbletonLink::reportTempo (double bpm)
{
    // The session carries tempo as whole microseconds per beat, so a peer's 133 BPM may come
    // back as 132.99995: differences below that resolution are no change.
    if (std::abs (bpm - lastReportedTempo) < tempoResolution)
        return;
    // The reference moves only when a change is reported, so small steps add up: after 120, a
    // tempo of 120.0006 is dropped, but 120.0012 is reported.
    lastReportedTempo = bpm;
    callListeners ([bpm] (Listener& l) { l.linkTempoChanged (bpm); });
}

void AbletonLink::reportStartStop (bool isPlaying)
{
    // The stored value starts at -1, which matches neither state, so the first report goes out
    // even when it says stopped.
    if (lastReportedPlaying == (isPlaying ? 1 : 0))
        return;
    lastReportedPlaying = isPlaying ? 1 : 0;
    callListeners ([isPlaying] (Listener& l) { l.linkStartStopChanged (isPlaying); });
}

double AbletonLink::wrapToHalfQuantum (double difference, double q)
{
    // Writing the test as a negated comparison also turns away a NaN quantum.
    if (! std::isfinite (difference) || ! (q > 0.0))
        return 0.0;
    // Subtracts the nearest whole number of quanta. With a quantum of 4, a difference of 7 gives 7
    // - 4 * 2 = -1, and 5 gives 5 - 4 * 1 = 1.
    return difference - q * std::round (difference / q);
}

void AbletonLink::timerCallback()
{
    reportConnection();
    checkPhase();
}

void AbletonLink::checkPhase()
{
    auto& link = session->link;
    auto* context = edit.getTransport().getCurrentPlaybackContext();
    if (! link.isEnabled() || link.numPeers() == 0 || context == nullptr || ! edit.getTransport().isPlaying())
        return;

    const auto state = link.captureAppSessionState();
    const double sessionBeat = state.beatAtTime (link.clock().micros(), quantum);
    const double editBeat = edit.getTempoSequence().toBeats (context->getPlayheadTime());
    // The two beat counts may be whole quanta apart and still be in phase. Session beat 17.5
    // against edit beat 9 differs by 8.5, which wraps to 0.5 at quantum 4; a positive result means
    // the session is ahead.
    const double difference = wrapToHalfQuantum (sessionBeat - editBeat, quantum);
    if (std::abs (difference) > phaseTolerance)
        callListeners ([difference] (Listener& l) { l.linkPositionAdjusted (difference); });
}

} // namespace orvel::engine
