/*
 * Serves fonts, button backgrounds and button text colours from one process-wide host pointer, or
 * from plain framework calls while that pointer is null. Each request loads the pointer afresh, so
 * a newly installed host takes effect at the next call without telling the widgets. The colour
 * helpers bypass the host and ask the component and its look-and-feel.
 */
#include "mastering/editor/EditorLook.h"

#include "mastering/editor/EditorLookHost.h"

#include <atomic>

namespace orvel::mastering
{

namespace
{
// Not owned: install() neither deletes the former host nor keeps the new one alive.
std::atomic<EditorLookHost*> installedHost { nullptr };
}

void EditorLookHost::install (EditorLookHost* host) noexcept
{
    installedHost.store (host);
}

EditorLookHost* EditorLookHost::get() noexcept
{
    return installedHost.load();
}

} // namespace orvel::mastering

namespace orvel::mastering::editorLook
{

juce::Font font (bool bold, float height)
{
    if (auto* host = EditorLookHost::get())
        return host->font (bold, height);
    return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);
}

void drawRoleButtonBackground (juce::Graphics& g, juce::Button& button, int role, bool highlighted, bool down)
{
    if (auto* host = EditorLookHost::get())
        return host->drawRoleButtonBackground (g, button, role, highlighted, down);
    // The framework's button look has no roles, so the toggle state alone picks the colour.
    juce::ignoreUnused (role);
    const auto colourId = button.getToggleState() ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId;
    button.getLookAndFeel().drawButtonBackground (g, button, button.findColour (colourId), highlighted, down);
}

juce::Colour roleTextColour (juce::Button& button, int role)
{
    if (auto* host = EditorLookHost::get())
        return host->roleTextColour (button, role);
    juce::ignoreUnused (role);
    return button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId);
}

juce::Colour colourOr (const juce::Component& c, int colourId, juce::Colour fallback)
{
    // The test comes first because a look-and-feel answers a lookup of an unknown id with a colour
    // of its own, which would hide the need for the fallback.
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
    // withAlpha() replaces the alpha and does not multiply it: label text at alpha 0.5 gives 0.65
    // here, not 0.325.
    return colourOr (c, secondaryTextColourId, labelText (c).withAlpha (0.65f));
}

juce::Colour hairline (const juce::Component& c)
{
    return colourOr (c, hairlineColourId, labelText (c).withAlpha (0.12f));
}

} // namespace orvel::mastering::editorLook
