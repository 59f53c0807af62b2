// Reading a project of sixteen busy sources and varying every source's notes for one section
// type each: what the arrangement generator does before it captures its scenes. Target: under
// 100 ms for the whole pass.

#include "composition/nodes/CompositionNode.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "song/arrangement/ArrangementGenerator.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
using orvel::ArrangementGenerator;

constexpr int numSources = 16;
constexpr int bars = 64;
// 64 bars of 4 beats give 256 beats per source. The 4 has to agree with getBeatsPerBar() below.
constexpr double lengthBeats = bars * 4.0;

/** Sixteen unconnected sources held by the benchmark, as a project without any engine. */
class BenchProject : public orvel::ArrangementProject
{
public:
    BenchProject()
    {
        for (int s = 0; s < numSources; ++s)
        {
            // Sources 0, 4, 8 and 12 are rhythms, which leaves twelve patterns.
            if (s % 4 == 0)
            {
                auto rhythm = std::make_unique<orvel::Rhythm>();
                rhythm->states[0].length = lengthBeats;
                // Three hits per beat over 256 beats make 768 hits in each rhythm.
                for (int beat = 0; beat < (int) lengthBeats; ++beat)
                {
                    rhythm->setHit (0, beat, 0.8f);
                    rhythm->setHit (1, beat + 0.5, 0.6f);
                    rhythm->setHit (2, beat + 0.25, 0.4f);
                }
                nodes.push_back (std::move (rhythm));
                continue;
            }

            auto pattern = std::make_unique<orvel::Pattern>();
            pattern->states[0].length = lengthBeats;
            std::vector<orvel::PatternNote> notes;
            // 256 beats times 2 gives 512 notes, the last starting at 255.5.
            for (int i = 0; i < (int) lengthBeats * 2; ++i)   // eight notes a bar
            {
                orvel::PatternNote note;
                note.start = 0.5 * i;
                note.duration = 0.25 + 0.25 * (i % 3);
                // s % 4 is 1, 2 or 3 here, so the octaves start at 48, 60 and 72. Adding s inside
                // the modulo moves the starting pitch between patterns that share an octave: s = 1
                // begins at 49 and s = 5 at 53, while s = 13 comes round to 49 again.
                note.pitch = 36 + 12 * (s % 4) + (i * 7 + s) % 12;
                note.velocity = 0.5f + 0.05f * (float) (i % 8);
                notes.push_back (note);
            }
            pattern->replaceNotes (std::move (notes));
            nodes.push_back (std::move (pattern));
        }
    }

    // The pointers are borrowed: the nodes stay owned by this object and are valid only while it
    // lives.
    std::vector<orvel::CompositionNode*> getNodes() const override
    {
        std::vector<orvel::CompositionNode*> list;
        for (const auto& node : nodes)
            list.push_back (node.get());
        return list;
    }
    orvel::CompositionNode* findNode (const juce::Uuid& id) const override
    {
        for (const auto& node : nodes)
            if (node->getId() == id)
                return node.get();
        return nullptr;
    }
    Key getMasterKey() const override { return {}; }
    int getBeatsPerBar() const override { return 4; }
    orvel::ModulationMatrix* getModulationMatrix() override { return nullptr; }
    // The calls that would change a project do nothing here and return null or an empty value. The
    // benchmark only analyses the project and varies copies of notes, so code it measures must not
    // need a node, plug-in or scene to be created.
    orvel::CompositionNode* addNode (std::unique_ptr<orvel::CompositionNode>) override { return nullptr; }
    orvel::PluginNode* loadInternalInstrument (const juce::String&) override { return nullptr; }
    std::unique_ptr<orvel::PluginNode> makeTrackEffect (orvel::PluginNode&, const juce::String&, const juce::String&) override
    {
        return nullptr;
    }
    void wireConnection (orvel::CompositionNode&, orvel::CompositionNode&) override {}
    MixerInput connectToMixer (orvel::MixerNode&, orvel::PluginNode&) override { return {}; }
    double getTempo() const override { return 120.0; }
    void stopTransport() override {}
    void captureScene (int, const juce::String&) override {}
    orvel::SongArrangement* getSongArrangement() override { return nullptr; }
    void updateArrangementEndBeat() override {}

private:
    std::vector<std::unique_ptr<orvel::CompositionNode>> nodes;
};

// Each iteration analyses the project afresh, then fetches the notes of each element found and
// varies them, so both steps are in the measured time.
void BM_AnalyseAndVarySixteenSources (benchmark::State& state)
{
    // Built once outside the loop, so filling the sources is not timed.
    BenchProject project;
    std::uint64_t seed = 1;
    for (auto _ : state)
    {
        // Each iteration gets the next seed, 1, 2, 3 and so on, so the time is averaged over
        // different random choices but a run with the same iteration count repeats them.
        orvel::ArrangementRandom random (seed++);
        const auto analysis = ArrangementGenerator::analyseProject (project);
        std::size_t notes = 0;
        int type = 0;
        for (const auto& element : analysis.elements)
        {
            // The casts are unchecked: type 6 has to be Rhythm, and anything else is taken to be a
            // Pattern. This holds because BenchProject creates only those two kinds; a third kind
            // would need its own branch.
            const auto base = element.source->getNodeType() == 6
                                ? static_cast<orvel::Rhythm&> (*element.source).getActiveStateNotes()
                                : static_cast<orvel::Pattern&> (*element.source).copyNotes (0);
            // type starts again at 0 in each iteration and rises by one per element, so the first
            // 17 elements each get a different section type, 0 to 16, and an 18th would get 0
            // again.
            const auto varied = ArrangementGenerator::varyNotes (base, type++ % 17, element.kind, analysis.rootNote,
                                                                 analysis.scaleName, random);
            notes += varied.size();
        }
        // Using the total note count keeps the compiler from dropping the variations as unused
        // work.
        benchmark::DoNotOptimize (notes);
    }
}
BENCHMARK (BM_AnalyseAndVarySixteenSources)->Unit (benchmark::kMillisecond);

} // namespace
