/*
 * Turns plain functions into live widgets. Values reach a widget when refreshRows() runs the row's
 * refresh function, and go back through the widget's own callback; the slider, toggle and choice
 * refreshes write with dontSendNotification, so showing a value never runs a setter. The lambdas
 * keep raw pointers to controls whose ownership moves into slot(), so a row's refresh function
 * must not be called once its control has been destroyed.
 */
#include "mastering/editor/ControlDeck.h"

#include "mastering/editor/ChoiceStrip.h"
#include "mastering/editor/EditorLook.h"
#include "mastering/editor/EditorTab.h"
#include "mastering/editor/SliderCommits.h"

#include <cmath>

// The row builders of the control deck: each makes one control, wires its getter, setter and
// rule, and appends it through slot().

namespace orvel::mastering
{

void ControlDeck::heading (const juce::String& text)
{
    // The heading text is the row's control and not its caption, which is why slot() gets an empty
    // caption here.
    auto label = std::make_unique<juce::Label> (juce::String(), text);
    label->setFont (editorLook::font (true, 14.0f));
    label->setBorderSize ({ 0, 0, 0, 0 });
    auto& row = slot ({}, std::move (label), 30);
    row.fullWidth = true;
    row.isHeading = true;
}

void ControlDeck::slider (const juce::String& label, double minimum, double maximum, double step, const juce::String& suffix,
                          std::function<float()> getter, std::function<void (float, bool)> setter, bool logarithmic,
                          std::function<bool()> enabledWhen, const juce::String& automationId)
{
    auto owned = std::make_unique<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
    auto* s = owned.get();
    s->setTextBoxStyle (juce::Slider::TextBoxRight, false, 72, 23);
    // A range the framework cannot hold (reversed, empty or not finite) leaves the default 0..10.
    if (std::isfinite (minimum) && std::isfinite (maximum) && maximum > minimum)
        s->setRange (minimum, maximum, std::isfinite (step) && step > 0.0 ? step : 0.0);
    s->setTextValueSuffix (suffix);
    // The geometric mean gives equal ratios equal travel: a range of 20 to 20000 has sqrt(20 *
    // 20000), about 632.5, at the centre. The root and the skew need a positive, ordered and
    // finite range, so those conditions are tested again here.
    if (logarithmic && minimum > 0.0 && maximum > minimum && std::isfinite (maximum))
        s->setSkewFactorFromMidPoint (std::sqrt (minimum * maximum));

    if (setter)
        connectSliderCommits (*s, std::move (setter));

    // The property is set before the binder runs, so the binder can already read it from the
    // slider. The binder is called just once, at creation; a binder assigned later reaches only
    // sliders made after it, so existing rows have to be built again.
    if (automationId.isNotEmpty())
    {
        s->getProperties().set ("masteringParameterId", automationId);
        if (sliderBinder)
            sliderBinder (*s, automationId);
    }

    auto& row = slot (label, std::move (owned), 44);
    row.enabledWhen = std::move (enabledWhen);
    if (getter)
        row.refresh = [this, s, automationId, getter = std::move (getter)]
        {
            // While the mouse is down or the focus is in the slider or its text box, the refresh
            // leaves the slider alone. Writing here would pull the thumb away during a drag or
            // overwrite a number that is being typed.
            if (s->isMouseButtonDown() || s->hasKeyboardFocus (true))
                return;
            // The source is looked up in the deck at each refresh, so replacing it needs no new
            // rows. The getter runs even when a played value wins, because value_or() evaluates
            // its argument first.
            const auto played = playedValue && automationId.isNotEmpty() ? playedValue (automationId) : std::nullopt;
            s->setValue (played.value_or (getter()), juce::dontSendNotification);
        };
}

void ControlDeck::toggle (const juce::String& label, std::function<bool()> getter, std::function<void (bool)> setter,
                          const juce::String& tooltip, std::function<bool()> enabledWhen)
{
    auto owned = std::make_unique<EditorTab> (label);
    auto* b = owned.get();
    // The button flips its own state before onClick runs, so the setter below reads the new state.
    // The next refresh writes the getter's answer over it, which also undoes the flip on screen if
    // the setting did not change.
    b->setClickingTogglesState (true);
    b->getProperties().set ("orvelButtonRole", 4);
    b->setTooltip (tooltip);
    if (setter)
        b->onClick = [b, setter = std::move (setter)] { setter (b->getToggleState()); };

    auto& row = slot ({}, std::move (owned), 26);
    row.enabledWhen = std::move (enabledWhen);
    if (getter)
        row.refresh = [b, getter = std::move (getter)] { b->setToggleState (getter(), juce::dontSendNotification); };
}

void ControlDeck::action (const juce::String& text, std::function<void()> onClick, std::function<bool()> enabledWhen, int role)
{
    auto owned = std::make_unique<EditorTab> (text);
    owned->getProperties().set ("orvelButtonRole", role);
    if (onClick)
        owned->onClick = std::move (onClick);
    // The row gets no refresh function, since a push button has no value to show; only its
    // enabling rule is kept.
    auto& row = slot ({}, std::move (owned), 27);
    row.enabledWhen = std::move (enabledWhen);
}

void ControlDeck::choice (const juce::String& label, std::function<juce::StringArray()> items, std::function<int()> getter,
                          std::function<void (int)> setter, std::function<bool()> enabledWhen)
{
    auto owned = std::make_unique<juce::ComboBox>();
    auto* box = owned.get();
    box->setTextWhenNothingSelected ("Choose...");
    if (setter)
        box->onChange = [box, setter = std::move (setter)]
        {
            // Item ids start at 1 because 0 means that nothing is selected. The first item
            // therefore has id 1 and reaches the setter as index 0.
            if (box->getSelectedId() >= 1)
                setter (box->getSelectedId() - 1);
        };

    // The list last put into the box. It sits behind a shared pointer so that copies of the
    // refresh function all compare with and update the same list.
    auto lastItems = std::make_shared<juce::StringArray>();
    auto& row = slot (label, std::move (owned), 44);
    row.enabledWhen = std::move (enabledWhen);
    row.refresh = [box, lastItems, items = std::move (items), getter = std::move (getter)]
    {
        // The items and the selection stay as they are while the menu is open; the first refresh
        // after it closes catches up.
        if (box->isPopupActive())
            return;
        if (items)
        {
            auto current = items();
            if (current != *lastItems)
            {
                // Clearing also drops the selection, so the selection is set again below, after
                // the new items are in.
                box->clear (juce::dontSendNotification);
                box->addItemList (current, 1);
                *lastItems = std::move (current);
            }
        }
        // With three items, index 2 selects id 3, while -1 or 3 selects id 0 and shows the
        // placeholder text. The check uses lastItems, which matches what the box holds at this
        // point.
        const int index = getter ? getter() : -1;
        const bool inList = index >= 0 && index < lastItems->size();
        box->setSelectedId (inList ? index + 1 : 0, juce::dontSendNotification);
    };
}

void ControlDeck::choices (const juce::String& label, std::function<juce::StringArray()> items, std::function<int()> getter,
                           std::function<void (int)> setter, std::function<bool()> enabledWhen)
{
    auto owned = std::make_unique<ChoiceStrip>();
    auto* strip = owned.get();
    strip->onChoose = std::move (setter);
    auto& row = slot (label, std::move (owned), 48);
    row.fullWidth = true;
    row.enabledWhen = std::move (enabledWhen);
    // The list and the index are handed over together at every refresh, with an empty list or -1
    // standing in for a function that was not given.
    row.refresh = [strip, items = std::move (items), getter = std::move (getter)]
    {
        strip->update (items ? items() : juce::StringArray(), getter ? getter() : -1);
    };
}

void ControlDeck::note (std::function<juce::String()> text, int height)
{
    auto owned = std::make_unique<juce::Label>();
    auto* label = owned.get();
    label->setJustificationType (juce::Justification::topLeft);
    label->setFont (editorLook::font (false, 12.0f));
    // A scale of 1 keeps the label from squeezing long lines horizontally to make them fit.
    label->setMinimumHorizontalScale (1.0f);
    auto& row = slot ({}, std::move (owned), height);
    row.fullWidth = true;
    if (text)
        row.refresh = [label, text = std::move (text)] { label->setText (text(), juce::dontSendNotification); };
}

void ControlDeck::report (const juce::String& label, std::function<juce::String()> text, int height)
{
    auto owned = std::make_unique<juce::TextEditor>();
    auto* editor = owned.get();
    editor->setMultiLine (true, true);
    editor->setReadOnly (true);
    editor->setScrollbarsShown (true);
    editor->setCaretVisible (false);
    editor->setFont (editorLook::font (false, 12.0f));
    auto& row = slot (label, std::move (owned), height);
    row.fullWidth = true;
    if (text)
        row.refresh = [editor, text = std::move (text)]
        {
            // Setting the same text at every refresh would disturb the reader's selection, so
            // equal text is left in place. The false argument suppresses the change message.
            auto current = text();
            if (current != editor->getText())
                editor->setText (current, false);
        };
}

} // namespace orvel::mastering
