/*
 * Drives a whole main component, built on a test engine, and checks that its node canvas and its
 * project stay in step. The tests put nodes and cables straight into the project and call
 * markProjectModified, after which the canvas must hold matching boxes and cables. From there they
 * go through undo, loading, restored views, placement of new nodes, deletion, renaming and
 * teardown. The tests that read pixels or type text open a real window and pump messages, so they
 * need a display; the others work on a component without a window.
 */
#include "TestSupport.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "composition/sources/Pattern.h"
#include "core/host/HostTestSupport.h"
#include "core/project/OrvelProject.h"
#include "engine/EngineTestSupport.h"
#include "support/ScopedEnv.h"
#include "support/SyntheticInput.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/canvas/parts/NodeCanvasViewport.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/main/MainComponent.h"
#include "ui/transport/TransportPanel.h"

#include <gtest/gtest.h>

namespace orvel::test::mainComponentCanvasTest
{

/** A main component with a private HOME and temporary root, as the window builds it. */
struct MainCanvasFixture : public ::testing::Test
{
    ScopedHome home;
    TempFolder runtime;
    // Members are initialised in the order they are declared, so the folder must stand above this
    // line for its path to be read here. Destruction runs the other way: the variable goes before
    // the folder it points to.
    ScopedEnv runtimeDir { "XDG_RUNTIME_DIR", runtime.get().getFullPathName() };

    // Ownership goes to the test, so the main component dies at the end of the test body or at an
    // explicit reset, before the fixture's environment members do.
    static std::unique_ptr<MainComponent> makeMain()
    {
        return std::make_unique<MainComponent> (std::make_unique<engine::test::TestEngineBehaviour>());
    }

    // The project owns the node once it is moved in; the pointer handed back is for use while the
    // node stays there. The static_cast relies on addNode returning the object it was given. The
    // tests record the edit with markProjectModified before they ask the canvas for a box.
    template <typename NodeType>
    static NodeType* addNode (MainComponent& main, const juce::String& name, float x, float y)
    {
        auto node = std::make_unique<NodeType>();
        node->name = name;
        node->posX = x;
        node->posY = y;
        return static_cast<NodeType*> (main.getProject().addNode (std::move (node)));
    }

    /** Whether every box shows one of the project's nodes and every node has its box. */
    static ::testing::AssertionResult canvasShowsTheProject (MainComponent& main)
    {
        auto* canvas = main.getCanvas();
        const auto& nodes = main.getProject().getNodes();
        // Comparing the counts first is what rules out stale boxes: with 3 nodes and 3 boxes, and
        // a box found for each node below, no box is left over for a node that is gone. The lookup
        // goes by node address, so a box still tied to an object replaced by undo does not pass.
        if (canvas->getNodeBoxes().size() != nodes.size())
            return ::testing::AssertionFailure() << canvas->getNodeBoxes().size() << " boxes for " << nodes.size() << " nodes";
        for (const auto& node : nodes)
            if (canvas->findComponentForNode (node.get()) == nullptr)
                return ::testing::AssertionFailure() << "no box for " << node->name;
        return ::testing::AssertionSuccess();
    }
};

//==============================================================================
TEST_F (MainCanvasFixture, TheWindowShowsBoxesAndCablesAboveTheTransportBar)
{
    ASSERT_TRUE (displayAvailable());
    tolerateXErrors();
    // As in the program: the theme is every component's look, so the transport bar draws its icons.
    OrvelLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    // Declared after the look and before the main component and the window. On leaving the test
    // those two are destroyed first, then this guard clears the default pointer, and the look
    // itself goes last, so the default never points at a destroyed object.
    const juce::ScopeGuard restoreLook { [] { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); } };
    auto main = makeMain();
    juce::DocumentWindow window ("", juce::Colours::black, juce::DocumentWindow::allButtons, true);
    window.setUsingNativeTitleBar (true);
    // Non-owned: the unique_ptr above stays the sole owner, and the window would otherwise delete
    // the component a second time. The true sizes the window to the content.
    window.setContentNonOwned (main.get(), true);
    window.setTopLeftPosition (0, 0);
    window.setVisible (true);
    pumpUiMessages (100);

    auto* canvas = main->getCanvas();
    ASSERT_NE (canvas, nullptr);
    ASSERT_TRUE (canvas->isShowing());
    // Adds the parent's offset to the canvas's own bounds, which gives coordinates in the main
    // component as long as that parent sits directly in it. The edges can then be compared with
    // the scene row and the transport panel.
    const auto canvasBounds = canvas->getBoundsInParent() + canvas->getParentComponent()->getPosition();
    EXPECT_EQ (canvasBounds.getY(), main->getSceneRowArea().getBottom()) << "the canvas starts under the scene row";
    EXPECT_EQ (canvasBounds.getWidth(), main->getWidth());
    EXPECT_EQ (canvasBounds.getBottom(), main->getTransportPanel()->getY()) << "the transport bar lies below it";
    EXPECT_TRUE (canvasShowsTheProject (*main)) << "the start-up Mixer";

    // Two nodes and two cables made through the project appear with the next recorded edit.
    auto* mixer = main->getMixerNode();
    ASSERT_NE (mixer, nullptr);
    auto* pattern = addNode<Pattern> (*main, "Bassline", 160.0f, 260.0f);
    auto* synth = addNode<PluginNode> (*main, "Bass Synth", 520.0f, 260.0f);
    auto& project = main->getProject();
    ASSERT_EQ (project.addConnection (pattern, 0, synth, 0), OrvelProject::ConnectionResult::connected);
    ASSERT_EQ (project.addConnection (synth, 0, mixer, 0), OrvelProject::ConnectionResult::connected);
    main->markProjectModified();
    // Brings the new boxes into view together with the Mixer; the pixel checks below need the
    // three of them inside the canvas area.
    canvas->fitAll();
    pumpUiMessages (100);

    EXPECT_TRUE (canvasShowsTheProject (*main));
    ASSERT_EQ (canvas->getCables().size(), 2u);
    auto* patternBox = canvas->findComponentForNode (pattern);
    auto* synthBox = canvas->findComponentForNode (synth);
    auto* mixerBox = canvas->findComponentForNode (mixer);
    ASSERT_TRUE (patternBox != nullptr && synthBox != nullptr && mixerBox != nullptr);
    // Selecting comes before the screenshot because the outline and the full-strength cables
    // checked below depend on it.
    canvas->selectOnly (synthBox);
    EXPECT_EQ (main->getStatusText(), "Editing: Bass Synth");
    pumpUiMessages (100);

    const auto file = saveScreenshot (*main, "main-window-canvas");
    const auto image = juce::ImageFileFormat::loadFrom (file);
    // The checks below use positions in the main component as pixel positions in the image, which
    // holds when the picture has one pixel per unit. A scaled screenshot would stop here.
    ASSERT_EQ (image.getWidth(), main->getWidth());

    // Each box's body is drawn where the canvas put it, inside the canvas area.
    for (auto* box : { patternBox, synthBox, mixerBox })
    {
        // Screen positions already account for the nesting and the canvas transform, so taking off
        // the main component's own screen position leaves the pixel to read in the image.
        const auto inMain = box->getScreenBounds().getCentre() - main->getScreenPosition();
        EXPECT_TRUE (canvasBounds.contains (inMain)) << box->getNode()->name;
        EXPECT_TRUE (colourNear (image.getPixelAt (inMain.x, inMain.y + 20), ThemePalette::getSurfaceColour(), 12))
            << box->getNode()->name << " at " << inMain.toString();
    }
    // The selected box carries the selection outline.
    const auto edge = synthBox->getScreenBounds().getTopLeft() - main->getScreenPosition() + juce::Point<int> (70, 3);
    // The pixel lies 70 to the right of the box's top left corner and 3 below it, on the top edge
    // and clear of the corner. The tolerance is 40 here against 12 for the body.
    EXPECT_TRUE (colourNear (image.getPixelAt (edge.x, edge.y), ThemePalette::getSelectionOutlineColour(), 40));

    // Both cables touch the selected box: they are drawn in their kind's colour at full strength.
    const auto background = ThemePalette::getBackgroundColour();
    for (const auto& cable : canvas->getCables())
    {
        // The expected colour is the kind's colour at 95 % over the canvas background. A channel
        // of 200 over a background of 20 comes to 0.95 * 200 + 0.05 * 20 = 191, which is 9 away
        // from the pure colour.
        const auto colour = over (background, NodeComponent::colourForPortKind (toInt (cable->getKind())).withAlpha (0.95f));
        bool found = false;
        // Walks the middle stretch of the cable, from 30 % to 70 % of its path in steps of 1 %,
        // and stops at the first match. One matching pixel is enough, since rounding to whole
        // pixels can put single samples off the line.
        for (float t = 0.3f; t <= 0.7f && ! found; t += 0.01f)
        {
            // The path point is local to the cable. Adding the cable's position makes it a canvas
            // point, and the difference of the two screen positions then moves it into the main
            // component, hence into the image.
            const auto at = (cable->getPointAlongPath (t) + cable->getPosition().toFloat()).roundToInt()
                          + canvas->getScreenPosition() - main->getScreenPosition();
            found = colourNear (image.getPixelAt (at.x, at.y), colour, 10);
        }
        EXPECT_TRUE (found) << "cable of kind " << toInt (cable->getKind());
    }
    EXPECT_NE (canvas->getCables()[0]->getKind(), canvas->getCables()[1]->getKind()) << "a note cable and an audio cable";

    // Takes the main component out of the window while both still exist; the window, declared
    // later, is destroyed first.
    window.clearContentComponent();
}

TEST_F (MainCanvasFixture, UndoAndRedoShowTheRestoredGraphAndKeepTheSelection)
{
    auto main = makeMain();
    main->setSize (1600, 1000);
    auto* canvas = main->getCanvas();
    auto* pattern = addNode<Pattern> (*main, "Drums", 100.0f, 100.0f);
    main->markProjectModified();
    // The id is kept because undo puts restored node objects in the project. The pattern pointer
    // may be stale from then on, so the checks after undo and redo compare ids.
    const auto patternId = pattern->getId();
    // Selected before the second edit, so that undoing and redoing that edit has a selection to
    // carry over.
    canvas->selectOnly (canvas->findComponentForNode (pattern));

    addNode<Pattern> (*main, "Hats", 100.0f, 300.0f);
    main->markProjectModified();
    // The start-up Mixer, Drums and Hats. Undo takes Hats away and leaves 2, redo brings the count
    // back to 3.
    ASSERT_EQ (canvas->getNodeBoxes().size(), 3u);

    main->undo();
    EXPECT_TRUE (canvasShowsTheProject (*main)) << "the boxes show the restored node objects";
    EXPECT_EQ (canvas->getNodeBoxes().size(), 2u);
    // Asserted and not merely expected, since the next line follows the pointer.
    ASSERT_NE (canvas->getPrimarySelection(), nullptr);
    EXPECT_EQ (canvas->getPrimarySelection()->getNode()->getId(), patternId) << "the selection follows the node's id";

    main->redo();
    EXPECT_TRUE (canvasShowsTheProject (*main));
    EXPECT_EQ (canvas->getNodeBoxes().size(), 3u);
    ASSERT_NE (canvas->getPrimarySelection(), nullptr);
    EXPECT_EQ (canvas->getPrimarySelection()->getNode()->getId(), patternId);
}

TEST_F (MainCanvasFixture, AnEditThatChangesNoStructureKeepsTheBoxes)
{
    auto main = makeMain();
    main->setSize (1600, 1000);
    auto* canvas = main->getCanvas();
    auto* pattern = addNode<Pattern> (*main, "Lead", 100.0f, 100.0f);
    main->markProjectModified();
    auto* box = canvas->findComponentForNode (pattern);
    ASSERT_NE (box, nullptr);
    // A SafePointer turns null when its component is deleted. Comparing it with the raw pointer
    // therefore proves that the same object lived on, whereas a rebuilt box might happen to get
    // the old address.
    juce::Component::SafePointer<NodeComponent> watched (box);

    pattern->posX = 400.0f; // a move is no structural change: the box object stays
    main->markProjectModified();
    EXPECT_EQ (watched.getComponent(), box);

    // Removing a cable through the cable's own request keeps every box and the other cable.
    auto* mixer = main->getMixerNode();
    auto* synth = addNode<PluginNode> (*main, "Lead Synth", 400.0f, 100.0f);
    // Writes the cable into the project alone; the canvas learns of this one and the next from the
    // markProjectModified that follows.
    ASSERT_EQ (main->getProject().addConnection (pattern, 0, synth, 0), OrvelProject::ConnectionResult::connected);
    ASSERT_EQ (main->getProject().addConnection (synth, 0, mixer, 0), OrvelProject::ConnectionResult::connected);
    main->markProjectModified();
    ASSERT_EQ (canvas->getCables().size(), 2u);
    // Looked up again because adding a node and two cables is a structural change, after which the
    // earlier box pointer can no longer be relied on.
    box = canvas->findComponentForNode (pattern);
    watched = box;
    // Counted after the set-up edits, so the comparison at the end measures the removal by itself.
    const int snapshots = main->getUndoHistory().getNumSnapshots();

    // The first cable is the Pattern's, which the check for its empty outputs below confirms. The
    // canvas owns the cable, so the raw pointer is not kept past this call.
    canvas->connectionRemoveRequested (canvas->getCables()[0].get());
    EXPECT_EQ (canvas->getCables().size(), 1u);
    EXPECT_TRUE (pattern->getOutputs().empty()) << "the project lost the cable too";
    EXPECT_EQ (watched.getComponent(), box) << "no rebuild";
    EXPECT_EQ (main->getUndoHistory().getNumSnapshots(), snapshots + 1);
}

TEST_F (MainCanvasFixture, AnOpenedProjectIsShownWithItsSavedView)
{
    TempFolder folder;
    const auto file = folder / "Canvas View.ovi";
    {
        // The inner block destroys the first main component before the second is built. What the
        // second one shows can then come from the file alone.
        auto source = makeMain();
        addNode<Pattern> (*source, "Keys", 300.0f, 200.0f);
        // Written to the project directly, without moving the canvas: centre (700, 450) at zoom 2.
        // These are the numbers expected back after loading.
        source->getProject().setCanvasView (700.0f, 450.0f, 2.0f);
        ASSERT_TRUE (source->getProject().saveToFile (file));
    }

    auto main = makeMain();
    main->setSize (1600, 1000);
    auto* canvas = main->getCanvas();
    ASSERT_TRUE (main->loadProject (file));
    EXPECT_TRUE (canvasShowsTheProject (*main));
    // The saved Mixer and the Pattern called Keys.
    EXPECT_EQ (canvas->getNodeBoxes().size(), 2u);
    EXPECT_FLOAT_EQ (canvas->getZoom(), 2.0f);
    EXPECT_NEAR (canvas->getViewCentre().x, 700.0f, 0.01f);
    EXPECT_NEAR (canvas->getViewCentre().y, 450.0f, 0.01f);

    // A file that fails to open leaves the graph shown.
    const auto broken = folder / "broken.ovi";
    ASSERT_TRUE (broken.replaceWithText ("this is not XML"));
    // A refused file must not leave the canvas and the project out of step, so boxes are compared
    // with nodes once more after the failure.
    EXPECT_FALSE (main->loadProject (broken));
    EXPECT_TRUE (canvasShowsTheProject (*main));
}

TEST_F (MainCanvasFixture, ANewProjectIsFittedAndASavedViewWaitsForALayout)
{
    auto main = makeMain();
    auto* canvas = main->getCanvas();
    // No setSize is needed first: the component is built with a size of its own, and fitting a
    // view depends on that layout.
    ASSERT_TRUE (canvas->hasBeenLaidOut());

    // Without a saved view the start-up fits everything: the lone Mixer, centred at zoom 1.
    auto* mixerBox = canvas->findComponentForNode (main->getMixerNode());
    ASSERT_NE (mixerBox, nullptr);
    EXPECT_FLOAT_EQ (canvas->getZoom(), 1.0f);
    // A node's position is its top left corner, so half the box's size leads to the centre. A 200
    // by 100 box at (40, 60) would give (140, 110).
    const auto mixerCentre = juce::Point<float> (main->getMixerNode()->posX + (float) mixerBox->getWidth() * 0.5f,
                                                 main->getMixerNode()->posY + (float) mixerBox->getHeight() * 0.5f);
    EXPECT_NEAR (canvas->getViewCentre().x, mixerCentre.x, 0.5f);
    EXPECT_NEAR (canvas->getViewCentre().y, mixerCentre.y, 0.5f);
    EXPECT_TRUE (main->getProject().getCanvasView().hasView) << "the canvas reports its view to the project";

    // With no room the restore waits; the next layout carries it out.
    main->setBounds (0, 0, 0, 0);
    // The order matters: the bounds are already empty when the new view is stored and its restore
    // requested. The zoom therefore stays at 1 below, although the project already says 0.5.
    main->getProject().setCanvasView (3000.0f, 2000.0f, 0.5f);
    main->restoreCanvasViewport();
    EXPECT_FLOAT_EQ (canvas->getZoom(), 1.0f);

    // Giving the component room again is the sole trigger here; restoreCanvasViewport is not
    // called a second time.
    main->setSize (1600, 1000);
    EXPECT_FLOAT_EQ (canvas->getZoom(), 0.5f);
    EXPECT_NEAR (canvas->getViewCentre().x, 3000.0f, 0.01f);
    EXPECT_NEAR (canvas->getViewCentre().y, 2000.0f, 0.01f);
}

TEST_F (MainCanvasFixture, TheCanvasGoesBeforeTheProject)
{
    auto main = makeMain();
    // Becomes null by itself when the canvas is deleted, so the observer can test it during
    // teardown without touching freed memory.
    juce::Component::SafePointer<NodeCanvas> canvas (main->getCanvas());
    ASSERT_NE (canvas.getComponent(), nullptr);
    bool canvasGoneFirst = false;
    // Tells two failures apart: a project step that was never reported, and one reported while the
    // canvas was still alive.
    bool projectStep = false;
    // The observer is reached through the class, not through one instance, and it captures this
    // test's locals by reference. It is set just before the reset and cleared right after it, or a
    // later main component would call into a dead stack frame.
    MainComponent::lifecycleObserver = [&] (const juce::String& step)
    {
        if (step == "projectDestroyed")
        {
            projectStep = true;
            canvasGoneFirst = canvas == nullptr;
        }
    };
    main.reset();
    MainComponent::lifecycleObserver = nullptr;
    EXPECT_TRUE (projectStep);
    EXPECT_TRUE (canvasGoneFirst);
}

TEST_F (MainCanvasFixture, TheMixerIsNotDeletedFromTheCanvas)
{
    auto main = makeMain();
    main->setSize (1600, 1000);
    auto* pattern = addNode<Pattern> (*main, "Temp", 100.0f, 100.0f);
    main->markProjectModified();

    // The request is ignored for the Mixer: it and the Pattern make 2 nodes, before and after.
    main->deleteNodeRequested (main->getMixerNode());
    EXPECT_EQ (main->getProject().getNodes().size(), 2u);
    EXPECT_TRUE (canvasShowsTheProject (*main));

    // The same request does remove an ordinary node, which shows that the refusal above concerns
    // the Mixer. The pattern pointer must not be used after this.
    main->deleteNodeRequested (pattern);
    EXPECT_EQ (main->getProject().getNodes().size(), 1u);
    EXPECT_TRUE (canvasShowsTheProject (*main));
}

} // namespace orvel::test::mainComponentCanvasTest

namespace orvel::test::mainComponentCanvasTest
{

/** The boxes' rectangles in canvas units. */
std::vector<juce::Rectangle<float>> boxRectangles (NodeCanvas& canvas)
{
    // The place comes from the node and the size from the box, so both are independent of the
    // view's zoom. A box without a node is skipped; the callers check the number of rectangles,
    // which would reveal that. The order is that of the canvas's list.
    std::vector<juce::Rectangle<float>> rectangles;
    for (const auto& box : canvas.getNodeBoxes())
        if (auto* node = box->getNode())
            rectangles.emplace_back (node->posX, node->posY, (float) box->getWidth(), (float) box->getHeight());
    return rectangles;
}

// Seven Patterns from the modules menu in a row (no selection), then one beside a selected box
// whose right side is taken: every box lands clear of the others and in view; a wanted place
// that is free is kept.
TEST_F (MainCanvasFixture, NewNodesLandInFreeSpaceInView)
{
    auto main = makeMain();
    auto& canvas = *main->getCanvas();
    ASSERT_TRUE (canvas.hasBeenLaidOut());
    // Taken once, before anything is added, so the eight boxes are held against one and the same
    // area.
    const auto view = canvas.getViewport().getVisibleCanvasArea();
    ASSERT_FALSE (view.isEmpty());

    for (int i = 0; i < 7; ++i)
        main->addFromModulesMenu (1);
    const auto placed = boxRectangles (canvas);
    ASSERT_EQ (placed.size(), 8u) << "the Mixer and seven Patterns";
    for (size_t i = 0; i < placed.size(); ++i)
    {
        EXPECT_TRUE (view.contains (placed[i])) << i << ": " << placed[i].toString() << " in " << view.toString();
        // Starts at i + 1 so that each pair is tested once and no box against itself: 8 boxes make
        // 28 pairs.
        for (size_t j = i + 1; j < placed.size(); ++j)
            EXPECT_FALSE (placed[i].intersects (placed[j])) << i << " and " << j;
    }

}

// Beside a selected box: its right side with a 40-unit gap while that is free, else the nearest
// free place.
TEST_F (MainCanvasFixture, ANewNodeGoesBesideTheSelectedBoxWhenThereIsRoom)
{
    auto main = makeMain();
    auto& canvas = *main->getCanvas();
    auto* a = addNode<Pattern> (*main, "A", 0.0f, 0.0f);
    main->markProjectModified();
    auto* box = canvas.findComponentForNode (a);
    ASSERT_NE (box, nullptr);
    canvas.selectOnly (box);   // its editor docks below the canvas: the view is what is left
    // The selected box near the top left of the view, with nothing on its right.
    const auto view = canvas.getViewport().getVisibleCanvasArea();
    // With a view starting at (-100, -50) the node goes to (-40, -10). For a box 180 wide the
    // place beside it is then -40 + 180 + 40 = 180, at the same height of -10.
    a->posX = view.getX() + 60.0f;
    a->posY = view.getY() + 40.0f;
    // Writing posX and posY changes just the node; this call carries the new place over to its box
    // before the position for a new node is asked for.
    canvas.updateNodePositions();
    const juce::Point<float> beside (a->posX + (float) box->getWidth() + 40.0f, a->posY);
    EXPECT_EQ (main->getPositionForNewNode(), beside);

    // B takes exactly the place that was offered a moment ago, so the next node has to go
    // elsewhere.
    addNode<Pattern> (*main, "B", beside.x, beside.y);
    main->markProjectModified();
    // Recording B may have rebuilt the boxes, so the box of A is looked up anew and selected again
    // before the menu command.
    canvas.selectOnly (canvas.findComponentForNode (a));
    main->addFromModulesMenu (1);
    const auto placed = boxRectangles (canvas);
    ASSERT_EQ (placed.size(), 4u);
    // The Mixer, A and B come first and the newly added box last, so the loop stops one short and
    // holds the last rectangle against the three before it.
    for (size_t i = 0; i + 1 < placed.size(); ++i)
        EXPECT_FALSE (placed.back().intersects (placed[i])) << "the new box and box " << i;
    EXPECT_TRUE (canvas.getViewport().getVisibleCanvasArea().contains (placed.back()));
}

// A rename in the editor's header: the status line, the box and its accessible title name the
// node as it is called now.
TEST_F (MainCanvasFixture, TheStatusLineAndTheBoxFollowARenameInTheEditor)
{
    ASSERT_TRUE (displayAvailable());
    tolerateXErrors();
    auto main = makeMain();
    juce::DocumentWindow window ("", juce::Colours::black, juce::DocumentWindow::allButtons, true);
    window.setUsingNativeTitleBar (true);
    window.setContentNonOwned (main.get(), true);
    window.setVisible (true);
    pumpUiMessages (50);
    auto* pattern = addNode<Pattern> (*main, "Pattern 1", 160.0f, 260.0f);
    main->markProjectModified();
    auto& canvas = *main->getCanvas();
    auto* box = canvas.findComponentForNode (pattern);
    ASSERT_NE (box, nullptr);
    canvas.selectOnly (box);
    ASSERT_EQ (main->getStatusText(), "Editing: Pattern 1");
    auto* editor = main->getEditorPanel();
    ASSERT_NE (editor, nullptr);
    // The header's label is found by its text, which works because the node's name is the one
    // shown there. The pointer is used until the rename is done.
    auto* title = findChild<juce::Label> (*editor, [] (juce::Label& l) { return l.getText() == "Pattern 1"; });
    ASSERT_NE (title, nullptr);

    title->showEditor();
    // The text editor exists while the label is being edited, so it can be fetched only after
    // showEditor.
    auto* typing = title->getCurrentTextEditor();
    ASSERT_NE (typing, nullptr);
    // The false suppresses the change message: the rename has to come from the Return key, as it
    // would from typing.
    typing->setText ("Lead Line", false);
    typing->grabKeyboardFocus();
    ASSERT_TRUE (pressKey (*typing, juce::KeyPress (juce::KeyPress::returnKey)));
    // The text editor reports its Return from a posted message.
    ASSERT_TRUE (waitFor ([&] { return pattern->displayName == "Lead Line"; }, 5000));
    // The rename arrives in displayName, while the test had filled in name; the status line must
    // show the former.
    EXPECT_EQ (main->getStatusText(), "Editing: Lead Line");
    // The box pointer from before the rename is used without a new lookup, so this also expects
    // the rename to have kept the box object.
    EXPECT_EQ (box->getTitle(), "Lead Line");
    EXPECT_EQ (box->getTooltip(), "Lead Line");
    EXPECT_TRUE (main->getUndoHistory().isModified()) << "a rename is an edit";

    // Selected again later, it is named the same way.
    canvas.clearSelection();
    // With the selection cleared first, this counts as a new selection, and the status text is
    // built again rather than left over from the rename.
    canvas.selectOnly (box);
    EXPECT_EQ (main->getStatusText(), "Editing: Lead Line");
}

} // namespace orvel::test::mainComponentCanvasTest
