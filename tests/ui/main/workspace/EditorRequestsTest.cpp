// What the docked node editor asks of the window, through the requests' own interface on a small
// project and canvas: each request acts on the node the shown editor was made for.

#include "core/project/ProjectTestSupport.h"
#include "TestSupport.h"

#include "composition/sources/Pattern.h"
#include "core/project/OrvelProject.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/canvas/NodeComponent.h"
#include "ui/editors/EditorStandIns.h"
#include "ui/editors/InstrumentEditorPanel.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/main/input/AudioRecordingSession.h"
#include "ui/main/input/LiveMidiInput.h"
#include "ui/main/nodes/NodeActions.h"
#include "ui/main/workspace/EditorRequests.h"
#include "ui/pattern/PatternEditorPanel.h"

#include <gtest/gtest.h>

namespace orvel::test::editorRequestsTest
{
namespace
{

// Stands in for the window: plain members and recording callbacks take the place of the parts that
// the requests would reach in the real one. The requests come last because they are built from the
// members above them.
struct EditorRequestsFixture : ::testing::Test
{
    ProjectEngine env;
    OrvelProject projectObject { env.engine };
    OrvelProject* project = &projectObject;
    std::unique_ptr<NodeCanvas> canvas = std::make_unique<NodeCanvas> (project, nullptr);
    // Stays null in these tests, as does audioRecording, so the requests must be wired without
    // either of them.
    std::unique_ptr<NodeActions> nodeActions;
    std::unique_ptr<LiveMidiInput> liveInput = std::make_unique<LiveMidiInput> (*project, LiveMidiInput::Hooks {});
    std::unique_ptr<AudioRecordingSession> audioRecording;
    // Empty at first. A test may fill them after the requests are built and wired, and the
    // requests still find the new functions, so they look at these members and not at copies.
    std::function<void (CompositionNode&)> savePreset, browsePresets;

    NodeEditorPanel* shown = nullptr;
    bool mixerDocked = false;
    juce::String status;
    // One list for the different callbacks, so a test can check the order of the calls as well as
    // which ones came.
    juce::StringArray asked;   // what the requests asked of the window, in order

    EditorRequests requests { { .project = project, .canvas = canvas, .nodeActions = nodeActions, .liveInput = liveInput,
                                .audioRecording = audioRecording, .savePresetForNode = savePreset,
                                .browsePresetsForNode = browsePresets, .editorPanel = [this] { return shown; },
                                .modulationView = [] { return static_cast<EditorModulationView*> (nullptr); },
                                .layout = [this] { asked.add ("layout"); },
                                .setStatusText = [this] (const juce::String& text) { status = text; },
                                .markProjectModified = [this] { asked.add ("modified"); },
                                .markProjectChanged = [this] { asked.add ("changed"); },
                                .isMixerDocked = [this] { return mixerDocked; },
                                .refreshMixer = [this] { asked.add ("refreshMixer"); },
                                .detachMixerFromEdit = [this] { asked.add ("detachMixer"); },
                                .refreshMixerIfWiringChanged = [this] { asked.add ("refreshMixerIfWired"); } } };

    // Takes the boxes off the canvas while the project that owns their nodes, and the members the
    // callbacks use, are still alive.
    ~EditorRequestsFixture() override { canvas->clear(); }

    Pattern& addShownPattern (const juce::String& name)
    {
        auto node = std::make_unique<Pattern>();
        node->name = name;
        // The project takes ownership and hands back a plain pointer. The cast holds because the
        // node was made as a Pattern just above.
        auto* pattern = static_cast<Pattern*> (project->addNode (std::move (node)));
        // The canvas is told separately, since without this the pattern would have no box to find
        // by node.
        canvas->addNode (pattern);
        return *pattern;
    }

    void show (NodeEditorPanel& editor)
    {
        // Has to be set before wiring, because the requests ask for the shown editor through the
        // editorPanel callback and get null until then.
        shown = &editor;
        requests.wire();
    }
};

TEST_F (EditorRequestsFixture, WithoutAShownEditorNothingIsWired)
{
    // The editor callback returns null here, so wiring must stop quietly without asking anything
    // of the window.
    requests.wire();
    EXPECT_TRUE (asked.isEmpty());
    EXPECT_TRUE (status.isEmpty());
}

TEST_F (EditorRequestsFixture, TheShownEditorsRequestsReachItsNodesBoxAndTheWindow)
{
    auto& pattern = addShownPattern ("Riff");
    PlainEditor editor (&pattern);
    show (editor);
    EXPECT_EQ (editor.project, project);
    ASSERT_TRUE (editor.onNodeRenamed != nullptr && editor.onNodeChanged != nullptr && editor.onStatusMessage != nullptr);

    // The name changes first and the editor reports it afterwards, as the report carries no name:
    // box and status line both take it from the node.
    pattern.name = "Hook";
    editor.onNodeRenamed();
    auto* box = canvas->findComponentForNode (&pattern);
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getTitle(), NodeComponent::titleForNode (&pattern));
    EXPECT_EQ (status, "Editing: " + NodeComponent::titleForNode (&pattern));

    // An empty message means that the editor has nothing more to say, and the status line falls
    // back to its resting text.
    editor.onStatusMessage ({});
    EXPECT_EQ (status, "Ready");

    // The flag chooses between an undo step at once, "modified", and a change left to be recorded
    // later, "changed". A docked mixer adds its refresh after that, never before.
    struct Case { bool snapshotNow, mixerDocked; const char* asked; };
    const Case cases[] = { { true, false, "modified" },
                           { false, false, "changed" },
                           { true, true, "modified,refreshMixer" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.asked);
        asked.clear();
        mixerDocked = c.mixerDocked;
        editor.onNodeChanged (c.snapshotNow);
        EXPECT_EQ (asked.joinIntoString (","), juce::String (c.asked));
    }

    asked.clear();
    editor.onResizeRequested();
    EXPECT_EQ (asked.joinIntoString (","), "layout");
}

TEST_F (EditorRequestsFixture, APatternEditorArmsRecordingIntoItsOwnPattern)
{
    // A second pattern added first, so that the test would fail if arming simply took the first
    // pattern of the project.
    addShownPattern ("Other");
    auto& pattern = addShownPattern ("Take");
    PatternEditorPanel editor (&pattern);
    show (editor);
    ASSERT_TRUE (editor.onRecordArmChanged != nullptr);

    editor.onRecordArmChanged (&pattern, true);
    EXPECT_EQ (liveInput->getRecordTarget(), &pattern);
    // Disarming leaves no target at all, and does not fall back to the other pattern.
    editor.onRecordArmChanged (&pattern, false);
    EXPECT_EQ (liveInput->getRecordTarget(), nullptr);
}

TEST_F (EditorRequestsFixture, PresetRequestsNameTheShownNodeOnceTheyAreProvided)
{
    auto& pattern = addShownPattern ("Pad");
    PresetEditor editor (&pattern);
    show (editor);
    ASSERT_TRUE (editor.onSavePreset != nullptr && editor.onBrowsePresets != nullptr);

    // Calling an empty std::function throws, so the request has to test for one before it passes
    // the node on.
    editor.onSavePreset();   // nothing provides them yet: nothing happens
    savePreset = [this] (CompositionNode& node) { asked.add ("save " + node.name); };
    browsePresets = [this] (CompositionNode& node) { asked.add ("browse " + node.name); };
    // The editor is not wired again after the functions were provided: the hooks set up earlier
    // now reach them with the shown node.
    editor.onSavePreset();
    editor.onBrowsePresets();
    EXPECT_EQ (asked.joinIntoString (","), "save Pad,browse Pad");
}

} // namespace
} // namespace orvel::test::editorRequestsTest
