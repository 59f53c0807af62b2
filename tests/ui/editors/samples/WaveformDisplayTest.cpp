/*
 * Plays mouse and wheel events into a waveform display on the desktop and checks the marker fields
 * left on the node, the zoom state and the drawn pixels. Presses in the top ruler row act on the
 * loop, presses further down on the trim; a drag writes to the node as it moves, and the release
 * snaps to a zero crossing. An end stored as -1 means the end of the audio. The fixtures share
 * their numbers: eight beats over 800 px and 40000 samples give 100 px and 5000 samples a beat.
 */
#include "TestSupport.h"
#include "composition/nodes/samples/Waveform.h"
#include "support/SyntheticInput.h"
#include "ui/editors/samples/WaveformDisplay.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace orvel::test::waveformDisplayTest
{
namespace
{

/** An 8-beat node (4 s at 10 kHz) of a 93 Hz sine written by sox: its zero crossings fall between
    quarter beats, so a snap on release moves a marker. */
struct SineNode
{
    // Leaves ok false when sox is missing, fails or takes over 30 s; each test asserts it before
    // showing the display.
    SineNode()
    {
        const auto file = folder / "sine.wav";
        juce::ChildProcess sox;   // found on PATH
        ok = sox.start (juce::StringArray { "sox", "-n", "-r", "10000", "-c", "1", "-b", "16", file.getFullPathName(),
                                            "synth", "4", "sine", "93" })
             && sox.waitForProcessToFinish (30000) && sox.getExitCode() == 0 && file.existsAsFile();
        node.wavesFolder = (folder / "waves").getFullPathName();
        if (ok)
            node.loadAudioFile (file);
    }

    // Declared first so that it outlives the node, whose waves folder lies inside it.
    TempFolder folder;
    Waveform node;
    bool ok = false;
};

/** A display on the desktop, 802 x 200: its frame is 800 px wide from x 1, so beat b of an
    8-beat node lies at x = 1 + 100 b. */
struct ShownDisplay
{
    explicit ShownDisplay (Waveform* node)
    {
        display.setBounds (50, 50, 802, 200);
        display.setWaveform (node);
        display.onMarkersChanged = [this] { ++markerReports; };
        display.onTrimChanged = [this] { ++trimReports; };
        tolerateXErrors();
        display.addToDesktop (0);
        display.setVisible (true);
        pumpUiMessages (20);
    }

    ~ShownDisplay()
    {
        juce::ModifierKeys::currentModifiers = {};
        display.removeFromDesktop();
    }

    // Holds only at zoom 1 without scroll: beat 4 is at x 401, the middle of the frame.
    static float xOf (double beat) { return 1.0f + 100.0f * (float) beat; }

    /** Presses at one point, drags through the others and releases at the last. */
    void drag (std::initializer_list<juce::Point<float>> points)
    {
        startNewClickSequence();
        const auto held = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        auto last = *points.begin();
        // A move without buttons comes first, so the pointer is already at the spot when the press
        // arrives.
        sendMouseEvent (display, last, {});
        sendMouseEvent (display, last, held);
        // The first point is sent again as a drag that goes nowhere, so a list of one point is a
        // plain click.
        for (auto p : points)
            sendMouseEvent (display, last = p, held);
        sendMouseEvent (display, last, {});
    }

    void wheel (juce::Point<float> p, float deltaY, juce::ModifierKeys mods)
    {
        auto* peer = display.getPeer();
        ASSERT_NE (peer, nullptr);
        // The wheel call takes no modifiers of its own; JUCE reads them from this static state,
        // which is cleared again below.
        juce::ModifierKeys::currentModifiers = mods;
        juce::MouseWheelDetails details { 0.0f, deltaY, false, false, false };
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse,
                                peer->globalToLocal (display.localPointToGlobal (p)),
                                juce::Time::currentTimeMillis() + syntheticMouseClockLead(), details);
        juce::ModifierKeys::currentModifiers = {};
    }

    WaveformDisplay display;
    int markerReports = 0, trimReports = 0;
};

// Reads the sample at the beat and the one after it: beat 3.25 of 8 in 40000 samples is sample
// 16250. True if the first is exactly zero or just one of the two is negative; false if the file
// cannot be opened.
bool crossesZeroAt (const juce::File& file, double beat, double beats)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return false;
    const auto i = (juce::int64) std::trunc (beat / beats * (double) reader->lengthInSamples);
    juce::AudioBuffer<float> b (1, 2);
    reader->read (&b, 0, 2, i, true, false);
    const float a = b.getSample (0, 0), c = b.getSample (0, 1);
    return a == 0.0f || (a < 0.0f) != (c < 0.0f);
}

TEST (WaveformDisplay, ARulerClickMakesAOneBeatLoopWhoseEndIsDraggedAndSnappedToACrossing)
{
    ASSERT_TRUE (displayAvailable());
    SineNode s;
    ASSERT_TRUE (s.ok) << "sox could not write the test sine";
    ASSERT_DOUBLE_EQ (s.node.sample.length.load(), 8.0);
    ShownDisplay d (&s.node);

    // Press at beat 2.6: the loop 2.5..3.5, its end then dragged to 3.3 (3.25 while dragging).
    startNewClickSequence();
    const auto held = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    sendMouseEvent (d.display, { d.xOf (2.6), 5.0f }, {});
    sendMouseEvent (d.display, { d.xOf (2.6), 5.0f }, held);
    // The press goes to the quarter-beat grid, 2.6 to 2.5, and the loop gets one beat. The end is
    // left grabbed, so the same gesture goes on to size the loop.
    EXPECT_DOUBLE_EQ (s.node.loopStart.load(), 2.5);
    EXPECT_DOUBLE_EQ (s.node.loopEnd.load(), 3.5);
    EXPECT_EQ (d.display.getDragMode(), WaveformDisplay::DragMode::loopEnd);
    sendMouseEvent (d.display, { d.xOf (3.3), 5.0f }, held);
    EXPECT_DOUBLE_EQ (s.node.loopEnd.load(), 3.25);
    sendMouseEvent (d.display, { d.xOf (3.3), 5.0f }, {});

    const double end = s.node.loopEnd.load();
    EXPECT_NE (end, 3.25) << "the release snaps to a crossing";
    // The snap may move a marker by up to 1024 samples, which at 5000 samples a beat is 0.2048
    // beats.
    EXPECT_NEAR (end, 3.25, 1024.0 / 5000.0);
    EXPECT_TRUE (crossesZeroAt (s.node.sample.storedFile, end, 8.0));
    // Only the dragged end snaps. With 93 crossings a beat, 2.5 lies halfway between two of them
    // (232.5), so a snapped start would show here.
    EXPECT_DOUBLE_EQ (s.node.loopStart.load(), 2.5);
    EXPECT_EQ (d.markerReports, 1);
    EXPECT_EQ (d.trimReports, 0);

    // With a loop set, a click on the empty ruler changes nothing.
    d.drag ({ { d.xOf (6.0), 5.0f } });
    EXPECT_DOUBLE_EQ (s.node.loopStart.load(), 2.5);
    EXPECT_DOUBLE_EQ (s.node.loopEnd.load(), end);
}

TEST (WaveformDisplay, MarkerDragsKeepTheirLimitsAndAnEndNearTheLengthStoresToTheEnd)
{
    ASSERT_TRUE (displayAvailable());
    SineNode s;
    ASSERT_TRUE (s.ok);
    ShownDisplay d (&s.node);

    struct Case
    {
        const char* what;
        double sampleStart, sampleEnd, loopStart, loopEnd;
        double pressBeat, dragBeat;
        bool inRuler;
        double expectSampleStart, expectSampleEnd, expectLoopStart, expectLoopEnd;
        int trimReports;
    };
    // 7.995 is beyond 8 - 0.01, so it is stored as -1; 0.5 would pass the loop start, so the end
    // stops at 2 + 0.25. A trim marker dragged past a loop marker carries it along: the trim end
    // at 5 brings the loop end from 6.5 to 5.
    const Case cases[] = {
        { "loop end past length - 0.01", 0, -1, 2, 3, 3, 7.995, true, 0, -1, 2, -1, 0 },
        { "loop end held 0.25 after its start", 0, -1, 2, 3, 3, 0.5, true, 0, -1, 2, 2.25, 0 },
        { "loop start held inside the trim", 1, -1, 2, 3, 2, 0.0, true, 1, -1, 1, 3, 0 },
        { "trim end to the end", 0, 6, 0, -1, 6, 7.999, false, 0, -1, 0, -1, 1 },
        { "trim end pulls the loop end in", 0, 7, 0, 6.5, 7, 5.0, false, 0, 5, 0, 5, 1 },
        { "trim start pushes the loop start", 1, -1, 1.5, -1, 1, 3.0, false, 3, -1, 3, -1, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        s.node.sampleStart = c.sampleStart;
        s.node.sampleEnd = c.sampleEnd;
        s.node.loopStart = c.loopStart;
        s.node.loopEnd = c.loopEnd;
        // The counter runs on through all cases, so each one compares only its own increase.
        const int trimBefore = d.trimReports;
        const float y = c.inRuler ? 5.0f : 100.0f;
        d.drag ({ { d.xOf (c.pressBeat), y }, { d.xOf (c.dragBeat), y } });
        // Released markers move to a crossing within 1024 samples (0.2 beats); -1 stays.
        const auto near = [] (double actual, double expected)
        {
            return expected < 0.0 ? actual == expected : std::abs (actual - expected) <= 1024.0 / 5000.0;
        };
        EXPECT_TRUE (near (s.node.sampleStart.load(), c.expectSampleStart)) << s.node.sampleStart.load();
        EXPECT_TRUE (near (s.node.sampleEnd.load(), c.expectSampleEnd)) << s.node.sampleEnd.load();
        EXPECT_TRUE (near (s.node.loopStart.load(), c.expectLoopStart)) << s.node.loopStart.load();
        EXPECT_TRUE (near (s.node.loopEnd.load(), c.expectLoopEnd)) << s.node.loopEnd.load();
        // Checked apart from the tolerance: two markers each within 0.2048 beats of their place
        // could still be in the wrong order.
        EXPECT_GE (s.node.loopStart.load(), s.node.sampleStart.load());
        EXPECT_EQ (d.trimReports - trimBefore, c.trimReports);
    }

    // An untrimmed start (0) and end (-1) cannot be grabbed.
    s.node.sampleStart = 0.0;
    s.node.sampleEnd = -1.0;
    // The presses land 2 px inside the frame's edges, at x 3 and x 799, right beside where the
    // markers would be.
    d.drag ({ { d.xOf (0.0) + 2.0f, 100.0f }, { d.xOf (3.0), 100.0f } });
    d.drag ({ { d.xOf (8.0) - 2.0f, 100.0f }, { d.xOf (3.0), 100.0f } });
    EXPECT_EQ (s.node.sampleStart.load(), 0.0);
    EXPECT_EQ (s.node.sampleEnd.load(), -1.0);
}

TEST (WaveformDisplay, CtrlWheelZoomsAroundThePointerAndTheViewStaysInItsLimits)
{
    ASSERT_TRUE (displayAvailable());
    SineNode s;
    ASSERT_TRUE (s.ok);
    ShownDisplay d (&s.node);
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);

    // One unit multiplies the zoom by 1.3, so the view shrinks from 8 to about 6.15 beats, and the
    // scroll shifts to hold beat 2 at x 201.
    d.wheel ({ d.xOf (2.0), 100.0f }, 1.0f, ctrl);
    EXPECT_NEAR (d.display.getZoom(), 1.3f, 1.0e-6);
    EXPECT_NEAR (d.display.xToBeat (d.xOf (2.0)), 2.0, 1.0e-9) << "the beat under the pointer stays";
    EXPECT_EQ (d.display.zoomStrip.scrollBar.getMaximumRangeLimit(), 8.0);
    EXPECT_NEAR (d.display.zoomStrip.scrollBar.getCurrentRangeSize(), 8.0 / 1.3, 1.0e-6);

    // From 1.3, thirteen further steps would already pass 32; thirty show that the limit holds.
    for (int i = 0; i < 30; ++i)
        d.wheel ({ d.xOf (7.5), 100.0f }, 1.0f, ctrl);
    EXPECT_EQ (d.display.getZoom(), 32.0f);
    // At zoom 32 the view is 0.25 beats wide, so it can start no later than beat 7.75.
    const double maxScroll = 8.0 - 8.0 / 32.0;
    EXPECT_LE (d.display.getScroll(), maxScroll + 1.0e-12);

    // A plain wheel scrolls by 15 % of the view per unit, within 0..T - V.
    for (float delta : { -1000.0f, 1000.0f })
    {
        // A unit is 15 % of 0.25, or 0.0375 beats, so 1000 units ask for 37.5 beats and run into
        // the limit. A negative delta scrolls towards the end.
        d.wheel ({ d.xOf (4.0), 100.0f }, delta, {});
        EXPECT_DOUBLE_EQ (d.display.getScroll(), delta < 0.0f ? maxScroll : 0.0);
        EXPECT_DOUBLE_EQ (d.display.zoomStrip.scrollBar.getCurrentRangeStart(), d.display.getScroll());
    }

    for (int i = 0; i < 30; ++i)
        d.wheel ({ d.xOf (1.0), 100.0f }, -1.0f, ctrl);
    EXPECT_EQ (d.display.getZoom(), 1.0f);
    EXPECT_EQ (d.display.getScroll(), 0.0);

    // The strip's buttons zoom around the middle.
    clickComponent (d.display.zoomStrip.zoomInButton);
    // The button's step is 1.25, not the wheel's 1.3, and x 401 is the frame's middle, beat 4.
    EXPECT_NEAR (d.display.getZoom(), 1.25f, 1.0e-6);
    EXPECT_NEAR (d.display.xToBeat (401.0f), 4.0, 1.0e-9);
}

TEST (WaveformDisplay, ANodeWithoutLengthOrMarkersThatAreNotNumbersIgnoresPressesAndDrawsNoMarkers)
{
    ASSERT_TRUE (displayAvailable());
    SineNode s;
    ASSERT_TRUE (s.ok);
    ShownDisplay d (&s.node);

    for (double length : { 0.0, -2.0 })
    {
        SCOPED_TRACE (length);
        s.node.sample.length = length;
        // Set again so that the display takes up the length just written to the node; without a
        // usable one it falls back to 4 beats.
        d.display.setWaveform (&s.node);
        EXPECT_EQ (d.display.getTotalBeats(), 4.0);
        d.drag ({ { 200.0f, 5.0f }, { 400.0f, 5.0f } });
        EXPECT_EQ (d.display.getDragMode(), WaveformDisplay::DragMode::none);
        EXPECT_EQ (s.node.loopStart.load(), 0.0);
        EXPECT_EQ (s.node.loopEnd.load(), -1.0);
        EXPECT_EQ (d.markerReports, 0);
    }

    // No ruler drawn without a length, and none for markers that are not numbers: the ruler row
    // keeps the frame's colour.
    const auto frameColour = ThemePalette::getBackgroundColour().darker (0.2f);
    s.node.sample.length = 8.0;
    // NaN compares false with <, > and ==, so a plain range check can let it through to the
    // drawing arithmetic.
    s.node.loopEnd = std::numeric_limits<double>::quiet_NaN();
    d.display.setWaveform (&s.node);
    auto image = renderComponent (d.display);
    EXPECT_TRUE (pixelNear (image, 600, 6, over (drawingBackground(), frameColour)));
    s.node.loopEnd = -1.0;
    image = renderComponent (d.display);
    EXPECT_FALSE (pixelNear (image, 600, 6, over (drawingBackground(), frameColour))) << "a valid node draws its ruler";

    // A huge loop start from a document leaves the ruler bare: no band, no handle, no line.
    s.node.loopStart = 1.0e6;
    const auto bare = over (drawingBackground(), ThemePalette::getSurfaceColour().darker (0.3f));
    image = renderComponent (d.display);
    // The columns at the edges would catch a marker that was clamped into view instead of left
    // out.
    for (int x : { 2, 400, 798, 800 })
        EXPECT_TRUE (pixelNear (image, x, 6, bare)) << x;
    // Back at 0 with the end at -1, the loop covers the whole audio and its band tints the row,
    // which shows that the check for a bare ruler can fail.
    s.node.loopStart = 0.0;
    image = renderComponent (d.display);
    EXPECT_FALSE (pixelNear (image, 400, 6, bare)) << "the whole-audio loop band";
}

TEST (WaveformDisplay, LanePlayheadsFollowTheClockAndAPositionOfZeroShowsNone)
{
    ASSERT_TRUE (displayAvailable());
    SineNode s;
    ASSERT_TRUE (s.ok);
    ShownDisplay d (&s.node);
    // Rendered before the test enables a lane, so it serves as the picture without playheads.
    const auto without = renderComponent (d.display);

    s.node.getLane (0).position = 4.0;    // the middle: x 401
    s.node.getLane (1).position = 0.0;    // at x 1, but shows no playhead
    s.node.getLane (0).enabled = true;
    s.node.getLane (1).enabled = true;
    const auto end = juce::Time::getMillisecondCounterHiRes() + 2000.0;
    juce::Image with;
    do
    {
        // Pumps messages until column 401 changes, for 2 s at most. Nothing ticks the node, so the
        // playhead stays at beat 4 meanwhile.
        pumpUiMessages (40);
        with = renderComponent (d.display);
    } while (with.getPixelAt (401, 120) == without.getPixelAt (401, 120) && juce::Time::getMillisecondCounterHiRes() < end);

    // Worked out from the earlier pixel: the lane's colour at 80 % over whatever was already drawn
    // there.
    const auto white = over (without.getPixelAt (401, 120), WaveformDisplay::getLaneColour (0).withAlpha (0.8f));
    EXPECT_TRUE (pixelNear (with, 401, 120, white));
    // Lane 2's playhead would lie around x 1; the other columns show that nothing else in the row
    // changed.
    for (int x : { 0, 1, 2, 300, 600 })
        EXPECT_EQ (with.getPixelAt (x, 120), without.getPixelAt (x, 120)) << x;
    saveScreenshot (d.display, "waveform-display");
}

TEST (WaveformDisplay, MarkerDragsWhileTheClockTicksTheNodeStayInRange)
{
    ASSERT_TRUE (displayAvailable());
    SineNode s;
    ASSERT_TRUE (s.ok);
    ShownDisplay d (&s.node);
    s.node.getLane (0).enabled = true;

    std::atomic<bool> running { true };
    std::atomic<int> ticks { 0 };
    // Ticks without pause on a second thread, so that position updates overlap with the marker
    // writes of the drags below.
    std::thread clock ([&]
    {
        while (running.load())
        {
            s.node.tick (0.01);
            ++ticks;
            const auto p = s.node.getLanePositions();
            EXPECT_TRUE (std::isfinite (p[0]));
        }
    });
    // Without this wait the drags could be over before the thread has run at all.
    while (ticks.load() == 0)
        std::this_thread::yield();

    for (int i = 0; i < 20; ++i)
    {
        // Back to no loop, so that the ruler press makes a new one each round. The trim is set
        // away from 0 and -1, where it could not be grabbed.
        s.node.loopStart = 0.0;
        s.node.loopEnd = -1.0;
        s.node.sampleStart = 0.5;
        s.node.sampleEnd = 7.0;
        // The press moves from beat 1.0 to 2.9 over the rounds. In the last ones it lies past the
        // first drag point at 2.5, so the loop end is also pushed against its start.
        d.drag ({ { d.xOf (1.0 + 0.1 * i), 5.0f }, { d.xOf (2.5), 5.0f }, { d.xOf (4.0), 5.0f } });
        d.drag ({ { d.xOf (0.5), 100.0f }, { d.xOf (1.0), 100.0f } });
        d.drag ({ { d.xOf (7.0), 100.0f }, { d.xOf (6.0), 100.0f } });
    }
    // Nothing between starting the thread and the join may return early, an ASSERT included:
    // destroying a joinable thread terminates the program.
    running = false;
    clock.join();
    EXPECT_GE (s.node.loopStart.load(), s.node.sampleStart.load());
    // Compares the effective ends, because a raw -1 would count as smaller than any beat.
    EXPECT_LE (s.node.getEffectiveLoopEnd(), s.node.getEffectiveSampleEnd());
    // Twenty rounds of three drags with one report each; trim drags count here as well as loop
    // drags.
    EXPECT_EQ (d.markerReports, 60);
}

} // namespace
} // namespace orvel::test::waveformDisplayTest
