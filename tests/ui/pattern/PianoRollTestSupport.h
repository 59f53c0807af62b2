#pragma once

// A piano-roll grid shown in a real window (under Xvfb in the test run), with a mouse that
// presses, drags and releases at beats and pitches through the window's peer.

#include "composition/sources/Pattern.h"
#include "support/SyntheticInput.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/pattern/PianoRollGrid.h"

#include <gtest/gtest.h>

namespace orvel::test
{

inline PatternNote pianoRollNote (double start, double duration, int pitch)
{
    PatternNote n;
    n.start = start;
    n.duration = duration;
    n.pitch = pitch;
    return n;
}

/** Mouse input through a component's peer with event times of its own: presses stand a second
    apart unless a double click is wanted, so no two test clicks merge by accident. */
class PianoRollMouse
{
public:
    explicit PianoRollMouse (juce::Component& c) : target (c) {}

    void move (juce::Point<float> p) { send (p, {}); }

    void press (juce::Point<float> p, juce::ModifierKeys mods = {}, bool partOfDoubleClick = false)
    {
        timeMs += partOfDoubleClick ? 50 : 1000;
        held = mods.isAnyMouseButtonDown() ? mods : mods.withFlags (juce::ModifierKeys::leftButtonModifier);
        send (p, held);
    }

    void dragTo (juce::Point<float> p) { send (p, held); }

    void release (juce::Point<float> p)
    {
        send (p, held.withoutMouseButtons());
        held = {};
    }

    void click (juce::Point<float> p, juce::ModifierKeys mods = {})
    {
        move (p);
        press (p, mods);
        release (p);
    }

    void doubleClick (juce::Point<float> p)
    {
        move (p);
        press (p);
        release (p);
        press (p, {}, true);
    }

    /** A whole gesture: press at one point, drag through the others, release at the last. */
    void drag (juce::Point<float> from, std::initializer_list<juce::Point<float>> through, juce::ModifierKeys mods = {})
    {
        move (from);
        press (from, mods);
        auto last = from;
        for (auto p : through)
        {
            dragTo (p);
            last = p;
        }
        release (last);
    }

    void wheel (juce::Point<float> p, float deltaY, juce::ModifierKeys mods)
    {
        auto* peer = target.getPeer();
        ASSERT_NE (peer, nullptr);
        juce::ModifierKeys::currentModifiers = mods;
        juce::MouseWheelDetails details { 0.0f, deltaY, false, false, false };
        timeMs += 10;
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse,
                                peer->globalToLocal (target.localPointToGlobal (p)), timeMs, details);
        juce::ModifierKeys::currentModifiers = {};
    }

private:
    void send (juce::Point<float> p, juce::ModifierKeys mods)
    {
        auto* peer = target.getPeer();
        ASSERT_NE (peer, nullptr);
        timeMs += 5;
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, peer->globalToLocal (target.localPointToGlobal (p)),
                                mods, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, timeMs);
    }

    juce::Component& target;
    juce::ModifierKeys held;
    juce::int64 timeMs = juce::Time::currentTimeMillis();
};

/** An 800 x 400 grid on the desktop showing a Pattern of its own, with a frame clock of its own
    (frames are driven by the test) and counters for the three callbacks. */
struct ShownPianoRoll
{
    explicit ShownPianoRoll (bool show = true)
    {
        grid.setLookAndFeel (&lookAndFeel);
        grid.setBounds (120, 120, 800, 400);
        grid.onNotesChanged = [this] { ++notesChanged; };
        grid.onSelectionChanged = [this] { ++selectionChanged; };
        grid.onViewChanged = [this] { ++viewChanged; };
        if (show)
        {
            tolerateXErrors();
            grid.addToDesktop (0);
            grid.setVisible (true);
            pumpUiMessages (20);
        }
    }

    ~ShownPianoRoll()
    {
        juce::ModifierKeys::currentModifiers = {};
        if (grid.isOnDesktop())
            grid.removeFromDesktop();
        grid.setLookAndFeel (nullptr);
    }

    /** Shows the Pattern with these notes (sorted by the Pattern) in a state of the given length. */
    void show (std::initializer_list<PatternNote> notes, double length = 4.0)
    {
        pattern.states[0].length = length;
        pattern.clearNotes();
        for (const auto& n : notes)
            pattern.addNote (n);
        grid.setPattern (&pattern);
        notesChanged = selectionChanged = viewChanged = 0;
    }

    const std::vector<PatternNote>& notes() const { return pattern.states[0].notes; }

    /** The middle of a pitch's row at a beat. */
    juce::Point<float> at (double beat, int pitch) const
    {
        return { (float) grid.xForBeat (beat), grid.rowTop (pitch) + grid.getRowHeight() * 0.5f };
    }

    /** A point inside a note, a few pixels after its start (away from its end). */
    juce::Point<float> inside (const PatternNote& n) const { return at (n.start, n.pitch) + juce::Point<float> (3.0f, 0.0f); }

    /** A point on a note's end. */
    juce::Point<float> onEnd (const PatternNote& n) const { return at (n.start + n.duration, n.pitch) - juce::Point<float> (1.0f, 0.0f); }

    OrvelLookAndFeel lookAndFeel;
    Pattern pattern;
    UiFrameClock::Pump frames;
    PianoRollGrid grid { frames };
    PianoRollMouse mouse { grid };
    int notesChanged = 0, selectionChanged = 0, viewChanged = 0;
};

} // namespace orvel::test
