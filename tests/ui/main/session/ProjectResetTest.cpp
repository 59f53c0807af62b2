/*
 * Runs the steps that empty, restore and rebuild the window's project, and checks both their
 * effects and their order. Callbacks into the workspace add their names to one list, which the
 * tests search for what ran and when. The Mixer pointer is shared with the reset, which has to
 * renew it whenever the nodes are replaced and clear it when the project has no Mixer. A reset for
 * a new project leaves no nodes at all; the Mixer returns with a separate call to ensureMixerNode.
 */
#include "core/project/ProjectTestSupport.h"
#include "TestSupport.h"

#include "composition/nodes/MixerNode.h"
#include "composition/nodes/io/OscInputNode.h"
#include "composition/nodes/io/OscOutputNode.h"
#include "core/control/MidiCCBindingManager.h"
#include "core/control/OscService.h"
#include "core/host/HostTestSupport.h"
#include "core/project/OrvelProject.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/main/input/LiveMidiInput.h"
#include "ui/main/session/ProjectReset.h"
#include "ui/main/session/StatusLine.h"
#include "ui/scenes/ScenePanel.h"

#include <gtest/gtest.h>

namespace orvel::test::projectResetTest
{
namespace
{

/** The reset steps over a real project, OSC service, MIDI learn and live input, with the
    workspace's and node actions' steps recorded instead of run. */
struct ProjectResetFixture : ::testing::Test
{
    ScopedHome home;
    ProjectEngine env;
    std::unique_ptr<OscService> oscService = std::make_unique<OscService>();   // outlives the project's OSC nodes
    std::unique_ptr<OrvelProject> ownedProject = std::make_unique<OrvelProject> (env.engine);
    // Does not own the project. It is initialised from ownedProject and used to build liveInput,
    // so it must stay between the two.
    OrvelProject* project = ownedProject.get();
    // Points into the project's nodes without owning one. The reset writes it through its context,
    // so a test sees at once which Mixer was found or made.
    CompositionNode* mixerNode = nullptr;
    // Left empty in these tests, like scenePanel, so the reset also has to work without a canvas
    // or a scene panel.
    std::unique_ptr<NodeCanvas> canvas;
    std::unique_ptr<MidiCCBindingManager> midiLearn = std::make_unique<MidiCCBindingManager>();
    std::unique_ptr<LiveMidiInput> liveInput = std::make_unique<LiveMidiInput> (*project, LiveMidiInput::Hooks {});
    std::unique_ptr<ScenePanel> scenePanel;
    StatusLine status;
    int canvasWidth = 0;
    bool editorDocked = false;
    juce::StringArray steps;
    // The last member, because its context is made from the members above and its callbacks write
    // to steps.
    ProjectReset reset { makeContext() };

    ProjectReset::Context makeContext()
    {
        // Makes a callback that records its name and does nothing else. Keeping the bare pointer
        // is enough, as the names passed in are string literals that last as long as the program.
        const auto step = [this] (const char* name) { return [this, name] { steps.add (name); }; };
        // The values are matched to the context's fields by position, so their order has to follow
        // its declaration.
        return { project, mixerNode, canvas, oscService, midiLearn, liveInput, scenePanel, status,
                 [this] { return canvasWidth; }, [] { return static_cast<ModulationMatrixPanel*> (nullptr); },
                 [this] { return editorDocked; },
                 [this] (NodeEditorPanel* panel) { steps.add (panel == nullptr ? "noEditor" : "editor"); },
                 [this] (bool evenIfUnchanged) { steps.add (evenIfUnchanged ? "refreshCanvasAnyway" : "refreshCanvas"); },
                 [this]
                 {
                     // Unlike the plain recorders, this one also changes the flag, since the reset
                     // asks through the context whether an editor is docked.
                     editorDocked = false;
                     steps.add ("undock");
                 },
                 step ("detachMixer"), step ("refreshMixer"), step ("detachCanvas"), step ("forgetSelection"),
                 step ("songView"), step ("masterKey"), step ("layout") };
    }

    // Adds one more Mixer node under the given name. The project owns it, so the reference is good
    // until the nodes are replaced.
    CompositionNode& addNamed (const juce::String& name)
    {
        auto node = std::make_unique<MixerNode>();
        node->name = name;
        return *project->addNode (std::move (node));
    }

    juce::StringArray nodeNames() const
    {
        juce::StringArray names;
        for (const auto& node : project->getNodes())
            names.add (node->name);
        return names;
    }
};

TEST_F (ProjectResetFixture, ASnapshotThatCannotBeRestoredLeavesTheStateBeforeItAndSaysSo)
{
    reset.ensureMixerNode();
    project->setTempo (97.0);
    const auto before = nodeNames();
    ASSERT_EQ (before, juce::StringArray ("Mixer"));

    // Two ways to be unusable: a tree of the wrong type, and one of the right type whose schema
    // version, 99, is not accepted.
    for (const auto& bad : { juce::ValueTree ("SomethingElse"),
                             juce::ValueTree ("OrvelProject").setProperty ("schemaVersion", 99, nullptr) })
    {
        SCOPED_TRACE (bad.toXmlString().toStdString());
        // The recorded steps and the docked flag are set up afresh, because the first pass has
        // filled the one and cleared the other.
        steps.clear();
        editorDocked = true;
        EXPECT_FALSE (reset.restoreProjectState (bad));
        EXPECT_EQ (nodeNames(), before);
        EXPECT_DOUBLE_EQ (project->getTempo(), 97.0);
        EXPECT_TRUE (status.getText().startsWith ("Could not restore the project: ")) << status.getText();
        // Restoring replaces the nodes, so a pointer kept from before would dangle. The failed
        // restore has to look the Mixer up again as well.
        ASSERT_NE (mixerNode, nullptr) << "the rebuild found the Mixer of the state brought back";
        EXPECT_EQ (mixerNode->name, "Mixer");
        // The editor goes before the nodes are replaced; the views show the project again after.
        EXPECT_LT (steps.indexOf ("undock"), steps.indexOf ("refreshCanvasAnyway"));
        EXPECT_LT (steps.indexOf ("detachMixer"), steps.indexOf ("refreshMixer"));
        // The layout comes last, when the views it arranges have been refreshed.
        EXPECT_EQ (steps[steps.size() - 1], "layout");
        EXPECT_TRUE (steps.contains ("masterKey"));
    }

    // A snapshot that can be restored replaces the content and says nothing.
    const auto snapshot = project->saveUndoSnapshot();
    // The snapshot holds one Mixer and tempo 97. The extra node and tempo 140 come after it, so
    // both have to be gone once it is restored.
    addNamed ("Bus");
    project->setTempo (140.0);
    status.setText ("before");
    EXPECT_TRUE (reset.restoreProjectState (snapshot));
    EXPECT_EQ (nodeNames(), before);
    EXPECT_DOUBLE_EQ (project->getTempo(), 97.0);
    EXPECT_EQ (status.getText(), "before");
}

TEST_F (ProjectResetFixture, OscNodesAreAttachedToTheServiceAfterARebuild)
{
    // Nodes that arrive with a project (a load, an undo step) know no service yet.
    auto* in = dynamic_cast<OscInputNode*> (project->addNode (std::make_unique<OscInputNode>()));
    auto* out = dynamic_cast<OscOutputNode*> (project->addNode (std::make_unique<OscOutputNode>()));
    ASSERT_TRUE (in != nullptr && out != nullptr);
    // The count is compared with this starting value. The first message leaves it unchanged, which
    // shows that the node was not attached before the rebuild.
    const int heardBefore = in->getActivityCount();
    oscService->handleMessage (juce::OSCMessage ("/note", 60, 0.5f));
    ASSERT_EQ (in->getActivityCount(), heardBefore);
    ASSERT_EQ (out->service.load(), nullptr);

    // The rebuild attaches the nodes the project already has and does not replace them, so in and
    // out can still be used afterwards.
    reset.rebuildCanvasFromProject();
    EXPECT_EQ (in->getService(), oscService.get());
    EXPECT_TRUE (in->noteCallback != nullptr);
    oscService->handleMessage (juce::OSCMessage ("/note", 60, 0.5f));
    // Exactly one more: a node attached twice would count the same message twice.
    EXPECT_EQ (in->getActivityCount(), heardBefore + 1) << "the OSC Input node listens to the service";
    EXPECT_EQ (out->service.load(), oscService.get()) << "the OSC Output node sends through it";
    EXPECT_EQ (mixerNode, nullptr) << "a project without a Mixer has none to find";
    EXPECT_TRUE (steps.contains ("refreshCanvasAnyway") && steps.contains ("songView"));
}

TEST_F (ProjectResetFixture, AResetEmptiesTheProjectAndTheNewMixerIsPlacedByTheCanvasWidth)
{
    reset.ensureMixerNode();
    // Gives the reset a binding to clear; without one the empty list below would prove nothing.
    midiLearn->addBinding ({ 7, 1, "node", "x", "Volume", {} });
    editorDocked = true;
    reset.resetForNewProject();
    EXPECT_TRUE (project->getNodes().empty());
    EXPECT_EQ (mixerNode, nullptr);
    EXPECT_TRUE (midiLearn->getBindings().empty());
    EXPECT_FALSE (editorDocked);
    EXPECT_TRUE (steps.contains ("detachMixer") && steps.contains ("forgetSelection") && steps.contains ("noEditor"));

    // The expected positions fit the width less 200, held between 200 and 1100: 300 would give 100
    // and is raised to 200, 700 gives 500, and 2000 would give 1800 and is lowered to 1100. Width
    // 0, a canvas that has no size yet, gets 1100 and not the lower limit.
    struct Case { int width; float x; };
    for (const auto c : { Case { 0, 1100.0f }, Case { 300, 200.0f }, Case { 700, 500.0f }, Case { 2000, 1100.0f } })
    {
        SCOPED_TRACE (c.width);
        // Removes the Mixer of the previous case, which ensureMixerNode would otherwise keep at
        // its old position.
        reset.resetForNewProject();
        // The width is asked for through the context when the Mixer is made, so it has to be set
        // before ensureMixerNode.
        canvasWidth = c.width;
        reset.ensureMixerNode();
        reset.ensureMixerNode();   // a second call finds the one there
        ASSERT_EQ (project->getNodes().size(), 1u);
        ASSERT_EQ (mixerNode, project->getNodes().front().get());
        EXPECT_EQ (mixerNode->name, "Mixer");
        EXPECT_FLOAT_EQ (mixerNode->posX, c.x);
        EXPECT_EQ (reset.findFirstMixerNode(), mixerNode);
    }
}

} // namespace
} // namespace orvel::test::projectResetTest
