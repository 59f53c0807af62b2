// End to end: a Pattern playing 16th notes through the note router into a built-in instrument,
// the clock driven by the rendered audio's own time, every onset found in the audio.

#include "core/project/ProjectTestSupport.h"
#include "core/project/playback/TransportOnsetSupport.h"
#include "composition/sources/PatternTestSupport.h"
#include "engine/playback/RenderTestSupport.h"

#include "composition/sources/Pattern.h"
#include "engine/model/Edit.h"
#include "engine/plugins/FourOscPlugin.h"
#include "engine/playback/OfflineRenderer.h"
#include "engine/playback/TransportControl.h"

#include <gtest/gtest.h>

#include <iostream>

namespace orvel::test::transportOnsetTest
{
namespace
{

TEST (TransportOnsets, SixteenthNotesAtOneTwentyLandWithinOneBlockOfTheirTime)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 64;
    constexpr double seconds = 4.0;

    ProjectEngine env;
    OrvelProject project (env.engine);
    double nowMs = 0.0;
    project.getClock().setUsesTimerThread (false);
    project.getClock().setTimeSource ([&nowMs] { return nowMs; });

    auto* edit = project.getEdit();
    auto* instrument = addInstrument (project, "Keys");
    auto synth = engine::test::insertAtStart<engine::FourOscPlugin> (*edit, *instrument->getTrack(), "4osc");
    ASSERT_NE (synth, nullptr);
    configureForOnsets (*synth);

    // Until the node wiring lands, the Pattern's note sink is installed here the way the wiring
    // installs it: through the project's note router, over a cable into the instrument.
    auto* pattern = static_cast<Pattern*> (project.addNode (std::make_unique<Pattern>()));
    for (int i = 0; i < 16; ++i)
        pattern->addNote (makeNote (i * 0.25, 0.125, 69));
    connect (*pattern, 0, *instrument, 0);
    {
        const juce::ScopedLock lock (project.getGraphLock());
        pattern->onNoteEvent = project.makeNoteSink (*pattern);
        project.getClock().assignNode (pattern, 0);
    }

    project.setTempo (120.0);
    project.startPlayback();

    engine::OfflineRenderer renderer (*edit, engine::test::renderOptions (seconds, sampleRate, blockSize));
    ASSERT_TRUE (renderer.getError().isEmpty()) << renderer.getError();
    juce::AudioBuffer<float> out (2, (int) renderer.getTotalSamples());
    while (! renderer.isFinished())
    {
        // The clock's time is the audio's time: each block's start.
        nowMs = (double) renderer.getSamplesRendered() * 1000.0 / sampleRate;
        project.getClock().timerStep();
        renderer.renderNextBlock (out, (int) renderer.getSamplesRendered());
    }

    const auto onsets = findOnsets (out, 0);
    const int expectedNotes = (int) (seconds / 0.125);
    ASSERT_EQ ((int) onsets.size(), expectedNotes);

    std::vector<double> deviationsMs;
    for (int n = 0; n < expectedNotes; ++n)
    {
        const double ideal = n * 0.125 * sampleRate;
        const double deviation = onsets[(size_t) n] - ideal;
        EXPECT_GE (deviation, 0.0) << "note " << n << " sounds before its time";
        // A note is emitted by the step that passes its start, so one that falls exactly on a
        // block boundary sounds one whole block later: within one block, bound included.
        EXPECT_LE (deviation, blockSize) << "note " << n << " is more than one block late";
        deviationsMs.push_back (std::abs (deviation) / sampleRate * 1000.0);
    }

    const auto stats = summarise (deviationsMs);
    std::cout << "Offline onset deviation (ms): p50 " << stats.p50 << ", p99 " << stats.p99 << ", max " << stats.max
              << std::endl;
    ::testing::Test::RecordProperty ("onsetDeviationMaxMicroseconds", (int) (stats.max * 1000.0));

    project.stopPlayback();
}

} // namespace
} // namespace orvel::test::transportOnsetTest
