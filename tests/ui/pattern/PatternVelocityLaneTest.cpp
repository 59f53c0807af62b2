// The Pattern editor's velocity lane over its data source: strokes through the window change one
// field of one note each, report one committed edit, clamp what they store, and keep working
// while the clock plays and mutates the same Pattern.

#include "composition/sources/PatternTestSupport.h"
#include "support/SyntheticInput.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/pattern/PatternVelocityDataSource.h"
#include "ui/pattern/PianoRollTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace orvel::test::patternVelocityLaneTest
{

/** A 900 x 700 panel on a Pattern of its own, shown, with its reports kept. */
struct LanePanel
{
    // Without a Pattern the panel gets nullptr, while the pattern member still exists; a later
    // setNotes would attach it.
    explicit LanePanel (bool withPattern = true)
    {
        // Set before the panel sees the Pattern. MutatingClock holds this same lock around tick,
        // so code that locks nodeMutex and the clock's ticks exclude each other.
        pattern.nodeMutex = &graphLock;
        panel = std::make_unique<PatternEditorPanel> (withPattern ? &pattern : nullptr);
        panel->setLookAndFeel (&lookAndFeel);
        // Reports are kept in order as words, so a joined "commit" proves both that the edit was
        // committed and that nothing else was reported.
        panel->onNodeChanged = [this] (bool commit) { reports.add (commit ? "commit" : "later"); };
        panel->onStatusMessage = [this] (const juce::String& t) { statuses.add (t); };
        panel->setBounds (0, 0, 900, 700);
        tolerateXErrors();
        panel->addToDesktop (0);
        panel->setVisible (true);
        pumpUiMessages (20);
    }

    // The current modifiers are global in JUCE, so a button or key that a failed test left held
    // would leak into the next test. The look-and-feel is detached while both it and the panel are
    // still alive.
    ~LanePanel()
    {
        juce::ModifierKeys::currentModifiers = {};
        panel->removeFromDesktop();
        panel->setLookAndFeel (nullptr);
    }

    // Replaces the notes of state 0 and hands the Pattern to the panel again so that it shows
    // them. Reports are cleared last, so nothing the set-up caused is counted; statuses are kept.
    void setNotes (std::initializer_list<PatternNote> notes, double length = 4.0)
    {
        pattern.states[0].length = length;
        pattern.clearNotes();
        for (const auto& n : notes)
            pattern.addNote (n);
        panel->setNode (&pattern);
        reports.clear();
    }

    VelocityLaneComponent& lane() { return panel->velocityLane; }
    // The cast is dereferenced unchecked, so this needs a lane whose data source is the Pattern
    // one.
    PatternEditorPanel::PatternVelocityDataSource& source()
    {
        return *dynamic_cast<PatternEditorPanel::PatternVelocityDataSource*> (lane().getDataSource());
    }

    /** The lane point of a note's start at a value 0..1 (or -1..1 in the pitch-bend mode). */
    juce::Point<float> at (double beat, float value) { return { lane().xForBeat (beat), lane().yForValue (value) }; }

    // Steps through the modes from whichever one is current. It ends only if cycling reaches the
    // mode asked for, so pass one that the lane offers.
    void setMode (int mode)
    {
        while (lane().getLaneMode() != mode)
            lane().cycleLaneMode();
    }

    // Members are destroyed in reverse order: the panel goes before the Pattern, the lock and the
    // look-and-feel it refers to. Keep it declared after them.
    OrvelLookAndFeel lookAndFeel;
    juce::CriticalSection graphLock;
    Pattern pattern;
    std::unique_ptr<PatternEditorPanel> panel;
    juce::StringArray reports, statuses;
};

// Flattens a note so that two can be compared field by field. The order is a contract with the
// case table below, which names fields by index: 3 is velocity, 7 aftertouch, 8 pressure, 9 slide,
// 10 pitch bend.
std::vector<float> fieldsOf (const PatternNote& n)
{
    return { (float) n.start, (float) n.duration, (float) n.pitch, n.velocity, (float) n.channel, (float) n.timingOffset,
             n.velocityVar, n.aftertouch, n.pressure, n.slide, n.pitchBend };
}

TEST (PatternVelocityLane, EachModeChangesOneFieldOfOneNoteAndCommitsOnce)
{
    ASSERT_TRUE (displayAvailable());
    LanePanel p;
    // The velocities start at 0.5 so that the stroke to 0.75 is a real change; a case that wrote
    // the value already stored would count no changed field.
    p.setNotes ({ makeNote (0.0, 1.0, 60, 0.5f), makeNote (1.0, 1.0, 62, 0.5f), makeNote (2.0, 1.0, 64, 0.5f) });
    EXPECT_EQ (p.lane().getPlotLeft(), 32.0f);   // the grid's keyboard column, with the mode button shown
    EXPECT_EQ (p.lane().getAccentColour(), ThemePalette::getAccentColour());
    PianoRollMouse mouse (p.lane());

    const struct
    {
        int mode;
        float value;
        int field;   // index into fieldsOf
        float stored;
    } cases[] {
        { VelocityLaneComponent::velocityMode, 0.75f, 3, 0.75f },
        { VelocityLaneComponent::aftertouchMode, 0.25f, 7, 0.25f },
        { VelocityLaneComponent::pressureMode, 1.0f, 8, 1.0f },
        { VelocityLaneComponent::slideMode, 0.5f, 9, 0.5f },
        { VelocityLaneComponent::pitchBendMode, -0.5f, 10, -0.5f },
    };
    for (const auto& c : cases)
    {
        p.setMode (c.mode);
        // Snapshot taken after the mode switch, with the reports cleared next, so only the click
        // can account for a difference.
        const auto before = p.pattern.copyNotes (0);
        p.reports.clear();
        mouse.click (p.at (1.0, c.value));
        const auto after = p.pattern.copyNotes (0);
        ASSERT_EQ (after.size(), before.size());
        int changedFields = 0;
        for (size_t n = 0; n < after.size(); ++n)
        {
            // Fields are compared exactly, because an untouched one must come back bit for bit.
            // Only the written one gets a tolerance, as its value has been through a pointer
            // position.
            const auto a = fieldsOf (before[n]), b = fieldsOf (after[n]);
            for (size_t f = 0; f < a.size(); ++f)
                if (a[f] != b[f])
                {
                    ++changedFields;
                    EXPECT_EQ (n, 1u) << c.mode;
                    EXPECT_EQ ((int) f, c.field) << c.mode;
                    EXPECT_NEAR (b[f], c.stored, 1e-5f) << c.mode;
                }
        }
        // Needed beside the checks in the loop, which would all be skipped if the click changed
        // nothing.
        EXPECT_EQ (changedFields, 1) << c.mode;
        EXPECT_EQ (p.reports.joinIntoString (","), "commit") << c.mode;
    }

    // A stroke across all three notes is one edit; a press that reaches no note is none.
    p.setMode (VelocityLaneComponent::velocityMode);
    p.reports.clear();
    mouse.drag (p.at (0.0, 0.1f), { p.at (1.0, 0.2f), p.at (2.0, 0.3f) });
    EXPECT_EQ (p.reports.joinIntoString (","), "commit");
    EXPECT_NEAR (p.pattern.copyNotes (0)[2].velocity, 0.3f, 0.02f);
    // Beat 3.5 is well away from the starts at 0, 1 and 2. The reports are not cleared here, so
    // the single "commit" below is still the one from the drag.
    mouse.click ({ p.lane().xForBeat (3.5), 20.0f });
    EXPECT_EQ (p.reports.joinIntoString (","), "commit");
    EXPECT_EQ (p.statuses.joinIntoString ("|").contains ("Velocity: "), true);
    // The stroke's last status is an empty text, which takes its value readout away again.
    EXPECT_EQ (p.statuses[p.statuses.size() - 1], "");
}

TEST (PatternVelocityLane, StoredValuesAreClamped)
{
    ASSERT_TRUE (displayAvailable());
    LanePanel p;
    p.setNotes ({ makeNote (0.0, 1.0, 60), makeNote (2.0, 1.0, 62) });
    PianoRollMouse mouse (p.lane());

    // The bottom pixel row stands for 0, yet velocity is stored as 0.01, while pressure and
    // aftertouch below do go down to 0.
    mouse.click ({ p.lane().xForBeat (0.0), (float) p.lane().getHeight() - 1.0f });
    EXPECT_EQ (p.pattern.copyNotes (0)[0].velocity, 0.01f);   // dragged to 0
    mouse.click ({ p.lane().xForBeat (2.0), 0.0f });
    EXPECT_EQ (p.pattern.copyNotes (0)[1].velocity, 1.0f);

    // Calling the source directly gets round the lane's own range, so its own limits are tested:
    // -1.5 becomes -1, -0.2 becomes 0, 7 becomes 1, and a NaN is stored as 0.
    auto& s = p.source();
    s.setPitchBend (0, -1.5f);
    s.setPressure (0, -0.2f);
    s.setSlide (0, 7.0f);
    s.setAftertouch (1, std::numeric_limits<float>::quiet_NaN());
    s.setVelocity (2, 0.5f);    // no such note
    s.setVelocity (-1, 0.5f);
    const auto notes = p.pattern.copyNotes (0);
    EXPECT_EQ (notes[0].pitchBend, -1.0f);
    EXPECT_EQ (notes[0].pressure, 0.0f);
    EXPECT_EQ (notes[0].slide, 1.0f);
    EXPECT_EQ (notes[1].aftertouch, 0.0f);
    EXPECT_EQ (s.getPitchBend (0), -1.0f);
    // Reading an id that has no note gives 0.
    EXPECT_EQ (s.getSlide (5), 0.0f);
}

TEST (PatternVelocityLane, SelectionFlagsAndNotesGoneFromTheGrid)
{
    ASSERT_TRUE (displayAvailable());
    LanePanel p;
    p.setNotes ({ makeNote (0, 0.5, 60), makeNote (0.5, 0.5, 61), makeNote (1, 0.5, 62), makeNote (1.5, 0.5, 63),
                  makeNote (2, 0.5, 64), makeNote (2.5, 0.5, 65) });
    auto& s = p.source();
    // One letter for each note in id order. getNotes is asked afresh on every call, so the flags
    // follow the grid's selection without any notification.
    const auto flags = [&s]
    {
        juce::String r;
        for (const auto& n : s.getNotes())
            r << (n.selected ? "S" : "-");
        return r;
    };
    // An empty grid selection marks every note as selected; once the grid has one, only its ids
    // are marked.
    EXPECT_EQ (flags(), "SSSSSS");
    p.panel->grid.selectedNotes = { 2, 5 };
    EXPECT_EQ (flags(), "--S--S");
    // A note's id is its index in the Pattern's list.
    EXPECT_EQ (s.getNotes()[4].id, 4);
    EXPECT_EQ (s.getNotes()[4].beat, 2.0);

    // The grid deletes the last note; a late write for its id is ignored.
    p.panel->grid.selectedNotes.clear();
    // Ids 0 to 4 remain, so 5 is now out of range. All the others still at 0.8 shows that the
    // write did not land on a neighbour.
    p.panel->grid.deleteNote (5);
    s.setVelocity (5, 0.2f);
    for (const auto& n : p.pattern.copyNotes (0))
        EXPECT_EQ (n.velocity, 0.8f);

    p.panel->grid.timeZoom = 2.0f;
    p.panel->grid.timeScroll = 1.0f;
    EXPECT_EQ (s.getZoom(), 2.0f);
    EXPECT_EQ (s.getViewStart(), 1.0f);
    EXPECT_EQ (s.getLengthBeats(), 4.0);
}

TEST (PatternVelocityLane, WithoutAPatternTheLaneIsEmpty)
{
    ASSERT_TRUE (displayAvailable());
    LanePanel p (false);
    auto& s = p.source();
    EXPECT_TRUE (s.getNotes().empty());
    // With no state to ask, the length falls back to 4 beats.
    EXPECT_EQ (s.getLengthBeats(), 4.0);
    EXPECT_EQ (s.getPressure (0), 0.0f);
    PianoRollMouse mouse (p.lane());
    mouse.click ({ p.lane().xForBeat (0.0), 10.0f });
    EXPECT_TRUE (p.reports.isEmpty());
}

/** Ticks the Pattern on a thread of its own under the graph lock, as the clock does. */
class MutatingClock
{
public:
    // The thread starts in the body, once the members it reads are initialised. It captures this
    // and uses both references, so the Pattern and the lock must outlive the clock.
    MutatingClock (Pattern& p, juce::CriticalSection& lock) : pattern (p), graphLock (lock)
    {
        thread = std::thread ([this]
        {
            while (! stop.load())
            {
                {
                    // The lock is released before the count and the pause, which leaves the UI
                    // thread a gap to take it in. A counted tick is therefore a finished one.
                    const juce::ScopedLock sl (graphLock);
                    pattern.tick (0.02);
                }
                ticks.fetch_add (1);
                std::this_thread::sleep_for (std::chrono::microseconds (300));
            }
        });
    }

    // Stops, then joins: destroying a std::thread that is still joinable would end the program.
    ~MutatingClock()
    {
        stop.store (true);
        thread.join();
    }

    // Waits for count further ticks while pumping messages on the calling thread, so the panel
    // goes on working as it would during playback.
    void waitForTicks (int count)
    {
        const int target = ticks.load() + count;
        while (ticks.load() < target)
            pumpUiMessages (2);
    }

private:
    Pattern& pattern;
    juce::CriticalSection& graphLock;
    std::atomic<bool> stop { false };
    std::atomic<int> ticks { 0 };
    std::thread thread;
};

TEST (PatternVelocityLane, StrokesHoldWhileTheClockMutatesTheNotes)
{
    ASSERT_TRUE (displayAvailable());
    LanePanel p;
    p.setNotes ({});
    auto& state = p.pattern.states[0];
    // Notes at 0, 0.25, 0.5 and 0.75, which all fit once the length is cut to 1.0 below.
    for (int i = 0; i < 4; ++i)
        p.pattern.addNote (makeNote (i * 0.25, 0.125, 60 + i));
    state.length = 1.0;
    state.mutation = { true, 0.8f, 0.0f, 0.5f, 0.0f, 0.0f, 1.0f, 7 };   // starts stay, so the pointer stays on its note
    // Captured once the notes and the mutation settings are in place. The fixed seed keeps the
    // random sequence the same from run to run, though thread timing still varies.
    p.pattern.captureBaseline();
    p.pattern.setRandomSeed (3);
    p.panel->setNode (&p.pattern);
    PianoRollMouse mouse (p.lane());

    // Declared last, so it is destroyed first, even when an ASSERT returns early, and its thread
    // has ended before the Pattern goes.
    MutatingClock clock (p.pattern, p.graphLock);
    int mutatedBetweenStrokes = 0;
    for (int round = 0; round < 6; ++round)
    {
        const auto before = p.pattern.copyNotes (0);
        // 120 ticks of 0.02 add up to 2.4 against a length of 1.0.
        clock.waitForTicks (120);   // more than two loops of the state
        if (p.pattern.copyNotes (0).size() != before.size() || fieldsOf (p.pattern.copyNotes (0)[0]) != fieldsOf (before[0]))
            ++mutatedBetweenStrokes;

        // Press on the first note shown, then hold the stroke over several loops: the note the lane
        // was given keeps its id and takes every value written.
        const auto shown = p.source().getNotes();
        // front() on an empty list is undefined, so the test must stop here.
        ASSERT_FALSE (shown.empty());
        const auto target = shown.front();
        mouse.move (p.at (target.beat, 0.5f));
        mouse.press (p.at (target.beat, 0.5f));
        // Taken after the press. The note count must not change from here on, or target.id would
        // index another note.
        const auto held = p.pattern.copyNotes (0);
        // Writes 0.3, 0.5 and 0.7. Each is left for 60 ticks, 1.2 against a length of 1.0, so a
        // loop restart that overwrote the held note would show up.
        for (int step = 0; step < 3; ++step)
        {
            const float value = 0.3f + 0.2f * (float) step;
            mouse.dragTo (p.at (target.beat, value));
            clock.waitForTicks (60);
            const auto now = p.pattern.copyNotes (0);
            ASSERT_EQ (now.size(), held.size()) << "round " << round;
            EXPECT_NEAR (now[(size_t) target.id].velocity, value, 0.02f) << "round " << round;
            EXPECT_EQ (now[(size_t) target.id].start, held[(size_t) target.id].start) << "round " << round;
        }
        mouse.release (p.at (target.beat, 0.7f));
    }
    EXPECT_GT (mutatedBetweenStrokes, 0);   // the clock did change the notes outside the strokes
}

TEST (PatternVelocityLane, Screenshot)
{
    ASSERT_TRUE (displayAvailable());
    LanePanel p;
    p.pattern.name = "Bass Line";
    // The named list keeps its backing array alive until the end of the test, so it can be passed
    // on to setNotes.
    std::initializer_list<PatternNote> notes {
        makeNote (0.0, 0.5, 48, 0.95f), makeNote (0.5, 0.5, 55, 0.55f), makeNote (1.0, 0.75, 52, 0.8f), makeNote (2.0, 0.5, 48, 0.9f),
        makeNote (2.5, 0.5, 60, 0.4f), makeNote (3.0, 0.25, 58, 0.7f), makeNote (3.25, 0.25, 55, 0.62f), makeNote (3.5, 0.5, 53, 0.3f),
    };
    p.setNotes (notes);
    p.panel->grid.fitToNotes();
    p.panel->grid.selectedNotes = { 2, 3, 4 };
    p.panel->grid.constrainView();
    // Writing selectedNotes directly announces nothing, so a repaint is asked for and messages are
    // pumped before the picture is taken.
    p.panel->repaint();
    pumpUiMessages (30);
    const auto file = saveScreenshot (*p.panel, "pattern-velocity-lane");
    ASSERT_TRUE (file.existsAsFile());
    const auto image = juce::ImageFileFormat::loadFrom (file);
    EXPECT_EQ (image.getWidth(), 900);
    EXPECT_EQ (image.getHeight(), 700);
}

} // namespace orvel::test::patternVelocityLaneTest
