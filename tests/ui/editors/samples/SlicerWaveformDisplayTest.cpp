/*
 * Checks a display that draws a node's waveform and slices and turns mouse input into marker
 * edits, auditions, zoom and scroll. Made-up audio at a fixed 100 samples per pixel lets a test
 * work out where a slice or label must lie and compare that with rendered pixels, repainted areas
 * or the node's slices. The node is the shared state: tests change its slices or its mask of
 * sounding slices, then render or run a clock frame to see whether the display noticed. Mouse
 * input goes the other way, through the display into the node and the callbacks that ShownDisplay
 * records.
 */
#include "TestSupport.h"
#include "audio/NodeAudioSnapshot.h"
#include "composition/nodes/samples/Slicer.h"
#include "engine/media/MediaTestSupport.h"
#include "support/RepaintRecorder.h"
#include "support/SyntheticInput.h"
#include "ui/editors/samples/SlicerWaveformDisplay.h"
#include "ui/framework/UiFrameClock.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace orvel::test::slicerWaveformDisplayTest
{
namespace
{

// Over the 800 px slice area this gives exactly 100 samples per pixel, and ten even slices of
// 8000. xOf() and many positions in the tests rest on this number.
constexpr int numFrames = 80000;

/** A Slicer holding 80000 frames at 10 kHz made by a signal function, its slices set by the test. */
struct SlicerWithAudio
{
    // A constructor cannot use the fatal assertions of GoogleTest, so the outcome is kept in ok
    // and the tests assert it before they go on. It is true when the file was written and the node
    // holds exactly numFrames samples of it.
    explicit SlicerWithAudio (const std::function<float (int)>& signal)
    {
        const auto file = folder / "audio.wav";
        ok = engine::test::writeWavFile (file, 10000.0, numFrames, 1, [&] (int i, int) { return signal (i); });
        node.wavesFolder = (folder / "waves").getFullPathName();
        if (ok)
            node.loadAudioFile (file);
        ok = ok && node.getAudioBuffer()->getNumSamples() == numFrames;
    }

    /** Sets the bits of sounding slices as the player does. */
    void setMask (std::uint64_t mask)
    {
        // Bit k stands for slice k. The mask belongs to the node's audio snapshot, which is
        // fetched again on each call so that the bits go to the one in use now. A failed assertion
        // here leaves this method but not the test that called it.
        const auto snapshot = loadNodeAudioSnapshot (node.getSnapshotSlot());
        ASSERT_NE (snapshot, nullptr);
        snapshot->activeSliceMask->store (mask);
    }

    // Declared before the node, so the folder with its files is still there when the node is
    // destroyed.
    TempFolder folder;
    Slicer node;
    bool ok = false;
};

/** Quiet audio: a sine of amplitude 0.02, so the wave leaves the upper wave area to the shading. */
float quietSine (int i)
{
    return 0.02f * std::sin ((float) i * 0.05f);
}

/** The display on the desktop, 802 x 200: its slice area is 800 px wide from x 1, so sample s
    lies at x = 1 + s / 100 at zoom 1; the wave rectangle runs from y 1 to 169, the label band
    from 169 to 185 and the strip below. */
struct ShownDisplay
{
    // The node is not owned here. Tests declare it before this object so that it outlives the
    // display.
    explicit ShownDisplay (Slicer* node)
    {
        tolerateXErrors();
        display.setLookAndFeel (&lookAndFeel);
        display.setBounds (50, 50, 802, 200);
        display.setNode (node);
        display.onSliceAudition = [this] (int slice, bool pressed) { auditions.emplace_back (slice, pressed); };
        display.onSlicesEdited = [this] { ++edits; };
        display.addToDesktop (0);
        display.setVisible (true);
        pumpUiMessages (20);
    }

    ~ShownDisplay()
    {
        // The modifiers are a global in JUCE, so a button or key left down by a test that ended
        // early would otherwise carry over into the next one.
        juce::ModifierKeys::currentModifiers = {};
        display.removeFromDesktop();
        display.setLookAndFeel (nullptr);
    }

    // Holds at zoom 1 and a width of 802 only. Sample 16000, for example, lies at x 161.
    static float xOf (std::int64_t sample) { return 1.0f + (float) sample / 100.0f; }

    // The buttons given with an event decide what it means: the event without one brings the
    // pointer there, and the next one, with the left button, presses. Each press needs a
    // release(), or the display stays in its drag or audition.
    void press (juce::Point<float> p)
    {
        startNewClickSequence();
        sendMouseEvent (display, p, {});
        sendMouseEvent (display, p, juce::ModifierKeys::leftButtonModifier);
    }
    void moveHeld (juce::Point<float> p) { sendMouseEvent (display, p, juce::ModifierKeys::leftButtonModifier); }
    void release (juce::Point<float> p) { sendMouseEvent (display, p, {}); }

    // The event goes straight to the window's peer, in the peer's own coordinates. The modifiers
    // are set in the JUCE global for the length of the call and cleared again, so that later
    // events do not appear to have Ctrl held.
    void wheel (juce::Point<float> p, float deltaY, juce::ModifierKeys mods)
    {
        auto* peer = display.getPeer();
        ASSERT_NE (peer, nullptr);
        juce::ModifierKeys::currentModifiers = mods;
        juce::MouseWheelDetails details { 0.0f, deltaY, false, false, false };
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, peer->globalToLocal (display.localPointToGlobal (p)),
                                juce::Time::currentTimeMillis() + syntheticMouseClockLead(), details);
        juce::ModifierKeys::currentModifiers = {};
    }

    /** Pixels in a rectangle of a picture that differ from a colour by more than a little. */
    static int countDiffering (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (! colourNear (image.getPixelAt (x, y), colour, 12))
                    ++n;
        return n;
    }

    juce::Colour background() const { return display.findColour (OrvelLookAndFeel::fieldBackgroundColourId); }

    OrvelLookAndFeel lookAndFeel;
    SlicerWaveformDisplay display;
    std::vector<std::pair<int, bool>> auditions;
    int edits = 0;
};

// The index is widened to 64 bits and multiplied before the division, so rounding does not add up.
// Of 72 slices, slice 1 starts at 1111 and slice 63 at exactly 70000.
std::vector<std::int64_t> evenSlices (int count)
{
    std::vector<std::int64_t> slices;
    for (int k = 0; k < count; ++k)
        slices.push_back ((std::int64_t) k * numFrames / count);
    return slices;
}

TEST (SlicerWaveformDisplay, SoundingSlicesAreShadedInTheSlicerColourUpToSlice63Only)
{
    ASSERT_TRUE (displayAvailable());
    SlicerWithAudio s (quietSine);
    ASSERT_TRUE (s.ok);
    ShownDisplay d (&s.node);
    const auto bg = d.background();
    const auto accent = ThemePalette::getNodeTypeColour (8).withAlpha (0.3f);
    const auto text = ThemePalette::getTextColour();

    struct Case
    {
        const char* what;
        int slices;
        std::uint64_t mask;
        int slice;
        bool shaded;
    };
    // The mask has 64 bits, for slices 0 to 63. Slice 70 has none, and shifting a 64-bit value
    // that far is undefined in C++, so it has to be drawn silent even with every bit set.
    const Case cases[] = {
        { "slice 5 sounding", 10, std::uint64_t { 1 } << 5, 5, true },
        { "slice 4 silent (even)", 10, std::uint64_t { 1 } << 5, 4, false },
        { "slice 3 silent (odd)", 10, std::uint64_t { 1 } << 5, 3, false },
        { "slice 63 of 72, every bit set", 72, ~std::uint64_t { 0 }, 63, true },
        { "slice 70 of 72, every bit set", 72, ~std::uint64_t { 0 }, 70, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        s.node.setSlices (evenSlices (c.slices));
        s.setMask (c.mask);
        // Zoomed so that the slice is several pixels wide: slice k of 72 starts at k * 1111 samples.
        const auto start = s.node.getSlices()[(size_t) c.slice];
        // The last slice has no next start and ends with the audio.
        const auto end = (size_t) c.slice + 1 < s.node.getSlices().size() ? s.node.getSlices()[(size_t) c.slice + 1] : numFrames;
        const auto image = renderComponent (d.display, bg);
        // The middle of the slice keeps clear of the marker lines. Slice 63 of 72 runs from 70000
        // to 71111, so its middle, 70555, is read at x 707. Row 20 is well above the quiet wave,
        // so the shading shows there unmixed.
        const int x = juce::roundToInt (d.xOf ((start + end) / 2));
        // Silent slices take turns between a fainter tint for even indices and a stronger one for
        // odd ones. A sounding slice has the accent instead of its tint, not on top of it.
        const auto expected = c.shaded ? over (bg, accent) : over (bg, text.withAlpha (c.slice % 2 == 0 ? 0.05f : 0.12f));
        EXPECT_TRUE (pixelNear (image, x, 20, expected, 4)) << "x " << x;
    }
}

TEST (SlicerWaveformDisplay, LabelsNameTheNoteOfWiderSlicesAndSliceZeroHasNoLine)
{
    ASSERT_TRUE (displayAvailable());
    SlicerWithAudio s (quietSine);
    ASSERT_TRUE (s.ok);
    // Slice 2 is exactly 16 px wide, slice 3 is 24 px wide.
    s.node.setSlices ({ 0, 8000, 16000, 17600, 20000, 40000 });
    ShownDisplay d (&s.node);
    const auto bg = d.background();
    const auto image = renderComponent (d.display, bg);

    // Slice 0 plays note 48, which is C2 where middle C, note 60, is called C3. Twelve slices
    // further is one octave up.
    EXPECT_EQ (SlicerWaveformDisplay::noteNameForSlice (0), "C2");
    EXPECT_EQ (SlicerWaveformDisplay::noteNameForSlice (3), "D#2");
    EXPECT_EQ (SlicerWaveformDisplay::noteNameForSlice (12), "C3");

    // Leaves out the columns at both ends, where marker lines may be drawn, and stays inside the
    // label band. Slice 2 is searched from x 162 up to 176 and slice 3 from 178 up to 200.
    const auto labelBand = [&] (std::int64_t from, std::int64_t to)
    {
        const int x0 = (int) std::ceil (d.xOf (from)) + 1, x1 = (int) std::floor (d.xOf (to)) - 1;
        return juce::Rectangle<int> (x0, 170, x1 - x0, 14);
    };
    struct Case
    {
        const char* what;
        std::int64_t from, to;
        bool labelled;
    };
    for (const auto& c : { Case { "slice 0, 80 px", 0, 8000, true }, Case { "slice 2, 16 px", 16000, 17600, false },
                           Case { "slice 3, 24 px", 17600, 20000, true } })
    {
        SCOPED_TRACE (c.what);
        // One pixel unlike the background counts as a label, so the band of the 16 px slice has to
        // be left entirely plain.
        EXPECT_EQ (ShownDisplay::countDiffering (image, labelBand (c.from, c.to), bg) > 0, c.labelled);
    }

    // A marker line at slice 1's start, none at slice 0's: the column at x 1 is shaded like slice 0.
    const auto slice0 = over (bg, ThemePalette::getTextColour().withAlpha (0.05f));
    EXPECT_TRUE (pixelNear (image, 1, 40, slice0, 4));
    // Slice 1 starts at x 81. Without a line that pixel would show just the odd tint of slice 1,
    // so the check asks for anything else.
    EXPECT_FALSE (pixelNear (image, juce::roundToInt (d.xOf (8000)), 40, over (bg, ThemePalette::getTextColour().withAlpha (0.12f)), 4));
}

TEST (SlicerWaveformDisplay, ADraggedMarkerStops64SamplesBeforeItsNeighbourAndItsSnapNeverCrossesIt)
{
    ASSERT_TRUE (displayAvailable());
    // Positive up to sample 24010, negative after: the only zero crossing near marker 3 (24000)
    // lies beyond it.
    SlicerWithAudio s ([] (int i) { return i < 24010 ? 0.5f : -0.5f; });
    ASSERT_TRUE (s.ok);
    s.node.setSlices ({ 0, 8000, 16000, 24000, 32000 });
    ShownDisplay d (&s.node);

    // Marker 2 lies at x 161, and a press two pixels beside it still takes hold of it.
    d.press ({ d.xOf (16000) + 2.0f, 60.0f });
    EXPECT_EQ (d.display.getDraggedMarker(), 2);
    d.moveHeld ({ d.xOf (30000), 60.0f });
    EXPECT_EQ (s.node.getSlices()[2], 24000 - 64) << "held 64 samples before marker 3 while dragged";
    d.release ({ d.xOf (30000), 60.0f });
    EXPECT_EQ (s.node.getSlices()[2], 24000 - 64) << "the nearest crossing (24009) lies past the bound";
    EXPECT_EQ (s.node.getSlices()[3], 24000);
    // The whole drag counts as one edit, however far the marker travelled.
    EXPECT_EQ (d.edits, 1);
    EXPECT_TRUE (d.auditions.empty()) << "a marker drag auditions nothing";

    // A drag towards marker 1 stops 64 samples after it; the first marker cannot be grabbed.
    d.press ({ d.xOf (24000 - 64) - 3.0f, 60.0f });
    // Marker 2 now lies at x 240.36, less than a pixel from marker 3 at 241. The press came from
    // the left, 3 px from marker 2 and 3.64 px from marker 3, so it takes marker 2. Moving to x 0
    // asks for a place before marker 1, and the drag is held at 8000 + 64 = 8064.
    d.moveHeld ({ 0.0f, 60.0f });
    EXPECT_EQ (s.node.getSlices()[2], 8000 + 64);
    d.release ({ 0.0f, 60.0f });
    EXPECT_EQ (s.node.getSlices()[2], 8000 + 64) << "a constant signal has no crossing to snap to";
    d.press ({ d.xOf (0) + 1.0f, 60.0f });
    EXPECT_EQ (d.display.getDraggedMarker(), -1);
    d.release ({ d.xOf (0) + 1.0f, 60.0f });
}

TEST (SlicerWaveformDisplay, APressAwayFromTheMarkersAuditionsTheSliceUnderItUntilReleased)
{
    ASSERT_TRUE (displayAvailable());
    SlicerWithAudio s (quietSine);
    ASSERT_TRUE (s.ok);
    s.node.setSlices ({ 0, 8000, 16000, 24000 });
    ShownDisplay d (&s.node);

    struct Case
    {
        const char* what;
        float x;
        std::vector<std::pair<int, bool>> auditions;
        int dragged;
    };
    // The second and third cases enclose the reach of a marker: 5 px away still grabs it, 6.5 px
    // away does not. Slice 3 has no marker after it and runs to the end of the audio, so a press
    // at x 701 belongs to it.
    const Case cases[] = {
        { "between markers 1 and 2", d.xOf (12000), { { 1, true }, { 1, false } }, -1 },
        { "6.5 px right of marker 2", d.xOf (16000) + 6.5f, { { 2, true }, { 2, false } }, -1 },
        { "5 px left of marker 2", d.xOf (16000) - 5.0f, {}, 2 },
        { "the last slice", d.xOf (70000), { { 3, true }, { 3, false } }, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        d.auditions.clear();
        d.press ({ c.x, 60.0f });
        EXPECT_EQ (d.display.getDraggedMarker(), c.dragged);
        d.release ({ c.x, 60.0f });
        // An audition is a pair, pressed and then released, for the same slice. A press that grabs
        // a marker must leave the list empty.
        EXPECT_EQ (d.auditions, c.auditions);
        EXPECT_EQ (d.display.getAuditionedSlice(), -1);
    }
}

TEST (SlicerWaveformDisplay, CtrlWheelAtTheRightEdgeKeepsTheSampleUnderThePointer)
{
    ASSERT_TRUE (displayAvailable());
    SlicerWithAudio s (quietSine);
    ASSERT_TRUE (s.ok);
    ShownDisplay d (&s.node);
    // This is almost the right end of the view, (800 - 1) / 800 = 0.99875 of the way across, where
    // an error in anchoring the zoom would show most.
    const juce::Point<float> edge { 800.0f, 60.0f };
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);

    // At zoom 1 a plain wheel cannot scroll.
    d.wheel (edge, 1.0f, {});
    EXPECT_EQ (d.display.getScroll(), 0.0);

    // Each step zooms by 1.15: 30 steps pass the 32-times limit.
    for (int i = 0; i < 30; ++i)
    {
        // Read again before each step, so that each step is judged on its own and small rounding
        // errors do not add up. The limit is passed at step 25, as 1.15 to the power 24 is about
        // 28.6 and to the power 25 about 32.9. The steps after that run at full zoom and must
        // still hold the sample in place.
        const double before = d.display.fractionAt (edge.x);
        d.wheel (edge, 0.5f, ctrl);
        EXPECT_NEAR (d.display.fractionAt (edge.x), before, 1.0e-9) << "step " << i;
        EXPECT_LE (d.display.getZoom(), SlicerWaveformDisplay::maxZoom);
        EXPECT_GE (d.display.getScroll(), 0.0);
        // Scroll is the share of the audio to the left of the view. At zoom z the view shows 1 / z
        // of it, so scroll can reach 1 - 1 / z at most, which is 0.96875 at zoom 32. The small
        // extra allows for rounding.
        EXPECT_LE (d.display.getScroll(), 1.0 - 1.0 / d.display.getZoom() + 1.0e-12);
    }
    EXPECT_EQ (d.display.getZoom(), SlicerWaveformDisplay::maxZoom);
    // Zooming out again never goes below 1.
    for (int i = 0; i < 40; ++i)
        d.wheel (edge, -0.5f, ctrl);
    // The way back takes 25 steps, so the remaining ones push against the lower limit. With the
    // whole audio in view there is nothing to scroll, and the position must be back at 0.
    EXPECT_EQ (d.display.getZoom(), SlicerWaveformDisplay::minZoom);
    EXPECT_EQ (d.display.getScroll(), 0.0);
}

TEST (SlicerWaveformDisplay, DisorderedOrOutOfRangeSlicesAndEmptyAudioDrawAndPressSafely)
{
    ASSERT_TRUE (displayAvailable());
    SlicerWithAudio s (quietSine);
    ASSERT_TRUE (s.ok);
    ShownDisplay d (&s.node);

    // As a damaged document can leave them: unordered, negative and past the audio's end.
    s.node.setSlices ({ 0, 90000, 5000, -100, 40000 });
    s.setMask (~std::uint64_t { 0 });
    const auto image = renderComponent (d.display, d.background());
    EXPECT_TRUE (image.isValid());
    int moved = 0;
    // The first three places are on or next to the markers at -100, 5000 and 40000, and at 790
    // there is none. Each drag goes 300 px to the right, which is 30000 samples, and the last one
    // leaves the window.
    for (const float x : { 0.5f, 51.0f, 400.0f, 790.0f })
    {
        const auto before = s.node.getSlices();
        d.press ({ x, 60.0f });
        d.moveHeld ({ x + 300.0f, 60.0f });
        d.release ({ x + 300.0f, 60.0f });
        const auto after = s.node.getSlices();
        // A drag may move a marker but must not add, drop or merge any. The loop below also needs
        // both lists to be the same length.
        ASSERT_EQ (after.size(), before.size());
        for (size_t k = 0; k < after.size(); ++k)
            if (after[k] != before[k])
            {
                ++moved;
                // Neighbours outside the audio count as its ends.
                EXPECT_GE (after[k], 64) << k;
                // The upper bound lies past the audio because of the marker at 90000: it counts as
                // 80000, so the marker after it is kept at least 64 samples further on, at 80064.
                EXPECT_LE (after[k], numFrames + 64) << k;
            }
    }
    EXPECT_GT (moved, 0) << "the markers at -100 (x 0) and 5000 (x 51) were grabbed";

    // No audio: "No Audio Loaded", and presses do nothing.
    Slicer empty;
    // The node is declared first here too, so the display is gone before it. The area searched
    // below is the middle of the window, where the text stands.
    ShownDisplay none (&empty);
    const auto blank = renderComponent (none.display, none.background());
    EXPECT_GT (ShownDisplay::countDiffering (blank, { 300, 60, 200, 60 }, none.background()), 0) << "the text is drawn";
    none.press ({ 400.0f, 60.0f });
    none.release ({ 400.0f, 60.0f });
    EXPECT_TRUE (none.auditions.empty());
    EXPECT_EQ (none.edits, 0);
}

TEST (SlicerWaveformDisplay, AFrameRepaintsOnlyTheSlicesWhoseSoundingStateChanged)
{
    ASSERT_TRUE (displayAvailable());
    SlicerWithAudio s (quietSine);
    ASSERT_TRUE (s.ok);
    s.node.setSlices (evenSlices (10));   // 80 px each
    ShownDisplay d (&s.node);
    // The display takes ownership of the recorder with the next call, so it is not deleted here,
    // and the pointer is good for as long as the display keeps it.
    auto* recorder = new RepaintRecorder (d.display);
    d.display.setCachedComponentImage (recorder);
    // The display takes every other tick of the 60 Hz clock.
    const auto frame = [&]
    {
        // Cleared first, so that the copy returned holds the areas of these two ticks and none
        // from before.
        recorder->areas.clear();
        UiFrameClock::Pump::instance().timerCallback();
        UiFrameClock::Pump::instance().timerCallback();
        return recorder->areas;
    };
    // The columns a slice may repaint, with a small margin for its edges: slice 5 lies from x 401
    // to 481 and may repaint from 400 to 483.
    const auto columnsOf = [] (int slice)
    {
        const auto x0 = ShownDisplay::xOf ((std::int64_t) slice * numFrames / 10), x1 = ShownDisplay::xOf ((std::int64_t) (slice + 1) * numFrames / 10);
        return juce::Rectangle<int>::leftTopRightBottom ((int) x0 - 1, 0, (int) x1 + 2, 200);
    };

    struct Case
    {
        const char* what;
        std::uint64_t mask;
        std::vector<int> repainted;
    };
    // The cases build on each other, as what counts is the difference from the mask before. The
    // same mask twice must repaint nothing, and moving from slice 5 to slice 2 must repaint both.
    const Case cases[] = {
        { "nothing sounds", 0, {} },
        { "slice 5 starts", std::uint64_t { 1 } << 5, { 5 } },
        { "slice 5 holds", std::uint64_t { 1 } << 5, {} },
        { "slice 2 starts as 5 stops", std::uint64_t { 1 } << 2, { 2, 5 } },
        { "slice 2 stops", 0, { 2 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        s.setMask (c.mask);
        const auto areas = frame();
        juce::RectangleList<int> allowed;
        for (const int slice : c.repainted)
        {
            allowed.add (columnsOf (slice));
            // Four pixels are taken off each side so that a repaint reaching over from a neighbour
            // does not count. For slice 5 that leaves 404 to 479.
            EXPECT_TRUE (areas.intersects (columnsOf (slice).reduced (4, 0))) << "slice " << slice;
        }
        // The areas are checked in both directions: the slices expected were touched, and nothing
        // was repainted outside them.
        for (const auto& area : areas)
            EXPECT_TRUE (allowed.containsRectangle (area)) << "repainted " << area.toString();
        EXPECT_EQ (areas.isEmpty(), c.repainted.empty());
    }
}

TEST (SlicerWaveformDisplay, AfterEachChangeTheDisplayDrawsWhatAFreshOneDraws)
{
    ASSERT_TRUE (displayAvailable());
    SlicerWithAudio s ([] (int i) { return 0.6f * std::sin ((float) i * 0.003f) + 0.2f * std::sin ((float) i * 0.9f); });
    ASSERT_TRUE (s.ok);
    s.node.setSlices (evenSlices (24));
    OrvelLookAndFeel lookAndFeel;
    const auto bg = lookAndFeel.findColour (OrvelLookAndFeel::fieldBackgroundColourId);

    // What is done to the kept display is done again, in order, to each fresh one.
    std::vector<std::function<void (SlicerWaveformDisplay&)>> view;
    // The size and node come first and the recorded steps after, so a resize or a colour among the
    // steps has the last word, as it does on the kept display.
    const auto setUp = [&] (SlicerWaveformDisplay& display)
    {
        display.setLookAndFeel (&lookAndFeel);
        display.setSize (802, 200);
        display.setNode (&s.node);
        for (const auto& step : view)
            step (display);
    };
    SlicerWaveformDisplay kept;
    setUp (kept);
    auto before = renderComponent (kept, bg);

    struct Case
    {
        const char* what;
        std::function<void()> onNode;
        std::function<void (SlicerWaveformDisplay&)> onView;
    };
    // The cases add up. Changes to the node need no replay, since a fresh display reads the same
    // node, while changes to the view live in the display and are recorded for the fresh ones.
    const Case cases[] = {
        { "slices start sounding", [&] { s.setMask (0b10000110); }, {} },
        { "others take over", [&] { s.setMask (0b100000000100); }, {} },
        { "markers moved", [&] { s.node.setSlices ({ 0, 5000, 9000, 26000, 41000, 70000 }); }, {} },
        { "zoomed in", {}, [] (SlicerWaveformDisplay& d) { d.zoomAround (2.5f, 300.0f); } },
        { "scrolled", {}, [] (SlicerWaveformDisplay& d) { d.zoomStrip.onScroll (0.35); } },
        { "sounding while zoomed", [&] { s.setMask (0b11000); }, {} },
        { "resized", {}, [] (SlicerWaveformDisplay& d) { d.setSize (640, 170); } },
        { "another background", {}, [] (SlicerWaveformDisplay& d) { d.setColour (OrvelLookAndFeel::fieldBackgroundColourId, juce::Colour (0xff203040)); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.onNode)
            c.onNode();
        if (c.onView)
        {
            view.push_back (c.onView);
            c.onView (kept);
        }
        const auto drawn = renderComponent (kept, bg);
        SlicerWaveformDisplay fresh;
        setUp (fresh);
        const auto expected = renderComponent (fresh, bg);
        // Fatal because the loops below read both pictures at the same coordinates.
        ASSERT_EQ (drawn.getBounds(), expected.getBounds());
        int differing = 0, changed = 0;
        for (int y = 0; y < drawn.getHeight(); ++y)
            for (int x = 0; x < drawn.getWidth(); ++x)
            {
                differing += colourNear (drawn.getPixelAt (x, y), expected.getPixelAt (x, y), 3) ? 0 : 1;
                // After the resize the old picture has another size and cannot be compared pixel
                // by pixel. The different size then counts as the visible change.
                if (drawn.getBounds() == before.getBounds())
                    changed += colourNear (drawn.getPixelAt (x, y), before.getPixelAt (x, y), 3) ? 0 : 1;
            }
        EXPECT_EQ (differing, 0);
        // Shows that the case does alter the picture. Otherwise a display that kept its old
        // drawing could pass by matching a change that has no effect.
        EXPECT_TRUE (changed > 0 || drawn.getBounds() != before.getBounds()) << "the change shows";
        before = drawn;
        fresh.setLookAndFeel (nullptr);
    }
    kept.setLookAndFeel (nullptr);
}

TEST (SlicerWaveformDisplay, EverySliceEditShowsAndOnlyAnEditCopiesTheSlices)
{
    ASSERT_TRUE (displayAvailable());
    // Bursts of 300 frames at 0, 20000, 40000 and 60000 stand out from a very quiet sine, so that
    // detection finds transients and gives other slices than the even ones.
    SlicerWithAudio s ([] (int i) { return (i % 20000) < 300 ? 0.8f * std::sin ((float) i * 0.2f) : 0.01f * std::sin ((float) i * 0.05f); });
    ASSERT_TRUE (s.ok);
    s.node.setSlices (evenSlices (24));
    // Four beats make the straight sixteenths 4 x 4 = 16 slices of 5000 frames each.
    s.node.sample.length = 4.0;
    OrvelLookAndFeel lookAndFeel;
    const auto bg = lookAndFeel.findColour (OrvelLookAndFeel::fieldBackgroundColourId);
    const auto setUp = [&] (SlicerWaveformDisplay& display)
    {
        display.setLookAndFeel (&lookAndFeel);
        display.setSize (802, 200);
        display.setNode (&s.node);
    };
    SlicerWaveformDisplay kept;
    setUp (kept);
    renderComponent (kept, bg);
    // The first drawing has to fetch the slices once. From here on each copy must have a cause.
    ASSERT_EQ (kept.getSliceCopyCount(), 1);
    // Roads that replace the slices, and changes that leave them alone (every road counts the
    // change in the node's revision, which the node's own tests show).
    struct Case
    {
        const char* what;
        std::function<void()> change;
        int copies;        // of the slices by the display
        bool newSlices;    // whether the node's slices differ afterwards
    };
    // The last case shows that the display goes by the node's count of changes and not by
    // comparing the slices: setting equal slices still costs one copy. A new mask changes the
    // shading without any copy.
    const Case cases[] = {
        { "slices start sounding", [&] { s.setMask (0b1010); }, 0, false },
        { "markers set", [&] { s.node.setSlices ({ 0, 5000, 9000, 26000, 41000, 70000 }); }, 1, true },
        { "straight sixteenths", [&] { s.node.applyStraightSlices (Slicer::straightSixteenths); }, 1, true },
        { "others sound", [&] { s.setMask (0b110000); }, 0, false },
        { "transients detected", [&] { s.node.applyTransientDetection(); }, 1, true },
        { "the same slices set again", [&] { s.node.setSlices (s.node.getSlices()); }, 1, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = kept.getSliceCopyCount();
        const auto slicesBefore = s.node.getSlices();
        c.change();
        // Checks the case itself: if the change did not do what its row says, the copy count would
        // prove nothing.
        ASSERT_EQ (s.node.getSlices() != slicesBefore, c.newSlices);
        const auto drawn = renderComponent (kept, bg);
        EXPECT_EQ (kept.getSliceCopyCount(), before + c.copies);
        SlicerWaveformDisplay fresh;
        setUp (fresh);
        const auto expected = renderComponent (fresh, bg);
        ASSERT_EQ (drawn.getBounds(), expected.getBounds());
        int differing = 0;
        for (int y = 0; y < drawn.getHeight(); ++y)
            for (int x = 0; x < drawn.getWidth(); ++x)
                differing += colourNear (drawn.getPixelAt (x, y), expected.getPixelAt (x, y), 3) ? 0 : 1;
        // The right number of copies is not enough, since the display must also draw from the new
        // slices. The fresh display has no earlier state and shows how that looks.
        EXPECT_EQ (differing, 0);
        // Frames that change nothing copy nothing.
        for (int i = 0; i < 3; ++i)
            renderComponent (kept, bg);
        EXPECT_EQ (kept.getSliceCopyCount(), before + c.copies);
        fresh.setLookAndFeel (nullptr);
    }
    kept.setLookAndFeel (nullptr);
}

TEST (SlicerWaveformDisplay, SlicesChangedBehindTheDisplaysBackRepaintItWholeOnTheNextFrameOnly)
{
    ASSERT_TRUE (displayAvailable());
    SlicerWithAudio s (quietSine);
    ASSERT_TRUE (s.ok);
    s.node.setSlices (evenSlices (10));
    ShownDisplay d (&s.node);
    auto* recorder = new RepaintRecorder (d.display);
    d.display.setCachedComponentImage (recorder);
    const auto frame = [&]
    {
        recorder->areas.clear();
        UiFrameClock::Pump::instance().timerCallback();
        UiFrameClock::Pump::instance().timerCallback();
        return recorder->areas;
    };
    // The first frame takes in whatever opening the window left to do, so that the next one shows
    // the display at rest.
    frame();
    ASSERT_TRUE (frame().isEmpty()) << "a resting display repaints nothing";

    // An undo or another editor sets the node's slices without telling the display.
    const auto copies = d.display.getSliceCopyCount();
    s.node.setSlices (evenSlices (7));
    const auto areas = frame();
    // All slices but the first have moved, so repainting single slices would leave old markers
    // standing.
    EXPECT_TRUE (areas.containsRectangle (d.display.getLocalBounds()));
    EXPECT_EQ (d.display.getSliceCopyCount(), copies + 1);
    // The change has been dealt with: another frame neither repaints nor copies again.
    EXPECT_TRUE (frame().isEmpty());
    EXPECT_EQ (d.display.getSliceCopyCount(), copies + 1);
    // A press lands on the slices the node now holds: x 350 is in slice 3 of 7 (343..457).
    EXPECT_EQ (d.display.sliceIndexAt (350.0f), 3);
}

} // namespace
} // namespace orvel::test::slicerWaveformDisplayTest
