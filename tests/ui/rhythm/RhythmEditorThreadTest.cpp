// Every control of the Rhythm editor, its grid gestures, the library, imports and the randomiser
// used while a clock thread ticks the same Rhythm under the graph lock, as the project's clock
// does. Run under ThreadSanitizer (scripts/sanitize.sh thread) it shows any unguarded access;
// in the normal build it checks that the clock keeps playing and the state stays well formed.
// Also the panel's screenshot with a selected lane, a loop and the playhead.

#include "ui/rhythm/RhythmEditorTestSupport.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/rhythm/RhythmVelocityDataSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace orvel::test::rhythmEditorThreadTest
{
namespace
{

/** Ticks a Rhythm on a thread of its own the way the clock does: each step under the graph lock,
    about a millisecond apart, with a note sink that counts what it hears. */
class TickingClock
{
public:
    TickingClock (Rhythm& r, juce::CriticalSection& lock) : rhythm (r), graphLock (lock)
    {
        {
            const juce::ScopedLock sl (graphLock);
            rhythm.onNoteEvent = [this] (const NoteEvent& e) { (e.isNoteOn ? ons : offs).fetch_add (1); };
        }
        thread = std::thread ([this]
        {
            while (! stop.load())
            {
                {
                    const juce::ScopedLock sl (graphLock);
                    rhythm.tick (0.02);
                    ticks.fetch_add (1);
                }
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            }
        });
    }

    ~TickingClock()
    {
        stop.store (true);
        thread.join();
        const juce::ScopedLock sl (graphLock);
        rhythm.onNoteEvent = nullptr;
    }

    /** Runs the message loop until the clock has ticked this many more times. */
    void waitForTicks (int count)
    {
        const int target = ticks.load() + count;
        while (ticks.load() < target)
            pumpUiMessages (2);
    }

    std::atomic<int> ons { 0 }, offs { 0 };

private:
    Rhythm& rhythm;
    juce::CriticalSection& graphLock;
    std::atomic<bool> stop { false };
    std::atomic<int> ticks { 0 };
    std::thread thread;
};

/** A shown panel, 900 x 500, on a Rhythm of its own. */
struct ShownPanel
{
    ShownPanel()
    {
        rhythm.nodeMutex = &graphLock;
        rhythm.name = "Break";
        panel = std::make_unique<RhythmEditorPanel> (&rhythm);
        panel->setLookAndFeel (&lookAndFeel);
        panel->onNodeChanged = [this] (bool) { ++reports; };
        panel->setBounds (40, 40, 900, 500);
        tolerateXErrors();
        panel->addToDesktop (0);
        panel->setVisible (true);
        pumpUiMessages (30);
    }

    ~ShownPanel()
    {
        juce::ModifierKeys::currentModifiers = {};
        juce::PopupMenu::dismissAllActiveMenus();
        panel->removeFromDesktop();
        panel->setLookAndFeel (nullptr);
    }

    juce::Point<float> at (double beat, int lane) const
    {
        const auto l = panel->grid.getLayout();
        return { (float) l.beatToX (beat) + 3.0f, l.rowTop (lane) + l.laneH * 0.5f };
    }

    OrvelLookAndFeel lookAndFeel;
    juce::CriticalSection graphLock;
    Rhythm rhythm;
    std::unique_ptr<RhythmEditorPanel> panel;
    int reports = 0;
};

TEST (RhythmEditorThread, EveryControlAndTheRandomiserWhileTheClockTicks)
{
    ASSERT_TRUE (displayAvailable());
    GrooveFolder grooves;
    grooves.add ("groove_x_1_100", { 36, 42, 38, 42 });
    grooves.add ("groove_x_2_120", { 36, 46, 38, 51, 49 }, 8);
    const auto importFile = grooves.root.getChildFile ("import.mid");
    ASSERT_TRUE (writeMidiFile (importFile, 1, 96, { { noteOnAt (0, 10, 36, 100), noteOffAt (24, 10, 36),
                                                       noteOnAt (96, 10, 40, 90), noteOffAt (120, 10, 40) } }));

    ShownPanel s;
    auto& p = *s.panel;
    p.setDrumLibrary (grooves.library());
    PianoRollMouse mouse (p.grid);
    TickingClock clock (s.rhythm, s.graphLock);
    clock.waitForTicks (20);

    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE (round);
        std::mt19937 random ((std::uint32_t) round + 1);
        p.randomizePattern (random);
        clock.waitForTicks (10);
        p.chooseDrumLibraryItem (round % 2 + 1);
        p.lengthSlider.setValue (4.0 + round, juce::sendNotificationSync);
        p.gridButton.triggerClick();
        p.routingButton.triggerClick();
        clock.waitForTicks (10);

        // Hits by double click, a loop from the ruler, a lasso and a removal by right click.
        mouse.doubleClick (s.at (0.5 + 0.25 * round, 3));
        mouse.release (s.at (0.5 + 0.25 * round, 3));
        mouse.drag ({ (float) p.grid.beatToX (1.0 + 0.1 * round), 7.0f }, { { (float) p.grid.beatToX (3.0), 7.0f } });
        mouse.drag (s.at (0.0, 7) + juce::Point<float> (0.0f, -5.0f), { s.at (2.0, 0) });
        mouse.move (s.at (0.5 + 0.25 * round, 3));
        mouse.press (s.at (0.5 + 0.25 * round, 3), juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
        mouse.release (s.at (0.5 + 0.25 * round, 3));
        clock.waitForTicks (10);

        // Velocities, the loop reset, the state selector, an import, the clear button.
        for (const auto& n : p.velocityDataSource->getNotes())
            p.velocityDataSource->setVelocity (n.id, 0.5f);
        p.resetLoopButton.triggerClick();
        p.stateSelector.addState();
        p.stateSelector.previousState();
        EXPECT_TRUE (p.importMidiFile (importFile));
        clock.waitForTicks (10);
        if (round == 3)
            p.clearButton.triggerClick();
    }
    clock.waitForTicks (20);

    const juce::ScopedLock sl (s.graphLock);
    EXPECT_GT (clock.ons.load(), 0);
    EXPECT_GE (clock.ons.load(), clock.offs.load());
    EXPECT_EQ (s.rhythm.getNumStates(), 5);
    for (int i = 0; i < s.rhythm.getNumStates(); ++i)
    {
        const auto& state = s.rhythm.states[(size_t) i];
        EXPECT_GT (state.length, 0.0);
        EXPECT_GE (state.loopStart, 0.0);
        for (const auto& lane : state.lanes)
        {
            EXPECT_TRUE (std::is_sorted (lane.hits.begin(), lane.hits.end(),
                                         [] (const DrumHit& a, const DrumHit& b) { return a.start < b.start; }));
            for (const auto& h : lane.hits)
            {
                EXPECT_GE (h.velocity, 0.0f);
                EXPECT_LE (h.velocity, 1.0f);
            }
        }
    }
    EXPECT_EQ (totalHits (s.rhythm), 0) << "the last round ended with Clear";
    EXPECT_GT (s.reports, 0);
}

//==============================================================================
TEST (RhythmEditorScreenshot, ASelectedLaneALoopAndThePlayhead)
{
    ASSERT_TRUE (displayAvailable());
    ShownPanel s;
    auto& r = s.rhythm;
    r.states[0].length = 8.0;
    const double kick[] = { 0, 1.5, 2.5, 4, 5.5, 6.5 }, snare[] = { 1, 3, 5, 7 };
    for (double b : kick)
        r.setHit (0, b, 0.95f);
    for (double b : snare)
        r.setHit (1, b, 0.8f);
    for (int i = 0; i < 16; ++i)
        r.setHit (2, i * 0.5, i % 2 == 0 ? 0.7f : 0.35f);
    r.setHit (3, 3.5, 0.6f);
    r.setHit (3, 7.5, 0.6f);
    r.setHit (6, 0.0, 1.0f);
    r.states[0].loopStart = 2.0;
    r.states[0].loopEnd = 6.0;
    {
        const juce::ScopedLock sl (s.graphLock);
        r.tick (5.3);
    }
    s.panel->setNode (&r);
    s.panel->grid.selectedLane = 2;
    s.panel->grid.selectedHits = { { 2, 6 }, { 2, 7 } };
    s.panel->grid.uiFrame();
    s.panel->velocityLane.repaint();
    pumpUiMessages (100);
    EXPECT_NEAR (s.panel->grid.getShownProgress(), 5.3 / 8.0, 1.0e-9);

    const auto file = saveScreenshot (*s.panel, "rhythm-editor");
    ASSERT_TRUE (file.existsAsFile());
    const auto image = juce::ImageFileFormat::loadFrom (file);
    EXPECT_EQ (image.getWidth(), 900);
    EXPECT_EQ (image.getHeight(), 500);

    // The playhead line crosses the grid at 5.3 beats, in the playhead colour.
    const auto& grid = s.panel->grid;
    const int x = grid.getX() + (int) std::floor (grid.beatToX (5.3));
    const int y = grid.getY() + (int) s.at (0.0, 5).y;
    const auto row = image.getPixelAt (x + 6, y);
    EXPECT_TRUE (colourNear (image.getPixelAt (x, y), row.overlaidWith (ThemePalette::getPlayheadColour().withAlpha (0.7f)), 6));
    EXPECT_FALSE (colourNear (row, row.overlaidWith (ThemePalette::getPlayheadColour().withAlpha (0.7f)), 6));
}

} // namespace
} // namespace orvel::test::rhythmEditorThreadTest
