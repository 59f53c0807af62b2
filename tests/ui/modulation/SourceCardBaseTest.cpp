/*
 * Drives one source card through a minimal subclass and checks its frame: header layout, route
 * badge, renaming, overflow menu, hover reports, dimming, live scope and behaviour without a
 * source. CardFixture joins a matrix, a macro source and the card, and turns each card callback
 * into a word in one list, so tests compare what was reported and in which order. Most tests call
 * the card directly; those on hover, the scope and the open menu first put it on the desktop with
 * show(). Changes made to the matrix behind the card's back are followed by refreshFromSource()
 * before the card is checked.
 */
#include "composition/modulation/MacroKnobSource.h"
#include "composition/modulation/ModTarget.h"
#include "composition/modulation/ModulationMatrix.h"
#include "support/SyntheticInput.h"
#include "ui/framework/UiFrameClock.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/modulation/PopupMenuTestSupport.h"
#include "ui/modulation/SourceCardBase.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace orvel::test::sourceCardBaseTest
{

/** The smallest card kind: an empty body 120 px high, with or without a live scope. */
class TestCard : public SourceCardBase
{
public:
    TestCard (ModSource* s, ModulationMatrix* m, bool withScope) : SourceCardBase (s, m, withScope) {}
    int getBodyHeight() const override { return 120; }
    // Keeps the area the base class hands over, so that tests can compare it with numbers and use
    // it to pick a pixel inside the body.
    void layoutBody (juce::Rectangle<int> area) override { body = area; }
    juce::Rectangle<int> body;
};

/** A matrix with one macro knob source, two targets and the source's callbacks recorded. */
struct CardFixture
{
    // The card gets plain pointers to the source and the matrix, so both are set up before it. Its
    // height comes from getCardHeight(), which makes the width of 320 the only free size behind
    // the layout numbers in the tests.
    explicit CardFixture (bool withScope = true)
    {
        tolerateXErrors();
        source = matrix.addMacroKnobSource ("Macro");
        for (auto id : { "n1:gain", "n2:pan" })
            matrix.registerTarget (std::make_shared<ModTarget> (id, id, 0.0f, 1.0f, 0.5f));
        card = std::make_unique<TestCard> (source, &matrix, withScope);
        card->onSourceEdited = [this] { events.push_back ("edited"); };
        card->onRemoveRequested = [this] { events.push_back ("remove"); };
        card->onShowRoutesRequested = [this] { events.push_back ("routes"); };
        // Enter and leave go into the same list as the other callbacks; a test that moves the
        // mouse but only counts menu actions has to clear this one.
        card->onHoverChanged = [this] (bool h) { events.push_back (h ? "enter" : "leave"); };
        card->setBounds (100, 100, 320, card->getCardHeight());
    }

    ~CardFixture()
    {
        // The card may already be gone, because some tests reset it to play a removal, or may
        // never have been shown.
        if (card != nullptr && card->isOnDesktop())
            card->removeFromDesktop();
    }

    // Needed only where real mouse or menu input, or a visible component, matters; the layout and
    // paint tests work on a card without a window.
    void show()
    {
        card->addToDesktop (0);
        card->setVisible (true);
    }

    // Declared before the card, so it is destroyed after it: members go in reverse order, and the
    // card and source both point into the matrix.
    ModulationMatrix matrix;
    MacroKnobSource* source = nullptr;
    std::unique_ptr<TestCard> card;
    std::vector<juce::String> events;
};

// Looks the item up by id and reports its enabled state. An id that is not in the menu adds a
// failure of its own, so a caller that expects false cannot pass just because the item is absent.
bool isEnabledInMenu (const juce::PopupMenu& menu, int itemId)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().itemID == itemId)
            return it.getItem().isEnabled;
    ADD_FAILURE() << "no item " << itemId;
    return false;
}

TEST (SourceCardBase, HeightAndBodyAreaWithAndWithoutAScope)
{
    struct Case
    {
        bool scope;
        // 190 is the body's 120 plus 42 for the frame plus 28 for the scope; without a scope the
        // 28 fall away and 162 remain.
        int cardHeight;
        // With a scope the body spans y 30 to 153, 3 px above the scope at 156. Without one it
        // runs to 156, 6 px above the card's bottom edge at 162.
        juce::Rectangle<int> body;
    };
    // Width 320: inner width 304 from x 10; header 24 px from y 6.
    const Case cases[] = {
        { true, 190, { 10, 30, 304, 123 } },
        { false, 162, { 10, 30, 304, 126 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scope);
        CardFixture f (c.scope);
        EXPECT_EQ (f.card->getCardHeight(), c.cardHeight);
        EXPECT_EQ (f.card->showsLiveScope(), c.scope);
        EXPECT_EQ (f.card->getLiveScope() != nullptr, c.scope);
        EXPECT_EQ (f.card->body, c.body);
        // The header adds up from left to right: icon 10 to 34, name 38 to 184, add button 190 to
        // 266, overflow 268 to 290, remove 292 to 314. The last one ends where the body's 304 px
        // end.
        EXPECT_EQ (f.card->getTypeIcon().getBounds(), juce::Rectangle<int> (10, 6, 24, 24));
        EXPECT_EQ (f.card->getNameLabel().getBounds(), juce::Rectangle<int> (38, 6, 146, 24));
        EXPECT_EQ (f.card->getAddRouteButton().getBounds(), juce::Rectangle<int> (190, 6, 76, 24));
        EXPECT_EQ (f.card->getOverflowButton().getBounds(), juce::Rectangle<int> (268, 6, 22, 24));
        EXPECT_EQ (f.card->getRemoveButton().getBounds(), juce::Rectangle<int> (292, 6, 22, 24));
        if (c.scope)
        {
            EXPECT_EQ (f.card->getLiveScope()->getBounds(), juce::Rectangle<int> (10, 156, 304, 28));
        }
    }
}

TEST (SourceCardBase, TheRouteBadgeCountsRoutesAndGivesItsRoomBackToTheName)
{
    CardFixture f;
    auto& badge = f.card->getRouteBadge();
    EXPECT_FALSE (badge.isVisible());
    EXPECT_FALSE (isEnabledInMenu (f.card->buildOverflowMenu(), SourceCardBase::showRoutesItem));
    // Taken before any route exists, as the reference for both the narrowed and the restored
    // width.
    const auto nameWidthAlone = f.card->getNameLabel().getWidth();

    const auto first = f.matrix.addRoute (f.source->id, "n1:gain", 0.5f);
    const auto second = f.matrix.addRoute (f.source->id, "n2:pan", -0.5f);
    // The routes were added to the matrix directly, so the card is told to read them again before
    // the badge is checked.
    f.card->refreshFromSource();
    EXPECT_TRUE (badge.isVisible());
    EXPECT_EQ (badge.getButtonText(), juce::String::charToString (0x2192) + " 2");
    // 48 is the badge's 44 px plus its 4 px gap, so the name goes from 146 to 98 px. The badge's y
    // of 9 centres 18 px in the 24 px header: 6 + (24 - 18) / 2.
    EXPECT_EQ (f.card->getNameLabel().getWidth(), nameWidthAlone - 48);
    EXPECT_EQ (badge.getBounds(), juce::Rectangle<int> (f.card->getAddRouteButton().getRight() + 4, 9, 44, 18));
    EXPECT_TRUE (isEnabledInMenu (f.card->buildOverflowMenu(), SourceCardBase::showRoutesItem));

    f.matrix.removeRoute (first);
    f.matrix.removeRoute (second);
    f.card->refreshFromSource();
    EXPECT_FALSE (badge.isVisible());
    EXPECT_EQ (f.card->getNameLabel().getWidth(), nameWidthAlone);
}

TEST (SourceCardBase, RenamingTrimsAndABlankNameRestoresTheOldOne)
{
    // The rows share one card and run in order. A blank entry falls back to the name the row
    // before left, here "Bass", and the edit count is a running total that blank entries do not
    // raise.
    struct Case
    {
        const char* typed;
        const char* stored;
        int edits;
    };
    const Case cases[] = {
        { " Bass ", "Bass", 1 },
        { "   ", "Bass", 1 },
        { "", "Bass", 1 },
        { "Lead 2", "Lead 2", 2 },
    };
    CardFixture f;
    auto& label = f.card->getNameLabel();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("'") + c.typed + "'");
        // The synchronous notification runs the card's rename handler before setText returns, so
        // the next lines see its outcome without pumping messages.
        label.setText (c.typed, juce::sendNotificationSync);
        EXPECT_EQ (f.source->name, c.stored);
        EXPECT_EQ (label.getText(), c.stored);
        EXPECT_EQ ((int) f.events.size(), c.edits);
    }
    EXPECT_TRUE (label.isEditableOnDoubleClick());
    EXPECT_FALSE (label.isEditableOnSingleClick());
}

TEST (SourceCardBase, CycleColourWrapsToZeroAndRefreshesTheCard)
{
    struct Case
    {
        int from, to;
    };
    // The step is index + 1 with a wrap: 11 goes to 0, -1 goes to 0 by plain addition, and 4 goes
    // to 5.
    for (const auto& c : { Case { 11, 0 }, Case { -1, 0 }, Case { 4, 5 } })
    {
        SCOPED_TRACE (c.from);
        CardFixture f;
        // Set behind the card's back, so the icon and trace colours below can only be right if the
        // menu action itself refreshes the card.
        f.source->colourPaletteIndex = c.from;
        f.card->applyOverflowMenuResult (SourceCardBase::cycleColourItem);
        EXPECT_EQ (f.source->colourPaletteIndex, c.to);
        EXPECT_EQ (f.card->getTypeIcon().colour, ThemePalette::getSourceColour (c.to));
        EXPECT_EQ (f.card->getLiveScope()->getTraceColour(), ThemePalette::getSourceColour (c.to));
        EXPECT_EQ (f.events, (std::vector<juce::String> { "edited" }));
    }
    // Removing and showing routes are only passed on as requests and do not count as edits. A
    // result of 0 is what a popup menu gives when it is dismissed, and it must report nothing.
    CardFixture f;
    f.card->applyOverflowMenuResult (SourceCardBase::removeItem);
    f.card->applyOverflowMenuResult (SourceCardBase::showRoutesItem);
    f.card->applyOverflowMenuResult (0);
    EXPECT_EQ (f.events, (std::vector<juce::String> { "remove", "routes" }));
}

TEST (SourceCardBase, MovingOntoAChildKeepsTheCardHoveredAndLeavingReportsOnce)
{
    ASSERT_TRUE (displayAvailable());
    CardFixture f;
    f.show();
    auto& card = *f.card;
    // Relative to the card, like all points in this test; the card is 320 px wide and 190 px high,
    // so x 500 and y -40 lie outside.
    const auto addRoute = card.getAddRouteButton().getBounds().toFloat().getCentre();

    sendMouseEvent (card, { 160.0f, 100.0f }, {});
    EXPECT_TRUE (card.isHovered());
    // Going from body to button, back and onto the button again crosses child borders three times,
    // and none of these may show up as a leave or a second enter.
    sendMouseEvent (card, addRoute, {});
    sendMouseEvent (card, { 150.0f, 80.0f }, {});
    sendMouseEvent (card, addRoute, {});
    EXPECT_TRUE (card.isHovered());
    EXPECT_EQ (f.events, (std::vector<juce::String> { "enter" }));

    // Off the card straight from the button.
    sendMouseEvent (card, { 500.0f, 100.0f }, {});
    // A second move outside, to show that leaving is not reported again.
    sendMouseEvent (card, { 520.0f, 110.0f }, {});
    EXPECT_FALSE (card.isHovered());
    EXPECT_EQ (f.events, (std::vector<juce::String> { "enter", "leave" }));

    // And from the body.
    sendMouseEvent (card, { 160.0f, 100.0f }, {});
    sendMouseEvent (card, { 160.0f, -40.0f }, {});
    EXPECT_EQ (f.events, (std::vector<juce::String> { "enter", "leave", "enter", "leave" }));

    // Straight from outside onto the button and back out: one enter, one leave.
    f.events.clear();
    sendMouseEvent (card, addRoute, {});
    EXPECT_TRUE (card.isHovered());
    sendMouseEvent (card, { 160.0f, -40.0f }, {});
    EXPECT_EQ (f.events, (std::vector<juce::String> { "enter", "leave" }));
}

TEST (SourceCardBase, ADimmedCardDrawsEverythingAtFortyFivePercent)
{
    CardFixture f;
    f.card->setTopLeftPosition (0, 0);
    // The expected values below build on the theme's own alphas, so the test holds when the
    // palette changes.
    const auto surfaceAlpha = ThemePalette::getSurfaceColour().getFloatAlpha();
    const auto scopeAlpha = ThemePalette::getModulationPanelBackgroundColour().getFloatAlpha() * 0.6f;
    const auto render = [&f]
    {
        // The image starts fully transparent, so a pixel's alpha after painting is exactly what
        // the card's layers add up to.
        juce::Image image (juce::Image::ARGB, f.card->getWidth(), f.card->getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        f.card->paintEntireComponent (g, false);
        return image;
    };
    struct Case
    {
        bool dimmed;
        float a;
    };
    // The last case switches dimming off again, which shows that the children get their full alpha
    // back.
    for (const auto& c : { Case { false, 1.0f }, Case { true, 0.45f }, Case { false, 1.0f } })
    {
        SCOPED_TRACE (c.dimmed);
        f.card->setDimmed (c.dimmed);
        EXPECT_EQ (f.card->isDimmed(), c.dimmed);
        // The first paint gives the children their alpha; the second shows it.
        render();
        const auto image = render();
        const auto bodyPoint = f.card->body.getCentre();
        const auto fill = surfaceAlpha * c.a;
        EXPECT_NEAR (image.getPixelAt (bodyPoint.x, bodyPoint.y).getFloatAlpha(), fill, 0.015f) << "card fill";
        // The stripe lies over the fill, so their alphas combine as 1 - (1 - fill)(1 - a). With an
        // opaque surface, dimming gives 1 - 0.55 * 0.55 = 0.6975, while undimmed gives 1.
        EXPECT_NEAR (image.getPixelAt (2, bodyPoint.y).getFloatAlpha(), 1.0f - (1.0f - fill) * (1.0f - c.a), 0.015f) << "stripe";
        // The scope is 28 px high, so 8 px above its centre is 6 px below its top edge, away from
        // the middle line.
        const auto scopePoint = f.card->getLiveScope()->getBounds().getCentre().translated (0, -8);
        EXPECT_NEAR (image.getPixelAt (scopePoint.x, scopePoint.y).getFloatAlpha(), 1.0f - (1.0f - fill) * (1.0f - scopeAlpha * c.a), 0.015f)
            << "scope background";
        // JUCE keeps a component's alpha in 8 bits, so 0.45 can come back up to one such step off.
        for (auto* child : f.card->getChildren())
            EXPECT_NEAR (child->getAlpha(), c.a, 1.0f / 255.0f);
    }
}

TEST (SourceCardBase, TheScopeReadsTheSourceAndZeroOnceItIsRemoved)
{
    ASSERT_TRUE (displayAvailable());
    CardFixture f;
    f.show();
    auto* scope = f.card->getLiveScope();
    ASSERT_NE (scope, nullptr);
    f.source->setKnobValue (0.8f);
    // The frame pump is called by hand instead of waiting for its timer. Two calls give one scope
    // sample, as the write index of 2 after four calls shows below.
    for (int i = 0; i < 2; ++i)
        UiFrameClock::Pump::instance().timerCallback();
    EXPECT_FLOAT_EQ (scope->getRecentValue (0), 0.8f);

    // The card is not told about the removal; the next sample has to find out through the matrix
    // and record 0. Nothing after this line uses f.source.
    f.matrix.removeSource (f.source->id);
    for (int i = 0; i < 2; ++i)
        UiFrameClock::Pump::instance().timerCallback();
    EXPECT_EQ (scope->getWriteIndex(), 2);
    EXPECT_FLOAT_EQ (scope->getRecentValue (0), 0.0f);
    f.card->removeFromDesktop();
    f.card.reset(); // the panel rebuilds its cards after a removal; the card never touches the source again
}

TEST (SourceCardBase, ACardWithoutSourceOrRoomDrawsSafelyAndIgnoresEdits)
{
    ModulationMatrix matrix;
    TestCard card (nullptr, &matrix, true);
    int edits = 0;
    card.onSourceEdited = [&edits] { ++edits; };
    // From no room at all, through less than the header needs, to the full size, where the pixel
    // check at the end needs the card to stay.
    for (auto size : { juce::Point<int> (0, 0), juce::Point<int> (10, 5), juce::Point<int> (320, 190) })
    {
        SCOPED_TRACE (size.toString());
        card.setSize (size.x, size.y);
        for (auto* child : card.getChildren())
            EXPECT_TRUE (card.getLocalBounds().contains (child->getBounds()) || child->getBounds().isEmpty())
                << child->getComponentID();
        EXPECT_GE (card.body.getWidth(), 0);
        EXPECT_GE (card.body.getHeight(), 0);
        // Always the full card size, so that a canvas exists even when the card itself is empty.
        juce::Image image (juce::Image::ARGB, 320, 190, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        card.paintEntireComponent (g, false);
    }
    card.getNameLabel().setText ("Renamed", juce::sendNotificationSync);
    // Both edit paths, rename and colour, are tried without a source; neither may count as an
    // edit.
    card.applyOverflowMenuResult (SourceCardBase::cycleColourItem);
    EXPECT_EQ (edits, 0);
    EXPECT_FALSE (card.getRouteBadge().isVisible());
    const auto image = renderComponent (card);
    const auto filled = over (drawingBackground(), ThemePalette::getSurfaceColour());
    // x 2 is inside the stripe and y 95 is half the height. Without a source the stripe takes the
    // secondary text colour, laid over the surface, which in turn lies over the drawing
    // background.
    EXPECT_TRUE (colourNear (image.getPixelAt (2, 95), over (filled, ThemePalette::getSecondaryTextColour())))
        << "the stripe without a source";
}

TEST (SourceCardBase, TheOverflowMenuActsOnlyWhileItsCardExists)
{
    ASSERT_TRUE (useOwnDisplayUnlessOneIsOpen()) << "Xvfb could not be started";
    ASSERT_TRUE (displayAvailable());
    struct Case
    {
        bool cardGoneFirst;
        int colourIndex;
        // With the card present, the colour goes from 3 to 4 and one edit is reported; with the
        // card gone, the choice must leave both untouched.
        std::vector<juce::String> events;
    };
    // Without routes "Show routes" is disabled, so the first enabled item is "Cycle color".
    const Case cases[] = { { false, 4, { "edited" } }, { true, 3, {} } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.cardGoneFirst);
        CardFixture f;
        f.source->colourPaletteIndex = 3;
        f.card->onHoverChanged = nullptr; // only the menu's actions count here
        f.show();
        ASSERT_TRUE (focusWindowForMenus (*f.card));
        startNewClickSequence();
        ASSERT_TRUE (clickComponent (f.card->getOverflowButton()));
        ASSERT_NE (juce::Component::getCurrentlyModalComponent(), nullptr);
        if (c.cardGoneFirst)
        {
            // The card goes while its menu is still open, so the menu's result arrives with no
            // card to act on.
            f.card->removeFromDesktop();
            f.card.reset();
        }
        ASSERT_TRUE (chooseInOpenMenu (1));
        // The source can still be read in both cases, because the matrix in the fixture outlives
        // the card.
        EXPECT_EQ (f.source->colourPaletteIndex, c.colourIndex);
        EXPECT_EQ (f.events, c.events);
    }
}

} // namespace orvel::test::sourceCardBaseTest
