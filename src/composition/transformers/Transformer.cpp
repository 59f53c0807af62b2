#include "composition/transformers/Transformer.h"

#include "core/services/TreeValues.h"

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
} // namespace

Transformer::Transformer (const juce::String& typeName)
    : CompositionNode (toInt (NodeType::transformer)),
      transformerType (typeName)
{
    name = typeName;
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

        if (auto found = heldNotes.find (key); found != heldNotes.end())
        {
            // Out of the map before sending, so a note coming back through a cycle finds no entry.
            const auto pitches = std::move (found->second);
            heldNotes.erase (found);

            auto off = event;
            for (const int pitch : pitches)
            {
                off.pitch = pitch;
                send (off);
            }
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
    std::vector<int> earlierPitches;
    earlierPitches.swap (heldNotes[key]);

    const auto rememberedKey = recordingKey;
    recordingKey = key;
    passThrough (event);
    recordingKey = rememberedKey;

    // Found again by key: sending may have changed the map.
    const std::vector<int>* currentPitches = nullptr;
    if (auto found = heldNotes.find (key); found != heldNotes.end())
    {
        if (found->second.empty())
            heldNotes.erase (found);
        else
            currentPitches = &found->second;
    }

    if (earlierPitches.empty())
        return;

    if (currentPitches != nullptr)
        std::erase_if (earlierPitches, [currentPitches] (int pitch)
        {
            return std::find (currentPitches->begin(), currentPitches->end(), pitch) != currentPitches->end();
        });

    // The single note-off to come is replayed only for the new pitches, so the earlier pitches
    // that are not sounding again would never end: end them now.
    auto off = event;
    off.isNoteOn = false;
    for (const int pitch : earlierPitches)
    {
        off.pitch = pitch;
        send (off);
    }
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
    if (recordingKey.has_value() && event.isNoteOn)
        heldNotes[*recordingKey].push_back (event.pitch);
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
    heldNotes.clear();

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
    const GraphLock lock (nodeMutex);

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
