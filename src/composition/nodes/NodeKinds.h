#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace orvel
{

/** What a port carries; decides which ports a cable may join. */
enum class PortKind : std::int32_t
{
    notes = 0,    // note events
    audio = 1,
    control = 2   // state switching from a Sequencer
};

/** Node type numbers, saved as "type". Playhead and LinkAudioInput are reserved: nothing creates
    such nodes, but they keep their rows in the port-kind tables. */
enum class NodeType : std::int32_t
{
    pattern = 0,
    generator = 1,
    playhead = 2,
    transformer = 3,
    plugin = 4,
    mixer = 5,
    rhythm = 6,
    waveform = 7,
    slicer = 8,
    sequencer = 9,
    midiOutput = 10,
    midiInput = 11,
    group = 12,
    groupInput = 13,
    groupOutput = 14,
    liveCode = 15,
    granular = 16,
    oscInput = 17,
    oscOutput = 18,
    audioInput = 19,
    linkAudioInput = 20,
    midiSplitter = 21,
    midiCCOut = 22
};

constexpr int numNodeTypes = 23;

constexpr std::int32_t toInt (NodeType type) noexcept { return static_cast<std::int32_t> (type); }
constexpr std::int32_t toInt (PortKind kind) noexcept { return static_cast<std::int32_t> (kind); }

/** The kind name used in preset categories and on the canvas ("Pattern", "MidiCCOut" ...);
    empty for a number that names no kind. */
juce::String getNodeTypeName (int type);

/** True for the numbers the node factory builds a node for (every kind but the two reserved ones). */
bool isCreatableNodeType (int type) noexcept;

/** The default output kind of a node type: the table covers types 2 to 20, every other number
    answers notes. */
PortKind getDefaultOutputKind (int type) noexcept;

/** The default input kind of a node type: the table covers types 0 to 22, every other number
    answers notes. */
PortKind getDefaultInputKind (int type) noexcept;

} // namespace orvel
