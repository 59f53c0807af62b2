// The velocity lane driven by mouse input through its window, over a source of the test's own:
// which note a stroke reaches, the values it writes in each mode, the mode button and geometry.

#include "support/SyntheticInput.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/pattern/PianoRollTestSupport.h"
#include "ui/widgets/VelocityLaneComponent.h"

#include <gtest/gtest.h>

namespace orvel::test::velocityLaneComponentTest
{

/** Notes with all five values, and a log of every write. */
struct RecordingLaneSource : VelocityLaneDataSource
{
    struct Note
    {
        double beat;
        bool selected = false;
        float values[5] {};   // velocity, aftertouch, pressure, slide, pitch bend
    };

    std::vector<LaneNote> getNotes() override
    {
        std::vector<LaneNote> r;
        // Ids are the index plus 100, so a lane that confused an id with a position would show up
        // in the log. The list is built anew on each call, so tests can edit the notes directly
        // between strokes.
        for (size_t i = 0; i < notes.size(); ++i)
            r.push_back ({ notes[i].beat, notes[i].values[0], notes[i].selected, (int) i + 100 });
        return r;
    }

    // Logs each write as "id:field=value" with three decimals, for example "101:0=0.500". An id
    // outside the list is still logged but stores nothing, so a stray write fails the comparison
    // and does not corrupt memory. The field is the index into the note's values.
    void write (int id, int field, float value)
    {
        writes.add (juce::String (id) + ":" + juce::String (field) + "=" + juce::String (value, 3));
        if (id >= 100 && id - 100 < (int) notes.size())
            notes[(size_t) id - 100].values[field] = value;
    }
    // Has no range check, so the id must be one that getNotes handed out for the current notes.
    float read (int id, int field) const { return notes[(size_t) id - 100].values[field]; }

    void setVelocity (int id, float v) override { write (id, 0, v); }
    double getLengthBeats() override { return length; }
    float getZoom() override { return zoom; }
    float getViewStart() override { return viewStart; }
    float getLeftInset() override { return inset; }
    bool hasAftertouch() override { return aftertouch; }
    float getAftertouch (int id) override { return read (id, 1); }
    void setAftertouch (int id, float v) override { write (id, 1, v); }
    bool hasMpeExpression() override { return mpe; }
    float getPressure (int id) override { return read (id, 2); }
    void setPressure (int id, float v) override { write (id, 2, v); }
    float getSlide (int id) override { return read (id, 3); }
    void setSlide (int id, float v) override { write (id, 3, v); }
    float getPitchBend (int id) override { return read (id, 4); }
    void setPitchBend (int id, float v) override { write (id, 4, v); }
    void beginStroke() override { ++strokesBegun; }
    void endStroke() override { ++strokesEnded; }

    std::vector<Note> notes;
    double length = 4.0;
    // At zoom 1 from view start 0 the whole length is visible. The lane gets these through the
    // getters, so a test changes them by assignment.
    float zoom = 1.0f, viewStart = 0.0f, inset = 32.0f;
    bool aftertouch = true, mpe = true;
    juce::StringArray writes;
    int strokesBegun = 0, strokesEnded = 0;
};

/** A lane 544 x 64 on the desktop: the time axis starts at x 32 and has 128 px per beat over a
    4-beat length; the plot runs from y 2 to y 62. */
struct ShownLane
{
    ShownLane()
    {
        lane.setLookAndFeel (&lookAndFeel);
        lane.setBounds (100, 100, 544, 64);
        lane.setDataSource (&source);
        // The empty text that clears the readout is logged as "<end>", which makes the end of a
        // stroke visible in the joined log.
        lane.onStatusText = [this] (const juce::String& t) { texts.add (t.isEmpty() ? "<end>" : t); };
        lane.onEditFinished = [this] { ++finished; };
        tolerateXErrors();
        lane.addToDesktop (0);
        lane.setVisible (true);
        pumpUiMessages (20);
    }

    ~ShownLane()
    {
        lane.removeFromDesktop();
        lane.setLookAndFeel (nullptr);
    }

    /** x of a beat on the time axis. */
    static float x (double beat) { return 32.0f + (float) beat * 128.0f; }

    // Members are destroyed in reverse order, so the look and the source, declared first, outlast
    // the lane that points to them.
    OrvelLookAndFeel lookAndFeel;
    RecordingLaneSource source;
    VelocityLaneComponent lane;
    PianoRollMouse mouse { lane };
    juce::StringArray texts;
    int finished = 0;
};

TEST (VelocityLane, TheNearestNoteWithinReachTakesTheStroke)
{
    ASSERT_TRUE (displayAvailable());
    ShownLane l;
    const float pointer = ShownLane::x (1.0);
    // The closer note is listed second, so a write to id 101 shows that distance decides and not
    // list order.
    l.source.notes = { { 1.0 + 6.0 / 128.0 }, { 1.0 - 5.0 / 128.0 } };   // 6 px right, 5 px left
    EXPECT_EQ (l.lane.xForBeat (l.source.notes[1].beat), pointer - 5.0f);

    l.mouse.click ({ pointer, 32.0f });
    // The plot is 60 px high with its zero at y 62, so y 32 gives (62 - 32) / 60 = 0.5. The
    // readout cuts 0.5 * 127 = 63.5 down to 63.
    EXPECT_EQ (l.source.writes.joinIntoString (" "), "101:0=0.500");
    EXPECT_EQ (l.texts.joinIntoString ("|"), "Velocity: 63|<end>");
    EXPECT_EQ (l.finished, 1);

    // Exactly 8 px away is out of reach: nothing is written, yet the release still ends the edit.
    l.source.writes.clear();
    l.source.notes = { { 1.0 + 8.0 / 128.0 }, { 1.0 - 8.0 / 128.0 } };
    l.mouse.click ({ pointer, 10.0f });
    EXPECT_TRUE (l.source.writes.isEmpty());
    EXPECT_EQ (l.finished, 2);
    // Begin and end stay paired for the stroke that hit nothing too, so a source can open and
    // close an undo step on them.
    EXPECT_EQ (l.source.strokesBegun, 2);
    EXPECT_EQ (l.source.strokesEnded, 2);
}

TEST (VelocityLane, WhileNotesAreSelectedOnlySelectedNotesAreEdited)
{
    ASSERT_TRUE (displayAvailable());
    ShownLane l;
    const float pointer = ShownLane::x (2.0);
    struct Case
    {
        const char* name;
        float unselectedDistance;   // the selected note is 5 px away
        bool unselectedFirst;
        const char* expected;
    };
    // The selected note is 5 px away. An unselected one at 4.6 px counts as level with it, and the
    // selected note takes the stroke. At 4.4 px the unselected one is clearly nearer and blocks
    // the edit, so nothing is written. Each distance runs in both list orders; only the id
    // changes, as the selected note becomes 100 or 101.
    const Case cases[] {
        { "0.4 px closer, selected listed first", 4.6f, false, "100:0=0.500" },
        { "0.4 px closer, unselected listed first", 4.6f, true, "101:0=0.500" },
        { "0.6 px closer, selected listed first", 4.4f, false, "" },
        { "0.6 px closer, unselected listed first", 4.4f, true, "" },
    };
    for (const auto& c : cases)
    {
        RecordingLaneSource::Note selected { 2.0 + 5.0 / 128.0, true };
        RecordingLaneSource::Note unselected { 2.0 - c.unselectedDistance / 128.0, false };
        l.source.notes = c.unselectedFirst ? std::vector<RecordingLaneSource::Note> { unselected, selected }
                                           : std::vector<RecordingLaneSource::Note> { selected, unselected };
        l.source.writes.clear();
        l.mouse.click ({ pointer, 32.0f });
        EXPECT_EQ (l.source.writes.joinIntoString (" "), c.expected) << c.name;
    }

    // A stroke across two unselected notes changes nothing while a third is selected.
    l.source.notes = { { 0.5 }, { 1.0 }, { 3.0, true } };
    l.source.writes.clear();
    // Both notes are directly under the pointer, and the selected one at beat 3 is far out of
    // reach.
    l.mouse.drag ({ ShownLane::x (0.5), 20.0f }, { { ShownLane::x (0.75), 20.0f }, { ShownLane::x (1.0), 20.0f } });
    EXPECT_TRUE (l.source.writes.isEmpty());
}

TEST (VelocityLane, AStrokePaintsOneNoteAfterAnother)
{
    ASSERT_TRUE (displayAvailable());
    ShownLane l;
    l.source.notes = { { 0.0 }, { 1.0 }, { 2.0 } };
    // The point at beat 0.5 is 64 px from both neighbours and writes nothing. The other heights
    // give (62 - 62) / 60 = 0, 30 / 60 = 0.5 and 60 / 60 = 1.
    l.mouse.drag ({ ShownLane::x (0.0), 62.0f }, { { ShownLane::x (0.5), 50.0f }, { ShownLane::x (1.0), 32.0f }, { ShownLane::x (2.0), 2.0f } });
    EXPECT_EQ (l.source.writes.joinIntoString (" "), "100:0=0.000 101:0=0.500 102:0=1.000");
    // One "<end>" for the whole drag: the readout changes from note to note and is cleared at
    // release.
    EXPECT_EQ (l.texts.joinIntoString ("|"), "Velocity: 0|Velocity: 63|Velocity: 127|<end>");
    EXPECT_EQ (l.finished, 1);
}

TEST (VelocityLane, ModesWriteTheirOwnValue)
{
    ASSERT_TRUE (displayAvailable());
    ShownLane l;
    l.source.notes = { { 1.0 } };
    const float x = ShownLane::x (1.0);
    struct Case
    {
        int mode;
        float y;
        const char* write;
        const char* readout;
    };
    // The first three use the height as it is: y 17 gives 45 / 60 = 0.75 and reads 95, y 47 gives
    // 0.25 and reads 31, both cut down from 95.25 and 31.75. Pitch bend spreads the same height
    // over -1 to 1, so the middle at y 32 is 0 and y 17 is 2 * 0.75 - 1 = 0.5. The point at y 63
    // lies below the plot and is held at -1.
    const Case cases[] {
        { VelocityLaneComponent::aftertouchMode, 17.0f, "100:1=0.750", "Aftertouch: 95" },
        { VelocityLaneComponent::pressureMode, 47.0f, "100:2=0.250", "Pressure: 31" },
        { VelocityLaneComponent::slideMode, 2.0f, "100:3=1.000", "Slide: 127" },
        { VelocityLaneComponent::pitchBendMode, 32.0f, "100:4=0.000", "Pitch Bend: 0%" },
        { VelocityLaneComponent::pitchBendMode, 62.0f, "100:4=-1.000", "Pitch Bend: -100%" },
        { VelocityLaneComponent::pitchBendMode, 63.0f, "100:4=-1.000", "Pitch Bend: -100%" },
        { VelocityLaneComponent::pitchBendMode, 17.0f, "100:4=0.500", "Pitch Bend: 50%" },
    };
    for (const auto& c : cases)
    {
        // Modes can only be stepped through, so this relies on the source offering the wanted one;
        // otherwise the loop would not end. The mode carries over from case to case.
        while (l.lane.getLaneMode() != c.mode)
            l.lane.cycleLaneMode();
        l.source.writes.clear();
        l.texts.clear();
        l.mouse.click ({ x, c.y });
        EXPECT_EQ (l.source.writes.joinIntoString (" "), c.write) << c.readout;
        // Only the first text is the readout, since the release adds "<end>" after it.
        EXPECT_EQ (l.texts[0], c.readout);
    }
}

TEST (VelocityLane, TheModeButtonCyclesWhatTheSourceOffers)
{
    ASSERT_TRUE (displayAvailable());
    ShownLane l;
    juce::StringArray seen;
    // Five clicks pass through all five modes, and the label read after the loop shows the return
    // to the first.
    for (int i = 0; i < 5; ++i)
    {
        seen.add (l.lane.laneToggle.getButtonText());
        ASSERT_TRUE (clickComponent (l.lane.laneToggle));
    }
    seen.add (l.lane.laneToggle.getButtonText());
    EXPECT_EQ (seen.joinIntoString (" "), "Vel AT Prs Sld PB Vel");

    RecordingLaneSource aftertouchOnly;
    aftertouchOnly.mpe = false;
    // The lane is back on velocity here, so the shorter cycle starts from a mode this source
    // offers as well.
    l.lane.setDataSource (&aftertouchOnly);
    seen.clear();
    for (int i = 0; i < 2; ++i)
    {
        seen.add (l.lane.laneToggle.getButtonText());
        ASSERT_TRUE (clickComponent (l.lane.laneToggle));
    }
    seen.add (l.lane.laneToggle.getButtonText());
    EXPECT_EQ (seen.joinIntoString (" "), "Vel AT Vel");
    // The local source is destroyed before the lane, so the lane must be pointed back at one that
    // outlives it.
    l.lane.setDataSource (&l.source);
}

TEST (VelocityLane, TimeAxisFollowsTheSourceAndTheButton)
{
    ASSERT_TRUE (displayAvailable());
    ShownLane l;
    EXPECT_TRUE (l.lane.laneToggle.isVisible());
    EXPECT_EQ (l.lane.getPlotLeft(), 32.0f);
    l.source.inset = 10.0f;   // the button keeps 32 px free
    // The inset was changed without setting the source again, so the lane asks for it afresh.
    // While the button shows, the larger of the inset and 32 applies.
    EXPECT_EQ (l.lane.getPlotLeft(), 32.0f);

    RecordingLaneSource plain;
    plain.aftertouch = plain.mpe = false;
    plain.inset = 60.0f;
    plain.zoom = 2.0f;
    plain.viewStart = 1.0f;
    l.lane.setDataSource (&plain);
    EXPECT_FALSE (l.lane.laneToggle.isVisible());
    EXPECT_EQ (l.lane.getPlotLeft(), 60.0f);
    EXPECT_EQ (l.lane.xForBeat (1.0), 60.0f);
    // Zoom 2 shows half of the 4 beats. From view start 1 the right edge is beat 3, at 60 + 484 =
    // 544.
    EXPECT_EQ (l.lane.xForBeat (3.0), 544.0f);   // 2 visible beats over 484 px
    plain.inset = 10.0f;
    EXPECT_EQ (l.lane.getPlotLeft(), 10.0f);
    plain.length = 0.0;
    // With no length there is no scale, and a beat falls on the left edge of the plot instead of
    // dividing by zero.
    EXPECT_EQ (l.lane.xForBeat (2.0), 10.0f);

    l.lane.setDataSource (nullptr);
    EXPECT_FALSE (l.lane.laneToggle.isVisible());
    l.mouse.click ({ 200.0f, 30.0f });
    // Without a source a click does not count as an edit, unlike a click that merely misses the
    // notes.
    EXPECT_EQ (l.finished, 0);
    l.lane.setDataSource (&l.source);
}

TEST (VelocityLane, ALaneWithoutPlotHeightWritesNothing)
{
    ASSERT_TRUE (displayAvailable());
    ShownLane l;
    l.source.notes = { { 1.0 } };
    // The plot leaves 2 px free above and below, so a height of 4 leaves exactly nothing and the
    // smaller ones less than nothing. Turning y into a value would then divide by zero or by a
    // negative height.
    for (const int height : { 4, 3, 1 })
    {
        l.lane.setSize (544, height);
        for (int mode = 0; mode < 5; ++mode)
        {
            while (l.lane.getLaneMode() != mode)
                l.lane.cycleLaneMode();
            l.mouse.click ({ ShownLane::x (1.0), 0.0f });
        }
    }
    // Without plot height every press still ends as an edit, with nothing written.
    EXPECT_TRUE (l.source.writes.isEmpty()) << l.source.writes.joinIntoString (" ");
    // Three heights times five modes.
    EXPECT_EQ (l.finished, 15);
}

TEST (VelocityLane, SelectionDimsTheOtherBars)
{
    ASSERT_TRUE (displayAvailable());
    ShownLane l;
    l.lane.setAccentColour (juce::Colour (0xffff0000));
    // Velocity 1 makes both bars reach the top of the plot, so their ends can be sampled at a
    // fixed height.
    l.source.notes = { { 1.0, false, { 1.0f } }, { 2.0, false, { 1.0f } } };
    const auto dotColour = [&l] (double beat)
    {
        // The snapshot paints the lane anew, so a change to the notes shows without a repaint
        // request.
        const auto image = l.lane.createComponentSnapshot (l.lane.getLocalBounds(), true, 1.0f);
        return image.getPixelAt (juce::roundToInt (ShownLane::x (beat)), 3);
    };
    // Taken while nothing is selected: then both notes are drawn in full, and this is the
    // reference for the selected note below.
    const auto bright = dotColour (1.0);
    EXPECT_EQ (dotColour (2.0), bright);
    EXPECT_GT (bright.getRed(), 200);

    l.source.notes[1].selected = true;
    EXPECT_EQ (dotColour (2.0), bright);
    EXPECT_LT (dotColour (1.0).getRed(), 150);   // drawn at 0.3 opacity
}

} // namespace orvel::test::velocityLaneComponentTest
