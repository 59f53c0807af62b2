#include "base/SampleStore.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
/** A private store folder and a 100 MB source file, made once for the benchmarks below. */
struct SampleStoreBenchFiles
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("orvel_bench_store_" + juce::String (juce::Random::getSystemRandom().nextInt64()));
    juce::File source = folder.getChildFile ("source/take.wav");
    static constexpr size_t sourceBytes = 100u * 1024u * 1024u;

    SampleStoreBenchFiles()
    {
        ::setenv ("ORVEL_SAMPLE_STORE_DIR", folder.getChildFile ("store").getFullPathName().toRawUTF8(), 1);
        source.getParentDirectory().createDirectory();
        juce::MemoryBlock block (sourceBytes);
        juce::Random (7).fillBitsRandomly (block.getData(), block.getSize());
        source.replaceWithData (block.getData(), block.getSize());
    }

    ~SampleStoreBenchFiles() { folder.deleteRecursively(); }
};

SampleStoreBenchFiles& sampleStoreBenchFiles()
{
    static SampleStoreBenchFiles files;
    return files;
}

// A first import of a 100 MB file: hashing it and copying it into the store. Reported as bytes
// per second of source.
void BM_SampleStoreImport100MB (benchmark::State& state)
{
    auto& files = sampleStoreBenchFiles();
    orvel::StoredSampleRef ref;
    for (auto _ : state)
    {
        // A new modification time and no entry: the cache misses and the copy is made again.
        state.PauseTiming();
        files.source.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds ((double) state.iterations()));
        if (ref.hash.isNotEmpty())
            orvel::getSampleStoreFile (ref).deleteFile();
        state.ResumeTiming();

        if (! orvel::importIntoSampleStore (files.source, ref))
            state.SkipWithError ("import failed");
    }
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) SampleStoreBenchFiles::sourceBytes);
}
BENCHMARK (BM_SampleStoreImport100MB)->Unit (benchmark::kMillisecond)->Iterations (3);

// Importing the same unchanged file again: answered by the cache. Target: under 50 microseconds.
void BM_SampleStoreCacheHitReimport (benchmark::State& state)
{
    auto& files = sampleStoreBenchFiles();
    orvel::StoredSampleRef ref;
    orvel::importIntoSampleStore (files.source, ref);
    const auto hashedBefore = orvel::getSampleStoreHashCount();

    for (auto _ : state)
        benchmark::DoNotOptimize (orvel::importIntoSampleStore (files.source, ref));

    if (orvel::getSampleStoreHashCount() != hashedBefore)
        state.SkipWithError ("the cache did not answer");
}
BENCHMARK (BM_SampleStoreCacheHitReimport)->Unit (benchmark::kMicrosecond);
} // namespace
