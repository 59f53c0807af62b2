/*
 * Answers questions about node type numbers from constant tables: the name, whether the factory
 * can build the type, and the default port kinds. The tables are indexed by number, so their rows
 * must stay in NodeType order.
 */
#include "composition/nodes/NodeKinds.h"

#include <array>

namespace orvel
{

namespace
{
constexpr std::array<const char*, numNodeTypes> typeNames {
    "Pattern", "Generator", "Playhead", "Transformer", "Plugin", "Mixer", "Rhythm", "Waveform",
    "Slicer", "Sequencer", "MidiOutput", "MidiInput", "Group", "GroupInput", "GroupOutput",
    "LiveCode", "Granular", "OscInput", "OscOutput", "AudioInput", "LinkAudioInput",
    "MidiSplitter", "MidiCCOut"
};

constexpr auto N = PortKind::notes;
constexpr auto A = PortKind::audio;
constexpr auto C = PortKind::control;

// Output kinds of types 2 (Playhead) to 20 (LinkAudioInput).
constexpr int firstOutputTableType = 2;
// Row i belongs to type i + 2, so type 9 (Sequencer) reads row 7, which is control.
constexpr std::array<PortKind, 19> outputTable {
    A, N, A, A, N, A, A, C, N, N, N, N, N, N, A, N, N, A, A
};

// Input kinds of types 0 (Pattern) to 22 (MidiCCOut).
constexpr std::array<PortKind, numNodeTypes> inputTable {
    C, C, N, N, A, A, C, N, N, C, N, N, N, N, N, C, N, N, N, A, A, N, N
};
} // namespace

juce::String getNodeTypeName (int type)
{
    if (type < 0 || type >= numNodeTypes)
        return {};
    return typeNames[(size_t) type];
}

bool isCreatableNodeType (int type) noexcept
{
    return type >= 0 && type < numNodeTypes
        && type != toInt (NodeType::playhead) && type != toInt (NodeType::linkAudioInput);
}

PortKind getDefaultOutputKind (int type) noexcept
{
    // Type 0 gives index -2 and type 21 gives 19, both outside the 19 rows, so they answer notes.
    const int index = type - firstOutputTableType;
    if (index < 0 || index >= (int) outputTable.size())
        return PortKind::notes;
    return outputTable[(size_t) index];
}

PortKind getDefaultInputKind (int type) noexcept
{
    if (type < 0 || type >= (int) inputTable.size())
        return PortKind::notes;
    return inputTable[(size_t) type];
}

} // namespace orvel
