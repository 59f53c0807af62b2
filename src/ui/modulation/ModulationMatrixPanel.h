#pragma once

#include "ui/modulation/RoutePillCard.h"
#include "ui/modulation/SourceCardBase.h"
#include "ui/modulation/SourcePanelDeps.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace orvel
{

class ModulationMatrix;

/** The side panel of the main window that shows and edits the project's modulation matrix: a
    card per source under "Sources" and a pill per route under "Routes". It adds sources through
    "+ Add", routes through a menu of every registered target, removes both, filters the routes to
    one source, dims what does not belong to the source under the mouse, and re-attaches the MIDI
    controller bindings of macro knobs. It keeps no modulation state: every rebuild reads the
    matrix again. Cards and pills are never deleted inside their own callbacks: a rebuild takes
    them off screen at once and deletes them in a later message. Every edit is reported through
    onMatrixChanged (true: structural, or a finished mouse gesture; false: a value changed).
    The matrix outlives the panel. Message thread only. */
class ModulationMatrixPanel : public juce::Component
{
public:
    static constexpr int sourceKindCount = 11;

    explicit ModulationMatrixPanel (ModulationMatrix* matrix);
    ~ModulationMatrixPanel() override;

    /** Rebuilds the cards and pills from the matrix. */
    void refresh();
    /** Gives every "macro_knob" controller binding whose macro knob source exists a callback that
        finds the source by id on each call and sets its knob; other bindings keep theirs. */
    void reconnectMacroCCBindings();

    /** The "+ Add" menu: one item per source kind, then what extendAddMenu appends. */
    juce::PopupMenu buildAddMenu();
    /** The route menu of a source, with the target id of each item id (item n is ids[n - 1]). */
    struct TargetMenu
    {
        juce::PopupMenu menu;
        juce::StringArray targetIds;
    };
    TargetMenu buildTargetMenu() const;
    /** What a result of a source's route menu does: 1..size adds a route to that target at depth
        1, rebuilds and reports; anything else (0: dismissed) does nothing. */
    void applyTargetMenuResult (const juce::Uuid& sourceId, const juce::StringArray& targetIds, int result);

    /** The menu item text of a source kind, and the name a new source of it gets; empty outside 0..10. */
    static juce::String getAddMenuText (int kind);
    static juce::String getNewSourceName (int kind);

    const std::vector<std::unique_ptr<SourceCardBase>>& getSourceCards() const noexcept { return sourceCards; }
    const std::vector<std::unique_ptr<RoutePillCard>>& getRoutePills() const noexcept { return routePills; }
    juce::Component& getContent() noexcept { return *content; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::Label& getSourcesLabel() noexcept { return sourcesLabel; }
    juce::Label& getRoutesLabel() noexcept { return routesLabel; }
    juce::Label& getTitleLabel() noexcept { return titleLabel; }
    juce::TextButton& getShowAllButton() noexcept { return showAllButton; }
    juce::TextButton& getAddButton() noexcept { return addButton; }
    const juce::Uuid& getRouteFilterSourceId() const noexcept { return routeFilterSourceId; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;

    std::function<void (bool structural)> onMatrixChanged;
    std::function<void (juce::PopupMenu&, juce::Component&)> extendAddMenu;
    /** Handed to every card built from now on. */
    SourcePanelDeps deps;

private:
    /** Every mouse-button release inside the content ends a gesture: one structural report. */
    struct ContentEditWatcher : public juce::MouseListener
    {
        explicit ContentEditWatcher (ModulationMatrixPanel& p) : panel (p) {}
        void mouseUp (const juce::MouseEvent& e) override;
        ModulationMatrixPanel& panel;
    };

    void rebuildContent();
    void retireCards (std::vector<std::unique_ptr<SourceCardBase>> cards, std::vector<std::unique_ptr<RoutePillCard>> pills);
    void layoutContent();
    void updateFocusDimming();
    void showAddMenu();
    void addSourceOfKind (int kind);
    void showTargetMenuForSource (const juce::Uuid& sourceId, juce::Component* attachTo);
    void wireCard (SourceCardBase& card);
    void wirePill (RoutePillCard& pill);
    void report (bool structural);
    void setSectionLabelFonts();

    ModulationMatrix* const matrix;
    juce::Label titleLabel;
    juce::TextButton addButton;
    juce::Viewport viewport;
    std::unique_ptr<juce::Component> content;
    juce::Label sourcesLabel, routesLabel;
    juce::TextButton showAllButton;
    std::vector<std::unique_ptr<SourceCardBase>> sourceCards;
    std::vector<std::unique_ptr<RoutePillCard>> routePills;
    ContentEditWatcher contentEditWatcher { *this };
    juce::Uuid hoveredSourceId = juce::Uuid::null();
    juce::Uuid hoveredRouteId = juce::Uuid::null();
    juce::Uuid routeFilterSourceId = juce::Uuid::null();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulationMatrixPanel)
};

} // namespace orvel
