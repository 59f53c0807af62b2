/*
 * Checks how a scale is found for a component and how dialog content is wrapped to apply it. The
 * lookup walks from a component up through its parents and ends at the application-wide
 * defaultUIScale, which the tests change through a guard. The wrapping tests run one table of
 * scales and check the wrapper's size, the content's transform and its release.
 */
#include "ui/dialogs/ScaledDialogContent.h"
#include "ui/dialogs/UIScale.h"

#include <gtest/gtest.h>

namespace uiScaleTest
{

using namespace orvel;

namespace
{
/** Sets the application-wide scale for one test and puts it back. */
struct ScopedDefaultScale
{
    // The old value is saved in the initialiser, before the body overwrites it.
    explicit ScopedDefaultScale (float s) : previous (defaultUIScale) { defaultUIScale = s; }
    ~ScopedDefaultScale() { defaultUIScale = previous; }
    float previous;
};

/** Counts live instances, so a test sees the content released. */
struct CountedContent : juce::Component
{
    explicit CountedContent (int& liveCount, int w = 440, int h = 620) : live (liveCount)
    {
        ++live;
        setSize (w, h);
    }
    ~CountedContent() override { --live; }
    // Refers to the test's own counter, which must outlive the content.
    int& live;
};
} // namespace

TEST (UIScale, TheNearestComponentCarryingAScaleDecidesElseTheApplicationScale)
{
    ScopedDefaultScale app (2.0f);
    juce::Component outer, middle, inner;
    outer.addChildComponent (middle);
    middle.addChildComponent (inner);

    EXPECT_FLOAT_EQ (getUIScale (nullptr), 2.0f);
    EXPECT_FLOAT_EQ (getUIScale (&inner), 2.0f);

    outer.getProperties().set (uiScaleProperty, 0.75);
    EXPECT_FLOAT_EQ (getUIScale (&inner), 0.75f);

    middle.getProperties().set (uiScaleProperty, 1.25);
    EXPECT_FLOAT_EQ (getUIScale (&inner), 1.25f);
    EXPECT_FLOAT_EQ (getUIScale (&outer), 0.75f);

    // The property is given as text here and still has to be read as a number.
    inner.getProperties().set (uiScaleProperty, "1.5");
    EXPECT_FLOAT_EQ (getUIScale (&inner), 1.5f);
}

// One scale with the expected result for content of 440 by 620: whether it is wrapped, and the
// size of what comes back.
struct ScaleCase
{
    float scale;
    bool wrapped;
    int width, height;
};

TEST (UIScale, DialogsAreWrappedOnlyWhenTheScaleDiffersFromOneByMoreThanAHundredth)
{
    // Scaled sizes are cut down to whole pixels, not rounded: 440 * 1.02 = 448.8 gives 448, and
    // 440 * 1.333 = 586.52 gives 586. Scales within a hundredth of 1, such as 0.995, return the
    // content unwrapped.
    const ScaleCase cases[] = {
        { 1.0f, false, 440, 620 },   { 1.005f, false, 440, 620 }, { 0.995f, false, 440, 620 },
        { 1.02f, true, 448, 632 },   { 1.5f, true, 660, 930 },    { 0.75f, true, 330, 465 },
        { 0.5f, true, 220, 310 },    { 2.0f, true, 880, 1240 },   { 1.333f, true, 586, 826 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scale);
        int live = 0;
        auto content = std::make_unique<CountedContent> (live);
        // Ownership moves into the result, so this pointer is valid only until result.reset()
        // below.
        auto* raw = content.get();
        auto result = wrapForUIScale (std::move (content), c.scale);

        EXPECT_EQ (dynamic_cast<ScaledDialogContent*> (result.get()) != nullptr, c.wrapped);
        EXPECT_EQ (result->getWidth(), c.width);
        EXPECT_EQ (result->getHeight(), c.height);
        // The content keeps its own size; the transform scales it into the wrapper.
        EXPECT_EQ (raw->getWidth(), 440);
        EXPECT_EQ (raw->getHeight(), 620);
        if (c.wrapped)
        {
            EXPECT_EQ (raw->getParentComponent(), result.get());
            EXPECT_TRUE (raw->isVisible());
            EXPECT_EQ (raw->getPosition(), juce::Point<int>());
            EXPECT_EQ (raw->getTransform(), juce::AffineTransform::scale (c.scale));
        }
        result.reset();
        EXPECT_EQ (live, 0) << "the wrapper releases the content";
    }
}

} // namespace uiScaleTest
