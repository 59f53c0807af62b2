#include "composition/TransformerFactory.h"

#include "composition/Arpeggiator.h"
#include "composition/ChordGenerator.h"
#include "composition/EuclideanRhythm.h"
#include "composition/GateLength.h"
#include "composition/Humanize.h"
#include "composition/Latch.h"
#include "composition/MarkovChain.h"
#include "composition/MidiRoundRobin.h"
#include "composition/NoteDelay.h"
#include "composition/NoteFilter.h"
#include "composition/ProbabilityGate.h"
#include "composition/RandomTranspose.h"
#include "composition/ScaleQuantizer.h"
#include "composition/SetMidiChannel.h"
#include "composition/Strum.h"
#include "composition/StyleLearner.h"
#include "composition/TransposeTransformer.h"
#include "composition/VelocityScaler.h"

namespace orvel
{

namespace
{
    struct TransformerKind
    {
        const char* typeName;
        std::unique_ptr<Transformer> (*create)();
    };

    template <typename Kind>
    std::unique_ptr<Transformer> makeKind() { return std::make_unique<Kind>(); }

    // One row per kind, in the factory's order. Each kind's header is included above its row.
    const TransformerKind kinds[] = {
        { "", nullptr }, // placeholder row so the table is never empty; skipped below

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

std::unique_ptr<Transformer> createTransformerOfType (const juce::String& transformerType)
{
    for (const auto& kind : kinds)
        if (kind.create != nullptr && transformerType == kind.typeName)
            return kind.create();

    return nullptr;
}

juce::StringArray getKnownTransformerTypes()
{
    juce::StringArray names;

    for (const auto& kind : kinds)
        if (kind.create != nullptr)
            names.add (kind.typeName);

    return names;
}

} // namespace orvel
