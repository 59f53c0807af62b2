#include "composition/transformers/Transformer.h"

#include "base/TreeValues.h"

#include <algorithm>
#include <cmath>

namespace orvel
{

namespace
{
namespace TransformerKeys
{
const juce::Identifier transformerType ("transformerType");
const juce::Identifier enabled ("enabled");
} // namespace TransformerKeys

// Room made at construction, so ordinary playing never grows the lists: notes held at once,
// pitches per note-on (a chord), and events waiting in the delay queue.
constexpr size_t initialHeldNotes = 32;
constexpr size_t initialPitchesPerNote = 8;
constexpr size_t initialDelayedEvents = 128;
} // namespace

Transformer::Transformer (const juce::String& typeName)
    : CompositionNode (toInt (NodeType::transformer)),
      transformerType (typeName)
{
    name = typeName;

    heldNotes.resize (initialHeldNotes);
    for (auto& entry : heldNotes)
        entry.pitches.reserve (initialPitchesPerNote);
    delayedEvents.reserve (initialDelayedEvents);
    dueEvents.reserve (initialDelayedEvents);
}

Transformer::~Transformer() = default;

//==============================================================================
void Transformer::receiveNoteEvent (const NoteEvent& event)
{
    if (event.isNoteOn)
        countNoteOn();

    if (tracksNoteOffs())
    {
        const int key = NoteEvent::heldNoteKey (event.pitch, event.channel);

        if (event.isNoteOn)
        {
            receiveTrackedNoteOn (event, key);
            return;
        }

        if (const int index = findHeld (key); index >= 0)
        {
            // Out of the lookup before sending, so a note coming back through a cycle finds no entry.
            heldNotes[(size_t) index].use = HeldNote::Use::aside;

            auto off = event;
            for (size_t i = 0; i < heldNotes[(size_t) index].pitches.size(); ++i)
            {
                off.pitch = heldNotes[(size_t) index].pitches[i];
                send (off);
            }
            freeEntry (index);
            return;
        }
        // A note-off without an entry is transformed like any other event.
    }

    passThrough (event);
}

void Transformer::receiveTrackedNoteOn (const NoteEvent& event, int key)
{
    // A repeated note-on for the same key starts the entry afresh; the pitches of the earlier
    // one are kept aside so those the new note-on does not sound again can be ended below.
    const int earlier = findHeld (key);
    if (earlier >= 0)
        heldNotes[(size_t) earlier].use = HeldNote::Use::aside;
    takeEntry (key);

    const auto rememberedKey = recordingKey;
    recordingKey = key;
    passThrough (event);
    recordingKey = rememberedKey;

    // Found again by key: sending may have changed the entries.
    int current = findHeld (key);
    if (current >= 0 && heldNotes[(size_t) current].pitches.empty())
    {
        freeEntry (current);
        current = -1;
    }

    if (earlier < 0)
        return;

    auto& earlierPitches = heldNotes[(size_t) earlier].pitches;
    if (current >= 0)
    {
        const auto& currentPitches = heldNotes[(size_t) current].pitches;
        std::erase_if (earlierPitches, [&currentPitches] (int pitch)
        {
            return std::find (currentPitches.begin(), currentPitches.end(), pitch) != currentPitches.end();
        });
    }

    // The single note-off to come is replayed only for the new pitches, so the earlier pitches
    // that are not sounding again would never end: end them now.
    auto off = event;
    off.isNoteOn = false;
    for (size_t i = 0; i < heldNotes[(size_t) earlier].pitches.size(); ++i)
    {
        off.pitch = heldNotes[(size_t) earlier].pitches[i];
        send (off);
    }
    freeEntry (earlier);
}

int Transformer::findHeld (int key) const noexcept
{
    for (size_t i = 0; i < heldNotes.size(); ++i)
        if (heldNotes[i].use == HeldNote::Use::held && heldNotes[i].key == key)
            return (int) i;
    return -1;
}

int Transformer::takeEntry (int key)
{
    size_t index = 0;
    while (index < heldNotes.size() && heldNotes[index].use != HeldNote::Use::free)
        ++index;
    if (index == heldNotes.size())
    {
        heldNotes.emplace_back();
        heldNotes.back().pitches.reserve (initialPitchesPerNote);
    }

    auto& entry = heldNotes[index];
    entry.use = HeldNote::Use::held;
    entry.key = key;
    entry.pitches.clear();
    return (int) index;
}

void Transformer::freeEntry (int index) noexcept
{
    auto& entry = heldNotes[(size_t) index];
    entry.use = HeldNote::Use::free;
    entry.pitches.clear();
}

void Transformer::passThrough (const NoteEvent& event)
{
    if (! enabled)
    {
        record (event);
        send (event);
        return;
    }

    auto copy = event;
    if (! transform (copy))
        return;

    record (copy);
    send (copy);
}

void Transformer::countNoteOn() noexcept
{
    activityCount.fetch_add (1, std::memory_order_relaxed);
}

void Transformer::observe (const NoteEvent&) {}

juce::String Transformer::getSummaryText() const { return {}; }

bool Transformer::tracksNoteOffs() const { return false; }

//==============================================================================
void Transformer::emit (const NoteEvent& event)
{
    record (event);
    send (event);
}

void Transformer::emitDelayed (const NoteEvent& event, double beats)
{
    // NaN and infinite delays could never come due; they are sent at once like zero ones.
    if (! (beats > 0.0) || ! std::isfinite (beats))
    {
        emit (event);
        return;
    }

    delayedEvents.push_back ({ event, beats });
}

void Transformer::send (const NoteEvent& event)
{
    if (onNoteEvent)
        onNoteEvent (event);
}

void Transformer::record (const NoteEvent& event)
{
    if (! recordingKey.has_value() || ! event.isNoteOn)
        return;

    int index = findHeld (*recordingKey);
    if (index < 0)
        index = takeEntry (*recordingKey);
    heldNotes[(size_t) index].pitches.push_back (event.pitch);
}

//==============================================================================
void Transformer::tick (double deltaBeats)
{
    if (! std::isfinite (deltaBeats))
        return;

    if (! delayedEvents.empty())
    {
        for (auto& delayed : delayedEvents)
            delayed.beatsLeft -= deltaBeats;

        // A tick entered again while sending (through a cycle) must not refill the list being sent.
        std::vector<NoteEvent> nestedDue;
        auto& due = ticking ? nestedDue : dueEvents;
        due.clear();

        const bool wasTicking = ticking;
        ticking = true;

        for (const auto& delayed : delayedEvents)
            if (delayed.beatsLeft <= 0.0)
                due.push_back (delayed.event);

        std::erase_if (delayedEvents, [] (const DelayedEvent& delayed) { return delayed.beatsLeft <= 0.0; });

        for (size_t i = 0; i < due.size(); ++i)
            emit (due[i]);

        ticking = wasTicking;
    }

    if (isFrozen())
    {
        frozenBeats += deltaBeats;
        if (frozenBeats >= frozenReseedBeats)
        {
            frozenBeats = std::fmod (frozenBeats, frozenReseedBeats);
            rng.seed (getFrozenSeedState());
        }
    }
}

void Transformer::reset()
{
    for (int i = 0; i < (int) heldNotes.size(); ++i)
        freeEntry (i);

    std::vector<NoteEvent> queuedNoteOffs;
    for (const auto& delayed : delayedEvents)
        if (! delayed.event.isNoteOn)
            queuedNoteOffs.push_back (delayed.event);
    delayedEvents.clear();

    for (const auto& off : queuedNoteOffs)
        emit (off);
}

int Transformer::getActivityCount() const
{
    return activityCount.load (std::memory_order_relaxed);
}

//==============================================================================
juce::ValueTree Transformer::saveState() const
{
    const GraphReadLock lock (nodeMutex);

    auto tree = CompositionNode::saveState();
    tree.setProperty (TransformerKeys::transformerType, transformerType, nullptr);
    tree.setProperty (TransformerKeys::enabled, enabled, nullptr);
    return tree;
}

void Transformer::restoreState (const juce::ValueTree& tree)
{
    const GraphLock lock (nodeMutex);

    CompositionNode::restoreState (tree);
    enabled = readTreeBool (tree, TransformerKeys::enabled, true);
}

} // namespace orvel
