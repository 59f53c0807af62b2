/*
 * Tests the dock that places a modulation panel and its splitter at the right of a window, using a
 * bare component as the window. When the dock is toggled or resized it calls the fixture's
 * layout(), which hands it the full window area and keeps what remains as the canvas. The tests
 * then compare the panel, splitter and canvas bounds.
 */
#include "core/project/ProjectTestSupport.h"
#include "TestSupport.h"

#include "core/project/OrvelProject.h"
#include "ui/framework/PanelSplitter.h"
#include "ui/main/workspace/ModulationDock.h"
#include "ui/modulation/ModulationMatrixPanel.h"

#include <gtest/gtest.h>

namespace orvel::test::modulationDockTest
{
namespace
{

struct ModulationDockFixture : ::testing::Test
{
    ProjectEngine env;
    std::unique_ptr<OrvelProject> project = std::make_unique<OrvelProject> (env.engine);
    juce::Component window;
    juce::Rectangle<int> canvas;
    int layouts = 0;
    // Declared last because its callback uses the window, canvas and counter above, which must
    // exist before it and outlive it.
    ModulationDock dock { { window, [this] { layout(); } } };

    ModulationDockFixture() { window.setSize (1400, 800); }
    ~ModulationDockFixture() override
    {
        // The panel is taken out before the matrix panel is destroyed, so the dock does not still
        // hold it at that point.
        dock.setPanel (nullptr);
        dock.destroyMatrixPanel();
    }

    void layout()
    {
        ++layouts;
        // Each pass starts from the whole window; otherwise the panel width would be taken off
        // again at every layout.
        canvas = window.getLocalBounds();
        // Visibility is brought up to date before space is shared out.
        dock.showAsToggled();
        dock.layout (canvas);
    }
};

TEST_F (ModulationDockFixture, TheToggledPanelTakesItsWidthAtTheRightWithTheSplitterBesideIt)
{
    auto& panel = dock.makeMatrixPanel (project->getModulationMatrix());
    ASSERT_NE (dock.getSplitter(), nullptr);
    ASSERT_NE (dock.getModulationView(), nullptr);
    EXPECT_FALSE (dock.hasPanel());   // nothing to toggle until the panel is set
    dock.setPanel (&panel);
    EXPECT_EQ (panel.getParentComponent(), &window);
    EXPECT_FALSE (panel.isVisible());

    dock.toggle();
    EXPECT_TRUE (dock.isShown());
    EXPECT_TRUE (panel.isVisible());
    EXPECT_TRUE (dock.getSplitter()->isVisible());
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (1400 - 520, 0, 520, 800));
    EXPECT_EQ (dock.getSplitter()->getBounds(), juce::Rectangle<int> (1400 - 520 - 6, 0, 6, 800));
    // The dock trims the rectangle passed to it: 1400 - 520 - 6 leaves 874.
    EXPECT_EQ (canvas.getRight(), 1400 - 520 - 6);

    dock.toggle();
    EXPECT_FALSE (panel.isVisible());
    EXPECT_FALSE (dock.getSplitter()->isVisible());
    EXPECT_EQ (canvas.getRight(), 1400);
}

TEST_F (ModulationDockFixture, AWidthOutsideTheLimitsIsKeptWithinThemAndTheSplitterFollows)
{
    auto& panel = dock.makeMatrixPanel (project->getModulationMatrix());
    dock.setPanel (&panel);
    dock.setShown (true);
    struct Case { int asked, kept; };
    for (const auto c : { Case { 100, ModulationDock::minimumWidth }, Case { 600, 600 }, Case { 5000, ModulationDock::maximumWidth } })
    {
        SCOPED_TRACE (c.asked);
        const int before = layouts;
        dock.getSplitter()->onSizeChanged (c.asked);   // what a drag reports
        // One report causes exactly one layout, even when the width has to be limited.
        EXPECT_EQ (layouts, before + 1);
        EXPECT_EQ (dock.getWidth(), c.kept);
        EXPECT_EQ (panel.getWidth(), c.kept);
        // The splitter must hold the limited width too, or it would disagree with the panel it
        // sizes.
        EXPECT_EQ (dock.getSplitter()->currentSize, c.kept);
    }
}

TEST_F (ModulationDockFixture, APanelSetFromOutsideReplacesTheShownOneAsAChildOfTheWindow)
{
    juce::Component first, second;
    dock.setPanel (&first);
    dock.setPanel (&second);
    // The replaced panel is only detached from the window; it still belongs to the test.
    EXPECT_EQ (first.getParentComponent(), nullptr);
    EXPECT_EQ (second.getParentComponent(), &window);
    EXPECT_EQ (dock.getPanel(), &second);
    dock.toggle();
    EXPECT_TRUE (second.isVisible());
    EXPECT_EQ (second.getWidth(), 520);
}

} // namespace
} // namespace orvel::test::modulationDockTest
