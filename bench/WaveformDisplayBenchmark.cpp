#include "composition/nodes/samples/Waveform.h"
#include "ui/editors/samples/WaveformDisplay.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
/** A 1200 x 300 waveform display of a 16-beat node holding 8 s of stereo noise and tone at
    44.1 kHz, with a trim, a loop and two lanes playing. */
struct WaveformDisplayBenchScene
{
    WaveformDisplayBenchScene()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        folder.createDirectory();
        const auto file = folder.getChildFile ("bench.wav");
        {
            juce::AudioBuffer<float> audio (2, 44100 * 8);
            juce::Random random (7);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < audio.getNumSamples(); ++i)
                    audio.setSample (c, i, 0.5f * std::sin ((float) i * 0.02f) + 0.2f * (random.nextFloat() - 0.5f));
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 0));
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        }
        node.wavesFolder = folder.getChildFile ("waves").getFullPathName();
        node.loadAudioFile (file);
        // The thumbnail is read by its cache's thread: wait until it is whole.
        for (int i = 0; i < 2000 && ! node.sample.thumbnail.isFullyLoaded(); ++i)
            juce::Thread::sleep (5);

        node.sample.length = 16.0;
        node.sampleStart = 1.0;
        node.sampleEnd = 15.0;
        node.loopStart = 4.0;
        node.loopEnd = 12.0;
        node.getLane (0).enabled = true;
        node.getLane (0).position = 5.0;
        node.getLane (1).enabled = true;
        node.getLane (1).position = 9.0;

        display.setSize (1200, 300);
        display.setWaveform (&node);
    }

    ~WaveformDisplayBenchScene()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        folder.deleteRecursively();
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    orvel::OrvelLookAndFeel lookAndFeel;
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("orvel-bench-" + juce::Uuid().toString());
    orvel::Waveform node;
    orvel::WaveformDisplay display;
    juce::Image target { juce::Image::ARGB, 1200, 300, true, juce::SoftwareImageType() };
};

// One whole paint of the display (waveform from the thumbnail, shading, ruler, loop, playheads)
// into an image. Target: at most 3 ms.
void BM_WaveformDisplayPaint (benchmark::State& state)
{
    WaveformDisplayBenchScene scene;
    for (auto _ : state)
    {
        juce::Graphics g (scene.target);
        scene.display.paintEntireComponent (g, false);
    }
    state.counters["audio_seconds"] = scene.node.sample.thumbnail.getTotalLength();
}
BENCHMARK (BM_WaveformDisplayPaint)->Unit (benchmark::kMillisecond);

// A paint after every change of the view (a zoom step or a scroll), which draws the audio of
// the view again from the thumbnail.
void BM_WaveformDisplayPaintAfterScroll (benchmark::State& state)
{
    WaveformDisplayBenchScene scene;
    scene.display.zoomAround (2.0f, 600.0f);
    bool right = false;
    for (auto _ : state)
    {
        scene.display.zoomStrip.scrollBar.setCurrentRangeStart ((right = ! right) ? 4.0 : 3.0, juce::sendNotificationSync);
        juce::Graphics g (scene.target);
        scene.display.paintEntireComponent (g, false);
    }
}
BENCHMARK (BM_WaveformDisplayPaintAfterScroll)->Unit (benchmark::kMillisecond);

} // namespace
