/*
 * Drives a PatternEditorPanel through its buttons, sliders, menus and grid and checks where its
 * parts are laid out, what ends up in the Pattern and what is reported to the owner. PanelFixture
 * binds the panel to a Pattern and turns its callbacks into one ordered list of words, where
 * "true" is a committed edit and "false" one without a commit. setNotes() gives a test known notes
 * and then empties that list. Tests that call show() assert a display first; the others work on a
 * panel that is never put on the desktop.
 */
#include "composition/sources/PatternTestSupport.h"
#include "ui/pattern/PatternEditorPanel.h"
#include "ui/pattern/PianoRollTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvel::test::patternEditorPanelTest
{
namespace
{

/** Three pixels a character, so the strips' preferred width is 254 + 9 + 9 + 8 + 8 = 288. */
const LaneControlStrip::TextMeasure threePixelsAChar = [] (const juce::Font&, const juce::String& t) { return 3.0f * (float) t.length(); };
// Holds only while threePixelsAChar is set on the panel; with a real font the strips' width, and
// with it the column limits, would depend on the fonts installed.
constexpr int stripWidth = 288;

/** A panel on a Pattern of its own, with every report it makes kept in order. */
struct PanelFixture
{
    // Without a pattern the panel is built on null, but the member pattern still exists, so a test
    // can show that it was left alone.
    explicit PanelFixture (bool withPattern = true)
    {
        pattern.nodeMutex = &graphLock;
        panel = std::make_unique<PatternEditorPanel> (withPattern ? &pattern : nullptr);
        panel->setLookAndFeel (&lookAndFeel);
        panel->onNodeChanged = [this] (bool commit) { reports.push_back (commit ? "true" : "false"); };
        // A question mark means that the callback named a pattern other than the fixture's, so a
        // wrong argument fails the same text comparison as a missing report.
        panel->onOutputRoutingChanged = [this] (Pattern* p) { reports.push_back (p == &pattern ? "routing" : "routing?"); };
        panel->onRecordArmChanged = [this] (Pattern* p, bool armed)
        { reports.push_back (juce::String (p == &pattern ? "record " : p == nullptr ? "record(none) " : "record? ") + (armed ? "on" : "off")); };
        // 900 pixels less a margin of 8 on each side leave the content width of 884 that the
        // layout tests count with.
        panel->setBounds (0, 0, 900, 700);
    }

    ~PanelFixture()
    {
        if (panel->isOnDesktop())
            panel->removeFromDesktop();
        panel->setLookAndFeel (nullptr);
    }

    void show()
    {
        tolerateXErrors();
        panel->addToDesktop (0);
        panel->setVisible (true);
        pumpUiMessages (20);
    }

    void setNotes (std::initializer_list<PatternNote> notes, double length = 4.0)
    {
        pattern.states[0].length = length;
        pattern.clearNotes();
        for (const auto& n : notes)
            pattern.addNote (n);
        // The values above were written past the panel, so it is bound again to make its controls
        // read them. The reports are emptied last, so a test counts only what it does itself.
        panel->setNode (&pattern);
        reports.clear();
    }

    // Gives the starts in stored order, unsorted, so a comparison also checks the order in which
    // the notes are kept.
    std::vector<double> starts() const
    {
        std::vector<double> s;
        for (const auto& n : pattern.states[(size_t) pattern.getActiveState()].notes)
            s.push_back (n.start);
        return s;
    }

    // An empty list gives an empty text, so comparing with "" checks that nothing was reported.
    juce::String reportText() const
    {
        juce::StringArray a;
        for (const auto& r : reports)
            a.add (r);
        return a.joinIntoString (",");
    }

    // Members are destroyed in reverse order: the panel goes before the pattern it edits, and the
    // pattern before the lock it points to. Keep them in this order.
    OrvelLookAndFeel lookAndFeel;
    juce::CriticalSection graphLock;
    Pattern pattern;
    std::unique_ptr<PatternEditorPanel> panel;
    std::vector<juce::String> reports;
};

// Runs the first item that has both this text and an action, and returns false if there is none.
// The search goes into submenus, which is how "1/8" is found, and the action runs before this
// returns.
bool runMenuItem (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (auto& item = it.getItem(); item.text == text && item.action)
        {
            item.action();
            return true;
        }
    return false;
}

//==============================================================================
TEST (PatternEditorPanel, ToolbarWrapsAtTheContentWidth)
{
    PanelFixture f;
    auto& p = *f.panel;

    // Content width 884 (panel 900): one row of nine items and eight gaps.
    p.setSize (900, 700);
    EXPECT_EQ (p.fitButton.getY(), p.routingButton.getY());
    EXPECT_EQ (p.fitButton.getRight(), 8 + 884);
    EXPECT_EQ (p.lengthLabel.getBounds(), juce::Rectangle<int> (8 + 124, p.routingButton.getY(), 50, 28));
    // The slider starts where the label ends, 124 + 50 = 174, so the pair wraps as one block of
    // 200 pixels.
    EXPECT_EQ (p.lengthSlider.getBounds(), juce::Rectangle<int> (8 + 174, p.routingButton.getY(), 150, 28));
    const int oneRow = p.getPreferredHeight();

    // 883: Fit starts the second row and the preferred height grows by 36.
    p.setSize (899, 700);
    // One pixel too few moves only the last item. Rows are 36 apart: 28 for the buttons and 8
    // between the rows.
    EXPECT_EQ (p.fitButton.getBounds(), juce::Rectangle<int> (8, p.routingButton.getY() + 36, 32, 28));
    EXPECT_EQ (p.clearButton.getY(), p.routingButton.getY());
    EXPECT_EQ (p.getPreferredHeight(), oneRow + 36);

    // 500: the second row begins with Library.
    p.setSize (516, 700);
    EXPECT_EQ (p.libraryButton.getBounds(), juce::Rectangle<int> (8, p.routingButton.getY() + 36, 76, 28));
    EXPECT_EQ (p.midiButton.getY(), p.routingButton.getY());
    // Takes the content width, not the panel's, and gives 36 for each row below the first: 36
    // means two rows, and the 8 * 36 below means nine.
    EXPECT_EQ (PatternEditorPanel::toolbarLastRowOffset (500), 36);
    EXPECT_EQ (PatternEditorPanel::toolbarLastRowOffset (200), 4 * 36);  // rows of one or two items
    EXPECT_EQ (PatternEditorPanel::toolbarLastRowOffset (10), 8 * 36);   // every item on a row of its own, capped
}

TEST (PatternEditorPanel, StripsFormFourTwoOrOneColumns)
{
    PanelFixture f;
    auto& p = *f.panel;
    // Set before the sizes below, because the number of columns follows from the measured text.
    p.setTextMeasure (threePixelsAChar);

    struct Case
    {
        int contentWidth, columns;
    };
    // A column takes the strip's 288 pixels and a gap of 6. Four need 4 * 294 = 1176, and 1175
    // falls back to two, not three; two need 2 * 294 = 588, and 587 leaves one.
    const Case cases[] = { { 4 * stripWidth + 24, 4 }, { 4 * stripWidth + 23, 2 }, { 2 * stripWidth + 12, 2 }, { 2 * stripWidth + 11, 1 } };
    std::vector<int> heights;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.contentWidth);
        p.setSize (c.contentWidth + 16, 900);
        EXPECT_EQ (p.stripColumnsFor (c.contentWidth), c.columns);
        const int cw = c.contentWidth / c.columns;
        const int top = p.laneStrips[0]->getY();
        // Strips fill the columns row by row. With two columns, strip 3 is in column 1 of row 1,
        // so it sits at x = 8 + cw and y = top + 32.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (p.laneStrips[(size_t) i]->getBounds(),
                       juce::Rectangle<int> (8 + (i % c.columns) * cw, top + (i / c.columns) * 32, cw - 6, 28)) << i;
        EXPECT_EQ (top + (4 / c.columns) * 32, p.getHeight() - 8); // the strip rows end at the content's bottom
        heights.push_back (p.getPreferredHeight());
    }
    // Both pairs of widths lay the toolbar out alike, so the height differences are the strip rows.
    EXPECT_EQ (heights[1] - heights[0], 32);
    // Two columns make two rows and one column makes four, which adds two rows of 32.
    EXPECT_EQ (heights[3] - heights[2], 64);
}

TEST (PatternEditorPanel, HeightsGiveTheGridItsHeight)
{
    PanelFixture f;
    auto& p = *f.panel;
    for (int width : { 900, 899, 516, 1400, 420 })
    {
        SCOPED_TRACE (width);
        // The width goes first, since the toolbar and strip rows wrap by it and the heights asked
        // for next depend on those rows.
        p.setSize (width, 100);
        p.setSize (width, p.getPreferredHeight());
        // The grid takes up the difference between the two heights: 184 at the preferred one and
        // 144 at the minimum, however many rows the toolbar and strips need.
        EXPECT_EQ (p.grid.getHeight(), 184);
        p.setSize (width, p.getMinimumHeight());
        EXPECT_EQ (p.grid.getHeight(), 144);
        EXPECT_EQ (p.grid.getWidth(), width - 16);
        EXPECT_EQ (p.velocityLane.getHeight(), 64);
        EXPECT_EQ (p.velocityLane.getWidth(), width - 16 - 14);
        EXPECT_EQ (p.velocityLane.getY(), p.grid.getBottom() + 8);
        // The toggle is centred in a row of 46, 18 for the labels and 28 for the sliders: (46 -
        // 28) / 2 = 9.
        EXPECT_EQ (p.mutateToggle.getBounds(), juce::Rectangle<int> (8, p.velocityLane.getBottom() + 8 + 9, 78, 28));
    }
}

TEST (PatternEditorPanel, MutationRowColumns)
{
    PanelFixture f;
    auto& p = *f.panel;
    p.setSize (900, 700);
    const int rowTop = p.velocityLane.getBottom() + 8;
    EXPECT_EQ (p.resetMutationsButton.getBounds(), juce::Rectangle<int> (8 + 884 - 58, rowTop + 9, 58, 28));
    // 748 / 6 is 124 in whole pixels; the 4 left over stay free between the last column and the
    // reset button.
    const int columnWidth = (884 - 78 - 58) / 6;
    for (size_t k = 0; k < 6; ++k)
    {
        // Each column keeps 3 pixels free on either side, hence the width of columnWidth - 6.
        const int x = 8 + 78 + (int) k * columnWidth + 3;
        EXPECT_EQ (p.mutationLabels[k].getBounds(), juce::Rectangle<int> (x, rowTop, columnWidth - 6, 18)) << k;
        EXPECT_EQ (p.mutationSliders[k].getBounds(), juce::Rectangle<int> (x, rowTop + 18, columnWidth - 6, 28)) << k;
    }
}

//==============================================================================
TEST (PatternEditorPanel, NoteTransforms)
{
    PanelFixture f;
    f.setNotes ({ makeNote (0.0, 1.0, 120), makeNote (1.0, 0.5, 3) });

    // Pitches are held within 0 to 127, and what is cut off is lost: 120 + 12 stops at 127, and
    // going down again gives 115, not 120.
    f.panel->transposeNotes (12);
    EXPECT_EQ (f.pattern.states[0].notes[0].pitch, 127);
    EXPECT_EQ (f.pattern.states[0].notes[1].pitch, 15);
    f.panel->transposeNotes (-12);
    EXPECT_EQ (f.pattern.states[0].notes[0].pitch, 115);
    // The second note is back at 3 by now, and 3 - 12 stops at 0.
    f.panel->transposeNotes (-12);
    EXPECT_EQ (f.pattern.states[0].notes[1].pitch, 0);

    f.setNotes ({ makeNote (3.5, 1.0, 60), makeNote (0.0, 1.0, 62) });
    // A note's new start is the length less its old end: 4 - (3.5 + 1) = -0.5 and 4 - (0 + 1) = 3.
    // A start before 0 is kept as it is.
    f.panel->reverseNotes();
    EXPECT_EQ (f.starts(), (std::vector<double> { -0.5, 3.0 }));
    EXPECT_EQ (f.pattern.states[0].notes[0].pitch, 60);

    f.setNotes ({ makeNote (0.125, 1.0, 60), makeNote (0.375, 1.0, 61), makeNote (-0.125, 1.0, 62) });
    // The starts lie halfway between steps of 0.25 and round away from zero: 0.125 to 0.25, 0.375
    // to 0.5 and -0.125 to -0.25. The note added last comes out first, as the result is ordered by
    // start.
    f.panel->quantizeNotes();
    EXPECT_EQ (f.starts(), (std::vector<double> { -0.25, 0.25, 0.5 }));
    EXPECT_DOUBLE_EQ (f.pattern.states[0].notes[0].duration, 1.0);
    EXPECT_EQ (f.reportText(), "true");
}

TEST (PatternEditorPanel, StretchDoublesBeyondTheSlidersRange)
{
    PanelFixture f;
    f.setNotes ({ makeNote (1.5, 0.75, 60) }, 20.0);
    EXPECT_DOUBLE_EQ (f.panel->lengthSlider.getValue(), 20.0);

    f.panel->stretchNotes();
    EXPECT_DOUBLE_EQ (f.pattern.states[0].length, 40.0);
    EXPECT_DOUBLE_EQ (f.pattern.states[0].notes[0].start, 3.0);
    EXPECT_DOUBLE_EQ (f.pattern.states[0].notes[0].duration, 1.5);
    // The slider stops at its maximum of 32 while the state keeps 40, so the shown value must not
    // be written back to the state.
    EXPECT_DOUBLE_EQ (f.panel->lengthSlider.getValue(), 32.0);
    EXPECT_EQ (f.reportText(), "true"); // the slider moved without notification

    // Sent synchronously, so the panel's handler has run before the next line. A slider move
    // reports without a commit.
    f.panel->lengthSlider.setValue (12.5, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (f.pattern.states[0].length, 12.5);
    EXPECT_EQ (f.reportText(), "true,false");
}

TEST (PatternEditorPanel, TransformMenuItemsCarryTheirActions)
{
    PanelFixture f;
    f.setNotes ({ makeNote (0.375, 1.0, 60) }, 4.0);
    f.pattern.states[0].loopStart = 1.0;
    f.pattern.states[0].loopEnd = 2.0;
    const auto menu = f.panel->buildTransformMenu();

    juce::StringArray texts;
    // Stays on the top level, so the grid sizes inside "Quantize..." are not listed.
    for (juce::PopupMenu::MenuItemIterator it (menu, false); it.next();)
        texts.add (it.getItem().isSeparator ? "-" : it.getItem().text);
    EXPECT_EQ (texts.joinIntoString ("|"), "Transpose +12|Transpose -12|-|Reverse|Stretch x2|Quantize...|Reset Loop");

    EXPECT_TRUE (runMenuItem (menu, "Transpose +12"));
    EXPECT_EQ (f.pattern.states[0].notes[0].pitch, 72);
    // On a grid of half a beat, 0.375 is 0.75 steps, which rounds to one step and gives 0.5.
    EXPECT_TRUE (runMenuItem (menu, "1/8"));
    EXPECT_EQ (f.panel->quantizeGridBox.getSelectedId(), 3);
    EXPECT_EQ (f.starts(), (std::vector<double> { 0.5 }));
    EXPECT_TRUE (runMenuItem (menu, "Reset Loop"));
    EXPECT_DOUBLE_EQ (f.pattern.states[0].loopStart, 0.0);
    EXPECT_DOUBLE_EQ (f.pattern.states[0].loopEnd, -1.0);
    // Picking "1/8" both sets the grid box and quantizes, yet reports once, so three actions give
    // three commits.
    EXPECT_EQ (f.reportText(), "true,true,true");
    EXPECT_FALSE (f.panel->quantizeGridBox.isVisible());
}

TEST (PatternEditorPanel, MutationCapturesTheBaselineOnceAndResetReturnsToIt)
{
    PanelFixture f;
    f.setNotes ({ makeNote (0.0, 1.0, 60) });

    // Reset without a captured baseline changes nothing and records no step.
    f.panel->resetMutations();
    ASSERT_EQ (f.pattern.states[0].notes.size(), 1u);
    EXPECT_EQ (f.reportText(), "");

    // With mutation off, a slider stores its setting but takes no baseline.
    f.panel->mutationSliders[2].setValue (0.4, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (f.pattern.states[0].mutation.velocityDrift, 0.4f);
    EXPECT_TRUE (f.pattern.states[0].baseline.empty());

    // Turning mutation on is what copies the current notes into the baseline.
    f.panel->mutateToggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (f.pattern.states[0].mutation.enabled);
    ASSERT_EQ (f.pattern.states[0].baseline.size(), 1u);

    // Notes the clock's mutation changed are not captured again by a slider move.
    f.pattern.states[0].notes[0].pitch = 64;
    f.panel->mutationSliders[5].setValue (0.7, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (f.pattern.states[0].mutation.driftAccumulation, 0.7f);
    EXPECT_EQ (f.pattern.states[0].baseline[0].pitch, 60);

    f.panel->resetMutations();
    EXPECT_EQ (f.pattern.states[0].notes[0].pitch, 60);
    // The first reset adds nothing. The two sliders and the toggle are the three without a commit,
    // and the reset that restored the notes is the commit.
    EXPECT_EQ (f.reportText(), "false,false,false,true");

    // The panel shows the settings it finds on a rebind.
    PatternEditorPanel other (&f.pattern);
    EXPECT_TRUE (other.mutateToggle.getToggleState());
    EXPECT_DOUBLE_EQ (other.mutationSliders[5].getValue(), 0.7);
    EXPECT_DOUBLE_EQ (other.mutationSliders[2].getValue(), 0.4);
}

TEST (PatternEditorPanel, AnEditWhileMutatingBecomesTheNewBaseline)
{
    PanelFixture f;
    f.setNotes ({ makeNote (0.0, 1.0, 60) }, 1.0);
    f.panel->mutateToggle.setToggleState (true, juce::sendNotificationSync);
    // The transposed notes replace the baseline, 60 + 5 = 65; a baseline left at 60 would undo the
    // edit in the next pass.
    f.panel->transposeNotes (5);
    ASSERT_EQ (f.pattern.states[0].baseline.size(), 1u);
    EXPECT_EQ (f.pattern.states[0].baseline[0].pitch, 65);

    // A loop's mutation pass without drift starts from the baseline: the edit survives it.
    f.pattern.tick (1.01);
    EXPECT_EQ (f.pattern.states[0].notes[0].pitch, 65);
}

TEST (PatternEditorPanel, ReportsOfTheControls)
{
    PanelFixture f;
    f.setNotes ({ makeNote (0.0, 1.0, 60) });
    auto& p = *f.panel;

    struct Case
    {
        const char* what;
        std::function<void()> act;
        const char* reports;
    };
    // The rows run in order on one panel and build on each other: the checks after the loop expect
    // the routing, length and octave to have been set before "state" adds a new state.
    const Case cases[] = {
        { "routing", [&] { p.routingButton.triggerClick(); }, "routing,true" },
        { "record", [&] { p.recordButton.triggerClick(); }, "record on" },
        { "clear", [&] { p.clearButton.triggerClick(); }, "true" },
        { "fit", [&] { p.fitButton.triggerClick(); }, "" },
        { "length", [&] { p.lengthSlider.setValue (8.0, juce::sendNotificationSync); }, "false" },
        { "mutate", [&] { p.mutateToggle.triggerClick(); }, "false" },
        { "strip", [&] { p.laneStrips[2]->shiftOctave (1); }, "false" },
        { "state", [&] { p.stateSelector.addState(); }, "true" },
        { "rebind", [&] { p.setNode (&f.pattern); }, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        f.reports.clear();
        c.act();
        // triggerClick() only posts the click, so the messages have to run before the reports are
        // read.
        pumpUiMessages (20);
        EXPECT_EQ (f.reportText(), c.reports);
    }
    // The checks read state 0 because the edits were made there, before the new state became the
    // active one.
    EXPECT_EQ (f.pattern.states[0].outputRouting, 1);
    EXPECT_EQ (p.routingButton.getButtonText(), "Split lanes");
    EXPECT_TRUE (f.pattern.states[0].notes.empty());
    EXPECT_EQ (f.pattern.lanes[2].pitchOffset, 0) << "the new state brought its own lanes";
    // One octave is 12 semitones. pattern.lanes follows the active state, while the shift stays
    // stored with state 0.
    EXPECT_EQ (f.pattern.states[0].lanes[2].pitchOffset, 12);
    EXPECT_DOUBLE_EQ (f.pattern.states[0].length, 8.0);
    EXPECT_TRUE (p.randomizeButton.isEnabled());
    EXPECT_TRUE (p.libraryButton.isEnabled());
    EXPECT_TRUE (p.midiButton.isEnabled());
}

TEST (PatternEditorPanel, BuildingAndRebindingReportNothing)
{
    PanelFixture f;
    f.pattern.states[0].length = 6.5;
    f.pattern.states[0].outputRouting = 1;
    int reports = 0;
    PatternEditorPanel built (&f.pattern);
    built.onNodeChanged = [&reports] (bool) { ++reports; };
    EXPECT_DOUBLE_EQ (built.lengthSlider.getValue(), 6.5);
    EXPECT_TRUE (built.routingButton.getToggleState());
    EXPECT_EQ (built.routingButton.getButtonText(), "Split lanes");
    EXPECT_EQ (built.stateSelector.stateLabel.getText(), "A (1/1)");

    // Differs from the first pattern in length and keeps the default routing, so a control that
    // was not read again would show.
    Pattern second;
    second.states[0].length = 3.0;
    built.setNode (&second);
    EXPECT_DOUBLE_EQ (built.lengthSlider.getValue(), 3.0);
    EXPECT_FALSE (built.routingButton.getToggleState());
    // The strips and the grid hold the pattern as well, so the rebind has to reach them and not
    // just the panel.
    EXPECT_EQ (built.laneStrips[3]->getPattern(), &second);
    EXPECT_EQ (built.grid.getPattern(), &second);
    EXPECT_EQ (reports, 0);
}

TEST (PatternEditorPanel, WithoutAPatternNoActionTouchesANode)
{
    PanelFixture f (false);
    auto& p = *f.panel;
    // This pattern is not bound to the panel. Its start off the grid and its high pitch would both
    // change if a transform reached it.
    f.pattern.addNote (makeNote (0.125, 1.0, 120));
    EXPECT_EQ (p.routingButton.getButtonText(), "Merged");
    EXPECT_EQ (p.stateSelector.stateLabel.getText(), "-");

    p.transposeNotes (12);
    p.reverseNotes();
    p.stretchNotes();
    p.quantizeNotes();
    p.resetLoop();
    p.clearButton.triggerClick();
    p.routingButton.triggerClick();
    p.mutateToggle.triggerClick();
    p.resetMutationsButton.triggerClick();
    p.lengthSlider.setValue (9.0, juce::sendNotificationSync);
    p.recordButton.triggerClick();
    pumpUiMessages (20);

    // Arming still reports without a pattern and passes null; the other actions stay silent.
    EXPECT_EQ (f.reportText(), "record(none) on");
    ASSERT_EQ (f.pattern.states[0].notes.size(), 1u);
    EXPECT_EQ (f.pattern.states[0].notes[0].pitch, 120);
    EXPECT_DOUBLE_EQ (f.pattern.states[0].notes[0].start, 0.125);
    EXPECT_DOUBLE_EQ (f.pattern.states[0].length, 4.0);
    EXPECT_EQ (f.pattern.states[0].outputRouting, 0);
    EXPECT_FALSE (f.pattern.states[0].mutation.enabled);
}

TEST (PatternEditorPanel, AStateSwitchRebindsGridStripsAndControls)
{
    ASSERT_TRUE (displayAvailable());
    PanelFixture f;
    f.setNotes ({ makeNote (0.0, 1.0, 60), makeNote (1.0, 1.0, 62) });
    f.show();
    // The selection holds note indices, which would point at the copy's notes after the switch, so
    // it has to be emptied.
    f.panel->grid.selectedNotes = { 0, 1 };

    f.panel->stateSelector.duplicateButton.triggerClick();
    pumpUiMessages (20);
    ASSERT_EQ (f.pattern.getActiveState(), 1);
    EXPECT_TRUE (f.panel->grid.selectedNotes.empty());
    EXPECT_EQ (f.reportText(), "true");

    // The copy is edited through the strips and the slider, leaving state A alone.
    f.panel->lengthSlider.setValue (16.0, juce::sendNotificationSync);
    // Sets lane 1 to half speed in the copy only, so the speed shown after switching back tells
    // which state the strip reads.
    f.panel->laneStrips[0]->setSpeed (0.5f);
    EXPECT_DOUBLE_EQ (f.pattern.states[1].length, 16.0);
    EXPECT_DOUBLE_EQ (f.pattern.states[0].length, 4.0);

    f.panel->stateSelector.previousButton.triggerClick();
    pumpUiMessages (20);
    EXPECT_EQ (f.pattern.getActiveState(), 0);
    EXPECT_DOUBLE_EQ (f.panel->lengthSlider.getValue(), 4.0);
    EXPECT_TRUE (f.panel->laneStrips[0]->speedButtons[2].getToggleState()) << "state A's lane 1 runs at 1";
    EXPECT_EQ (f.panel->stateSelector.stateLabel.getText(), "A (1/2)");
    // Duplicating and switching back are commits; the slider and the speed in between are not.
    EXPECT_EQ (f.reportText(), "true,false,false,true");
}

TEST (PatternEditorPanel, GridEditsReportOnlyWhenSomethingChanged)
{
    ASSERT_TRUE (displayAvailable());
    PanelFixture f;
    f.setNotes ({ makeNote (1.0, 1.0, 50) });
    f.show();
    auto& grid = f.panel->grid;
    PianoRollMouse mouse (grid);
    // Aims at the middle of a pitch's row, so a hit does not hang on the row's edges.
    const auto at = [&grid] (double beat, int pitch)
    { return juce::Point<float> ((float) grid.xForBeat (beat), grid.rowTop (pitch) + grid.getRowHeight() * 0.5f); };

    // A click that only selects the note changes nothing: no undo step.
    mouse.click (at (1.2, 50));
    EXPECT_EQ (grid.selectedNotes.size(), 1u);
    EXPECT_EQ (f.reportText(), "");

    // A double click adds a note: one committed edit.
    mouse.doubleClick (at (2.1, 52));
    mouse.release (at (2.1, 52));
    ASSERT_EQ (f.pattern.states[0].notes.size(), 2u);
    EXPECT_EQ (f.reportText(), "true");

    // Moving a note by half a beat is one more.
    mouse.drag (at (1.2, 50), { at (1.45, 50), at (1.7, 50) });
    EXPECT_DOUBLE_EQ (f.pattern.states[0].notes[0].start, 1.5);
    EXPECT_EQ (f.pattern.states[0].notes[0].pitch, 50);
    EXPECT_EQ (f.reportText(), "true,true");
}

TEST (PatternEditorPanel, WhileMutatingAClickThatEditsNothingKeepsTheBaseline)
{
    ASSERT_TRUE (displayAvailable());
    PanelFixture f;
    f.setNotes ({ makeNote (1.0, 1.0, 50) });
    f.show();
    f.panel->mutateToggle.setToggleState (true, juce::sendNotificationSync);
    ASSERT_EQ (f.pattern.states[0].baseline.size(), 1u);

    // A mutation pass of the clock has moved the note up a tone since the last report.
    {
        // Written under the lock and past the panel, so the panel gets no report and the baseline
        // still holds pitch 50.
        const juce::ScopedLock sl (f.graphLock);
        f.pattern.states[0].notes[0].pitch = 52;
    }

    auto& grid = f.panel->grid;
    PianoRollMouse mouse (grid);
    const auto at = [&grid] (double beat, int pitch)
    { return juce::Point<float> ((float) grid.xForBeat (beat), grid.rowTop (pitch) + grid.getRowHeight() * 0.5f); };

    // Selecting the mutated note is no edit: no undo step, and the baseline stays the user's.
    mouse.click (at (1.2, 52));
    EXPECT_EQ (grid.selectedNotes.size(), 1u);
    // This "false" comes from the toggle above; the click added nothing.
    EXPECT_EQ (f.reportText(), "false");
    EXPECT_EQ (f.pattern.states[0].baseline[0].pitch, 50);

    // Moving it is an edit: reported, and what the user now sees becomes the baseline.
    mouse.drag (at (1.2, 52), { at (1.45, 52), at (1.7, 52) });
    EXPECT_EQ (f.reportText(), "false,true");
    ASSERT_EQ (f.pattern.states[0].baseline.size(), 1u);
    EXPECT_DOUBLE_EQ (f.pattern.states[0].baseline[0].start, 1.5);
    // The drag moved the note only in time, yet the baseline takes pitch 52 too, because an edit
    // copies the notes as they stand and not just the change.
    EXPECT_EQ (f.pattern.states[0].baseline[0].pitch, 52);
}

} // namespace
} // namespace orvel::test::patternEditorPanelTest
