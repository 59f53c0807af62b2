#pragma once

#include "composition/livecode/PatternNode.h"
#include "composition/livecode/PatternQuery.h"
#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/NoteEvent.h"

#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace orvel
{

/** The note source that plays mini-notation text (node type 15). Each of up to sixteen text states
    holds a text and the tree parsed from it; the active state's tree is queried on every tick for
    the beats the tick covers, and each event becomes a note-on now and a note-off on the first tick
    at or after its end. A text that does not parse keeps the previous tree playing; a text that
    parses takes over at the next cycle boundary.

    Threads: the clock thread ticks and switches states holding the graph lock; setText runs on the
    message thread without it and hands the new tree over through a spin-locked pending slot. The
    state texts and parse results are guarded by the same spin lock, so the editor may read them at
    any time. Texts are parsed and measured before any lock the clock takes; only the finished tree
    is swapped in, and a tree the clock thread retires is released by the message thread. Playback never sends more than maxEventsPerCycle note-ons in one cycle or one tick;
    a tree that would is flagged in its parse status. */
class LiveCode : public CompositionNode
{
public:
    static constexpr int maxStates = 16;
    /** Room reserved for the played phases of one cycle; they never grow past it. */
    static constexpr int maxPhases = 256;
    /** Note-ons sent in one cycle, and in one tick, at most. */
    static constexpr int maxEventsPerCycle = mininotation::maxEventsPerQuery;
    /** Notes sounding at once at most; further note-ons are dropped and flagged. */
    static constexpr int maxHeldNotes = 4096;
    /** Longest text a state plays; a longer one is refused and the previous tree keeps playing. */
    static constexpr int maxTextLength = 16384;
    /** Most distinct pattern nodes a text may make; a text that makes more is refused likewise. */
    static constexpr int64_t maxPatternNodes = 1 << 14;

    enum Mode { Notes = 0, Slices = 1 };

    struct TextState
    {
        juce::String text;
        mininotation::PatternNode::Ptr root;
        /** The room a query of root needs, made with it; only the clock thread queries through it. */
        std::shared_ptr<mininotation::QueryWorkspace> workspace;
        bool parseOk = true;
        juce::String error;
        int errorPosition = -1;
        int eventsPerCycle = 0;
    };

    struct ParseStatus
    {
        bool ok = true;
        juce::String error;
        int errorPosition = -1;
        int eventsPerCycle = 0;
        /** The tree yields more events than playback sends, so some are dropped. */
        bool eventsCapped = false;
    };

    struct HeldNote
    {
        NoteEvent note;        ///< the note-on as sent
        double endBeat = 0.0;  ///< the beat at which its note-off is due
    };

    LiveCode();
    ~LiveCode() override;

    //==============================================================================
    bool acceptsSequencer() const override { return true; }
    int getActivityCount() const override;
    int getNumStates() const override { return numStates.load (std::memory_order_acquire); }
    int getActiveState() const override { return activeState.load (std::memory_order_acquire); }
    /** Ends every sounding note and starts the new state from its cycle 0. */
    void setActiveState (int index) override;
    int addState() override;
    int duplicateState (int index) override;
    void removeState (int index) override;

    void tick (double deltaBeats) override;
    void reset() override;

    juce::ValueTree saveState() const override;
    void restoreState (const juce::ValueTree& tree) override;

    //==============================================================================
    /** Parses the text into the active state: an error keeps the old tree, a tree waits for the
        next cycle boundary. Message thread. */
    void setText (const juce::String& text);
    juce::String getText() const;
    ParseStatus getParseResult() const;
    /** A state's text, or empty for an index outside the states in use. */
    juce::String getStateText (int index) const;

    double getCycleLength() const;
    /** (held notes, the playhead's phase 0..1 in its cycle); safe from any thread. */
    std::pair<int, double> getCyclePhase() const;
    /** The phases of the notes of the previous cycle, or of the current one before a cycle ended. */
    std::vector<float> getCycleEvents() const;

    int getMode() const noexcept { return mode.load (std::memory_order_relaxed); }
    void setMode (int newMode) noexcept { mode.store (newMode > 0 ? Slices : Notes, std::memory_order_relaxed); }

    /** Clock-thread view, for tests and the song compiler's private copies. */
    double getPosition() const noexcept { return position; }
    int getCycleIndex() const noexcept { return cycleIndex; }
    const std::vector<HeldNote>& getHeldNotes() const noexcept { return heldNotes; }

    /** The note sink; installed and cleared by the project under the graph lock. */
    std::function<void (const NoteEvent&)> onNoteEvent;

private:
    using PendingLock = juce::SpinLock::ScopedLockType;

    /** The text with its tree and status, or its error: the whole parse, done without a lock. */
    static TextState compileText (const juce::String& text);
    void adoptPendingPattern();
    /** Plays deltaBeats from the position; when the loop callback switched the state at a cycle
        boundary, the beats of the step past that boundary, which the new state has yet to play. */
    std::optional<double> advance (double deltaBeats, int& tickBudget);
    /** Plays the events of [from, to) in the cycle frame; beatOffset takes a frame beat to the position's. */
    void emitSpan (int cycle, int transpose, double from, double to, double cycleLength, double beatOffset,
                   float scale, int& tickBudget);
    void restartCycleFrame() noexcept;
    void releaseAllHeld (double sourcePosition);
    double effectiveCycleLength() const noexcept;
    void publish() noexcept;

    std::array<TextState, maxStates> states;
    std::atomic<int> numStates { 1 };
    std::atomic<int> activeState { 0 };

    /** Guards the state texts and parse results, and the pending hand-off. */
    mutable juce::SpinLock pendingLock;
    TextState pending;
    std::atomic<bool> pendingReady { false };
    /** The tree the clock thread replaced last, with its workspace; the message thread releases
        them (under pendingLock). */
    mininotation::PatternNode::Ptr retiredRoot;
    std::shared_ptr<mininotation::QueryWorkspace> retiredWorkspace;

    double position = 0.0;
    int cycleIndex = 0;
    /** The cycle frame: at position frameBeat, frameCycles cycles of frameLength beats had played
        (frameLength 0: no length seen since the frame started at position 0). */
    double frameBeat = 0.0, frameCycles = 0.0, frameLength = 0.0;
    /** Counts state switches, so a tick sees whether its loop callback switched the state. */
    int stateSwitches = 0;
    std::atomic<int> mode { Notes };

    /** Room for maxHeldNotes is reserved at construction, so sending notes never allocates. */
    std::vector<HeldNote> heldNotes;
    /** The clock thread's query workspace, with room for a whole query's events. */
    std::vector<mininotation::PatternEvent> queried;
    int eventsThisCycle = 0;
    std::atomic<bool> capReached { false };

    mutable juce::SpinLock displayLock;
    std::vector<float> playedPhases, shownPhases;

    std::atomic<double> publishedPosition { 0.0 };
    std::atomic<int> publishedHeld { 0 };

    NodeParameter* cycleLengthParameter = nullptr;
    NodeParameter* transposeParameter = nullptr;
    NodeParameter* velocityParameter = nullptr;
};

} // namespace orvel
