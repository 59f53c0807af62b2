/*
 * Checks the four lookup functions for node type numbers against a hand-written table, calling
 * them with plain integers instead of creating nodes. The first test walks rows 0 to 22 and
 * compares name, output kind, input kind and creatable flag. The second asks for numbers on both
 * sides of that range and expects fallback answers.
 */
#include "composition/nodes/NodeKinds.h"

#include <gtest/gtest.h>

namespace nodeKindsTest
{

using orvel::PortKind;

TEST (NodeKinds, TypeNumbersNamesAndDefaultPortKinds)
{
    constexpr auto N = PortKind::notes;
    constexpr auto A = PortKind::audio;
    constexpr auto C = PortKind::control;

    struct Row
    {
        int type;
        const char* name;
        // Output stands before input, so { 2, "Playhead", A, N, false } means audio out and notes
        // in.
        PortKind output, input;
        bool creatable;
    };
    const Row rows[] = {
        { 0, "Pattern", N, C, true },       { 1, "Generator", N, C, true },
        { 2, "Playhead", A, N, false },     { 3, "Transformer", N, N, true },
        { 4, "Plugin", A, A, true },        { 5, "Mixer", A, A, true },
        { 6, "Rhythm", N, C, true },        { 7, "Waveform", A, N, true },
        { 8, "Slicer", A, N, true },        { 9, "Sequencer", C, C, true },
        { 10, "MidiOutput", N, N, true },   { 11, "MidiInput", N, N, true },
        { 12, "Group", N, N, true },        { 13, "GroupInput", N, N, true },
        { 14, "GroupOutput", N, N, true },  { 15, "LiveCode", N, C, true },
        { 16, "Granular", A, N, true },     { 17, "OscInput", N, N, true },
        { 18, "OscOutput", N, N, true },    { 19, "AudioInput", A, A, true },
        { 20, "LinkAudioInput", A, A, false }, { 21, "MidiSplitter", N, N, true },
        { 22, "MidiCCOut", N, N, true },
    };

    for (const auto& row : rows)
    {
        // EXPECT failures let the loop go on, so the trace is what tells which type number failed.
        SCOPED_TRACE (row.type);
        EXPECT_EQ (orvel::getNodeTypeName (row.type), row.name);
        EXPECT_EQ (orvel::getDefaultOutputKind (row.type), row.output);
        EXPECT_EQ (orvel::getDefaultInputKind (row.type), row.input);
        EXPECT_EQ (orvel::isCreatableNodeType (row.type), row.creatable);
    }
}

TEST (NodeKinds, NumbersOutsideTheTablesAnswerNotesAndNoName)
{
    // -1 lies just below the first row and 23 just past the last, so a new type numbered 23 has to
    // move this upper bound.
    for (int type : { -1, 23, 1000 })
    {
        EXPECT_EQ (orvel::getDefaultOutputKind (type), PortKind::notes);
        EXPECT_EQ (orvel::getDefaultInputKind (type), PortKind::notes);
        EXPECT_TRUE (orvel::getNodeTypeName (type).isEmpty());
        EXPECT_FALSE (orvel::isCreatableNodeType (type));
    }
}

} // namespace nodeKindsTest
