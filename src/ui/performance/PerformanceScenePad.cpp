/*
 * Draws one scene slot and hands presses on it to the view. The pad decides nothing itself: the
 * mouse and Return both end in the view's padPressed, and the view's refreshScenePads writes the
 * state flags and the name back and repaints. Painting reads those fields together with the view's
 * colours and crossfade progress, so a changed field shows only after a repaint.
 */
#include "ui/performance/PerformanceScenePad.h"

#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

namespace orvel
{

PerformanceView::ScenePad::ScenePad (PerformanceView& ownerView, int slotIndex) : slot (slotIndex), owner (ownerView)
{
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip ("Launch scene. Ctrl-click to capture the current performance in this slot.");
    setTitle ("Scene " + juce::String (slot + 1) + ": Empty");
}

void PerformanceView::ScenePad::mouseDown (const juce::MouseEvent& e)
{
    // A touch would act on release within 8 px; this platform delivers mouse and pen presses only.
    if (e.mods.isLeftButtonDown())
        owner.padPressed (slot, e.mods.isCommandDown());
}

bool PerformanceView::ScenePad::keyPressed (const juce::KeyPress& key)
{
    // Mouse buttons are masked out so that a held button does not spoil the comparison; Return
    // with Shift, Ctrl or Alt is passed on unhandled. The false below means that the keyboard
    // launches a scene but does not capture one.
    if (key.getKeyCode() == juce::KeyPress::returnKey && key.getModifiers().withoutMouseButtons() == juce::ModifierKeys())
    {
        owner.padPressed (slot, false);
        return true;
    }
    return false;
}

void PerformanceView::ScenePad::timedPaint (juce::Graphics& g)
{
    const auto accent = owner.colourFor (juce::Slider::thumbColourId, ThemePalette::getAccentColour());
    const auto text = owner.colourFor (juce::Label::textColourId, ThemePalette::getTextColour());
    const auto background = owner.colourFor (juce::ResizableWindow::backgroundColourId, ThemePalette::getBackgroundColour());
    // The fallbacks from here on are mixed from text and background, so those two have to be
    // resolved first.
    const auto secondary = owner.colourFor (OrvelLookAndFeel::secondaryTextColourId, text.withMultipliedAlpha (0.65f));
    const auto hairline = owner.colourFor (OrvelLookAndFeel::hairlineColourId, text.withMultipliedAlpha (0.12f));
    const auto raised = owner.colourFor (OrvelLookAndFeel::surfaceColourId, background.interpolatedWith (text, 0.04f));
    const auto field = owner.colourFor (OrvelLookAndFeel::fieldBackgroundColourId, background);
    const auto selected = owner.colourFor (OrvelLookAndFeel::toggleFillColourId, background.interpolatedWith (text, 0.10f));
    const bool over = isMouseOver (true);

    const auto r = getLocalBounds().toFloat().reduced (3.0f);
    g.setColour (isActive ? selected : (isOccupied ? raised : field));
    g.fillRoundedRectangle (r, 5.0f);

    const bool accented = isActive || isTransitionTarget || isQueued || hasKeyboardFocus (false);
    g.setColour (accented ? accent : hairline.withMultipliedAlpha (isOccupied || over ? 1.0f : 0.4f));
    g.drawRoundedRectangle (r.reduced (0.5f), 5.0f, isActive ? 1.5f : 1.0f);

    if (isActive)
    {
        g.setColour (accent);
        // The bar stops 12 px short of both ends; jmax keeps its height from going negative on a
        // pad less than 30 px high.
        g.fillRoundedRectangle ({ r.getX(), r.getY() + 12.0f, 3.0f, juce::jmax (0.0f, r.getHeight() - 24.0f) }, 1.5f);
    }

    auto t = r.toNearestInt().reduced (12, 8);
    auto row = t.removeFromTop (juce::jmin (t.getHeight(), 18));
    g.setColour (secondary);
    g.setFont (OrvelLookAndFeel::getFont (2, 11.0f));
    g.drawText (juce::String (slot + 1).paddedLeft ('0', 2), row.removeFromLeft (juce::jmin (row.getWidth(), 24)),
                juce::Justification::centredLeft, false);
    // Several flags can be set at once but one word is shown: queued wins over transition, and
    // transition over active.
    const char* state = isQueued ? "QUEUED" : isTransitionTarget ? "TRANSITION" : isActive ? "ACTIVE" : nullptr;
    if (state != nullptr)
    {
        g.setColour (accent);
        g.drawText (state, row, juce::Justification::centredRight, false);
    }

    if (isOccupied)
    {
        const auto name = sceneName.isNotEmpty() ? sceneName : "Scene " + juce::String (slot + 1);
        const bool tall = t.getHeight() > 38;
        auto nameArea = tall ? t.withTrimmedBottom (17) : t;
        g.setColour (text);
        g.setFont (OrvelLookAndFeel::getFont (3, 15.0f));
        g.drawFittedText (name, nameArea, juce::Justification::centredLeft, 2);
        if (tall)
        {
            g.setColour (secondary);
            g.setFont (OrvelLookAndFeel::getFont (1, 11.0f));
            g.drawText ("Launch", t.withTrimmedTop (t.getHeight() - 17), juce::Justification::centredLeft, false);
        }
    }
    else
    {
        g.setColour (secondary.withMultipliedAlpha (over ? 0.8f : 0.35f));
        g.setFont (OrvelLookAndFeel::getFont (1, 20.0f));
        g.drawText ("+", t, juce::Justification::centred, false);
    }

    if (isTransitionTarget)
    {
        g.setColour (accent);
        // The view's uiFrame repaints the target pad on each frame of a crossfade, which keeps
        // this bar moving.
        g.fillRect (r.getX(), r.getBottom() - 3.0f, r.getWidth() * owner.getCrossfadeProgress(), 3.0f);
    }
}

} // namespace orvel
