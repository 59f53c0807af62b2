/*
 * Builds, lays out and paints the frame shared by source cards, and carries the user's edits back
 * to the source. The constructor wires the header controls to the callbacks and ends with a
 * refresh, which later calls repeat to show the source's current state. Renaming and colour
 * cycling write to the source only while isSourceHeld agrees, then report through onSourceEdited;
 * adding routes, showing routes and removing are only requested. Layout must come before painting,
 * because resized makes the paths that paint fills.
 */
#include "ui/modulation/SourceCardBase.h"

#include "composition/modulation/ModSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/lookandfeel/UiHelpers.h"

#include <cmath>

namespace orvel
{

namespace
{
void setFrameButtonColours (juce::TextButton& button)
{
    const auto outline = ThemePalette::getModulationOutlineColour();
    button.setColour (juce::TextButton::buttonColourId, outline.withAlpha (0.4f));
    button.setColour (juce::TextButton::buttonOnColourId, outline.withAlpha (0.6f));
    button.setColour (juce::TextButton::textColourOffId, ThemePalette::getTextColour());
}

void setGlyphButtonColours (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
}
} // namespace

SourceCardBase::SourceCardBase (ModSource* sourceToShow, ModulationMatrix* owningMatrix, bool withLiveScope)
    : source (sourceToShow), matrix (owningMatrix),
      sourceId (sourceToShow != nullptr ? sourceToShow->id : juce::Uuid::null()),
      liveScopeWanted (withLiveScope)
{
    typeIcon.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (typeIcon);
    if (source != nullptr)
    {
        typeIcon.kind = source->getKind();
        typeIcon.colour = source->getColour();
    }

    addAndMakeVisible (nameLabel);
    if (source != nullptr)
        nameLabel.setText (source->name, juce::dontSendNotification);
    // Double-click starts editing and a single click does not. The last false means that losing
    // focus keeps the typed text, so clicking elsewhere commits the name through labelTextChanged.
    nameLabel.setEditable (false, true, false);
    nameLabel.setInterceptsMouseClicks (true, true);
    nameLabel.addListener (this);

    addAndMakeVisible (addRouteButton);
    addRouteButton.setButtonText ("+ Route");
    addRouteButton.setTooltip ("Pick a parameter to modulate");
    setFrameButtonColours (addRouteButton);
    addRouteButton.onClick = [this] { call (onAddRouteRequested); };

    // Added hidden: the badge appears only once refreshFromSource counts at least one route.
    addChildComponent (routeBadge);
    setFrameButtonColours (routeBadge);
    routeBadge.onClick = [this] { call (onShowRoutesRequested); };

    addAndMakeVisible (overflowButton);
    overflowButton.setButtonText (juce::String::charToString (0xE5D4));
    setGlyphButtonColours (overflowButton);
    overflowButton.onClick = [this] { showOverflowMenu(); };

    addAndMakeVisible (removeButton);
    removeButton.setButtonText (juce::String::charToString (0xE5CD));
    setGlyphButtonColours (removeButton);
    removeButton.onClick = [this] { call (onRemoveRequested); };

    if (liveScopeWanted)
    {
        // The source is looked up on every frame, so a source removed from the matrix reads 0.
        // Its output is read under the matrix lock the clock thread holds while it advances it.
        auto* m = matrix;
        // The reader captures the matrix pointer and the id by value, not the card or its source
        // pointer, so a removed source is noticed by a failed lookup instead of being
        // dereferenced. A source that has no matrix lock is read directly.
        liveScope = std::make_unique<LiveScopeStrip> (
            [m, id = sourceId]
            {
                if (m == nullptr || id.isNull())
                    return 0.0f;
                const auto* s = m->findSource (id);
                if (s == nullptr)
                    return 0.0f;
                if (auto* lock = s->getMatrixLock())
                {
                    const juce::SpinLock::ScopedLockType held (*lock);
                    return s->getValue();
                }
                return s->getValue();
            },
            source != nullptr ? source->getColour() : ThemePalette::getSecondaryTextColour());
        addAndMakeVisible (*liveScope);
    }

    SourceCardBase::refreshFromSource();
}

SourceCardBase::~SourceCardBase()
{
    nameLabel.removeListener (this);
}

void SourceCardBase::call (const std::function<void()>& callback)
{
    if (callback)
        callback();
}

// Looks the source up by the card's own copy of the id and compares addresses only. The stored
// pointer is not dereferenced here, so the question can be asked even after the source is gone;
// code that reads or writes the source asks it first. Without a matrix, a non-null source counts
// as held.
bool SourceCardBase::isSourceHeld() const
{
    if (source == nullptr)
        return false;
    return matrix == nullptr || matrix->findSource (sourceId) == source;
}

int SourceCardBase::countRoutes() const
{
    if (! isSourceHeld() || matrix == nullptr)
        return 0;
    int n = 0;
    for (const auto& route : matrix->getRoutes())
        if (route.sourceId == sourceId)
            ++n;
    return n;
}

void SourceCardBase::refreshFromSource()
{
    // A card whose source has left keeps showing what it last read.
    if (! isSourceHeld())
        return;

    typeIcon.kind = source->getKind();
    typeIcon.colour = source->getColour();
    typeIcon.repaint();

    // Label::setText closes an open editor, so an unchanged name is left alone and a refresh does
    // not interrupt typing.
    if (nameLabel.getText() != source->name)
        nameLabel.setText (source->name, juce::dontSendNotification);

    const auto routes = countRoutes();
    const auto showBadge = matrix != nullptr && routes > 0;
    if (showBadge)
        routeBadge.setButtonText (juce::String::charToString (0x2192) + " " + juce::String (routes));
    // Only a change of visibility moves other controls, since the badge takes its width from the
    // name. Going from 2 routes to 3 changes just the text; going from 0 to 1 needs a new layout.
    if (routeBadge.isVisible() != showBadge)
    {
        routeBadge.setVisible (showBadge);
        // Not while the card is being built (it has no size then): the kind's layoutBody does
        // not exist yet, and the first setBounds lays the card out anyway.
        if (! getLocalBounds().isEmpty())
            resized();
    }

    if (liveScope != nullptr)
        liveScope->setTraceColour (source->getColour());
    repaint();
}

// A body of 100 px with a scope gives 100 + 42 + 28 = 170. In resized, 12 px go to the margins, 24
// to the header, 28 to the scope and 3 to the gap, which leaves the body 103. Changing a height
// there means changing these constants too.
int SourceCardBase::getCardHeight() const
{
    return getBodyHeight() + headerAndMargins + (showsLiveScope() ? scopeHeight : 0);
}

void SourceCardBase::setDimmed (bool shouldBeDimmed)
{
    hover.setDimmed (shouldBeDimmed);
}

void SourceCardBase::resized()
{
    const auto shrunk = getLocalBounds().toFloat().reduced (1.0f);
    fillShape.clear();
    fillShape.addRoundedRectangle (shrunk, 4.0f);
    stripeShape.clear();
    // Only the left corners are rounded, to follow the card's outline; the right edge of the
    // stripe is straight.
    stripeShape.addRoundedRectangle (shrunk.getX(), shrunk.getY(), juce::jmin (shrunk.getWidth(), 4.0f), shrunk.getHeight(),
                                     4.0f, 4.0f, true, false, true, false);
    juce::Path outline;
    // Half a pixel inwards, so the 1 px stroke centred on this path stays inside the bounds
    // instead of being clipped.
    outline.addRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), 4.0f);
    outlineShape.clear();
    juce::PathStrokeType (1.0f).createStrokedPath (outlineShape, outline);

    // The left margin is 10 px and the right one 6, hence w - 16. The jmax calls keep a tiny card
    // from producing negative sizes.
    const int w = getWidth(), h = getHeight();
    const int x = 10, y = 6;
    const int iw = juce::jmax (0, w - 16), ih = juce::jmax (0, h - 12);
    const int rh = juce::jmin (ih, 24);

    // Header row: the icon from the left, the buttons from the right, the name in between.
    int left = x;
    int right = x + iw;
    // Each helper moves its edge inwards and returns the width it really got, limited to the space
    // left. At a width of 300 with the badge shown, the edges start at 10 and 294 and the name
    // ends up with 38 to 116; without the badge it reaches 164. On a narrow card the name shrinks
    // first, then the controls placed last.
    const auto takeLeft = [&] (int width)
    {
        const auto taken = juce::jlimit (0, juce::jmax (0, right - left), width);
        left += taken;
        return taken;
    };
    const auto takeRight = [&] (int width)
    {
        const auto taken = juce::jlimit (0, juce::jmax (0, right - left), width);
        right -= taken;
        return taken;
    };

    // Read before takeLeft moves the edge: C++ does not fix the order in which the arguments of
    // setBounds are evaluated. The right-hand buttons need the opposite, their width taken first,
    // because their x is the edge after the move.
    const auto iconX = left;
    typeIcon.setBounds (iconX, y, takeLeft (juce::jmin (iw, 24)), rh);
    takeLeft (4);

    const auto removeWidth = takeRight (22);
    removeButton.setBounds (right, y, removeWidth, rh);
    takeRight (2);
    const auto overflowWidth = takeRight (22);
    overflowButton.setBounds (right, y, overflowWidth, rh);
    takeRight (2);
    if (routeBadge.isVisible())
    {
        const auto badgeWidth = takeRight (44);
        routeBadge.setBounds (right, y + 3, badgeWidth, juce::jmax (0, rh - 6));
        takeRight (4);
    }
    const auto addWidth = takeRight (76);
    addRouteButton.setBounds (right, y, addWidth, rh);
    takeRight (6);
    nameLabel.setBounds (left, y, juce::jmax (0, right - left), rh);

    // Below the header: the scope at the bottom with a 3 px gap above it, the body in between.
    auto rem = ih - rh;
    if (liveScope != nullptr)
    {
        const auto scope = juce::jmin (rem, scopeHeight);
        liveScope->setBounds (x, y + rh + rem - scope, iw, scope);
        rem = juce::jmax (0, rem - scope - 3);
    }
    layoutBody ({ x, y + rh, iw, rem });
}

void SourceCardBase::paint (juce::Graphics& g)
{
    const auto a = hover.alpha();

    g.setColour (ThemePalette::getSurfaceColour().withMultipliedAlpha (a));
    g.fillPath (fillShape);

    // A card that has lost its source still paints, with a neutral stripe, and does not touch the
    // old pointer.
    const auto stripeColour = isSourceHeld() ? source->getColour() : ThemePalette::getSecondaryTextColour();
    g.setColour (stripeColour.withMultipliedAlpha (a));
    g.fillPath (stripeShape);

    g.setColour (ThemePalette::getModulationOutlineColour().withAlpha (hover.outlineAlpha()));
    g.fillPath (outlineShape);

    hover.applyAlphaToChildren();
}

// Runs when an edit of the name is committed. The name is stored trimmed, so " Wobble " becomes
// "Wobble" in both source and label, and a blank entry brings the old name back without reporting
// an edit. Corrections to the label send no notification, or they would call this method again.
void SourceCardBase::labelTextChanged (juce::Label* label)
{
    if (label != &nameLabel || ! isSourceHeld())
        return;
    const auto newName = nameLabel.getText().trim();
    if (newName.isEmpty())
    {
        nameLabel.setText (source->name, juce::dontSendNotification);
        return;
    }
    source->name = newName;
    if (nameLabel.getText() != newName)
        nameLabel.setText (newName, juce::dontSendNotification);
    call (onSourceEdited);
}

juce::PopupMenu SourceCardBase::buildOverflowMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (showRoutesItem, "Show routes", countRoutes() > 0);
    menu.addSeparator();
    menu.addItem (cycleColourItem, "Cycle color");
    menu.addSeparator();
    menu.addItem (removeItem, "Remove");
    return menu;
}

void SourceCardBase::applyOverflowMenuResult (int result)
{
    switch (result)
    {
        case showRoutesItem:
            call (onShowRoutesRequested);
            break;
        case cycleColourItem:
            if (! isSourceHeld())
                return;
            // Steps through indices 0 to 11, so 11 goes to 0. The added 12 handles a negative
            // index, whose remainder is negative in C++: -5 gives -4, then 8.
            source->colourPaletteIndex = ((source->colourPaletteIndex + 1) % 12 + 12) % 12;
            refreshFromSource();
            call (onSourceEdited);
            break;
        case removeItem:
            call (onRemoveRequested);
            break;
        default:
            break;
    }
}

void SourceCardBase::showOverflowMenu()
{
    // The menu answers later, when the card may already be deleted, so the callback holds a safe
    // pointer and not a bare this.
    buildOverflowMenu().showMenuAsync (menuOptionsFor (overflowButton),
                                       [safeThis = juce::Component::SafePointer<SourceCardBase> (this)] (int result)
                                       {
                                           if (safeThis != nullptr)
                                               safeThis->applyOverflowMenuResult (result);
                                       });
}

} // namespace orvel
