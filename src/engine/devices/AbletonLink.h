#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace orvel::engine
{

class Edit;

/** The edit's Ableton Link session (one per edit, made on first use). Enabling it joins the
    session on the network; tempo and, with start/stop sync, play and stop are then shared with
    the other peers. Requests go to the session; what the session decides comes back through
    the listener, always on the message thread and only when it changed (Link's own threads
    only post, and a post that arrives after this object is gone does nothing).

    A 10 Hz timer compares the edit's beat at the playhead with the session's beat at the same
    moment, on a bar quantum (4 unless set), and reports a difference above 0.02 beat, wrapped
    to within half a quantum, through linkPositionAdjusted. Message thread. */
class AbletonLink : private juce::Timer
{
public:
    static constexpr double phaseTolerance = 0.02;
    /** Tempo differences below this are the session's rounding, not a change (BPM). */
    static constexpr double tempoResolution = 0.001;

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void linkStartStopChanged (bool isPlaying) = 0;
        virtual void linkTempoChanged (double bpm) = 0;
        virtual void linkConnectionChanged() = 0;
        virtual void linkPositionAdjusted (double beats) = 0;
    };

    explicit AbletonLink (Edit&);
    ~AbletonLink() override;

    void addListener (Listener* l) { listeners.addIfNotAlreadyThere (l); }
    void removeListener (Listener* l) { listeners.removeFirstMatchingValue (l); }

    void setEnabled (bool);
    bool isEnabled() const;

    void enableStartStopSync (bool);
    bool isStartStopSyncEnabled() const;

    /** Asks the session to start or stop (with start/stop sync; without it the change is only
        reported back). */
    void requestStartStopChange (bool isPlaying);
    /** Asks the session for a tempo (20..999 BPM; others are ignored). */
    void requestTempoChange (double bpm);

    size_t getNumPeers() const;
    double getSessionTempo() const;
    bool isSessionPlaying() const;

    void setQuantum (double beats);
    double getQuantum() const noexcept { return quantum; }

    /** Runs the phase comparison now (the timer does it ten times a second). */
    void checkPhase();

    /** A beat difference wrapped into [-quantum / 2, quantum / 2]. */
    static double wrapToHalfQuantum (double difference, double quantum);

private:
    struct Session;

    void timerCallback() override;
    void postTempo (double bpm);
    void postStartStop (bool isPlaying);
    void reportConnection();
    void reportTempo (double bpm);
    void reportStartStop (bool isPlaying);

    Edit& edit;
    std::unique_ptr<Session> session;
    template <typename Call>
    void callListeners (Call&&);

    juce::Array<Listener*> listeners;
    double quantum = 4.0;
    double lastReportedTempo = 0.0;
    int lastReportedPlaying = -1;
    size_t lastReportedPeers = 0;
    std::shared_ptr<std::atomic<AbletonLink*>> alive;

    JUCE_DECLARE_NON_COPYABLE (AbletonLink)
};

} // namespace orvel::engine
