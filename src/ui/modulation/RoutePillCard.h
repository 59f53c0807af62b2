#pragma once

#include "ui/modulation/BipolarArc.h"
#include "ui/modulation/CardHover.h"
#include "ui/modulation/CurveGlyph.h"
#include "ui/modulation/SourceTypeIconComponent.h"
#include "ui/widgets/TempoDriftRangeEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orvel
{

class ModulationMatrix;
class TempoModTarget;

/** One route of the modulation matrix as a row of the modulation panel: the source's icon and
    name, an arrow, the target's name, and the route's depth arc, response curve, bypass and
    remove buttons. A pop-up click opens a menu with the rate multiplier, the tempo-drift range
    (for routes to the tempo), bypass and remove. The pill keeps no copy of the route: it looks the
    route up by id whenever it needs it and edits it through the matrix's setters, which ignore
    an id the matrix no longer holds. The matrix outlives the pill. Message thread only. */
class RoutePillCard : public juce::Component
{
public:
    static constexpr float dimmedAlpha = CardHover::dimmedAlpha;
    static constexpr juce::juce_wchar playGlyph = 0xE037, stopGlyph = 0xE047, closeGlyph = 0xE5CD;

    RoutePillCard (const juce::Uuid& routeId, ModulationMatrix* matrix);
    ~RoutePillCard() override;

    /** Reads the route, its source and its target again; nothing when the route is gone. */
    void refreshFromRoute();
    /** Draws the pill at 45 % opacity; repaints only on a change. */
    void setDimmed (bool shouldBeDimmed);
    bool isDimmed() const noexcept { return hover.isDimmed(); }
    bool isHovered() const noexcept { return hover.isHovered(); }
    const juce::Uuid& getRouteId() const noexcept { return routeId; }

    /** The context menu with its actions; an empty menu when the route is gone. */
    juce::PopupMenu buildContextMenu();
    void showRouteContextMenu();

    /** The call-out binding of the tempo-drift range of a tempo target. It holds the target
        weakly and the pill through a safe pointer, so it does nothing harmful once either is gone. */
    static TempoDriftRangeEditor::Binding makeDriftBinding (std::weak_ptr<TempoModTarget> target,
                                                           juce::Component::SafePointer<RoutePillCard> pill);

    SourceTypeIconComponent& getTypeIcon() noexcept { return typeIcon; }
    juce::Label& getSourceLabel() noexcept { return sourceLabel; }
    juce::Label& getArrowLabel() noexcept { return arrowLabel; }
    juce::Label& getTargetLabel() noexcept { return targetLabel; }
    BipolarArc& getDepthArc() noexcept { return depthArc; }
    CurveGlyph& getCurveGlyph() noexcept { return curveGlyph; }
    juce::TextButton& getBypassButton() noexcept { return bypassButton; }
    juce::TextButton& getRemoveButton() noexcept { return removeButton; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;

    std::function<void()> onRemoveRequested;
    std::function<void (bool)> onHoverChanged;
    std::function<void()> onRouteEdited;

private:
    void toggleBypassFromMenu();
    static void call (const std::function<void()>& callback);

    const juce::Uuid routeId;
    ModulationMatrix* const matrix;

    SourceTypeIconComponent typeIcon;
    juce::Label sourceLabel, arrowLabel, targetLabel;
    BipolarArc depthArc;
    CurveGlyph curveGlyph;
    juce::TextButton bypassButton, removeButton;
    juce::Colour sourceColour { juce::Colours::white };
    CardHover hover { *this, [this] (bool isOver) { if (onHoverChanged) onHoverChanged (isOver); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoutePillCard)
};

} // namespace orvel
