#pragma once

#include "ui/modulation/CardHover.h"
#include "ui/modulation/LiveScopeStrip.h"
#include "ui/modulation/SourceTypeIconComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orvel
{

class ModSource;
class ModulationMatrix;

/** The frame of every source card of the modulation panel: a colour stripe, a header row (type
    icon, name editable on double-click, "+ Route", a route-count badge, an overflow menu and a
    remove button), a live scope of the source's output at the bottom when the kind shows one,
    and the kind's body between them (laid out by the kind). It reports hover changes and edits
    through callbacks; an empty callback is skipped. The card owns neither the source nor the
    matrix: both outlive it, and the panel rebuilds its cards after any structural change.
    Message thread only. */
class SourceCardBase : public juce::Component,
                       private juce::Label::Listener
{
public:
    static constexpr int headerAndMargins = 42;
    static constexpr int scopeHeight = 28;
    static constexpr float dimmedAlpha = CardHover::dimmedAlpha;

    /** `withLiveScope` is the concrete kind's answer to showsLiveScope: the base cannot ask its
        own virtual function while it is being built, and creates the scope here. */
    SourceCardBase (ModSource* source, ModulationMatrix* matrix, bool withLiveScope = true);
    ~SourceCardBase() override;

    /** Height in pixels that the kind's body needs. */
    virtual int getBodyHeight() const = 0;
    /** Whether the card has a live scope: the answer given to the constructor. */
    virtual bool showsLiveScope() const { return liveScopeWanted; }
    /** Reads again what the frame shows from the source: icon, name, route badge, scope colour.
        Kinds call this first and then refresh their own controls. */
    virtual void refreshFromSource();
    /** Places the kind's body controls inside the area. */
    virtual void layoutBody (juce::Rectangle<int> area) = 0;
    /** How the card reports edits made outside the panel's own content (in a window its body
        opens), which the panel's watch over its content does not see. The reporter outlives the
        card; kinds without such windows ignore it. */
    virtual void setEditReporter (std::function<void (bool committed)> reporter) { juce::ignoreUnused (reporter); }

    /** The body height plus 42, plus 28 more with a live scope. */
    int getCardHeight() const;
    /** Draws the whole card at 45 % opacity; repaints only on a change. */
    void setDimmed (bool shouldBeDimmed);
    bool isDimmed() const noexcept { return hover.isDimmed(); }
    bool isHovered() const noexcept { return hover.isHovered(); }

    /** The overflow menu: "Show routes" (enabled with a route from this source), "Cycle color",
        "Remove". Ids are those of MenuItem. */
    juce::PopupMenu buildOverflowMenu() const;
    /** What a result of the overflow menu does; 0 (dismissed) does nothing. */
    void applyOverflowMenuResult (int result);
    /** Shows the overflow menu at its button; the answer is dropped if the card is gone by then. */
    void showOverflowMenu();

    enum MenuItem { showRoutesItem = 1, cycleColourItem, removeItem };

    ModSource* getSource() const noexcept { return source; }
    ModulationMatrix* getMatrix() const noexcept { return matrix; }
    juce::Label& getNameLabel() noexcept { return nameLabel; }
    juce::TextButton& getAddRouteButton() noexcept { return addRouteButton; }
    juce::TextButton& getRouteBadge() noexcept { return routeBadge; }
    juce::TextButton& getOverflowButton() noexcept { return overflowButton; }
    juce::TextButton& getRemoveButton() noexcept { return removeButton; }
    SourceTypeIconComponent& getTypeIcon() noexcept { return typeIcon; }
    /** The live scope, or null for a kind without one. */
    LiveScopeStrip* getLiveScope() const noexcept { return liveScope.get(); }

    void paint (juce::Graphics& g) override;
    void resized() override;

    std::function<void()> onRemoveRequested, onShowRoutesRequested;
    std::function<void (bool)> onHoverChanged;
    std::function<void()> onSourceEdited, onAddRouteRequested;

protected:
    /** True while the matrix still holds this card's source (same id, same object): the panel may
        keep a card for a moment after its source was removed, and such a card reads and writes nothing. */
    bool isSourceHeld() const;

    ModSource* const source;
    ModulationMatrix* const matrix;
    const juce::Uuid sourceId;

private:
    void labelTextChanged (juce::Label* label) override;
    int countRoutes() const;
    static void call (const std::function<void()>& callback);

    SourceTypeIconComponent typeIcon;
    juce::Label nameLabel;
    juce::TextButton addRouteButton, routeBadge, overflowButton, removeButton;
    std::unique_ptr<LiveScopeStrip> liveScope;
    const bool liveScopeWanted;
    CardHover hover { *this, [this] (bool isOver) { if (onHoverChanged) onHoverChanged (isOver); } };
    // The frame's shapes for the current size, made in resized: the scopes repaint their part of
    // the card 30 times a second.
    juce::Path fillShape, stripeShape, outlineShape;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SourceCardBase)
};

} // namespace orvel
