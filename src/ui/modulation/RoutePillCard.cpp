/*
 * Shows one modulation route as a pill and lets the user edit it. The pill keeps the route's id
 * rather than the route: refreshFromRoute looks it up in the matrix and fills the child controls,
 * and the controls' callbacks write to the matrix by that id, then report through onRouteEdited.
 * Removal is only requested from the owner. The context menu and the drift call-out work after the
 * call that opened them has returned, so their callbacks check that the pill or target still
 * exists.
 */
#include "ui/modulation/RoutePillCard.h"

#include "composition/modulation/ModSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/modulation/TempoModTarget.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/lookandfeel/UiHelpers.h"

#include <cmath>
#include <utility>

namespace orvel
{

namespace
{
struct RateItem
{
    const char* text;
    float value;
};

// The menu ticks the entry within 0.001 of the route's multiplier. Keep the values further apart
// than that, or two could be ticked at once; a multiplier of 3 ticks none.
constexpr RateItem rateItems[] = { { "x 0.25", 0.25f }, { "x 0.5", 0.5f }, { "x 1", 1.0f }, { "x 2", 2.0f }, { "x 4", 4.0f } };

juce::String glyphText (juce::juce_wchar glyph)
{
    return juce::String::charToString (glyph);
}
} // namespace

// The callbacks are set first and the values filled in last. A null matrix is accepted: edits then
// change nothing in it but are still reported.
RoutePillCard::RoutePillCard (const juce::Uuid& routeToShow, ModulationMatrix* owningMatrix)
    : routeId (routeToShow), matrix (owningMatrix)
{
    // The icon and the labels let clicks through to the pill, so a right-click on them reaches
    // mouseDown and opens the context menu.
    typeIcon.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (typeIcon);

    for (auto* label : { &sourceLabel, &arrowLabel, &targetLabel })
    {
        addAndMakeVisible (*label);
        label->setInterceptsMouseClicks (false, false);
    }
    sourceLabel.setFont (OrvelLookAndFeel::getFont (2, 12.0f));
    arrowLabel.setText (juce::String::charToString (0x2192), juce::dontSendNotification);
    arrowLabel.setJustificationType (juce::Justification::centred);
    // 12 px wide: the label's default insets would leave the arrow no room.
    arrowLabel.setBorderSize ({});
    arrowLabel.setFont (OrvelLookAndFeel::getFont (2, 12.0f));
    arrowLabel.setColour (juce::Label::textColourId, ThemePalette::getSecondaryTextColour());
    targetLabel.setFont (OrvelLookAndFeel::getFont (2, 12.0f));

    addAndMakeVisible (depthArc);
    // The matrix is written before the report, so a listener that reads the route sees the new
    // depth. Nothing else in the pill depends on depth, polarity or curve, so these three
    // callbacks need no refresh.
    depthArc.onValueChange = [this] (float depth)
    {
        if (matrix != nullptr)
            matrix->setRouteDepth (routeId, depth);
        call (onRouteEdited);
    };
    depthArc.onBipolarChange = [this] (bool bipolar)
    {
        if (matrix != nullptr)
            matrix->setRouteBipolar (routeId, bipolar);
        call (onRouteEdited);
    };

    addAndMakeVisible (curveGlyph);
    curveGlyph.onCurveChange = [this] (CurveType curve)
    {
        if (matrix != nullptr)
            matrix->setRouteCurve (routeId, curve);
        call (onRouteEdited);
    };

    addAndMakeVisible (bypassButton);
    // The button flips its own state before onClick runs, so the state read there is already the
    // new one: on means bypassed.
    bypassButton.setClickingTogglesState (true);
    bypassButton.setButtonText (glyphText (playGlyph));
    bypassButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    bypassButton.setColour (juce::TextButton::buttonOnColourId, ThemePalette::getModulationOutlineColour().withAlpha (0.5f));
    bypassButton.setTooltip ("Bypass  -  click to mute this route");
    bypassButton.onClick = [this]
    {
        if (matrix != nullptr)
            matrix->setRouteBypassed (routeId, bypassButton.getToggleState());
        // Needed because the glyph and the text colours also follow the bypass state.
        refreshFromRoute();
        call (onRouteEdited);
    };

    addAndMakeVisible (removeButton);
    removeButton.setButtonText (glyphText (closeGlyph));
    removeButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    removeButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    removeButton.setTooltip ("Remove this route");
    // The pill does not remove the route itself. The owner does, since it also has to take this
    // pill away.
    removeButton.onClick = [this] { call (onRemoveRequested); };

    refreshFromRoute();
}

RoutePillCard::~RoutePillCard()
{
}

// Calling an empty std::function throws, so callbacks the owner left unset are skipped here.
void RoutePillCard::call (const std::function<void()>& callback)
{
    if (callback)
        callback();
}

// Copies the route's current state into the controls. Without a matrix, or once the route is gone,
// the pill keeps what it last showed. Labels and the bypass button are set without notification,
// so a refresh does not come back as an edit.
void RoutePillCard::refreshFromRoute()
{
    if (matrix == nullptr)
        return;
    const auto route = matrix->findRoute (routeId);
    if (! route.has_value())
        return;

    if (const auto* source = matrix->findSource (route->sourceId))
    {
        sourceColour = source->getColour();
        typeIcon.kind = source->getKind();
        typeIcon.colour = sourceColour;
        typeIcon.repaint();
        sourceLabel.setText (source->name, juce::dontSendNotification);
    }
    else
    {
        // A route whose source no longer exists still gets a readable pill, so the user can find
        // and remove it.
        sourceColour = ThemePalette::getSecondaryTextColour();
        sourceLabel.setText ("(missing)", juce::dontSendNotification);
    }

    // An unregistered target is shown by its raw id.
    const auto* target = matrix->findTarget (route->targetId);
    targetLabel.setText (target != nullptr ? target->displayName : route->targetId, juce::dontSendNotification);

    depthArc.colour = sourceColour;
    depthArc.repaint();
    depthArc.setValue (route->depth, false);
    depthArc.setBipolar (route->bipolar);

    curveGlyph.colour = sourceColour;
    curveGlyph.repaint();
    curveGlyph.setCurve (static_cast<int> (route->curveType), false);

    bypassButton.setToggleState (route->bypassed, juce::dontSendNotification);
    bypassButton.setButtonText (glyphText (route->bypassed ? stopGlyph : playGlyph));

    const auto textColour = route->bypassed ? ThemePalette::getSecondaryTextColour() : ThemePalette::getTextColour();
    sourceLabel.setColour (juce::Label::textColourId, textColour);
    targetLabel.setColour (juce::Label::textColourId, textColour);
    repaint();
}

void RoutePillCard::setDimmed (bool shouldBeDimmed)
{
    hover.setDimmed (shouldBeDimmed);
}

// Hands out the width from both ends, and the labels share what remains. At 300 x 32 the row is 20
// high and spans x 10 to 294: remove starts at 272, bypass at 246, the curve at 216 and the arc at
// 180. The icon takes 10 to 28, leaving 32 to 172 for the text: 58 for the source, 12 for the
// arrow, 70 for the target.
void RoutePillCard::resized()
{
    const int w = getWidth(), h = getHeight();
    const int x = 10, y = 6;
    const int iw = juce::jmax (0, w - 16), ih = juce::jmax (0, h - 12);

    int left = x;
    int right = x + iw;
    // Every width is cut to what is left between the two ends.
    const auto takeRight = [&] (int width)
    {
        const auto taken = juce::jlimit (0, juce::jmax (0, right - left), width);
        right -= taken;
        return taken;
    };
    const auto takeLeft = [&] (int width)
    {
        const auto taken = juce::jlimit (0, juce::jmax (0, right - left), width);
        left += taken;
        return taken;
    };

    // The order sets who keeps its space in a narrow pill: the remove button is served first. At a
    // width of 40 it gets its full 22 px and the other controls get none.
    const auto removeWidth = takeRight (22);
    removeButton.setBounds (right, y, removeWidth, ih);
    takeRight (4);
    const auto bypassWidth = takeRight (22);
    bypassButton.setBounds (right, y, bypassWidth, ih);
    takeRight (4);
    const auto curveWidth = takeRight (26);
    curveGlyph.setBounds (right, y + 2, curveWidth, juce::jmax (0, ih - 4));
    takeRight (4);
    const auto arcWidth = takeRight (32);
    depthArc.setBounds (right, y, arcWidth, ih);
    takeRight (8);

    // Negative when the row is lower than 18, which lets the icon reach into the margins: a row of
    // 10 gives -4, so the icon starts 4 px higher and is still 18 high.
    const int iconOffset = (ih - 18) / 2;
    // Read before takeLeft changes left: C++ does not fix the order in which the arguments of one
    // call are evaluated.
    const auto iconX = left;
    typeIcon.setBounds (iconX, y + iconOffset, takeLeft (18), juce::jmax (0, ih - 2 * iconOffset));
    takeLeft (4);

    const int r = juce::jmax (0, right - left);
    // The arrow's 12 px come off the source's half. Below 24 px the result would be negative and
    // is clamped to 0: with 20 px left, the arrow gets 12 and the target 8.
    const int sourceWidth = juce::jlimit (0, r, r / 2 - 12);
    sourceLabel.setBounds (left, y, sourceWidth, ih);
    const int arrowWidth = juce::jmin (r - sourceWidth, 12);
    arrowLabel.setBounds (left + sourceWidth, y, arrowWidth, ih);
    targetLabel.setBounds (left + sourceWidth + arrowWidth, y, r - sourceWidth - arrowWidth, ih);
}

void RoutePillCard::paint (juce::Graphics& g)
{
    const auto a = hover.alpha();
    const auto shrunk = getLocalBounds().toFloat().reduced (1.0f);

    g.setColour (ThemePalette::getSurfaceColour().withMultipliedAlpha (a));
    g.fillRoundedRectangle (shrunk, 4.0f);

    juce::Path stripe;
    // Only the two left corners are rounded, to follow the pill's edge. The stripe covers the
    // fill, and the outline is drawn over both.
    stripe.addRoundedRectangle (shrunk.getX(), shrunk.getY(), juce::jmin (shrunk.getWidth(), 4.0f), shrunk.getHeight(), 4.0f, 4.0f,
                                true, false, true, false);
    g.setColour (sourceColour.withMultipliedAlpha (a));
    g.fillPath (stripe);

    g.setColour (ThemePalette::getModulationOutlineColour().withAlpha (hover.outlineAlpha()));
    // Inset by half a pixel so that the 1 px line lies wholly inside the bounds.
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), 4.0f, 1.0f);

    hover.applyAlphaToChildren();
}

void RoutePillCard::mouseDown (const juce::MouseEvent& e)
{
    // A click that belongs to one of the child controls names that child as its event component
    // and does not open the menu.
    if (e.eventComponent == this && e.mods.isPopupMenu())
        showRouteContextMenu();
}

// Gives the range editor access to a tempo target without keeping it alive: each callback locks
// the weak pointer again. With the target gone, reads give 0 to 0 and 120, and writes do nothing.
TempoDriftRangeEditor::Binding RoutePillCard::makeDriftBinding (std::weak_ptr<TempoModTarget> target,
                                                               juce::Component::SafePointer<RoutePillCard> pill)
{
    TempoDriftRangeEditor::Binding binding;
    binding.getRange = [target]
    {
        if (const auto held = target.lock())
        {
            const auto range = held->getDriftRange();
            return std::pair { range.low, range.high };
        }
        return std::pair { 0.0f, 0.0f };
    };
    binding.setRange = [target] (double low, double high)
    {
        const auto held = target.lock();
        if (held == nullptr)
            return;
        // Converted first, so the checks apply to the values that get stored. 100 to 140 is
        // accepted; 140 to 100, 10 to 200 or a NaN stores a default-constructed range instead.
        const auto lo = static_cast<float> (low), hi = static_cast<float> (high);
        const bool valid = std::isfinite (lo) && std::isfinite (hi) && lo >= 20.0f && lo < hi && hi <= 999.0f;
        held->setDriftRange (valid ? TempoModTarget::Range { lo, hi } : TempoModTarget::Range {});
    };
    binding.getTempo = [target]
    {
        const auto held = target.lock();
        return held != nullptr ? static_cast<double> (held->getBaseValue()) : 120.0;
    };
    binding.onChanged = [pill]
    {
        // The target can outlive the pill; the range is then still set, but nobody is told.
        if (auto* p = pill.getComponent())
            call (p->onRouteEdited);
    };
    return binding;
}

void RoutePillCard::toggleBypassFromMenu()
{
    if (matrix != nullptr)
    {
        // Reads the matrix, not the button, because the route may have changed while the menu was
        // open.
        const auto route = matrix->findRoute (routeId);
        matrix->setRouteBypassed (routeId, route.has_value() ? ! route->bypassed : true);
    }
    refreshFromRoute();
    call (onRouteEdited);
}

// Builds the menu from the route as it is now; ticks and texts do not follow later changes. An
// empty menu means there is no matrix or no such route.
juce::PopupMenu RoutePillCard::buildContextMenu()
{
    juce::PopupMenu menu;
    if (matrix == nullptr)
        return menu;
    const auto route = matrix->findRoute (routeId);
    if (! route.has_value())
        return menu;

    // The actions run after the menu closed: by then the pill may be gone, so they check.
    const juce::Component::SafePointer<RoutePillCard> safeThis (this);

    juce::PopupMenu rates;
    for (const auto& item : rateItems)
    {
        juce::PopupMenu::Item entry (item.text);
        entry.setTicked (std::abs (route->rateMultiplier - item.value) < 0.001f);
        entry.setAction ([safeThis, value = item.value]
                         {
                             if (auto* pill = safeThis.getComponent(); pill != nullptr && pill->matrix != nullptr)
                             {
                                 pill->matrix->setRouteRateMultiplier (pill->routeId, value);
                                 call (pill->onRouteEdited);
                             }
                         });
        rates.addItem (std::move (entry));
    }
    menu.addSubMenu ("Rate multiplier", rates);

    // The cast gives null for other kinds of target, which leaves the item out.
    if (auto tempo = std::dynamic_pointer_cast<TempoModTarget> (matrix->getTarget (route->targetId)))
    {
        const auto range = tempo->getDriftRange();
        // The limits appear only when high is above low, rounded to whole BPM: 99.6 to 140.2 reads
        // "100-140".
        const auto text = range.high > range.low
                              ? "Tempo drift range (" + juce::String (juce::roundToInt (range.low)) + "-"
                                    + juce::String (juce::roundToInt (range.high)) + " BPM)..."
                              : juce::String ("Tempo drift range...");
        // Holds the target weakly, so an open menu does not extend its life.
        menu.addItem (text, [safeThis, weak = std::weak_ptr<TempoModTarget> (tempo)]
                      {
                          if (auto* pill = safeThis.getComponent())
                              TempoDriftRangeEditor::showCallOut (makeDriftBinding (weak, safeThis), *pill);
                      });
    }

    menu.addSeparator();
    menu.addItem ("Bypass", true, route->bypassed, [safeThis]
                  {
                      if (auto* pill = safeThis.getComponent())
                          pill->toggleBypassFromMenu();
                  });
    menu.addItem ("Remove", [safeThis]
                  {
                      if (auto* pill = safeThis.getComponent())
                          call (pill->onRemoveRequested);
                  });
    return menu;
}

void RoutePillCard::showRouteContextMenu()
{
    auto menu = buildContextMenu();
    // The route may have gone since the pill was built; no empty popup is shown then.
    if (menu.getNumItems() == 0)
        return;
    menu.showMenuAsync (menuOptionsFor (*this));
}

} // namespace orvel
