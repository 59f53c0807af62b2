/*
 * Keeps a row of equally wide toggle buttons in step with a list of texts and passes clicks on as
 * indices.
 */
#include "mastering/editor/ChoiceStrip.h"

#include <algorithm>

namespace orvel::mastering
{

EditorTab* ChoiceStrip::getButton (int index) const noexcept
{
    return index >= 0 && index < (int) buttons.size() ? buttons[(size_t) index].get() : nullptr;
}

void ChoiceStrip::update (const juce::StringArray& newItems, int selected)
{
    if (newItems != items)
    {
        items = newItems;
        buttons.clear(); // deleting a child also removes it from this component
        buttons.reserve ((size_t) items.size());
        for (int i = 0; i < items.size(); ++i)
        {
            auto button = std::make_unique<EditorTab> (items[i]);
            button->getProperties().set ("orvelButtonRole", 6);
            // onChoose is looked up at click time, so the owner may set it after the buttons
            // exist.
            button->onClick = [this, i]
            {
                if (onChoose)
                    onChoose (i);
            };
            addAndMakeVisible (*button);
            buttons.push_back (std::move (button));
        }
        // New buttons have no bounds until this runs.
        resized();
    }

    for (size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->setToggleState ((int) i == selected, juce::dontSendNotification);
}

void ChoiceStrip::resized()
{
    // At least 1, so an empty strip does not divide by zero. Width 200 with three buttons gives s
    // = 66 and x = 3, 69, 135.
    const int n = std::max (1, (int) buttons.size());
    const int s = getWidth() / n;
    for (size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->setBounds ((int) i * s + 3, 1, std::max (0, s - 6), std::max (0, getHeight() - 2));
}

} // namespace orvel::mastering
