// Touch and Latch writing: gestures reported through the song parameter registry, on a stepped
// clock beat, write envelopes into the writing target lane and play live overrides meanwhile.

#include "FakeControllerProject.h"

#include "song/automation/SongParameterBridgeImpl.h"
#include "song/controller/SongController.h"
#include "song/controller/SongControllerImpl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvel::test::songControllerWritingTest
{
using namespace orvel::song;

namespace
{
// The fixture pairs a continuous and a discrete control with a song lane apiece and counts edits
// through onSongModified. Gestures carry plain values over 0..10 while lanes and overrides are
// normalised, so a gesture at 8.0 reads back as 0.8. Lanes and recipe are pushed straight into the
// document, so the counter still stands at 0 when a test begins.
struct SongControllerWriting : ::testing::Test
{
    SongControllerWriting()
    {
        project->playing = true;
        controller.onSongModified = [this] { ++modifications; };

        gain = addControl ("gain", ParameterKind::Continuous);
        mode = addControl ("mode", ParameterKind::Discrete);
        // The curve sits at 0.2, well below the 0.6 to 1.0 that the Touch tests hold, so a held
        // value, a glide and the curve itself give different readings.
        gainLane = addLane (gain, 0.2f);
        modeLane = addLane (mode, 0.0f);

        SongRecipe recipe;
        recipe.name = "Verse";
        document().recipes.push_back (recipe);
        // Read after the push, as the baseline against which a test measures how far a commit
        // raises the recipe's revision.
        recipeRevision = document().recipes[0].revision;
    }

    SongController::Impl& impl() { return controller.getImpl(); }
    SongDocument& document() { return controller.getDocument(); }

    /** A control of the owner with plain values 0..10 whose live value is 3. */
    ParameterAddress addControl (const juce::String& id, ParameterKind kind, bool recordable = true)
    {
        ParameterDescriptor d;
        d.recordable = recordable;
        // A default-constructed juce::Uuid is random, so the controls share one random owner and
        // differ only by id.
        d.address = { owner, id, juce::Uuid::null() };
        d.label = id;
        d.range = { 0.0f, 10.0f };
        d.kind = kind;
        // The steps lie two apart; the 6.0 and 8.0 sent to the discrete control are both among
        // them.
        if (kind == ParameterKind::Discrete)
            d.discreteValues = { 0.0f, 2.0f, 4.0f, 6.0f, 8.0f, 10.0f };
        auto binding = controller.getParameterRegistry().add (d);
        binding->liveGetter = [] { return 3.0f; };
        return d.address;
    }

    /** A song lane of the address whose curve holds a normalised value over beats 0..64. */
    juce::Uuid addLane (const ParameterAddress& address, float curve)
    {
        SongAutomationLane lane;
        lane.id = juce::Uuid();
        lane.address = address;
        AutomationEnvelope e;
        e.startBeat = 0.0;
        // 64 beats reach past the latest beat a test uses, 20.5, so there is a curve to fall back
        // to wherever a control lets go.
        e.lengthBeats = 64.0;
        AutomationPoint p;
        p.beat = 0.0;
        p.value = curve;
        e.points.push_back (p);
        lane.envelopes.push_back (e);
        document().automationLanes.push_back (lane);
        return lane.id;
    }

    /** A gesture phase at a clock beat with a plain value. */
    void gesture (const ParameterAddress& address, ParameterGesturePhase phase, double beat, float plain = 0.0f)
    {
        // The clock moves before the report because the gesture carries no beat of its own: a
        // Begin at clock beat 4.0 yields an envelope starting at 4.0. End calls leave plain at 0,
        // and the tests expect the last Begin or Update value to stand instead.
        project->clockBeat = beat;
        controller.getParameterRegistry().reportGesture (address, phase, plain, ParameterChangeOrigin::UserGesture);
    }

    void tickAt (double beat)
    {
        project->clockBeat = beat;
        // Runs the recorder step directly rather than the whole heartbeat, so no other periodic
        // work takes part.
        impl().applyRecorders();
    }

    /** The normalised live override the bridge plays for the address; none when inactive. */
    std::optional<float> override (const ParameterAddress& address)
    {
        auto& overrides = impl().parameterBridge->getImpl().overrides;
        const auto it = overrides.find (address.toKey());
        // An entry can stay in the map after its override has ended, so finding the key is not
        // enough; the active flag decides.
        if (it == overrides.end() || ! it->second->active.load())
            return std::nullopt;
        return it->second->value.load();
    }

    // The reference points into the document's vectors. Adding a lane or an envelope can move
    // them, so tests fetch the lane again after a commit.
    const SongAutomationLane& lane (const juce::Uuid& id)
    {
        for (const auto& l : document().automationLanes)
            if (l.id == id)
                return l;
        // An unknown id ends the test with an exception, which GoogleTest reports as a failure.
        throw std::runtime_error ("no lane");
    }

    std::shared_ptr<FakeControllerProject> project = std::make_shared<FakeControllerProject>();
    // Members are initialised in declaration order, so project has to stay above controller, which
    // is built from it.
    SongController controller { project };
    juce::Uuid owner;
    ParameterAddress gain, mode;
    juce::Uuid gainLane, modeLane;
    juce::int64 recipeRevision = 0;
    int modifications = 0;
};
} // namespace

//==============================================================================
TEST_F (SongControllerWriting, AGestureOnAnotherParameterThanTheTargetsWritesNothingAndPlaysNoOverride)
{
    controller.setWritingTargetLane (gainLane);
    controller.setAutomationMode (AutomationRecorder::latch);
    const auto revision = document().revision;

    gesture (mode, ParameterGesturePhase::Begin, 4.0, 8.0f);
    EXPECT_FALSE (override (mode).has_value());
    gesture (mode, ParameterGesturePhase::Update, 4.5, 6.0f);
    gesture (mode, ParameterGesturePhase::End, 5.0);
    tickAt (6.0);
    // Returning to the song is what closes a Latch recording, so anything wrongly left open would
    // be written here and show up in the counts below.
    controller.returnToSong();

    EXPECT_EQ (lane (modeLane).envelopes.size(), 1u);
    EXPECT_EQ (lane (gainLane).envelopes.size(), 1u);
    EXPECT_EQ (document().revision, revision);
    EXPECT_EQ (modifications, 0);
    EXPECT_FALSE (override (mode).has_value());
}

TEST_F (SongControllerWriting, TouchReleaseGlidesAContinuousControlToTheCurveAndADiscreteOneLetsGoAtOnce)
{
    controller.setAutomationMode (AutomationRecorder::touch);

    // Continuous: held 0.6, curve 0.2; at 120 BPM the glide lasts 0.2 beat.
    controller.setWritingTargetLane (gainLane);
    gesture (gain, ParameterGesturePhase::Begin, 4.0, 8.0f);
    // The fallback of -1 lies outside the normalised range, so a missing override fails the
    // comparison instead of passing for a low value.
    EXPECT_NEAR (override (gain).value_or (-1.0f), 0.8f, 1.0e-6f);
    gesture (gain, ParameterGesturePhase::Update, 4.5, 6.0f);
    gesture (gain, ParameterGesturePhase::End, 5.0);
    // The glide starts from the held value: at the release beat itself nothing has moved yet.
    EXPECT_NEAR (override (gain).value_or (-1.0f), 0.6f, 1.0e-6f);
    tickAt (5.1);
    // Halfway through the 0.2 beat glide, the value is midway between 0.6 and 0.2, which is 0.4.
    EXPECT_NEAR (override (gain).value_or (-1.0f), 0.4f, 1.0e-5f);
    tickAt (5.2);
    EXPECT_FALSE (override (gain).has_value());

    // At another document tempo the glide takes as long in seconds: 0.1 s at 60 BPM is 0.1 beat.
    document().tempo = 60.0;
    controller.setWritingTargetLane (gainLane);
    gesture (gain, ParameterGesturePhase::Begin, 10.0, 10.0f);
    gesture (gain, ParameterGesturePhase::End, 10.5);
    tickAt (10.55);
    // Again halfway, 0.05 of 0.1 beat after release: midway between the held 1.0 and the curve's
    // 0.2 is 0.6.
    EXPECT_NEAR (override (gain).value_or (-1.0f), 0.6f, 1.0e-5f);
    tickAt (10.6);
    EXPECT_FALSE (override (gain).has_value());

    // Discrete: the curve takes over on release.
    controller.setWritingTargetLane (modeLane);
    gesture (mode, ParameterGesturePhase::Begin, 20.0, 8.0f);
    EXPECT_TRUE (override (mode).has_value());
    gesture (mode, ParameterGesturePhase::End, 20.5);
    // No tick comes between the release and this check, so the override must end within the End
    // report itself.
    EXPECT_FALSE (override (mode).has_value());
}

TEST_F (SongControllerWriting, ATouchWriteAddsAnEnvelopeFromTheGestureBeatInOneUndoableCommit)
{
    controller.setWritingTargetLane (gainLane);
    controller.setAutomationMode (AutomationRecorder::touch);
    const auto revision = document().revision;

    gesture (gain, ParameterGesturePhase::Begin, 4.0, 8.0f);
    gesture (gain, ParameterGesturePhase::Update, 4.5, 6.0f);
    // The envelope is committed on release, so moves in mid-gesture must not yet count as an edit.
    EXPECT_EQ (modifications, 0);
    gesture (gain, ParameterGesturePhase::End, 5.0);

    const auto& envelopes = lane (gainLane).envelopes;
    ASSERT_EQ (envelopes.size(), 2u);
    const auto& written = envelopes.back();
    EXPECT_DOUBLE_EQ (written.startBeat, 4.0);
    // From Begin at beat 4.0 to End at beat 5.0.
    EXPECT_DOUBLE_EQ (written.lengthBeats, 1.0);
    ASSERT_FALSE (written.points.empty());
    EXPECT_NEAR (written.points.front().value, 0.8f, 1.0e-6f);
    EXPECT_NEAR (written.points.back().value, 0.6f, 1.0e-6f);
    EXPECT_GT (document().revision, revision);
    // The document revision need only grow, but the recipe's must rise by exactly one, which shows
    // that the whole gesture made a single commit.
    EXPECT_EQ (document().recipes[0].revision, recipeRevision + 1);
    EXPECT_EQ (modifications, 1);

    tickAt (6.0);   // nothing more to move
    EXPECT_EQ (modifications, 1);
}

TEST_F (SongControllerWriting, AnOfflineRenderSetsTheOverridesAsideWritesNothingAndGivesThemBack)
{
    controller.setWritingTargetLane (gainLane);
    controller.setAutomationMode (AutomationRecorder::latch);
    gesture (gain, ParameterGesturePhase::Begin, 4.0, 7.0f);
    // Kept as the optional itself, so the later comparison covers both presence and the exact
    // value.
    const auto held = override (gain);
    ASSERT_TRUE (held.has_value());

    // While the render runs the lane plays; gestures and the heartbeat write nothing.
    controller.beginOfflineRender();
    EXPECT_TRUE (controller.isRenderingOffline());
    EXPECT_FALSE (override (gain).has_value());
    // This value would normalise to 0.2, clearly apart from the held 0.7, so it would be noticed
    // in the written points.
    gesture (gain, ParameterGesturePhase::Update, 5.0, 2.0f);
    tickAt (6.0);
    impl().tick();
    EXPECT_FALSE (override (gain).has_value());
    EXPECT_EQ (lane (gainLane).envelopes.size(), 1u);

    controller.endOfflineRender();
    EXPECT_FALSE (controller.isRenderingOffline());
    EXPECT_EQ (override (gain), held) << "live playback gets its override back";

    // The clock is set without a tick, so returnToSong alone has to close the recording that began
    // before the render.
    project->clockBeat = 8.0;
    controller.returnToSong();
    const auto& envelopes = lane (gainLane).envelopes;
    ASSERT_EQ (envelopes.size(), 2u);
    for (const auto& point : envelopes.back().points)
        EXPECT_NEAR (point.value, 0.7f, 1.0e-6f) << "the update sent during the render was not written";
    EXPECT_EQ (modifications, 1);
}

TEST_F (SongControllerWriting, LatchKeepsWritingTheLastValueAfterReleaseUntilReturnToSong)
{
    controller.setWritingTargetLane (gainLane);
    controller.setAutomationMode (AutomationRecorder::latch);

    gesture (gain, ParameterGesturePhase::Begin, 4.0, 7.0f);
    gesture (gain, ParameterGesturePhase::End, 4.5);
    for (double beat = 5.0; beat <= 7.0; beat += 1.0)
    {
        tickAt (beat);
        EXPECT_NEAR (override (gain).value_or (-1.0f), 0.7f, 1.0e-6f);
    }
    EXPECT_EQ (lane (gainLane).envelopes.size(), 1u);   // still open
    EXPECT_EQ (modifications, 0);

    project->clockBeat = 8.0;
    controller.returnToSong();

    const auto& envelopes = lane (gainLane).envelopes;
    ASSERT_EQ (envelopes.size(), 2u);
    EXPECT_DOUBLE_EQ (envelopes.back().startBeat, 4.0);
    // The envelope runs from Begin at 4.0 to the return at 8.0, not to the release at 4.5.
    EXPECT_DOUBLE_EQ (envelopes.back().lengthBeats, 4.0);
    for (const auto& p : envelopes.back().points)
        EXPECT_NEAR (p.value, 0.7f, 1.0e-6f);
    EXPECT_EQ (modifications, 1);
    EXPECT_EQ (controller.getStatusText(), "Following song automation");
    // Unlike a Touch release, the return drops this continuous control's override with no glide.
    EXPECT_FALSE (override (gain).has_value());

    // Writing has stopped: a later tick writes nothing more.
    tickAt (12.0);
    EXPECT_EQ (lane (gainLane).envelopes.size(), 2u);
}

TEST_F (SongControllerWriting, GesturesDuringATakeOrOnUnrecordableControlsOrAtNoBeatAreIgnored)
{
    controller.setWritingTargetLane (gainLane);
    controller.setAutomationMode (AutomationRecorder::touch);

    const auto locked = addControl ("locked", ParameterKind::Continuous, false);
    const auto lockedLane = addLane (locked, 0.2f);

    // Each case breaks exactly one condition for writing and keeps the others met, so a failure
    // points to the condition named in what.
    struct Case { const char* what; bool take; bool recordable; double beat; };
    const Case cases[] = {
        { "a take records", true, true, 4.0 },
        { "the control is not recordable", false, false, 4.0 },
        { "the beat is not finite", false, true, std::numeric_limits<double>::quiet_NaN() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        impl().recordingToSong = c.take;
        const auto& address = c.recordable ? gain : locked;
        const auto& laneId = c.recordable ? gainLane : lockedLane;
        // The target follows the control under test; otherwise the gesture could be ignored merely
        // for missing the target lane.
        controller.setWritingTargetLane (laneId);

        gesture (address, ParameterGesturePhase::Begin, c.beat, 9.0f);
        gesture (address, ParameterGesturePhase::End, c.beat);
        tickAt (c.beat);

        EXPECT_EQ (lane (laneId).envelopes.size(), 1u);
        EXPECT_FALSE (override (address).has_value());
        EXPECT_EQ (modifications, 0);
        // Cleared so that the next case is not ignored on account of this one's take.
        impl().recordingToSong = false;
    }
}

} // namespace orvel::test::songControllerWritingTest
