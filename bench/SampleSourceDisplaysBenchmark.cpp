#include "audio/NodeAudioSnapshot.h"
#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/samples/Slicer.h"
#include "ui/editors/samples/GranularWaveformDisplay.h"
#include "ui/editors/samples/SlicerWaveformDisplay.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
/** 8 s of stereo tone and noise at 44.1 kHz written as a 16-bit WAV file. */
juce::File writeBenchAudio (const juce::File& folder)
{
    folder.createDirectory();
    const auto file = folder.getChildFile ("bench.wav");
    juce::AudioBuffer<float> audio (2, 44100 * 8);
    juce::Random random (7);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, 0.5f * std::sin ((float) i * 0.02f) + 0.2f * (random.nextFloat() - 0.5f));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    return file;
}

/** The thumbnail is read by its cache's thread: wait until it is whole. */
void waitForThumbnail (const juce::AudioThumbnail& thumbnail)
{
    for (int i = 0; i < 2000 && ! thumbnail.isFullyLoaded(); ++i)
        juce::Thread::sleep (5);
}

struct BenchScene
{
    BenchScene() { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
    ~BenchScene()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        folder.deleteRecursively();
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    orvel::OrvelLookAndFeel lookAndFeel;
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("orvel-bench-" + juce::Uuid().toString());
    juce::Image target { juce::Image::ARGB, 1200, 300, true, juce::SoftwareImageType() };
};

/** Loads the bench audio into a Slicer and cuts it into 64 even slices. */
void loadSixtyFourSlices (BenchScene& scene, orvel::Slicer& node)
{
    node.wavesFolder = scene.folder.getChildFile ("waves").getFullPathName();
    node.loadAudioFile (writeBenchAudio (scene.folder));
    waitForThumbnail (node.sample.thumbnail);
    std::vector<std::int64_t> slices;
    for (int k = 0; k < 64; ++k)
        slices.push_back ((std::int64_t) k * 44100 * 8 / 64);
    node.setSlices (slices);
}

// One whole paint of the Slicer display at 1200 px (64 slices, 8 of them sounding, labels, markers
// and the waveform from the thumbnail) into an image. Target: at most 3 ms.
void BM_SlicerDisplayPaint (benchmark::State& state)
{
    BenchScene scene;
    orvel::Slicer node;
    loadSixtyFourSlices (scene, node);
    orvel::loadNodeAudioSnapshot (node.getSnapshotSlot())->activeSliceMask->store (0x0101010101010101ull);

    orvel::SlicerWaveformDisplay display;
    display.setSize (1200, 300);
    display.setNode (&node);
    for (auto _ : state)
    {
        juce::Graphics g (scene.target);
        display.paintEntireComponent (g, false);
    }
    state.counters["slices"] = (double) node.getSlices().size();
}
BENCHMARK (BM_SlicerDisplayPaint)->Unit (benchmark::kMillisecond);

// The same whole paint while the sounding slice changes on every frame (a slice starts and the one
// before stops, as a run of short notes through the slices plays), so that the display draws the
// columns of both again. Target: at most 3 ms.
void BM_SlicerDisplayPaintAsSlicesChange (benchmark::State& state)
{
    BenchScene scene;
    orvel::Slicer node;
    loadSixtyFourSlices (scene, node);
    const auto snapshot = orvel::loadNodeAudioSnapshot (node.getSnapshotSlot());

    orvel::SlicerWaveformDisplay display;
    display.setSize (1200, 300);
    display.setNode (&node);
    int frame = 0;
    for (auto _ : state)
    {
        snapshot->activeSliceMask->store (std::uint64_t { 1 } << (frame++ % 64));
        juce::Graphics g (scene.target);
        display.paintEntireComponent (g, false);
    }
    state.counters["slices"] = (double) node.getSlices().size();
}
BENCHMARK (BM_SlicerDisplayPaintAsSlicesChange)->Unit (benchmark::kMillisecond);

// One whole paint of the Granular display at 1200 px (waveform, scatter band, position line and
// grain count) into an image. Target: at most 3 ms.
void BM_GranularDisplayPaint (benchmark::State& state)
{
    BenchScene scene;
    orvel::Granular node;
    node.wavesFolder = scene.folder.getChildFile ("waves").getFullPathName();
    node.loadAudioFile (writeBenchAudio (scene.folder));
    waitForThumbnail (node.sample.thumbnail);
    node.setParameterValue ("position", 0.4f);
    node.setParameterValue ("scatter", 0.3f);

    orvel::GranularWaveformDisplay display;
    display.activeGrainMask = [] { return std::uint64_t { 0xFFFF }; };
    display.setSize (1200, 300);
    display.setNode (&node);
    for (auto _ : state)
    {
        juce::Graphics g (scene.target);
        display.paintEntireComponent (g, false);
    }
    state.counters["audio_seconds"] = node.sample.thumbnail.getTotalLength();
}
BENCHMARK (BM_GranularDisplayPaint)->Unit (benchmark::kMillisecond);

} // namespace
