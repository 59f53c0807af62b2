// Where a new box goes: the wanted place while it is free, else the nearest free place in view.

#include "ui/canvas/FreePlacement.h"

#include <gtest/gtest.h>

#include <limits>

namespace orvel::test::freePlacementTest
{

using Rect = juce::Rectangle<float>;
using Point = juce::Point<float>;

TEST (FreePlacement, TheWantedPlaceIsKeptWhileFreeElseTheNearestFreePlaceInViewIsTaken)
{
    // Boxes 160 x 150 on a 20-unit grid, kept 20 units clear of every box.
    const Rect box { 100.0f, 100.0f, 160.0f, 110.0f };
    const Rect wideView { 0.0f, 0.0f, 1600.0f, 1000.0f };
    struct Case
    {
        const char* what;
        Point wanted;
        std::vector<Rect> occupied;
        std::optional<Rect> view;
        Point expected;
    };
    const Case cases[] = {
        { "nothing in the way", { 160.0f, 210.0f }, { box.translated (900.0f, 0.0f) }, wideView, { 160.0f, 210.0f } },
        { "no view known yet", { 160.0f, 210.0f }, {}, std::nullopt, { 160.0f, 210.0f } },
        { "on a box: the nearest clear place, below it", { 100.0f, 100.0f }, { box }, wideView, { 100.0f, 240.0f } },
        { "below is out of view: beside it", { 100.0f, 100.0f }, { box }, Rect { 0.0f, 0.0f, 600.0f, 300.0f }, { 280.0f, 100.0f } },
        { "touching the gap counts as covering", { 100.0f, 225.0f }, { box }, wideView, { 100.0f, 245.0f } },
        { "out of view: brought in", { 1500.0f, 100.0f }, {}, wideView, { 1440.0f, 100.0f } },
        { "a view with no room left: the nearest place outside it", { 0.0f, 0.0f }, { Rect { -10.0f, -10.0f, 420.0f, 420.0f } },
          Rect { 0.0f, 0.0f, 400.0f, 400.0f }, { 0.0f, -180.0f } },
        { "a place that is not a number starts from the origin", { std::numeric_limits<float>::quiet_NaN(), 3.0f }, {}, wideView, { 0.0f, 0.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (FreePlacement().find (c.wanted, c.occupied, c.view), c.expected);
    }
}

// Seven new boxes at one wanted place (the cascade of a crowded session) all end up apart.
TEST (FreePlacement, BoxesAddedOneAfterAnotherNeverOverlap)
{
    const FreePlacement placement;
    const Rect view { -200.0f, -100.0f, 1600.0f, 1000.0f };
    std::vector<Rect> occupied;
    for (int i = 0; i < 7; ++i)
    {
        const auto at = placement.find ({ 100.0f, 150.0f }, occupied, view);
        const Rect placed (at.x, at.y, 160.0f, 150.0f);
        for (const auto& other : occupied)
            EXPECT_FALSE (placed.intersects (other)) << i;
        EXPECT_TRUE (view.contains (placed)) << i;
        occupied.push_back (placed);
    }
}

} // namespace orvel::test::freePlacementTest
