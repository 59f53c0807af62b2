// A gesture on the mastering editor's true peak ceiling, recorded as song automation through the
// mixer's mastering panel, played back in an offline render: the master's true peak follows the
// recorded ceiling.

#include "mastering/ChainTestSupport.h"
#include "song/automation/SongPlaybackTestSupport.h"

#include "mastering/MasteringChainPlugin.h"
#include "mastering/editor/MasteringEditor.h"
#include "song/automation/AutomationRecorder.h"
#include "song/controller/SongController.h"
#include "ui/mixer/MasteringChainPanel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvel::test::masteringAutomationRenderTest
{

using namespace orvel::song;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 64;

double truePeakFrom (const juce::AudioBuffer<float>& out, int from)
{
    double peak = 0.0;
    for (int ch = 0; ch < 2; ++ch)
    {
        const std::vector<float> x (out.getReadPointer (ch) + from, out.getReadPointer (ch) + out.getNumSamples());
        peak = std::max (peak, mastering::test::truePeak4x (x, rate));
    }
    return peak;
}

struct MasteringAutomationRender : songPlayback::SongPlaybackTest
{
};
} // namespace

TEST_F (MasteringAutomationRender, ARecordedCeilingGesturePlaysBackAsTheMastersTruePeak)
{
    auto* chain = hotMasteringChain();
    ASSERT_NE (chain, nullptr);

    auto& impl = bridge.getImpl();
    impl.registerMixer (*mixer);
    const ParameterAddress ceilingAddress { mixer->getId(), "mastering:maximizer.ceilingDb", juce::Uuid::null() };
    auto ceiling = registry.findBinding (ceilingAddress);
    ASSERT_NE (ceiling, nullptr);

    // The panel reports to the project's song registry; a Touch recorder writes what reaches it.
    MasteringChainPanel panel;
    panel.setProject (project.get());
    panel.setAutomationOwnerId (mixer->getId());
    panel.setPlugin (chain);
    AutomationRecorder recorder;
    recorder.setMode (AutomationRecorder::touch);
    double beat = 0.0;
    int reported = 0;
    auto& projectRegistry = project->getSongController().getParameterRegistry();
    projectRegistry.onGesture = [&] (const ParameterAddress& a, ParameterGesturePhase phase, float plain, ParameterChangeOrigin origin)
    {
        ASSERT_EQ (a, ceilingAddress);
        ++reported;
        const float normalised = ceiling->descriptor.toNormalised (plain);
        if (phase == ParameterGesturePhase::Begin)
            recorder.beginGesture (origin, beat, normalised);
        else if (phase == ParameterGesturePhase::Update)
            recorder.updateGesture (origin, beat, normalised);
        else
            recorder.endGesture (beat);
    };

    // The musician pulls the ceiling from -1 to -6 dB at the start and holds it for 8 beats.
    using Phase = mastering::MasteringEditor::AutomationGesturePhase;
    auto& gesture = panel.getEditor().onAutomationGesture;
    ASSERT_NE (gesture, nullptr);
    gesture ("maximizer.ceilingDb", Phase::begin, -1.0f);
    gesture ("maximizer.ceilingDb", Phase::change, -6.0f);
    beat = 8.0;
    gesture ("maximizer.ceilingDb", Phase::change, -6.0f);
    gesture ("maximizer.ceilingDb", Phase::end, -6.0f);
    projectRegistry.onGesture = nullptr;
    ASSERT_EQ (reported, 4);
    auto envelopes = recorder.takeFinishedEnvelopes();
    ASSERT_EQ (envelopes.size(), 1u);

    auto plan = std::make_shared<ParameterRuntimePlan>();
    ParameterRuntimePlan::Entry entry;
    entry.binding = ceiling;
    entry.baseValue = -1.0f;
    entry.songEnvelopes = std::move (envelopes);
    plan->entries.push_back (std::move (entry));
    const auto& tracks = impl.automationTracks.at (ceilingAddress.toKey());
    ASSERT_EQ (tracks.front().get(), project->getMasterTrack());
    ASSERT_NE (impl.installPlan (*tracks.front(), plan, true), nullptr);

    // The master volume comes before the chain: the ceiling holds in what leaves the program.
    const auto out = renderPlaying (*project, nowMs, 2.0, rate, blockSize);   // 4 beats at 120 BPM
    const double peakDb = juce::Decibels::gainToDecibels (truePeakFrom (out, (int) (0.5 * rate)));
    EXPECT_LT (peakDb, -6.0 + 0.3) << "held at the recorded ceiling";
    EXPECT_GT (peakDb, -6.0 - 1.5) << "and driven up to it";
    impl.uninstall();
    panel.setPlugin (nullptr);
}

} // namespace orvel::test::masteringAutomationRenderTest
