/*
 * Shows a modulation matrix as a scrolling column of source cards followed by route pills, and
 * turns their requests into changes of the matrix. Adding or removing a source or route changes
 * the matrix, calls rebuildContent to make new cards and pills from it, and then tells the owner
 * through report. Hovering and the route filter alter just the view and are not reported. The
 * callbacks hold ids and look things up again when they run, because a rebuild replaces the cards
 * and the matrix may have changed in between.
 */
#include "ui/modulation/ModulationMatrixPanel.h"

#include "composition/modulation/MacroKnobSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "core/control/MidiCCBindingManager.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/lookandfeel/UiHelpers.h"
#include "ui/modulation/SourceCards.h"

#include <algorithm>
#include <map>
#include <utility>

namespace orvel
{

namespace
{
// The add menu shows menuText, while newName becomes the name of the new source: "Step Sequencer"
// adds one called "Step Seq".
struct KindEntry
{
    const char* menuText;
    const char* newName;
};

// The index is the kind number that addSourceOfKind switches on, so a new entry needs a case with
// the same number there.
constexpr KindEntry kindEntries[ModulationMatrixPanel::sourceKindCount] = {
    { "LFO", "LFO" },
    { "Envelope", "Envelope" },
    { "Step Sequencer", "Step Seq" },
    { "Random", "Random" },
    { "Envelope Follower", "Follow" },
    { "Audio Sidechain", "Side" },
    { "Macro Knob", "Macro" },
    { "MIDI", "MIDI" },
    { "Mini-Notation", "MiniNotation" },
    { "OSC", "OSC" },
    { "Automation", "Auto" },
};

const juce::String macroKnobBindingType { "macro_knob" };

/** Whether a node parameter's target ("<node id>:<id>") names a control that the node's plug-in
    offers as a parameter of the same id ("<node id>:plugin:<id>"). The node's own gain and pan
    are the volume stage's, never a plug-in parameter's. */
bool isCoveredByPluginTarget (const ModulationMatrix& matrix, const juce::String& targetId)
{
    // A missing colon gives -1 and an empty node id gives 0; neither can name a node's parameter.
    // For "12:cutoff" the search below is for "12:plugin:cutoff".
    const int colon = targetId.indexOfChar (':');
    if (colon <= 0 || targetId.startsWith ("mod:") || targetId.startsWith ("global:") || targetId.contains (":plugin:"))
        return false;
    const auto parameterId = targetId.substring (colon + 1);
    if (parameterId == "gain" || parameterId == "pan")
        return false;
    return matrix.findTarget (targetId.substring (0, colon) + ":plugin:" + parameterId) != nullptr;
}
} // namespace

ModulationMatrixPanel::ModulationMatrixPanel (ModulationMatrix* matrixToShow)
    : matrix (matrixToShow)
{
    titleLabel.setText ("Modulation", juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (titleLabel);
    addButton.setButtonText ("+ Add");
    addButton.setTooltip ("Add a modulation source");
    addAndMakeVisible (addButton);
    addButton.onClick = [this] { showAddMenu(); };

    addAndMakeVisible (viewport);
    viewport.setScrollBarsShown (true, false);

    content = std::make_unique<juce::Component>();
    // With false the viewport does not delete the content, which the unique_ptr owns.
    viewport.setViewedComponent (content.get(), false);
    // With true the watcher also hears the mouse events of the cards, the pills and everything
    // nested in them.
    content->addMouseListener (&contentEditWatcher, true);

    sourcesLabel.setText ("Sources", juce::dontSendNotification);
    routesLabel.setText ("Routes", juce::dontSendNotification);
    setSectionLabelFonts();
    content->addAndMakeVisible (sourcesLabel);
    content->addAndMakeVisible (routesLabel);

    showAllButton.setButtonText ("Show all");
    showAllButton.setTooltip ("Show the routes of every source");
    showAllButton.onClick = [this]
    {
        routeFilterSourceId = juce::Uuid::null();
        rebuildContent();
    };
    // Added hidden; rebuildContent shows it while a filter is set.
    content->addChildComponent (showAllButton);

    rebuildContent();
}

ModulationMatrixPanel::~ModulationMatrixPanel()
{
    // The watcher and the viewport let go of the content before the pills and cards in it are
    // destroyed.
    content->removeMouseListener (&contentEditWatcher);
    viewport.setViewedComponent (nullptr, false);
    routePills.clear();
    sourceCards.clear();
}

void ModulationMatrixPanel::setSectionLabelFonts()
{
    for (auto* label : { &sourcesLabel, &routesLabel })
    {
        label->setFont (OrvelLookAndFeel::getFont (3, 12.0f));
        label->setColour (juce::Label::textColourId, ThemePalette::getSecondaryTextColour());
    }
}

void ModulationMatrixPanel::lookAndFeelChanged()
{
    // The labels store their font and colour, so both have to be fetched again when the theme
    // changes.
    setSectionLabelFonts();
    repaint();
}

void ModulationMatrixPanel::refresh()
{
    rebuildContent();
}

void ModulationMatrixPanel::report (bool structural)
{
    if (onMatrixChanged)
        onMatrixChanged (structural);
}

void ModulationMatrixPanel::paint (juce::Graphics& g)
{
    g.fillAll (ThemePalette::getModulationPanelBackgroundColour());
}

void ModulationMatrixPanel::resized()
{
    auto inner = getLocalBounds();
    // Leaves a margin of 8 px on each side, and an empty area rather than a negative one in a tiny
    // panel. At a width of 300 the header is 284 wide: 76 for the button, a gap of 6 and 202 for
    // the title.
    inner = inner.withSizeKeepingCentre (juce::jmax (0, inner.getWidth() - 16), juce::jmax (0, inner.getHeight() - 16));
    auto header = inner.removeFromTop (juce::jmin (inner.getHeight(), 28));
    addButton.setBounds (header.removeFromRight (juce::jmin (header.getWidth(), 76)));
    header.removeFromRight (juce::jmin (header.getWidth(), 6));
    titleLabel.setBounds (header);
    inner.removeFromTop (juce::jmin (inner.getHeight(), 8));
    viewport.setBounds (inner);
    layoutContent();
}

void ModulationMatrixPanel::layoutContent()
{
    if (content == nullptr)
        return;
    // There is no horizontal scroll bar, so the content is made just as wide as the viewport can
    // show.
    const int w = viewport.getMaximumVisibleWidth();
    sourcesLabel.setBounds (0, 0, w, 22);

    int y = 26;
    // Two cards of height 100 lie at y = 26 and 132 and leave y at 238. The routes label is then
    // at 246 and the first pill at 272.
    for (auto& card : sourceCards)
    {
        const int h = card->getCardHeight();
        card->setBounds (0, y, w, h);
        y += h + 6;
    }

    int labelWidth = w;
    if (showAllButton.isVisible())
    {
        const int bw = juce::jmin (w, 90);
        showAllButton.setBounds (w - bw, y + 10, bw, 18);
        // The inner limit keeps the width from going negative: w = 300 leaves 206 for the label,
        // and w = 60 leaves 0.
        labelWidth = w - bw - juce::jmin (w - bw, 4);
    }
    routesLabel.setBounds (0, y + 8, labelWidth, 22);

    y += 34;
    const auto routes = matrix != nullptr ? matrix->getRoutes() : std::vector<ModulationMatrix::Route> {};
    juce::Uuid previousSource = juce::Uuid::null();
    bool first = true;
    for (auto& pill : routePills)
    {
        // A pill knows just its route's id, so the source is looked up here; it stays null if the
        // route is no longer in the matrix.
        juce::Uuid sourceId = juce::Uuid::null();
        for (const auto& route : routes)
            if (route.id == pill->getRouteId())
                sourceId = route.sourceId;
        // Runs of routes from one source are set apart by 4 more pixels.
        if (! first && sourceId != previousSource && ! previousSource.isNull())
            y += 4;
        pill->setBounds (0, y, w, 44);
        y += 48;
        previousSource = sourceId;
        first = false;
    }
    // The viewport takes its scrolling range from this size.
    content->setSize (w, y + 8);
}

// Throws away the cards and pills and makes new ones from the matrix. It may be called from inside
// a card's or pill's own callback, because retireCards delays their deletion.
void ModulationMatrixPanel::rebuildContent()
{
    if (matrix == nullptr || content == nullptr)
        return;

    retireCards (std::move (sourceCards), std::move (routePills));
    sourceCards.clear();
    routePills.clear();

    for (int i = 0; i < matrix->getNumSources(); ++i)
    {
        auto card = createSourceCard (matrix->getSource (i), matrix, deps);
        // A source without a card is skipped, so positions in sourceCards need not match those in
        // the matrix.
        if (card == nullptr)
            continue;
        wireCard (*card);
        content->addAndMakeVisible (*card);
        sourceCards.push_back (std::move (card));
    }

    for (const auto& route : matrix->getRoutes())
    {
        if (! routeFilterSourceId.isNull() && route.sourceId != routeFilterSourceId)
            continue;
        auto pill = std::make_unique<RoutePillCard> (route.id, matrix);
        wirePill (*pill);
        content->addAndMakeVisible (*pill);
        routePills.push_back (std::move (pill));
    }

    // This comes before the layout, which narrows the routes label when the button is visible.
    // Dimming follows so that the new cards and pills take on the current focus.
    showAllButton.setVisible (! routeFilterSourceId.isNull());
    layoutContent();
    updateFocusDimming();
    reconnectMacroCCBindings();
}

void ModulationMatrixPanel::wireCard (SourceCardBase& card)
{
    const auto id = card.getSource() != nullptr ? card.getSource()->id : juce::Uuid::null();
    // The pointer is captured by a callback that the card itself holds, so it is valid whenever
    // the card calls it.
    auto* attach = &card;
    card.onRemoveRequested = [this, id]
    {
        if (matrix != nullptr)
            matrix->removeSource (id);
        // A filter left on the removed source would hide the routes of the others.
        if (routeFilterSourceId == id)
            routeFilterSourceId = juce::Uuid::null();
        // The card whose callback is running is retired here, not deleted, so the captured panel
        // and id can still be used afterwards.
        rebuildContent();
        report (true);
    };
    card.onShowRoutesRequested = [this, id]
    {
        routeFilterSourceId = id;
        rebuildContent();
    };
    card.onHoverChanged = [this, id] (bool isHovered)
    {
        hoveredSourceId = isHovered ? id : juce::Uuid::null();
        updateFocusDimming();
    };
    card.onSourceEdited = [this]
    {
        rebuildContent();
        report (false);
    };
    card.onAddRouteRequested = [this, id, attach] { showTargetMenuForSource (id, attach); };
    // Through the panel, which outlives the cards it rebuilds: a window a card opened reports its
    // edits while the panel exists.
    card.setEditReporter ([safe = juce::Component::SafePointer<ModulationMatrixPanel> (this)] (bool committed)
    {
        if (auto* panel = safe.getComponent())
            panel->report (committed);
    });
}

void ModulationMatrixPanel::wirePill (RoutePillCard& pill)
{
    const auto id = pill.getRouteId();
    pill.onRemoveRequested = [this, id]
    {
        if (matrix != nullptr)
            matrix->removeRoute (id);
        rebuildContent();
        report (true);
    };
    pill.onHoverChanged = [this, id] (bool isHovered)
    {
        hoveredRouteId = isHovered ? id : juce::Uuid::null();
        updateFocusDimming();
    };
    // An edit leaves the set of pills as it is, so there is no rebuild, and the pill being edited
    // stays in place.
    pill.onRouteEdited = [this]
    {
        updateFocusDimming();
        report (false);
    };
}

// Takes ownership of the cards and pills, detaches them from the content and deletes them in a
// later message.
void ModulationMatrixPanel::retireCards (std::vector<std::unique_ptr<SourceCardBase>> cards,
                                         std::vector<std::unique_ptr<RoutePillCard>> pills)
{
    if (cards.empty() && pills.empty())
        return;
    for (auto& card : cards)
        content->removeChildComponent (card.get());
    for (auto& pill : pills)
        content->removeChildComponent (pill.get());

    // A card or pill may have asked for this rebuild from inside its own callback: it is off
    // screen now and goes once that callback has returned.
    struct Retired
    {
        std::vector<std::unique_ptr<SourceCardBase>> cards;
        std::vector<std::unique_ptr<RoutePillCard>> pills;
    };
    // The posted function must be copyable and a vector of unique_ptr is not, so a shared_ptr
    // carries them. It captures nothing of the panel, which may be gone by the time it runs.
    auto holder = std::make_shared<Retired> (Retired { std::move (cards), std::move (pills) });
    juce::MessageManager::callAsync ([holder]() mutable { holder.reset(); });
}

void ModulationMatrixPanel::updateFocusDimming()
{
    // A hovered card takes precedence; a hovered pill otherwise puts the focus on its route's
    // source. With neither, everything is shown undimmed.
    auto focus = hoveredSourceId;
    if (focus.isNull() && ! hoveredRouteId.isNull() && matrix != nullptr)
        if (const auto route = matrix->findRoute (hoveredRouteId))
            focus = route->sourceId;

    if (focus.isNull())
    {
        for (auto& card : sourceCards)
            card->setDimmed (false);
        for (auto& pill : routePills)
            pill->setDimmed (false);
        return;
    }

    // A card without a source cannot match the focus and is dimmed, as is a pill whose route is
    // not found.
    for (auto& card : sourceCards)
        card->setDimmed (card->getSource() == nullptr || card->getSource()->id != focus);
    for (auto& pill : routePills)
    {
        const auto route = matrix != nullptr ? matrix->findRoute (pill->getRouteId()) : std::nullopt;
        pill->setDimmed (! route.has_value() || route->sourceId != focus);
    }
}

juce::String ModulationMatrixPanel::getAddMenuText (int kind)
{
    return kind >= 0 && kind < sourceKindCount ? juce::String (kindEntries[kind].menuText) : juce::String();
}

juce::String ModulationMatrixPanel::getNewSourceName (int kind)
{
    return kind >= 0 && kind < sourceKindCount ? juce::String (kindEntries[kind].newName) : juce::String();
}

juce::PopupMenu ModulationMatrixPanel::buildAddMenu()
{
    juce::PopupMenu menu;
    // The items run after this function has returned, when the panel may no longer exist.
    const juce::Component::SafePointer<ModulationMatrixPanel> safeThis (this);
    for (int kind = 0; kind < sourceKindCount; ++kind)
        menu.addItem (getAddMenuText (kind), [safeThis, kind]
                      {
                          if (auto* panel = safeThis.getComponent())
                              panel->addSourceOfKind (kind);
                      });
    // The owner's own items come after the built-in kinds.
    if (extendAddMenu)
        extendAddMenu (menu, addButton);
    return menu;
}

void ModulationMatrixPanel::showAddMenu()
{
    buildAddMenu().showMenuAsync (menuOptionsFor (addButton));
}

void ModulationMatrixPanel::addSourceOfKind (int kind)
{
    if (matrix == nullptr)
        return;
    const auto name = getNewSourceName (kind);
    // The numbers are positions in kindEntries; the two must be kept in step.
    switch (kind)
    {
        case 0: matrix->addLFOSource (name); break;
        case 1: matrix->addEnvelopeSource (name); break;
        case 2: matrix->addStepSequencerSource (name, 8); break;
        case 3: matrix->addRandomSource (name); break;
        case 4: matrix->addEnvelopeFollowerSource (name); break;
        case 5: matrix->addAudioSidechainSource (name); break;
        case 6: matrix->addMacroKnobSource (name); break;
        case 7: matrix->addMidiSource (name); break;
        case 8: matrix->addMiniNotationSource (name); break;
        case 9: matrix->addOscSource (name); break;
        case 10: matrix->addAutomationSource (name); break;
        default: break;
    }
    rebuildContent();
    report (true);
}

// Builds the menu together with the list that decodes it: item id n stands for targetIds[n - 1].
// Each numbered item must therefore add its target in the same step, or later choices would route
// to the wrong target.
ModulationMatrixPanel::TargetMenu ModulationMatrixPanel::buildTargetMenu() const
{
    TargetMenu result;
    if (matrix == nullptr)
        return result;

    // Group name -> (label, target id); the map orders the groups by name.
    std::map<juce::String, std::vector<std::pair<juce::String, juce::String>>> groups;
    for (const auto& targetId : matrix->getTargetIds())
    {
        // One entry per control: a node parameter that the node's plug-in has too is offered
        // as the plug-in's parameter; a route saved to either form keeps working.
        if (isCoveredByPluginTarget (*matrix, targetId))
            continue;
        const auto* target = matrix->findTarget (targetId);
        const auto name = target != nullptr ? target->displayName : targetId;
        // The first colon splits group from label: "A:B:C" goes into group "A" as "B:C". A name
        // without a colon goes under "Other".
        const int colon = name.indexOfChar (':');
        if (colon < 0)
            groups["Other"].emplace_back (name, targetId);
        else
            groups[name.substring (0, colon)].emplace_back (name.substring (colon + 1), targetId);
    }

    if (groups.empty())
    {
        // The item is disabled and targetIds stays empty, so it cannot lead to a route.
        result.menu.addItem (-1, "(no parameters available)", false);
        return result;
    }

    int itemId = 1;
    for (auto& [group, entries] : groups)
    {
        // Sorting comes before the numbering below, so ids follow the order shown. Entries with
        // equal labels keep the matrix's order.
        std::stable_sort (entries.begin(), entries.end(),
                          [] (const auto& a, const auto& b) { return a.first.compare (b.first) < 0; });
        // A group of one becomes a plain item such as "Synth: Cutoff" instead of a submenu with a
        // single line.
        if (entries.size() == 1)
        {
            result.menu.addItem (itemId++, group + ": " + entries.front().first);
            result.targetIds.add (entries.front().second);
            continue;
        }
        juce::PopupMenu sub;
        for (const auto& [label, targetId] : entries)
        {
            sub.addItem (itemId++, label);
            result.targetIds.add (targetId);
        }
        result.menu.addSubMenu (group, sub);
    }
    return result;
}

void ModulationMatrixPanel::applyTargetMenuResult (const juce::Uuid& sourceId, const juce::StringArray& targetIds, int result)
{
    // A dismissed menu gives 0. The upper limit keeps result - 1 inside the list.
    if (matrix == nullptr || result < 1 || result > targetIds.size())
        return;
    // Refused (no change) when the source or target has gone while the menu was open.
    matrix->addRoute (sourceId, targetIds[result - 1], 1.0f);
    rebuildContent();
    report (true);
}

void ModulationMatrixPanel::showTargetMenuForSource (const juce::Uuid& sourceId, juce::Component* attachTo)
{
    if (matrix == nullptr)
        return;
    auto targetMenu = buildTargetMenu();
    const auto options = attachTo != nullptr ? menuOptionsFor (*attachTo) : juce::PopupMenu::Options();
    // The ids are copied into the callback because targetMenu ends with this function. The choice
    // is thus decoded with the list the menu was built from, even if the matrix's targets change
    // meanwhile.
    targetMenu.menu.showMenuAsync (options,
                                   [safeThis = juce::Component::SafePointer<ModulationMatrixPanel> (this), sourceId,
                                    ids = targetMenu.targetIds] (int result)
                                   {
                                       if (auto* panel = safeThis.getComponent())
                                           panel->applyTargetMenuResult (sourceId, ids, result);
                                   });
}

// Gives the controller bindings that name a macro knob a function that sets it. It runs on every
// rebuild, so sources that have just been added or loaded are picked up.
void ModulationMatrixPanel::reconnectMacroCCBindings()
{
    // Calling an empty std::function throws, so the getter is tested before it is used.
    if (! deps.getMidiCCBindingManager || matrix == nullptr)
        return;
    auto* manager = deps.getMidiCCBindingManager();
    if (manager == nullptr)
        return;

    for (auto& binding : manager->getBindings())
    {
        if (binding.targetType != macroKnobBindingType)
            continue;
        const juce::Uuid id (binding.targetId);
        // If the id names no macro knob, the binding keeps the function it had.
        if (dynamic_cast<MacroKnobSource*> (matrix->findSource (id)) == nullptr)
            continue;
        // Looked up on every call: the source may have been replaced by an undo or a load since.
        binding.apply = [m = matrix, id] (float value)
        {
            if (auto* macro = dynamic_cast<MacroKnobSource*> (m->findSource (id)))
                macro->setKnobValue (juce::jlimit (0.0f, 1.0f, value));
        };
    }
}

// Runs on each mouse release within the content, whether or not anything changed. Edits reported
// with false during a drag are thus followed by a report with true when the button is let go.
void ModulationMatrixPanel::ContentEditWatcher::mouseUp (const juce::MouseEvent&)
{
    panel.report (true);
}

} // namespace orvel
