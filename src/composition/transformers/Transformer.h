#pragma once

#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/NoteEvent.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace orvel
{

/** Abstract base of the note transformers (node type 3): nodes that take notes in, reshape them
    and pass them on.

    The base holds what every kind shares:
    - the bypass switch `enabled` (a disabled node passes every event unchanged);
    - the output sink `onNoteEvent` (events sent while it is empty are dropped);
    - the count of note-ons received, for the canvas's activity indicator;
    - note-off tracking for kinds that change pitches (tracksNoteOffs() true): every pitch sent
      while a note-on is handled, by the kind's transform() or by emit(), is remembered under the
      incoming note's key (pitch & 127) | (channel << 7), and the matching note-off is replayed
      for exactly those pitches, whatever the kind's settings have become meanwhile;
    - a queue of events to send after a number of ticked beats (emitDelayed(), sent by tick());
    - reseeding of the node's generator every 4 ticked beats while the node is frozen, so the
      random choices of a frozen node repeat;
    - the saved keys "transformerType" and "enabled".

    A kind derives directly from this class, passes its type name to the constructor, adds its
    node parameters there, and implements transform(). It may also replace receiveNoteEvent(),
    observe(), tick(), reset(), usesRandomness(), tracksNoteOffs(), getSummaryText(), saveState()
    and restoreState(); replacements of tick(), reset(), saveState() and restoreState() call the
    base version first.

    Threads: every call except getActivityCount() comes under the project's graph lock (clock
    thread for ticks and the deliveries they start, message thread for live input and editing).
    Sending is synchronous and a cycle in the graph may bring a note back into the same node while
    it is still sending; the base tolerates that nesting. */
class Transformer : public CompositionNode
{
public:
    /** Reseed period of a frozen node, in ticked beats. */
    static constexpr double frozenReseedBeats = 4.0;

    /** Sets `transformerType` and the node's name to the kind's type name. */
    explicit Transformer (const juce::String& typeName);
    ~Transformer() override;

    //==============================================================================
    /** Entry for notes arriving on input port 0: counts note-ons (enabled or not), then passes
        the event through transform() (or unchanged when disabled) with note-off tracking as
        described above. The incoming record is never changed. */
    virtual void receiveNoteEvent (const NoteEvent& event);

    /** Entry for notes arriving on input port 1 (learning kinds); does nothing in the base. */
    virtual void observe (const NoteEvent& event);

    /** A short caption of the kind's settings for display; empty in the base. Called under the
        graph lock. */
    virtual juce::String getSummaryText() const;

    /** Reshapes a copy of an incoming event in place. True lets the event pass, false drops it.
        The kind may send further events itself with emit() or emitDelayed(). */
    virtual bool transform (NoteEvent& event) = 0;

    /** True for kinds that change pitches and therefore need note-offs replayed at the pitches
        the note-on became; false in the base. */
    virtual bool tracksNoteOffs() const;

    //==============================================================================
    /** Counts down the delayed events and sends those that are due, in queue order; while frozen,
        reseeds the generator every 4 ticked beats. A delta that is not finite is ignored. */
    void tick (double deltaBeats) override;

    /** Forgets the note-off tracking without sending anything, drops the queued note-ons and sends
        the queued note-offs at once, in queue order. */
    void reset() override;

    /** The number of note-ons received; safe from any thread without the lock. */
    int getActivityCount() const override;

    /** The node tree plus "transformerType" and "enabled", built under the graph lock. */
    juce::ValueTree saveState() const override;

    /** The node restore, then "enabled" (default true). "transformerType" is not read back: it
        decides the class the factory makes. */
    void restoreState (const juce::ValueTree& tree) override;

    //==============================================================================
    /** The kind's type name ("Transpose", "Arpeggiator" ...); saved as "transformerType". */
    const juce::String transformerType;

    /** The output sink, installed by the wiring under the graph lock. Empty: output is dropped. */
    std::function<void (const NoteEvent&)> onNoteEvent;

    /** The bypass switch; saved as "enabled". */
    bool enabled = true;

    /** Note input ports the canvas box shows; 2 for kinds whose port 1 feeds observe(). */
    std::int32_t numNoteInputs = 1;

protected:
    /** Adds one to the count of note-ons received; for kinds that replace receiveNoteEvent(). */
    void countNoteOn() noexcept;

    /** Sends an event now. A note-on sent while a note-on is being handled is recorded with it,
        so its note-off is replayed too. */
    void emit (const NoteEvent& event);

    /** Sends a copy of the event once the ticked beats since now reach `beats`. A delay that is
        not above 0, or not finite, sends at once through emit(). Queued events are sent as they
        were queued, time included, and are not recorded for note-off tracking. */
    void emitDelayed (const NoteEvent& event, double beats);

private:
    struct DelayedEvent
    {
        NoteEvent event;
        double beatsLeft = 0.0;
    };

    void send (const NoteEvent& event);
    /** Transforms a copy (or passes the event itself when disabled), records and sends it. */
    void passThrough (const NoteEvent& event);
    void receiveTrackedNoteOn (const NoteEvent& event, int key);
    /** Appends to the list being recorded, when there is one and the event is a note-on. */
    void record (const NoteEvent& event);

    /** The pitches sent for one incoming note-on, in sending order, under its key. An entry
        being released or kept aside is out of the lookup but keeps its pitches until done. */
    struct HeldNote
    {
        enum class Use { free, held, aside };
        Use use = Use::free;
        int key = 0;
        std::vector<int> pitches;
    };

    /** The held entry for a key, or -1. */
    int findHeld (int key) const noexcept;
    /** A free entry (a new one only when none is free) made the held entry for the key. */
    int takeEntry (int key);
    void freeEntry (int index) noexcept;

    std::atomic<std::int32_t> activityCount { 0 };
    double frozenBeats = 0.0;

    /** Entries are freed for reuse, never erased, and kept by index (sending may add entries),
        so playing allocates nothing once there is room for the notes held at once. */
    std::vector<HeldNote> heldNotes;
    /** Key of the heldNotes entry collecting output pitches while one note-on is handled. Held as a
        key rather than a reference, so a nested note-off that takes the entry out leaves nothing
        dangling. */
    std::optional<int> recordingKey;

    std::vector<DelayedEvent> delayedEvents;
    std::vector<NoteEvent> dueEvents;   // reused by each tick so sending does not allocate
    bool ticking = false;
};

} // namespace orvel
