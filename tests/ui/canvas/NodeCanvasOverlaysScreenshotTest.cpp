// Pictures of the canvas with its overlays: inside a group (banner, boundary boxes, map, pill)
// on a full-size canvas, and a narrow canvas with the two-row pill and a toast above it.

#include "composition/nodes/GroupInputNode.h"
#include "composition/nodes/GroupNode.h"
#include "composition/nodes/GroupOutputNode.h"
#include "core/project/ProjectTestSupport.h"
#include "ui/canvas/CanvasTestSupport.h"
#include "ui/canvas/MinimapOverlay.h"
#include "ui/canvas/parts/NodeCanvasBackdrop.h"
#include "ui/canvas/ZoomPill.h"
#include "ui/lookandfeel/ThemePalette.h"

namespace orvel::test::nodeCanvasOverlaysScreenshotTest
{

// Builds small projects of connected nodes, shows them on a canvas in a desktop window and saves
// what it looks like, checking a few positions and pixels on the way. A test adds nodes to the
// project through this fixture, wires them with connect and only then hands the finished graph to
// the canvas with showGraph. Messages are pumped before each picture, so that pending interface
// work is done by then. The fixture owns project, window and canvas, and takes the canvas's boxes
// down before the nodes they stand for are destroyed.
struct ProjectCanvasWindow
{
    explicit ProjectCanvasWindow (int width, int height)
    {
        tolerateXErrors();
        window.setLookAndFeel (&lookAndFeel);
        window.setBounds (0, 0, width, height);
        canvas.setBounds (0, 0, width, height);
        window.addAndMakeVisible (canvas);
        window.addToDesktop (0);
        window.setVisible (true);
        pumpUiMessages (20);
    }

    ~ProjectCanvasWindow()
    {
        canvas.clear();
        window.removeFromDesktop();
        window.setLookAndFeel (nullptr);
    }

    // Gives the new node to the project, which owns it from then on; the pointer returned is for
    // wiring and checks and must not be deleted. The cast relies on addNode returning the very
    // node it was given.
    template <typename NodeType = CanvasTestNode, typename... Args>
    NodeType* add (float x, float y, Args&&... args)
    {
        auto* n = static_cast<NodeType*> (project.addNode (std::make_unique<NodeType> (std::forward<Args> (args)...)));
        n->posX = x;
        n->posY = y;
        return n;
    }

    // The order of these members matters: the project is built from the engine and the canvas from
    // the project, and destruction runs in reverse, so the canvas goes first.
    ProjectEngine env;
    OrvelProject project { env.engine };
    OrvelLookAndFeel lookAndFeel;
    juce::Component window;
    NodeCanvas canvas { &project, nullptr };
};

TEST (NodeCanvasOverlaysScreenshot, InsideAGroup)
{
    ASSERT_TRUE (displayAvailable());
    ProjectCanvasWindow w (1600, 1000);
    auto* group = w.add<GroupNode> (700.0f, 300.0f);
    group->name = "Drum Bus";
    auto* outsidePattern = w.add (200.0f, 300.0f, 0, "Beat");
    auto* groupInput = w.add<GroupInputNode> (100.0f, 300.0f);
    auto* swing = w.add (400.0f, 200.0f, 3, "Swing");
    auto* ghost = w.add (400.0f, 420.0f, 3, "Ghost Notes");
    auto* kit = w.add (700.0f, 280.0f, 4, "Drum Kit");
    kit->outputKind = 1;
    auto* groupOutput = w.add<GroupOutputNode> (1000.0f, 300.0f);
    // The list type is spelled out because the members have different pointer types, from which no
    // common element type could be deduced.
    for (CompositionNode* member : std::initializer_list<CompositionNode*> { groupInput, swing, ghost, kit, groupOutput })
    {
        // Membership is recorded on both sides, in the member's groupId and in the group's list of
        // children.
        member->groupId = group->getIdText();
        group->addChild (member->getIdText());
    }
    // This cable crosses the group's boundary: its source stays outside while its destination is a
    // member.
    connect (*outsidePattern, 0, *groupInput, 0);
    connect (*groupInput, 0, *swing, 0);
    connect (*groupInput, 0, *ghost, 0);
    connect (*swing, 0, *kit, 0);
    connect (*ghost, 0, *kit, 0);
    connect (*kit, 0, *groupOutput, 0);

    w.canvas.showGraph (w.project.getNodes());
    w.canvas.updateGroupVisibility();
    w.canvas.enterGroupView (group->getIdText());
    // Boxes exist only once showGraph has run, so the lookup has to come after it.
    w.canvas.selectOnly (w.canvas.findComponentForNode (kit));
    // Advances each box by one display frame by hand instead of waiting for the canvas's own
    // frames.
    for (auto& b : w.canvas.getNodeBoxes())
        b->tick (1.0f / 60.0f);
    pumpUiMessages (10);

    EXPECT_FALSE (w.canvas.findComponentForNode (outsidePattern)->isVisible());
    EXPECT_TRUE (w.canvas.findComponentForNode (groupOutput)->isVisible());
    EXPECT_EQ (w.canvas.getBackdrop().getGroupBannerText(), "Inside: Drum Bus   (Esc to exit)");
    // The checks below read the saved file back, so they cover the picture as written to disk.
    const auto file = saveScreenshot (w.canvas, "canvas-group-view");
    const auto image = juce::ImageFileFormat::loadFrom (file);
    // An image of exactly the canvas size means one pixel per canvas unit, so canvas coordinates
    // can be used as pixel positions below.
    ASSERT_EQ (image.getWidth(), 1600);
    ASSERT_EQ (image.getHeight(), 1000);

    // The accent frame runs round the canvas, and the banner's surface sits right of the map.
    EXPECT_TRUE (colourNear (image.getPixelAt (800, 0), ThemePalette::getAccentColour(), 8));
    const auto banner = w.canvas.getBackdrop().getGroupBannerArea();
    EXPECT_TRUE (colourNear (image.getPixelAt ((int) banner.getRight() - 4, (int) banner.getCentreY()), ThemePalette::getSurfaceColour(), 8));
    EXPECT_GT (banner.getX(), (float) w.canvas.getMinimap().getRight());
}

TEST (NodeCanvasOverlaysScreenshot, NarrowCanvas)
{
    ASSERT_TRUE (displayAvailable());
    // 489 is the widest canvas that still gets the two-row pill; at 490 it becomes one row.
    ProjectCanvasWindow w (489, 700);
    auto* pattern = w.add (12.0f, 190.0f, 0, "Arp Line");
    auto* delay = w.add (180.0f, 300.0f, 3, "Note Delay");
    auto* synth = w.add (330.0f, 420.0f, 4, "Glass Keys");
    connect (*pattern, 0, *delay, 0);
    connect (*delay, 0, *synth, 0);
    w.canvas.showGraph (w.project.getNodes());
    w.canvas.showToast ("Inserted Note Delay into the cable", false);
    pumpUiMessages (10);

    const auto& pill = w.canvas.getZoomPill();
    // The pill keeps 12 px from the right and bottom edges: 489 - 12 - 254 = 223 and 700 - 12 - 72
    // = 616.
    EXPECT_EQ (pill.getBounds(), juce::Rectangle<int> (223, 616, 254, 72));
    EXPECT_EQ (w.canvas.getToastLabel().getBottom() + 8, pill.getY()) << "8 px between toast and pill";
    saveScreenshot (w.canvas, "canvas-narrow");
}

} // namespace orvel::test::nodeCanvasOverlaysScreenshotTest
