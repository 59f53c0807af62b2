#include "composition/modulation/LFOSource.h"
#include "composition/modulation/MacroKnobSource.h"
#include "composition/modulation/ModTarget.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/modulation/StepSequencerSource.h"
#include "core/control/MidiCCBindingManager.h"
#include "audio/OwnPluginTypes.h"
#include "composition/nodes/PluginNode.h"
#include "core/project/ProjectTestSupport.h"
#include "engine/plugins/PluginManager.h"
#include "support/SyntheticInput.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/modulation/ModulationMatrixPanel.h"
#include "ui/modulation/PopupMenuTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace orvel::test::modulationMatrixPanelTest
{

/** A panel 400 x 900 over a matrix with a few targets; its edit reports are recorded. */
struct PanelFixture
{
    PanelFixture()
    {
        tolerateXErrors();
        for (auto [id, name] : { std::pair ("n1:cutoff", "Synth:Cutoff"), std::pair ("n1:res", "Synth:Resonance"),
                                 std::pair ("n2:gain", "Drums:Gain"), std::pair ("x:free", "Free") })
            matrix.registerTarget (std::make_shared<ModTarget> (id, name, 0.0f, 1.0f, 0.5f));
        panel = std::make_unique<ModulationMatrixPanel> (&matrix);
        panel->onMatrixChanged = [this] (bool structural) { reports.push_back (structural); };
        panel->setBounds (0, 0, 400, 900);
    }

    ~PanelFixture()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        if (panel != nullptr && panel->isOnDesktop())
            panel->removeFromDesktop();
        panel.reset();
        pumpUiMessages (10);   // the retired cards and pills go
    }

    void show()
    {
        panel->addToDesktop (0);
        panel->setVisible (true);
    }

    ModulationMatrix matrix;
    std::unique_ptr<ModulationMatrixPanel> panel;
    std::vector<bool> reports;
};

TEST (ModulationMatrixPanel, EmptyMatrixLayout)
{
    PanelFixture f;
    auto& p = *f.panel;
    EXPECT_EQ (p.getTitleLabel().getText(), "Modulation");
    // 8 px margins, a 28 px header with "+ Add" 76 wide at its right end, an 8 px gap.
    EXPECT_EQ (p.getAddButton().getBounds(), juce::Rectangle<int> (316, 8, 76, 28));
    EXPECT_EQ (p.getTitleLabel().getBounds(), juce::Rectangle<int> (8, 8, 302, 28));
    EXPECT_EQ (p.getViewport().getBounds(), juce::Rectangle<int> (8, 44, 384, 848));

    EXPECT_EQ (p.getSourcesLabel().getY(), 0);
    EXPECT_EQ (p.getRoutesLabel().getY(), 34);
    EXPECT_EQ (p.getContent().getHeight(), 68);
    EXPECT_FALSE (p.getShowAllButton().isVisible());
    EXPECT_TRUE (p.getSourceCards().empty());
    EXPECT_TRUE (p.getRoutePills().empty());

    // Without a matrix: the header and empty sections, and menus that do nothing.
    ModulationMatrixPanel none (nullptr);
    none.setBounds (0, 0, 400, 600);
    EXPECT_EQ (none.buildTargetMenu().menu.getNumItems(), 0);
    none.applyTargetMenuResult (juce::Uuid(), { "x" }, 1);
}

TEST (ModulationMatrixPanel, RunsOfOneSourceAreSetApart)
{
    struct Case
    {
        const char* order;   // the source of each route, in route order
        int gaps[2];         // the extra pixels before the second and third pill
    };
    const Case cases[] = { { "ABA", { 4, 4 } }, { "AAB", { 0, 4 } }, { "AAA", { 0, 0 } } };
    for (const auto& c : cases)
    {
        PanelFixture f;
        auto* a = f.matrix.addLFOSource ("A");
        auto* b = f.matrix.addLFOSource ("B");
        for (const char* s = c.order; *s != 0; ++s)
            f.matrix.addRoute ((*s == 'A' ? a : b)->id, "n1:cutoff", 1.0f);
        f.panel->refresh();
        const auto& pills = f.panel->getRoutePills();
        ASSERT_EQ (pills.size(), 3u);
        const int firstY = f.panel->getRoutesLabel().getY() + 26;
        EXPECT_EQ (pills[0]->getY(), firstY) << c.order;
        EXPECT_EQ (pills[1]->getY() - pills[0]->getY(), 48 + c.gaps[0]) << c.order;
        EXPECT_EQ (pills[2]->getY() - pills[1]->getY(), 48 + c.gaps[1]) << c.order;
        EXPECT_EQ (pills[0]->getHeight(), 44);
        EXPECT_EQ (f.panel->getContent().getHeight(), pills[2]->getBottom() + 4 + 8);
        // Cards stack from y 26 with 6 px between them.
        const auto& cards = f.panel->getSourceCards();
        ASSERT_EQ (cards.size(), 2u);
        EXPECT_EQ (cards[0]->getY(), 26);
        EXPECT_EQ (cards[1]->getY(), cards[0]->getBottom() + 6);
        EXPECT_EQ (f.panel->getRoutesLabel().getY(), cards[1]->getBottom() + 6 + 8);
    }
}

/** (text, enabled, submenu item texts) of each top-level item. */
struct ItemView
{
    juce::String text;
    bool enabled;
    juce::StringArray sub;
    bool operator== (const ItemView& o) const { return text == o.text && enabled == o.enabled && sub == o.sub; }
};

std::ostream& operator<< (std::ostream& os, const ItemView& v)
{
    return os << v.text << (v.enabled ? "" : " (disabled)") << " [" << v.sub.joinIntoString (", ") << "]";
}

std::vector<ItemView> view (const juce::PopupMenu& menu)
{
    std::vector<ItemView> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            continue;
        ItemView v { item.text, item.isEnabled, {} };
        if (item.subMenu != nullptr)
            for (juce::PopupMenu::MenuItemIterator sub (*item.subMenu); sub.next();)
                v.sub.add (sub.getItem().text);
        items.push_back (v);
    }
    return items;
}

TEST (ModulationMatrixPanel, TargetMenuGroupsSortsAndNumbersTargets)
{
    PanelFixture f;
    auto* lfo = f.matrix.addLFOSource ("LFO");
    f.matrix.removeSource (lfo->id);   // its own "mod:" targets go with it
    const auto menu = f.panel->buildTargetMenu();
    // Groups by name; one-target groups as "Group: label"; labels sorted within a group.
    const std::vector<ItemView> expected { { "Drums: Gain", true, {} },
                                           { "Other: Free", true, {} },
                                           { "Synth", true, { "Cutoff", "Resonance" } } };
    EXPECT_EQ (view (menu.menu), expected);
    EXPECT_EQ (menu.targetIds, juce::StringArray ({ "n2:gain", "x:free", "n1:cutoff", "n1:res" }));

    ModulationMatrix empty;
    ModulationMatrixPanel bare (&empty);
    const std::vector<ItemView> nothing { { "(no parameters available)", false, {} } };
    EXPECT_EQ (view (bare.buildTargetMenu().menu), nothing);
    EXPECT_TRUE (bare.buildTargetMenu().targetIds.isEmpty());
}

TEST (ModulationMatrixPanel, TheRouteMenuListsEachControlOfABuiltInInstrumentOnce)
{
    tolerateXErrors();
    ProjectEngine env;
    registerOwnPluginTypes (env.engine.getPluginManager());
    OrvelProject project (env.engine);
    for (const char* id : { "tidwel", "lorvas", "quarro" })
        ASSERT_NE (project.loadInternalPluginAsNode (id), nullptr) << id;
    auto* tidwel = dynamic_cast<PluginNode*> (project.getNodes().front().get());
    ASSERT_NE (tidwel, nullptr);

    ModulationMatrixPanel panel (&project.getModulationMatrix());
    const auto menu = panel.buildTargetMenu();

    // (group, label) of every entry: a group of one is "group: label" at the top level.
    std::map<juce::String, int> entries;
    int tidwelEntries = 0;
    for (const auto& item : view (menu.menu))
    {
        if (item.sub.isEmpty())
        {
            ++entries[item.text];
            continue;
        }
        for (const auto& label : item.sub)
            ++entries[item.text + ": " + label];
        if (item.text == tidwel->name)
            tidwelEntries = item.sub.size();
    }
    for (const auto& [entry, count] : entries)
        EXPECT_EQ (count, 1) << "listed " << count << " times: " << entry;
    EXPECT_EQ ((int) entries.size(), menu.targetIds.size());

    // Tidwel: its sixteen plug-in parameters, the node's gain and pan and the five settings it
    // modulates without a plug-in parameter (the amplitude envelope and the reverb size).
    EXPECT_EQ (tidwelEntries, 16 + 2 + 5);
    EXPECT_TRUE (menu.targetIds.contains (tidwel->getIdText() + ":plugin:filterFreq"));
    EXPECT_FALSE (menu.targetIds.contains (tidwel->getIdText() + ":filterFreq"));
    EXPECT_TRUE (menu.targetIds.contains (tidwel->getIdText() + ":ampRelease"));
    EXPECT_TRUE (menu.targetIds.contains (tidwel->getIdText() + ":gain"));
    // A route saved to the node's own form keeps its target.
    EXPECT_NE (project.getModulationMatrix().findTarget (tidwel->getIdText() + ":filterFreq"), nullptr);
}

TEST (ModulationMatrixPanel, TargetMenuResultsAddOneRouteOrNothing)
{
    PanelFixture f;
    auto* lfo = f.matrix.addLFOSource ("LFO");
    f.panel->refresh();
    const auto menu = f.panel->buildTargetMenu();
    const auto cutoff = menu.targetIds.indexOf ("n1:cutoff") + 1;
    ASSERT_GT (cutoff, 0);

    for (int dismissed : { 0, -1, menu.targetIds.size() + 1 })
        f.panel->applyTargetMenuResult (lfo->id, menu.targetIds, dismissed);
    EXPECT_TRUE (f.matrix.getRoutes().empty());
    EXPECT_TRUE (f.reports.empty()) << "dismissing reports nothing";

    f.panel->applyTargetMenuResult (lfo->id, menu.targetIds, cutoff);
    ASSERT_EQ (f.matrix.getRoutes().size(), 1u);
    EXPECT_EQ (f.matrix.getRoutes()[0].targetId, "n1:cutoff");
    EXPECT_FLOAT_EQ (f.matrix.getRoutes()[0].depth, 1.0f);
    EXPECT_EQ (f.panel->getRoutePills().size(), 1u);
    EXPECT_EQ (f.reports, std::vector<bool> ({ true }));

    // The source went while the menu was open (an undo, say): refused, still rebuilt and reported.
    const auto staleId = lfo->id;
    f.matrix.removeSource (staleId);
    f.panel->applyTargetMenuResult (staleId, menu.targetIds, cutoff);
    EXPECT_TRUE (f.matrix.getRoutes().empty());
    EXPECT_TRUE (f.panel->getRoutePills().empty());
    EXPECT_EQ (f.reports, std::vector<bool> ({ true, true }));
}

TEST (ModulationMatrixPanel, AddMenuMakesEachKindWithItsName)
{
    PanelFixture f;
    juce::Component* anchor = nullptr;
    f.panel->extendAddMenu = [&anchor] (juce::PopupMenu& menu, juce::Component& c)
    {
        anchor = &c;
        menu.addItem ("Extra", [] {});
    };
    const auto menu = f.panel->buildAddMenu();
    EXPECT_EQ (anchor, &f.panel->getAddButton());

    juce::StringArray texts;
    int kind = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        texts.add (item.text);
        if (kind >= ModulationMatrixPanel::sourceKindCount)
            continue;
        EXPECT_TRUE (item.isEnabled);
        EXPECT_FALSE (item.isTicked);
        item.action();
        ASSERT_EQ (f.matrix.getNumSources(), kind + 1) << item.text;
        EXPECT_EQ (f.matrix.getSource (kind)->getKind(), kind);
        EXPECT_EQ (f.matrix.getSource (kind)->name, ModulationMatrixPanel::getNewSourceName (kind));
        ++kind;
    }
    EXPECT_EQ (texts, juce::StringArray ({ "LFO", "Envelope", "Step Sequencer", "Random", "Envelope Follower", "Audio Sidechain",
                                           "Macro Knob", "MIDI", "Mini-Notation", "OSC", "Automation", "Extra" }));
    auto* steps = dynamic_cast<StepSequencerSource*> (f.matrix.getSource (2));
    ASSERT_NE (steps, nullptr);
    EXPECT_EQ (steps->name, "Step Seq");
    EXPECT_EQ (steps->getNumSteps(), 8);
    EXPECT_EQ (f.panel->getSourceCards().size(), 11u);
    EXPECT_EQ (f.reports, std::vector<bool> (11, true));
}

TEST (ModulationMatrixPanel, FilteringByASourceAndShowingAllAgain)
{
    ASSERT_TRUE (displayAvailable());
    PanelFixture f;
    auto* a = f.matrix.addLFOSource ("A");
    auto* b = f.matrix.addLFOSource ("B");
    auto* c = f.matrix.addLFOSource ("C");
    const auto aId = a->id, bId = b->id, cId = c->id;
    f.matrix.addRoute (aId, "n1:cutoff", 1.0f);
    f.matrix.addRoute (bId, "n1:res", 1.0f);
    f.matrix.addRoute (cId, "n2:gain", 1.0f);
    f.panel->refresh();
    f.show();
    pumpUiMessages (20);
    ASSERT_EQ (f.panel->getSourceCards().size(), 3u);

    const auto cardOf = [&f] (const juce::Uuid& id) -> SourceCardBase*
    {
        for (const auto& card : f.panel->getSourceCards())
            if (card->getSource() != nullptr && card->getSource()->id == id)
                return card.get();
        return nullptr;
    };
    // A click as a user makes it; a control that retires its row waits for the retirement.
    const auto click = [] (juce::Component& control)
    {
        startNewClickSequence();
        EXPECT_TRUE (control.isShowing());
        EXPECT_TRUE (clickComponent (control));
        pumpUiMessages (20);
    };

    // A card's route badge shows only its routes; "Show all" shows every route again.
    ASSERT_NE (cardOf (aId), nullptr);
    ASSERT_TRUE (cardOf (aId)->getRouteBadge().isVisible());
    click (cardOf (aId)->getRouteBadge());
    EXPECT_EQ (f.panel->getRouteFilterSourceId(), aId);
    ASSERT_EQ (f.panel->getRoutePills().size(), 1u);
    EXPECT_TRUE (f.panel->getShowAllButton().isVisible());
    click (f.panel->getShowAllButton());
    EXPECT_TRUE (f.panel->getRouteFilterSourceId().isNull());
    EXPECT_EQ (f.panel->getRoutePills().size(), 3u);
    EXPECT_FALSE (f.panel->getShowAllButton().isVisible());

    // The filtered source loses its only route: "Routes" with "Show all" and no pills; the label
    // leaves it room.
    click (cardOf (aId)->getRouteBadge());
    ASSERT_EQ (f.panel->getRoutePills().size(), 1u);
    click (f.panel->getRoutePills()[0]->getRemoveButton());
    EXPECT_EQ (f.panel->getRouteFilterSourceId(), aId);
    EXPECT_TRUE (f.panel->getRoutePills().empty());
    const auto& showAll = f.panel->getShowAllButton();
    EXPECT_TRUE (showAll.isVisible());
    EXPECT_EQ (showAll.getWidth(), 90);
    EXPECT_EQ (showAll.getRight(), f.panel->getContent().getWidth());
    EXPECT_EQ (f.panel->getRoutesLabel().getRight(), showAll.getX() - 4);

    // Removing another source keeps the filter; removing the filtered one clears it.
    ASSERT_NE (cardOf (bId), nullptr);
    click (cardOf (bId)->getRemoveButton());
    EXPECT_EQ (f.panel->getRouteFilterSourceId(), aId);
    EXPECT_TRUE (f.panel->getRoutePills().empty());
    EXPECT_TRUE (f.panel->getShowAllButton().isVisible());
    ASSERT_NE (cardOf (aId), nullptr);
    click (cardOf (aId)->getRemoveButton());
    EXPECT_TRUE (f.panel->getRouteFilterSourceId().isNull());
    EXPECT_FALSE (f.panel->getShowAllButton().isVisible());
    ASSERT_EQ (f.panel->getRoutePills().size(), 1u);
    EXPECT_EQ (f.matrix.getRoutes()[0].sourceId, cId);
    EXPECT_EQ (f.panel->getSourceCards().size(), 1u);
    // The release on "Show all" ends a gesture in the content; the three removals report
    // themselves (their buttons have left the content by the time they are released).
    EXPECT_EQ (f.reports, std::vector<bool> ({ true, true, true, true }));
}

TEST (ModulationMatrixPanel, RemoveButtonsDeleteOnlyAfterTheirCallbackReturns)
{
    ASSERT_TRUE (displayAvailable());
    PanelFixture f;
    auto* a = f.matrix.addLFOSource ("A");
    auto* b = f.matrix.addLFOSource ("B");
    f.matrix.addRoute (a->id, "n1:cutoff", 1.0f);
    f.matrix.addRoute (b->id, "n1:res", 1.0f);
    f.panel->refresh();
    f.show();
    pumpUiMessages (20);

    // A pill's remove button: the pill is off screen at once and alive until the next message.
    juce::Component::SafePointer<juce::Component> pill (f.panel->getRoutePills()[0].get());
    ASSERT_TRUE (clickComponent (f.panel->getRoutePills()[0]->getRemoveButton()));
    EXPECT_NE (pill, nullptr) << "deleted inside its own callback";
    EXPECT_EQ (pill->getParentComponent(), nullptr);
    EXPECT_EQ (f.matrix.getRoutes().size(), 1u);
    ASSERT_EQ (f.panel->getRoutePills().size(), 1u);
    EXPECT_TRUE (f.panel->getRoutePills()[0]->isVisible());
    EXPECT_TRUE (waitUntilDeleted (pill));

    // A card's remove button: the same, and its routes go with it.
    juce::Component::SafePointer<juce::Component> card (f.panel->getSourceCards()[1].get());
    ASSERT_TRUE (clickComponent (f.panel->getSourceCards()[1]->getRemoveButton()));
    EXPECT_NE (card, nullptr);
    EXPECT_EQ (card->getParentComponent(), nullptr);
    EXPECT_EQ (f.panel->getSourceCards().size(), 1u);
    EXPECT_TRUE (f.panel->getRoutePills().empty());
    EXPECT_TRUE (waitUntilDeleted (card));
    EXPECT_EQ (f.matrix.getNumSources(), 1);
}

TEST (ModulationMatrixPanel, HoverDimsWhatBelongsToOtherSources)
{
    ASSERT_TRUE (displayAvailable());
    PanelFixture f;
    auto* a = f.matrix.addLFOSource ("A");
    auto* b = f.matrix.addLFOSource ("B");
    f.matrix.addRoute (a->id, "n1:cutoff", 1.0f);
    f.matrix.addRoute (b->id, "n1:res", 1.0f);
    f.panel->refresh();
    f.show();
    pumpUiMessages (20);
    const auto& cards = f.panel->getSourceCards();
    const auto& pills = f.panel->getRoutePills();

    const auto dimmed = [&]
    {
        juce::String s;
        for (auto& c : cards)
            s << (c->isDimmed() ? "d" : "-");
        s << "|";
        for (auto& p : pills)
            s << (p->isDimmed() ? "d" : "-");
        return s;
    };
    // Wherever the display's pointer happens to sit when the window appears, the test starts with
    // the pointer off every row.
    sendMouseEvent (*f.panel, { 200.0f, 4.0f }, {});
    EXPECT_EQ (dimmed(), "--|--");

    // Onto card A (onto its body, a child), then onto B's pill, then out of the panel.
    const auto onA = cards[0]->getLocalBounds().getCentre().toFloat();
    sendMouseEvent (*cards[0], onA, {});
    EXPECT_EQ (dimmed(), "-d|-d");
    sendMouseEvent (*cards[0], onA + juce::Point<float> (30.0f, 0.0f), {});
    EXPECT_EQ (dimmed(), "-d|-d");
    sendMouseEvent (*pills[1], { 60.0f, 22.0f }, {});
    EXPECT_EQ (dimmed(), "d-|d-");
    sendMouseEvent (*f.panel, { 200.0f, 4.0f }, {});
    EXPECT_EQ (dimmed(), "--|--");
    EXPECT_TRUE (f.reports.empty());
}

TEST (ModulationMatrixPanel, MouseUpsReportStructuralAndDepthStepsReportValues)
{
    ASSERT_TRUE (displayAvailable());
    PanelFixture f;
    auto* a = f.matrix.addLFOSource ("A");
    const auto routeId = f.matrix.addRoute (a->id, "n1:cutoff", 0.0f);
    f.panel->refresh();
    f.show();
    pumpUiMessages (20);

    // A press and release on a card control that changes nothing: one structural report.
    auto& name = f.panel->getSourceCards()[0]->getNameLabel();
    const auto at = name.getLocalBounds().getCentre().toFloat();
    sendMouseEvent (name, at, {});
    sendMouseEvent (name, at, juce::ModifierKeys::leftButtonModifier);
    sendMouseEvent (name, at, {});
    EXPECT_EQ (f.reports, std::vector<bool> ({ true }));

    // Dragging the depth arc up 8 px in 4 steps and back to the last step: one value report per
    // changed step, then the release.
    f.reports.clear();
    startNewClickSequence();
    auto& arc = f.panel->getRoutePills()[0]->getDepthArc();
    const auto centre = arc.getLocalBounds().getCentre().toFloat();
    sendMouseEvent (arc, centre, {});
    sendMouseEvent (arc, centre, juce::ModifierKeys::leftButtonModifier);
    for (float dy : { 2.0f, 4.0f, 6.0f, 8.0f, 8.0f })
        sendMouseEvent (arc, centre - juce::Point<float> (0.0f, dy), juce::ModifierKeys::leftButtonModifier);
    sendMouseEvent (arc, centre - juce::Point<float> (0.0f, 8.0f), {});
    EXPECT_EQ (f.reports, std::vector<bool> ({ false, false, false, false, true }));
    EXPECT_NEAR (f.matrix.findRoute (routeId)->depth, 0.1f, 1e-4f);
    EXPECT_FLOAT_EQ (arc.getValue(), f.matrix.findRoute (routeId)->depth);
}

TEST (ModulationMatrixPanel, MacroBindingsAreReattachedByIdOnly)
{
    PanelFixture f;
    MidiCCBindingManager manager;
    f.panel->deps.getMidiCCBindingManager = [&manager] { return &manager; };
    auto* macro = f.matrix.addMacroKnobSource ("Macro");
    auto* lfo = f.matrix.addLFOSource ("LFO");

    int otherCalls = 0, goneCalls = 0, lfoCalls = 0;
    const auto binding = [] (const juce::String& type, const juce::String& id, int cc, std::function<void (float)> apply)
    {
        MidiCCBinding b;
        b.ccNumber = cc;
        b.targetType = type;
        b.targetId = id;
        b.apply = std::move (apply);
        return b;
    };
    manager.addBinding (binding ("macro_knob", macro->id.toString(), 1, {}));
    manager.addBinding (binding ("mixer_volume", macro->id.toString(), 2, [&] (float) { ++otherCalls; }));
    manager.addBinding (binding ("macro_knob", juce::Uuid().toString(), 3, [&] (float) { ++goneCalls; }));
    manager.addBinding (binding ("macro_knob", lfo->id.toString(), 4, [&] (float) { ++lfoCalls; }));
    manager.addBinding (binding ("macro_knob", "not an id", 5, [&] (float) { ++goneCalls; }));

    f.panel->reconnectMacroCCBindings();
    const struct
    {
        int cc, value;
    } moves[] = { { 1, 127 }, { 2, 0 }, { 3, 0 }, { 4, 0 }, { 5, 0 } };
    for (const auto& m : moves)
        manager.handleController (m.cc, m.value, 1);
    EXPECT_FLOAT_EQ (macro->getKnobValue(), 1.0f);
    EXPECT_EQ (otherCalls, 1);
    EXPECT_EQ (goneCalls, 2) << "a binding whose source is gone keeps its callback";
    EXPECT_EQ (lfoCalls, 1);

    // The callback finds the source by id each time: once it is gone it does nothing.
    manager.handleController (1, 0, 1);
    EXPECT_FLOAT_EQ (macro->getKnobValue(), 0.0f);
    f.matrix.removeSource (macro->id);
    EXPECT_TRUE (manager.handleController (1, 64, 1)) << "the binding stays, and touches no deleted source";
    EXPECT_EQ (f.matrix.getNumSources(), 1);
}

} // namespace orvel::test::modulationMatrixPanelTest
