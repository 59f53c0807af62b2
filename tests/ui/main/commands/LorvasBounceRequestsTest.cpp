// The formant voice editor's bounce requests as the main window answers them: a new Waveform or
// Slicer made from the bounce file (named "Waveform N" / "Slicer N", one undo step each), an
// existing sample node reloaded under its own name, and a request naming a deleted node that
// changes nothing.

#include "TestSupport.h"
#include "composition/nodes/PluginNode.h"
#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/Waveform.h"
#include "core/host/HostTestSupport.h"
#include "core/project/OrvelProject.h"
#include "engine/EngineTestSupport.h"
#include "engine/media/MediaTestSupport.h"
#include "support/PostedMessages.h"
#include "ui/editors/instruments/LorvasEditorPanel.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/main/MainComponent.h"

#include <gtest/gtest.h>

namespace orvel::test::lorvasBounceRequestsTest
{

// Opens the window with a lorvas node and its editor showing, and writes a sound file to pass off
// as the bounce. Both raw pointers refer to objects owned elsewhere: the node belongs to the
// project and the panel to the window, so the tests fetch the panel again before later requests.
struct LorvasBounceRequests : public ::testing::Test
{
    LorvasBounceRequests()
    {
        // The constructor body runs after all the members below are initialised, so main and
        // bounce can be used here. ASSERT macros cannot be used in a constructor, which is why
        // each test begins by checking editor for null.
        auto& project = main->getProject();
        lorvas = project.loadInternalPluginAsNode ("lorvas");
        main->refreshCanvas();
        main->showEditorForNode (lorvas);
        editor = dynamic_cast<LorvasEditorPanel*> (main->getEditorPanel());
        // The sine lasts three seconds, a length the Granular test looks for in the reloaded
        // sample.
        EXPECT_TRUE (engine::test::writeSineFile (bounce, 44100.0, 330.0, 3.0));
    }

    /** Runs the message loop until the condition holds (false after five seconds). */
    template <typename Condition>
    static bool pumpUntil (Condition&& condition)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + 5000.0;
        // The condition is tested before pumping, so one that already holds costs no wait. It is
        // tested once more on return, so a change made by the last round of messages still counts.
        while (! condition() && juce::Time::getMillisecondCounterHiRes() < end)
            pumpUiMessages (5);
        return condition();
    }

    size_t nodeCount() const { return main->getProject().getNodes().size(); }

    ScopedHome home;
    TempFolder runtime;
    ScopedEnv runtimeDir { "XDG_RUNTIME_DIR", runtime.get().getFullPathName() };
    TempFolder files;
    juce::File bounce = files / "lorvas_bounce.wav";
    std::unique_ptr<MainComponent> main = std::make_unique<MainComponent> (std::make_unique<engine::test::TestEngineBehaviour>());
    PluginNode* lorvas = nullptr;
    LorvasEditorPanel* editor = nullptr;
};

TEST_F (LorvasBounceRequests, NewWaveformAndNewSlicerAreNamedPlacedAndOneUndoStepEach)
{
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (editor->onBounceToNewNode != nullptr);
    struct Case
    {
        const char* kind;
        const char* name;
        const char* status;
    };
    // The cases run in one project and build on each other. The third makes the second waveform
    // after a slicer has come between, and expects "Waveform 2", so the numbers are kept for each
    // kind separately.
    const Case cases[] = {
        { "waveform", "Waveform 1", "Bounced Lorvas to new Waveform" },
        { "slicer", "Slicer 1", "Bounced Lorvas to new Slicer" },
        { "waveform", "Waveform 2", "Bounced Lorvas to new Waveform" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        editor = dynamic_cast<LorvasEditorPanel*> (main->getEditorPanel());
        ASSERT_NE (editor, nullptr);
        const auto count = nodeCount();
        const int snapshots = main->getUndoHistory().getCurrentIndex();
        // Where the window puts any new node: right of the voice while its box is selected.
        main->getCanvas()->selectOnly (main->getCanvas()->findComponentForNode (lorvas));
        // Taken before the request, while the voice is still the selected box, because the new
        // node itself may change what the rule answers.
        const auto expectedPosition = main->getPositionForNewNode();
        // Selecting a box can change the panel shown, so the pointer is fetched again and not
        // reused from above.
        editor = dynamic_cast<LorvasEditorPanel*> (main->getEditorPanel());
        ASSERT_NE (editor, nullptr);
        editor->onBounceToNewNode (bounce, c.kind);
        // The node is made through the message loop, not within the call. The test then takes the
        // last node in the project's list as the new one.
        ASSERT_TRUE (pumpUntil ([&] { return nodeCount() > count; }));
        auto* made = main->getProject().getNodes().back().get();
        EXPECT_EQ (made->name, c.name);
        EXPECT_EQ (main->getStatusText(), c.status);
        EXPECT_EQ (main->getUndoHistory().getCurrentIndex(), snapshots + 1);
        if (auto* slicer = dynamic_cast<Slicer*> (made))
        {
            EXPECT_EQ (slicer->sliceMode, (int) Slicer::transientsOrLoop) << "sliced by transient detection";
            EXPECT_FALSE (slicer->getSlices().empty());
        }
        else
        {
            EXPECT_NE (dynamic_cast<Waveform*> (made), nullptr);
        }
        EXPECT_NEAR (made->posX, expectedPosition.x, 0.01f) << "placed by the rule for new nodes";
        EXPECT_NEAR (made->posY, expectedPosition.y, 0.01f);
        EXPECT_GT (made->posX, lorvas->posX) << "beside the selected voice";
    }

    // Any other kind makes nothing.
    editor = dynamic_cast<LorvasEditorPanel*> (main->getEditorPanel());
    ASSERT_NE (editor, nullptr);
    const auto count = nodeCount();
    editor->onBounceToNewNode (bounce, "granular");
    // Nothing is expected to happen, so there is no condition to wait for; the messages already
    // posted are simply run.
    pumpPostedMessages();
    EXPECT_EQ (nodeCount(), count);
}

TEST_F (LorvasBounceRequests, AnExistingGranularKeepsItsNameAndADeletedNodeIsNotFound)
{
    ASSERT_NE (editor, nullptr);
    auto& project = main->getProject();
    auto made = std::make_unique<Granular>();
    made->name = "Clouds";
    auto* granular = static_cast<Granular*> (project.addNode (std::move (made)));
    // The node was built by hand and added directly, so the test carries out the wiring step
    // itself.
    project.wireUpGranular (granular);
    main->refreshCanvas();

    // Read after the setup, so that adding the node by hand is not counted as a step of the
    // bounce.
    const int snapshots = main->getUndoHistory().getCurrentIndex();
    editor->onBounceToNode (bounce, granular->getId());
    // The status text is the sign that the reload is done, and it has to name the node as it was
    // called before.
    ASSERT_TRUE (pumpUntil ([&] { return main->getStatusText() == "Bounced Lorvas to Clouds"; }));
    EXPECT_EQ (granular->name, "Clouds");
    EXPECT_NEAR (granular->sample.lengthInSeconds, 3.0, 0.01);
    EXPECT_EQ (main->getUndoHistory().getCurrentIndex(), snapshots + 1);

    // A node deleted while the menu was open: nothing changes.
    main->setStatusText ("Ready");
    const auto count = nodeCount();
    editor = dynamic_cast<LorvasEditorPanel*> (main->getEditorPanel());
    ASSERT_NE (editor, nullptr);
    bool posted = false;
    // A default-constructed juce::Uuid is a new random id, so it matches no node in the project.
    editor->onBounceToNode (bounce, juce::Uuid());
    // This message is posted after the request, and messages run in order. Once the flag is set,
    // whatever the request posted directly has been handled too, which a bare check straight after
    // the call could not show.
    juce::MessageManager::callAsync ([&posted] { posted = true; });
    ASSERT_TRUE (pumpUntil ([&] { return posted; }));
    EXPECT_EQ (nodeCount(), count);
    EXPECT_EQ (main->getStatusText(), "Ready");
    // Still the one step from the first bounce; the failed request added none.
    EXPECT_EQ (main->getUndoHistory().getCurrentIndex(), snapshots + 1);
}

} // namespace orvel::test::lorvasBounceRequestsTest
