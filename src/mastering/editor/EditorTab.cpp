/*
 * Paints a button in two layers, a background chosen by role and then the text in the space the
 * role leaves free. paintButton() works out the role once and uses it for background, text colour
 * and text area, so the three always agree.
 */
#include "mastering/editor/EditorTab.h"

#include "mastering/editor/EditorLook.h"

namespace orvel::mastering
{

EditorTab::EditorTab (const juce::String& buttonText) : juce::TextButton (buttonText) {}

int EditorTab::drawingRole() const
{
    if (const auto* role = getProperties().getVarPointer ("orvelButtonRole"))
        return static_cast<int> (*role);
    if (getRadioGroupId() != 0)
        return 6;
    return getClickingTogglesState() ? 4 : 0;
}

// Each trim is capped at what is left, so tiny bounds end at zero and never go negative. A switch
// of 100 by 26 with plain text becomes 88 by 22 after the insets, then 60 by 22 starting at x =
// 34.
juce::Rectangle<int> EditorTab::textAreaFor (juce::Rectangle<int> bounds, const juce::String& text, int role)
{
    const int padX = bounds.getWidth() < 37 ? 2 : 6;
    auto area = bounds.withTrimmedLeft (std::min (padX, bounds.getWidth()));
    area = area.withTrimmedRight (std::min (padX, area.getWidth()));
    area = area.withTrimmedTop (std::min (2, area.getHeight()));
    area = area.withTrimmedBottom (std::min (2, area.getHeight()));

    // 0xE000 to 0xF8FF is Unicode's private use area, where icon fonts place their glyphs.
    const auto first = text.isEmpty() ? (juce::juce_wchar) 0 : text[0];
    const bool startsWithIcon = first >= 0xE000 && first <= 0xF8FF;
    if (role == 4 && bounds.getWidth() >= 65 && text.isNotEmpty() && ! startsWithIcon)
        area.removeFromLeft (std::min (28, area.getWidth()));
    else if (role == 5)
        area.removeFromLeft (std::min (14, area.getWidth()));
    return area;
}

void EditorTab::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const int role = drawingRole();
    editorLook::drawRoleButtonBackground (g, *this, role, highlighted, down);

    g.setColour (editorLook::roleTextColour (*this, role));
    g.setFont (editorLook::font (getToggleState(), 13.0f));
    g.drawText (getButtonText(), textAreaFor (getLocalBounds(), getButtonText(), role), juce::Justification::centred, true);
}

} // namespace orvel::mastering
