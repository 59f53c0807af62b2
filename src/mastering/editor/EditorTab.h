#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvel::mastering
{

/** The mastering editor's text button: tabs, header buttons, Chain view buttons, deck toggles
    and strip choices. It draws its background through the look-and-feel's button roles (the
    property "orvelButtonRole") and its text itself, in a cached font of height 13, bold while on. */
class EditorTab : public juce::TextButton
{
public:
    EditorTab() = default;
    explicit EditorTab (const juce::String& buttonText);

    /** The drawing role: the "orvelButtonRole" property when present, else 6 in a radio group,
        4 when the button toggles its own state, else 0. */
    int drawingRole() const;

    /** Where the text goes in a button of these bounds: inset by 6 at the sides (2 below 37 pixels
        wide) and 2 at top and bottom; a switch (role 4) at least 65 wide whose text is not empty and
        does not start with an icon character leaves 28 pixels at the left, a disclosure (role 5) 14. */
    static juce::Rectangle<int> textAreaFor (juce::Rectangle<int> bounds, const juce::String& text, int role);

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorTab)
};

} // namespace orvel::mastering
