// The LiveCode editor on the desktop with synthesized keys and clicks: text reaching the node per
// keystroke, the parse status with its location and underline, slice mode, the snippet menu, the
// caret across refreshes, the knobs and the mode switch writing only their fields, the playhead
// strip's beat grid and its frames, and a pasted text far over the node's limit.

#include "ui/editors/instruments/InstrumentEditorTestKit.h"
#include "ui/editors/NodeTreeDiff.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/main/MainMenuTestSupport.h"

#include "composition/livecode/SnippetLibrary.h"
#include "composition/nodes/LiveCode.h"
#include "ui/editors/LiveCodeEditorPanel.h"

#include <gtest/gtest.h>

#include <map>

namespace orvel::test::liveCodeEditorPanelTest
{
namespace
{

// The node is made in the constructor and the panel later by open(), so a test can prepare the
// node's text, mode and parameters first. The project owns the node; liveCode is a plain pointer
// into it.
struct LiveCodeEditorTest : InstrumentEditorFixture<LiveCodeEditorPanel>
{
    LiveCodeEditorTest()
    {
        liveCode = static_cast<LiveCode*> (project->addNode (std::make_unique<LiveCode>()));
    }

    LiveCodeEditorPanel& open()
    {
        auto& p = showPanel (900, 320, liveCode);
        p.project = project.get();
        return p;
    }

    /** Types the text into the code editor one key at a time, as the keyboard does. */
    void type (const juce::String& text)
    {
        // The caret stays where it was, so typed text is inserted there. Tests that need a fresh
        // start call show ({}) first.
        auto& editor = panel->codeEditor;
        editor.grabKeyboardFocus();
        for (auto c : text)
        {
            // The editor tells of its change with a message of its own: each key is waited for.
            const auto before = reports().size();
            const juce::KeyPress key ((int) c, {}, c);
            // The key goes through the window system if the editor has the focus and the press
            // succeeds; otherwise it is handed straight to the editor, so the test does not depend
            // on the desktop granting focus.
            if (! (editor.hasKeyboardFocus (false) && pressKey (editor, key)))
                editor.keyPressed (key);
            // Waits until the count of reports has grown, so the helper suits keys that change the
            // text. A key without effect, such as Return here, would fail this expectation.
            EXPECT_TRUE (dispatchUntil ([&] { return reports().size() > before; }));
        }
    }

    /** Shows a text as if it had been typed: the node takes it and the editor is refreshed. */
    void show (const juce::String& text)
    {
        // The text goes to the node directly and not through the editor, so parse results can be
        // shown without the report that typing would cause.
        liveCode->setText (text);
        panel->refreshFromNode();
    }

    LiveCode* liveCode = nullptr;
};

//==============================================================================
TEST_F (LiveCodeEditorTest, EveryKeystrokeGoesToTheNodeOnceAsAStreamEdit)
{
    open();
    const juce::String text ("c4 e4 g4");
    type (text);
    EXPECT_EQ (liveCode->getText(), text);
    EXPECT_EQ (panel->codeEditor.getText(), text);
    // Eight characters, spaces included, give eight reports, each false because typing is a stream
    // edit.
    EXPECT_EQ (reports(), std::vector<bool> ((size_t) text.length(), false));
    EXPECT_EQ (panel->statusLabel.getText(), "3 events/cycle");
    EXPECT_EQ (panel->statusLabel.findColour (juce::Label::textColourId), ThemePalette::getSuccessColour());

    // Return does not break the line: the pattern stays on one line.
    const auto before = reports().size();
    // Sent by hand and not through type(), which would wait for a report that must not come.
    const juce::KeyPress enter (juce::KeyPress::returnKey);
    if (! (panel->codeEditor.hasKeyboardFocus (false) && pressKey (panel->codeEditor, enter)))
        panel->codeEditor.keyPressed (enter);
    // A message posted after the key arrives after any change message the key caused.
    bool roundTrip = false;
    juce::MessageManager::callAsync ([&roundTrip] { roundTrip = true; });
    EXPECT_TRUE (dispatchUntil ([&] { return roundTrip; }));
    EXPECT_EQ (panel->codeEditor.getText(), text);
    EXPECT_EQ (liveCode->getText(), text);
    EXPECT_EQ (reports().size(), before);
}

TEST_F (LiveCodeEditorTest, ParseErrorsNameTheirPlaceAndUnderlineTheOffendingToken)
{
    open();
    struct Case
    {
        juce::String text;
        juce::String status;
        juce::Range<int> underline;
    };
    // Columns in the message count from 1, the underline from 0 with its end excluded. In the
    // first text the bracket is at index 5, so it is col 6, and the underline runs over "[g4" to
    // the space. In the second, the line break counts in the underline: 6 + 3 = 9. "c4*" fails at
    // its end, col 4, so the underline falls back on the last character. The open quote starts a
    // token of 17 characters, which is cut to 12: 3 to 15.
    const Case cases[] = {
        { "c4 e [g4 b4", "Error at col 6: Missing closing bracket", { 5, 8 } },
        { "c4 e4\nc4 [g4", "Error at line 2, col 4: Missing closing bracket", { 9, 12 } },
        { "c4*", "Error at col 4: Expected number after *", { 2, 3 } },
        { "c4 \"e4e4e4e4e4e4e4e4", "Error at col 4: Missing closing quote", { 3, 15 } },
    };
    for (const auto& c : cases)
    {
        show (c.text);
        EXPECT_EQ (panel->statusLabel.getText(), c.status) << c.text;
        EXPECT_EQ (panel->statusLabel.findColour (juce::Label::textColourId), ThemePalette::getErrorColour());
        EXPECT_EQ (panel->getErrorUnderline(), c.underline) << c.text;
        EXPECT_LE (panel->getErrorUnderline().getLength(), 12);
    }

    // Typed, the error shows as soon as the text stops parsing, and goes when it parses again.
    show ({});
    // The bracket at index 3 is reported as col 4, and the token "[e4" is underlined from 3 to 6.
    type ("c4 [e4");
    EXPECT_EQ (panel->statusLabel.getText(), "Error at col 4: Missing closing bracket");
    EXPECT_EQ (panel->getErrorUnderline(), juce::Range<int> (3, 6));
    // The caret is still at the end, so this closes the bracket and leaves two events.
    type ("]");
    EXPECT_EQ (panel->statusLabel.getText(), "2 events/cycle");
    EXPECT_TRUE (panel->getErrorUnderline().isEmpty());
}

TEST_F (LiveCodeEditorTest, AnEmptyEditorInvitesAPatternWithoutUnderline)
{
    open();
    show ("c4 [e4");
    // Makes sure there is an underline to lose, so the check after the text is emptied means
    // something.
    ASSERT_FALSE (panel->getErrorUnderline().isEmpty());
    show ({});
    EXPECT_EQ (panel->statusLabel.getText(), "Type a pattern: c4 e4 g4 b4");
    EXPECT_EQ (panel->statusLabel.findColour (juce::Label::textColourId), ThemePalette::getSecondaryTextColour());
    EXPECT_TRUE (panel->getErrorUnderline().isEmpty());
}

TEST_F (LiveCodeEditorTest, TheModeButtonFlipsSliceInputAndWritesOnlyTheMode)
{
    open();
    show ("c4 e4 g4 b4");
    // Taken after the text is set, so the comparison below sees nothing but the effect of the
    // click.
    const auto before = liveCode->saveState();
    recorder->clear();

    click (panel->modeButton);
    EXPECT_EQ (liveCode->getMode(), LiveCode::Slices);
    EXPECT_EQ (panel->modeButton.getButtonText(), "Slices");
    // The text is untouched; the same four steps are now counted as slices.
    EXPECT_EQ (panel->statusLabel.getText(), "4 slices/cycle");
    EXPECT_EQ (treeChanges (before, liveCode->saveState()), (std::set<std::string> { "liveCodeMode" }));
    // Unlike typing, the switch is a finished edit and reports one commit.
    EXPECT_EQ (reports(), std::vector<bool> { true });

    click (panel->modeButton);
    EXPECT_EQ (liveCode->getMode(), LiveCode::Notes);
    EXPECT_EQ (panel->modeButton.getButtonText(), "Notes");
    EXPECT_EQ (panel->statusLabel.getText(), "4 events/cycle");
}

TEST_F (LiveCodeEditorTest, EachKnobWritesOnlyItsParameterAsAStreamEdit)
{
    open();
    const std::map<juce::String, int> knobIndex { { "cycleLength", 0 }, { "transpose", 1 }, { "velocity", 2 }, { "swing", 3 } };
    // Each pass takes its own snapshot, so a change made through one knob cannot be mistaken for a
    // change by the next.
    for (const auto& [parameterId, index] : knobIndex)
    {
        auto& knob = panel->knobs[(size_t) index];
        // Stops the test if the knobs are in another order, since the rest of the pass would then
        // compare the wrong parameter.
        ASSERT_EQ (knob.parameterId, parameterId);
        const auto before = liveCode->saveState();
        const float valueBefore = liveCode->findParameter (parameterId)->getValue();
        recorder->clear();
        nudgeSlider (knob.slider);

        EXPECT_NE (liveCode->findParameter (parameterId)->getValue(), valueBefore) << parameterId;
        EXPECT_FLOAT_EQ (liveCode->findParameter (parameterId)->getValue(), (float) knob.slider.getValue());
        const auto changed = treeChanges (before, liveCode->saveState());
        EXPECT_EQ (changed.size(), 1u) << parameterId;
        // Needed because the next check compares the reports with a list of their own length,
        // which an empty list would pass.
        ASSERT_FALSE (reports().empty()) << parameterId;
        // A nudge may report more than once; what matters is that none of the reports is a commit.
        EXPECT_EQ (reports(), std::vector<bool> (reports().size(), false)) << parameterId;
    }
}

TEST_F (LiveCodeEditorTest, SnippetsAreGroupedByCategoryAndAPickReplacesTheText)
{
    open();
    const auto& library = getSnippetLibrary();
    ASSERT_FALSE (library.empty());

    const auto menu = panel->buildSnippetMenu();
    juce::StringArray categories;
    std::vector<int> ids;
    for (juce::PopupMenu::MenuItemIterator top (menu); top.next();)
    {
        const auto& item = top.getItem();
        ASSERT_TRUE (item.subMenu != nullptr);
        categories.add (item.text);
        for (juce::PopupMenu::MenuItemIterator inner (*item.subMenu); inner.next();)
        {
            const auto& entry = inner.getItem();
            // An item id is the snippet's place in the library plus 1, which leaves 0 free for a
            // dismissed menu.
            const auto& snippet = library[(size_t) entry.itemID - 1];
            EXPECT_EQ (snippet.category, item.text);
            EXPECT_EQ (entry.text, snippet.title + "   -   " + snippet.code);
            EXPECT_TRUE (entry.isEnabled);
            ids.push_back (entry.itemID);
        }
    }
    // The categories must already be in sorted order, so sorting a copy may not change them.
    auto sorted = categories;
    sorted.sort (false);
    EXPECT_EQ (categories, sorted);
    // Together with the checks above, this catches snippets that are missing from the menu.
    EXPECT_EQ (ids.size(), library.size());
    for (size_t i = 1; i < ids.size(); ++i)
    {
        // Ids follow library order, so within a category they have to rise. Across a change of
        // category they may drop, since the categories are sorted by name.
        const bool sameCategory = library[(size_t) ids[i] - 1].category == library[(size_t) ids[i - 1] - 1].category;
        EXPECT_TRUE (! sameCategory || ids[i - 1] < ids[i]) << "entries keep their library order within a category";
    }

    // A pick from the menu on the screen, as the user's clicks make it.
    show ("c4");
    recorder->clear();
    // The last snippet has the highest valid id, library.size(), which makes pick + 1 below the
    // first id past the end.
    const auto& chosen = library.back();
    click (panel->snippetsButton);
    ASSERT_TRUE (chooseInOpenMenu ({ chosen.category, chosen.title + "   -   " + chosen.code },
                                   [] (std::function<bool()> c) { return dispatchUntil (c); }));
    EXPECT_TRUE (dispatchUntil ([&] { return panel->codeEditor.getText() == chosen.code; }));
    EXPECT_EQ (liveCode->getText(), chosen.code);
    EXPECT_EQ (reports(), (std::vector<bool> { false, true })) << "the text change, then the pick";
    const int pick = (int) library.size();

    // Out of range and dismissed choices do nothing.
    recorder->clear();
    // Here 0 stands for a dismissed menu, and -1 and pick + 1 lie on either side of the valid ids.
    for (const int id : { 0, -1, pick + 1 })
        LiveCodeEditorPanel::applySnippetChoice (panel.get(), id);
    EXPECT_EQ (liveCode->getText(), chosen.code);
    EXPECT_TRUE (reports().empty());
}

TEST_F (LiveCodeEditorTest, ASnippetPickedAfterTheNodeWasUnboundOrThePanelClosedChangesNothing)
{
    open();
    show ("c4 e4");
    const auto& entry = getSnippetLibrary().front();
    const juce::StringArray path { entry.category, entry.title + "   -   " + entry.code };
    // The menu helper is given this function so that it can run the message loop while it waits
    // for submenus.
    const auto pump = [] (std::function<bool()> c) { return dispatchUntil (c); };

    // Unbound while its menu is open.
    click (panel->snippetsButton);
    // The node may not be unbound before the menu is really on screen, or the pick would not be
    // made from a menu opened while the node was bound.
    ASSERT_TRUE (dispatchUntil ([&] { return findShownMenuItem (entry.category) != nullptr; }));
    panel->setNode (nullptr);
    // Cleared after the unbinding, so that any report found below must come from the pick.
    recorder->clear();
    ASSERT_TRUE (chooseInOpenMenu (path, pump));
    bool roundTrip = false;
    // Messages arrive in the order they are posted, so once this one runs, a change message posted
    // by the pick has been handled too.
    juce::MessageManager::callAsync ([&roundTrip] { roundTrip = true; });
    EXPECT_TRUE (dispatchUntil ([&] { return roundTrip; }));
    EXPECT_EQ (liveCode->getText(), "c4 e4");
    EXPECT_EQ (panel->codeEditor.getText(), "c4 e4");
    EXPECT_TRUE (reports().empty());

    // Closed while its menu is open.
    panel->setNode (liveCode);
    // The node is bound again first, so this second half starts from a working panel.
    click (panel->snippetsButton);
    ASSERT_TRUE (dispatchUntil ([&] { return findShownMenuItem (entry.category) != nullptr; }));
    closePanel();
    // The menu may go with its panel; while it stays, a pick from it is ignored.
    if (findShownMenuItem (entry.category) != nullptr)
    {
        EXPECT_TRUE (chooseInOpenMenu (path, pump));
    }
    // The flag is still true from the first half and has to be reset, or the wait would end at
    // once.
    roundTrip = false;
    juce::MessageManager::callAsync ([&roundTrip] { roundTrip = true; });
    EXPECT_TRUE (dispatchUntil ([&] { return roundTrip; }));
    // The panel is gone by now, so just the node is left to check.
    EXPECT_EQ (liveCode->getText(), "c4 e4");
}

TEST_F (LiveCodeEditorTest, ARefreshWithTheSameTextKeepsTheCaretAndADifferentTextIsTakenOver)
{
    open();
    type ("c4 e4 g4");
    // A place inside the text, so that a caret thrown to the start or the end by the refresh would
    // show.
    panel->codeEditor.setCaretPosition (3);
    panel->refreshFromNode();
    EXPECT_EQ (panel->codeEditor.getCaretPosition(), 3);

    // The node's text now differs from the editor's, so the refresh has to replace it, and no
    // caret position is promised.
    liveCode->setText ("a3 b3");
    panel->refreshFromNode();
    EXPECT_EQ (panel->codeEditor.getText(), "a3 b3");
}

TEST_F (LiveCodeEditorTest, TheStateSelectorSwitchesTheTextShownAndIsOneUndoableEdit)
{
    open();
    type ("c4 e4");
    recorder->clear();
    // Adding a state also makes it the active one. It starts with an empty text, so the editor
    // empties and the status turns into the invitation.
    click (panel->stateSelector.addButton);
    EXPECT_EQ (liveCode->getNumStates(), 2);
    EXPECT_EQ (liveCode->getActiveState(), 1);
    EXPECT_EQ (panel->codeEditor.getText(), liveCode->getText());
    EXPECT_EQ (panel->codeEditor.getText(), "");
    EXPECT_EQ (panel->statusLabel.getText(), "Type a pattern: c4 e4 g4 b4");
    // Creating the state, switching to it and showing its text together give a single commit.
    EXPECT_EQ (reports(), std::vector<bool> { true });

    // Going back to the first state shows that its text was kept while the second one was active.
    click (panel->stateSelector.previousButton);
    EXPECT_EQ (panel->codeEditor.getText(), "c4 e4");
}

TEST_F (LiveCodeEditorTest, OpeningAndRefreshingReportNothing)
{
    // Text, mode and parameter are all set away from a fresh node's values before the panel
    // exists, so a control that wrote its own starting value back would show up as a change.
    liveCode->setText ("c4 [e4");
    liveCode->setMode (LiveCode::Slices);
    liveCode->setParameterValue ("transpose", 5.0f);
    const auto before = liveCode->saveState();
    auto& p = open();
    // Opening, refreshing and binding the same node again each fill the controls from the node.
    // None of them may be taken for an edit by the user.
    p.refreshFromNode();
    p.setNode (liveCode);
    EXPECT_TRUE (reports().empty());
    EXPECT_TRUE (treeChanges (before, liveCode->saveState()).empty());
    EXPECT_EQ (p.codeEditor.getText(), "c4 [e4");
    EXPECT_EQ (p.modeButton.getButtonText(), "Slices");
    EXPECT_EQ (p.knobs[1].slider.getValue(), 5.0);
}

/** The number of separate runs of columns, across the strip's middle row, that differ from its
    background: the bars of the beat grid (the playhead at phase 0 lies on the first). */
int countBars (LiveCodeEditorPanel::PlayheadStrip& strip)
{
    const auto image = renderComponent (strip);
    // The expected background is the strip's colour laid over the one the component is rendered
    // on, so the comparison holds for a colour with transparency too.
    const auto background = over (drawingBackground(), ThemePalette::getCodeEditorBackgroundColour());
    const int y = strip.getHeight() / 2;
    int runs = 0;
    bool inRun = false;
    // Two columns at each end are left out, so the strip's edges are not counted as bars.
    for (int x = 2; x < image.getWidth() - 2; ++x)
    {
        const auto c = image.getPixelAt (x, y);
        // A difference of more than 6 in one colour channel is enough, which lets slight rendering
        // differences pass as background.
        const bool marked = std::abs ((int) c.getRed() - (int) background.getRed()) > 6
                         || std::abs ((int) c.getGreen() - (int) background.getGreen()) > 6
                         || std::abs ((int) c.getBlue() - (int) background.getBlue()) > 6;
        // A run is counted where it begins, so a bar several columns wide counts once.
        runs += (marked && ! inRun) ? 1 : 0;
        inRun = marked;
    }
    return runs;
}

TEST_F (LiveCodeEditorTest, TheStripDrawsOneBarPerBeatOfTheCycleAndAtLeastOne)
{
    auto& p = open();
    auto& strip = p.playheadStrip;
    // Wide enough to keep bars apart: 16 beats on 600 px leave about 37 px for each.
    strip.setSize (600, 14);
    struct Case { float cycle; int bars; };
    // A bar stands at the start of each beat, so a part of a beat gets one as well: 2.5 beats have
    // bars at 0, 1 and 2, and 0.25 has the one at 0.
    for (const auto& c : { Case { 0.25f, 1 }, Case { 4.0f, 4 }, Case { 16.0f, 16 }, Case { 2.5f, 3 } })
    {
        liveCode->setParameterValue ("cycleLength", c.cycle);
        EXPECT_EQ (countBars (strip), c.bars) << "cycle " << c.cycle;
    }
}

TEST_F (LiveCodeEditorTest, AFrameWithNothingMovingRepaintsNothing)
{
    auto& p = open();
    auto& strip = p.playheadStrip;
    EXPECT_TRUE (strip.wantsFrame());
    // The first frame may paint to catch up with the node, so later counts are measured from here.
    strip.uiFrame();
    const int first = strip.getRepaintedFrames();
    strip.uiFrame();
    strip.uiFrame();
    EXPECT_EQ (strip.getRepaintedFrames(), first);

    show ("c4 e4 g4 b4");
    // The tick moves the playhead, which must cost one repaint; the frame after it finds the same
    // position and adds none.
    liveCode->tick (0.5);
    strip.uiFrame();
    EXPECT_EQ (strip.getRepaintedFrames(), first + 1) << "the playhead moved";
    strip.uiFrame();
    EXPECT_EQ (strip.getRepaintedFrames(), first + 1);

    // A strip whose panel is hidden has nothing to show, so it stops asking for frames.
    p.setVisible (false);
    EXPECT_FALSE (strip.wantsFrame());
}

TEST_F (LiveCodeEditorTest, AHundredKilobytePasteIsRefusedByTheNodeAndTypingGoesOn)
{
    open();
    juce::String big;
    big.preallocateBytes (110000);
    // 25000 times three characters makes 75000, above the 70000 checked below.
    for (int i = 0; i < 25000; ++i)
        big << "c4 ";
    ASSERT_GT (big.length(), 70000);
    // Inserted in one call, as a paste is, so the node gets the whole text at once and not key by
    // key.
    panel->codeEditor.insertTextAtCaret (big);
    EXPECT_TRUE (dispatchUntil ([&] { return ! reports().empty(); }));
    // The editor keeps all of the text although it does not parse; the failure shows in the
    // status, and the underline stays within its 12 characters.
    EXPECT_EQ (panel->codeEditor.getText(), big);
    EXPECT_FALSE (liveCode->getParseResult().ok);
    EXPECT_TRUE (panel->statusLabel.getText().startsWith ("Error")) << panel->statusLabel.getText();
    EXPECT_LE (panel->getErrorUnderline().getLength(), 12);

    // Clears the report of the paste, so the single report expected below is the one for the typed
    // key.
    recorder->clear();
    type ("e");
    EXPECT_EQ (reports(), std::vector<bool> { false });
    EXPECT_EQ (liveCode->getText(), panel->codeEditor.getText());
}

TEST_F (LiveCodeEditorTest, Screenshot)
{
    // The quote before a4 is not closed, so the picture includes an error status and an underline.
    liveCode->setText ("c4 e4 <g4 b4> [c5 d5]*2 ~ \"a4 e4");
    liveCode->setParameterValue ("cycleLength", 8.0f);
    auto& p = open();
    ASSERT_FALSE (p.getErrorUnderline().isEmpty());
    EXPECT_TRUE (saveScreenshot (p, "livecode-editor").existsAsFile());
    EXPECT_EQ (p.getWidth(), 900);
}

} // namespace
} // namespace orvel::test::liveCodeEditorPanelTest
