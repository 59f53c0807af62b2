#pragma once

#include "mastering/editor/EditorTab.h"

#include <functional>
#include <memory>
#include <vector>

namespace orvel::mastering
{

/** A row of choice buttons (role 6) of which one is marked, for short lists of choices. The
    buttons are made again only when the item texts change; clicking one calls onChoose with its
    index (a strip without onChoose ignores clicks). */
class ChoiceStrip : public juce::Component
{
public:
    ChoiceStrip() = default;

    /** Set by the owner; receives the index of the clicked button. */
    std::function<void (int)> onChoose;

    /** Shows the items (rebuilding the buttons only when their texts differ from the last ones)
        and marks the selected index; an index outside the list marks none. No notification. */
    void update (const juce::StringArray& newItems, int selected);

    const juce::StringArray& getItems() const noexcept { return items; }
    int getNumButtons() const noexcept { return (int) buttons.size(); }
    EditorTab* getButton (int index) const noexcept;

    /** Button i at (i * s + 3, 1), size (s - 6, height - 2) with s = width / n; the remainder of
        the division stays empty at the right. */
    void resized() override;

private:
    juce::StringArray items;
    std::vector<std::unique_ptr<EditorTab>> buttons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChoiceStrip)
};

} // namespace orvel::mastering
