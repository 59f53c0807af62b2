#pragma once

#include "composition/midi/MpeChannelAllocator.h"
#include "composition/nodes/NoteEvent.h"
#include "song/model/PerformanceRevision.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <bitset>
#include <cstdint>
#include <vector>

namespace orvel
{
class CompositionNode;
class ModulationMatrix;
class MidiSplitterNode;
class Pattern;
class Rhythm;
class Transformer;
}

namespace orvel::song
{

/** Carries the notes and MIDI messages of a compile's private nodes along the recipe's
    connections (through transformers, group port nodes and MIDI splitters) to the destination,
    turns notes into MIDI there (channel choice, MPE member channels, note-off tracking,
    expression), records envelope triggers and keeps the event budget. One compile, one thread. */
class CompileEventCollector
{
public:
    static constexpr int maxDepth = 32;

    /** One connection leaving a built node, resolved once. */
    struct Link
    {
        int sourcePort = 0;
        int targetPort = 0;
        bool toDestination = false;
        int targetIndex = -1;   // built node, or -1 (not built)
    };

    /** A built node as the routers see it. */
    struct RoutedNode
    {
        CompositionNode* node = nullptr;
        int type = -1;
        juce::String idText;
        Transformer* transformer = nullptr;
        MidiSplitterNode* splitter = nullptr;
        const Pattern* pattern = nullptr;
        const Rhythm* rhythm = nullptr;
        bool isTrigger = false;
        std::vector<Link> links;   // in connection-list order
    };

    /** Read from the destination's node tree; the defaults when it is not a MIDI Output node. */
    struct DestinationSettings
    {
        bool isMidiOutput = false;
        int channel = 0;          // 0 = follow the note's channel
        bool mpe = false;
        int pitchBendRange = MpeChannelAllocator::defaultPitchBendRange;

        /** From a node tree (invalid tree: the defaults). */
        static DestinationSettings fromNodeTree (const juce::ValueTree& tree);
    };

    CompileEventCollector (PerformanceRevision& performance, std::uint64_t maxEvents, double lengthBeats,
                           const DestinationSettings& destination);

    /** The built nodes (index = record order) and the matrix that envelope triggers go to; both
        must outlive the collector and stay unchanged while it routes. Room for the budget's
        trigger records is reserved here when a node is a trigger. */
    void setNodes (std::vector<RoutedNode>* nodes, ModulationMatrix* matrix);

    void setCurrentBeat (double beat) noexcept { currentBeat = beat; }
    double getCurrentBeat() const noexcept { return currentBeat; }
    bool isBudgetExceeded() const noexcept { return budgetExceeded; }

    /** A note emitted by built node `index`; nodes and transformers call it with port -1, depth 0. */
    void routeNote (int index, const NoteEvent& note, int port, int depth);
    /** A message of a MIDI CC Out node `index`, depth 0. */
    void routeMidi (int index, const juce::MidiMessage& message, int depth);
    /** Appends one event at the current beat, limited to 0..length; sets the budget flag when full. */
    void append (const juce::MidiMessage& message);
    /** Note-offs at the recipe's length for every held key, in ascending key order. */
    void finishHeldNotes();

    /** Adds the recorded envelope triggers to the performance's controls as "Trigger" children,
        in the order they came; once, after the step loop. */
    void writeTriggers();

private:
    /** An envelope trigger as the step loop records it; its tree is made by writeTriggers. */
    struct TriggerRecord
    {
        double beat = 0.0;
        int nodeIndex = 0;
        bool on = false;
    };

    void convertAtDestination (const NoteEvent& note);
    bool passesPortFilter (const RoutedNode& source, const Link& link, const NoteEvent& note) const;
    void releaseKey (int channel, int pitch);
    void announceMpe();

    PerformanceRevision& performance;
    const std::uint64_t maxEvents;
    const double lengthBeats;
    const DestinationSettings destination;
    std::vector<RoutedNode>* nodes = nullptr;
    ModulationMatrix* matrix = nullptr;

    double currentBeat = 0.0;
    bool budgetExceeded = false;
    std::bitset<17 * 128> held;   // key = pitch + 128 x channel
    MpeChannelAllocator mpe;
    bool mpeAnnounced = false;
    std::vector<TriggerRecord> triggers;   // reserved up to the budget once trigger nodes are known
};

} // namespace orvel::song
