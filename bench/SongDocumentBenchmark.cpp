#include "song/model/SongDocument.h"

#include <benchmark/benchmark.h>

namespace
{
/** Ten clips, each playing its own performance of a million note-ons. */
orvel::song::SongDocument tenLargePerformances()
{
    orvel::song::SongDocument doc;
    orvel::song::SongPart part;
    doc.parts.push_back (part);
    orvel::song::SongRecipe recipe;
    doc.recipes.push_back (recipe);
    for (int c = 0; c < 10; ++c)
    {
        auto p = std::make_shared<orvel::song::PerformanceRevision>();
        p->lengthBeats = 1000000.0;
        p->events.reserve (1000000);
        for (int i = 0; i < 1000000; ++i)
            p->events.push_back ({ i * 0.25, juce::MidiMessage::noteOn (1, i % 128, (juce::uint8) (1 + i % 127)) });
        orvel::song::SongClip clip;
        clip.partId = part.id;
        clip.recipeId = recipe.id;
        clip.startBeat = c * 40.0;
        clip.performance = std::move (p);
        doc.clips.push_back (std::move (clip));
    }
    doc.normalise();
    return doc;
}

orvel::song::SongDocument& largeDocument()
{
    static auto doc = tenLargePerformances();
    return doc;
}

// The first write of ten performances of a million events each: every performance is encoded.
void BM_SongDocumentFirstWrite (benchmark::State& state)
{
    auto& doc = largeDocument();
    for (auto _ : state)
    {
        doc.performanceTreeCache.clear();
        benchmark::DoNotOptimize (doc.toValueTree());
    }
}
BENCHMARK (BM_SongDocumentFirstWrite)->Unit (benchmark::kMillisecond)->Iterations (2);

// The same write with the performance trees cached. Target: under a tenth of the first write.
void BM_SongDocumentCachedWrite (benchmark::State& state)
{
    auto& doc = largeDocument();
    doc.toValueTree();
    for (auto _ : state)
        benchmark::DoNotOptimize (doc.toValueTree());
}
BENCHMARK (BM_SongDocumentCachedWrite)->Unit (benchmark::kMillisecond)->Iterations (5);

// One step of a clip drag over 1,000 clips: copy the document, then move one clip on the copy.
// Target: under 8 ms, half a 60 Hz frame.
void BM_SongDocumentClipDragStep (benchmark::State& state)
{
    orvel::song::SongDocument doc;
    orvel::song::SongPart part;
    doc.parts.push_back (part);
    orvel::song::SongRecipe recipe;
    doc.recipes.push_back (recipe);
    for (int c = 0; c < 1000; ++c)
    {
        orvel::song::SongClip clip;
        clip.partId = part.id;
        clip.recipeId = recipe.id;
        clip.startBeat = c * 4.0;
        clip.lengthBeats = 4.0;
        doc.clips.push_back (clip);
    }
    doc.normalise();
    const auto dragged = doc.clips[500].id;
    for (auto _ : state)
    {
        auto scratch = doc;
        benchmark::DoNotOptimize (scratch.moveClip (dragged, juce::Uuid::null(), 4100.0));
    }
}
BENCHMARK (BM_SongDocumentClipDragStep)->Unit (benchmark::kMillisecond);
} // namespace
