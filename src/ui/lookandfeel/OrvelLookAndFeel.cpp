/*
 * Fills the look-and-feel's colour table from the current palette and lends its fonts and
 * role-based button drawing to the mastering editor. Constructing the look installs the editor's
 * adapter, loads the embedded faces and then writes the colours. The adapter keeps no state and
 * forwards to static functions, so it needs no particular look instance. Colours are copied, so a
 * palette change shows up only after applyThemeColours runs again.
 */
#include "ui/lookandfeel/OrvelLookAndFeel.h"

#include "mastering/editor/EditorLookHost.h"
#include "ui/lookandfeel/CachedFont.h"
#include "ui/lookandfeel/ThemePalette.h"


namespace orvel
{

namespace
{
/** The mastering editor draws its buttons and texts with this look's roles and cached fonts. */
class MasteringLook final : public mastering::EditorLookHost
{
public:
    // getCachedFont takes style flags, where any non-zero value selects the bold face, so the bool
    // becomes 1 or 0.
    juce::Font font (bool bold, float height) override { return getCachedFont (bold ? 1 : 0, height); }
    void drawRoleButtonBackground (juce::Graphics& g, juce::Button& button, int role, bool highlighted, bool down) override
    {
        OrvelLookAndFeel::drawRoleButtonBackground (g, button, role, highlighted, down);
    }
    juce::Colour roleTextColour (juce::Button& button, int role) override
    {
        return OrvelLookAndFeel::getRoleButtonTextColour (button, role);
    }
};

// Static storage keeps the address given to install independent of the lifetime of the look that
// passed it.
MasteringLook masteringLook;
} // namespace

OrvelLookAndFeel::OrvelLookAndFeel()
{
    // Each look constructed passes this same adapter, so a second instance does not bring a second
    // one.
    mastering::EditorLookHost::install (&masteringLook);
    loadEmbeddedFonts();
    applyThemeColours();
}

//==============================================================================
void OrvelLookAndFeel::applyThemeColours()
{
    // The palette must hold at least 71 entries, because the highest index read below is 70.
    const auto& P = ThemePalette::currentPalette();
    const auto text = P[4];
    // withAlpha replaces the alpha instead of scaling it, so outlines get exactly 0.14 whatever
    // the text colour's own alpha.
    const auto faintText = text.withAlpha (0.14f);

    setColour (surfaceColourId, P[1]);
    setColour (fieldBackgroundColourId, P[70]);
    setColour (toggleFillColourId, P[69]);
    setColour (secondaryTextColourId, P[5]);
    setColour (hairlineColourId, text.withAlpha (0.13f));
    setColour (errorTextColourId, ThemePalette::contrastAdjustedErrorColour (P));

    // From here on the ids are JUCE's own; a colour set directly on a component still takes
    // precedence over these.
    setColour (juce::ResizableWindow::backgroundColourId, P[0]);

    setColour (juce::TextButton::buttonColourId, P[1]);
    setColour (juce::TextButton::buttonOnColourId, P[2]);
    setColour (juce::TextButton::textColourOnId, text);
    setColour (juce::TextButton::textColourOffId, text);

    setColour (juce::ToggleButton::textColourId, text);
    setColour (juce::ToggleButton::tickColourId, P[2]);
    setColour (juce::ToggleButton::tickDisabledColourId, P[5]);

    setColour (juce::Label::textColourId, text);

    setColour (juce::Slider::thumbColourId, P[2]);
    setColour (juce::Slider::trackColourId, P[1]);
    setColour (juce::Slider::rotarySliderFillColourId, P[2]);
    setColour (juce::Slider::rotarySliderOutlineColourId, P[1]);
    setColour (juce::Slider::textBoxTextColourId, text);
    setColour (juce::Slider::textBoxBackgroundColourId, P[70]);
    setColour (juce::Slider::textBoxOutlineColourId, faintText);
    setColour (juce::Slider::textBoxHighlightColourId, P[2].withAlpha (0.3f));

    setColour (juce::TextEditor::textColourId, text);
    setColour (juce::TextEditor::backgroundColourId, P[70]);
    setColour (juce::TextEditor::highlightColourId, P[2].withAlpha (0.3f));
    // Selected text can keep its normal colour because the highlight behind it is only 30 percent
    // opaque.
    setColour (juce::TextEditor::highlightedTextColourId, text);
    setColour (juce::TextEditor::outlineColourId, faintText);
    setColour (juce::TextEditor::focusedOutlineColourId, P[2]);

    setColour (juce::ComboBox::backgroundColourId, P[1]);
    setColour (juce::ComboBox::textColourId, text);
    setColour (juce::ComboBox::outlineColourId, faintText);

    setColour (juce::PopupMenu::backgroundColourId, P[1]);
    setColour (juce::PopupMenu::textColourId, text);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, P[2]);
    // The highlighted row is filled with P[2] at its own alpha, so its text colour is derived from
    // that fill rather than taken from the palette's text entry.
    setColour (juce::PopupMenu::highlightedTextColourId, ThemePalette::getContrastingTextColour (P[2]));

    setColour (juce::ScrollBar::thumbColourId, P[5].withAlpha (0.45f));
    setColour (juce::ScrollBar::trackColourId, P[70]);

    setColour (juce::AlertWindow::backgroundColourId, P[1]);
    setColour (juce::AlertWindow::textColourId, text);
    setColour (juce::AlertWindow::outlineColourId, faintText);
}

//==============================================================================

} // namespace orvel
