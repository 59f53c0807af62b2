#include "ui/lookandfeel/UiHelpers.h"

namespace orvel
{

const juce::Identifier& buttonRolePropertyId()
{
    static const juce::Identifier id ("orvelButtonRole");
    return id;
}

void setButtonRole (juce::Component& component, int role)
{
    component.getProperties().set (buttonRolePropertyId(), role);
    component.repaint();
}

void setButtonRole (juce::Component& component, ButtonRole role)
{
    setButtonRole (component, (int) role);
}

juce::PopupMenu::Options menuOptionsFor (juce::Component& component)
{
    return juce::PopupMenu::Options().withTargetComponent (&component).withDeletionCheck (component);
}

juce::Rectangle<float> measureText (const juce::Font& font, const juce::String& text)
{
    if (text.isEmpty())
        return {};
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true);
}

} // namespace orvel
