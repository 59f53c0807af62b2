// Button drawing of the look-and-feel: roles, text buttons, toggle buttons and tick boxes.

#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/lookandfeel/UiHelpers.h"

namespace orvel
{

namespace
{
using LnF = OrvelLookAndFeel;

// Factors for a disabled button: this one fades its fill and box outline, the next one its text.
// An opaque fill thus ends at alpha 0.4.
constexpr float buttonDisabledFillAlpha = 0.4f;
constexpr float buttonDisabledTextAlpha = 0.42f;

// The range is Unicode's Private Use Area, where icon fonts keep their glyphs, so normal text
// never falls in it.
bool isIconGlyph (juce::juce_wchar c) noexcept
{
    return c >= 0xE000 && c <= 0xF8FF;
}

// The colour of an own id when the button or its look-and-feel gives one, else the fallback.
juce::Colour roleColour (const juce::Component& c, int id, juce::Colour fallback)
{
    // Asking isColourSpecified first matters: findColour on an id that nobody has set asserts in
    // debug builds and gives black.
    return (c.isColourSpecified (id) || c.getLookAndFeel().isColourSpecified (id)) ? c.findColour (id) : fallback;
}

// The role colours are read through ids of stock JUCE widgets. A colour set on the button itself
// under such an id wins over the one in its look-and-feel.
juce::Colour roleTextColour (const juce::Button& b)
{
    return b.findColour (juce::Label::textColourId);
}

juce::Colour roleWindowBackground (const juce::Button& b)
{
    return b.findColour (juce::ResizableWindow::backgroundColourId);
}

juce::Colour roleAccent (const juce::Button& b)
{
    return b.findColour (juce::Slider::thumbColourId);
}

juce::Colour roleSecondaryText (const juce::Button& b)
{
    // withAlpha replaces the alpha rather than scaling it, so the fallback is at 0.65 even if the
    // text colour is translucent.
    return roleColour (b, LnF::secondaryTextColourId, roleTextColour (b).withAlpha (0.65f));
}

juce::Colour roleHairline (const juce::Button& b)
{
    return roleColour (b, LnF::hairlineColourId, roleTextColour (b).withAlpha (0.12f));
}

// A toggle at least 65 px wide with a text label (not an icon) is drawn as a switch.
bool isWideLabelledToggle (const juce::Button& b, int role)
{
    // The background (switch) and the text (room beside it) both rely on this one test; if they
    // disagreed, the label would run over the switch. At 64 px a labelled toggle is still a boxed
    // button, at 65 px it is a switch.
    if (role != (int) ButtonRole::toggle || b.getWidth() < 65)
        return false;
    const auto text = b.getButtonText();
    return text.isNotEmpty() && ! isIconGlyph (text[0]);
}

// Tells whether the button's own colour replaces the role's fill. The fill argument is written
// only when the result is true, so callers must test the result before using it.
bool roleFillOverride (const juce::Button& b, int role, juce::Colour& fill)
{
    const int stateId = b.getToggleState() ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId;
    bool has = false;
    // isColourSpecified on the button ignores the defaults in the look-and-feel, so only colours
    // set on this very button count. A toggle needs its off colour set in both states: with just
    // an on colour it keeps the role's look, and roleOnColour uses that colour for the marks
    // instead.
    if (role == (int) ButtonRole::standard || role == (int) ButtonRole::destructive)
        has = b.isColourSpecified (stateId);
    else if (role == (int) ButtonRole::toggle)
        has = b.isColourSpecified (juce::TextButton::buttonColourId) && b.isColourSpecified (stateId)
              && ! isWideLabelledToggle (b, role);
    if (has)
        fill = b.findColour (stateId);
    return has;
}

// Colour of the "on" marks, taken from the first that applies: the button's own thumb colour, its
// own on colour, then the general accent.
juce::Colour roleOnColour (const juce::Button& b)
{
    if (b.isColourSpecified (juce::Slider::thumbColourId))
        return b.findColour (juce::Slider::thumbColourId);
    // A fully transparent on colour says nothing about hue and is passed over. Any other is made
    // opaque, because the callers apply their own alpha.
    if (b.isColourSpecified (juce::TextButton::buttonOnColourId))
        if (auto c = b.findColour (juce::TextButton::buttonOnColourId); ! c.isTransparent())
            return c.withAlpha (1.0f);
    return roleAccent (b);
}

juce::Colour textOnFill (juce::Colour fill)
{
    // Perceived brightness weighs green far above blue: pure green comes to about 0.83 and gets
    // the dark text, pure blue to about 0.26 and gets white. The fill's alpha plays no part here.
    return fill.getPerceivedBrightness() > 0.58f ? juce::Colour (0xFF10191C) : juce::Colours::white;
}

juce::Rectangle<float> roleBody (const juce::Component& c)
{
    // The half-pixel inset puts a 1 px outline on whole pixels. A 100 x 24 button gives 0.5, 0.5,
    // 99 x 23, so the right-hand stroke covers exactly 99 to 100. The clamps keep an empty
    // component from giving a negative size.
    return { 0.5f, 0.5f, (float) std::max (c.getWidth() - 1, 0), (float) std::max (c.getHeight() - 1, 0) };
}
} // namespace

//==============================================================================
int OrvelLookAndFeel::getButtonRole (const juce::Button& b)
{
    // A role stored on the button wins; the rest is derived from its behaviour.
    if (const auto* stored = b.getProperties().getVarPointer (buttonRolePropertyId()))
        return (int) *stored;
    // Tested before the toggling state, since a radio button that also toggles on click would
    // otherwise count as a toggle.
    if (b.getRadioGroupId() != 0)
        return (int) ButtonRole::segment;
    if (b.getClickingTogglesState())
        return (int) ButtonRole::toggle;
    return (int) ButtonRole::standard;
}

// The colour JUCE passes in is ignored: the role decides the fill.
void OrvelLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&, bool highlighted, bool down)
{
    drawRoleButtonBackground (g, b, getButtonRole (b), highlighted, down);
}

// Paints from back to front: fill, box outline, the role's marks, then the focus ring. Changing
// the order would let the fill cover the marks.
void OrvelLookAndFeel::drawRoleButtonBackground (juce::Graphics& g, juce::Button& b, int role, bool highlighted, bool down)
{
    const auto r = roleBody (b);
    const bool on = b.getToggleState();
    const float alpha = b.isEnabled() ? 1.0f : buttonDisabledFillAlpha;
    const auto text = roleTextColour (b);
    const auto window = roleWindowBackground (b);
    const bool wideToggle = isWideLabelledToggle (b, role);

    juce::Colour fill;
    const bool custom = roleFillOverride (b, role, fill);
    if (! custom)
    {
        // These roles have no fill at rest, so the parent shows through. They still react to the
        // mouse, because the tint below is laid over the transparent colour.
        if (role == (int) ButtonRole::subtle || role == (int) ButtonRole::tab || role == (int) ButtonRole::toggle
            || role == (int) ButtonRole::disclosure)
            fill = juce::Colours::transparentBlack;
        else if (role == (int) ButtonRole::segment)
            fill = on ? roleColour (b, toggleFillColourId, window.interpolatedWith (text, 0.1f))
                      : roleColour (b, fieldBackgroundColourId, window);
        else if (role == (int) ButtonRole::primary)
            fill = roleAccent (b);
        else
            fill = roleColour (b, surfaceColourId, window.interpolatedWith (text, 0.04f));
    }

    // Pressed wins over hovered. Over a transparent fill the result is simply the text colour at
    // alpha 0.12 or 0.06.
    if (down || highlighted)
        fill = fill.overlaidWith (text.withAlpha (down ? 0.12f : 0.06f));

    g.setColour (fill.withMultipliedAlpha (alpha));
    g.fillRoundedRectangle (r, 4.0f);

    // A wide toggle gets no box, as its pill carries an outline of its own.
    const bool boxed = role == (int) ButtonRole::standard || role == (int) ButtonRole::destructive
                       || (role == (int) ButtonRole::toggle && ! wideToggle);
    if (boxed)
    {
        const auto outline = highlighted ? roleSecondaryText (b).withAlpha (0.5f) : roleHairline (b);
        g.setColour (outline.withMultipliedAlpha (alpha));
        g.drawRoundedRectangle (r, 4.0f, 1.0f);
    }

    if (role == (int) ButtonRole::tab)
    {
        // The baseline runs under every tab, on or off, so neighbouring tabs share one continuous
        // line. The 2 px accent bar of the active tab is drawn after it and covers it, except for
        // 6 px at each end.
        g.setColour (roleHairline (b));
        g.fillRect (juce::Rectangle<float> (r.getX(), r.getBottom() - 1.0f, r.getWidth(), 1.0f));
        if (on)
        {
            g.setColour (roleAccent (b).withMultipliedAlpha (alpha));
            g.fillRect (juce::Rectangle<float> (r.getX() + 6.0f, r.getBottom() - 2.0f, std::max (r.getWidth() - 12.0f, 0.0f), 2.0f));
        }
    }
    else if (wideToggle)
    {
        // The pill spans x = 5.5 to 28.5. drawButtonText starts the label at 6 + 28 = 34, so a
        // change of the pill's size or place must be matched there.
        const juce::Rectangle<float> pill (r.getX() + 5.0f, r.getCentreY() - 6.0f, 23.0f, 12.0f);
        g.setColour ((on ? roleOnColour (b) : roleColour (b, toggleFillColourId, window.interpolatedWith (text, 0.1f)))
                         .withMultipliedAlpha (alpha));
        g.fillRoundedRectangle (pill, 6.0f);
        g.setColour (roleHairline (b));
        g.drawRoundedRectangle (pill, 6.0f, 1.0f);
        // The 8 px knob keeps a 2 px margin at either end of the 23 px pill: off it covers 2 to
        // 10, on it covers 13 to 21.
        const juce::Rectangle<float> knob (pill.getX() + (on ? 13.0f : 2.0f), pill.getY() + 2.0f, 8.0f, 8.0f);
        g.setColour ((on ? window : roleSecondaryText (b)).withMultipliedAlpha (alpha));
        g.fillEllipse (knob);
    }
    else
    {
        // With a custom fill the on state already shows in the button's own on colour, so the wash
        // and the line are left out.
        if (on && ! custom && (role == (int) ButtonRole::standard || role == (int) ButtonRole::toggle))
        {
            const auto onColour = roleOnColour (b);
            // The wash is multiplied by the disabled factor too: 0.15 when enabled, 0.15 * 0.4 =
            // 0.06 when not.
            g.setColour (onColour.withMultipliedAlpha (0.15f * alpha));
            g.fillRoundedRectangle (r, 4.0f);
            g.setColour (onColour.withMultipliedAlpha (alpha));
            g.fillRect (juce::Rectangle<float> (r.getX() + 5.0f, r.getBottom() - 2.0f, std::max (r.getWidth() - 10.0f, 0.0f), 2.0f));
        }

        // The chevron points down when on and right when off. It stays within the first 12 px or
        // so, inside the 14 px that drawButtonText adds before the label.
        if (role == (int) ButtonRole::disclosure)
        {
            const float cx = r.getX() + 8.0f, cy = r.getCentreY();
            juce::Path chevron;
            if (on)
            {
                chevron.startNewSubPath (cx - 3.0f, cy - 2.0f);
                chevron.lineTo (cx, cy + 2.0f);
                chevron.lineTo (cx + 3.0f, cy - 2.0f);
            }
            else
            {
                chevron.startNewSubPath (cx - 2.0f, cy - 3.0f);
                chevron.lineTo (cx + 2.0f, cy);
                chevron.lineTo (cx - 2.0f, cy + 3.0f);
            }
            g.setColour (roleSecondaryText (b));
            g.strokePath (chevron, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        }
    }

    // Passing true also counts focus held by a child component. The ring is drawn last, over all
    // else. Its 1 px inset keeps the whole 1.5 px stroke inside the component, where it is not
    // clipped.
    if (b.hasKeyboardFocus (true))
    {
        g.setColour (roleAccent (b));
        g.drawRoundedRectangle (juce::Rectangle<float> (r.getX() + 1.0f, r.getY() + 1.0f, std::max (r.getWidth() - 2.0f, 0.0f),
                                                        std::max (r.getHeight() - 2.0f, 0.0f)),
                                4.0f, 1.5f);
    }
}

// Starts from the normal text colour and changes it where the role needs contrast or emphasis; a
// segment, a disclosure or an active tab keeps it. It asks the same roleFillOverride as the
// background, so that text and fill agree.
juce::Colour OrvelLookAndFeel::getRoleButtonTextColour (juce::Button& b, int role)
{
    const bool on = b.getToggleState();
    auto c = roleTextColour (b);

    if (role == (int) ButtonRole::standard || role == (int) ButtonRole::toggle)
    {
        const int id = on ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId;
        juce::Colour fill;
        const bool custom = roleFillOverride (b, role, fill);
        if (b.isColourSpecified (id))
        {
            // When the button is on without a custom fill, the background is only a faint wash, so
            // an own text colour meant for a solid on fill is not used and the normal one stays.
            if (! (on && ! custom))
                c = b.findColour (id);
        }
        else if (custom && fill.getFloatAlpha() >= 0.6f)
        {
            // Only a fill of alpha 0.6 or more decides the contrast. Below that, what lies behind
            // shows through and the fill's brightness alone would mislead.
            c = textOnFill (fill);
        }
    }
    else if (role == (int) ButtonRole::primary)
    {
        // The primary role is filled with this same accent, so the text is picked against it.
        c = textOnFill (roleAccent (b));
    }
    else if (role == (int) ButtonRole::subtle || (role == (int) ButtonRole::tab && ! on))
    {
        c = roleSecondaryText (b);
    }
    else if (role == (int) ButtonRole::destructive)
    {
        // With no error colour given, a bright window gets the darker red and a dark window the
        // lighter one.
        const bool brightWindow = roleWindowBackground (b).getPerceivedBrightness() > 0.5f;
        c = roleColour (b, errorTextColourId, juce::Colour (brightWindow ? 0xFFB3261E : 0xFFDF7878));
    }

    return c.withMultipliedAlpha (b.isEnabled() ? 1.0f : buttonDisabledTextAlpha);
}

void OrvelLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& b, bool, bool)
{
    // Must come before the test for empty text: the icon is drawn even if the button has no text,
    // and replaces any text it has.
    if ((bool) b.getProperties().getWithDefault ("metroIcon", false))
    {
        drawMetronomeIcon (g, b);
        return;
    }

    const auto text = b.getButtonText();
    if (text.isEmpty())
        return;

    const int role = getButtonRole (b);
    const int w = b.getWidth(), h = b.getHeight();
    // Narrow buttons get less padding so that a short label still fits: at 36 px wide 32 px are
    // left for text, at 37 px only 25.
    const float pad = w < 37 ? 2.0f : 6.0f;
    juce::Rectangle<float> a (pad, 2.0f, std::max ((float) w - 2.0f * pad, 0.0f), std::max ((float) h - 4.0f, 0.0f));

    // Keeps the text clear of the switch or the chevron. The narrowest switch, 65 px, has 53 px
    // inside its padding and 25 px left for the label.
    if (isWideLabelledToggle (b, role))
        a.removeFromLeft (std::min (a.getWidth(), 28.0f));
    else if (role == (int) ButtonRole::disclosure)
        a.removeFromLeft (std::min (a.getWidth(), 14.0f));

    // A button up to 4 px high has no room between the 2 px margins.
    if (a.getHeight() < 1.0f)
        return;

    g.setColour (getRoleButtonTextColour (b, role));

    // Only the first character is tested. If it is an icon, the rest, without its leading spaces,
    // becomes a label beside it, since icon and label need different fonts.
    if (isIconGlyph (text[0]))
    {
        const auto glyph = juce::String::charToString (text[0]);
        const auto label = text.substring (1).trimStart();
        if (label.isNotEmpty())
        {
            const auto iconFont = getIconFont (std::min (a.getHeight() * 0.65f, 18.0f));
            const auto labelFont = getFont (2, 12.0f);
            const float gw = measureText (iconFont, glyph).getWidth();
            const float lw = measureText (labelFont, label).getWidth();
            // Centres icon, 4 px gap and label as one group. With an area from 6 to 94, a 13 px
            // icon and a 31 px label, the group is 48 px wide and starts at 50 - 24 = 26; the
            // label follows at 43.
            const float start = a.getX() + a.getWidth() / 2.0f - (gw + 4.0f + lw) / 2.0f;
            g.setFont (iconFont);
            g.drawText (glyph, juce::Rectangle<float> (start, a.getY(), gw, a.getHeight()), juce::Justification::centred, false);
            g.setFont (labelFont);
            g.drawText (label, juce::Rectangle<float> (start + gw + 4.0f, a.getY(), lw, a.getHeight()),
                        juce::Justification::centredLeft, true);
        }
        else
        {
            // An icon alone is centred in the whole button less 2 px a side, not in the padded
            // text area. At 24 x 24 that is 20 x 20, and the font height is min (16, 14, 22) = 14.
            const float fw = std::max ((float) w - 4.0f, 0.0f), fh = std::max ((float) h - 4.0f, 0.0f);
            g.setFont (getIconFont (std::min ({ fw * 0.8f, fh * 0.7f, 22.0f })));
            g.drawText (glyph, juce::Rectangle<float> (2.0f, 2.0f, fw, fh), juce::Justification::centred, false);
        }
        return;
    }

    // The same font as getTextButtonFont returns; keep the two in step, as JUCE uses that method
    // to measure how wide a button must be for its text.
    g.setFont (getFont (2, 12.0f));
    g.drawText (text, a, juce::Justification::centred, true);
}

void OrvelLookAndFeel::drawMetronomeIcon (juce::Graphics& g, juce::Button& b)
{
    const auto colour = b.findColour (b.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId);
    const float w = (float) b.getWidth(), h = (float) b.getHeight();
    // Every measure of the icon is a fraction of s, just over half the shorter side, so it keeps
    // its shape at any size and stays centred.
    const float s = std::min (w, h) * 0.52f;
    if (s <= 0.0f)
        return;
    const float cx = w / 2.0f, left = cx - s / 2.0f, top = h / 2.0f - s / 2.0f;

    juce::Path body;
    body.addTriangle (cx, top, left + s, top + s, left, top + s);
    body = body.createPathWithRoundedCorners (0.14f * s);

    juce::Path pendulum;
    // The pendulum starts low, right of the centre, and leans up to the left.
    pendulum.startNewSubPath (cx + 0.14f * s, top + 0.8f * s);
    pendulum.lineTo (cx - 0.2f * s, top + 0.34f * s);

    // The minimum of 1.3 px keeps the lines visible on small buttons: a 20 px button has s = 10.4,
    // whose 1.14 px is raised, while 24 px gives 1.37 px.
    const juce::PathStrokeType stroke (std::max (0.11f * s, 1.3f), juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.setColour (colour);
    g.strokePath (body, stroke);
    g.strokePath (pendulum, stroke);
}

//==============================================================================
void OrvelLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool highlighted, bool down)
{
    const int w = b.getWidth(), h = b.getHeight();
    // The tick box is 2 px less than the height, at most 18 px: a height of 24 gives 18, a height
    // of 14 gives 12.
    const float t = juce::jlimit (0.0f, 18.0f, (float) h - 2.0f);
    // Called through the button's own look-and-feel, so that an override of drawTickBox there
    // takes effect.
    b.getLookAndFeel().drawTickBox (g, b, 2.0f, ((float) h - t) / 2.0f, t, t, b.getToggleState(), b.isEnabled(), highlighted, down);

    // The box ends at 2 + t, which leaves 6 px before the text: for t = 18 the text starts at 26.
    const int x0 = (int) std::floor (t) + 8;
    const auto text = b.getButtonText();
    if (x0 < w && text.isNotEmpty())
    {
        g.setColour (b.findColour (juce::ToggleButton::textColourId).withMultipliedAlpha (b.isEnabled() ? 1.0f : 0.5f));
        // The text shrinks with the box on low buttons; the lower limit of 1 avoids a font of
        // height zero.
        g.setFont (getFont (1, juce::jlimit (1.0f, 14.0f, t)));
        g.drawFittedText (text, x0, 0, w - x0, h, juce::Justification::centredLeft, 2);
    }

    // Here only the button's own focus counts, not that of a child.
    if (b.hasKeyboardFocus (false))
    {
        g.setColour (roleAccent (b).withMultipliedAlpha (0.7f));
        g.drawRoundedRectangle (roleBody (b), 4.0f, 1.0f);
    }
}

void OrvelLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component& c, float x, float y, float w, float h, bool ticked,
                                    bool isEnabled, bool highlighted, bool)
{
    // The 1 px inset keeps the outline within the area given by the caller; an 18 px area gives a
    // 16 px box.
    const juce::Rectangle<float> box (x + 1.0f, y + 1.0f, std::max (w - 2.0f, 0.0f), std::max (h - 2.0f, 0.0f));
    const float alpha = isEnabled ? 1.0f : 0.5f;
    const auto& P = ThemePalette::currentPalette();
    const auto fill = P[1].brighter (0.12f).withMultipliedAlpha (alpha);
    // withAlpha sets the strength and the multiplication then fades it: a highlighted but disabled
    // border has 0.5 * 0.5 = 0.25.
    const auto border = P[4].withAlpha (highlighted ? 0.5f : 0.3f).withMultipliedAlpha (alpha);
    const auto tick = P[2].withMultipliedAlpha (alpha);

    // The component need not be a button. Anything that is not one, or that has no radio group,
    // gets the square box; members of a radio group get a round one.
    const auto* button = dynamic_cast<juce::Button*> (&c);
    if (button != nullptr && button->getRadioGroupId() != 0)
    {
        g.setColour (fill);
        g.fillEllipse (box);
        g.setColour (border);
        g.drawEllipse (box, 1.0f);
        if (ticked)
        {
            g.setColour (tick);
            // Taking 0.28 of the width off each side leaves a dot of 0.44 of the box: about 7 px
            // in a 16 px box.
            g.fillEllipse (box.reduced (0.28f * box.getWidth()));
        }
        return;
    }

    g.setColour (fill);
    g.fillRoundedRectangle (box, 2.4f);
    g.setColour (ticked ? tick : border);
    g.drawRoundedRectangle (box, 2.4f, 1.0f);
    if (ticked)
    {
        juce::Path mark;
        // The three points are fractions of the box, so the mark scales with it. In a 16 px box
        // they lie near (3.5, 8.3), (6.7, 11.2) and (12.5, 4.5).
        mark.startNewSubPath (box.getX() + 0.22f * box.getWidth(), box.getY() + 0.52f * box.getHeight());
        mark.lineTo (box.getX() + 0.42f * box.getWidth(), box.getY() + 0.70f * box.getHeight());
        mark.lineTo (box.getX() + 0.78f * box.getWidth(), box.getY() + 0.28f * box.getHeight());
        g.setColour (tick);
        g.strokePath (mark, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

} // namespace orvel
