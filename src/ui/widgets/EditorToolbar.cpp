/*
 * Lays out a row of buttons and separator lines that wraps onto further rows while the height
 * allows, and moves what does not fit into a popup menu. Buttons and separators share one list in
 * the order they were added, and its indices tie the layout, the overflow list and the menu item
 * ids together. A resize computes the layout, places or hides the buttons and stores the separator
 * lines that paint later draws. The preferred height comes from the same layout code, run without
 * a height limit.
 */
#include "ui/widgets/EditorToolbar.h"

#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/lookandfeel/UiHelpers.h"

#include <cmath>

namespace orvel
{

EditorToolbar::EditorToolbar()
{
    overflowButton.setTooltip ("More editor actions");
    overflowButton.setTitle ("More editor actions");
    setButtonRole (overflowButton, ButtonRole::subtle);
    overflowButton.onClick = [this] { showOverflowMenu(); };
    // Added hidden; resized shows it once some button has no place.
    addChildComponent (overflowButton);
}

EditorToolbar::~EditorToolbar() = default;

// The toolbar keeps ownership of the returned button. A width of 0 or less sizes it from its text.
juce::TextButton* EditorToolbar::addButton (const juce::String& text, const juce::String& tooltip, std::function<void()> onClick, int width)
{
    auto button = std::make_unique<juce::TextButton> (text);
    button->setTooltip (tooltip);
    button->setTitle (text);
    button->onClick = std::move (onClick);
    addAndMakeVisible (*button);
    auto* result = button.get();
    entries.push_back ({ std::move (button), width });
    resized();
    return result;
}

void EditorToolbar::addSeparator()
{
    // A null button marks a separator. Nothing is laid out here, so the line appears with the next
    // addButton or resize.
    entries.push_back ({ nullptr, 0 });
}

juce::TextButton* EditorToolbar::addRandomizeButton (std::function<void()> onClick, const juce::String& tooltip)
{
    return addButton ("Randomize", tooltip, std::move (onClick), 0);
}

int EditorToolbar::entryWidth (const Entry& entry) const
{
    if (entry.width > 0)
        return entry.width;
    const auto textWidth = (int) std::ceil (measureText (OrvelLookAndFeel::getFont (2, 12.0f), entry.button->getButtonText()).getWidth());
    // Text 12 wide gives 28, text 40 wide gives 56.
    return textWidth < 13 ? 28 : textWidth + 16;
}

EditorToolbar::Layout EditorToolbar::layOut (int width, int height) const
{
    Layout layout;
    layout.entryBounds.resize (entries.size());
    // A negative height means no limit: rows are added as needed and keep the full button height.
    const bool limited = height >= 0;
    const int b = limited ? std::min (height, buttonHeight) : buttonHeight;
    int x = 0, y = 0;

    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& entry = entries[i];
        if (entry.button == nullptr)
        {
            // A separator is dropped at the start of a row or where it would reach the right edge.
            if (x > 0 && x + separatorWidth < width)
            {
                const juce::Rectangle<int> line (x + 6, y + 6, 1, std::max (0, b - 12));
                layout.entryBounds[i] = line;
                layout.separators.push_back (line);
                x += separatorWidth;
            }
            continue;
        }

        const int w = entryWidth (entry);
        // Wraps only if a whole further row fits the height; otherwise the button stays on this
        // row and overflows below.
        if (x > 0 && x + w > width && ! (limited && height < y + b + rowPitch))
        {
            y += rowPitch;
            x = 0;
            ++layout.rows;
        }

        if (x + w > width)
        {
            layout.overflowed = true;
            // x stays put, so a later, narrower button can still take the space left on this row.
            continue;
        }
        layout.entryBounds[i] = juce::Rectangle<int> (x, y, w, b);
        x += w + buttonGap;
    }
    return layout;
}

int EditorToolbar::getPreferredHeight (int width) const
{
    return layOut (std::max (width, minPreferredWidth), -1).rows * rowPitch - 6;
}

void EditorToolbar::resized()
{
    const int w = getWidth(), h = getHeight();
    auto layout = layOut (w, h);
    // The second pass gives up width on the right for the overflow button, which may push out
    // further buttons.
    if (layout.overflowed)
        layout = layOut (w < overflowReserve + 1 ? 0 : w - overflowReserve, h);

    overflowList.clear();
    for (size_t i = 0; i < entries.size(); ++i)
    {
        auto* button = entries[i].button.get();
        if (button == nullptr)
            continue;
        if (const auto& bounds = layout.entryBounds[i])
        {
            button->setBounds (*bounds);
            button->setVisible (true);
        }
        else
        {
            button->setVisible (false);
            overflowList.push_back ((int) i);
        }
    }
    separatorRects = layout.separators;

    overflowButton.setVisible (! overflowList.empty());
    overflowButton.setBounds (w < overflowButtonWidth + 1 ? 0 : w - overflowButtonWidth, 0, overflowButtonWidth,
                              std::min (buttonHeight, h));
    repaint();
}

void EditorToolbar::paint (juce::Graphics& g)
{
    g.setColour (ThemePalette::getHairlineColour());
    for (const auto& r : separatorRects)
        g.fillRect (r);
}

juce::PopupMenu EditorToolbar::buildOverflowMenu()
{
    juce::PopupMenu menu;
    for (const int index : overflowList)
        if (auto* button = entries[(size_t) index].button.get())
            menu.addItem (index + 1, button->getButtonText(), button->isEnabled(), button->getToggleState());
    return menu;
}

void EditorToolbar::overflowItemChosen (int itemId)
{
    const auto index = (size_t) (itemId - 1);
    if (itemId > 0 && index < entries.size())
        if (auto* button = entries[index].button.get())
            button->triggerClick();
}

void EditorToolbar::showOverflowMenu()
{
    // The menu is asynchronous, so the toolbar may be deleted before a choice arrives.
    juce::Component::SafePointer<EditorToolbar> weak (this);
    buildOverflowMenu().showMenuAsync (menuOptionsFor (overflowButton), [weak] (int result)
    {
        if (auto* toolbar = weak.getComponent(); toolbar != nullptr && result > 0)
            toolbar->overflowItemChosen (result);
    });
}

} // namespace orvel
