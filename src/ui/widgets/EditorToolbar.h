#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvel
{

/** A row of editor action buttons. Buttons that do not fit wrap onto further rows while the
    height allows, and otherwise move into an overflow menu behind a "..." button at the right.
    Separators are thin lines between groups; one that would start a row is dropped. */
class EditorToolbar : public juce::Component
{
public:
    static constexpr int buttonHeight = 28, rowPitch = 34, buttonGap = 4, separatorWidth = 13;
    static constexpr int overflowButtonWidth = 28, overflowReserve = 32, minPreferredWidth = 80;

    /** What one layout pass gives: a bounds per entry (none for an overflowing button or a
        dropped separator), the separator lines, the number of rows and whether anything
        overflowed. */
    struct Layout
    {
        std::vector<std::optional<juce::Rectangle<int>>> entryBounds;
        std::vector<juce::Rectangle<int>> separators;
        int rows = 1;
        bool overflowed = false;
    };

    EditorToolbar();
    ~EditorToolbar() override;

    /** Adds a button (width 0 or less: measured from its text) and returns it for the owner's
        use; the toolbar owns it. */
    juce::TextButton* addButton (const juce::String& text, const juce::String& tooltip, std::function<void()> onClick, int width);
    /** Appends a separator (laid out with the next button or resize). */
    void addSeparator();
    juce::TextButton* addRandomizeButton (std::function<void()> onClick, const juce::String& tooltip);

    /** Rows x 34 - 6 for a width (at least 80) and no height limit. */
    int getPreferredHeight (int width) const;

    /** One layout pass for an available width and height (below 0: no height limit). */
    Layout layOut (int width, int height) const;

    /** The indices of the entries that did not fit at the last layout, in entry order. */
    const std::vector<int>& getOverflowList() const noexcept { return overflowList; }
    juce::TextButton& getOverflowButton() noexcept { return overflowButton; }
    const std::vector<juce::Rectangle<int>>& getSeparatorRects() const noexcept { return separatorRects; }
    /** The overflow menu as it would open now. */
    juce::PopupMenu buildOverflowMenu();
    /** What choosing an overflow menu item does (item id = entry index + 1). */
    void overflowItemChosen (int itemId);

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    struct Entry
    {
        std::unique_ptr<juce::TextButton> button; // null for a separator
        int width = 0;
    };

    int entryWidth (const Entry& entry) const;
    void showOverflowMenu();

    std::vector<Entry> entries;
    juce::TextButton overflowButton { "..." };
    std::vector<int> overflowList;
    std::vector<juce::Rectangle<int>> separatorRects;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorToolbar)
};

} // namespace orvel
