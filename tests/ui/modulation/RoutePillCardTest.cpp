/*
 * Tests a card that shows one modulation route: its texts and layout, its context menu, the
 * binding behind its tempo range editor and its bypass button. The fixture builds a matrix, adds a
 * source and targets, routes between them and puts a card on that route; the card's two callbacks
 * append to a shared event list. Tests then act on the card or a menu item, read the result back
 * from the matrix and compare the event list, so a missing or doubled callback fails too. Most
 * checks need no window; those that click or open a menu need a display and call show() first.
 */
#include "composition/modulation/LFOSource.h"
#include "composition/modulation/ModTarget.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/modulation/TempoModTarget.h"
#include "engine/playback/RenderTestSupport.h"
#include "support/SyntheticInput.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/modulation/PopupMenuTestSupport.h"
#include "ui/modulation/RoutePillCard.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace orvel::test::routePillCardTest
{

/** A matrix with one LFO, a plain target and the tempo target, and a pill for a route. */
struct PillFixture
{
    // Both targets are registered before the route is added, and the route exists before the card
    // is built on its id. Pass "global:tempo" to route to the tempo target instead of the plain
    // one.
    explicit PillFixture (const juce::String& targetId = "n1:cutoff")
    {
        tolerateXErrors();
        lfo = matrix.addLFOSource ("Wobble");
        matrix.registerTarget (std::make_shared<ModTarget> ("n1:cutoff", "Synth:Cutoff", 0.0f, 1.0f, 0.5f));
        tempo = std::make_shared<TempoModTarget>();
        matrix.registerTarget (tempo);
        routeId = matrix.addRoute (lfo->id, targetId, 0.5f);
        pill = std::make_unique<RoutePillCard> (routeId, &matrix);
        pill->onRouteEdited = [this] { events.push_back ("edited"); };
        pill->onRemoveRequested = [this] { events.push_back ("remove"); };
        pill->setBounds (100, 100, 420, 44);
    }

    ~PillFixture()
    {
        // Closes a menu that a failed test left open, before the card it belongs to goes. The card
        // may already be null, because some tests delete it early.
        juce::PopupMenu::dismissAllActiveMenus();
        if (pill != nullptr && pill->isOnDesktop())
            pill->removeFromDesktop();
    }

    void show()
    {
        // The card becomes a top-level window of its own, with no style flags, so that it can
        // receive mouse and key input.
        pill->addToDesktop (0);
        pill->setVisible (true);
    }

    // Declared before the card, which holds a pointer to it: members are destroyed in reverse
    // order, so the matrix outlives the card.
    ModulationMatrix matrix;
    LFOSource* lfo = nullptr;
    // A second share beside the one the matrix holds. Both must be given up before the target is
    // destroyed.
    std::shared_ptr<TempoModTarget> tempo;
    juce::Uuid routeId;
    std::unique_ptr<RoutePillCard> pill;
    // Callback names in the order they arrived. Tests compare the whole list, not just its last
    // entry.
    std::vector<juce::String> events;
};

/** The top-level item with that text, or none. */
std::optional<juce::PopupMenu::Item> findItem (const juce::PopupMenu& menu, const juce::String& text)
{
    // The iterator does not descend into submenus. The item is returned as a copy, so it stays
    // usable after the menu is gone.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text)
            return it.getItem();
    return std::nullopt;
}

// Texts in menu order, without separators and without the entries of submenus; with tickedOnly,
// just the ticked ones.
juce::StringArray itemTexts (const juce::PopupMenu& menu, bool tickedOnly = false)
{
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator && (! tickedOnly || it.getItem().isTicked))
            texts.add (it.getItem().text);
    return texts;
}

TEST (RoutePillCard, ShowsTheRouteAndLaysTheRowOut)
{
    PillFixture f;
    auto& pill = *f.pill;
    EXPECT_EQ (pill.getSourceLabel().getText(), "Wobble");
    EXPECT_EQ (pill.getTargetLabel().getText(), "Synth:Cutoff");
    EXPECT_EQ (pill.getArrowLabel().getText(), juce::String::charToString (0x2192));
    EXPECT_FLOAT_EQ (pill.getDepthArc().getValue(), 0.5f);
    EXPECT_EQ (pill.getTypeIcon().colour, f.lfo->getColour());
    EXPECT_EQ (pill.getBypassButton().getButtonText(), juce::String::charToString (RoutePillCard::playGlyph));

    // 420 x 44: inner area from x 10, 404 wide, y 6, 32 high.
    EXPECT_EQ (pill.getTypeIcon().getBounds(), juce::Rectangle<int> (10, 13, 18, 18));
    // The right-hand parts are placed leftwards from the inner edge at 414 with gaps of 4: 414 -
    // 22 = 392, then 392 - 4 - 22 = 366, 366 - 4 - 26 = 336 and 336 - 4 - 32 = 300.
    EXPECT_EQ (pill.getRemoveButton().getBounds(), juce::Rectangle<int> (392, 6, 22, 32));
    EXPECT_EQ (pill.getBypassButton().getBounds(), juce::Rectangle<int> (366, 6, 22, 32));
    EXPECT_EQ (pill.getCurveGlyph().getBounds(), juce::Rectangle<int> (336, 8, 26, 28));
    EXPECT_EQ (pill.getDepthArc().getBounds(), juce::Rectangle<int> (300, 6, 32, 32));
    // 292 - 32 = 260 px for the texts: the source gets 130 - 12, the arrow 12, the target the rest.
    EXPECT_EQ (pill.getSourceLabel().getBounds(), juce::Rectangle<int> (32, 6, 118, 32));
    EXPECT_EQ (pill.getArrowLabel().getBounds(), juce::Rectangle<int> (150, 6, 12, 32));
    EXPECT_EQ (pill.getTargetLabel().getBounds(), juce::Rectangle<int> (162, 6, 130, 32));

    // Too narrow: every width is cut to what is left, none is negative.
    pill.setSize (60, 44);
    // With margins of 10 on both sides, 40 px remain, while the two 22 px buttons and their gap
    // alone would take 48.
    for (auto* child : pill.getChildren())
        EXPECT_GE (child->getWidth(), 0);
    EXPECT_EQ (pill.getTargetLabel().getWidth(), 0);
}

TEST (RoutePillCard, MissingSourceAndTargetShowPlaceholders)
{
    ModulationMatrix matrix;
    auto* lfo = matrix.addLFOSource ("LFO");
    matrix.registerTarget (std::make_shared<ModTarget> ("n9:gain", "Gone:Gain", 0.0f, 1.0f, 0.5f));
    matrix.registerTarget (std::make_shared<ModTarget> ("n8:keep", "Kept:Gain", 0.0f, 1.0f, 0.5f));
    const auto routeId = matrix.addRoute (lfo->id, "n9:gain", 1.0f);
    // Its depth differs from both the other route's 1.0 and the -0.25 set later, so a write to the
    // wrong route would show.
    const auto keptId = matrix.addRoute (lfo->id, "n8:keep", 0.75f);

    // The target goes first: its route goes with it, so the pill is built over a vanished route.
    RoutePillCard vanished (routeId, &matrix);
    // The card was built while the route still existed, so it has values to keep. Unregistering
    // the target drops the route, and the refresh then finds nothing to read.
    matrix.unregisterTarget ("n9:gain");
    vanished.refreshFromRoute();
    EXPECT_EQ (vanished.getTargetLabel().getText(), "Gone:Gain") << "a vanished route keeps its last values";
    EXPECT_EQ (vanished.buildContextMenu().getNumItems(), 0);
    ASSERT_EQ (matrix.getRoutes().size(), 1u);
    // A depth drag on it reaches a setter that ignores the id: the route left is untouched and
    // none comes back.
    vanished.getDepthArc().setValue (-0.25f, true);
    const auto left = matrix.getRoutes();
    ASSERT_EQ (left.size(), 1u);
    EXPECT_EQ (left[0].id, keptId);
    EXPECT_FLOAT_EQ (left[0].depth, 0.75f);
    EXPECT_FALSE (matrix.findRoute (routeId).has_value());

    // A saved route may name a source and a target the matrix does not hold: "(missing)" in the
    // secondary colour, and the raw target id.
    ModulationMatrix other;
    other.addLFOSource ("LFO");
    auto tree = other.toValueTree();
    juce::ValueTree routes ("Routes");
    juce::ValueTree route ("Route");
    // A default-constructed Uuid is a new random one. This one is kept because the card must be
    // built with the same id, while the source id below is random and so matches no source.
    const juce::Uuid staleId;
    route.setProperty ("id", staleId.toString(), nullptr);
    route.setProperty ("sourceId", juce::Uuid().toString(), nullptr);
    route.setProperty ("targetId", "n7:raw", nullptr);
    routes.appendChild (route, nullptr);
    // The old list goes first, so that the tree holds a single "Routes" child when it is loaded.
    tree.removeChild (tree.getChildWithName ("Routes"), nullptr);
    tree.appendChild (routes, nullptr);
    other.fromValueTree (tree);
    ASSERT_EQ (other.getRoutes().size(), 1u);
    RoutePillCard pill (staleId, &other);
    EXPECT_EQ (pill.getSourceLabel().getText(), "(missing)");
    EXPECT_EQ (pill.getTargetLabel().getText(), "n7:raw");
    EXPECT_EQ (pill.getDepthArc().colour, ThemePalette::getSecondaryTextColour());
}

TEST (RoutePillCard, ContextMenuRatesAndTempoItem)
{
    {
        PillFixture f;
        // Set before the menu is built, because the tick is decided when the items are created.
        f.matrix.setRouteRateMultiplier (f.routeId, 2.0f);
        const auto menu = f.pill->buildContextMenu();
        const auto rates = findItem (menu, "Rate multiplier");
        ASSERT_TRUE (rates.has_value());
        ASSERT_NE (rates->subMenu, nullptr);
        EXPECT_EQ (itemTexts (*rates->subMenu), juce::StringArray ({ "x 0.25", "x 0.5", "x 1", "x 2", "x 4" }));
        EXPECT_EQ (itemTexts (*rates->subMenu, true), juce::StringArray ({ "x 2" }));
        EXPECT_EQ (itemTexts (menu), juce::StringArray ({ "Rate multiplier", "Bypass", "Remove" })) << "no tempo item";

        // Choosing a rate writes it and reports one edit.
        for (juce::PopupMenu::MenuItemIterator it (*rates->subMenu); it.next();)
            if (it.getItem().text == "x 0.5")
                it.getItem().action();
        // The route is looked up again because findRoute returns an optional value, not a live
        // view of the route.
        EXPECT_FLOAT_EQ (f.matrix.findRoute (f.routeId)->rateMultiplier, 0.5f);
        EXPECT_EQ (f.events, std::vector<juce::String> ({ "edited" }));
    }

    struct Case
    {
        TempoModTarget::Range range;
        const char* text;
    };
    // Limits are rounded to whole BPM, so 99.6 and 140.4 read as 100 and 140. An empty or reversed
    // range leaves the numbers out.
    const Case cases[] = { { { 100.0f, 140.0f }, "Tempo drift range (100-140 BPM)..." },
                           { { 99.6f, 140.4f }, "Tempo drift range (100-140 BPM)..." },
                           { {}, "Tempo drift range..." },
                           { { 140.0f, 100.0f }, "Tempo drift range..." } };
    for (const auto& c : cases)
    {
        PillFixture f ("global:tempo");
        f.tempo->setDriftRange (c.range);
        const auto menu = f.pill->buildContextMenu();
        EXPECT_EQ (itemTexts (menu), juce::StringArray ({ "Rate multiplier", c.text, "Bypass", "Remove" }));
    }
}

TEST (RoutePillCard, DriftBindingStoresOnlyValidRangesAndOutlivesPillAndTarget)
{
    PillFixture f ("global:tempo");
    f.tempo->setBaseValue (128.0f);
    juce::Component::SafePointer<RoutePillCard> safePill (f.pill.get());
    auto binding = RoutePillCard::makeDriftBinding (f.tempo, safePill);

    struct Case
    {
        double low, high;
        TempoModTarget::Range stored;
    };
    // Both ends must lie within 20 to 999, and low must be below high in the accepted cases. A
    // reversed pair, a NaN or a limit outside, such as 10 or 1000, stores the empty range.
    const Case cases[] = { { 10.0, 140.0, {} }, { 140.0, 100.0, {} }, { 100.0, 1000.0, {} }, { 20.0, 999.0, { 20.0f, 999.0f } },
                           { std::numeric_limits<double>::quiet_NaN(), 140.0, {} }, { 90.0, 130.0, { 90.0f, 130.0f } } };
    for (const auto& c : cases)
    {
        // Starts from a valid range, so the test can tell that refused input clears the old range
        // and does not just leave it in place.
        f.tempo->setDriftRange ({ 50.0f, 60.0f });
        binding.setRange (c.low, c.high);
        EXPECT_EQ (f.tempo->getDriftRange(), c.stored) << c.low << ".." << c.high;
        EXPECT_EQ (binding.getRange(), std::pair (c.stored.low, c.stored.high));
    }
    EXPECT_DOUBLE_EQ (binding.getTempo(), 128.0);
    binding.onChanged();
    EXPECT_EQ (f.events, std::vector<juce::String> ({ "edited" }));

    // The pill goes, then the target: the binding answers no range and 120, and does nothing.
    f.pill.reset();
    // The binding reaches the card through a SafePointer, which became null when the card was
    // deleted, so no second event is added.
    binding.onChanged();
    EXPECT_EQ (f.events.size(), 1u);
    f.matrix.unregisterTarget ("global:tempo");
    // Watches the target without owning it. Once the matrix and the fixture have let go, expiry
    // proves that the binding holds no share of its own.
    std::weak_ptr<TempoModTarget> weak = f.tempo;
    f.tempo.reset();
    ASSERT_TRUE (weak.expired());
    binding.setRange (100.0, 140.0);
    EXPECT_EQ (binding.getRange(), std::pair (0.0f, 0.0f));
    EXPECT_DOUBLE_EQ (binding.getTempo(), 120.0);
}

TEST (RoutePillCard, BypassGreysTheLabelsAndSwapsTheGlyph)
{
    ASSERT_TRUE (displayAvailable());
    PillFixture f;
    f.show();
    auto& pill = *f.pill;
    const auto text = ThemePalette::getTextColour(), secondary = ThemePalette::getSecondaryTextColour();
    // If the theme used one colour for both, the label checks below would pass without proving
    // anything.
    ASSERT_NE (text, secondary);

    ASSERT_TRUE (clickComponent (pill.getBypassButton()));
    EXPECT_TRUE (f.matrix.findRoute (f.routeId)->bypassed);
    EXPECT_EQ (pill.getBypassButton().getButtonText(), juce::String::charToString (RoutePillCard::stopGlyph));
    EXPECT_EQ (pill.getSourceLabel().findColour (juce::Label::textColourId), secondary);
    EXPECT_EQ (pill.getTargetLabel().findColour (juce::Label::textColourId), secondary);
    EXPECT_TRUE (findItem (pill.buildContextMenu(), "Bypass")->isTicked);

    // The menu's "Bypass" turns it back on.
    findItem (pill.buildContextMenu(), "Bypass")->action();
    EXPECT_FALSE (f.matrix.findRoute (f.routeId)->bypassed);
    EXPECT_EQ (pill.getBypassButton().getButtonText(), juce::String::charToString (RoutePillCard::playGlyph));
    // The change came from the menu, not from a click, so the button's toggle state has to be
    // brought in line by the card.
    EXPECT_FALSE (pill.getBypassButton().getToggleState());
    EXPECT_EQ (pill.getSourceLabel().findColour (juce::Label::textColourId), text);
    EXPECT_EQ (pill.getTargetLabel().findColour (juce::Label::textColourId), text);
    // One event per change, whether it came from the button or from the menu.
    EXPECT_EQ (f.events, std::vector<juce::String> ({ "edited", "edited" }));
}

TEST (RoutePillCard, OnlyAPopupPressOpensTheMenu)
{
    // The own display first: asking for a display connects the framework to the one set.
    ASSERT_TRUE (useOwnDisplayUnlessOneIsOpen());
    ASSERT_TRUE (displayAvailable());
    PillFixture f;
    f.show();
    ASSERT_TRUE (focusWindowForMenus (*f.pill));
    const juce::Point<float> at (60.0f, 22.0f);   // on the source label, which passes clicks on

    sendMouseEvent (*f.pill, at, juce::ModifierKeys::leftButtonModifier);
    sendMouseEvent (*f.pill, at, {});
    pumpUiMessages (50);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);

    startNewClickSequence();
    sendMouseEvent (*f.pill, at, juce::ModifierKeys::rightButtonModifier);
    const auto end = juce::Time::getMillisecondCounter() + 5000;
    // The menu may appear some time after the press, so messages are pumped until it is modal or
    // five seconds have passed.
    while (juce::Component::getCurrentlyModalComponent() == nullptr && juce::Time::getMillisecondCounter() < end)
        pumpUiMessages (5);
    EXPECT_NE (juce::Component::getCurrentlyModalComponent(), nullptr);
    sendMouseEvent (*f.pill, at, {});

    // "Remove" asks the pill's owner to remove the route.
    ASSERT_TRUE (chooseInOpenMenu (3));
    EXPECT_TRUE (engine::test::waitFor ([&f] { return ! f.events.empty(); }));
    EXPECT_EQ (f.events, std::vector<juce::String> ({ "remove" }));

    // The menu's answer comes after the menu closed; the pill goes in between, and "Remove" then
    // reaches nothing.
    startNewClickSequence();
    sendMouseEvent (*f.pill, at, juce::ModifierKeys::rightButtonModifier);
    ASSERT_TRUE (engine::test::waitFor ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
    sendMouseEvent (*f.pill, at, {});
    // Becomes null when the menu window is deleted, which is what the wait below looks for.
    juce::Component::SafePointer<juce::Component> menu (juce::Component::getCurrentlyModalComponent());
    // The same keys as chooseInOpenMenu sends, but written out here: that helper pumps messages
    // until the menu is gone, and the card has to be deleted before that happens.
    for (int i = 0; i < 3; ++i)
        pressKey (*menu, juce::KeyPress (juce::KeyPress::downKey));
    pressKey (*menu, juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_EQ (f.events.size(), 1u) << "the answer is still on its way";
    f.pill.reset();
    EXPECT_TRUE (waitUntilDeleted (menu));
    // Gives a late answer time to arrive, so that the unchanged event list means something.
    pumpUiMessages (50);
    EXPECT_EQ (f.events, std::vector<juce::String> ({ "remove" }));
}

} // namespace orvel::test::routePillCardTest
