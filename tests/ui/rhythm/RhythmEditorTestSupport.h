#pragma once

// The drum grid and the Rhythm editor panel shown in real windows (under Xvfb in the test run),
// with a mouse that presses at lanes and beats through the window's peer, and factory grooves
// written by the tests themselves.

#include "composition/midi/FactoryMidiLibrary.h"
#include "composition/midi/MidiFileWriting.h"
#include "composition/sources/Rhythm.h"
#include "support/SyntheticInput.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/pattern/PianoRollTestSupport.h"
#include "ui/rhythm/RhythmEditorPanel.h"

#include <gtest/gtest.h>

namespace orvel::test
{

/** The hits of a lane as "start@velocity" texts. */
inline juce::String laneText (const Rhythm& r, int lane)
{
    juce::StringArray a;
    for (const auto& h : r.states[(size_t) r.getActiveState()].lanes[(size_t) lane].hits)
        a.add (juce::String (h.start) + "@" + juce::String (h.velocity));
    return a.joinIntoString (" ");
}

inline int totalHits (const Rhythm& r)
{
    int n = 0;
    for (const auto& lane : r.states[(size_t) r.getActiveState()].lanes)
        n += (int) lane.hits.size();
    return n;
}

inline juce::String selectionText (const std::set<DrumGrid::HitRef>& selection)
{
    juce::StringArray a;
    for (const auto& [lane, index] : selection)
        a.add (juce::String (lane) + ":" + juce::String (index));
    return a.joinIntoString (" ");
}

/** A drum grid on the desktop, 860 x 348: a grid area 800 px wide and eight lanes 40 px high,
    showing a Rhythm of its own (4 beats: 200 px a beat at zoom 1), with a frame clock driven by
    the test and counters for the four callbacks. */
struct ShownDrumGrid
{
    ShownDrumGrid()
    {
        rhythm.nodeMutex = &graphLock;
        grid.setLookAndFeel (&lookAndFeel);
        grid.setBounds (100, 100, 860, 348);
        grid.onHitsChanged = [this] { ++hitsChanged; };
        grid.onLoopChanged = [this] { ++loopChanged; };
        grid.onSelectionChanged = [this] { ++selectionChanged; };
        grid.onViewChanged = [this] { ++viewChanged; };
        tolerateXErrors();
        grid.addToDesktop (0);
        grid.setVisible (true);
        grid.setRhythm (&rhythm);
        pumpUiMessages (20);
        resetCounts();
    }

    ~ShownDrumGrid()
    {
        juce::ModifierKeys::currentModifiers = {};
        juce::PopupMenu::dismissAllActiveMenus();
        if (grid.isOnDesktop())
            grid.removeFromDesktop();
        grid.setLookAndFeel (nullptr);
    }

    void resetCounts() { hitsChanged = loopChanged = selectionChanged = viewChanged = 0; }

    /** The middle of a lane's row, a few pixels into the step that starts at a beat. */
    juce::Point<float> at (double beat, int lane) const
    {
        const auto l = grid.getLayout();
        return { (float) l.beatToX (beat) + 3.0f, l.rowTop (lane) + l.laneH * 0.5f };
    }

    /** A point in the loop ruler at a beat. */
    juce::Point<float> ruler (double beat) const { return { (float) grid.beatToX (beat), 7.0f }; }

    juce::Point<float> rightClick (juce::Point<float> p)
    {
        mouse.move (p);
        mouse.press (p, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
        mouse.release (p);
        return p;
    }

    OrvelLookAndFeel lookAndFeel;
    juce::CriticalSection graphLock;
    Rhythm rhythm;
    UiFrameClock::Pump frames;
    DrumGrid grid { frames };
    PianoRollMouse mouse { grid };
    int hitsChanged = 0, loopChanged = 0, selectionChanged = 0, viewChanged = 0;
};

/** A folder of factory content holding drum grooves named as the factory names them
    ("<any>_<any>_<kit>_<bpm>.mid"), and the library the factory catalogue makes of it, found the
    way ORVEL_RESOURCES_DIR points the program at a content folder. */
struct GrooveFolder
{
    GrooveFolder()
    {
        root = juce::File::createTempFile ("orvel-grooves");
        root.getChildFile ("waves").createDirectory();
        root.getChildFile ("waves/01.wav").replaceWithText ("a wave");
        root.getChildFile ("drum_midi").createDirectory();
    }

    ~GrooveFolder() { root.deleteRecursively(); }

    /** A groove of quarter-beat hits of the given notes (one note per beat in turn), `beats` long. */
    juce::File add (const juce::String& name, std::initializer_list<int> notes, int beats = 4)
    {
        const auto file = root.getChildFile ("drum_midi").getChildFile (name + ".mid");
        MidiTrackEvents events;
        const std::vector<int> cycle (notes);
        for (int step = 0; step < beats * 4; ++step)
        {
            const int note = cycle[(size_t) step % cycle.size()];
            events.push_back (noteOnAt (step * 24.0, 10, note, 64 + (step % 4) * 16));
            events.push_back (noteOffAt (step * 24.0 + 12.0, 10, note));
        }
        EXPECT_TRUE (writeMidiFile (file, 1, 96, { events }));
        return file;
    }

    std::vector<DrumMidiEntry> library() const
    {
        resources::FactoryContentLocator::Places places;
        places.resourcesDirVariable = root.getFullPathName();
        resources::FactoryContentLocator locator (places);
        return buildDrumMidiLibrary (locator.getFactoryItems ((int) FactoryContentKind::drumMidi));
    }

    juce::File root;
};

} // namespace orvel::test
