// Rewiring by dropping a box, through synthesized mouse input on the main window: Ctrl-drop into
// a cable, Alt-drop out of a chain, drops that must not rewire, and Undo of each gesture.

#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "composition/sources/Pattern.h"
#include "composition/transformers/time/Humanize.h"
#include "core/host/HostTestSupport.h"
#include "core/project/OrvelProject.h"
#include "engine/EngineTestSupport.h"
#include "support/ScopedEnv.h"
#include "support/SyntheticInput.h"
#include "TestSupport.h"
#include "ui/canvas/CanvasTestSupport.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/main/MainComponent.h"

#include <gtest/gtest.h>

namespace orvel::test::mainComponentRewiringTest
{

using Mods = juce::ModifierKeys;

// Drops boxes on a visible window with synthesized mouse events and checks which cables the canvas
// makes or removes, what the toast says and how many undo steps result. A test adds nodes, calls
// show() so that they get boxes at a known zoom, lays cables with dragCable and then moves a box
// with dragBox. Node pointers are not used after an Undo; the tests keep ids and look the nodes up
// again. The look and the redirected folders are declared before the window and the main
// component, so they outlive both.
struct MainRewiring : public ::testing::Test
{
    // The look is made the default before the window is shown, so the first drawing already uses
    // it. The content is set as non-owned because the unique_ptr keeps ownership; the window takes
    // its size from the 1600 x 1000 component.
    MainRewiring()
    {
        tolerateXErrors();
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        window.setUsingNativeTitleBar (true);
        main->setSize (1600, 1000);
        window.setContentNonOwned (main.get(), true);
        window.setTopLeftPosition (0, 0);
        window.setVisible (true);
    }

    // The order matters: the window lets go of the content first, then the component is deleted,
    // and the default look is reset while lookAndFeel still exists. Otherwise the window or JUCE
    // would hold a pointer to a destroyed object.
    ~MainRewiring() override
    {
        window.clearContentComponent();
        main.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    OrvelProject& project() { return main->getProject(); }
    NodeCanvas& canvas() { return *main->getCanvas(); }
    // A node has a box once the canvas has been refreshed, so call show() after adding nodes and
    // before using this.
    NodeComponent* box (const CompositionNode* n) { return canvas().findComponentForNode (n); }
    CompositionNode* node (const juce::Uuid& id) { return project().findNode (id); }

    // Adds to the project without refreshing the canvas, so a test can place several nodes and
    // then call show() once.
    template <typename NodeType>
    NodeType* add (const juce::String& name, float x, float y)
    {
        auto n = std::make_unique<NodeType>();
        n->name = name;
        n->posX = x;
        n->posY = y;
        return static_cast<NodeType*> (project().addNode (std::move (n)));
    }

    // isEffect chooses between the two loaders, as built-in effects and instruments are loaded
    // separately. The result is null when the id cannot be loaded, which the callers assert.
    PluginNode* builtIn (const juce::String& id, const juce::String& name, float x, float y, bool isEffect = false)
    {
        auto* n = isEffect ? project().loadInternalEffectAsNode (id) : project().loadInternalPluginAsNode (id);
        if (n != nullptr)
        {
            n->name = name;
            n->posX = x;
            n->posY = y;
        }
        return n;
    }

    // Gives the new nodes their boxes and resets the view, since dragBox counts in canvas pixels
    // at zoom 1. The short pump lets pending layout and paint messages run before positions are
    // read.
    void show()
    {
        main->refreshCanvas();
        canvas().resetView();
        pumpUiMessages (30);
    }

    // Uses the canvas's own drag calls instead of mouse events, because here the cables are set-up
    // and not the thing being tested. Both nodes need a box.
    void dragCable (CompositionNode* from, int outputPort, CompositionNode* to, int inputPort)
    {
        canvas().beginCableDrag (box (from), outputPort);
        canvas().completeConnectionDrag (box (to), inputPort);
    }

    /** Drags a box by its body by a distance in canvas pixels (zoom 1), holding modifiers from
        the first drag step to the release, the way a hand does. */
    void dragBox (const CompositionNode* n, juce::Point<float> by, Mods mods)
    {
        startNewClickSequence(); // never a double-click with the previous press
        auto* b = box (n);
        ASSERT_NE (b, nullptr);
        // The press point is the box's corner plus a point on its body, away from the ports, so
        // that the drag moves the box and does not start a cable.
        const auto start = b->getPosition().toFloat() + boxBodyPoint();
        sendMouseEvent (canvas(), start, {});
        // The press is sent without modifiers; they join at the first drag step. The release below
        // still carries them, because they have to be down at the drop, and the last event lets go
        // of the keys.
        sendMouseEvent (canvas(), start, Mods (Mods::leftButtonModifier));
        sendMouseEvent (canvas(), start + by * 0.5f, Mods (Mods::leftButtonModifier | mods.getRawFlags()));
        sendMouseEvent (canvas(), start + by, Mods (Mods::leftButtonModifier | mods.getRawFlags()));
        sendMouseEvent (canvas(), start + by, mods);
        sendMouseEvent (canvas(), start + by, {});
    }

    // Accepts null, since a lookup by id after an Undo may find nothing; the check then fails in
    // the test instead of crashing. As a cable is recorded at both ends, both records are
    // compared.
    static bool linked (const CompositionNode* from, const CompositionNode* to, int targetPort = -1)
    {
        if (from == nullptr || to == nullptr)
            return false;
        for (const auto& c : from->getOutputs())
            if (c.targetId == to->getId() && (targetPort < 0 || c.targetPort == targetPort))
                return std::find (to->getInputs().begin(), to->getInputs().end(), c) != to->getInputs().end();
        return false;
    }

    /** The point a box's centre must move to for the box to sit on the cable's middle. */
    juce::Point<float> moveOntoCable (const CompositionNode* n, const CompositionNode* from, const CompositionNode* to)
    {
        // Path points are relative to the cable component, so its position is added to reach
        // canvas coordinates. Subtracting the box's centre gives the distance to drag: a middle at
        // (500, 320) and a centre at (480, 690) give (20, -370).
        for (const auto& c : canvas().getCables())
            if (c->getSourceBox() == box (from) && c->getDestinationBox() == box (to))
                return c->getPointAlongPath (0.5f) + c->getPosition().toFloat() - box (n)->getBounds().toFloat().getCentre();
        ADD_FAILURE() << "no cable";
        return {};
    }

    ScopedHome home;
    TempFolder runtime;
    ScopedEnv runtimeDir { "XDG_RUNTIME_DIR", runtime.get().getFullPathName() };
    OrvelLookAndFeel lookAndFeel;
    juce::DocumentWindow window { "", juce::Colours::black, juce::DocumentWindow::allButtons, true };
    std::unique_ptr<MainComponent> main = std::make_unique<MainComponent> (std::make_unique<engine::test::TestEngineBehaviour>());
};

//==============================================================================
TEST_F (MainRewiring, CtrlDropIntoACableIsOneUndoStepWithTheInsertedToast)
{
    ASSERT_TRUE (displayAvailable());
    auto* pattern = add<Pattern> ("Melody", 100.0f, 300.0f);
    auto* tidwel = builtIn ("tidwel", "Tidwel", 800.0f, 300.0f);
    // Starts well below the line between the other two, so that it is clear of the cable until it
    // is dragged there.
    auto* humanise = add<Humanize> ("Loose", 420.0f, 650.0f);
    ASSERT_NE (tidwel, nullptr);
    show();
    dragCable (pattern, 0, tidwel, 0);
    const auto ids = std::make_tuple (pattern->getId(), tidwel->getId(), humanise->getId());
    // Counted after the cable is laid, so that set-up steps do not mix with the one step expected
    // from the drop.
    const auto snapshots = main->getUndoHistory().getNumSnapshots();

    dragBox (humanise, moveOntoCable (humanise, pattern, tidwel), Mods (Mods::ctrlModifier));

    EXPECT_TRUE (linked (pattern, humanise, 0));
    EXPECT_TRUE (linked (humanise, tidwel, 0));
    EXPECT_FALSE (linked (pattern, tidwel));
    EXPECT_EQ (canvas().getCables().size(), 2u);
    EXPECT_EQ (canvas().getToastLabel().getText(), "Inserted Loose into the cable");
    // The accent colour marks a success. A refusal uses the normal text colour, as the last test
    // checks.
    EXPECT_EQ (canvas().getToastLabel().findColour (juce::Label::textColourId), ThemePalette::getAccentColour());
    EXPECT_EQ (main->getUndoHistory().getNumSnapshots(), snapshots + 1) << "the move and the rewiring are one step";

    main->undo();
    // One Undo has to bring back the direct cable and free the inserted node, which shows that the
    // move and the rewiring were saved together.
    EXPECT_TRUE (linked (node (std::get<0> (ids)), node (std::get<1> (ids)), 0));
    EXPECT_TRUE (node (std::get<2> (ids))->getInputs().empty());
    EXPECT_TRUE (node (std::get<2> (ids))->getOutputs().empty());
    EXPECT_EQ (canvas().getCables().size(), 1u);
}

TEST_F (MainRewiring, InsertingIntoAMixerCableKeepsTheChannelSettings)
{
    ASSERT_TRUE (displayAvailable());
    auto* mixer = dynamic_cast<MixerNode*> (main->getMixerNode());
    ASSERT_NE (mixer, nullptr);
    // Placed far to the right, so that the cable from Synth has a long free stretch to drop the
    // effect on.
    mixer->posX = 1100.0f;
    mixer->posY = 200.0f;
    auto* synth = builtIn ("tidwel", "Synth", 100.0f, 300.0f);
    auto* echo = builtIn ("delay", "Echo", 500.0f, 700.0f, true);
    ASSERT_TRUE (synth != nullptr && echo != nullptr);
    show();
    dragCable (synth, 0, mixer, 4);
    ASSERT_TRUE (linked (synth, mixer, 4)) << "channel 5";
    // Set after connecting and before the drop. Inserting takes the cable off port 4 and connects
    // it again, and a reset of the port on the way would show in one of these values.
    mixer->setChannelVolume (4, -7.5f);
    mixer->setChannelPan (4, 0.25f);
    mixer->setChannelMuted (4, true);
    mixer->setChannelSoloed (4, true);
    mixer->setChannelName (4, "Lead");
    mixer->setChannelSend (4, 0, 0.3f);
    mixer->setChannelSend (4, 1, 0.6f);

    auto* cable = canvas().findCableUnderNode (box (synth)); // none: a box is never under its own cable
    EXPECT_EQ (cable, nullptr);
    dragBox (echo, moveOntoCable (echo, synth, mixer), Mods (Mods::ctrlModifier));

    EXPECT_TRUE (linked (synth, echo));
    EXPECT_TRUE (linked (echo, mixer, 4)) << "back on channel 5";
    // Sends are written by index and read by field: send 0 comes back as bfx1Send and send 1 as
    // bfx2Send.
    const auto state = mixer->getChannelState (4);
    EXPECT_FLOAT_EQ (state.volumeDb, -7.5f);
    EXPECT_FLOAT_EQ (state.pan, 0.25f);
    EXPECT_TRUE (state.muted);
    EXPECT_TRUE (state.soloed);
    EXPECT_EQ (state.name, "Lead");
    EXPECT_FLOAT_EQ (state.bfx1Send, 0.3f);
    EXPECT_FLOAT_EQ (state.bfx2Send, 0.6f);
}

TEST_F (MainRewiring, AltDropLiftsOutOfAChainOrIsRefused)
{
    ASSERT_TRUE (displayAvailable());
    auto* a = add<Pattern> ("A", 100.0f, 150.0f);
    auto* b = add<Pattern> ("B", 100.0f, 450.0f);
    auto* middle = add<Humanize> ("Middle", 450.0f, 300.0f);
    auto* t1 = add<Humanize> ("T1", 850.0f, 100.0f);
    auto* t2 = add<Humanize> ("T2", 850.0f, 300.0f);
    auto* t3 = add<Humanize> ("T3", 850.0f, 500.0f);
    show();

    // Two cables in: refused, nothing changes, and the move itself stays.
    dragCable (a, 0, middle, 0);
    dragCable (b, 0, middle, 0);
    const auto snapshots = main->getUndoHistory().getNumSnapshots();
    // Moves the box 40 px, far enough to count as a real drag, so the refusal comes from the two
    // cables in and not from a short movement.
    dragBox (middle, { 0.0f, 40.0f }, Mods (Mods::altModifier));
    EXPECT_EQ (canvas().getToastLabel().getText(), "Only a node with one cable in can be lifted out of a chain");
    EXPECT_EQ (middle->getInputs().size(), 2u);
    EXPECT_EQ (canvas().getCables().size(), 2u);
    EXPECT_EQ (main->getUndoHistory().getNumSnapshots(), snapshots + 1) << "only the move";

    // One cable in, three out: the upstream node feeds all three, in cable-list order.
    for (const auto& c : canvas().getCables())
        if (c->getSourceBox() == box (b))
        {
            canvas().connectionRemoveRequested (c.get()); // as a double-click on the cable does
            // Removing the cable changes the list this loop walks, so the loop has to end right
            // after it.
            break;
        }
    ASSERT_EQ (middle->getInputs().size(), 1u);
    // Connected in the order T2, T1, T3, which differs from the order of creation and from top to
    // bottom. The result below can therefore match just the order of the cables.
    for (auto* t : { t2, t1, t3 })
        dragCable (middle, 0, t, 0);
    ASSERT_EQ (middle->getOutputs().size(), 3u);

    juce::StringArray connected;
    RecordingCanvasListener heard;
    canvas().addListener (&heard);
    dragBox (middle, { 0.0f, -40.0f }, Mods (Mods::altModifier));
    // The listener is a local object, so it is removed before it goes out of scope. Stopping here
    // also keeps later calls out of the record.
    canvas().removeListener (&heard);
    for (const auto& call : heard.calls)
        if (call.startsWith ("connect:"))
            connected.add (call);
    EXPECT_EQ (connected, juce::StringArray ({ "connect:A>T2", "connect:A>T1", "connect:A>T3" }));
    EXPECT_TRUE (middle->getInputs().empty());
    EXPECT_TRUE (middle->getOutputs().empty());
    EXPECT_EQ (canvas().getToastLabel().getText(), "Lifted Middle out; the cable is reconnected");
}

/** The ids of a menu's top-level items, in order. */
std::vector<int> menuItemIds (const juce::PopupMenu& menu)
{
    std::vector<int> ids;
    // Walks the top level without entering submenus. Entries with id 0, such as separators, cannot
    // be chosen and are left out.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().itemID != 0)
            ids.push_back (it.getItem().itemID);
    return ids;
}

TEST_F (MainRewiring, TheNodeMenuOffersInsertOverACableAndRemoveInAChainAndDoesEach)
{
    ASSERT_TRUE (displayAvailable());
    auto* pattern = add<Pattern> ("Melody", 100.0f, 300.0f);
    auto* tidwel = builtIn ("tidwel", "Tidwel", 800.0f, 300.0f);
    auto* humanise = add<Humanize> ("Loose", 420.0f, 650.0f);
    ASSERT_NE (tidwel, nullptr);
    show();
    dragCable (pattern, 0, tidwel, 0);

    // Away from the cable: the four fixed items and Bypass only.
    EXPECT_EQ (menuItemIds (main->buildNodeMenu (*humanise)), (std::vector<int> { 1, 2, 3, 4, 10 }));

    // Moved onto the cable (a plain drag, which rewires nothing): "Insert into Cable" is offered.
    dragBox (humanise, moveOntoCable (humanise, pattern, tidwel), {});
    ASSERT_TRUE (linked (pattern, tidwel, 0));
    // In this menu 11 is "Insert into Cable" and 12 is "Remove from Chain". The node lies over a
    // cable but has none of its own, so the first is offered and the second is not.
    const auto overCable = menuItemIds (main->buildNodeMenu (*humanise));
    EXPECT_NE (std::find (overCable.begin(), overCable.end(), 11), overCable.end());
    EXPECT_EQ (std::find (overCable.begin(), overCable.end(), 12), overCable.end());

    auto snapshots = main->getUndoHistory().getNumSnapshots();
    // The menu names its node by id, and the choice does the same rewiring as a Ctrl-drop, again
    // as one undo step.
    main->applyNodeMenuChoice (humanise->getId(), 11, {});
    EXPECT_TRUE (linked (pattern, humanise, 0));
    EXPECT_TRUE (linked (humanise, tidwel, 0));
    EXPECT_FALSE (linked (pattern, tidwel));
    EXPECT_EQ (main->getUndoHistory().getNumSnapshots(), snapshots + 1);

    // In the chain now: "Remove from Chain" takes it out again and joins its neighbours.
    const auto inChain = menuItemIds (main->buildNodeMenu (*humanise));
    EXPECT_NE (std::find (inChain.begin(), inChain.end(), 12), inChain.end());
    snapshots = main->getUndoHistory().getNumSnapshots();
    main->applyNodeMenuChoice (humanise->getId(), 12, {});
    EXPECT_TRUE (linked (pattern, tidwel, 0));
    EXPECT_TRUE (humanise->getInputs().empty());
    EXPECT_TRUE (humanise->getOutputs().empty());
    EXPECT_EQ (main->getUndoHistory().getNumSnapshots(), snapshots + 1);
}

TEST_F (MainRewiring, ShortDragsAndMultipleSelectionsNeverRewire)
{
    ASSERT_TRUE (displayAvailable());
    auto* pattern = add<Pattern> ("Melody", 100.0f, 300.0f);
    auto* tidwel = builtIn ("tidwel", "Tidwel", 800.0f, 300.0f);
    auto* humanise = add<Humanize> ("Loose", 420.0f, 650.0f);
    auto* other = add<Humanize> ("Other", 150.0f, 520.0f);
    ASSERT_NE (tidwel, nullptr);
    show();
    dragCable (pattern, 0, tidwel, 0);

    // Placed on the cable by hand, then a 3-px Ctrl-drag: too short to count.
    const auto onto = moveOntoCable (humanise, pattern, tidwel);
    box (humanise)->setTopLeftPosition (box (humanise)->getPosition() + onto.toInt());
    canvas().nodeMoved (box (humanise));
    // Makes sure that a cable really lies under the box. Without it, the checks below would pass
    // for the wrong reason.
    ASSERT_NE (canvas().findCableUnderNode (box (humanise)), nullptr);
    dragBox (humanise, { 3.0f, 0.0f }, Mods (Mods::ctrlModifier));
    EXPECT_TRUE (linked (pattern, tidwel));
    EXPECT_TRUE (humanise->getInputs().empty());

    // Two boxes selected: the Ctrl-drag moves both and rewires nothing.
    canvas().selectOnly (box (humanise));
    canvas().addToSelection (box (other));
    dragBox (humanise, { 0.0f, 30.0f }, Mods (Mods::ctrlModifier));
    // The first drag moves the box off its place and this one brings it back, so the second drop
    // ends over the cable, where a single selected box would be inserted.
    dragBox (humanise, { 0.0f, -30.0f }, Mods (Mods::ctrlModifier));
    EXPECT_TRUE (linked (pattern, tidwel));
    EXPECT_TRUE (humanise->getInputs().empty());

    // Over empty canvas a Ctrl-drop is only a move.
    canvas().selectOnly (box (other));
    const float before = other->posX;
    dragBox (other, { 60.0f, 0.0f }, Mods (Mods::ctrlModifier));
    // Mouse positions and box positions may be rounded on the way, hence the tolerance of one
    // pixel.
    EXPECT_NEAR (other->posX, before + 60.0f, 1.0f);
    EXPECT_TRUE (other->getInputs().empty());
}

TEST_F (MainRewiring, ARefusedReconnectionIsReportedAndUndoRestoresTheCables)
{
    ASSERT_TRUE (displayAvailable());
    auto* a = add<Pattern> ("A", 100.0f, 300.0f);
    auto* middle = add<Humanize> ("Middle", 450.0f, 300.0f);
    auto* t = add<Humanize> ("T", 850.0f, 300.0f);
    show();
    dragCable (a, 0, middle, 0);
    dragCable (middle, 0, t, 0);
    dragCable (a, 0, t, 0); // A already feeds T directly: the lift cannot make that cable again
    const auto ids = std::make_tuple (a->getId(), middle->getId(), t->getId());

    // Middle has one cable in, so the lift is allowed and returns true, although joining A to T is
    // then refused as a duplicate. The toast has to report that refusal instead of the usual
    // success text.
    EXPECT_TRUE (canvas().liftNodeOutOfChain (box (middle)));
    EXPECT_EQ (canvas().getToastLabel().getText(), "These ports are already connected") << "no success is claimed";
    EXPECT_EQ (canvas().getToastLabel().findColour (juce::Label::textColourId), ThemePalette::getTextColour());

    // The lift took away both cables of Middle. Undo has to restore them and leave the direct one
    // from A to T, three in all.
    main->undo();
    EXPECT_TRUE (linked (node (std::get<0> (ids)), node (std::get<1> (ids))));
    EXPECT_TRUE (linked (node (std::get<1> (ids)), node (std::get<2> (ids))));
    EXPECT_TRUE (linked (node (std::get<0> (ids)), node (std::get<2> (ids))));
    EXPECT_EQ (canvas().getCables().size(), 3u);
}

} // namespace orvel::test::mainComponentRewiringTest
