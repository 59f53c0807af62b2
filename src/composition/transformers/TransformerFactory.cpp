#include "composition/transformers/TransformerFactory.h"

#include "composition/transformers/Arpeggiator.h"
#include "composition/transformers/ChordGenerator.h"
#include "composition/transformers/EuclideanRhythm.h"
#include "composition/transformers/GateLength.h"
#include "composition/transformers/Humanize.h"
#include "composition/transformers/Latch.h"
#include "composition/transformers/MarkovChain.h"
#include "composition/transformers/MidiRoundRobin.h"
#include "composition/transformers/NoteDelay.h"
#include "composition/transformers/NoteFilter.h"
#include "composition/transformers/ProbabilityGate.h"
#include "composition/transformers/RandomTranspose.h"
#include "composition/transformers/ScaleQuantizer.h"
#include "composition/transformers/SetMidiChannel.h"
#include "composition/transformers/Strum.h"
#include "composition/transformers/StyleLearner.h"
#include "composition/transformers/TransposeTransformer.h"
#include "composition/transformers/VelocityScaler.h"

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
