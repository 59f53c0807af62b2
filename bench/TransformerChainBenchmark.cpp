#include "composition/transformers/learning/MarkovChain.h"
#include "composition/transformers/learning/StyleLearner.h"
#include "composition/transformers/pitch/RandomTranspose.h"
#include "composition/transformers/pitch/ScaleQuantizer.h"
#include "composition/transformers/rhythm/Arpeggiator.h"
#include "composition/transformers/time/Humanize.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
constexpr int notesPerRun = 10'000;
constexpr double halfNoteBeats = 0.125;   // each note lasts 1/8 beat, then 1/8 beat of rest

/** Eight transformers in a row, each sending into the next; the last one's output is counted.
    Every kind that reshapes notes on their way is in it, the learning kinds learning as they go,
    and an arpeggiator at the end playing from its tick. */
struct Chain
{
    Chain()
    {
        auto quantizer = std::make_unique<orvel::ScaleQuantizer>();
        quantizer->scaleName = "Dorian";
        quantizer->rootNote = 2;
        nodes.push_back (std::move (quantizer));
        nodes.push_back (std::make_unique<orvel::RandomTranspose>());
        nodes.push_back (std::make_unique<orvel::Humanize>());
        nodes.push_back (std::make_unique<orvel::MarkovChain>());
        nodes.push_back (std::make_unique<orvel::StyleLearner>());
        nodes.push_back (std::make_unique<orvel::ScaleQuantizer>());
        nodes.push_back (std::make_unique<orvel::RandomTranspose>());
        auto arp = std::make_unique<orvel::Arpeggiator>();
        arp->pattern = orvel::Arpeggiator::upDown;
        arp->octaveRange = 2;
        nodes.push_back (std::move (arp));

        for (size_t i = 0; i + 1 < nodes.size(); ++i)
        {
            auto* next = nodes[i + 1].get();
            nodes[i]->onNoteEvent = [next] (const orvel::NoteEvent& e) { next->receiveNoteEvent (e); };
        }
        nodes.back()->onNoteEvent = [this] (const orvel::NoteEvent&) { ++eventsOut; };
    }

    void tick (double beats)
    {
        for (auto& node : nodes)
            node->tick (beats);
    }

    std::vector<std::unique_ptr<orvel::Transformer>> nodes;
    long eventsOut = 0;
};

// 10 000 notes (note-on, tick, note-off, tick) through a chain of 8 transformers;
// items per second is notes per second.
void BM_TransformerChain (benchmark::State& state)
{
    Chain chain;
    orvel::NoteEvent note;
    note.duration = halfNoteBeats;
    note.velocity = 0.7f;

    for (auto _ : state)
    {
        for (int i = 0; i < notesPerRun; ++i)
        {
            note.pitch = 36 + (i * 7) % 48;
            note.isNoteOn = true;
            chain.nodes.front()->receiveNoteEvent (note);
            chain.tick (halfNoteBeats);
            note.isNoteOn = false;
            chain.nodes.front()->receiveNoteEvent (note);
            chain.tick (halfNoteBeats);
        }
    }

    state.SetItemsProcessed (state.iterations() * notesPerRun);
    state.counters["events_out_per_note"] = (double) chain.eventsOut / (double) (state.iterations() * notesPerRun);
}
BENCHMARK (BM_TransformerChain)->Unit (benchmark::kMillisecond);
} // namespace
