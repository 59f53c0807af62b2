/*
 * Maps a saved type name to a freshly built transformer through one constant table of name and
 * builder pairs. Creation and the list of names both walk that same table, so a kind added as a
 * row is at once buildable and listed, and the two cannot drift apart. The names double as the
 * saved "transformerType" value, so changing one leaves trees saved under the old name without a
 * match.
 */
#include "composition/transformers/TransformerFactory.h"

#include "composition/transformers/channels/MidiRoundRobin.h"
#include "composition/transformers/channels/SetMidiChannel.h"
#include "composition/transformers/gates/NoteFilter.h"
#include "composition/transformers/gates/ProbabilityGate.h"
#include "composition/transformers/learning/MarkovChain.h"
#include "composition/transformers/learning/StyleLearner.h"
#include "composition/transformers/pitch/ChordGenerator.h"
#include "composition/transformers/pitch/RandomTranspose.h"
#include "composition/transformers/pitch/ScaleQuantizer.h"
#include "composition/transformers/pitch/TransposeTransformer.h"
#include "composition/transformers/rhythm/Arpeggiator.h"
#include "composition/transformers/rhythm/EuclideanRhythm.h"
#include "composition/transformers/time/GateLength.h"
#include "composition/transformers/time/Humanize.h"
#include "composition/transformers/time/Latch.h"
#include "composition/transformers/time/NoteDelay.h"
#include "composition/transformers/time/Strum.h"
#include "composition/transformers/velocity/VelocityScaler.h"

namespace orvel
{

namespace
{
    struct TransformerKind
    {
        // Not owned: the row only points at the text, so it must be a literal or a constant that
        // outlives the table.
        const char* typeName;
        std::unique_ptr<Transformer> (*create)();
    };

    // Gives the differently typed constructors one common signature so their addresses fit in the
    // table; a kind therefore needs a constructor callable without arguments.
    template <typename Kind>
    std::unique_ptr<Transformer> makeKind() { return std::make_unique<Kind>(); }

    // One row per kind, in the factory's order.
    const TransformerKind kinds[] = {
        // Gate, transpose and channel kinds; note length and latch; strum; velocity, filter and chord
        { ProbabilityGate::typeName,      makeKind<ProbabilityGate> },
        { TransposeTransformer::typeName, makeKind<TransposeTransformer> },
        { SetMidiChannel::typeName,       makeKind<SetMidiChannel> },
        { MidiRoundRobin::typeName,       makeKind<MidiRoundRobin> },
        { NoteDelay::typeName,            makeKind<NoteDelay> },
        { GateLength::typeName,           makeKind<GateLength> },
        { Latch::typeName,                makeKind<Latch> },
        { Strum::typeName,                makeKind<Strum> },
        { VelocityScaler::typeName,       makeKind<VelocityScaler> },
        { NoteFilter::typeName,           makeKind<NoteFilter> },
        { ChordGenerator::typeName,       makeKind<ChordGenerator> },

        // Arpeggiator, Euclidean rhythm; humanize, scale quantizer, random transpose; Markov chain; style learner
        { "Arpeggiator",      makeKind<Arpeggiator> },
        { "Euclidean Rhythm", makeKind<EuclideanRhythm> },
        { "Humanize",         makeKind<Humanize> },
        { "Scale Quantizer",  makeKind<ScaleQuantizer> },
        { "Random Transpose", makeKind<RandomTranspose> },
        { "Markov Chain",     makeKind<MarkovChain> },
        { "Style Learner",    makeKind<StyleLearner> },
    };
} // namespace

// Scans the rows in order and builds from the first match, so a repeated name would hide the later
// row. "Markov Chain" finds its row, "markov chain" does not.
std::unique_ptr<Transformer> createTransformerOfType (const juce::String& transformerType)
{
    for (const auto& kind : kinds)
        if (transformerType == kind.typeName)
            return kind.create();

    return nullptr;
}

juce::StringArray getKnownTransformerTypes()
{
    juce::StringArray names;

    for (const auto& kind : kinds)
        names.add (kind.typeName);

    return names;
}

} // namespace orvel
