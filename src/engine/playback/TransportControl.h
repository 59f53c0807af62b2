#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace orvel::engine
{

class Edit;
class EditPlaybackContext;

/** The edit's transport: play state, position, loop range and playback speed ratio, and the
    edit's live playback context. The loop settings and position are saved in the "TRANSPORT"
    tree; the play state and speed ratio are live only. Commands and context allocation on the
    message thread (the speed ratio also from the clock thread); getters on any thread.

    A structural change of the edit schedules one coalesced recompile of the live context;
    nothing is compiled while a ReallocationInhibitor lives or an offline render runs. */
class TransportControl : private juce::AsyncUpdater,
                         private juce::ChangeListener
{
public:
    TransportControl (Edit&, const juce::ValueTree& state);
    ~TransportControl() override;

    juce::ValueTree state;

    void play (bool justSendMMC = false);
    void stop (bool discardRecordings = false, bool clearDevices = false, bool canSendMMCStop = true);
    bool isPlaying() const noexcept { return playing.load(); }

    /** The playhead: while a context renders, the position it last published. */
    double getPosition() const noexcept;
    /** Seconds; negative or not finite values are refused (false). */
    bool setPosition (double seconds);

    bool isLooping() const;
    void setLooping (bool);
    juce::Range<double> getLoopRange() const;
    /** Seconds, start < end, both finite and not negative; false otherwise. */
    bool setLoopRange (juce::Range<double>);
    /** The loop range while looping is on, else an empty range (any thread). */
    juce::Range<double> getLoopRangeLive() const noexcept;

    /** Any positive finite ratio; others are refused (false). */
    bool setPlaybackSpeedRatio (double ratio);
    double getPlaybackSpeedRatio() const noexcept { return speedRatio.load(); }

    // Playback context -------------------------------------------------------------------
    /** Makes sure the live context exists and, when forced or the edit changed structurally,
        recompiles it at once (clearing a pending recompile). Private render edits never get
        one; while inhibited or rendering offline the allocation waits. */
    void ensureContextAllocated (bool forceReallocation = false);
    /** Drops the plan (plug-ins deinitialised) and the context. */
    void freePlaybackContext();
    EditPlaybackContext* getCurrentPlaybackContext() const noexcept { return context.get(); }
    bool isPlayContextActive() const noexcept { return context != nullptr; }

    /** Recompiles now; every plug-in that stays gets initialiseWithoutStopping. */
    void restartPlayback();

    /** Number of plans compiled for the live context (tests count reallocations). */
    int getNumPlanCompiles() const noexcept { return numCompiles; }

    /** Holds back recompiles; nestable. When the last one goes, a pending one runs. */
    class ReallocationInhibitor
    {
    public:
        explicit ReallocationInhibitor (TransportControl&);
        ~ReallocationInhibitor();

    private:
        TransportControl& transport;
        JUCE_DECLARE_NON_COPYABLE (ReallocationInhibitor)
    };

    /** Called by the edit on every structural change: schedules a recompile. */
    void editStructureChanged();

    /** An offline render of the edit suspends the live context until it ends. */
    void suspendForRender();
    void resumeAfterRender();
    bool isSuspendedForRender() const noexcept { return renderSuspensions > 0; }

private:
    friend class EditPlaybackContext;
    /** The live context's rendering thread publishes the playhead here. */
    void publishPosition (double seconds) noexcept { position.store (seconds, std::memory_order_release); }

    void handleAsyncUpdate() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void compileNow();
    void readLoopState();

    Edit& edit;
    std::atomic<bool> playing { false };
    std::atomic<double> position { 0.0 };
    std::atomic<double> speedRatio { 1.0 };
    std::atomic<bool> loopingLive { false };
    std::atomic<double> loopStartLive { 0.0 }, loopEndLive { 0.0 };

    std::unique_ptr<EditPlaybackContext> context;
    int numInhibitors = 0, renderSuspensions = 0, numCompiles = 0;
    bool recompilePending = false, allocationPending = false, reallocateAfterRender = false;

    JUCE_DECLARE_NON_COPYABLE (TransportControl)
};

} // namespace orvel::engine
