/*
 * Routes what the nodes emit to the destination and writes it as timed MIDI events. Notes enter
 * through routeNote and messages through routeMidi; both follow the links recursively until one
 * reaches the destination, where notes pass through convertAtDestination. Everything written goes
 * through append, which stamps it with the shared current beat and guards the budget. The nodes
 * must be set before routing and the beat before each step; finishHeldNotes then closes what still
 * sounds.
 */
#include "song/compiler/CompileEventCollector.h"

#include "composition/modulation/ModulationMatrix.h"
#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/io/MidiSplitterNode.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "composition/transformers/Transformer.h"

#include <algorithm>
#include <cmath>

namespace orvel::song
{
namespace
{
// round (x x 127) to nearest, ties to even, limited to 0..127; a value that is not finite gives 0.
int toSevenBits (float value) noexcept
{
    if (! std::isfinite (value))
        return 0;
    // 0.5 becomes 63.5, a tie, and rounds to the even 64.
    return (int) std::clamp (std::nearbyint ((double) value * 127.0), 0.0, 127.0);
}

// Maps -1..1 onto the 14-bit wheel with 8192 as its centre. A full upward bend would give 16384,
// one too many, so it is limited to 16383.
int toPitchWheel (float bend) noexcept
{
    if (! std::isfinite (bend))
        return 8192;
    const double scaled = std::nearbyint ((double) std::clamp (bend, -1.0f, 1.0f) * 8192.0) + 8192.0;
    return (int) std::clamp (scaled, 0.0, 16383.0);
}

juce::MidiMessage noteOff (int channel, int pitch)
{
    return juce::MidiMessage::noteOff (channel, pitch, (juce::uint8) 0);
}
} // namespace

CompileEventCollector::DestinationSettings CompileEventCollector::DestinationSettings::fromNodeTree (const juce::ValueTree& tree)
{
    DestinationSettings settings;
    if (tree.isValid() && (int) tree.getProperty ("type", -1) == 10)
    {
        settings.isMidiOutput = true;
        settings.channel = std::clamp ((int) tree.getProperty ("midiChannel", 1), 0, 16);
        settings.mpe = (bool) tree.getProperty ("mpeEnabled", false);
        settings.pitchBendRange = std::clamp ((int) tree.getProperty ("mpePitchBendRange", 48), 1, 96);
    }
    return settings;
}

CompileEventCollector::CompileEventCollector (PerformanceRevision& p, std::uint64_t budget, double length,
                                              const DestinationSettings& d)
    : performance (p), maxEvents (budget), lengthBeats (length), destination (d)
{
    mpe.reset();   // a fresh allocator holds no free channel until reset
}

void CompileEventCollector::setNodes (std::vector<RoutedNode>* n, ModulationMatrix* m)
{
    nodes = n;
    matrix = m;

    // The step loop must not allocate: triggers get their whole budget now. The budget is capped
    // at what a performance may hold, as the events are.
    if (nodes != nullptr && std::any_of (nodes->begin(), nodes->end(), [] (const RoutedNode& r) { return r.isTrigger; }))
        triggers.reserve ((size_t) std::min<std::uint64_t> (maxEvents, PerformanceRevision::maxEvents));
}

void CompileEventCollector::append (const juce::MidiMessage& message)
{
    // Once the flag is set nothing more is written, so the list never passes the budget; the
    // caller has to check the flag and discard the result.
    if (budgetExceeded)
        return;
    if ((std::uint64_t) performance.events.size() >= maxEvents)
    {
        budgetExceeded = true;
        return;
    }
    const double beat = std::clamp (currentBeat, 0.0, lengthBeats);
    performance.events.push_back ({ beat, message });
}

// With outputRouting 1 in the active state, a pattern or rhythm sends a note only through links
// whose source port equals the note's outputIndex. A splitter decides by channel, and other nodes
// let everything through.
bool CompileEventCollector::passesPortFilter (const RoutedNode& source, const Link& link, const NoteEvent& note) const
{
    if (source.pattern != nullptr
        && source.pattern->states[(size_t) source.pattern->getActiveState()].outputRouting == 1)
        return link.sourcePort == note.outputIndex;
    if (source.rhythm != nullptr
        && source.rhythm->states[(size_t) source.rhythm->getActiveState()].outputRouting == 1)
        return link.sourcePort == note.outputIndex;
    if (source.splitter != nullptr)
        return source.splitter->portAcceptsChannel (link.sourcePort, note.channel);
    return true;
}

void CompileEventCollector::routeNote (int index, const NoteEvent& note, int port, int depth)
{
    // The depth limit ends a walk through port nodes wired in a circle, and a null node list turns
    // routing off.
    if (depth > maxDepth || budgetExceeded || nodes == nullptr || index < 0 || index >= (int) nodes->size())
        return;

    const auto& source = (*nodes)[(size_t) index];

    if (source.isTrigger)
    {
        // Trigger records have a budget of the same size as the events but counted apart; filling
        // it sets the same flag.
        if ((std::uint64_t) triggers.size() >= maxEvents)
        {
            budgetExceeded = true;
            return;
        }
        triggers.push_back ({ currentBeat, index, note.isNoteOn });

        // Envelopes fire before the links are looked at, so a trigger node works even when its
        // note goes nowhere.
        if (matrix != nullptr)
            matrix->triggerEnvelopes (source.idText, note.isNoteOn);
    }

    for (const auto& link : source.links)
    {
        if (port >= 0 && link.sourcePort != port)
            continue;
        if (! passesPortFilter (source, link, note))
            continue;

        if (link.toDestination)
        {
            convertAtDestination (note);
            continue;
        }
        // The target was not built, so the note ends here.
        if (link.targetIndex < 0)
            continue;

        auto& target = (*nodes)[(size_t) link.targetIndex];
        if (target.transformer != nullptr)
        {
            // The walk stops at a transformer: what it emits comes back through its own callback
            // as a new routeNote call. Port 1 only lets it observe the note.
            if (link.targetPort == 1)
                target.transformer->observe (note);
            else
                target.transformer->receiveNoteEvent (note);
        }
        else if (target.type == 13 || target.type == 14)
        {
            // The port the note arrives on becomes the port it must leave by: in at 2, out only
            // through links with source port 2.
            routeNote (link.targetIndex, note, link.targetPort, depth + 1);
        }
        else if (target.type == 21)
        {
            // Port -1 leaves the choice to passesPortFilter, which asks the splitter about the
            // channel.
            routeNote (link.targetIndex, note, -1, depth + 1);
        }
    }
}

void CompileEventCollector::routeMidi (int index, const juce::MidiMessage& message, int depth)
{
    if (depth > maxDepth || budgetExceeded || nodes == nullptr || index < 0 || index >= (int) nodes->size())
        return;

    const auto& source = (*nodes)[(size_t) index];
    for (const auto& link : source.links)
    {
        const int channel = message.getChannel();
        if (source.splitter != nullptr && ! source.splitter->portAcceptsChannel (link.sourcePort, channel))
            continue;

        if (link.toDestination)
        {
            // The channel is changed on a copy, since other links still need the message as it
            // came. With MPE it goes to channel 1, where announceMpe configures the zone.
            auto copy = message;
            if (destination.isMidiOutput && channel >= 1 && channel <= 16)
            {
                if (destination.mpe)
                    copy.setChannel (1);
                else if (destination.channel != 0)
                    copy.setChannel (destination.channel);
            }
            append (copy);
        }
        else if (link.targetIndex >= 0)
        {
            routeMidi (link.targetIndex, message, depth + 1);
        }
    }
}

void CompileEventCollector::releaseKey (int channel, int pitch)
{
    held.reset ((size_t) (pitch + 128 * channel));
    append (noteOff (channel, pitch));
}

// Controllers 101 and 100 select a registered parameter and controller 6 sets it, so their order
// matters. Parameter 6 on channel 1 declares the number of member channels; parameter 0 on each
// member channel sets its bend range in semitones. These messages use up event budget too.
void CompileEventCollector::announceMpe()
{
    append (juce::MidiMessage::controllerEvent (1, 101, 0));
    append (juce::MidiMessage::controllerEvent (1, 100, 6));
    append (juce::MidiMessage::controllerEvent (1, 6, MpeChannelAllocator::numMemberChannels));
    for (int c = MpeChannelAllocator::firstMemberChannel; c <= MpeChannelAllocator::lastMemberChannel; ++c)
    {
        append (juce::MidiMessage::controllerEvent (c, 101, 0));
        append (juce::MidiMessage::controllerEvent (c, 100, 0));
        append (juce::MidiMessage::controllerEvent (c, 6, destination.pitchBendRange));
    }
    mpeAnnounced = true;
}

void CompileEventCollector::convertAtDestination (const NoteEvent& note)
{
    const int pitch = std::clamp ((int) note.pitch, 0, 127);
    int channel = destination.channel != 0 ? destination.channel : std::clamp ((int) note.channel, 1, 16);
    // A note-on without velocity counts as a note-off, as in MIDI itself.
    const bool isOn = note.isNoteOn && note.velocity > 0.0f;

    if (destination.mpe)
    {
        // A pitch that already has a member channel gives it up first, for a note-off and for a
        // repeated note-on alike, so a pitch holds one channel at a time.
        if (const int c = mpe.release (pitch); c != 0)
        {
            if (held.test ((size_t) (pitch + 128 * c)))
                held.reset ((size_t) (pitch + 128 * c));
            append (noteOff (c, pitch));
        }
        if (! isOn)
            return;
        // Checked before the allocation, so a note at or past the end neither takes a channel nor
        // announces the zone.
        if (currentBeat >= lengthBeats)
            return;

        if (! mpeAnnounced)
            announceMpe();

        const auto allocation = mpe.allocate (pitch);
        // The note that lost its channel must end before the new note-on is written.
        if (allocation.stolen)
            releaseKey (allocation.stolenChannel, allocation.stolenNote);
        channel = allocation.channel;
    }
    else if (! isOn)
    {
        const auto key = (size_t) (pitch + 128 * channel);
        // A note-off for a key that is not held, such as a second one, is dropped.
        if (held.test (key))
            releaseKey (channel, pitch);
        return;
    }

    if (currentBeat >= lengthBeats)
        return;

    const auto key = (size_t) (pitch + 128 * channel);
    // A repeated key is closed first, so each note-on gets its own note-off.
    if (held.test (key))
        append (noteOff (channel, pitch));

    // The wheel goes out before the note-on so that the note starts at its bent pitch. Velocity is
    // at least 1 because 0 would mean note-off: 0.003 rounds to 0 and is sent as 1.
    append (juce::MidiMessage::pitchWheel (channel, toPitchWheel (note.pitchBend)));
    append (juce::MidiMessage::noteOn (channel, pitch, (juce::uint8) std::max (1, toSevenBits (note.velocity))));
    append (juce::MidiMessage::aftertouchChange (channel, pitch, toSevenBits (note.aftertouch)));
    append (juce::MidiMessage::channelPressureChange (channel, toSevenBits (note.pressure)));
    append (juce::MidiMessage::controllerEvent (channel, 74, toSevenBits (note.slide)));
    held.set (key);
}

void CompileEventCollector::writeTriggers()
{
    // The records hold only node indexes, so the id texts must still be reachable through the node
    // list.
    if (nodes == nullptr)
        return;

    for (const auto& record : triggers)
    {
        juce::ValueTree trigger ("Trigger");
        trigger.setProperty ("beat", record.beat, nullptr);
        trigger.setProperty ("nodeId", (*nodes)[(size_t) record.nodeIndex].idText, nullptr);
        trigger.setProperty ("on", record.on, nullptr);
        performance.controls.appendChild (trigger, nullptr);
    }
    triggers = {};
}

void CompileEventCollector::finishHeldNotes()
{
    currentBeat = lengthBeats;
    // Key 316 splits into channel 2 and pitch 60.
    for (size_t key = 0; key < held.size(); ++key)
        if (held.test (key))
            append (noteOff ((int) key / 128, (int) key % 128));
    held.reset();
}

} // namespace orvel::song
