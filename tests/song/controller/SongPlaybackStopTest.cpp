// Stopping song playback ends what Latch writing holds open at the stop's beat, then stops the
// transport.

#include "FakeControllerProject.h"
#include "song/controller/SongController.h"
#include "song/controller/SongControllerImpl.h"

#include <gtest/gtest.h>

namespace orvel::test::songPlaybackStopTest
{
using namespace orvel::song;

// Runs a controller on a fake project whose clock the test sets by hand, and records one parameter
// gesture in Latch mode. Letting go of the control leaves the write open; stopPlayback closes it
// at the clock's beat, stores it as an envelope and stops the transport.
TEST (SongPlaybackStop, StoppingClosesALatchWriteAtTheStopBeatAndStopsTheTransport)
{
    auto project = std::make_shared<FakeControllerProject>();
    project->playing = true;
    SongController controller { project };
    int modifications = 0;
    controller.onSongModified = [&modifications] { ++modifications; };

    ParameterDescriptor d;
    d.recordable = true;
    // The lane below gets this same address, which ties the reported gestures to it.
    d.address = { juce::Uuid(), "gain", juce::Uuid::null() };
    d.label = "gain";
    d.range = { 0.0f, 10.0f };
    d.kind = ParameterKind::Continuous;
    // The live value, 3 of 10, differs from the gesture's 6, so a point taken from it would be 0.3
    // and fail the check for 0.6.
    controller.getParameterRegistry().add (d)->liveGetter = [] { return 3.0f; };

    SongAutomationLane lane;
    lane.id = juce::Uuid();
    lane.address = d.address;
    controller.getDocument().automationLanes.push_back (lane);
    SongRecipe recipe;
    controller.getDocument().recipes.push_back (recipe);

    controller.setWritingTargetLane (lane.id);
    controller.setAutomationMode (AutomationRecorder::latch);
    project->clockBeat = 2.0;
    controller.getParameterRegistry().reportGesture (d.address, ParameterGesturePhase::Begin, 6.0f, ParameterChangeOrigin::UserGesture);
    project->clockBeat = 2.5;
    controller.getParameterRegistry().reportGesture (d.address, ParameterGesturePhase::End, 6.0f, ParameterChangeOrigin::UserGesture);
    ASSERT_TRUE (controller.getDocument().automationLanes.front().envelopes.empty()); // Latch holds it open

    // The envelope must reach from the gesture's start at 2 to this beat, 4 beats long, not end at
    // the release at 2.5.
    project->clockBeat = 6.0;
    controller.stopPlayback();

    const auto& envelopes = controller.getDocument().automationLanes.front().envelopes;
    ASSERT_EQ (envelopes.size(), 1u);
    EXPECT_DOUBLE_EQ (envelopes.front().startBeat, 2.0);
    EXPECT_DOUBLE_EQ (envelopes.front().lengthBeats, 4.0);
    for (const auto& p : envelopes.front().points)
        EXPECT_NEAR (p.value, 0.6f, 1.0e-6f);
    // The whole write counts as a single modification, reported once.
    EXPECT_EQ (modifications, 1);
    EXPECT_EQ (project->stops, 1);
    EXPECT_FALSE (project->playing);
    EXPECT_FALSE (controller.isStoppingPlayback());
}

} // namespace orvel::test::songPlaybackStopTest
