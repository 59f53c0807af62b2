/*
 * Stacks labelled controls in a grid whose column count follows the width, and sets its own height
 * to fit them. slot adds rows without placing them; a later resized or layoutRows does that.
 * refreshRows runs the optional callbacks stored on the rows to bring the controls up to date.
 * Colours are set explicitly on labels and some control types, so a look change has to go through
 * the rows again.
 */
#include "mastering/editor/ControlDeck.h"

#include "mastering/editor/EditorLook.h"

namespace orvel::mastering
{

ControlDeck::ControlDeck() = default;

ControlDeck::~ControlDeck()
{
    clearRows();
}

// The returned reference stays valid while later rows are added, since each Row is its own heap
// object; clearRows ends it. An empty label text or a null control leaves that part out.
ControlDeck::Row& ControlDeck::slot (const juce::String& labelText, std::unique_ptr<juce::Component> control, int height)
{
    auto row = std::make_unique<Row>();
    row->height = height;

    if (labelText.isNotEmpty())
    {
        row->label = std::make_unique<juce::Label> (juce::String(), labelText);
        row->label->setFont (editorLook::font (false, 12.0f));
        row->label->setColour (juce::Label::textColourId, editorLook::secondaryText (*this));
        row->label->setBorderSize ({ 0, 0, 0, 0 });
        addAndMakeVisible (*row->label);
    }
    if (control != nullptr)
    {
        row->control = std::move (control);
        addAndMakeVisible (*row->control);
        style (*row->control);
    }

    rows.push_back (std::move (row));
    return *rows.back();
}

void ControlDeck::clearRows()
{
    while (! rows.empty())
        rows.pop_back(); // the label and control leave the deck as they are destroyed
}

// refresh runs before enabledWhen, so the condition sees what refresh has just changed. Neither
// callback may add or clear rows, as the loop is walking them.
void ControlDeck::refreshRows()
{
    for (auto& row : rows)
    {
        if (row->refresh)
            row->refresh();
        if (row->enabledWhen && row->control != nullptr)
            row->control->setEnabled (row->enabledWhen());
    }
}

// One column per 280 pixels (190 in a chain), from 1 to 3 (5): width 600 gives 2 columns, or 3 in
// a chain.
int ControlDeck::columnsFor (int width, bool chain) noexcept
{
    int c = width / (chain ? 190 : 280);
    if (c <= 0)
        c = 1;
    return std::min (c, chain ? 5 : 3);
}

void ControlDeck::layoutRows()
{
    const int W = getWidth();
    const int c = columnsFor (W, chainMode);
    // At W = 600 and c = 2, w is 288: cells 276 wide start at 14 and 310 and end 14 short of the
    // right edge.
    const int w = (W - 8 * c - 8) / c;

    int y = 8, g = 0, k = 0, contentHeight = 16;
    for (auto& row : rows)
    {
        // A full-width row closes a partly filled line first, so it starts below the tallest cell
        // there.
        if (row->fullWidth && k > 0)
        {
            y += g + 8;
            g = 0;
        }

        const int h = row->isHeading ? row->height : std::max (row->height, chainMode ? 62 : 52);
        const int x = row->fullWidth ? 14 : 14 + k * (w + 8);
        const int cellWidth = std::max (0, (row->fullWidth ? W - 16 : w) - 12);
        auto content = juce::Rectangle<int> (x, y + 3, cellWidth, std::max (0, h - 6));

        if (row->label != nullptr)
            row->label->setBounds (content.removeFromTop (std::min (content.getHeight(), 18)));

        if (row->control != nullptr)
        {
            auto area = content;
            if (dynamic_cast<juce::Button*> (row->control.get()) != nullptr || dynamic_cast<juce::ComboBox*> (row->control.get()) != nullptr)
                area = content.withSizeKeepingCentre (content.getWidth(), std::min (content.getHeight(), 32));
            row->control->setBounds (area);
        }

        g = std::max (g, h);
        k = row->fullWidth ? 1 : k + 1;
        if (row->fullWidth || k >= c)
        {
            y += g + 8;
            g = 0;
            k = 0;
        }
        // g is 0 once a line is closed; for an open last line it adds that line's height.
        contentHeight = y + g + 8;
    }

    if (getHeight() != contentHeight)
        setSize (W, contentHeight);
}

void ControlDeck::resized()
{
    // setSize inside layoutRows calls resized again; that second pass finds the height right.
    if (layingOut)
        return;
    const juce::ScopedValueSetter<bool> guard (layingOut, true);
    layoutRows();
}

void ControlDeck::paint (juce::Graphics& g)
{
    g.fillAll (editorLook::windowBackground (*this));
    g.setColour (editorLook::labelText (*this).withAlpha (0.12f));
    g.fillRect (0, 0, getWidth(), 1);
}

void ControlDeck::style (juce::Component& control)
{
    const auto text = editorLook::labelText (*this);
    const auto background = editorLook::windowBackground (*this);

    if (auto* s = dynamic_cast<juce::Slider*> (&control))
        s->setColour (juce::Slider::textBoxTextColourId, text);
    else if (auto* toggleButton = dynamic_cast<juce::ToggleButton*> (&control))
        toggleButton->setColour (juce::ToggleButton::textColourId, text);
    else if (auto* editor = dynamic_cast<juce::TextEditor*> (&control))
    {
        editor->setColour (juce::TextEditor::textColourId, text);
        editor->setColour (juce::TextEditor::backgroundColourId, background);
        editor->setColour (juce::TextEditor::outlineColourId, text.withAlpha (0.2f));
        // The text colour set above applies to text added later; text already in the editor has to
        // be recoloured.
        editor->applyColourToAllText (text, true);
    }
}

void ControlDeck::lookAndFeelChanged()
{
    const auto secondary = editorLook::secondaryText (*this);
    for (auto& row : rows)
    {
        if (row->control != nullptr)
            style (*row->control);
        if (row->label != nullptr)
            row->label->setColour (juce::Label::textColourId, secondary);
    }
    repaint();
}

} // namespace orvel::mastering
