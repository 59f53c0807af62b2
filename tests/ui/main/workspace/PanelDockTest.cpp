/*
 * Exercises PanelDock, which puts either a node editor or the mixer along the bottom of a window
 * and leaves the rest to the canvas. The fixture owns the window, the project and a Mixer node; a
 * test sets or requests a panel, picks the docked one with dock(), then runs layout(), which
 * passes one rectangle through both of the dock's layout steps. Bounds and visibility are read
 * after that pass. Other tests follow the editor's ownership and the mixer panel's link to its
 * node.
 */
#include "core/project/ProjectTestSupport.h"
#include "TestSupport.h"

#include "composition/nodes/MixerNode.h"
#include "composition/sources/Pattern.h"
#include "core/project/OrvelProject.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/main/workspace/PanelDock.h"
#include "ui/mixer/MixerPanel.h"

#include <gtest/gtest.h>

namespace orvel::test::panelDockTest
{
namespace
{

/** An editor of a fixed preferred height. */
struct TallEditor : NodeEditorPanel
{
    explicit TallEditor (int height) : NodeEditorPanel (nullptr), preferred (height) {}
    int getPreferredHeight() override { return preferred; }
    int preferred;
};

struct PanelDockFixture : ::testing::Test
{
    // Declaration order matters here: the engine comes before the project made from it, and
    // window, project and editorChanges before the dock that is built with them. mixerNode is
    // still null when the dock is built; the constructor body fills it in before makeMixerPanel()
    // is called.
    ProjectEngine env;
    std::unique_ptr<OrvelProject> ownedProject = std::make_unique<OrvelProject> (env.engine);
    OrvelProject* project = ownedProject.get();
    CompositionNode* mixerNode = nullptr;
    juce::Component window;
    int editorChanges = 0;
    PanelDock dock { { window, project, mixerNode, [this] { ++editorChanges; } } };

    PanelDockFixture()
    {
        auto mixer = std::make_unique<MixerNode>();
        mixer->name = "Mixer";
        mixerNode = project->addNode (std::move (mixer));
        window.setSize (1200, 900);
        dock.makeMixerPanel (nullptr);
    }

    // The body runs before any member is destroyed, so the panels and the viewport are given up
    // while the window and the project still exist.
    ~PanelDockFixture() override
    {
        dock.setEditorPanel (nullptr);
        dock.destroyMixerPanel();
        dock.releaseEditorViewport();
    }

    // Both layout calls work on the same rectangle and cut their panel's strip from it, so what is
    // returned is the space left over. With a 300 high editor docked in the 900 high window the
    // result ends at 600.
    juce::Rectangle<int> layout()
    {
        auto area = window.getLocalBounds();
        dock.layoutMixer (area);
        dock.layoutEditor (area);
        return area;   // what the canvas keeps
    }
};

TEST_F (PanelDockFixture, TheMixerDocksInPlaceOfTheEditorAndTheEditorComesBack)
{
    TallEditor editor (300);
    dock.setEditorPanel (&editor);
    dock.dock (PanelDock::Panel::editor);
    auto canvas = layout();
    ASSERT_NE (dock.getEditorViewport(), nullptr);
    EXPECT_TRUE (dock.getEditorViewport()->isVisible());
    // The viewport spans the full width, from 900 - 300 = 600 down to the window's bottom edge.
    EXPECT_EQ (dock.getEditorViewport()->getBounds(), window.getLocalBounds().withTop (900 - 300));
    EXPECT_FALSE (dock.getMixerPanel()->isVisible());
    EXPECT_EQ (canvas.getBottom(), 600);

    dock.dock (PanelDock::Panel::mixer);
    canvas = layout();
    auto* mixer = dock.getMixerPanel();
    EXPECT_TRUE (mixer->isVisible());
    EXPECT_FALSE (dock.getEditorViewport()->isVisible());
    EXPECT_EQ (mixer->getBottom(), 900);
    EXPECT_EQ (mixer->getHeight(), MixerPanel::defaultHeight);
    EXPECT_EQ (canvas.getBottom(), mixer->getY());
    EXPECT_EQ (dock.getEditorPanel(), &editor);   // kept for when the editor docks again

    dock.dock (PanelDock::Panel::editor);
    canvas = layout();
    EXPECT_FALSE (mixer->isVisible());
    EXPECT_TRUE (dock.getEditorViewport()->isVisible());
    EXPECT_EQ (dock.getEditorViewport()->getViewedComponent(), &editor);
}

TEST_F (PanelDockFixture, AnEditorTakesItsPreferredHeightButLeavesTheCanvasItsPart)
{
    struct Case { int windowHeight, preferred, expected; };
    // The preferred height is used when it fits (300). A request of 2000 is cut so that
    // canvasKeptAboveEditor stays free, and one of 20 is raised to 56. In the 200 high window the
    // result is 36 more than the window height less that constant.
    for (const auto c : { Case { 900, 300, 300 }, Case { 900, 2000, 900 - PanelDock::canvasKeptAboveEditor },
                          Case { 900, 20, 56 }, Case { 200, 400, 236 - PanelDock::canvasKeptAboveEditor } })
    {
        SCOPED_TRACE (juce::String (c.windowHeight) + " " + juce::String (c.preferred));
        window.setSize (1200, c.windowHeight);
        TallEditor editor (c.preferred);
        dock.setEditorPanel (&editor);
        dock.dock (PanelDock::Panel::editor);
        layout();
        EXPECT_EQ (dock.getEditorViewport()->getHeight(), c.expected);
        EXPECT_EQ (dock.getEditorViewport()->getBottom(), c.windowHeight);
        // The editor is a local of this loop pass, so the dock has to let go of it before the pass
        // ends.
        dock.setEditorPanel (nullptr);
    }
}

TEST_F (PanelDockFixture, AnEditorMadeForANodeIsOwnedUntilAnotherTakesItsPlace)
{
    auto* pattern = project->addNode (std::make_unique<Pattern>());
    // The rest of the test needs a node type that has an editor; without one showEditorFor() would
    // have nothing to make.
    ASSERT_NE (NodeEditorPanel::editorClassNameFor (pattern), "");

    dock.showEditorFor (*pattern);
    EXPECT_EQ (dock.getDocked(), PanelDock::Panel::editor);
    // A SafePointer turns null when its component is deleted, which lets the test tell a deleted
    // panel from one that was merely replaced.
    juce::Component::SafePointer<NodeEditorPanel> made (dock.getEditorPanel());
    ASSERT_NE (made.getComponent(), nullptr);
    EXPECT_EQ (made->getNode(), pattern);
    EXPECT_EQ (editorChanges, 2);   // the old one went, the new one came

    dock.showEditorFor (*pattern);   // the panel shown edits the node already
    EXPECT_EQ (dock.getEditorPanel(), made.getComponent());
    EXPECT_EQ (editorChanges, 2);

    TallEditor other (100);
    // This panel lives on the test's stack and stays the test's own, unlike the one
    // showEditorFor() made, which the dock has to delete.
    dock.setEditorPanel (&other);
    EXPECT_EQ (made.getComponent(), nullptr);   // the made panel is gone with its place
    EXPECT_EQ (dock.getEditorPanel(), &other);
}

TEST_F (PanelDockFixture, TheMixerPanelFollowsTheMixerNodeAndLetsGoOfIt)
{
    auto* mixer = dock.getMixerPanel();
    EXPECT_EQ (mixer->getMixerNode(), mixerNode);

    dock.detachMixer();
    EXPECT_EQ (mixer->getMixerNode(), nullptr);
    dock.refreshMixerIfWiringChanged();   // the panel shows the project's Mixer again
    EXPECT_EQ (mixer->getMixerNode(), mixerNode);

    // The mixerNode variable is not reset and still holds the removed node's address, so the null
    // expected below has to come from what the project holds, not from that pointer.
    project->removeNode (mixerNode);
    dock.refreshMixerIfWiringChanged();   // a Mixer the project no longer holds is not shown
    EXPECT_EQ (mixer->getMixerNode(), nullptr);
}

} // namespace
} // namespace orvel::test::panelDockTest
