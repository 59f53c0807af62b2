/*
 * Tests the settings that change how the window looks: UI scale, tooltips, canvas zoom and theme.
 * ViewSettings reaches the window, the canvas and the saving of preferences through what the
 * fixture passes in, and the tests watch the window's transform and size, the canvas zoom and a
 * count of saves. The scale and the theme also live in state shared by the whole process, so they
 * are put back for the tests that follow.
 */
#include "core/project/ProjectTestSupport.h"
#include "TestSupport.h"

#include "core/project/OrvelProject.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/commands/KeyboardShortcutManager.h"
#include "ui/dialogs/UIScale.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/main/workspace/ViewSettings.h"
#include "ui/widgets/HoverTooltips.h"

#include <gtest/gtest.h>

namespace orvel::test::viewSettingsTest
{
namespace
{

/** A window component that counts the look-and-feel changes it is told of. */
struct CountingWindow : juce::Component
{
    void lookAndFeelChanged() override { ++changes; }
    int changes = 0;
};

struct ViewSettingsFixture : ::testing::Test
{
    CountingWindow window;
    std::unique_ptr<NodeCanvas> canvas;
    int saves = 0;
    // The canvas is looked up at each call through a function, so the settings notice one that is
    // created later, as the zoom test does.
    ViewSettings settings { { window, [this] { return canvas.get(); }, [] { return nullptr; }, [this] { ++saves; } } };

    ViewSettingsFixture() { window.setSize (1000, 700); }
    ~ViewSettingsFixture() override
    {
        // The destructor body runs before the members go, so the window is still there for the
        // scale to be reset on it.
        settings.setUiScale (false, 1.0f);   // the application-wide scale as it was
        settings.destroyTooltips();
    }
};

TEST_F (ViewSettingsFixture, TheScaleIsClampedAndOnlyAUserChoiceIsRememberedAndSaved)
{
    struct Case { bool userSet; float asked, applied; bool identity; int savesAfter; bool userSetAfter; };
    // The cases build on one another, as saves and the user flag carry over. Scales are held
    // between 0.5 and 2.0, so 3.0 becomes 2.0 and 0.1 becomes 0.5. 1.005 is kept as the scale but
    // is near enough to 1 for the transform to stay the identity. The last case is no user choice:
    // it applies 0.75, adds no save and leaves the flag set.
    for (const auto c : { Case { false, 3.0f, 2.0f, false, 0, false }, Case { false, 0.1f, 0.5f, false, 0, false },
                          Case { false, 1.5f, 1.5f, false, 0, false }, Case { true, 1.005f, 1.005f, true, 1, true },
                          Case { false, 0.75f, 0.75f, false, 1, true } })
    {
        SCOPED_TRACE (c.asked);
        settings.setUiScale (c.userSet, c.asked);
        EXPECT_FLOAT_EQ (settings.getUiScale(), c.applied);
        EXPECT_FLOAT_EQ (defaultUIScale, c.applied) << "dialogs without a scaled parent follow it";
        EXPECT_DOUBLE_EQ ((double) window.getProperties()[uiScaleProperty], (double) c.applied);
        EXPECT_EQ (window.getTransform(), c.identity ? juce::AffineTransform() : juce::AffineTransform::scale (c.applied));
        EXPECT_EQ (saves, c.savesAfter);
        EXPECT_EQ (settings.isUiScaleUserSet(), c.userSetAfter) << "once the user chose a scale it stays their choice";
    }
}

TEST_F (ViewSettingsFixture, TheScaledComponentFillsItsWindow)
{
    juce::ResizableWindow frame ("scale", juce::Colours::black, false);
    // The frame shows the fixture's window without owning it, and false keeps the frame from
    // resizing to fit its content.
    frame.setContentNonOwned (&window, false);
    frame.setSize (1200, 800);
    const auto area = frame.getContentComponentBorder().subtractedFrom (frame.getLocalBounds());
    settings.setUiScale (false, 1.5f);
    // The component is made smaller by the factor it is drawn larger, with the fraction cut off.
    // An area 1200 wide, for example, gives a width of 800 at 1.5, which covers 1200 again once
    // scaled.
    EXPECT_EQ (window.getWidth(), (int) (area.getWidth() / 1.5f));
    EXPECT_EQ (window.getHeight(), (int) (area.getHeight() / 1.5f));
    settings.setUiScale (false, 1.0f);
    EXPECT_EQ (window.getBounds().getWidth(), area.getWidth());
    // Takes the fixture's component out of the frame before the frame is destroyed.
    frame.clearContentComponent();
}

TEST_F (ViewSettingsFixture, TheStoredScaleIsReadBackWithoutApplyingOrSaving)
{
    // The accessor returns a reference, so this writes the stored value directly and bypasses the
    // clamping, the transform and the save that setUiScale() brings.
    settings.storedUiScale() = 1.25f;   // as the preferences read them
    settings.storedUiScaleUserSet() = true;
    EXPECT_FLOAT_EQ (settings.getUiScale(), 1.25f);
    EXPECT_TRUE (settings.isUiScaleUserSet());
    EXPECT_TRUE (window.getTransform().isIdentity()) << "applied later, when the preferences say so";
    EXPECT_EQ (saves, 0);
}

TEST_F (ViewSettingsFixture, TooltipsAreToggledOnceTheyExist)
{
    // With no tooltip object there is nothing to switch, and the early toggle is not remembered:
    // the tooltips start out enabled once made.
    settings.toggleTooltips();
    EXPECT_FALSE (settings.areTooltipsEnabled()) << "no tooltips before they are made";
    settings.makeTooltips();
    EXPECT_TRUE (settings.areTooltipsEnabled());
    settings.toggleTooltips();
    EXPECT_FALSE (settings.areTooltipsEnabled());
    ASSERT_NE (settings.getTooltips(), nullptr);
    // Set on the object itself and not through the settings, which shows that areTooltipsEnabled()
    // reads the object's own state and keeps no copy.
    settings.getTooltips()->setEnabled (true);   // as the preferences say
    EXPECT_TRUE (settings.areTooltipsEnabled());
    settings.destroyTooltips();
    EXPECT_FALSE (settings.areTooltipsEnabled());
    EXPECT_EQ (saves, 0) << "the preferences writer saves the flag when it runs";
}

TEST_F (ViewSettingsFixture, ZoomScalesTheCanvasByAQuarter)
{
    settings.zoomIn();   // nothing to zoom before the canvas exists
    ProjectEngine env;
    OrvelProject project (env.engine);
    KeyboardShortcutManager shortcuts;
    canvas = std::make_unique<NodeCanvas> (&project, &shortcuts);
    canvas->setSize (800, 600);
    const float start = canvas->getZoom();
    settings.zoomIn();
    EXPECT_FLOAT_EQ (canvas->getZoom(), start * 1.25f);
    settings.zoomOut();
    settings.zoomOut();
    // One step in and two out leave a single division by 1.25. From a zoom of 1.0 the steps would
    // be 1.25, 1.0 and 0.8.
    EXPECT_FLOAT_EQ (canvas->getZoom(), start / 1.25f);
    // The canvas is a member of the fixture but points to this test's project and shortcuts, so it
    // has to go before they do.
    canvas.reset();
}

TEST_F (ViewSettingsFixture, AThemeRecoloursTheWindowAndIsSaved)
{
    const int before = OrvelLookAndFeel::getThemeIndex();
    // Picks an index that differs from the current one, so that applying it is a real change
    // whatever theme was active before.
    const int other = before == 1 ? 0 : 1;
    settings.applyTheme (other);
    EXPECT_EQ (OrvelLookAndFeel::getThemeIndex(), other);
    // A lower bound, as the number of notifications for one theme change is not part of what is
    // tested.
    EXPECT_GE (window.changes, 1) << "a window not on the desktop yet still follows the theme";
    EXPECT_EQ (saves, 1) << "the preferences store the theme";
    // The theme index is static and would carry over into later tests. Putting it back is an
    // ordinary theme change, so it counts as a second save.
    settings.applyTheme (before);
    EXPECT_EQ (saves, 2);
}

} // namespace
} // namespace orvel::test::viewSettingsTest
