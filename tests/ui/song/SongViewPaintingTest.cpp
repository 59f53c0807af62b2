// The Song view painted into images: the ruler's labels by zoom, the empty-song text, the song
// end and loop markers, clip boxes, fading, names, status texts and note previews, and documents
// at the limits of what the view is asked to draw.

#include "ui/song/SongViewTestSupport.h"

#include "ui/lookandfeel/DrawingTestSupport.h"

namespace orvel::test::songViewPaintingTest
{

namespace
{
// Paints the Song view into an in-memory image while a trace records the texts with their boxes
// and the number of notes drawn. Tests edit the document through the rig's helpers, call
// view.refresh() when the view must pick up new content, then paint() and check either the trace
// or single pixels. Every paint() replaces the trace, so values needed for a comparison have to be
// copied out before painting again.
struct PaintRig : SongViewRig
{
    SongViewPaintTrace trace;

    juce::Image paint()
    {
        trace = {};
        // At least one pixel each way, because a view of size zero would otherwise give an invalid
        // image with nothing to draw on. The image starts cleared, and the software type keeps its
        // pixels in plain memory for the tests to read.
        juce::Image image (juce::Image::ARGB, juce::jmax (1, view.getWidth()), juce::jmax (1, view.getHeight()), true,
                           juce::SoftwareImageType());
        juce::Graphics g (image);
        // The trace is attached only for this one call, so no other paint can add to it.
        impl.paintTrace = &trace;
        impl.paint (g);
        impl.paintTrace = nullptr;
        return image;
    }

    /** The ruler's beat and bar labels, in drawing order. */
    juce::StringArray rulerLabels() const
    {
        // Ruler texts are recognised by a box that starts at the ruler's top edge. PARTS and END
        // sit on the same edge but are not beat labels, so they are left out.
        juce::StringArray labels;
        for (const auto& t : trace.texts)
            if (t.box.getY() == (float) impl.rulerArea.getY() && t.text != "PARTS" && t.text != "END")
                labels.add (t.text);
        return labels;
    }
};
} // namespace

TEST_F (PaintRig, RulerLabelsFollowTheZoom)
{
    struct Case
    {
        double pixelsPerBeat;
        juce::StringArray first;
        double step;
    };
    // Labels read bar, or bar.beat off the bar line, with four beats to a bar. At 26 px per beat
    // the step is 2 beats, giving 1, 1.3, 2; at 25 px it becomes a whole bar; at 5 px it is 16
    // beats, so the labels jump four bars from 1 to 5.
    const Case cases[] = {
        { 50.0, { "1", "1.2", "1.3", "1.4", "2" }, 1.0 },
        { 26.0, { "1", "1.3", "2", "2.3" }, 2.0 },
        { 25.0, { "1", "2", "3" }, 4.0 },
        { 5.0, { "1", "5", "9" }, 16.0 },
    };
    addPart ("Part");
    view.refresh();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pixelsPerBeat);
        impl.pixelsPerBeat = c.pixelsPerBeat;
        impl.scrollBeat = 0.0;
        paint();
        const auto labels = rulerLabels();
        ASSERT_GE (labels.size(), c.first.size());
        for (int i = 0; i < c.first.size(); ++i)
            EXPECT_EQ (labels[i], c.first[i]) << i;
        EXPECT_DOUBLE_EQ (SongView::Impl::rulerStep (c.pixelsPerBeat, 4), c.step);
        // One label per step across the lanes, and one step beyond.
        const double visible = impl.lanesArea.getWidth() / c.pixelsPerBeat;
        // For example, 20 visible beats at a step of 4 give floor(24 / 4) + 1 = 7 labels, at beats
        // 0 to 24.
        EXPECT_EQ (labels.size(), (int) std::floor ((visible + c.step) / c.step) + 1);
    }

    // Scrolled into a bar, the labels start at the step before the left edge.
    impl.pixelsPerBeat = 50.0;
    // Beat 5.5 rounds down to 5 at a step of 1. Bar 2 starts at beat 4, so beat 5 is its second
    // beat: 2.2.
    impl.scrollBeat = 5.5;
    paint();
    EXPECT_EQ (rulerLabels()[0], "2.2");
    // A step that is not a number must give no ticks, since adding it would never reach the end of
    // the range.
    EXPECT_TRUE (SongView::Impl::rulerTicks (0.0, 100.0, std::numeric_limits<double>::quiet_NaN(), 4).empty());
    // Unbounded, this range would ask for 500 billion ticks.
    EXPECT_LE (SongView::Impl::rulerTicks (0.0, 1.0e12, 2.0, 4).size(), 4096u) << "the steps are bounded";
}

TEST_F (PaintRig, BuildYourSongShowsOnlyForAnEmptyDocument)
{
    struct Case
    {
        const char* what;
        std::function<void (PaintRig&)> make;
        bool shown;
    };
    // A section or a clip alone is enough to hide the invitation, and so is having no project,
    // which is a different state from an empty document.
    const std::vector<Case> cases {
        { "empty", [] (PaintRig&) {}, true },
        { "a section", [] (PaintRig& r) { r.addSection ("Intro", 0.0, 32.0); }, false },
        { "a clip", [] (PaintRig& r) { r.addClip (r.addPart ("Part"), 0.0, 8.0); }, false },
        { "no project", [] (PaintRig& r) { r.view.setProject (nullptr); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts from an empty document with the project attached again, because a case
        // may fill the one or detach the other.
        doc().sections.clear();
        doc().clips.clear();
        doc().parts.clear();
        view.setProject (project.get());
        c.make (*this);
        view.refresh();
        paint();
        const auto* title = trace.find ("Build your song");
        EXPECT_EQ (title != nullptr, c.shown);
        EXPECT_EQ (trace.find ("Place a state, or create an eight-bar section.") != nullptr, c.shown);
        if (title != nullptr)
        {
            // The title is centred 42 px above the middle of the lanes. Rounding is needed because
            // the centre of a float box can fall on half a pixel.
            EXPECT_EQ (title->box.getCentre().roundToInt(), impl.lanesArea.getCentre().translated (0, -42));
        }
    }
    view.setProject (nullptr);
    paint();
    EXPECT_EQ (trace.find ("PARTS"), nullptr) << "no ruler without a document";
}

TEST_F (PaintRig, TheSongEndFollowsTheContentUnlessSet)
{
    // The clip runs from beat 8 for 16 beats, so the content ends at beat 24.
    addClip (addPart ("Part"), 8.0, 16.0);
    view.refresh();
    struct Case
    {
        double endBeat, shownAt;
        bool visible;
    };
    // An end beat of 0 means not set, and the marker falls back to the content's end at 24. A set
    // end wins even beyond the content, and at 5000 it lies outside the view, so no label is
    // drawn.
    for (const auto& c : { Case { 0.0, 24.0, true }, Case { 40.0, 40.0, true }, Case { 5000.0, 5000.0, false } })
    {
        SCOPED_TRACE (c.endBeat);
        doc().endBeat = c.endBeat;
        // No refresh comes between the edit and the paint, so the painter has to read the end from
        // the document each time.
        paint();
        const auto* end = trace.find ("END");
        ASSERT_EQ (end != nullptr, c.visible);
        if (end != nullptr)
        {
            EXPECT_FLOAT_EQ (end->box.getX(), impl.beatToX (c.shownAt) + 4.0f);
        }
    }
}

TEST_F (PaintRig, ADisabledLoopIsDimmed)
{
    addPart ("Part");
    doc().loopStartBeat = 4.0;
    doc().loopEndBeat = 12.0;
    view.refresh();
    // The expected pixels are built from the view's own colours, so the test checks the opacities
    // and not a particular theme.
    const auto colours = impl.lookUpColours();
    // Two pixels right of the loop start, to land inside the triangle and off its edge.
    const int x = (int) impl.beatToX (4.0) + 2;
    const int y = impl.rulerArea.getBottom() - 7;   // inside the start triangle, above the band
    for (const bool enabled : { true, false })
    {
        doc().loopEnabled = enabled;
        const auto image = paint();
        EXPECT_TRUE (pixelNear (image, x, y, over (colours.panel, colours.accent.withAlpha (enabled ? 1.0f : 0.4f)), 2))
            << (enabled ? "enabled" : "disabled");
        // Twenty pixels further right is past the triangle, and two above the ruler's bottom is
        // within the thin band, which has its own opacities: 0.3 when enabled, 0.08 when not.
        EXPECT_TRUE (pixelNear (image, x + 20, impl.rulerArea.getBottom() - 2,
                                over (colours.panel, colours.accent.withAlpha (enabled ? 0.3f : 0.08f)), 2))
            << "the range band";
    }
}

TEST_F (PaintRig, AMutedClipOrPartFadesItsClipOnce)
{
    const auto partId = addPart ("Part", 0xffff0000);
    const auto clipId = addClip (partId, 2.0, 8.0);
    view.refresh();
    const auto colours = impl.lookUpColours();
    struct Case
    {
        bool clipMuted, partMuted;
        float fade;
    };
    // The last case is the point of the test: with both muted the fade stays 0.32, where fading
    // twice would give 0.32 * 0.32, about 0.10.
    for (const auto& c : { Case { false, false, 1.0f }, Case { true, false, 0.32f }, Case { false, true, 0.32f }, Case { true, true, 0.32f } })
    {
        SCOPED_TRACE (juce::String ((int) c.clipMuted) + juce::String ((int) c.partMuted));
        // The flags are changed in the document without a refresh, so the fade must be worked out
        // while painting.
        clip (clipId)->muted = c.clipMuted;
        part (partId)->muted = c.partMuted;
        const auto image = paint();
        const auto box = impl.clipBounds (*clip (clipId), false);
        // Between the title band and the content, where only the body's fill shows.
        const auto body = over (colours.background, juce::Colour (0xffff0000).withAlpha (0.17f * c.fade));
        EXPECT_TRUE (pixelNear (image, (int) box.getCentreX(), (int) box.getY() + 26, body, 2));
    }
}

TEST_F (PaintRig, ANarrowClipIsDrawnTwoPixelsWide)
{
    const auto partId = addPart ("Part", 0xffff0000);
    // A quarter beat at 4 px is 1 px, and taking off the 2 px gap would leave -1; the bounds are
    // raised to 2 px.
    const auto narrow = addClip (partId, 4.0, 0.25);
    impl.pixelsPerBeat = 4.0;   // a beat of 4 px: the clip would be 1 px less its 2 px gap
    view.refresh();
    const auto image = paint();
    const auto box = impl.clipBounds (*clip (narrow), false);
    ASSERT_FLOAT_EQ (box.getWidth(), 2.0f);
    const int y = (int) box.getCentreY();
    // Samples the same row 12 px to the right, clear of the clip, as the colour the clip must
    // differ from.
    const auto rowBackground = image.getPixelAt ((int) box.getX() + 12, y);
    // Each column is checked by itself, because a box of the right width could still be drawn with
    // only one of them visibly filled.
    EXPECT_FALSE (colourNear (image.getPixelAt ((int) box.getX(), y), rowBackground, 4)) << "the clip's first column";
    EXPECT_FALSE (colourNear (image.getPixelAt ((int) box.getX() + 1, y), rowBackground, 4)) << "the clip's second column";
}

TEST_F (PaintRig, AClipWithoutAPreviewShowsItsStatusAndANameStaysInSight)
{
    const auto partId = addPart ("Part");
    // No performance is given, so there is nothing to preview and the status text takes the place
    // of the notes.
    const auto waiting = addClip (partId, 0.0, 16.0, {}, "Waiting");
    const auto ready = addClip (partId, 40.0, 16.0, makePerformance ({ { 0.0, 60, true }, { 2.0, 60, false } }, 4.0), "Ready");
    view.refresh();
    paint();
    const auto status = controller().getClipStatusText (waiting);
    ASSERT_TRUE (status.isNotEmpty());
    const auto* shown = trace.find (status);
    // Must be an assertion that stops the test, as the pointer is dereferenced below.
    ASSERT_NE (shown, nullptr);
    const auto box = impl.clipBounds (*clip (waiting), false);
    EXPECT_FLOAT_EQ (shown->box.getX(), box.getX() + 6.0f);
    EXPECT_FLOAT_EQ (shown->box.getY(), box.getY() + 30.0f);
    const auto readyBox = impl.clipBounds (*clip (ready), false);
    // The top 30 px hold the clip's title, so only the content beneath it has to be free of text.
    EXPECT_TRUE (trace.textsIn (readyBox.withTrimmedTop (30.0f)).isEmpty()) << "a clip with a preview shows its notes, no text";
    EXPECT_GT (trace.notesDrawn, 0);

    // Names start 9 px into the clip, or 9 px into the lanes while the clip's start is out of view.
    EXPECT_FLOAT_EQ (trace.find ("Waiting")->box.getX(), box.getX() + 9.0f);
    // The waiting clip covers beats 0 to 16, so scrolling to 8 pushes its start out on the left
    // while half of it stays in view.
    impl.scrollBeat = 8.0;
    paint();
    EXPECT_FLOAT_EQ (trace.find ("Waiting")->box.getX(), (float) impl.lanesArea.getX() + 9.0f);
    EXPECT_GT (trace.find ("Waiting")->box.getWidth(), 0.0f);

    // A badge takes room from the name.
    const auto before = trace.find ("Waiting")->box.getWidth();
    // Measured in the same scrolled position before and after, so the 40 px difference comes from
    // the badge alone.
    clip (waiting)->lockedNotes = true;
    paint();
    EXPECT_NE (trace.find ("LOCK"), nullptr);
    EXPECT_FLOAT_EQ (trace.find ("Waiting")->box.getWidth(), before - 40.0f);
}

TEST_F (PaintRig, ANarrowPitchSpanUsesEightRows)
{
    const auto partId = addPart ("Part", 0xffff0000);
    // One pitch: the span 58..62 is below 8, so the content is cut into 8 rows.
    const auto clipId = addClip (partId, 0.0, 8.0, makePerformance ({ { 0.0, 60, true, 1.0f }, { 8.0, 60, false } }, 8.0));
    view.refresh();
    // The document holds a single clip, so the first preview in the map is the one wanted.
    const auto& preview = *impl.clipPreviews.begin()->second;
    // The preview pads the one pitch by two semitones on each side. The row arithmetic below
    // relies on these bounds.
    ASSERT_EQ (preview.lowPitch, 58);
    ASSERT_EQ (preview.highPitch, 62);
    const auto image = paint();
    const auto box = impl.clipBounds (*clip (clipId), false);
    // Mirrors the painter's content area: 6 px in from each side, 30 px below the top and 4 px
    // above the bottom.
    const juce::Rectangle<float> content (box.getX() + 6.0f, box.getY() + 30.0f, box.getWidth() - 12.0f, box.getHeight() - 34.0f);
    const float row = content.getHeight() / 8.0f;
    const float noteTop = content.getBottom() - 3.0f * row;   // pitch 60 is the third row from the bottom
    const int x = (int) content.getCentreX();
    // Taken just under the content's top edge, far above the note's row, so it shows the clip's
    // body.
    const auto body = image.getPixelAt (x, (int) content.getY() + 1);
    // Rounding up and stepping one pixel down avoids the note's blended top edge. The difference
    // must exceed 8, while the body samples may vary by 2.
    EXPECT_FALSE (colourNear (image.getPixelAt (x, (int) std::ceil (noteTop) + 1), body, 8)) << "the note";
    EXPECT_TRUE (colourNear (image.getPixelAt (x, (int) noteTop - 3), body, 2)) << "above the note";
    // The expected note height is its row less half a pixel, held between 1.5 and 5: a 4 px row
    // gives 3.5, a 10 px row gives 5. The sample lies 2 px beneath that.
    EXPECT_TRUE (colourNear (image.getPixelAt (x, (int) (noteTop + juce::jlimit (1.5f, 5.0f, row - 0.5f)) + 2), body, 2)) << "below the note";
}

TEST_F (PaintRig, ADensePerformanceDrawsWithinTheNoteBudget)
{
    const auto partId = addPart ("Part");
    addClip (partId, 0.0, 200.0, makeDensePerformance (100000, 200.0));
    impl.pixelsPerBeat = 5.0;   // the whole clip in view
    view.refresh();
    paint();
    // Four notes per pixel of lane width, but at least 256, so lanes 1000 px wide allow 4000.
    const int budget = juce::jmax (4 * impl.lanesArea.getWidth(), 256);
    EXPECT_LE (trace.notesDrawn, budget);
    // A whole-number stride can overshoot: 4001 notes against a budget of 4000 need a stride of 2,
    // which draws 2001. Half the budget is therefore the lowest count to expect.
    EXPECT_GE (trace.notesDrawn, budget / 2) << "decimated by a stride, not cut off at the start";
}

TEST_F (PaintRig, DocumentsAtTheLimitsPaintWithinTheirCaps)
{
    struct Case
    {
        const char* what;
        std::function<void (PaintRig&)> make;
    };
    const std::vector<Case> cases {
        { "thousands of clips",
          [] (PaintRig& r)
          {
              // 20 parts with 250 clips each make 5000 clips, spaced 4 beats apart and 3.5 long so
              // that neighbours in a lane do not overlap.
              for (int p = 0; p < 20; ++p)
              {
                  const auto partId = r.addPart ("Part " + juce::String (p), 0xff000000u | (juce::uint32) (p * 0x0a1f37));
                  for (int i = 0; i < 250; ++i)
                      r.addClip (partId, i * 4.0, 3.5);
              }
          } },
        { "a looping clip over a tiny performance",
          [] (PaintRig& r)
          {
              // Looping 0.0005 beats over 100000 would mean 200 million repeats, so the painter
              // cannot simply walk through them.
              const auto id = r.addClip (r.addPart ("Part"), 0.0, 100000.0, makePerformance ({ { 0.0, 60, true }, { 0.0001, 60, false } }, 0.0005));
              r.clip (id)->loop = true;
              r.impl.pixelsPerBeat = 2.0;
          } },
        { "a million events",
          [] (PaintRig& r) { r.addClip (r.addPart ("Part"), 0.0, 64.0, makeDensePerformance (500000, 64.0)); } },
        { "numbers that are not numbers",
          [] (PaintRig& r)
          {
              // Comparisons with a NaN are false, so it can slip past a plain range check. It is
              // put into the clip, section, loop and end fields together to reach each place that
              // turns beats into pixels.
              const auto nan = std::numeric_limits<double>::quiet_NaN();
              const auto id = r.addClip (r.addPart ("Part"), nan, nan);
              r.addSection ("Broken", nan, std::numeric_limits<double>::infinity());
              r.doc().loopStartBeat = nan;
              r.doc().endBeat = nan;
              r.clip (id)->sourceOffsetBeats = nan;
          } },
        { "a missing audio file",
          [] (PaintRig& r)
          {
              // The reference is well formed, with a 64-character hash, but names a sample the
              // store does not hold, so painting must manage without a thumbnail.
              auto performance = std::make_shared<song::PerformanceRevision>();
              performance->audioReference = juce::ValueTree ("Audio");
              performance->audioReference.setProperty ("sampleHash", juce::String::repeatedString ("ab", 32), nullptr);
              performance->audioReference.setProperty ("sampleExt", ".wav", nullptr);
              r.addClip (r.addPart ("Part"), 0.0, 8.0, performance);
          } },
        { "no room at all", [] (PaintRig& r) { r.view.setSize (0, 0); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Cases share one document and view, so the lists, the loop start, the end beat and the
        // size are put back before each one.
        doc().clips.clear();
        doc().parts.clear();
        doc().sections.clear();
        doc().loopStartBeat = 0.0;
        doc().endBeat = 0.0;
        view.setSize (1400, 800);
        c.make (*this);
        view.refresh();
        paint();
        // The note budget applies per clip, so the limit is multiplied by the clip count, taken as
        // 1 when there are none.
        EXPECT_LE (trace.notesDrawn, juce::jmax (4 * impl.lanesArea.getWidth(), 256) * (int) juce::jmax ((size_t) 1, doc().clips.size()));
        for (const auto& [performance, preview] : impl.clipPreviews)
            EXPECT_EQ (preview->thumbnail, nullptr) << "only files the sample store holds get a thumbnail";
        // Broken numbers in a document must not reach the scroll position, where they would
        // outlast the document and spoil later paints.
        EXPECT_TRUE (std::isfinite (impl.scrollBeat));
    }
    // Beat positions are worked out from the zoom, so a NaN here would make every coordinate NaN;
    // the painter has to leave the timeline out.
    impl.pixelsPerBeat = std::numeric_limits<double>::quiet_NaN();
    paint();
    EXPECT_TRUE (trace.texts.empty()) << "no timeline at no zoom";
}

} // namespace orvel::test::songViewPaintingTest
