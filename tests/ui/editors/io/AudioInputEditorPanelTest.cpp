/*
 * Checks that the audio input editor shows its node's settings, writes each edit to the right
 * field and reports it in the right way. FakeAudioInputs supplies the device's input names, so a
 * test can change them while the panel is open. Edits leave the panel by two paths: input and mono
 * changes call onInputChanged, which the fixture counts, while gain changes go to the recorder,
 * whose entries are false for a change and true for an undo step. Tests open the panel first, then
 * drive its controls and compare the node, the list text and both kinds of report.
 */
#include "ui/editors/io/AudioOscEditorTestKit.h"

#include "composition/nodes/samples/AudioInputNode.h"
#include "ui/editors/io/AudioInputEditorPanel.h"

#include <algorithm>
#include <cmath>

namespace orvel::test::audioInputEditorTest
{

using Changes = std::vector<std::string>;

/** What the list reads: the selected item, else the text it shows when nothing is selected. */
juce::String shownText (const juce::ComboBox& box)
{
    // A ComboBox uses id 0 for "nothing selected", which is why item ids start at 1.
    return box.getSelectedId() != 0 ? box.getText() : box.getTextWhenNothingSelected();
}

struct AudioInputEditor : MidiIoEditorFixture<AudioInputEditorPanel>
{
    AudioInputEditor() { inputs.names = { "Mic (L + R)", "Input 3 + 4" }; }
    // The node is a member of this class and is destroyed before the base destructor runs, so
    // closing the panel has to happen in this body.
    ~AudioInputEditor() override { closePanel(); }   // the panel goes before the node it shows

    AudioInputEditorPanel& open (int width = 500)
    {
        auto& p = showPanel (&node, width, 168);
        // Attached once the panel is up, so calls made while it first opens are not counted. A
        // test that wants them has to call setNode again.
        p.onInputChanged = [this] (AudioInputNode& changed)
        {
            EXPECT_EQ (&changed, &node);
            ++inputChanges;
        };
        return p;
    }

    /** Steps the input list one item down with the arrow key and waits for the pick to arrive. */
    void stepInput()
    {
        const int before = inputChanges;
        panel->inputList.grabKeyboardFocus();
        const juce::KeyPress down (juce::KeyPress::downKey);
        // If the list did not get the focus, or the key press was not taken, the key goes straight
        // to the list's handler. The step then works without the window holding the focus.
        if (! (panel->inputList.hasKeyboardFocus (false) && pressKey (panel->inputList, down)))
            panel->inputList.keyPressed (down);
        // The pick arrives through the message queue, so the queue must run before a caller may
        // look at the node.
        EXPECT_TRUE (dispatchUntil ([&] { return inputChanges > before; }));
    }

    FakeAudioInputs inputs;
    AudioInputNode node;
    int inputChanges = 0;
};

TEST_F (AudioInputEditor, EachControlWritesExactlyItsOwnFieldAndReports)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    NodeTreeWatch watch (node);

    struct Row
    {
        const char* what;
        std::function<void()> move;
        Changes expected;
        // How many onInputChanged calls the move makes. Input and mono count; gain edits must
        // leave it at 0.
        int inputReports;
    };
    const Row rows[] = {
        { "input", [&] { stepInput(); }, { "inputDevice" }, 1 },
        { "mono", [&] { click (p.monoButton); }, { "monoInput" }, 1 },
        { "gain drag", [&] { dragSlider (p.gainSlider, -30.0f); }, { "gainDb" }, 0 },
        { "gain typed", [&] { typeIntoSlider (p.gainSlider, "-12"); }, { "gainDb" }, 0 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // All three records start afresh for each row, so a row answers for its own move alone.
        // The recorder therefore holds just the typed gain's reports once the loop ends.
        watch.reset();
        recorder->clear();
        inputChanges = 0;
        row.move();
        EXPECT_EQ (watch.changes(), row.expected);
        EXPECT_EQ (inputChanges, row.inputReports);
    }
    // With nothing stored, one step down picks the first input. The gain is the typed -12, which
    // replaced the value the drag left.
    EXPECT_EQ (node.inputDevice, "Mic (L + R)");
    EXPECT_TRUE (node.monoInput);
    EXPECT_FLOAT_EQ (node.getGainDb(), -12.0f);
    // The typed gain: a change, then one undo step (the slider wraps it as a gesture).
    EXPECT_EQ (reports(), (std::vector<bool> { false, true }));
}

// A drag marks the project changed at every step and asks for one undo step when released.
TEST_F (AudioInputEditor, AGainDragReportsChangesAndItsReleaseOneModification)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    const auto left = juce::ModifierKeys::leftButtonModifier;
    const auto start = p.gainSlider.getLocalBounds().toFloat().getCentre();
    startNewClickSequence();
    sendMouseEvent (p.gainSlider, start, {});
    sendMouseEvent (p.gainSlider, start, left);
    // The offsets are measured from the press point and do not add up: the pointer ends 30 px to
    // the left, not 60.
    for (const float dx : { -10.0f, -20.0f, -30.0f })
        sendMouseEvent (p.gainSlider, start + juce::Point<float> (dx, 0.0f), left);

    // Taken before the release, so that the release's own report can be told apart. At least one
    // report per drag step is required, and none of them may be an undo step.
    const auto whileDragging = reports();
    ASSERT_GE (whileDragging.size(), 3u);
    EXPECT_TRUE (std::none_of (whileDragging.begin(), whileDragging.end(), [] (bool b) { return b; }));

    // Releasing where the last drag step ended leaves the gain alone, so the sole new entry is the
    // undo step.
    sendMouseEvent (p.gainSlider, start + juce::Point<float> (-30.0f, 0.0f), {});
    auto expected = whileDragging;
    expected.push_back (true);
    EXPECT_EQ (reports(), expected);
    EXPECT_FLOAT_EQ (node.getGainDb(), (float) p.gainSlider.getValue());
    EXPECT_LT (node.getGainDb(), 0.0f);
}

TEST_F (AudioInputEditor, OpeningShowsTheNodeAndReportsNothing)
{
    ASSERT_TRUE (displayAvailable());
    node.inputDevice = "Input 3 + 4";
    node.monoInput = true;
    node.setGainDb (-6.5f);
    for (const int width : { 100, 500, 1400 })
    {
        auto& p = open (width);
        // Loads the node a second time, now with the callback attached, so a report caused by
        // loading would be counted.
        p.setNode (&node);
        EXPECT_EQ (p.getPreferredHeight(), 168);
        EXPECT_EQ (p.inputList.getText(), "Input 3 + 4");
        EXPECT_TRUE (p.monoButton.getToggleState());
        EXPECT_DOUBLE_EQ (p.gainSlider.getValue(), -6.5);
        EXPECT_EQ (p.hintLabel.getText(), "Select an audio input from your audio device");
    }
    EXPECT_TRUE (reports().empty());
    EXPECT_EQ (inputChanges, 0);
}

// What the list shows and what a pick stores when the device's inputs changed since it was filled.
TEST_F (AudioInputEditor, APickStoresTheInputShownAndAnAbsentInputStaysStored)
{
    ASSERT_TRUE (displayAvailable());
    struct Case
    {
        const char* what;
        const char* stored;
        // The device's inputs when the panel opens, and those it has by the time the pick is made.
        juce::StringArray shown, atPick;
        int pickedItem;   // 0: no pick
        const char* expectedStored;
        const char* listText;
        int inputReports;
    };
    // Item ids count from 1 in the order shown. In the first row item 2 was shown as "Line", so
    // "Line" is stored although the device's second input is now "Mic". A pick that no longer
    // exists stores nothing and the list shows the new state. A stored input that is absent stays
    // stored behind "(not connected)" until another one is picked.
    const Case cases[] = {
        { "reordered before the pick: the input picked is stored", "", { "Mic", "Line" }, { "Line", "Mic" }, 2, "Line",
          "Line", 1 },
        { "the input picked has gone: nothing stored", "", { "Mic", "Line" }, { "Mic" }, 2, "", "Select input device...", 0 },
        { "the list emptied under the editor", "", { "Mic", "Line" }, {}, 1, "",
          "No audio inputs  -  enable one in Audio Settings", 0 },
        { "stored input absent", "USB Mic", { "Mic", "Line" }, { "Mic", "Line" }, 0, "USB Mic", "(not connected)", 0 },
        { "stored input absent and no inputs", "USB Mic", {}, {}, 0, "USB Mic", "(not connected)", 0 },
        { "stored input absent, another picked", "USB Mic", { "Mic", "Line" }, { "Mic", "Line" }, 1, "Mic", "Mic", 1 },
        { "nothing stored", "", { "Mic" }, { "Mic" }, 0, "", "Select input device...", 0 },
        { "no inputs", "", {}, {}, 0, "", "No audio inputs  -  enable one in Audio Settings", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        node.inputDevice = c.stored;
        inputs.names = c.shown;
        auto& p = open();
        // Changed after opening, so the list still holds the old names when the pick is made.
        inputs.names = c.atPick;
        inputChanges = 0;
        // Synchronous notification runs the panel's handler before the checks below.
        if (c.pickedItem > 0)
            p.inputList.setSelectedId (c.pickedItem, juce::sendNotificationSync);

        EXPECT_EQ (node.inputDevice, juce::String (c.expectedStored));
        EXPECT_EQ (shownText (p.inputList), juce::String (c.listText));
        EXPECT_EQ (inputChanges, c.inputReports);
        // A pick is told through onInputChanged alone; the recorder must stay empty even in the
        // rows that store an input.
        EXPECT_TRUE (reports().empty());
        // The placeholder is disabled so that it cannot be picked as if it were an input, and the
        // hint names the stored one. In the other states it must be missing from the list, which
        // indexOfItemId tells by a negative index.
        if (juce::String (c.listText) == "(not connected)")
        {
            EXPECT_FALSE (p.inputList.isItemEnabled (AudioInputEditorPanel::notConnectedItemId));
            EXPECT_TRUE (p.hintLabel.getText().contains (c.stored));
        }
        else
        {
            EXPECT_LT (p.inputList.indexOfItemId (AudioInputEditorPanel::notConnectedItemId), 0);
        }
    }

    // "Mono" on a node whose input is absent keeps the stored input.
    node.inputDevice = "USB Mic";
    inputs.names = { "Mic" };
    auto& p = open();
    click (p.monoButton);
    EXPECT_TRUE (node.monoInput);
    EXPECT_EQ (node.inputDevice, "USB Mic");
    EXPECT_EQ (p.inputList.getText(), "(not connected)");
    // The count starts from the 0 that the last table row left, so this is the mono click alone.
    EXPECT_EQ (inputChanges, 1);
}

TEST_F (AudioInputEditor, TypedGainsAreClampedAndTextsThatAreNoNumberChangeNothing)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    // The order matters: the three texts without a usable number must keep the -3.5 typed before
    // them. 100 and -100 stop at the ends of the range, 6 and -60 dB, and "2.04 dB" shows that the
    // unit is accepted and the value rounded to 2.0.
    const std::pair<const char*, float> cases[] = {
        { "-3.5", -3.5f }, { "nan", -3.5f }, { "inf", -3.5f }, { "", -3.5f }, { "100", 6.0f },
        { "-100", -60.0f }, { "2.04 dB", 2.0f },
    };
    for (const auto& [typed, stored] : cases)
    {
        SCOPED_TRACE (typed);
        typeIntoSlider (p.gainSlider, typed);
        EXPECT_FLOAT_EQ (node.getGainDb(), stored);
        EXPECT_TRUE (std::isfinite (p.gainSlider.getValue()));
    }
    // Double-click returns to 0 dB.
    const auto centre = p.gainSlider.getLocalBounds().toFloat().getCentre();
    // Called once, before the loop: the two clicks must join into one double-click, but not with
    // clicks made while typing.
    startNewClickSequence();
    for (int i = 0; i < 2; ++i)
    {
        sendMouseEvent (p.gainSlider, centre, {});
        sendMouseEvent (p.gainSlider, centre, juce::ModifierKeys::leftButtonModifier);
        sendMouseEvent (p.gainSlider, centre, {});
    }
    EXPECT_FLOAT_EQ (node.getGainDb(), 0.0f);
}

} // namespace orvel::test::audioInputEditorTest
