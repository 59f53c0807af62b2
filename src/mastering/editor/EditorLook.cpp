#include "mastering/editor/EditorLook.h"

#include "ui/lookandfeel/CachedFont.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"

namespace orvel::mastering::editorLook
{

juce::Font font (bool bold, float height)
{
    return getCachedFont (bold ? 1 : 0, height);
}

void drawRoleButtonBackground (juce::Graphics& g, juce::Button& button, int role, bool highlighted, bool down)
{
    OrvelLookAndFeel::drawRoleButtonBackground (g, button, role, highlighted, down);
}

juce::Colour roleTextColour (juce::Button& button, int role)
{
    return OrvelLookAndFeel::getRoleButtonTextColour (button, role);
}

juce::Colour colourOr (const juce::Component& c, int colourId, juce::Colour fallback)
{
    if (c.isColourSpecified (colourId) || c.getLookAndFeel().isColourSpecified (colourId))
        return c.findColour (colourId, false);
    return fallback;
}

juce::Colour labelText (const juce::Component& c)
{
    return c.findColour (juce::Label::textColourId, false);
}

juce::Colour windowBackground (const juce::Component& c)
{
    return c.findColour (juce::ResizableWindow::backgroundColourId, false);
}

juce::Colour accent (const juce::Component& c)
{
    return c.findColour (juce::Slider::thumbColourId, false);
}

juce::Colour secondaryText (const juce::Component& c)
{
    return colourOr (c, secondaryTextColourId, labelText (c).withAlpha (0.65f));
}

juce::Colour hairline (const juce::Component& c)
{
    return colourOr (c, hairlineColourId, labelText (c).withAlpha (0.12f));
}

} // namespace orvel::mastering::editorLook
