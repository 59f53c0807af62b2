/*
 * Checks a curve of breakpoints that can be edited by hand, recorded live, read at any beat and
 * saved as a tree. Edits and recordings go into one list kept in order of beat. advance moves the
 * play position by the stored tempo, and getValue reads the curve there. Recording has to be armed
 * by startRecording and finished by stopRecording, which thins the take within a tolerance. Other
 * tests cover the size limit of a take, the lock shared with the matrix and the weak references
 * held by editors.
 */
#include "composition/modulation/AutomationSource.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <thread>

namespace automationSourceTest
{

using orvel::AutomationSource;

namespace
{
// Keeps the list order, so comparing the result with an expected vector checks the sorting as well
// as the contents.
std::vector<double> beatsOf (const AutomationSource& source)
{
    std::vector<double> beats;
    for (const auto& point : source.getBreakpoints())
        beats.push_back (point.beat);
    return beats;
}

// Runs a whole take. Values offered before startRecording would be ignored, and stopRecording does
// the thinning, so the caller sees the thinned list.
void record (AutomationSource& source, const std::vector<std::pair<double, float>>& points)
{
    source.startRecording();
    for (const auto& [beat, value] : points)
        source.recordValue (beat, value);
    source.stopRecording();
}
} // namespace

TEST (AutomationSource, CurveShapesBetweenAndBeyondTheBreakpoints)
{
    struct Case
    {
        int interpolation;
        double beat;
        float expected;
    };
    // Beat 1 lies a quarter of the way along: linear gives 0.25 and smooth gives 3 * 0.0625 - 2 *
    // 0.015625 = 0.15625, while step holds the left value until the next breakpoint. Outside the
    // breakpoints the nearest end value applies.
    const Case cases[] = {
        { AutomationSource::linear, 1.0, 0.25f },  { AutomationSource::smooth, 1.0, 0.15625f },
        { AutomationSource::step, 1.0, 0.0f },     { AutomationSource::linear, -1.0, 0.0f },
        { AutomationSource::smooth, 4.0, 1.0f },   { AutomationSource::step, 9.0, 1.0f },
        { AutomationSource::linear, 2.0, 0.5f },   { AutomationSource::smooth, 2.0, 0.5f },
        { AutomationSource::step, 3.99, 0.0f },    { 7, 1.0, 1.0f }, // an unknown shape: the last value
    };
    for (const auto& c : cases)
    {
        AutomationSource automation;
        automation.addBreakpoint (0.0, 0.0f);
        automation.addBreakpoint (4.0, 1.0f);
        automation.setInterpolation (c.interpolation);
        EXPECT_FLOAT_EQ (automation.getValueAtBeat (c.beat), c.expected) << c.interpolation << " at " << c.beat;
    }

    AutomationSource empty;
    EXPECT_EQ (empty.getValueAtBeat (1.0), 0.0f);
    empty.addBreakpoint (2.0, -0.5f);
    EXPECT_EQ (empty.getValueAtBeat (-10.0), -0.5f);
    EXPECT_EQ (empty.getValueAtBeat (10.0), -0.5f);
}

TEST (AutomationSource, BreakpointsOnOneBeatMakeAJump)
{
    AutomationSource automation;
    // Equal beats stay in the order they were added, so 0.2 ends the rise before beat 2 and 0.8
    // rules from beat 2 on. At 1.999 the line from 0 to 0.2 gives 0.1999.
    automation.addBreakpoint (2.0, 0.2f);
    automation.addBreakpoint (0.0, 0.0f);
    automation.addBreakpoint (2.0, 0.8f);
    automation.addBreakpoint (4.0, 0.8f);
    EXPECT_NEAR (automation.getValueAtBeat (1.999), 0.2f, 1e-3) << "approaching the jump";
    EXPECT_FLOAT_EQ (automation.getValueAtBeat (2.0), 0.8f);
    EXPECT_FLOAT_EQ (automation.getValueAtBeat (3.0), 0.8f);
}

TEST (AutomationSource, ListEditsKeepTheListSortedAndClamped)
{
    AutomationSource automation;
    automation.addBreakpoint (3.0, 3.0f);
    automation.addBreakpoint (1.0, -2.0f);
    automation.addBreakpoint (2.0, 0.5f);
    auto points = automation.getBreakpoints();
    ASSERT_EQ (points.size(), 3u);
    EXPECT_EQ (beatsOf (automation), (std::vector<double> { 1.0, 2.0, 3.0 }));
    EXPECT_EQ (points[0].value, -1.0f);
    EXPECT_EQ (points[2].value, 1.0f);

    // Moving a point sorts it anew, so its index changes: the first point, at beat 1, becomes the
    // last one at beat 5.
    automation.moveBreakpoint (0, 5.0, 0.25f);
    EXPECT_EQ (beatsOf (automation), (std::vector<double> { 2.0, 3.0, 5.0 }));
    EXPECT_EQ (automation.getBreakpoints().back().value, 0.25f);

    // Index 3 is one past the end of three points. A NaN beat must be refused because it compares
    // false with every number and would leave the list without a defined order.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    automation.moveBreakpoint (3, 1.0, 0.0f);
    automation.moveBreakpoint (-1, 1.0, 0.0f);
    automation.moveBreakpoint (0, nan, 0.0f);
    automation.addBreakpoint (nan, 0.5f);
    automation.addBreakpoint (1.0, std::numeric_limits<float>::quiet_NaN());
    automation.removeBreakpoint (7);
    EXPECT_EQ (beatsOf (automation), (std::vector<double> { 2.0, 3.0, 5.0 })) << "refused edits change nothing";

    automation.removeBreakpoint (1);
    EXPECT_EQ (beatsOf (automation), (std::vector<double> { 2.0, 5.0 }));
    automation.clearBreakpoints();
    EXPECT_EQ (automation.getNumBreakpoints(), 0);
}

TEST (AutomationSource, StoppingARecordingThinsTheTake)
{
    const auto keeps = [] (const std::vector<double>& beats, double beat) {
        return std::find (beats.begin(), beats.end(), beat) != beats.end();
    };
    struct Case
    {
        const char* what;
        float offset;
        bool bumpSurvives;
    };
    // Ten points on a flat line, the fifth one nudged off it by the offset.
    const Case cases[] = {
        { "ten collinear points keep their ends", 0.0f, false },
        { "a point 0.03 off survives", 0.03f, true },
        { "a point 0.01 off goes", 0.01f, false },
        { "a point 0.03 below survives", -0.03f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<std::pair<double, float>> take;
        // The fifth point, i = 4, lies at beat 2, the beat that keeps looks for below; the last
        // lies at 9 * 0.5 = 4.5. Multiples of 0.5 are exact in binary, so beats can be compared
        // with ==.
        for (int i = 0; i < 10; ++i)
            take.push_back ({ i * 0.5, 0.4f + (i == 4 ? c.offset : 0.0f) });
        AutomationSource automation;
        record (automation, take);
        EXPECT_FALSE (automation.isRecording());
        const auto beats = beatsOf (automation);
        ASSERT_GE (beats.size(), 2u);
        EXPECT_EQ (beats.front(), 0.0);
        EXPECT_EQ (beats.back(), 4.5);
        EXPECT_EQ (keeps (beats, 2.0), c.bumpSurvives);
        // A surviving bump may keep neighbours too: the line from 0.4 at beat 0 to 0.43 at beat 2
        // passes beat 1.5 at 0.4225, well off the flat 0.4. So the count is checked only when the
        // bump goes.
        if (! c.bumpSurvives)
        {
            EXPECT_EQ (beats.size(), 2u);
        }
    }

    AutomationSource pair;
    record (pair, { { 0.0, 0.0f }, { 1.0, 1.0f } });
    EXPECT_EQ (beatsOf (pair), (std::vector<double> { 0.0, 1.0 })) << "two points stay";

    AutomationSource corner;
    // The line between the two ends runs along 0, so the peak at beat 2 is 1 away from it and must
    // stay. Beats 1 and 3 lie exactly on the lines to that peak.
    record (corner, { { 0, 0.0f }, { 1, 0.5f }, { 2, 1.0f }, { 3, 0.5f }, { 4, 0.0f } });
    EXPECT_EQ (beatsOf (corner), (std::vector<double> { 0, 2, 4 })) << "a corner survives, straight runs go";
}

TEST (AutomationSource, RecordingInsertsInPlaceAndOnlyWhileArmed)
{
    AutomationSource automation;
    automation.recordValue (1.0, 0.5f);
    EXPECT_EQ (automation.getNumBreakpoints(), 0) << "not armed";

    automation.addBreakpoint (2.0, 0.0f);
    automation.startRecording();
    // Unlike addBreakpoint, which limits values to -1..1, recording keeps 5 as it is. Beats may
    // arrive out of order: 3 and then 1 are sorted around the existing 2. The NaN beat and the
    // infinite value are refused.
    automation.recordValue (3.0, 5.0f);
    automation.recordValue (1.0, 0.5f);
    automation.recordValue (std::numeric_limits<double>::quiet_NaN(), 0.5f);
    automation.recordValue (4.0, std::numeric_limits<float>::infinity());
    EXPECT_EQ (beatsOf (automation), (std::vector<double> { 1.0, 2.0, 3.0 }));
    EXPECT_EQ (automation.getBreakpoints().back().value, 5.0f) << "recorded values are not clamped";
}

TEST (AutomationSource, ATakeStopsAtItsLimitWithoutAllocating)
{
    // Ten million points, one per clock step: the take keeps what fits in the room reserved when
    // recording started, stops itself there and never grows the list on the recording thread.
    AutomationSource automation;
    // This earlier point is why the list holds 1 + limit entries: the limit counts the recorded
    // points alone.
    automation.addBreakpoint (-1.0, 0.0f);
    automation.startRecording();

    constexpr int offered = 10'000'000;
    constexpr int limit = AutomationSource::recordingReserve;
    orvel::test::ScopedRealtimeCheck check;
    for (int i = 0; i < offered; ++i)
        automation.recordValue (i * 0.001, (float) ((i / 7) % 2));
    // Ends the counting before the checks, since getBreakpoints and the test macros may allocate
    // themselves.
    check.stop();
    if (orvel::test::ScopedRealtimeCheck::heapCallsAreCounted())
    {
        EXPECT_EQ (check.allocations(), 0u);
    }

    EXPECT_FALSE (automation.isRecording());
    EXPECT_TRUE (automation.takeReachedLimit());
    const auto points = automation.getBreakpoints();
    ASSERT_EQ ((int) points.size(), 1 + limit);
    EXPECT_EQ (points.back().beat, (limit - 1) * 0.001);

    // Finishing the take thins it and clears the report; the next take starts afresh.
    automation.stopRecording();
    EXPECT_FALSE (automation.takeReachedLimit());
    EXPECT_LE (automation.getNumBreakpoints(), 1 + limit);
    EXPECT_EQ (automation.getBreakpoints().back().beat, (limit - 1) * 0.001);
    automation.startRecording();
    EXPECT_TRUE (automation.isRecording());
    // Lies later than every point kept so far, so finding it at the back shows that the new take
    // accepts values.
    automation.recordValue (offered * 0.001, 1.0f);
    EXPECT_EQ (automation.getBreakpoints().back().beat, offered * 0.001);
    EXPECT_TRUE (AutomationSource::takeLimitMessage().contains (juce::String (limit)));
}

TEST (AutomationSource, ALongTakeSimplifiesWithoutDeepRecursion)
{
    // Noise keeps most points and a slow wave few; either way every point that goes lies within
    // the tolerance of the line between the kept points around it, and the ends stay.
    constexpr int numPoints = 100000;
    constexpr float tolerance = AutomationSource::recordingTolerance;
    juce::Random random (1234);
    std::vector<std::pair<double, float>> noise, wave;
    for (int i = 0; i < numPoints; ++i)
    {
        noise.push_back ({ i * 0.01, random.nextFloat() });
        wave.push_back ({ i * 0.01, (float) std::sin (i * 0.0005) });
    }

    for (const auto* take : { &noise, &wave })
    {
        AutomationSource automation;
        record (automation, *take);
        const auto kept = automation.getBreakpoints();
        ASSERT_GE (kept.size(), 2u);
        EXPECT_EQ (kept.front().beat, take->front().first);
        EXPECT_EQ (kept.back().beat, take->back().first);
        if (take == &noise)
        {
            EXPECT_GT (kept.size(), (size_t) numPoints / 2);
        }
        else
        {
            EXPECT_LT (kept.size(), (size_t) numPoints / 100);
        }

        // next is the kept point expected to come up in the take. Kept points have their exact
        // beats, so equality finds them; a point that does not match was dropped and lies between
        // kept[next - 1] and kept[next].
        size_t next = 0;
        for (const auto& [beat, value] : *take)
        {
            if (next < kept.size() && kept[next].beat == beat)
            {
                EXPECT_EQ (kept[next].value, value);
                ++next;
                continue;
            }
            ASSERT_GT (next, 0u);
            ASSERT_LT (next, kept.size());
            const auto& a = kept[next - 1];
            const auto& b = kept[next];
            const double dx = b.beat - a.beat, dy = (double) b.value - a.value;
            // Perpendicular distance from the dropped point to the line through a and b. With a at
            // (0, 0), b at (2, 0) and the point at (1, 0.5) it is |0 + 0.5 * 2| / 2 = 0.5. The
            // length cannot be zero because the beats of these takes rise.
            const double distance = std::abs ((a.beat - beat) * dy - ((double) a.value - value) * dx)
                                    / std::sqrt (dx * dx + dy * dy);
            ASSERT_LE (distance, tolerance + 1e-6) << "dropped point at beat " << beat;
        }
        EXPECT_EQ (next, kept.size()) << "the kept points are a subsequence of the take";
    }
}

TEST (AutomationSource, PositionRunsAtTheStoredTempo)
{
    struct Case
    {
        double tempo, seconds, expected;
    };
    // At 120 beats a minute, 0.5 s is 0.5 * 120 / 60 = 1 beat. A tempo of zero or below leaves the
    // position where it was.
    const Case cases[] = { { 120.0, 0.5, 1.0 }, { 60.0, 0.5, 0.5 }, { 0.0, 0.5, 0.0 }, { -120.0, 0.5, 0.0 } };
    for (const auto& c : cases)
    {
        AutomationSource automation;
        automation.syncToTransport (0.0, c.tempo);
        automation.tempo = 999.0; // the matrix's tempo is not read by advance
        automation.advance (c.seconds);
        EXPECT_DOUBLE_EQ (automation.getPosition(), c.expected) << c.tempo;
    }

    AutomationSource automation;
    automation.addBreakpoint (0.0, 0.0f);
    automation.addBreakpoint (4.0, 1.0f);
    automation.syncToTransport (1.0, 120.0);
    automation.advance (0.5);
    EXPECT_FLOAT_EQ (automation.getValue(), 0.5f);
    automation.reset();
    EXPECT_EQ (automation.getValue(), 0.0f);
}

TEST (AutomationSource, SavedTreesRoundTripAndBadBeatsReadAsZero)
{
    AutomationSource automation;
    automation.addBreakpoint (1.0, 0.5f);
    automation.addBreakpoint (3.0, -0.25f);
    automation.setInterpolation (AutomationSource::smooth);
    const auto tree = automation.toValueTree();
    EXPECT_EQ (tree["sourceType"].toString(), "Automation");
    ASSERT_EQ (tree.getChildWithName ("Breakpoints").getNumChildren(), 2);

    AutomationSource restored;
    restored.fromValueTree (tree);
    EXPECT_EQ (restored.getInterpolation(), AutomationSource::smooth);
    EXPECT_EQ (beatsOf (restored), (std::vector<double> { 1.0, 3.0 }));
    EXPECT_EQ (restored.getBreakpoints()[1].value, -0.25f);

    // Children of any type, out of order, unclamped, one with a beat that is not a number.
    juce::ValueTree saved ("ModSource");
    juce::ValueTree list ("Breakpoints");
    // The text "nan" and the missing beat both read as 0, so two points share beat 0 and the
    // sorted beats are 0, 0, 2, 5. The entry with beat 5 comes last and keeps its value 2.
    const std::pair<juce::var, double> rows[] = { { 5.0, 2.0 }, { "nan", 0.5 }, { 2.0, -3.0 }, { juce::var(), 0.1 } };
    for (const auto& [beat, value] : rows)
    {
        juce::ValueTree child ("Other");
        if (! beat.isVoid())
            child.setProperty ("beat", beat, nullptr);
        child.setProperty ("value", value, nullptr);
        list.appendChild (child, nullptr);
    }
    saved.appendChild (list, nullptr);
    restored.fromValueTree (saved);
    EXPECT_EQ (restored.getInterpolation(), AutomationSource::linear);
    EXPECT_EQ (beatsOf (restored), (std::vector<double> { 0.0, 0.0, 2.0, 5.0 }));
    EXPECT_EQ (restored.getBreakpoints()[3].value, 2.0f) << "values from a tree are not clamped";

    restored.fromValueTree (juce::ValueTree ("ModSource"));
    EXPECT_EQ (restored.getNumBreakpoints(), 0);
    EXPECT_TRUE (restored.getModulatableSourceParams().empty());
}

TEST (AutomationSource, EditorsSeeTheSourceGo)
{
    auto automation = std::make_unique<AutomationSource>();
    juce::WeakReference<AutomationSource> editorView (automation.get());
    EXPECT_EQ (editorView.get(), automation.get());
    // This reset belongs to the unique_ptr: it destroys the source, unlike the reset of
    // AutomationSource itself.
    automation.reset();
    EXPECT_EQ (editorView.get(), nullptr);
}

TEST (AutomationSource, ListEditsWaitForTheMatrixLock)
{
    juce::SpinLock matrixLock;
    AutomationSource automation;
    automation.setMatrixLock (&matrixLock);
    std::atomic<bool> added { false };
    matrixLock.enter();
    std::thread message ([&] {
        automation.addBreakpoint (1.0, 0.5f);
        added = true;
    });
    juce::Thread::sleep (30);
    EXPECT_FALSE (added.load());
    // Has to be released before the join, or the thread would wait for the lock forever. The 30 ms
    // pause gave it the chance to add too early.
    matrixLock.exit();
    message.join();
    EXPECT_TRUE (added.load());
    EXPECT_EQ (automation.getNumBreakpoints(), 1);
}

} // namespace automationSourceTest
