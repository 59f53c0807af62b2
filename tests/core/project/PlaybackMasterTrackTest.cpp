// Starting playback makes sure of the master track and its mastering chain, which renders the
// project's metronome: the clicks are measured in audio rendered through the live playback
// path on the test thread (no device), block by block, with the clock stepped at each block.

#include "core/project/ProjectTestSupport.h"
#include "core/project/playback/TransportOnsetSupport.h"
#include "engine/playback/RenderTestSupport.h"

#include "audio/OwnPluginTypes.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/Edit.h"
#include "engine/playback/EditPlaybackContext.h"
#include "engine/model/PluginList.h"
#include "engine/playback/TransportControl.h"
#include "mastering/MasteringChainPlugin.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvel::test::playbackMasterTrackTest
{
namespace
{

// Tests make their project as a local, so it is gone before the fixture members its clock reads
// from.
struct PlaybackMasterTrackTest : ::testing::Test
{
    // The project's own plug-in types must be known to the engine before a start can create the
    // mastering chain.
    PlaybackMasterTrackTest() { registerOwnPluginTypes (env.engine.getPluginManager()); }

    // With the timer thread off, the clock moves only when renderLive steps it. Its time source
    // captures this fixture and reads nowMs, so the project must not outlive the fixture.
    std::unique_ptr<OrvelProject> makeProject()
    {
        auto p = std::make_unique<OrvelProject> (env.engine);
        p->getClock().setUsesTimerThread (false);
        p->getClock().setTimeSource ([this] { return nowMs; });
        return p;
    }

    static int countTracksNamed (OrvelProject& p, const juce::String& name)
    {
        int n = 0;
        for (auto* track : p.getEdit()->getAudioTracks())
            n += track->getName() == name ? 1 : 0;
        return n;
    }

    /** Renders the edit's live playback context on this thread, as the device would, for the
        given time; the clock is stepped at the start of every block. */
    juce::AudioBuffer<float> renderLive (OrvelProject& p, double seconds)
    {
        auto& devices = env.engine.getDeviceManager();
        const double rate = devices.getSampleRate();
        const int block = devices.getBlockSize();
        auto* context = p.getEdit()->getTransport().getCurrentPlaybackContext();
        // ASSERT macros cannot be used in a function returning a value, so a missing context is
        // recorded as a failure and an empty buffer is returned.
        EXPECT_NE (context, nullptr);
        if (context == nullptr)
            return {};

        // At 48000 Hz, 2.2 seconds are 105600 samples. With blocks of 512 that makes 206 full
        // blocks and a last one of 128, which is why n is worked out per block below.
        const int total = (int) (seconds * rate);
        juce::AudioBuffer<float> out (2, total);
        out.clear();
        juce::AudioBuffer<float> scratch (2, block);
        for (int done = 0; done < total; done += block)
        {
            // Time is derived from the samples already rendered, so clock and audio cannot drift
            // apart: at 48000 Hz, sample 24000 is 500 ms after startMs. The step has to come
            // before process(), which renders the block for that time.
            nowMs = startMs + done * 1000.0 / rate;
            p.getClock().timerStep();
            const int n = std::min (block, total - done);
            // Keeps samples of the previous block out of this one.
            scratch.clear();
            context->process (scratch.getArrayOfWritePointers(), 2, n);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, done, scratch, ch, 0, n);
        }
        return out;
    }

    ProjectEngine env;
    double nowMs = 0.0, startMs = 0.0;
};

//==============================================================================
TEST_F (PlaybackMasterTrackTest, EveryStartEnsuresTheMasterTrackWithItsChainHoldingTheMetronome)
{
    struct Case
    {
        const char* what;
        std::function<void (OrvelProject&)> start;
    };
    // Three ways into playback, each of which has to prepare the master track by itself.
    const Case cases[] = {
        { "play", [] (OrvelProject& p) { p.play(); } },
        { "start at a beat", [] (OrvelProject& p) { p.playHostAligned (8.0); } },
        { "count-in", [] (OrvelProject& p) { p.playWithCountIn (4.0); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh project for each case, or the master track made by the case before would hide a
        // start that fails to make one.
        auto project = makeProject();
        ASSERT_EQ (project->getMasteringChainPlugin(), nullptr) << "a new project has no master track yet";

        c.start (*project);
        c.start (*project); // a second start finds what the first made

        EXPECT_TRUE (project->isPlaying());
        EXPECT_EQ (countTracksNamed (*project, "~Master"), 1);
        EXPECT_EQ (countTracksNamed (*project, "~BusReturn1"), 1);
        EXPECT_EQ (countTracksNamed (*project, "~BusReturn2"), 1);
        auto* chain = project->getMasteringChainPlugin();
        ASSERT_NE (chain, nullptr);
        // Compares addresses: the chain must render the project's own metronome object, so that
        // its settings reach the clicks.
        EXPECT_EQ (chain->getMetronome(), &project->getMetronome());
        EXPECT_TRUE (chain->isChainBypassed()) << "a new chain starts bypassed";
        project->stopPlayback();
    }
}

TEST_F (PlaybackMasterTrackTest, TheMetronomeClicksThroughTheMasteringChainOnEveryBeat)
{
    auto project = makeProject();
    project->setTempo (120.0);
    project->getMetronome().setEnabled (true);
    project->startPlayback();

    const double rate = env.engine.getDeviceManager().getSampleRate();
    // Beat 4 falls at 2.0 s and beat 5 would fall at 2.5 s, so 2.2 s holds exactly five clicks.
    const auto audio = renderLive (*project, 2.2);
    project->stopPlayback();

    // Beats 0 to 4 at 120 BPM: one click every half second, bar starts accented.
    const auto onsets = findOnsets (audio, 0, 1.0e-3f, (int) (0.1 * rate));
    ASSERT_EQ (onsets.size(), 5u);
    const int block = env.engine.getDeviceManager().getBlockSize();
    for (size_t beat = 0; beat < onsets.size(); ++beat)
    {
        SCOPED_TRACE (testing::Message() << "beat " << beat);
        const double ideal = (double) beat * 0.5 * rate;
        // The clock is stepped once per block, so a click may be off by up to a block.
        EXPECT_NEAR (onsets[beat], ideal, block);

        // Beats 0 and 4 open a bar of four and are accented; 1, 2 and 3 are not.
        const bool accent = beat % 4 == 0;
        // Pitch and peak are both measured over the first 20 ms of the click, well inside the half
        // second to the next one.
        const int length = (int) (0.02 * rate);
        const auto* x = audio.getReadPointer (0);
        const double frequency = engine::test::estimateFrequency (x, onsets[beat], onsets[beat] + length, rate);
        EXPECT_NEAR (frequency, accent ? Metronome::accentFrequency : Metronome::normalFrequency, 30.0);
        const float peak = audio.getMagnitude (0, onsets[beat], length);
        // Half the nominal level is the lower bound, which leaves room for the shape of the click.
        EXPECT_GT (peak, (accent ? Metronome::accentLevel : Metronome::normalLevel) * Metronome::defaultGain * 0.5f);
        EXPECT_EQ (audio.getMagnitude (1, onsets[beat], length), peak) << "both channels click";
    }
}

TEST_F (PlaybackMasterTrackTest, ACountInClicksWithTheMetronomeSwitchedOffAndStopsAtBeatZero)
{
    auto project = makeProject();
    project->setTempo (120.0);
    // The metronome must be off beforehand, or the clicks would not show that a count-in sounds
    // regardless of the switch.
    ASSERT_FALSE (project->getMetronome().isEnabled());
    // Two beats at 120 BPM last one second, so beat zero lies at the sample numbered rate in the
    // rendered audio.
    project->playWithCountIn (2.0);

    const double rate = env.engine.getDeviceManager().getSampleRate();
    const auto audio = renderLive (*project, 2.2);
    project->stopPlayback();

    // Beats -2 and -1 click; from beat 0 on the switched-off metronome is silent.
    const auto onsets = findOnsets (audio, 0, 1.0e-3f, (int) (0.1 * rate));
    ASSERT_EQ (onsets.size(), 2u);
    const int block = env.engine.getDeviceManager().getBlockSize();
    EXPECT_NEAR (onsets[0], 0.0, block);
    EXPECT_NEAR (onsets[1], 0.5 * rate, block);
    // Measures from beat zero to the end, about 1.2 s, in which two further beats would have
    // clicked.
    EXPECT_LT (audio.getMagnitude (0, (int) (1.0 * rate), audio.getNumSamples() - (int) (1.0 * rate)), 1.0e-6f);
}

} // namespace
} // namespace orvel::test::playbackMasterTrackTest
