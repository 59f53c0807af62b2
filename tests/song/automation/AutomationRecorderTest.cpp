/*
 * Checks how gestures on a control turn into automation envelopes in the read, touch and latch
 * modes, and which value is played meanwhile. A table first applies one event at a time to a fresh
 * recorder and compares its visible state; the later tests run whole passes with a release, a loop
 * back and a finish. Beats are passed in by hand, so no playback is needed. Closed envelopes
 * collect in the recorder until takeFinishedEnvelopes removes them, so each check has to take them
 * before the next pass begins.
 */
#include "song/automation/AutomationRecorder.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace automationRecorderTest
{

using orvel::song::AutomationRecorder;
using orvel::song::ParameterChangeOrigin;

namespace
{
constexpr auto user = ParameterChangeOrigin::UserGesture;

/** The recorder's state as the transition table describes it. */
struct Observed
{
    bool touching;
    // This can be true while touching is false, because latch goes on writing after the release.
    bool writing;
    std::optional<float> played;   // valueAfterRelease right after the event (curve 0, 120 BPM)
    // Counts just the envelopes closed by the event, since those left by the set-up are taken out
    // beforehand.
    size_t finishedEnvelopes;
    size_t pointsInCurrent;        // when writing
};

Observed observe (AutomationRecorder& r, double beat)
{
    // The arguments describe a continuous control over a curve at 0, so any other value played
    // comes from the recorder and not from the curve.
    const auto played = r.valueAfterRelease (false, beat, 0.0f, 120.0);
    // Taking the envelopes empties the recorder's list, so a second call to observe would report
    // 0.
    const auto finished = r.takeFinishedEnvelopes();
    return { r.isTouching(), r.isWriting(), played, finished.size(), r.isWriting() ? r.getCurrentEnvelope().points.size() : 0u };
}
} // namespace

TEST (AutomationRecorder, FollowsTheTransitionTable)
{
    using Step = std::function<void (AutomationRecorder&)>;
    // Set-up and event are kept apart so that only the effect of the event is measured. beatAfter
    // is the beat at which the played value is asked for.
    struct Row
    {
        const char* name;
        Step setUp;
        Step event;
        double beatAfter;
        Observed expected;
    };
    // The mode is captured by value because the returned function outlives this call.
    const auto inMode = [] (int mode) { return [mode] (AutomationRecorder& r) { r.setMode (mode); }; };
    const auto touched = [] (int mode) {
        return [mode] (AutomationRecorder& r)
        {
            r.setMode (mode);
            r.beginGesture (user, 1.0, 0.4f);
        };
    };
    // Leaves the recorder released but still writing, with the single point from beat 1; in latch
    // the release adds none.
    const auto latched = [] (AutomationRecorder& r)
    {
        r.setMode (AutomationRecorder::latch);
        r.beginGesture (user, 1.0, 0.4f);
        r.endGesture (2.0);
    };

    // A change on a new beat adds a point, and one on the same beat replaces it, so the count
    // stays at 1. A step back to an earlier beat closes the envelope and starts another with one
    // point. A mode change or finish closes it too and also drops the played value.
    const Row rows[] = {
        { "Read, begin", inMode (AutomationRecorder::read), [] (auto& r) { r.beginGesture (user, 1.0, 0.3f); }, 1.0, { true, false, 0.3f, 0, 0 } },
        { "Read, change", inMode (AutomationRecorder::read), [] (auto& r) { r.updateGesture (user, 1.0, 0.3f); }, 1.0, { true, false, 0.3f, 0, 0 } },
        { "Read, released", touched (AutomationRecorder::read), [] (auto& r) { r.endGesture (2.0); }, 3.0, { false, false, 0.4f, 0, 0 } },
        { "Touch, begin", inMode (AutomationRecorder::touch), [] (auto& r) { r.beginGesture (user, 1.0, 0.3f); }, 1.0, { true, true, 0.3f, 0, 1 } },
        { "Latch, change", inMode (AutomationRecorder::latch), [] (auto& r) { r.updateGesture (user, 1.0, 0.3f); }, 1.0, { true, true, 0.3f, 0, 1 } },
        { "Touch, change", touched (AutomationRecorder::touch), [] (auto& r) { r.updateGesture (user, 1.5, 0.6f); }, 1.5, { true, true, 0.6f, 0, 2 } },
        { "Touch, change on the same beat", touched (AutomationRecorder::touch), [] (auto& r) { r.updateGesture (user, 1.0, 0.6f); }, 1.0, { true, true, 0.6f, 0, 1 } },
        { "Touch, end", touched (AutomationRecorder::touch), [] (auto& r) { r.endGesture (2.0); }, 2.0, { false, false, 0.4f, 1, 0 } },
        { "Latch, end", touched (AutomationRecorder::latch), [] (auto& r) { r.endGesture (2.0); }, 2.0, { false, true, 0.4f, 0, 1 } },
        { "Latch, continue", latched, [] (auto& r) { r.continueLatch (3.0); }, 3.0, { false, true, 0.4f, 0, 2 } },
        { "Latch, touched again", latched, [] (auto& r) { r.beginGesture (user, 3.0, 0.8f); }, 3.0, { true, true, 0.8f, 0, 2 } },
        { "writing, earlier beat", touched (AutomationRecorder::touch), [] (auto& r) { r.updateGesture (user, 0.5, 0.6f); }, 0.5, { true, true, 0.6f, 1, 1 } },
        { "writing, mode change", touched (AutomationRecorder::touch), [] (auto& r) { r.setMode (AutomationRecorder::latch); }, 1.0, { false, false, std::nullopt, 1, 0 } },
        { "any, finish", latched, [] (auto& r) { r.finish (4.0); }, 4.0, { false, false, std::nullopt, 1, 0 } },
        { "not finite, ignored", inMode (AutomationRecorder::touch), [] (auto& r) { r.beginGesture (user, 1.0, std::numeric_limits<float>::quiet_NaN()); }, 1.0, { false, false, std::nullopt, 0, 0 } },
        { "origin 3, ignored", inMode (AutomationRecorder::touch), [] (auto& r) { r.updateGesture (static_cast<ParameterChangeOrigin> (3), 1.0, 0.5f); }, 1.0, { false, false, std::nullopt, 0, 0 } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        AutomationRecorder r;
        row.setUp (r);
        // Discards whatever the set-up closed, so that it is not credited to the event.
        r.takeFinishedEnvelopes();
        row.event (r);
        const auto seen = observe (r, row.beatAfter);
        EXPECT_EQ (seen.touching, row.expected.touching);
        EXPECT_EQ (seen.writing, row.expected.writing);
        // Both sides are optional, so no value at all differs from a played value of 0.
        EXPECT_EQ (seen.played, row.expected.played);
        EXPECT_EQ (seen.finishedEnvelopes, row.expected.finishedEnvelopes);
        EXPECT_EQ (seen.pointsInCurrent, row.expected.pointsInCurrent);
    }
}

TEST (AutomationRecorder, TouchReleaseGlidesBackToTheCurveForContinuousControlsOnly)
{
    AutomationRecorder r;
    r.setMode (AutomationRecorder::touch);
    r.beginGesture (user, 7.0, 1.0f);
    r.endGesture (8.0);

    // The way back to the curve takes 0.1 seconds, which is 0.2 beats at 120 BPM. Halfway, at 8.1,
    // the value lies midway between the held 1 and the curve's 0, and from 8.2 on the curve plays
    // alone.
    EXPECT_EQ (r.valueAfterRelease (false, 8.0, 0.0f, 120.0), 1.0f);
    EXPECT_NEAR (*r.valueAfterRelease (false, 8.1, 0.0f, 120.0), 0.5f, 1e-5f);
    EXPECT_FALSE (r.valueAfterRelease (false, 8.2, 0.0f, 120.0).has_value());
    EXPECT_FALSE (r.valueAfterRelease (false, 9.0, 0.0f, 120.0).has_value());
    EXPECT_NEAR (*r.valueAfterRelease (false, 8.05, 0.0f, 60.0), 0.5f, 1e-5f); // 0.1 beat at 60 BPM
    EXPECT_FALSE (r.valueAfterRelease (true, 8.0, 0.0f, 120.0).has_value());   // a toggle jumps back at once
    // A tempo of zero or infinity gives no usable glide time, so the curve takes over at once.
    EXPECT_FALSE (r.valueAfterRelease (false, 8.1, 0.0f, 0.0).has_value());
    EXPECT_FALSE (r.valueAfterRelease (false, 8.1, 0.0f, std::numeric_limits<double>::infinity()).has_value());

    const auto envelopes = r.takeFinishedEnvelopes();
    ASSERT_EQ (envelopes.size(), 1u);
    EXPECT_EQ (envelopes[0].startBeat, 7.0);
    EXPECT_EQ (envelopes[0].lengthBeats, 1.0);
    ASSERT_EQ (envelopes[0].points.size(), 2u);
    // Point beats count from the start of the envelope: the release at 8 is 8 - 7 = 1. Touch
    // writes this closing point with the value last held.
    EXPECT_EQ (envelopes[0].points[1].beat, 1.0);
    EXPECT_EQ (envelopes[0].points[1].value, 1.0f);
    EXPECT_TRUE (r.takeFinishedEnvelopes().empty());
}

TEST (AutomationRecorder, LatchKeepsWritingUntilFinish)
{
    AutomationRecorder r;
    r.setMode (AutomationRecorder::latch);
    r.beginGesture (user, 2.0, 0.6f);
    r.endGesture (3.0);
    // After the release nothing reports new values, so these calls extend the envelope with the
    // held 0.6.
    for (double beat : { 4.0, 5.0, 6.0 })
        r.continueLatch (beat);
    EXPECT_EQ (r.valueAfterRelease (false, 6.5, 0.0f, 120.0), 0.6f);
    r.finish (7.0);

    const auto envelopes = r.takeFinishedEnvelopes();
    ASSERT_EQ (envelopes.size(), 1u);
    const auto& e = envelopes[0];
    EXPECT_EQ (e.startBeat, 2.0);
    EXPECT_EQ (e.lengthBeats, 5.0);
    // The offsets count from beat 2. Offset 1 is absent because the release at beat 3 writes no
    // point in latch; the last one comes from finish at beat 7.
    const double offsets[] = { 0.0, 2.0, 3.0, 4.0, 5.0 };
    ASSERT_EQ (e.points.size(), std::size (offsets));
    for (size_t i = 0; i < e.points.size(); ++i)
    {
        EXPECT_EQ (e.points[i].beat, offsets[i]);
        EXPECT_EQ (e.points[i].value, 0.6f);
    }
    // Finishing also returns the recorder to read, so a new pass has to set its mode again.
    EXPECT_EQ (r.getMode(), AutomationRecorder::read);
    EXPECT_FALSE (r.valueAfterRelease (false, 7.0, 0.0f, 120.0).has_value());
}

TEST (AutomationRecorder, ALoopBackClosesTheEnvelopeAndOpensANewOne)
{
    AutomationRecorder r;
    r.setMode (AutomationRecorder::latch);
    r.beginGesture (user, 12.0, 0.7f);
    r.endGesture (12.0);
    r.continueLatch (16.0);
    // Beat 0 lies before the last point at 16, which is how the jump is noticed. The old envelope
    // ends at 16, and the new one starts at 0 with its own id.
    r.continueLatch (0.0);
    r.continueLatch (1.0);

    auto closed = r.takeFinishedEnvelopes();
    ASSERT_EQ (closed.size(), 1u);
    EXPECT_EQ (closed[0].startBeat, 12.0);
    EXPECT_EQ (closed[0].startBeat + closed[0].lengthBeats, 16.0);
    EXPECT_EQ (r.getCurrentEnvelope().startBeat, 0.0);
    EXPECT_EQ (r.getCurrentEnvelope().points.size(), 2u);
    EXPECT_NE (r.getCurrentEnvelope().id, closed[0].id);
}

TEST (AutomationRecorder, EdgesOfClosing)
{
    // Begin and end on one beat: the shortest envelope with one point.
    AutomationRecorder r;
    r.setMode (AutomationRecorder::touch);
    r.beginGesture (user, 3.0, 0.2f);
    r.endGesture (3.0);
    auto envelopes = r.takeFinishedEnvelopes();
    ASSERT_EQ (envelopes.size(), 1u);
    // The length is raised to a tiny positive value, so an envelope never has length zero.
    EXPECT_EQ (envelopes[0].lengthBeats, 1e-6);
    EXPECT_EQ (envelopes[0].points.size(), 1u);

    // A mode change closes at the last written point, not at the current beat.
    r.setMode (AutomationRecorder::touch);
    r.beginGesture (user, 4.0, 0.2f);
    r.updateGesture (user, 5.5, 0.9f);
    r.setMode (AutomationRecorder::read);
    envelopes = r.takeFinishedEnvelopes();
    ASSERT_EQ (envelopes.size(), 1u);
    // The last point lies at 5.5, so the length is 5.5 - 4 = 1.5.
    EXPECT_EQ (envelopes[0].lengthBeats, 1.5);
    EXPECT_FALSE (r.valueAfterRelease (false, 9.0, 0.0f, 120.0).has_value());

    // Read holds the touched value until playback starts again.
    r.beginGesture (user, 1.0, 0.35f);
    r.endGesture (1.5);
    // Beat 20 is far beyond any glide, so the value is held and not on its way back to the curve.
    EXPECT_EQ (r.valueAfterRelease (false, 20.0, 0.0f, 120.0), 0.35f);
    EXPECT_TRUE (r.takeFinishedEnvelopes().empty());
    r.resetIfReading();
    EXPECT_FALSE (r.valueAfterRelease (false, 20.0, 0.0f, 120.0).has_value());

    // Values are clamped into 0..1 before they are written.
    r.setMode (AutomationRecorder::touch);
    r.beginGesture (user, 1.0, 1.7f);
    r.updateGesture (user, 2.0, -0.5f);
    // Finishing on the beat of the last point adds no third one, which leaves the two clamped
    // values to check.
    r.finish (2.0);
    envelopes = r.takeFinishedEnvelopes();
    ASSERT_EQ (envelopes.size(), 1u);
    ASSERT_EQ (envelopes[0].points.size(), 2u);
    EXPECT_EQ (envelopes[0].points[0].value, 1.0f);
    EXPECT_EQ (envelopes[0].points[1].value, 0.0f);
}

} // namespace automationRecorderTest
