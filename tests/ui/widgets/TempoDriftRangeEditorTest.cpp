/*
 * Exercises the drift range editor and its menu against an in-memory host, so that edits can be
 * read back as plain fields. The pure range proposal is checked first, then the menu, then the
 * editor on its own, and last the editor inside a call-out box on a real desktop. Editors reach
 * the host through a binding of callbacks, while the menu takes the host itself. Tests that open
 * windows need a display and run the message loop between an action and its check, because boxes
 * and slider reports arrive asynchronously.
 */
#include "support/SyntheticInput.h"
#include "ui/dialogs/UIScale.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/widgets/ScaledCallOutContent.h"
#include "ui/widgets/TempoDriftRangeEditor.h"

#include <gtest/gtest.h>

namespace orvel::test::tempoDriftRangeEditorTest
{

/** A project's drift state with the project's validity rule for ranges. */
struct FakeDriftHost : TempoDriftHost
{
    std::pair<float, float> getTempoDriftRange() const override { return range; }
    void setTempoDriftRange (float low, float high) override
    {
        // The bounds are inclusive, but low must be strictly below high, so 90 to 90 is rejected.
        // A rejected pair is not ignored: it clears the range to 0, 0, which stands for "no range"
        // throughout these tests.
        const bool valid = std::isfinite (low) && std::isfinite (high) && 20.0f <= low && low < high && high <= 999.0f;
        range = valid ? std::pair { low, high } : std::pair { 0.0f, 0.0f };
        // Counts calls, not accepted ranges, so even a rejected write shows up when a test demands
        // that loading writes nothing.
        ++rangeWrites;
    }
    double getTempo() const override { return tempo; }
    bool isLinkOn() const override { return linkOn; }
    void addTempoDriftSource (int kind) override { addedKinds.push_back (kind); }

    std::pair<float, float> range { 0.0f, 0.0f };
    double tempo = 120.0;
    bool linkOn = false;
    int rangeWrites = 0;
    std::vector<int> addedKinds;
};

// The callbacks hold references to the host and the counter, so both must outlive an editor built
// on this binding. Values narrow from double to float on the way in, which is why later checks
// compare float pairs.
TempoDriftRangeEditor::Binding bindingTo (FakeDriftHost& host, int& changes)
{
    TempoDriftRangeEditor::Binding b;
    b.getRange = [&host] { return host.getTempoDriftRange(); };
    b.setRange = [&host] (double low, double high) { host.setTempoDriftRange ((float) low, (float) high); };
    b.getTempo = [&host] { return host.getTempo(); };
    b.onChanged = [&changes] { ++changes; };
    return b;
}

/** Closes every call-out box on the desktop and lets them go. */
void dismissCallOuts()
{
    auto& desktop = juce::Desktop::getInstance();
    // Counts down so that a box leaving the desktop cannot shift the index of one not yet visited.
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* box = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
            box->dismiss();
    // Dismissing only posts a message to the box. Without running the loop here the box would
    // still be on the desktop, holding its callbacks, when the caller goes on.
    pumpUiMessages (30);
}

TEST (TempoDriftRangeEditor, ProposesASixthEitherSideInsideTheLimits)
{
    struct Case
    {
        double tempo, low, high;
    };
    // A sixth of 120 is 20, giving 100 and 140; a sixth of 90 is 15, giving 75 and 105. At 20 the
    // plain sums would be about 16.7 and 23.3, yet 20 and 25 are expected: the low end stops at 20
    // and the range keeps some width. A tempo of 3 gives the same pair, the high end never passes
    // 300 in these cases, and NaN is treated like 120.
    const Case cases[] = {
        { 120, 100, 140 }, { 20, 20, 25 },  { 999, 249, 300 }, { 90, 75, 105 },
        { 3, 20, 25 },     { std::numeric_limits<double>::quiet_NaN(), 100, 140 },
        { 297, 247, 300 },
    };
    for (const auto& c : cases)
    {
        // NaN compares unequal to everything, so the trace is what tells a failing case apart.
        SCOPED_TRACE (c.tempo);
        const auto [low, high] = TempoDriftRangeEditor::proposeRange (c.tempo);
        EXPECT_DOUBLE_EQ (low, c.low);
        EXPECT_DOUBLE_EQ (high, c.high);
    }
}

TEST (TempoDriftRangeEditor, MenuNamesTheRangeAndFollowsLink)
{
    // Flattens a menu into one string per item, marking headings with "# " and disabled items with
    // " (off)", so one comparison covers order, text and state. The iterator stays on the top
    // level, so a submenu counts as one entry.
    const auto texts = [] (const juce::PopupMenu& menu)
    {
        std::vector<juce::String> result;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            result.push_back ((it.getItem().isSectionHeader ? "# " : "") + it.getItem().text
                              + (it.getItem().isEnabled ? "" : " (off)"));
        return result;
    };
    FakeDriftHost host;
    juce::Component anchor;
    std::vector<bool> calls;
    const auto callback = [&calls] (bool added) { calls.push_back (added); };

    EXPECT_EQ (texts (TempoDriftRangeEditor::buildMenu (host, anchor, callback)),
               (std::vector<juce::String> { "Drift range...", "Add drift source" }));

    // Fractions show that the label rounds to the nearest whole number: 90.4 reads 90 and 149.6
    // reads 150.
    host.range = { 90.4f, 149.6f };
    EXPECT_EQ (texts (TempoDriftRangeEditor::buildMenu (host, anchor, callback)),
               (std::vector<juce::String> { "Drift range: 90 - 150 BPM...", "Add drift source" }));

    host.linkOn = true;
    // Link adds a heading and disables adding sources, but the range item stays enabled, so a
    // range can still be edited while it has no effect.
    EXPECT_EQ (texts (TempoDriftRangeEditor::buildMenu (host, anchor, callback)),
               (std::vector<juce::String> { "# Off while Ableton Link is on", "Drift range: 90 - 150 BPM...",
                                            "Add drift source (off)" }));

    // The source items add their kind and report true.
    host.linkOn = false;
    // Kept in a named variable because the iterator and the submenu pointer below refer into it.
    // It is built again because the enabled state is fixed when a menu is built.
    const auto menu = TempoDriftRangeEditor::buildMenu (host, anchor, callback);
    juce::PopupMenu::MenuItemIterator it (menu);
    // Without the Link heading the second item is the source submenu.
    ASSERT_TRUE (it.next() && it.next());
    ASSERT_NE (it.getItem().subMenu, nullptr);
    EXPECT_EQ (texts (*it.getItem().subMenu),
               (std::vector<juce::String> { "Slow LFO (a ~30 s tide)", "Smooth random", "MIDI CC (learn the next CC)",
                                            "Macro knob (centre = your tempo)" }));
    for (juce::PopupMenu::MenuItemIterator source (*it.getItem().subMenu); source.next();)
        source.getItem().action();
    // The position in the submenu is the kind handed to the host, so reordering the items would
    // change what each one adds.
    EXPECT_EQ (host.addedKinds, (std::vector<int> { 0, 1, 2, 3 }));
    EXPECT_EQ (calls, (std::vector<bool> { true, true, true, true }));
}

TEST (TempoDriftRangeEditor, RangeItemOpensTheEditorAtTheAnchorAlsoWithLinkOn)
{
    ASSERT_TRUE (displayAvailable());
    tolerateXErrors();
    FakeDriftHost host;
    host.linkOn = true;
    std::vector<bool> calls;
    // Lives outside the inner block so that its actions can be run again after the anchor has been
    // destroyed.
    auto menu = std::make_unique<juce::PopupMenu>();
    {
        juce::Component anchor;
        anchor.setBounds (400, 400, 120, 24);
        anchor.addToDesktop (0);
        anchor.setVisible (true);
        *menu = TempoDriftRangeEditor::buildMenu (host, anchor, [&calls] (bool added) { calls.push_back (added); });
        juce::PopupMenu::MenuItemIterator it (*menu);
        // With Link on the heading comes first, so two steps land on the range item, not on the
        // submenu.
        ASSERT_TRUE (it.next() && it.next());
        EXPECT_TRUE (it.getItem().isEnabled);
        it.getItem().action();
        pumpUiMessages (30);

        TempoDriftRangeEditor* editor = nullptr;
        auto& desktop = juce::Desktop::getInstance();
        // The call-out is a desktop window of its own and not a child of the anchor, so each
        // top-level window is searched.
        for (int i = 0; i < desktop.getNumComponents() && editor == nullptr; ++i)
            editor = findChild<TempoDriftRangeEditor> (*desktop.getComponent (i), [] (auto&) { return true; });
        ASSERT_NE (editor, nullptr);

        // The editor edits the host's range and reports a committed edit as false.
        editor->centreButton.triggerClick();
        pumpUiMessages (30);
        // The host started without a range at tempo 120, so centring writes the proposal 120 - 20
        // to 120 + 20.
        EXPECT_EQ (host.range, (std::pair { 100.0f, 140.0f }));
        EXPECT_EQ (calls, std::vector<bool> { false });
        dismissCallOuts();
        anchor.removeFromDesktop();
    }
    // An anchor that is gone opens nothing.
    juce::PopupMenu::MenuItemIterator it (*menu);
    // Runs the same stored action once more. The host and the call list still exist, so the
    // missing anchor is the only thing that has changed.
    ASSERT_TRUE (it.next() && it.next());
    it.getItem().action();
    pumpUiMessages (20);
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        EXPECT_EQ (dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)), nullptr);
}

TEST (TempoDriftRangeEditor, LoadsTheRangeOrAProposalAndTogglingOffClears)
{
    FakeDriftHost host;
    int changes = 0;
    {
        TempoDriftRangeEditor editor (bindingTo (host, changes));
        // A range of 0, 0 loads as "off", yet the labels already show the proposal for tempo 120.
        // The user sees what switching on would give, while the host stays untouched.
        EXPECT_FALSE (editor.limitToggle.getToggleState());
        EXPECT_FALSE (editor.rangeSlider.isEnabled());
        EXPECT_FLOAT_EQ (editor.rangeSlider.getAlpha(), 0.4f);
        EXPECT_EQ (editor.lowLabel.getText(), "Low 100 BPM");
        EXPECT_EQ (editor.highLabel.getText(), "High 140 BPM");
        EXPECT_EQ (editor.getWidth(), 300);
        EXPECT_EQ (editor.getHeight(), 176);
        EXPECT_EQ (host.rangeWrites, 0) << "loading writes nothing";
    }

    host.range = { 90.0f, 150.0f };
    // At tempo 60 the proposal would be 50 to 70, so the label reading 90 proves that a stored
    // range wins over the proposal.
    host.tempo = 60.0;
    TempoDriftRangeEditor editor (bindingTo (host, changes));
    EXPECT_TRUE (editor.limitToggle.getToggleState());
    EXPECT_EQ (editor.lowLabel.getText(), "Low 90 BPM");
    EXPECT_EQ (editor.lowLabel.findColour (juce::Label::textColourId), ThemePalette::getTextColour());

    editor.limitToggle.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (host.range, (std::pair { 0.0f, 0.0f }));
    EXPECT_FALSE (editor.rangeSlider.isEnabled());
    EXPECT_EQ (editor.lowLabel.findColour (juce::Label::textColourId), ThemePalette::getSecondaryTextColour());
    EXPECT_EQ (changes, 1);

    // On again: the proposal around the tempo (60: 50..70).
    editor.limitToggle.setToggleState (true, juce::sendNotificationSync);
    // The earlier 90 to 150 is not restored: switching off cleared it, so the new range comes from
    // the current tempo, 60 - 10 to 60 + 10.
    EXPECT_EQ (host.range, (std::pair { 50.0f, 70.0f }));
    EXPECT_EQ (changes, 2);
}

TEST (TempoDriftRangeEditor, EmptyBindingIsHarmless)
{
    // With no callbacks at all the editor falls back to the proposal for 120. Each control is then
    // worked once to show that a missing callback is skipped, and that the labels follow the
    // slider even when nothing stores the range.
    TempoDriftRangeEditor editor ({});
    EXPECT_EQ (editor.lowLabel.getText(), "Low 100 BPM");
    editor.centreButton.triggerClick();
    editor.limitToggle.setToggleState (false, juce::sendNotificationSync);
    editor.rangeSlider.setMinAndMaxValues (30, 40, juce::sendNotificationSync);
    EXPECT_EQ (editor.highLabel.getText(), "High 40 BPM");
}

TEST (TempoDriftRangeEditor, DraggingUpdatesTheRangeLiveAndNotifiesOnce)
{
    ASSERT_TRUE (displayAvailable());
    tolerateXErrors();
    FakeDriftHost host;
    host.range = { 100.0f, 140.0f };
    int changes = 0;
    // Declared before the editor so that it is destroyed after it; a component must not outlive
    // the look and feel it uses.
    OrvelLookAndFeel lookAndFeel;
    TempoDriftRangeEditor editor (bindingTo (host, changes));
    editor.setLookAndFeel (&lookAndFeel);
    editor.setTopLeftPosition (300, 300);
    editor.addToDesktop (0);
    editor.setVisible (true);
    pumpUiMessages (30);

    auto& slider = editor.rangeSlider;
    const float y = (float) slider.getBounds().getCentreY();
    // The slider gives the thumb position relative to itself, while the events go to the editor,
    // so the slider's own offset is added.
    const float x = (float) slider.getX() + slider.getPositionOfValue (140.0);
    const auto left = juce::ModifierKeys::leftButtonModifier;
    // A move with no button held puts the pointer over the thumb before the press that starts the
    // drag.
    sendMouseEvent (editor, { x, y }, {});
    sendMouseEvent (editor, { x, y }, left);
    std::vector<float> highs;
    for (int step = 1; step <= 5; ++step)
    {
        sendMouseEvent (editor, { x + 10.0f * (float) step, y }, left);
        pumpUiMessages (5); // the slider reports thumb moves asynchronously
        // Sampled after each step of 10 px, so the list shows whether the host followed the drag
        // live and not just at release.
        highs.push_back (host.range.second);
    }
    EXPECT_EQ (changes, 0) << "no notification while dragging";
    // Releasing the button ends the gesture. The host has already received the values, so this
    // adds the single change notification.
    sendMouseEvent (editor, { x + 50.0f, y }, {});
    EXPECT_TRUE (std::is_sorted (highs.begin(), highs.end()));
    EXPECT_GT (highs.front(), 140.0f);
    EXPECT_GT (highs.back(), highs.front());
    EXPECT_FLOAT_EQ (host.range.first, 100.0f);
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (editor.highLabel.getText(), "High " + juce::String (juce::roundToInt (host.range.second)) + " BPM");

    // A drag far past the end stops at the slider maximum.
    sendMouseEvent (editor, { x + 50.0f, y }, {});
    // The second drag has to start at x + 50, where the first one left the high thumb.
    sendMouseEvent (editor, { x + 50.0f, y }, left);
    sendMouseEvent (editor, { x + 3000.0f, y }, left);
    sendMouseEvent (editor, { x + 3000.0f, y }, {});
    pumpUiMessages (5);
    EXPECT_FLOAT_EQ (host.range.second, 300.0f);
    EXPECT_EQ (changes, 2);

    editor.removeFromDesktop();
    // Detached explicitly before the look and feel goes out of scope.
    editor.setLookAndFeel (nullptr);
}

TEST (TempoDriftRangeEditor, CallOutsFollowTheAnchorsScale)
{
    {
        auto content = std::make_unique<TempoDriftRangeEditor> (TempoDriftRangeEditor::Binding {});
        // Ownership moves to the wrapper on the next line; this pointer stays valid as long as the
        // wrapper lives.
        auto* inner = content.get();
        ScaledCallOutContent wrapper (std::move (content), 1.25f);
        EXPECT_EQ (wrapper.getWidth(), 375);
        EXPECT_EQ (wrapper.getHeight(), 220);
        // The wrapper takes the scaled size, 300 * 1.25 = 375 by 176 * 1.25 = 220, while the
        // editor inside keeps its unscaled bounds and lays itself out as usual.
        EXPECT_EQ (inner->getBounds(), juce::Rectangle<int> (0, 0, 300, 176));
        EXPECT_EQ (wrapper.getContent(), inner);
    }

    ASSERT_TRUE (displayAvailable());
    tolerateXErrors();
    struct Case
    {
        float scale;
        bool wrapped;
    };
    // A scale of 1.005 is close enough to 1 that the editor goes into the box directly. The other
    // two cover enlarging and shrinking, 0.8 giving a width of 240.
    for (const auto& c : { Case { 1.005f, false }, Case { 1.25f, true }, Case { 0.8f, true } })
    {
        SCOPED_TRACE (c.scale);
        juce::Component anchor;
        // The scale travels as a property of the anchor, so it must be set before the call-out is
        // opened.
        anchor.getProperties().set (uiScaleProperty, c.scale);
        anchor.setBounds (500, 600, 100, 24);
        anchor.addToDesktop (0);
        anchor.setVisible (true);
        auto& box = TempoDriftRangeEditor::showCallOut ({}, anchor);
        pumpUiMessages (20);
        auto* wrapper = findChild<ScaledCallOutContent> (box, [] (auto&) { return true; });
        auto* editor = findChild<TempoDriftRangeEditor> (box, [] (auto&) { return true; });
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (wrapper != nullptr, c.wrapped);
        if (wrapper != nullptr)
        {
            EXPECT_EQ (wrapper->getWidth(), juce::roundToInt (300.0f * c.scale));
        }
        // With room above the anchor, the box opens above it.
        EXPECT_LE (box.getBottom(), anchor.getScreenY() + 2);
        // Closes this case's box before the next one opens; the references into it must not be
        // used afterwards.
        dismissCallOuts();
        anchor.removeFromDesktop();
    }
}

TEST (TempoDriftRangeEditor, ScreenshotOfTheCallOut)
{
    ASSERT_TRUE (displayAvailable());
    tolerateXErrors();
    OrvelLookAndFeel lookAndFeel;
    // The box is a top-level window with no parent to inherit from, so the look is set as the
    // default for the duration of the test.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    FakeDriftHost host;
    host.range = { 104.0f, 136.0f };
    int changes = 0;
    juce::Component anchor;
    anchor.setBounds (600, 500, 120, 24);
    anchor.addToDesktop (0);
    anchor.setVisible (true);
    auto& box = TempoDriftRangeEditor::showCallOut (bindingTo (host, changes), anchor);
    pumpUiMessages (40);
    const auto file = saveScreenshot (box, "tempo-drift-editor");
    EXPECT_TRUE (file.existsAsFile());
    // The editor in the box refers to the host and the counter, so it has to be gone before they
    // are. The default look is reset last, once nothing shown here uses it.
    dismissCallOuts();
    anchor.removeFromDesktop();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

} // namespace orvel::test::tempoDriftRangeEditorTest
