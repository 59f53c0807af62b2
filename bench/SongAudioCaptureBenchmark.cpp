// The song audio file writer: eight stereo takes at 96 kHz pushed block by block as fast as the
// FIFOs take them, then finished (drained, closed and verified). The counter realTimeFactor is
// the seconds of audio per take over the wall-clock seconds (target at least 10). Each FIFO holds
// the whole take, so the measure is the writer thread's, not a FIFO overflow.

#include "audio/OwnPluginTypes.h"
#include "engine/Engine.h"
#include "engine/model/Edit.h"
#include "engine/plugins/PluginCache.h"
#include "engine/plugins/PluginRenderContext.h"
#include "song/playback/SongAudioCapturePlugin.h"

#include "BenchEngineSupport.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <vector>

namespace
{
using namespace orvel;

// Each iteration makes eight fresh capture plug-ins, feeds all of them the same stereo block in
// turn from this thread, then finishes and checks every take. Making the plug-ins and deleting the
// files happen with the timer paused, so the timed part is the pushing and the finishing.
void songAudioCaptureEightStereoTakesAt96k (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    engine::Engine engine { std::make_unique<bench::TempStorage>(), nullptr, std::make_unique<bench::NoDevices>() };
    registerOwnPluginTypes (engine.getPluginManager());
    auto edit = engine::Edit::createEdit ({ engine });

    constexpr double rate = 96000.0;
    constexpr int captures = 8, frames = 1024;
    constexpr double takeSeconds = 20.0;
    // 20 s at 96 kHz is 1,920,000 frames, which is exactly 1,875 blocks of 1,024, so the cast
    // drops nothing.
    const int blocks = (int) (takeSeconds * rate / frames);
    const auto folder = juce::File::createTempFile ("orvel_song_capture_bench");

    juce::AudioBuffer<float> audio (2, frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            audio.setSample (c, i, 0.25f * std::sin ((float) i * 0.05f + (float) c));

    double realTimeFactor = 0.0;
    int take = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<juce::ReferenceCountedObjectPtr<song::SongAudioCapturePlugin>> plugins;
        for (int i = 0; i < captures; ++i)
        {
            plugins.emplace_back (dynamic_cast<song::SongAudioCapturePlugin*> (
                edit->getPluginCache().createNewPlugin (song::SongAudioCapturePlugin::xmlTypeName).get()));
            // The number runs on across iterations, so no take reuses the name of an earlier one:
            // the first iteration writes take0 to take7, the second starts at take8.
            const auto file = folder.getChildFile ("take" + juce::String (take++) + ".wav");
            // The capacity of 2,000,000 is above the 1,920,000 frames of a take; a longer take or
            // higher rate needs it raised too.
            if (plugins.back()->prepareCapture (file, 2, 2000000, rate).isNotEmpty()
                || plugins.back()->startCapture (0.0) != 0)
            {
                state.SkipWithError ("The capture could not be prepared.");
                return;
            }
        }
        const auto began = juce::Time::getMillisecondCounterHiRes();
        state.ResumeTiming();

        engine::PluginRenderContext rc;
        rc.destBuffer = &audio;
        rc.bufferNumSamples = frames;
        rc.isPlaying = true;
        for (int b = 0; b < blocks; ++b)
        {
            // Both ends come from the block index rather than a running sum, so each block starts
            // exactly where the last one ended and no rounding error builds up.
            rc.editTimeStart = (double) b * frames / rate;
            rc.editTimeEnd = (double) (b + 1) * frames / rate;
            for (auto& p : plugins)
                p->applyToBuffer (rc);
        }
        bool allCommitted = true;
        // finishCapture stands on the left of the && so that it runs for every plug-in, even after
        // one has failed.
        for (auto& p : plugins)
            allCommitted = p->finishCapture().isEmpty() && allCommitted;

        state.PauseTiming();
        const double seconds = (juce::Time::getMillisecondCounterHiRes() - began) / 1000.0;
        // Taken over the same span as the timer and overwritten each time, so the counter shows
        // the last iteration. A span of 2 s gives 20 / 2 = 10.
        realTimeFactor = takeSeconds / seconds;
        if (! allCommitted)
        {
            state.SkipWithError ("A take was not committed.");
            break;
        }
        for (auto& p : plugins)
            p->getCommittedFile().deleteFile();
        state.ResumeTiming();
    }
    folder.deleteRecursively();
    state.counters["realTimeFactor"] = realTimeFactor;
}
// Wall-clock time is used because CPU time of this thread would miss the writing done on another
// one.
BENCHMARK (songAudioCaptureEightStereoTakesAt96k)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

} // namespace
