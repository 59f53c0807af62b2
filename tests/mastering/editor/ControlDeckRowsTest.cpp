/*
 * Checks how the rows of a control deck talk to the model behind them. A test adds rows with
 * getter, setter and rule functions; refreshing pulls the getters' values into the controls and
 * applies the rules, while user input goes out through the setters. Tests that need a mouse, a
 * keyboard, focus or scrolling show the deck in a window, and the others work on a bare deck.
 * Where the functions capture a test's variables they do so by reference, so changing a variable
 * and refreshing stands for a change in the model.
 */
#include "mastering/editor/ChoiceStrip.h"
#include "mastering/editor/ControlDeck.h"
#include "mastering/editor/EditorTab.h"
#include "mastering/editor/MasteringWidgetTestSupport.h"
#include "support/OwnDisplay.h"

#include <gtest/gtest.h>

namespace orvel::mastering::test::controlDeckRowsTest
{
using orvel::test::clickComponent;
using orvel::test::displayAvailable;
using orvel::test::findChild;
using orvel::test::pressKey;
using orvel::test::sendMouseEvent;

/** A deck shown in a window, 600 wide. */
struct ShownDeck
{
    // Declared before the deck so that it is destroyed after it: the deck can then leave a parent
    // that still exists.
    WidgetWindow window;
    ControlDeck deck;

    ShownDeck()
    {
        window.window.addAndMakeVisible (deck);
        deck.setBounds (0, 0, 600, 10);
    }
    // Call this after the rows are added: the layout gives the controls the bounds that the mouse
    // positions are computed from.
    void show()
    {
        deck.layoutRows();
        window.show();
    }
    // Row numbers follow the order in which rows were added. The row must have a control, since a
    // slot may hold none.
    juce::Component& control (size_t row) { return *deck.getRows()[row]->control; }
};

struct SetterCall
{
    float value;
    // False for a step on the way, true for the value that ends the edit.
    bool commit;
};

TEST (ControlDeckRows, SliderDragGivesStepsThenOneCommitAtRelease)
{
    ASSERT_TRUE (displayAvailable());
    ShownDeck d;
    std::vector<SetterCall> calls;
    d.deck.slider ("Gain", 0.0, 10.0, 0.01, " dB", [] { return 0.0f; }, [&] (float v, bool commit) { calls.push_back ({ v, commit }); },
                   false, {}, {});
    d.show();
    auto& slider = dynamic_cast<juce::Slider&> (d.control (0));
    // Leaves out the right-hand 72 pixels, so the pointer stays on the track and off the value
    // box.
    const auto track = slider.getLocalBounds().withTrimmedRight (72).toFloat();
    const float y = track.getCentreY();
    const auto left = juce::ModifierKeys::leftButtonModifier;

    // The events carry the button state: the pointer first arrives with no button, then four
    // events with the left button are one press and three moves.
    sendMouseEvent (slider, { track.getX() + 20.0f, y }, {});
    for (const float x : { 20.0f, 60.0f, 120.0f, 200.0f })
        sendMouseEvent (slider, { track.getX() + x, y }, left);
    ASSERT_FALSE (calls.empty());
    for (const auto& c : calls)
        EXPECT_FALSE (c.commit) << "no commit while the button is held";
    const auto stepsBeforeRelease = calls.size();
    EXPECT_GE (stepsBeforeRelease, 3u) << "one change per step of the drag";
    for (size_t i = 1; i < calls.size(); ++i)
        EXPECT_GT (calls[i].value, calls[i - 1].value);

    // The same position without the button is the release. It must add one call and no more, even
    // though the value no longer changes.
    sendMouseEvent (slider, { track.getX() + 200.0f, y }, {});
    ASSERT_EQ (calls.size(), stepsBeforeRelease + 1);
    EXPECT_TRUE (calls.back().commit);
    EXPECT_FLOAT_EQ (calls.back().value, (float) slider.getValue());
}

TEST (ControlDeckRows, TypingIntoTheValueBoxCommitsOnce)
{
    // The value box closes when its window loses the keyboard to another test's window on a shared display.
    ASSERT_TRUE (orvel::test::useOwnDisplayUnlessOneIsOpen()) << "Xvfb could not be started";
    ASSERT_TRUE (displayAvailable());
    ShownDeck d;
    std::vector<SetterCall> calls;
    d.deck.slider ("Drive", 0.0, 10.0, 0.01, "", [] { return 1.0f; }, [&] (float v, bool commit) { calls.push_back ({ v, commit }); },
                   false, {}, {});
    d.show();
    // Puts the getter's 1.0 into the slider, so the typed 3.5 is a real change.
    d.deck.refreshRows();
    auto& slider = dynamic_cast<juce::Slider&> (d.control (0));
    auto* box = findChild<juce::Label> (slider, [] (juce::Label&) { return true; });
    ASSERT_NE (box, nullptr);

    ASSERT_TRUE (clickComponent (*box));
    orvel::test::pumpUiMessages (20);
    auto* editor = box->getCurrentTextEditor();
    ASSERT_NE (editor, nullptr) << "a click opens the value box for typing";
    // Typing then replaces the old text; otherwise the digits would be added to it.
    editor->selectAll();
    for (const auto ch : juce::String ("3.5"))
        pressKey (*editor, juce::KeyPress (ch, 0, ch));
    pressKey (*editor, juce::KeyPress (juce::KeyPress::returnKey));
    orvel::test::pumpUiMessages (20);

    EXPECT_DOUBLE_EQ (slider.getValue(), 3.5);
    // Uncommitted calls may come as well; the count covers only those that end the edit, and the
    // checks below require the commit to come last.
    const auto commits = std::count_if (calls.begin(), calls.end(), [] (const SetterCall& c) { return c.commit; });
    EXPECT_EQ (commits, 1);
    ASSERT_FALSE (calls.empty());
    EXPECT_TRUE (calls.back().commit);
    EXPECT_FLOAT_EQ (calls.back().value, 3.5f);
}

TEST (ControlDeckRows, RefreshLeavesADraggedOrFocusedSliderAlone)
{
    ASSERT_TRUE (displayAvailable());
    ShownDeck d;
    float model = 2.0f;
    d.deck.slider ("Width", 0.0, 10.0, 0.01, "", [&] { return model; }, [] (float, bool) {}, false, {}, {});
    d.show();
    d.deck.refreshRows();
    auto& slider = dynamic_cast<juce::Slider&> (d.control (0));
    EXPECT_DOUBLE_EQ (slider.getValue(), 2.0) << "an idle slider follows its getter";

    // Held under the mouse: the refresh keeps the dragged value.
    const auto track = slider.getLocalBounds().withTrimmedRight (72).toFloat();
    // At 0.8 of the track the value lands well away from the model's 2.0, and the check after the
    // press makes sure of it; without a difference the refresh would prove nothing.
    const juce::Point<float> at (track.getX() + track.getWidth() * 0.8f, track.getCentreY());
    sendMouseEvent (slider, at, {});
    sendMouseEvent (slider, at, juce::ModifierKeys::leftButtonModifier);
    const double dragged = slider.getValue();
    ASSERT_NE (dragged, 2.0);
    model = 5.0f;
    d.deck.refreshRows();
    EXPECT_DOUBLE_EQ (slider.getValue(), dragged);
    // Ends the drag, so that what holds the refresh back next is the focus alone.
    sendMouseEvent (slider, at, {});

    // The value box open for typing holds the focus: the refresh still waits.
    auto* box = findChild<juce::Label> (slider, [] (juce::Label&) { return true; });
    ASSERT_NE (box, nullptr);
    box->showEditor();
    // The argument counts children too: the focus sits in the text editor inside the slider, not
    // in the slider itself.
    ASSERT_TRUE (slider.hasKeyboardFocus (true));
    model = 7.0f;
    d.deck.refreshRows();
    EXPECT_NE (slider.getValue(), 7.0);

    // True throws the typed text away, so the slider's value is not changed by closing. Moving the
    // focus to the window then makes sure that no child of the slider still holds it.
    box->hideEditor (true);
    d.window.window.grabKeyboardFocus();
    d.deck.refreshRows();
    EXPECT_DOUBLE_EQ (slider.getValue(), 7.0) << "released and unfocused, it follows the getter again";
}

TEST (ControlDeckRows, AutomationIdsTagTheSliderAndReachTheBinderOnce)
{
    ControlDeck deck;
    std::vector<std::pair<juce::Slider*, juce::String>> bound;
    deck.sliderBinder = [&] (juce::Slider& s, const juce::String& id) { bound.emplace_back (&s, id); };
    deck.slider ("Gain", -12, 12, 0.01, " dB", {}, {}, false, {}, "inputGainDb");
    deck.slider ("Unbound", 0, 1, 0.01, "", {}, {}, false, {}, {});
    deck.slider ("Ceiling", -3, 0, 0.01, " dB", {}, {}, false, {}, "maximizerCeilingDb");
    // Refreshing twice shows that the binder is not called again for a slider it already has.
    deck.refreshRows();
    deck.refreshRows();

    ASSERT_EQ (bound.size(), 2u);
    const auto& rows = deck.getRows();
    EXPECT_EQ (bound[0].first, rows[0]->control.get());
    EXPECT_EQ (bound[0].second, "inputGainDb");
    EXPECT_EQ (bound[1].first, rows[2]->control.get());
    EXPECT_EQ (rows[0]->control->getProperties()["masteringParameterId"].toString(), "inputGainDb");
    EXPECT_EQ (rows[2]->control->getProperties()["masteringParameterId"].toString(), "maximizerCeilingDb");
    EXPECT_FALSE (rows[1]->control->getProperties().contains ("masteringParameterId"));

    // Without a binder the property is still set.
    ControlDeck unboundDeck;
    unboundDeck.slider ("Gain", -12, 12, 0.01, "", {}, {}, false, {}, "inputGainDb");
    EXPECT_EQ (unboundDeck.getRows()[0]->control->getProperties()["masteringParameterId"].toString(), "inputGainDb");
}

TEST (ControlDeckRows, ALogarithmicSliderHasTheGeometricMeanAtItsMiddle)
{
    ControlDeck deck;
    deck.slider ("Frequency", 20, 20000, 0.01, " Hz", {}, {}, true, {}, {});
    deck.slider ("Linear", 20, 20000, 0.01, " Hz", {}, {}, false, {}, {});
    deck.slider ("Bad range", 0, 100, 0.01, "", {}, {}, true, {}, {}); // no geometric mean of 0: stays linear
    auto& skewed = dynamic_cast<juce::Slider&> (*deck.getRows()[0]->control);
    auto& linear = dynamic_cast<juce::Slider&> (*deck.getRows()[1]->control);
    auto& zeroBased = dynamic_cast<juce::Slider&> (*deck.getRows()[2]->control);
    // The geometric mean is sqrt (20 * 20000) = 632.46, while the linear slider's middle is (20 +
    // 20000) / 2 = 10010. The tolerance is half of the 0.01 step.
    EXPECT_NEAR (skewed.snapValue (skewed.proportionOfLengthToValue (0.5), juce::Slider::notDragging), 632.46, 0.005);
    EXPECT_NEAR (linear.proportionOfLengthToValue (0.5), 10010.0, 0.01);
    EXPECT_NEAR (zeroBased.proportionOfLengthToValue (0.5), 50.0, 0.01);
    EXPECT_EQ (skewed.getTextValueSuffix(), " Hz");
}

TEST (ControlDeckRows, ChoiceShowsChooseForIndicesOutsideTheListAndRebuildsOnlyOnChange)
{
    ControlDeck deck;
    juce::StringArray items { "WAV 16", "WAV 24", "MP3" };
    int index = 1;
    std::vector<int> chosen;
    deck.choice ("Format", [&] { return items; }, [&] { return index; }, [&] (int i) { chosen.push_back (i); }, {});
    auto& box = dynamic_cast<juce::ComboBox&> (*deck.getRows()[0]->control);
    EXPECT_EQ (box.getTextWhenNothingSelected(), "Choose...");

    deck.refreshRows();
    ASSERT_EQ (box.getNumItems(), 3);
    // A combo box keeps id 0 for nothing selected, so ids are one above the index: index 1 has id
    // 2.
    EXPECT_EQ (box.getSelectedId(), 2);
    EXPECT_EQ (box.getText(), "WAV 24");

    for (const int outside : { -1, 9, 3 })
    {
        index = outside;
        deck.refreshRows();
        EXPECT_EQ (box.getSelectedId(), 0) << outside;
        EXPECT_EQ (box.getText(), "") << "nothing chosen, so the box shows \"Choose...\"";
    }

    // The same list keeps the items the box holds; a changed list replaces them.
    box.changeItemText (3, "marked");
    // Index 2 is the item with id 3, whose text was just changed in the box alone; a refill from
    // the list would wipe that mark.
    index = 2;
    deck.refreshRows();
    EXPECT_EQ (box.getItemText (2), "marked");
    // The count stays at three, so the change has to be noticed from the texts, and id 3 must
    // still be the selected one after the refill.
    items.set (2, "MP3 320");
    deck.refreshRows();
    EXPECT_EQ (box.getItemText (2), "MP3 320");
    EXPECT_EQ (box.getSelectedId(), 3);
    EXPECT_TRUE (chosen.empty()) << "refreshes select without notifying";

    // The synchronous notification runs the setter before this call returns; id 1 arrives as index
    // 0.
    box.setSelectedId (1, juce::sendNotificationSync);
    ASSERT_EQ (chosen.size(), 1u);
    EXPECT_EQ (chosen[0], 0);
}

TEST (ControlDeckRows, ReportKeepsItsScrollPositionWhileItsTextIsUnchanged)
{
    ASSERT_TRUE (displayAvailable());
    ShownDeck d;
    juce::String text;
    // Eighty lines are far more than a 140-pixel row can show, so there is something to scroll.
    for (int i = 0; i < 80; ++i)
        text << "Line " << i << " of the delivery report\n";
    d.deck.report ("Report", [&] { return text; }, 140);
    d.show();
    d.deck.refreshRows();
    auto& editor = dynamic_cast<juce::TextEditor&> (d.control (0));
    ASSERT_EQ (editor.getText(), text);
    EXPECT_TRUE (editor.isReadOnly());
    EXPECT_TRUE (editor.isMultiLine());

    auto* viewport = findChild<juce::Viewport> (editor, [] (juce::Viewport&) { return true; });
    ASSERT_NE (viewport, nullptr);
    viewport->setViewPosition (0, 400);
    // Read back because the viewport may limit the position it is asked for; only being off the
    // top matters.
    const int scrolled = viewport->getViewPositionY();
    ASSERT_GT (scrolled, 0);

    d.deck.refreshRows();
    EXPECT_EQ (viewport->getViewPositionY(), scrolled);

    text = "A new report";
    d.deck.refreshRows();
    EXPECT_EQ (editor.getText(), "A new report");
}

TEST (ControlDeckRows, TogglesActionsAndStripsCallTheirFunctionsAndRulesDecideEnabling)
{
    ASSERT_TRUE (displayAvailable());
    ShownDeck d;
    bool on = false, allowed = true;
    std::vector<bool> toggled;
    int actions = 0;
    std::vector<int> chosen;
    d.deck.toggle ("Module On", [&] { return on; }, [&] (bool v) { toggled.push_back (v); }, "Switch the module", [&] { return allowed; });
    d.deck.action ("Render", [&] { ++actions; }, [&] { return allowed; }, 1);
    d.deck.choices ("Master settings", [] { return juce::StringArray { "Current chain", "Open", "Dense" }; }, [] { return 1; },
                    [&] (int i) { chosen.push_back (i); }, {});
    d.deck.note ([&] { return on ? juce::String ("on") : juce::String ("off"); }, 30);
    d.show();
    d.deck.refreshRows();

    auto& toggle = dynamic_cast<EditorTab&> (d.control (0));
    EXPECT_EQ (toggle.drawingRole(), 4);
    EXPECT_EQ (toggle.getTooltip(), "Switch the module");
    ASSERT_TRUE (clickComponent (toggle));
    ASSERT_EQ (toggled.size(), 1u);
    EXPECT_TRUE (toggled[0]);
    // The setter only recorded the click and left on at false, so the refresh takes back the state
    // that the button gave itself.
    d.deck.refreshRows();
    EXPECT_FALSE (toggle.getToggleState()) << "the refresh shows the getter's state";

    auto& action = dynamic_cast<EditorTab&> (d.control (1));
    EXPECT_EQ (action.drawingRole(), 1);
    ASSERT_TRUE (clickComponent (action));
    EXPECT_EQ (actions, 1);

    auto& strip = dynamic_cast<ChoiceStrip&> (d.control (2));
    ASSERT_EQ (strip.getNumButtons(), 3);
    EXPECT_TRUE (strip.getButton (1)->getToggleState());
    ASSERT_TRUE (clickComponent (*strip.getButton (2)));
    ASSERT_EQ (chosen.size(), 1u);
    EXPECT_EQ (chosen[0], 2);

    auto& note = dynamic_cast<juce::Label&> (d.control (3));
    EXPECT_EQ (note.getText(), "off");
    on = true;
    d.deck.refreshRows();
    EXPECT_EQ (note.getText(), "on");

    allowed = false;
    d.deck.refreshRows();
    EXPECT_FALSE (toggle.isEnabled());
    EXPECT_FALSE (action.isEnabled());
    EXPECT_TRUE (strip.isEnabled()) << "a row without a rule stays enabled";
    // The helper reports success for a disabled button too, so the unchanged counter is what shows
    // that the click had no effect.
    ASSERT_TRUE (clickComponent (action));
    EXPECT_EQ (actions, 1) << "a disabled button does nothing";
    allowed = true;
    d.deck.refreshRows();
    EXPECT_TRUE (action.isEnabled());
}

TEST (ControlDeckRows, RowsWithoutFunctionsNeverCallThem)
{
    ASSERT_TRUE (displayAvailable());
    ShownDeck d;
    d.deck.heading ("Empty functions");
    // The rows get empty functions where they could take real ones. Calling an empty std::function
    // throws, so a forgotten check would fail the test.
    d.deck.slider ("Slider", 0, 1, 0.01, "", {}, {}, true, {}, {});
    d.deck.toggle ("Toggle", {}, {}, {}, {});
    d.deck.action ("Action", {}, {}, 0);
    d.deck.choice ("Choice", {}, {}, {}, {});
    d.deck.choices ("Choices", {}, {}, {}, {});
    d.deck.note ({}, 30);
    d.deck.report ("Report", {}, 60);
    // This row has no control at all, so it must not be asked for through control(), and the last
    // loop allows for null.
    d.deck.slot ("Only a caption", nullptr, 30);
    d.show();
    d.deck.refreshRows();

    for (auto& row : d.deck.getRows())
        EXPECT_FALSE (static_cast<bool> (row->enabledWhen));
    EXPECT_FALSE (static_cast<bool> (d.deck.getRows()[1]->refresh)) << "a slider without getter has nothing to refresh";
    EXPECT_FALSE (static_cast<bool> (d.deck.getRows()[2]->refresh));

    auto& toggle = dynamic_cast<EditorTab&> (d.control (2));
    ASSERT_TRUE (clickComponent (toggle));
    EXPECT_TRUE (toggle.getToggleState()) << "it still switches, with no one to tell";
    ASSERT_TRUE (clickComponent (d.control (3)));
    auto& slider = dynamic_cast<juce::Slider&> (d.control (1));
    slider.setValue (0.7, juce::sendNotificationSync);
    auto& box = dynamic_cast<juce::ComboBox&> (d.control (4));
    EXPECT_EQ (box.getNumItems(), 0);
    auto& strip = dynamic_cast<ChoiceStrip&> (d.control (5));
    EXPECT_EQ (strip.getNumButtons(), 0);
    // The missing getter left the strip without buttons, so it is filled directly to have one to
    // click.
    strip.update ({ "A", "B" }, 0);
    ASSERT_TRUE (clickComponent (*strip.getButton (1))) << "a strip without onChoose ignores clicks";
    d.deck.refreshRows();
    for (auto& row : d.deck.getRows())
        EXPECT_TRUE (row->control == nullptr || row->control->isEnabled());
}

TEST (ControlDeckRows, ALookAndFeelChangeRecoloursTheRows)
{
    ControlDeck deck;
    OrvelLookAndFeel dark;
    deck.setLookAndFeel (&dark);
    deck.slider ("Gain", 0, 1, 0.01, "", [] { return 0.5f; }, {}, false, {}, {});
    deck.report ("Report", [] { return juce::String ("text"); }, 60);
    deck.refreshRows();
    const auto& rows = deck.getRows();
    EXPECT_EQ (rows[0]->label->findColour (juce::Label::textColourId), dark.findColour (OrvelLookAndFeel::secondaryTextColourId));

    // A look-and-feel whose colours differ: labels, slider text and report follow it.
    juce::LookAndFeel_V4 other (juce::LookAndFeel_V4::getLightColourScheme());
    // This one does not define the program's own colour ids, so the deck has to fall back on
    // standard ones, with alpha making the softer shades.
    deck.setLookAndFeel (&other);
    deck.refreshRows();
    const auto text = other.findColour (juce::Label::textColourId);
    EXPECT_EQ (rows[0]->label->findColour (juce::Label::textColourId), text.withAlpha (0.65f))
        << "without the program's own secondary colour, the label text at 0.65";
    EXPECT_EQ (rows[0]->control->findColour (juce::Slider::textBoxTextColourId), text);
    EXPECT_EQ (rows[1]->control->findColour (juce::TextEditor::backgroundColourId),
               other.findColour (juce::ResizableWindow::backgroundColourId));
    EXPECT_EQ (rows[1]->control->findColour (juce::TextEditor::outlineColourId), text.withAlpha (0.2f));
    // Both look-and-feels were declared after the deck and are destroyed before it, so the deck
    // has to let go of them first.
    deck.setLookAndFeel (nullptr);
}

} // namespace orvel::mastering::test::controlDeckRowsTest
