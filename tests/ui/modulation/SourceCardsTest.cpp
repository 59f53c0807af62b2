/*
 * Builds the card of each source kind over a real matrix, works its controls with synthesized
 * mouse and key input, and checks what the source then holds. Tables of rows pair a user action
 * with the saved keys it must set; runTable takes a snapshot of the source before and after each
 * action and compares the two. The same tables serve a normal run, a run with the source gone from
 * the card's matrix, and a run against a clock thread. CardOnScreen gives a card its window. The
 * matrix and the fake project must outlive it, since the card keeps pointers and callbacks into
 * them.
 */
#include "composition/modulation/AudioSidechainSource.h"
#include "composition/modulation/AutomationSource.h"
#include "composition/modulation/EnvelopeFollowerSource.h"
#include "composition/modulation/EnvelopeSource.h"
#include "composition/modulation/LFOSource.h"
#include "composition/modulation/MacroKnobSource.h"
#include "composition/modulation/MidiSource.h"
#include "composition/modulation/MiniNotationSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/modulation/OscSource.h"
#include "composition/modulation/RandomSource.h"
#include "composition/modulation/StepSequencerSource.h"
#include "core/control/MidiCCBindingManager.h"
#include "engine/playback/LevelMeasurer.h"
#include "support/OwnDisplay.h"
#include "support/SyntheticInput.h"
#include "ui/framework/UiFrameClock.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/modulation/AdsrShapeEditor.h"
#include "ui/modulation/CaptionedKnob.h"
#include "ui/modulation/GlyphToggle.h"
#include "ui/modulation/LiveScopeStrip.h"
#include "ui/modulation/SourceCards.h"
#include "ui/song/automation/AutomationLanePanel.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace orvel::test::sourceCardsTest
{

//==============================================================================
// Finding a card's controls the way a user tells them apart: by tooltip or label.

template <typename Type>
Type& findIn (juce::Component& card, std::function<bool (Type&)> matches, const juce::String& what)
{
    // Takes the first match, so the matcher has to be narrow enough to tell the wanted control
    // from its neighbours.
    if (auto* found = findChild<Type> (card, [&] (Type& c) { return matches (c); }))
        return *found;
    // Throwing lets the helpers return references. Inside a table, runTable turns the exception
    // into a failure of that row and goes on with the next.
    throw std::runtime_error (("no control " + what).toStdString());
}

// Matches the tooltip of the inner slider but returns the whole captioned knob, because tests also
// read its caption and visibility.
CaptionedKnob& knob (juce::Component& card, const juce::String& tooltip)
{
    return findIn<CaptionedKnob> (card, [&] (CaptionedKnob& k) { return k.slider.getTooltip() == tooltip; }, tooltip);
}

// For sliders that are addressed directly, such as the macro value and the OSC range.
juce::Slider& slider (juce::Component& card, const juce::String& tooltip)
{
    return findIn<juce::Slider> (card, [&] (juce::Slider& s) { return s.getTooltip() == tooltip; }, tooltip);
}

GlyphToggle& toggle (juce::Component& card, const juce::String& tooltipOrText)
{
    // Either the tooltip or the short text will do: the tables say "Sync to tempo" where another
    // test says "Sync".
    return findIn<GlyphToggle> (card, [&] (GlyphToggle& t) { return t.getTooltip() == tooltipOrText || t.text == tooltipOrText; },
                                tooltipOrText);
}

/** A component that is its own tooltip client (the LFO's waveform glyphs). */
juce::Component& tipped (juce::Component& card, const juce::String& tooltip)
{
    return findIn<juce::Component> (card,
                                    [&] (juce::Component& c)
                                    {
                                        // Toggles and sliders carry settable tooltips too, so they
                                        // are ruled out here; otherwise one with the same tooltip
                                        // could be returned in place of the glyph.
                                        auto* client = dynamic_cast<juce::SettableTooltipClient*> (&c);
                                        return client != nullptr && dynamic_cast<GlyphToggle*> (&c) == nullptr
                                            && dynamic_cast<juce::Slider*> (&c) == nullptr && client->getTooltip() == tooltip;
                                    },
                                    tooltip);
}

// Accepts any combo box, so it suits cards where the first one found is the one meant.
juce::ComboBox& box (juce::Component& card)
{
    return findIn<juce::ComboBox> (card, [] (juce::ComboBox&) { return true; }, "combo box");
}

juce::TextButton& button (juce::Component& card, const juce::String& text)
{
    return findIn<juce::TextButton> (card, [&] (juce::TextButton& b) { return b.getButtonText() == text; }, text);
}

juce::TextEditor& editor (juce::Component& card)
{
    return findIn<juce::TextEditor> (card, [] (juce::TextEditor&) { return true; }, "text editor");
}

AdsrShapeEditor& shapeEditor (juce::Component& card)
{
    return findIn<AdsrShapeEditor> (card, [] (AdsrShapeEditor&) { return true; }, "shape editor");
}

// Also serves as a check: callers wrap it in EXPECT_NO_THROW to assert that a label shows a given
// text.
juce::Label& labelWithText (juce::Component& card, const juce::String& text)
{
    return findIn<juce::Label> (card, [&] (juce::Label& l) { return l.getText() == text; }, text);
}

//==============================================================================
// Synthesized input.

void click (juce::Component& c)
{
    // Starts a new sequence so that this click and the one before it are not taken together as a
    // double-click.
    startNewClickSequence();
    clickComponent (c);
}

// A move without a button, a press and a release, all at one point, for controls where the place
// of the click decides the value.
void clickAt (juce::Component& c, juce::Point<float> p)
{
    startNewClickSequence();
    sendMouseEvent (c, p, {});
    sendMouseEvent (c, p, juce::ModifierKeys::leftButtonModifier);
    sendMouseEvent (c, p, {});
}

void drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to)
{
    startNewClickSequence();
    sendMouseEvent (c, from, {});
    sendMouseEvent (c, from, juce::ModifierKeys::leftButtonModifier);
    // A stop half way, so the control gets two moves with the button held before the release at
    // the end point.
    sendMouseEvent (c, (from + to) * 0.5f, juce::ModifierKeys::leftButtonModifier);
    sendMouseEvent (c, to, juce::ModifierKeys::leftButtonModifier);
    sendMouseEvent (c, to, {});
}

enum class End { top, bottom };

/** Drags a rotary knob (or a horizontal slider) far past one end of its travel. */
void dragToEnd (juce::Slider& s, End end)
{
    const auto centre = s.getLocalBounds().toFloat().getCentre();
    const bool horizontal = s.getSliderStyle() == juce::Slider::LinearHorizontal;
    // 2000 px is far more than any travel here, so the value runs into its limit whatever the
    // knob's sensitivity or starting point.
    const float far = end == End::top ? 2000.0f : -2000.0f;
    // Screen y grows downwards, so "top" means a smaller y for a knob but a larger x for a
    // horizontal slider: centre (20, 20) becomes (20, -1980) for the knob and (2020, 20) for the
    // slider.
    drag (s, centre, horizontal ? centre + juce::Point<float> (far, 0.0f) : centre - juce::Point<float> (0.0f, far));
}

void doubleClick (juce::Component& c)
{
    // Separates this pair from earlier clicks; without it, a previous click could count as the
    // first of the two.
    startNewClickSequence();
    const auto centre = c.getLocalBounds().toFloat().getCentre();
    sendMouseEvent (c, centre, {});
    for (int i = 0; i < 2; ++i)
    {
        sendMouseEvent (c, centre, juce::ModifierKeys::leftButtonModifier);
        sendMouseEvent (c, centre, {});
    }
}

/** Gives a control the keyboard focus, as a click would; its window may need a moment to be
    given the focus by the display. */
::testing::AssertionResult focus (juce::Component& c)
{
    // A deadline instead of a fixed wait: the loop ends as soon as the focus arrives and gives up
    // after five seconds.
    const auto end = juce::Time::getMillisecondCounter() + 5000;
    while (juce::Time::getMillisecondCounter() < end)
    {
        // Passing true also accepts focus on a child of the control, which is where it may land.
        if (auto* window = c.getTopLevelComponent(); window != nullptr && ! c.hasKeyboardFocus (true))
            window->toFront (true);
        c.grabKeyboardFocus();
        if (c.hasKeyboardFocus (true))
            return ::testing::AssertionSuccess();
        // The display's answer comes in as messages, so they have to be pumped before the next try
        // can succeed.
        pumpUiMessages (10);
    }
    return ::testing::AssertionFailure() << "the control never got the keyboard focus";
}

/** Moves a combo box's selection by key presses, as a user with the box focused does, and waits
    for its (asynchronous) change to be delivered. */
void stepBox (juce::ComboBox& b, int steps)
{
    // Positive steps go down the list and negative ones up. Zero steps would press no key, so the
    // wait would run to its deadline and fail.
    EXPECT_TRUE (focus (b));
    // The card's own handler is wrapped, not replaced: it still runs, and the flag tells that it
    // has been reached.
    auto original = b.onChange;
    bool delivered = false;
    b.onChange = [&]
    {
        delivered = true;
        if (original)
            original();
    };
    for (int i = 0; i < std::abs (steps); ++i)
        pressKey (b, juce::KeyPress (steps > 0 ? juce::KeyPress::downKey : juce::KeyPress::upKey));
    const auto end = juce::Time::getMillisecondCounter() + 5000;
    // Waiting here keeps the change inside the current row; if it came later, it would show up in
    // the snapshots of the next one.
    while (! delivered && juce::Time::getMillisecondCounter() < end)
        pumpUiMessages (2);
    // The temporary handler refers to local variables, so it has to be taken off before this
    // function returns.
    b.onChange = original;
    EXPECT_TRUE (delivered) << "the box's change never arrived";
}

/** Types a text into an empty editor key by key and ends with Return. */
void typeAndReturn (juce::TextEditor& e, const juce::String& text)
{
    EXPECT_TRUE (focus (e));
    // Clearing first makes the typed text the whole content. An empty text then sends only Return,
    // which is how a field gets cleared.
    e.clear();
    for (auto c : text)
        pressKey (e, juce::KeyPress ((int) c, 0, c));
    // The editor hands Return on through a posted message.
    auto original = e.onReturnKey;
    // Same pattern as in stepBox: wrap the card's handler, wait until it has run, then put it back
    // before the locals it refers to are gone.
    bool delivered = false;
    e.onReturnKey = [&]
    {
        delivered = true;
        if (original)
            original();
    };
    pressKey (e, juce::KeyPress (juce::KeyPress::returnKey));
    const auto end = juce::Time::getMillisecondCounter() + 5000;
    while (! delivered && juce::Time::getMillisecondCounter() < end)
        pumpUiMessages (2);
    e.onReturnKey = original;
    EXPECT_TRUE (delivered) << "Return never arrived";
}

//==============================================================================
/** A card of one source, on the desktop with the look-and-feel. */
struct CardOnScreen
{
    // Leaves the card visible and its window mapped, ready for input. Without deps the card gets
    // empty callbacks, which stands for a panel that has no node lists, measurers or binding
    // manager to offer.
    CardOnScreen (ModulationMatrix& m, ModSource* s, SourcePanelDeps deps = {}, int width = 320)
    {
        tolerateXErrors();
        card = createSourceCard (s, &m, std::move (deps));
        // Thrown from the constructor, so the destructor, which uses the card without a check,
        // does not run for this object.
        if (card == nullptr)
            throw std::runtime_error ("no card");
        card->setLookAndFeel (&lookAndFeel);
        // Side by side: a window covered by another one does not count the mouse as over it.
        static int windows = 0;
        // The windows take four places in turn, at x 20, 420, 820 and 1220, and the fifth is back
        // at 20. At a width of 320 this leaves 80 px between neighbours, enough for the two or
        // three cards a test shows at once.
        card->setBounds (20 + (windows++ % 4) * 400, 100, width, card->getCardHeight());
        card->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        card->setVisible (true);
        waitUntilMapped (*card);
    }

    // The window goes first, then the look-and-feel is taken off the card while both still exist.
    ~CardOnScreen()
    {
        card->removeFromDesktop();
        card->setLookAndFeel (nullptr);
    }

    // Declared before the card, so the card is destroyed first and is not left pointing at a dead
    // look-and-feel.
    OrvelLookAndFeel lookAndFeel;
    std::unique_ptr<SourceCardBase> card;
};

/** The source's saved keys that differ between two snapshots. */
std::vector<juce::String> changedKeys (const juce::ValueTree& before, const juce::ValueTree& after)
{
    // Compares properties of the top-level tree only, in two passes: keys that are new or have
    // another value, then keys that have vanished. No key can be listed twice, since the second
    // pass takes only those absent from the later snapshot.
    std::vector<juce::String> keys;
    for (int i = 0; i < after.getNumProperties(); ++i)
    {
        const auto key = after.getPropertyName (i);
        if (! before.hasProperty (key) || before[key] != after[key])
            keys.push_back (key.toString());
    }
    for (int i = 0; i < before.getNumProperties(); ++i)
        if (! after.hasProperty (before.getPropertyName (i)))
            keys.push_back (before.getPropertyName (i).toString());
    return keys;
}

/** One row of a card's control table: what the user does, and the saved keys it must leave
    with these values while every other key keeps its value. */
struct Row
{
    juce::String what;
    std::function<void (juce::Component&)> act;
    // An empty map is a real expectation: the action must change nothing at all.
    std::map<juce::String, juce::var> expected;
};

bool sameValue (const juce::var& actual, const juce::var& expected)
{
    // Sources keep many values as float, and 0.01f read back as a double is not exactly 0.01. A
    // tolerance is therefore used as soon as either side is a double; integers, booleans and
    // strings must match exactly.
    if (expected.isDouble() || actual.isDouble())
        return std::abs ((double) actual - (double) expected) < 1.0e-4;
    return actual == expected;
}

// Rows run in order on one card, and each starts from the state the row before left. The snapshot
// is taken anew per row, so only that row's own changes are compared.
void runTable (juce::Component& card, ModSource& source, const std::vector<Row>& rows)
{
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto before = source.toValueTree();
        try
        {
            row.act (card);
        }
        catch (const std::exception& e)
        {
            ADD_FAILURE() << e.what();
            // The action did not complete, so comparing the snapshots would only add misleading
            // failures.
            continue;
        }
        const auto after = source.toValueTree();
        // Checks one direction, that nothing unexpected changed; the loop after it checks the
        // other, that each expected key holds its value.
        for (const auto& key : changedKeys (before, after))
            EXPECT_EQ (row.expected.count (key), 1u) << "also changed: " << key << " = " << after[key].toString();
        for (const auto& [key, value] : row.expected)
            EXPECT_TRUE (sameValue (after[juce::Identifier (key)], value))
                << key << " is " << after[juce::Identifier (key)].toString() << ", expected " << value.toString();
    }
}

/** Rows that take a standard knob to both ends and back to its default by a double-click. */
void addKnobRows (std::vector<Row>& rows, const juce::String& tooltip, const juce::String& key, double minimum,
                  double maximum, double defaultValue)
{
    // The lambdas copy the tooltip, because the rows are run long after this function's arguments
    // are gone. The order matters as well: the double-click row starts from the minimum that the
    // row before has set.
    rows.push_back ({ tooltip + " up", [=] (juce::Component& c) { dragToEnd (knob (c, tooltip).slider, End::top); }, { { key, maximum } } });
    rows.push_back ({ tooltip + " down", [=] (juce::Component& c) { dragToEnd (knob (c, tooltip).slider, End::bottom); }, { { key, minimum } } });
    rows.push_back ({ tooltip + " default", [=] (juce::Component& c) { doubleClick (knob (c, tooltip).slider); }, { { key, defaultValue } } });
}

Row clickRow (const juce::String& tooltipOrText, std::map<juce::String, juce::var> expected)
{
    // The text is both the trace of the row and the way the toggle is found, so a failure names
    // the control.
    return { tooltipOrText, [=] (juce::Component& c) { click (toggle (c, tooltipOrText)); }, std::move (expected) };
}

/** Runs shape rows checking only which keys changed (the values follow the editor's scale). */
void runShapeRows (juce::Component& card, ModSource& source)
{
    // The decay handle owns two keys because it moves in both directions; the other three write
    // one each.
    const std::pair<int, std::vector<juce::String>> cases[] = {
        { AdsrShapeEditor::attackHandle, { "attack" } },
        { AdsrShapeEditor::decayHandle, { "decay", "sustain" } },
        { AdsrShapeEditor::sustainHandle, { "sustain" } },
        { AdsrShapeEditor::releaseHandle, { "release" } },
    };
    for (const auto& [handle, keys] : cases)
    {
        SCOPED_TRACE (handle);
        auto& e = shapeEditor (card);
        const auto before = source.toValueTree();
        // Read again in every round, because the drags before have changed the shape and with it
        // the position of the handles.
        const auto from = e.getGeometry().handle (handle);
        // The decay handle also sets the sustain level from its height, so it goes down as well.
        const juce::Point<float> by (handle == AdsrShapeEditor::sustainHandle ? 0.0f : 20.0f,
                                     handle == AdsrShapeEditor::sustainHandle || handle == AdsrShapeEditor::decayHandle ? 12.0f : 0.0f);
        // Attack and release move 20 px to the right, sustain 12 px down, and decay does both, so
        // every key in the handle's list should get a new value.
        drag (e, from, from + by);
        const auto changed = changedKeys (before, source.toValueTree());
        for (const auto& key : keys)
            EXPECT_NE (std::find (changed.begin(), changed.end(), key), changed.end()) << key << " did not change";
        // The reverse check: a drag that also touches another stage is a failure, even if its own
        // key changed as expected.
        for (const auto& key : changed)
            EXPECT_NE (std::find (keys.begin(), keys.end(), key), keys.end()) << "also changed: " << key;
        // The editor's own numbers are what the source now holds.
        const auto after = source.toValueTree();
        // Compares the source with what the editor shows after the drag, so no pixel-to-time scale
        // has to be repeated here.
        EXPECT_NEAR ((double) after["attack"], e.attack, 1.0e-5);
        EXPECT_NEAR ((double) after["sustain"], e.sustain, 1.0e-5);
        EXPECT_NEAR ((double) after["release"], e.release, 1.0e-5);
    }
}

/** Node lists for the cards that choose a node, and a level measurer per plug-in node that
    counts how often the card asks for one. */
struct FakeProject
{
    // The callbacks hold a pointer to this object, so a project is declared before the card that
    // uses it and is destroyed after it.
    SourcePanelDeps deps()
    {
        SourcePanelDeps d;
        d.getNoteSourceNodes = [this] { return noteNodes; };
        d.getPluginNodes = [this] { return pluginNodes; };
        d.getLevelMeasurer = [this] (const juce::String& id) -> engine::LevelMeasurer*
        {
            // Counted before the lookup, so asking for a node without a measurer counts too.
            ++measurerRequests;
            const auto it = measurers.find (id);
            // A plain pointer into the map, which keeps the ownership; a node without an entry,
            // such as "p-bare", gives null.
            return it != measurers.end() ? it->second.get() : nullptr;
        };
        return d;
    }

    SourcePanelDeps::NodeList noteNodes { { "n-pattern", "Pattern" }, { "n-rhythm", "Rhythm" } };
    // Two nodes share the name "Synth", so a card that goes by name instead of id would pick the
    // wrong one. "p-bare" is listed but has no measurer.
    SourcePanelDeps::NodeList pluginNodes { { "p-bass", "Synth" }, { "p-lead", "Synth" }, { "p-bare", "No meter" } };
    std::map<juce::String, std::unique_ptr<engine::LevelMeasurer>> measurers;
    int measurerRequests = 0;

    FakeProject()
    {
        measurers["p-bass"] = std::make_unique<engine::LevelMeasurer>();
        measurers["p-lead"] = std::make_unique<engine::LevelMeasurer>();
    }
};

//==============================================================================
// The control tables, one per card kind. Each is run on a fresh card of a fresh source.

std::vector<Row> lfoRows()
{
    std::vector<Row> rows;
    const juce::StringArray names { "Sine", "Triangle", "Square", "Saw", "Reverse Saw", "Random" };
    // The index into the names is also the stored waveform number, so clicking names[3], "Saw",
    // must store 3. Ending on 0 leaves the sine selected for the rows that follow.
    for (int j : { 3, 5, 0 })
        rows.push_back ({ names[j], [j, names] (juce::Component& c) { click (tipped (c, names[j])); }, { { "waveform", j } } });
    rows.push_back (clickRow ("Sync to tempo", { { "syncMode", 1 } }));
    // Needs the row before it: the division box is visible only while synced, and a hidden box
    // could not take the focus. Two items down gives 5, so the source starts at 3.
    rows.push_back ({ "division", [] (juce::Component& c) { stepBox (box (c), 2); }, { { "noteDivision", 5 } } });
    // Back to the free rate before the knob rows, since the rate knob is hidden while synced.
    rows.push_back (clickRow ("Free-running rate in Hz", { { "syncMode", 0 } }));
    addKnobRows (rows, "Rate (Hz)", "frequency", 0.01, 40.0, 1.0);
    addKnobRows (rows, "Phase", "phaseOffset", 0.0, 1.0, 0.0);
    rows.push_back (clickRow ("Unipolar (0 to +1)", { { "unipolar", true } }));
    rows.push_back (clickRow ("Bipolar (-1 to +1)", { { "unipolar", false } }));
    return rows;
}

std::vector<Row> stepRows()
{
    std::vector<Row> rows;
    rows.push_back (clickRow ("Step length locked to a musical division", { { "syncMode", 1 } }));
    // One item up from the starting value 9 gives 8, which covers moving backwards through the
    // list. As with the LFO, this has to happen while synced.
    rows.push_back ({ "division", [] (juce::Component& c) { stepBox (box (c), -1); }, { { "noteDivision", 8 } } });
    rows.push_back (clickRow ("Free rate in steps per beat", { { "syncMode", 0 } }));
    addKnobRows (rows, "Steps per beat", "rate", 0.25, 16.0, 1.0);
    // The saved step list of an untouched sequencer of n steps.
    const auto zeroSteps = [] (int n) { return StepSequencerSource (n).getStepsText(); };
    // Changing the count rewrites the step list as well, so these rows expect two keys. Going
    // through 1 and then to 8 also shows that steps gained again are zero.
    rows.push_back ({ "steps up", [] (juce::Component& c) { dragToEnd (knob (c, "Number of steps").slider, End::top); },
                      { { "numSteps", 32 }, { "steps", zeroSteps (32) } } });
    rows.push_back ({ "steps down", [] (juce::Component& c) { dragToEnd (knob (c, "Number of steps").slider, End::bottom); },
                      { { "numSteps", 1 }, { "steps", zeroSteps (1) } } });
    rows.push_back ({ "steps default", [] (juce::Component& c) { doubleClick (knob (c, "Number of steps").slider); },
                      { { "numSteps", 8 }, { "steps", zeroSteps (8) } } });
    rows.push_back (clickRow ("Smooth between steps", { { "smooth", true } }));
    rows.push_back (clickRow ("Smooth between steps", { { "smooth", false } }));
    return rows;
}

std::vector<Row> randomRows()
{
    std::vector<Row> rows;
    // The clicks go through modes 2, 1 and 0, so each stored number is tied to its toggle once.
    rows.push_back (clickRow ("Noise", { { "mode", 2 } }));
    rows.push_back (clickRow ("Smooth", { { "mode", 1 } }));
    rows.push_back (clickRow ("Sample & Hold", { { "mode", 0 } }));
    addKnobRows (rows, "Triggers per beat", "rate", 0.25, 16.0, 1.0);
    addKnobRows (rows, "Smoothness", "smoothness", 0.0, 1.0, 0.0);
    return rows;
}

std::vector<Row> followerRows()
{
    std::vector<Row> rows;
    // The first entry is "(none)", so one step down picks the first plug-in node, "p-bass".
    rows.push_back ({ "input", [] (juce::Component& c) { stepBox (box (c), 1); }, { { "inputNodeId", "p-bass" } } });
    addKnobRows (rows, "Attack", "attack", 0.001, 1.0, 0.01);
    addKnobRows (rows, "Release", "release", 0.001, 1.0, 0.1);
    addKnobRows (rows, "Sensitivity", "sensitivity", 0.0, 4.0, 1.0);
    return rows;
}

std::vector<Row> sidechainRows()
{
    std::vector<Row> rows;
    // Two steps down from "(none)" pass the first "Synth" and stop at the second. The stored id
    // tells them apart, although the box shows the same text for both.
    rows.push_back ({ "input", [] (juce::Component& c) { stepBox (box (c), 2); }, { { "inputNodeId", "p-lead" } } });
    rows.push_back (clickRow ("Gate mode", { { "mode", 1 } }));
    rows.push_back (clickRow ("Envelope mode", { { "mode", 0 } }));
    addKnobRows (rows, "Threshold (dB)", "threshold", -60.0, 0.0, -20.0);
    return rows;
}

std::vector<Row> macroRows()
{
    std::vector<Row> rows;
    // The value is reached as a plain slider here, and dragToEnd picks the direction from the
    // slider's style.
    rows.push_back ({ "value up", [] (juce::Component& c) { dragToEnd (slider (c, "Macro value (0-1)"), End::top); }, { { "value", 1.0 } } });
    rows.push_back ({ "value down", [] (juce::Component& c) { dragToEnd (slider (c, "Macro value (0-1)"), End::bottom); }, { { "value", 0.0 } } });
    // No double-click default on the macro knob.
    rows.push_back ({ "value double-click", [] (juce::Component& c) { doubleClick (slider (c, "Macro value (0-1)")); }, {} });
    return rows;
}

std::vector<Row> midiRows()
{
    std::vector<Row> rows;
    // Starts with aftertouch and returns to CC, which leaves the card in mode 0 for the channel
    // and centred rows.
    rows.push_back (clickRow ("AT", { { "mode", 2 } }));
    rows.push_back (clickRow ("Vel", { { "mode", 1 } }));
    rows.push_back (clickRow ("CC", { { "mode", 0 } }));
    // The steps are relative: from omni one down is channel 1, two more give 3, and three up lead
    // back to omni, stored as -1.
    rows.push_back ({ "channel 1", [] (juce::Component& c) { stepBox (box (c), 1); }, { { "channel", 1 } } });
    rows.push_back ({ "channel 3", [] (juce::Component& c) { stepBox (box (c), 2); }, { { "channel", 3 } } });
    rows.push_back ({ "omni", [] (juce::Component& c) { stepBox (box (c), -3); }, { { "channel", -1 } } });
    addKnobRows (rows, "Smoothing", "smoothing", 0.0, 1.0, 0.0);
    rows.push_back (clickRow (juce::String::charToString (0x00B1), { { "centred", true } }));
    // Has to stay last: pitch bend hides the centred toggle, which the row before still needs to
    // click.
    rows.push_back (clickRow ("PB", { { "mode", 3 } }));
    return rows;
}

std::vector<Row> miniRows()
{
    std::vector<Row> rows;
    // The text goes in key by key and counts once Return has been delivered, so the row covers the
    // editor's own path and not just a setter.
    rows.push_back ({ "pattern", [] (juce::Component& c) { typeAndReturn (editor (c), "0 1 0.5"); }, { { "patternText", "0 1 0.5" } } });
    // Kept as typed although it does not parse.
    rows.push_back ({ "bad pattern", [] (juce::Component& c) { typeAndReturn (editor (c), "[0 1"); }, { { "patternText", "[0 1" } } });
    addKnobRows (rows, "Cycles per beat", "rate", 0.1, 16.0, 1.0);
    addKnobRows (rows, "Smoothing", "smoothing", 0.0, 1.0, 0.0);
    return rows;
}

std::vector<Row> oscRows()
{
    std::vector<Row> rows;
    rows.push_back ({ "address", [] (juce::Component& c) { typeAndReturn (editor (c), "/fader/1"); }, { { "address", "/fader/1" } } });
    // Return in an empty field must store the empty address and not keep the old one.
    rows.push_back ({ "address cleared", [] (juce::Component& c) { typeAndReturn (editor (c), ""); }, { { "address", "" } } });
    rows.push_back ({ "min up", [] (juce::Component& c) { dragToEnd (slider (c, "Range minimum"), End::top); }, { { "rangeMin", 1.0 } } });
    // At this point the minimum is 1 and the maximum becomes 0. Each row expects a single key, so
    // the card must accept the crossed range without swapping the ends or pushing the other one
    // along. The next two rows bring the range back to 0 to 1.
    rows.push_back ({ "max down", [] (juce::Component& c) { dragToEnd (slider (c, "Range maximum"), End::bottom); }, { { "rangeMax", 0.0 } } });
    rows.push_back ({ "min down", [] (juce::Component& c) { dragToEnd (slider (c, "Range minimum"), End::bottom); }, { { "rangeMin", 0.0 } } });
    rows.push_back ({ "max up", [] (juce::Component& c) { dragToEnd (slider (c, "Range maximum"), End::top); }, { { "rangeMax", 1.0 } } });
    addKnobRows (rows, "Smoothing", "smoothing", 0.0, 1.0, 0.0);
    rows.push_back (clickRow ("Bipolar output", { { "bipolar", true } }));
    rows.push_back (clickRow ("Bipolar output", { { "bipolar", false } }));
    return rows;
}

std::vector<Row> envelopeRows()
{
    std::vector<Row> rows;
    // The list is "(none)", "Pattern", "Rhythm", so two steps down give "n-rhythm" and two up
    // return to no trigger, stored as an empty id.
    rows.push_back ({ "trigger", [] (juce::Component& c) { stepBox (box (c), 2); }, { { "triggerNodeId", "n-rhythm" } } });
    rows.push_back ({ "trigger none", [] (juce::Component& c) { stepBox (box (c), -2); }, { { "triggerNodeId", "" } } });
    return rows;
}

/** Every kind with the table of its card; the ADSR kinds add their shape-editor rows. */
struct KindTable
{
    const char* name;
    // Creates the source in the matrix it is given, which lets one test put it in a different
    // matrix from the card's.
    std::function<ModSource* (ModulationMatrix&)> add;
    // A function and not a finished list, so each run gets rows of its own.
    std::function<std::vector<Row>()> rows;
    bool hasShape = false;
};

// Built once and shared by the tests that go through all kinds. The position in this list is not
// the kind's number; use getKind() on the source for that.
const std::vector<KindTable>& kindTables()
{
    static const std::vector<KindTable> tables {
        { "LFO", [] (ModulationMatrix& m) { return m.addLFOSource ("LFO"); }, lfoRows },
        { "Envelope", [] (ModulationMatrix& m) { return m.addEnvelopeSource ("Env"); }, envelopeRows, true },
        { "Step", [] (ModulationMatrix& m) { return m.addStepSequencerSource ("Steps", 8); }, stepRows },
        { "Random", [] (ModulationMatrix& m) { return m.addRandomSource ("Random"); }, randomRows },
        { "Follower", [] (ModulationMatrix& m) { return m.addEnvelopeFollowerSource ("Follow"); }, followerRows },
        { "Sidechain", [] (ModulationMatrix& m) { return m.addAudioSidechainSource ("Side"); }, sidechainRows, true },
        { "Macro", [] (ModulationMatrix& m) { return m.addMacroKnobSource ("Macro"); }, macroRows },
        { "MIDI", [] (ModulationMatrix& m) { return m.addMidiSource ("MIDI"); }, midiRows },
        { "Mini", [] (ModulationMatrix& m) { return m.addMiniNotationSource ("Mini"); }, miniRows },
        { "OSC", [] (ModulationMatrix& m) { return m.addOscSource ("OSC"); }, oscRows },
        { "Automation", [] (ModulationMatrix& m) { return m.addAutomationSource ("Auto"); }, [] { return std::vector<Row> {}; } },
    };
    return tables;
}

//==============================================================================

TEST (SourceCards, TheFactoryBuildsOneCardPerKindAndWritesNothing)
{
    ASSERT_TRUE (displayAvailable());
    // Without a source there is no kind to build a card for, and the factory answers with null
    // instead of an empty card.
    EXPECT_TRUE (createSourceCard (nullptr, nullptr, {}) == nullptr);
    // Indexed by the source's kind, not by the order of the table above.
    const int bodyHeights[] = { 76, 134, 124, 80, 76, 140, 124, 86, 76, 114, 120 };
    ModulationMatrix matrix;
    FakeProject project;
    for (const auto& table : kindTables())
    {
        SCOPED_TRACE (table.name);
        auto* source = table.add (matrix);
        const auto before = source->toValueTree();
        auto card = createSourceCard (source, &matrix, project.deps());
        ASSERT_TRUE (card != nullptr);
        EXPECT_EQ (card->getBodyHeight(), bodyHeights[source->getKind()]);
        const bool automation = source->getKind() == ModSource::automationKind;
        EXPECT_EQ (card->showsLiveScope(), ! automation);
        // 42 px belong to the frame and 28 to the scope, which automation goes without. A body of
        // 76 with a scope thus gives a card of 146.
        EXPECT_EQ (card->getCardHeight(), card->getBodyHeight() + 42 + (automation ? 0 : 28));
        card->setBounds (0, 0, 320, card->getCardHeight());
        card->refreshFromSource();
        // Building, laying out and refreshing only read from the source; a control that sent its
        // starting value back would show up here.
        EXPECT_TRUE (changedKeys (before, source->toValueTree()).empty());
        // Showing a stored node must not ask for its measurer; only a choice by the user does.
        EXPECT_EQ (project.measurerRequests, 0);
    }
}

// Each kind gets a fresh matrix, project and card, so no table depends on another. The shape rows
// come after the control rows and run on the same card.
TEST (SourceCards, EveryControlWritesExactlyItsField)
{
    ASSERT_TRUE (useOwnDisplayUnlessOneIsOpen());
    ASSERT_TRUE (displayAvailable());
    for (const auto& table : kindTables())
    {
        SCOPED_TRACE (table.name);
        ModulationMatrix matrix;
        FakeProject project;
        auto* source = table.add (matrix);
        CardOnScreen screen (matrix, source, project.deps());
        runTable (*screen.card, *source, table.rows());
        if (table.hasShape)
            runShapeRows (*screen.card, *source);
    }
}

TEST (SourceCards, LfoSyncSwapsRateAndDivisionAndKeepsBothValues)
{
    ASSERT_TRUE (displayAvailable());
    ModulationMatrix matrix;
    auto* lfo = matrix.addLFOSource ("LFO");
    // Set before the card is built, so the first checks show that a new card picks up values that
    // are not the defaults.
    lfo->setFrequency (1.5f);
    lfo->setNoteDivision (7);
    lfo->setWaveform (LFOSource::square);
    CardOnScreen screen (matrix, lfo);
    auto& card = *screen.card;
    auto& rate = knob (card, "Rate (Hz)");
    auto& division = box (card);

    EXPECT_EQ (rate.caption.getText(), "1.50 Hz");
    EXPECT_TRUE (rate.isVisible());
    EXPECT_FALSE (division.isVisible());
    // Combo box ids are the division plus one, since JUCE reserves 0 for "nothing selected";
    // division 7 is therefore id 8.
    EXPECT_EQ (division.getSelectedId(), 8);

    click (toggle (card, "Sync"));
    EXPECT_FALSE (rate.isVisible());
    EXPECT_TRUE (division.isVisible());
    // The box takes the place of the knob, so the two can only be shown in turn.
    EXPECT_TRUE (rate.getBounds().contains (division.getBounds()));
    EXPECT_TRUE (toggle (card, "Sync").on);
    EXPECT_FALSE (toggle (card, "Hz").on);

    click (toggle (card, "Hz"));
    EXPECT_TRUE (rate.isVisible());
    EXPECT_FALSE (division.isVisible());
    // Switching there and back changes the mode alone: both the rate and the division are still
    // the ones set at the start.
    EXPECT_FLOAT_EQ (lfo->getFrequency(), 1.5f);
    EXPECT_EQ (lfo->getNoteDivision(), 7);

    // Exactly one glyph is selected, the stored waveform's.
    click (tipped (card, "Triangle"));
    int selected = 0;
    for (const char* name : { "Sine", "Triangle", "Square", "Saw", "Reverse Saw", "Random" })
    {
        auto& glyph = tipped (card, name);
        // A selected glyph is filled with the source colour: its centre column is not the card's.
        const auto image = renderComponent (glyph);
        // Samples near the left edge at half height, where the selected glyph's fill is expected.
        const auto fill = image.getPixelAt (3, glyph.getHeight() / 2);
        // The fill is the source colour at 85 percent over the background; the tolerance of 6
        // takes up rounding when the two are blended.
        if (colourNear (fill, over (drawingBackground(), lfo->getColour().withAlpha (0.85f)), 6))
            ++selected;
    }
    EXPECT_EQ (selected, 1);
    EXPECT_EQ (lfo->getWaveform(), LFOSource::triangle);
}

TEST (SourceCards, StepGridSetsStepsFromTheHeightAndRepaintsOnlyOnANewStep)
{
    ASSERT_TRUE (displayAvailable());
    ModulationMatrix matrix;
    // 40 is more than the knob's maximum of 32, which makes the difference between showing a
    // clamped value and writing it visible.
    auto* seq = matrix.addStepSequencerSource ("Steps", 40);
    CardOnScreen screen (matrix, seq);
    auto& card = *screen.card;

    // 40 steps show as 32 and stay 40 until the knob moves.
    auto& steps = knob (card, "Number of steps");
    EXPECT_EQ (steps.slider.getValue(), 32.0);
    card.refreshFromSource();
    EXPECT_EQ (seq->getNumSteps(), 40);
    // Goes through a single step, so the 8 steps after the double-click are new ones and all start
    // at zero.
    dragToEnd (steps.slider, End::bottom);
    EXPECT_EQ (seq->getNumSteps(), 1);
    doubleClick (steps.slider);
    ASSERT_EQ (seq->getNumSteps(), 8);

    // The grid is recognised by what it is, a component with a timer and 80 px high, without
    // naming its type. A change of its height would have to be followed here.
    auto* grid = findChild<juce::Component> (card, [] (juce::Component& c) { return dynamic_cast<juce::Timer*> (&c) != nullptr && c.getHeight() == 80; });
    ASSERT_NE (grid, nullptr);
    const float h = (float) grid->getHeight(), centre = (float) (grid->getHeight() / 2);
    // Eight steps share the width, so the middle of step n is at column * (n + 0.5).
    const float column = (float) grid->getWidth() / 8.0f;
    struct Case
    {
        int step;
        float y;
        float expected;
    };
    const Case cases[] = {
        { 0, centre - h * 0.25f, 0.5f },    // above the centre line: positive
        { 1, centre, 0.0f },                // on it: 0
        { 2, centre + h * 0.25f, -0.5f },   // below: negative
        { 3, -50.0f, 1.0f },                // past the top edge
        { 4, h + 50.0f, -1.0f },            // past the bottom edge
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.step);
        const float x = column * ((float) c.step + 0.5f);
        // A point outside the grid cannot be pressed directly. The press starts on the centre line
        // and is dragged out, and the value must stop at 1 or -1.
        if (c.y < 0.0f || c.y > h)
            drag (*grid, { x, centre }, { x, c.y });
        else
            clickAt (*grid, { x, c.y });
        EXPECT_NEAR (seq->getStepValue (c.step), c.expected, 1.0e-4f);
    }

    // Repaint requests of the grid, counted by an image cache that keeps nothing.
    struct RepaintCounter : juce::CachedComponentImage
    {
        explicit RepaintCounter (int& n) : count (n) {}
        void paint (juce::Graphics&) override {}
        // Does two jobs: it counts the request and yields true, which tells JUCE to carry on with
        // the repaint as usual.
        bool invalidateAll() override { return ++count > 0; }
        bool invalidate (const juce::Rectangle<int>&) override { return ++count > 0; }
        void releaseResources() override {}
        int& count;
    };
    int repaints = 0;
    // The component takes ownership of the counter, so it is not deleted here; setting null
    // further down does that, while the number it refers to still exists.
    grid->setCachedComponentImage (new RepaintCounter (repaints));
    auto* poll = dynamic_cast<juce::Timer*> (grid);
    poll->timerCallback(); // settles on the current step
    // The first poll may or may not repaint, so its result is the starting point and not an
    // expectation.
    const int settled = repaints;
    poll->timerCallback();
    poll->timerCallback();
    EXPECT_EQ (repaints, settled);
    // Moves the sequencer itself, without telling the grid; only its next poll can notice. The
    // assertion after it makes sure that the played step really differs from 0.
    seq->syncToTransport (3.0, 120.0); // a new played step
    ASSERT_NE (seq->getCurrentStep(), 0);
    poll->timerCallback();
    EXPECT_EQ (repaints, settled + 1);
    poll->timerCallback();
    EXPECT_EQ (repaints, settled + 1);
    grid->setCachedComponentImage (nullptr);

    seq->setRate (4.0f);
    // A second card on the same source, built after the rate was set, so the caption comes from
    // construction and not from a drag.
    CardOnScreen second (matrix, seq);
    EXPECT_EQ (knob (*second.card, "Steps per beat").caption.getText(), "4.00 st/bt");
}

TEST (SourceCards, NodeBoxesListNodesAndKeepUnknownIds)
{
    ASSERT_TRUE (useOwnDisplayUnlessOneIsOpen());
    ASSERT_TRUE (displayAvailable());
    ModulationMatrix matrix;
    FakeProject project;

    // No node lists: only "(none)", selected.
    {
        auto* env = matrix.addEnvelopeSource ("Env");
        // With empty callbacks the card must cope without a node list and still offer the one
        // neutral entry.
        CardOnScreen screen (matrix, env, {});
        auto& b = box (*screen.card);
        EXPECT_EQ (b.getNumItems(), 1);
        EXPECT_EQ (b.getText(), "(none)");
    }

    // An unknown stored id shows "(none)" and stays stored.
    {
        auto* follower = matrix.addEnvelopeFollowerSource ("Follow");
        // Ids that no list contains, as when a node has been deleted. The box cannot show them,
        // but neither building nor refreshing the card may overwrite them.
        follower->setInputNodeId ("gone");
        auto* env = matrix.addEnvelopeSource ("Env 2");
        env->setTriggerNodeId ("gone too");
        CardOnScreen a (matrix, follower, project.deps());
        CardOnScreen b (matrix, env, project.deps());
        EXPECT_EQ (box (*a.card).getText(), "(none)");
        EXPECT_EQ (box (*b.card).getText(), "(none)");
        a.card->refreshFromSource();
        b.card->refreshFromSource();
        EXPECT_EQ (follower->getInputNodeId(), "gone");
        EXPECT_EQ (env->getTriggerNodeId(), "gone too");
    }

    // Two nodes of one name are both listed; the choice follows the id.
    auto* side = matrix.addAudioSidechainSource ("Side");
    CardOnScreen screen (matrix, side, project.deps());
    auto& b = box (*screen.card);
    // Three plug-in nodes plus "(none)" at index 0, so the two nodes called "Synth" are items 1
    // and 2.
    ASSERT_EQ (b.getNumItems(), 4);
    EXPECT_EQ (b.getItemText (1), "Synth");
    EXPECT_EQ (b.getItemText (2), "Synth");
    stepBox (b, 2);
    EXPECT_EQ (side->getInputNodeId(), "p-lead");
    EXPECT_EQ (side->getLevelMeasurer(), project.measurers["p-lead"].get());
    // One request although the keys passed over "p-bass" on the way: the box delivers its change
    // once, with the final choice.
    EXPECT_EQ (project.measurerRequests, 1);

    // The change callback with the same node again neither detaches nor asks again.
    b.onChange();
    EXPECT_EQ (project.measurerRequests, 1);
    EXPECT_EQ (side->getLevelMeasurer(), project.measurers["p-lead"].get());

    // A node without a measurer: the id is kept and the source is detached.
    stepBox (b, 1);
    EXPECT_EQ (side->getInputNodeId(), "p-bare");
    EXPECT_FALSE (side->isAttached());
    EXPECT_EQ (project.measurerRequests, 2);

    // The panel rebuilt: the stored node is selected again.
    screen.card->refreshFromSource();
    // Id 1 is "(none)" and the nodes follow from 2, so the third node has id 4.
    EXPECT_EQ (b.getSelectedId(), 4);
}

/** A macro card with a binding manager, for the learn cases. */
struct LearnFixture
{
    // Without the manager only that callback stays empty; the learned callback is still set. Both
    // refer to this fixture, which has to outlive the cards.
    SourcePanelDeps deps (bool withManager = true)
    {
        SourcePanelDeps d;
        if (withManager)
            d.getMidiCCBindingManager = [this] { return &manager; };
        d.onMacroBindingLearned = [this] { ++learned; };
        return d;
    }

    /** Waits (pumping the message loop) until the learn button is off again. */
    static bool waitForLearnEnd (juce::TextButton& learn)
    {
        // The button goes off through a posted message after the controller has arrived, so the
        // loop has to pump and not just sleep.
        const auto end = juce::Time::getMillisecondCounter() + 5000;
        while (learn.getToggleState() && juce::Time::getMillisecondCounter() < end)
            pumpUiMessages (10);
        return ! learn.getToggleState();
    }

    MidiCCBindingManager manager;
    int learned = 0;
};

TEST (SourceCards, MacroLearnTakesTheControllerFromTheBindingManager)
{
    ASSERT_TRUE (useOwnDisplayUnlessOneIsOpen());
    ASSERT_TRUE (displayAvailable());
    ModulationMatrix matrix;
    LearnFixture f;
    auto* first = matrix.addMacroKnobSource ("Macro 1");
    auto* second = matrix.addMacroKnobSource ("Macro 2");
    // Both cards share one manager, so the test can show that learning on one leaves the binding
    // of the other alone.
    CardOnScreen a (matrix, first, f.deps());
    CardOnScreen b (matrix, second, f.deps());
    EXPECT_EQ (labelWithText (*a.card, "(no CC)").getText(), "(no CC)");

    auto& learnA = button (*a.card, "MIDI Learn");
    click (learnA);
    ASSERT_TRUE (learnA.getToggleState());
    ASSERT_TRUE (f.manager.isLearning());
    // The fake device sends controller 21 on channel 1.
    EXPECT_TRUE (f.manager.handleController (21, 127, 1));
    ASSERT_TRUE (LearnFixture::waitForLearnEnd (learnA));
    EXPECT_EQ (first->getMidiCC(), 21);
    EXPECT_NO_THROW (labelWithText (*a.card, "CC 21"));
    EXPECT_EQ (f.learned, 1);
    // The message that teaches the binding also sets the value: 127 is full scale, so the knob
    // stands at 1.
    EXPECT_FLOAT_EQ (first->getKnobValue(), 1.0f);

    auto& learnB = button (*b.card, "MIDI Learn");
    click (learnB);
    EXPECT_TRUE (f.manager.handleController (22, 0, 1));
    ASSERT_TRUE (LearnFixture::waitForLearnEnd (learnB));
    EXPECT_EQ (second->getMidiCC(), 22);
    // The second learn must not take over or clear the first macro's controller.
    EXPECT_EQ (first->getMidiCC(), 21);
    EXPECT_NO_THROW (labelWithText (*b.card, "CC 22"));

    // A bound controller moves the knob once the posted update has run.
    f.manager.handleController (21, 0, 1);
    // The source follows at once, before any message is pumped; the slider on the card catches up
    // only in the loop below.
    EXPECT_FLOAT_EQ (first->getKnobValue(), 0.0f);
    auto& knobA = slider (*a.card, "Macro value (0-1)");
    const auto end = juce::Time::getMillisecondCounter() + 5000;
    while (knobA.getValue() != 0.0 && juce::Time::getMillisecondCounter() < end)
        pumpUiMessages (5);
    EXPECT_EQ (knobA.getValue(), 0.0);

    // A learn that ends without a binding for this macro changes nothing but the button.
    click (learnA);
    // The second click cancels the learn that the first one started, and the controller bound
    // earlier stays in place.
    click (learnA);
    EXPECT_FALSE (f.manager.isLearning());
    EXPECT_EQ (first->getMidiCC(), 21);
}

TEST (SourceCards, MacroWithoutAManagerOnlyTogglesTheButton)
{
    ASSERT_TRUE (displayAvailable());
    ModulationMatrix matrix;
    LearnFixture f;
    auto* macro = matrix.addMacroKnobSource ("Macro");
    // The manager exists in the fixture but is not handed to the card, so it can be checked to
    // have stayed idle.
    CardOnScreen screen (matrix, macro, f.deps (false));
    const auto before = macro->toValueTree();
    auto& learn = button (*screen.card, "MIDI Learn");
    click (learn);
    EXPECT_TRUE (learn.getToggleState());
    EXPECT_FALSE (f.manager.isLearning());
    EXPECT_TRUE (learn.getToggleState());
    // The button's state is not part of the source, so toggling it must leave every saved key
    // alone.
    EXPECT_TRUE (changedKeys (before, macro->toValueTree()).empty());
}

TEST (SourceCards, MacroCentredAndFramesThatNeverFightTheMouse)
{
    ASSERT_TRUE (displayAvailable());
    ModulationMatrix matrix;
    auto* macro = matrix.addMacroKnobSource ("Macro");
    // Away from the middle, so that the jump to 0.5 on switching to centred is a visible change.
    macro->setKnobValue (0.2f);
    int edits = 0;
    CardOnScreen screen (matrix, macro);
    screen.card->onSourceEdited = [&] { ++edits; };
    auto& centred = toggle (*screen.card, juce::String::charToString (0x00B1));
    auto& valueKnob = slider (*screen.card, "Macro value (0-1)");

    click (centred);
    EXPECT_TRUE (macro->isCentred());
    EXPECT_FLOAT_EQ (macro->getKnobValue(), 0.5f);
    EXPECT_EQ (valueKnob.getValue(), 0.5);
    EXPECT_TRUE (screen.card->getLiveScope()->bipolar);
    // Moved off the middle before switching back, which shows that only turning centred on resets
    // the value; turning it off keeps 0.8.
    macro->setKnobValue (0.8f);
    click (centred);
    EXPECT_FALSE (macro->isCentred());
    EXPECT_FLOAT_EQ (macro->getKnobValue(), 0.8f);
    EXPECT_FALSE (screen.card->getLiveScope()->bipolar);
    // One edit for each click. The values set directly on the source do not come from the card and
    // must not be counted.
    EXPECT_EQ (edits, 2);

    // The card is asked as a frame listener, so the test can run single frames by hand, at the
    // moment it chooses.
    auto* frames = dynamic_cast<UiFrameClock::Listener*> (screen.card.get());
    ASSERT_NE (frames, nullptr);
    EXPECT_TRUE (frames->wantsFrame());
    // Held by the mouse: a frame leaves the knob where the hand is.
    const auto centre = valueKnob.getLocalBounds().toFloat().getCentre();
    startNewClickSequence();
    sendMouseEvent (valueKnob, centre, {});
    sendMouseEvent (valueKnob, centre, juce::ModifierKeys::leftButtonModifier);
    const auto held = valueKnob.getValue();
    // The source moves while the button is down, as a bound controller might do it. The frame must
    // not pull the knob away from the mouse.
    macro->setKnobValue (0.1f);
    frames->uiFrame();
    EXPECT_EQ (valueKnob.getValue(), held);
    sendMouseEvent (valueKnob, centre, {});
    // With the button up, the next frame brings the knob to the source's 0.1, so the held-back
    // change is only delayed, not lost.
    frames->uiFrame();
    EXPECT_NEAR (valueKnob.getValue(), 0.1, 1.0e-6);
}

TEST (SourceCards, MidiChannelItemsPassExactlyTheirChannel)
{
    ASSERT_TRUE (useOwnDisplayUnlessOneIsOpen());
    ASSERT_TRUE (displayAvailable());
    ModulationMatrix matrix;
    auto* midi = matrix.addMidiSource ("MIDI");
    // The controller messages below use number 7 as well, so the channel alone decides whether
    // they pass.
    midi->setCCNumber (7);
    CardOnScreen screen (matrix, midi);
    auto& channels = box (*screen.card);
    EXPECT_EQ (channels.getText(), "Omni");
    EXPECT_NO_THROW (labelWithText (*screen.card, "CC 7"));

    stepBox (channels, 1);
    ASSERT_EQ (channels.getText(), "Ch 1");
    EXPECT_EQ (midi->getChannel(), 1);
    struct Case
    {
        int channel, value;
        bool passes;
    };
    // Messages from channels 2 and 16 must leave the target as it was, while channel 1 sets it to
    // 127 / 127 = 1. The last case sends 0, so a message let through by mistake would show against
    // that 1.
    for (const auto& c : { Case { 2, 100, false }, Case { 1, 127, true }, Case { 16, 0, false } })
    {
        SCOPED_TRACE (c.channel);
        const auto before = midi->getTarget();
        matrix.handleMidiController (7, c.value, c.channel);
        if (c.passes)
            EXPECT_FLOAT_EQ (midi->getTarget(), (float) c.value / 127.0f);
        else
            EXPECT_FLOAT_EQ (midi->getTarget(), before);
    }
    stepBox (channels, -1);
    EXPECT_EQ (midi->getChannel(), -1);
    // On omni any channel will do, here 9, and 64 / 127 gives about 0.504.
    matrix.handleMidiController (7, 64, 9);
    EXPECT_FLOAT_EQ (midi->getTarget(), 64.0f / 127.0f);

    // Pitch bend hides Centred and makes the scope bipolar whatever centred holds.
    auto& centred = toggle (*screen.card, juce::String::charToString (0x00B1));
    EXPECT_TRUE (centred.isVisible());
    EXPECT_FALSE (screen.card->getLiveScope()->bipolar);
    click (toggle (*screen.card, "PB"));
    EXPECT_FALSE (centred.isVisible());
    EXPECT_TRUE (screen.card->getLiveScope()->bipolar);
    // The scope is bipolar because of the mode alone; the stored centred flag has not been
    // touched.
    EXPECT_FALSE (midi->isCentred());
    EXPECT_NO_THROW (labelWithText (*screen.card, "Pitch wheel"));

    // Its own learn only arms and disarms the source.
    auto& learn = button (*screen.card, "Learn");
    // No controller is sent in between, so the two clicks show arming and disarming with nothing
    // learned.
    click (learn);
    EXPECT_TRUE (midi->isLearning());
    click (learn);
    EXPECT_FALSE (midi->isLearning());
}

TEST (SourceCards, OutOfRangeValuesShowClampedOrUnselectedAndStay)
{
    ASSERT_TRUE (displayAvailable());
    ModulationMatrix matrix;
    auto* lfo = matrix.addLFOSource ("LFO");
    // One past-the-end value for each kind of control: a glyph row, a knob that ends at 40, and
    // combo boxes and toggles without a matching entry.
    lfo->setWaveform (9);
    lfo->setFrequency (100.0f);
    lfo->setNoteDivision (40);
    auto* midi = matrix.addMidiSource ("MIDI");
    midi->setChannel (40);
    midi->setMode (7);
    auto* random = matrix.addRandomSource ("Random");
    random->setMode (-2);
    // Taken after the odd values are set, so they are what the sources must still hold at the end.
    const auto lfoBefore = lfo->toValueTree(), midiBefore = midi->toValueTree(), randomBefore = random->toValueTree();

    CardOnScreen lfoCard (matrix, lfo), midiCard (matrix, midi), randomCard (matrix, random);
    // A knob always shows some value, so it stops at its maximum of 40; a box or a row of toggles
    // can show that nothing fits, with id 0 or with every toggle off.
    EXPECT_NEAR (knob (*lfoCard.card, "Rate (Hz)").slider.getValue(), 40.0, 1.0e-6);
    EXPECT_EQ (box (*lfoCard.card).getSelectedId(), 0);
    EXPECT_EQ (box (*midiCard.card).getSelectedId(), 0);
    for (const char* text : { "CC", "Vel", "AT", "PB" })
        EXPECT_FALSE (toggle (*midiCard.card, text).on) << text;
    for (const char* tip : { "Sample & Hold", "Smooth", "Noise" })
        EXPECT_FALSE (toggle (*randomCard.card, tip).on) << tip;
    // A refresh reads the values again and must not send the clamped or empty display back to the
    // source.
    for (auto* card : { lfoCard.card.get(), midiCard.card.get(), randomCard.card.get() })
        card->refreshFromSource();
    EXPECT_TRUE (changedKeys (lfoBefore, lfo->toValueTree()).empty());
    EXPECT_TRUE (changedKeys (midiBefore, midi->toValueTree()).empty());
    EXPECT_TRUE (changedKeys (randomBefore, random->toValueTree()).empty());
}

TEST (SourceCards, ACardWhoseSourceLeftTheMatrixNeverWrites)
{
    ASSERT_TRUE (useOwnDisplayUnlessOneIsOpen());
    ASSERT_TRUE (displayAvailable());
    for (const auto& table : kindTables())
    {
        SCOPED_TRACE (table.name);
        // The source lives on in a matrix of its own while the card's matrix no longer has it,
        // as after a removal, so that any write would show in its saved keys.
        ModulationMatrix owner, panelMatrix;
        FakeProject project;
        auto* source = table.add (owner);
        const auto before = source->toValueTree();
        CardOnScreen screen (panelMatrix, source, project.deps());
        for (const auto& row : table.rows())
        {
            SCOPED_TRACE (row.what);
            try
            {
                // The same actions as in the normal run, but the expected values of the rows are
                // left aside: here each of them must have no effect.
                row.act (*screen.card);
            }
            catch (const std::exception& e)
            {
                ADD_FAILURE() << e.what();
            }
        }
        if (table.hasShape)
        {
            auto& e = shapeEditor (*screen.card);
            const auto from = e.getGeometry().handle (AdsrShapeEditor::attackHandle);
            drag (e, from, from + juce::Point<float> (20.0f, 0.0f));
        }
        // The frame's own edits: a rename and a colour cycle.
        screen.card->getNameLabel().setText ("Renamed", juce::sendNotificationSync);
        screen.card->applyOverflowMenuResult (SourceCardBase::cycleColourItem);
        screen.card->refreshFromSource();
        EXPECT_TRUE (changedKeys (before, source->toValueTree()).empty());
        // Choosing a node in the box must stop before the measurer is asked for, not merely before
        // it is attached.
        EXPECT_EQ (project.measurerRequests, 0);
    }
}

TEST (SourceCards, ControlsMovedWhileTheClockRunsTheMatrix)
{
    ASSERT_TRUE (useOwnDisplayUnlessOneIsOpen());
    ASSERT_TRUE (displayAvailable());
    for (const auto& table : kindTables())
    {
        SCOPED_TRACE (table.name);
        ModulationMatrix matrix;
        FakeProject project;
        auto* source = table.add (matrix);
        CardOnScreen screen (matrix, source, project.deps());

        // The flag and the counter are shared by both threads, hence atomic. They are declared
        // before the thread, which refers to them until it is joined.
        std::atomic<bool> running { true };
        std::atomic<int> ticks { 0 };
        std::thread clock ([&]
                           {
                               double beat = 0.0;
                               while (running.load())
                               {
                                   matrix.process (0.001, beat, 120.0);
                                   // Note on and off alternate with each tick, for the node that
                                   // the envelope's table picks as trigger, so the envelope is
                                   // retriggered while its controls move.
                                   matrix.triggerEnvelopes ("n-rhythm", (ticks.load() & 1) == 0);
                                   // Sweeps controller 1 through 0 to 127 on channel 1, so a MIDI
                                   // source can receive values while its mode and channel are
                                   // being changed.
                                   matrix.handleMidiController (1, ticks.load() & 127, 1);
                                   beat += 0.01;
                                   ++ticks;
                                   std::this_thread::yield();
                               }
                           });
        // The controls move only once the clock is running.
        while (ticks.load() == 0)
            std::this_thread::yield();
        // The tables still demand that no other key changes, so whatever the clock moves must be
        // running state and not part of what a source saves.
        runTable (*screen.card, *source, table.rows());
        if (table.hasShape)
            runShapeRows (*screen.card, *source);
        // Cleared before the join, or the loop would never end; and the join has to come before
        // the thread object goes, since destroying a running std::thread terminates the program.
        running = false;
        clock.join();
        EXPECT_GT (ticks.load(), 0);
    }
}

/** All eleven cards in two columns on the panel's background, as the panel stacks them. */
struct CardsSheet : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (ThemePalette::getModulationPanelBackgroundColour()); }

    void place (std::unique_ptr<SourceCardBase> card, int column)
    {
        // A reference, so each card pushes its column's bottom down for the next one. A first card
        // 146 px high sits at y 6 and puts the second at 6 + 146 + 6 = 158.
        auto& y = columnBottom[(size_t) column];
        // Columns are 260 px apart and cards 252 wide with 4 px on the left, so the second column
        // covers x 264 to 516 of a sheet 520 wide.
        card->setBounds (column * 260 + 4, y, 252, card->getCardHeight());
        y += card->getHeight() + 6;
        // Added while the pointer still holds the card; the move into the list hands over
        // ownership but leaves the component where it is.
        addAndMakeVisible (*card);
        cards.push_back (std::move (card));
    }

    std::array<int, 2> columnBottom { 6, 6 };
    std::vector<std::unique_ptr<SourceCardBase>> cards;
};

TEST (SourceCards, ScreenshotOfAllElevenCards)
{
    ASSERT_TRUE (useOwnDisplayUnlessOneIsOpen()) << "Xvfb could not be started";
    ASSERT_TRUE (displayAvailable());
    tolerateXErrors();

    ModulationMatrix matrix;
    FakeProject project;
    auto* lfo = matrix.addLFOSource ("Wobble");
    lfo->setFrequency (1.5f);
    auto* steps = matrix.addStepSequencerSource ("Steps", 8);
    // A sine over the steps gives bars on both sides of the centre line, for example about 0.78 at
    // step 1 and -0.44 at step 4.
    for (int i = 0; i < 8; ++i)
        steps->setStepValue (i, std::sin ((float) i * 0.9f));
    steps->setRate (4.0f);
    auto* env = matrix.addEnvelopeSource ("Pluck");
    env->setTriggerNodeId ("n-pattern");
    auto* follower = matrix.addEnvelopeFollowerSource ("Follow");
    follower->setInputNodeId ("p-bass");
    auto* side = matrix.addAudioSidechainSource ("Duck");
    side->setInputNodeId ("p-lead");
    side->setMode (AudioSidechainSource::gateMode);
    auto* random = matrix.addRandomSource ("Drift");
    random->setMode (RandomSource::smoothMode);
    auto* macro = matrix.addMacroKnobSource ("Tension");
    macro->setKnobValue (0.65f);
    macro->setMidiCC (21);
    auto* midi = matrix.addMidiSource ("Mod wheel");
    midi->setCCNumber (1);
    midi->setChannel (1);
    auto* mini = matrix.addMiniNotationSource ("Line");
    mini->setPatternText ("0 0.5 [1 0.25] 0.75");
    auto* osc = matrix.addOscSource ("Fader");
    osc->setAddress ("/fader/1");
    auto* automation = matrix.addAutomationSource ("Sweep");

    OrvelLookAndFeel lookAndFeel;
    CardsSheet sheet;
    sheet.setLookAndFeel (&lookAndFeel);
    sheet.setSize (520, 1400);
    for (auto* s : std::initializer_list<ModSource*> { lfo, steps, env, follower, side, random })
        sheet.place (createSourceCard (s, &matrix, project.deps()), 0);
    // Automation comes last on purpose: the lane checks below take the last card of the sheet as
    // the automation card.
    for (auto* s : std::initializer_list<ModSource*> { macro, midi, mini, osc, automation })
        sheet.place (createSourceCard (s, &matrix, project.deps()), 1);
    ASSERT_EQ (sheet.cards.size(), 11u);
    // A column that outgrew the sheet would be cut off in the picture, so the height has to be
    // raised when cards get taller.
    EXPECT_LE (sheet.columnBottom[0], 1400);
    EXPECT_LE (sheet.columnBottom[1], 1400);
    sheet.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    sheet.setVisible (true);
    ASSERT_TRUE (waitUntilMapped (sheet));

    double beat = 0.0;
    // Fills each scope's whole history, so the strips are drawn from edge to edge.
    for (int i = 0; i < LiveScopeStrip::historySize; ++i)
    {
        matrix.process (1.0 / 30.0, beat, 120.0);
        // At 120 beats per minute there are 2 beats per second, so 1/30 s moves the song on by
        // 1/15 beat.
        beat += 1.0 / 15.0;
        // Called twice because a scope takes one sample for every two frames of the pump.
        UiFrameClock::Pump::instance().timerCallback();
        UiFrameClock::Pump::instance().timerCallback();
    }
    auto& automationCard = *sheet.cards.back();
    EXPECT_EQ (automationCard.getLiveScope(), nullptr);
    auto* lane = findChild<AutomationLanePanel> (automationCard, [] (AutomationLanePanel&) { return true; });
    ASSERT_NE (lane, nullptr) << "the card's body is the lane editor";
    // The lane has to edit the very source the card was made for.
    EXPECT_EQ (lane->getSource(), automation);
    EXPECT_GE (lane->getHeight(), automationCard.getBodyHeight());

    // A scale of 1 keeps one image pixel per component pixel, whatever the display's own scale, so
    // the size checks below can be exact.
    const auto image = sheet.createComponentSnapshot (sheet.getLocalBounds(), true, 1.0f);
    ASSERT_EQ (image.getWidth(), 520);
    ASSERT_EQ (image.getHeight(), 1400);
    const auto file = screenshotFolder().getChildFile ("source-cards.png");
    // JUCE's file stream appends to a file that is already there, so the picture of an earlier run
    // has to go first.
    file.deleteFile();
    {
        // The stream lives in a block of its own, so it is flushed and closed before the file's
        // size is read.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }
    // A coarse lower limit, meant to notice a sheet that came out nearly empty; it says nothing
    // about how the cards look.
    EXPECT_GT (file.getSize(), 20000);
    sheet.removeFromDesktop();
    // Takes the look-and-feel off while it still exists; it was declared before the sheet and is
    // destroyed after it.
    sheet.setLookAndFeel (nullptr);
}

} // namespace orvel::test::sourceCardsTest
