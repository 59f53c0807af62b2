// The mixer panel in the main window: docked by the Mixer button, its key and a double-click on
// the Mixer box; letting go of the engine edit before a load, an undo or a node deletion and
// built again afterwards; an undo after a fader drag.

#include "ui/main/MainWindowFixture.h"

#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "core/project/OrvelProject.h"
#include "ui/main/workspace/MainToolbar.h"
#include "ui/framework/UiFrameClock.h"
#include "ui/main/NodeCatalogue.h"
#include "ui/mixer/MixerPanel.h"
#include "ui/transport/TransportPanel.h"

namespace orvel::test::mainComponentMixerTest
{

namespace
{
/** The panel's detach and refresh calls in order, each with a look at the project then. */
struct Recorder : MixerPanel::Listener
{
    std::function<juce::String()> look;
    juce::StringArray steps;
    void mixerPanelDetached() override { steps.add ("detach" + (look != nullptr ? look() : juce::String())); }
    void mixerPanelRefreshed() override { steps.add ("refresh" + (look != nullptr ? look() : juce::String())); }
};

struct MainMixer : MainWindowFixture
{
    MixerPanel& panel() { return *main->getMixerPanel(); }
    MixerNode& mixer() { return *dynamic_cast<MixerNode*> (main->getMixerNode()); }

    PluginNode* addTidwel()
    {
        main->addNodeFromCatalogue (HostedPluginLists::fromKnownList ({}), { 400.0f, 300.0f }, 902);
        return dynamic_cast<PluginNode*> (main->getProject().getNodes().back().get());
    }

    bool mixerDocked()
    {
        return main->getDockedPanel() == MainComponent::DockedPanel::mixer && panel().isVisible()
               && panel().getBottom() == main->getTransportPanel()->getY() && panel().getHeight() == MainComponent::defaultMixerHeight;
    }
};
} // namespace

TEST_F (MainMixer, TheMixerButtonItsKeyAndADoubleClickOnTheMixerBoxDockThePanel)
{
    ASSERT_NE (main->getMixerPanel(), nullptr);
    EXPECT_FALSE (panel().isVisible());

    ASSERT_TRUE (clickComponent (main->getToolbar().getMixerButton()));
    EXPECT_TRUE (mixerDocked());
    EXPECT_TRUE (main->getToolbar().getMixerButton().getToggleState());
    ASSERT_TRUE (clickComponent (main->getToolbar().getMixerButton()));
    EXPECT_EQ (main->getDockedPanel(), MainComponent::DockedPanel::none);
    EXPECT_FALSE (panel().isVisible());

    const juce::KeyPress key ('n', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0);
    ASSERT_TRUE (pressKey (*main, key));
    EXPECT_TRUE (mixerDocked());
    ASSERT_TRUE (pressKey (*main, key));
    EXPECT_FALSE (panel().isVisible());

    // With an editor docked, a double-click on the Mixer box puts the mixer in its place.
    auto* synth = addTidwel();
    ASSERT_NE (synth, nullptr);
    main->showEditorForNode (synth);
    ASSERT_EQ (main->getDockedPanel(), MainComponent::DockedPanel::editor);
    // The docked editor leaves the canvas a strip above it: the musician fits the view first.
    main->getCanvas()->fitAll();
    auto* box = main->getCanvas()->findComponentForNode (main->getMixerNode());
    ASSERT_NE (box, nullptr);
    const auto centre = box->getLocalBounds().getCentre().toFloat();
    ASSERT_TRUE (main->getCanvas()->getLocalBounds().toFloat().contains (main->getCanvas()->getLocalPoint (box, centre)));
    const auto left = juce::ModifierKeys::leftButtonModifier;
    for (int i = 0; i < 2; ++i)
    {
        sendMouseEvent (*box, centre, {});
        sendMouseEvent (*box, centre, left);
        sendMouseEvent (*box, centre, {});
    }
    EXPECT_TRUE (mixerDocked());
    EXPECT_TRUE (main->getEditorViewport() == nullptr || ! main->getEditorViewport()->isVisible());
    ASSERT_EQ (panel().getNumStrips(), 1) << "the docked panel shows the project";
    EXPECT_EQ (panel().getStrip (0)->getTrack(), synth->getTrack());
}

TEST_F (MainMixer, OnlyTheShownPanelAndItsStripsTakeFramesFromTheClock)
{
    auto& clock = UiFrameClock::Pump::instance();
    ASSERT_NE (addTidwel(), nullptr);
    ASSERT_FALSE (main->getProject().isPlaying());
    EXPECT_EQ (clock.getNumEntries(), 0) << "the hidden panel costs no timer";

    main->toggleMixerPanel();
    ASSERT_TRUE (mixerDocked());
    ASSERT_EQ (panel().getNumStrips(), 1);
    EXPECT_EQ (clock.getNumEntries(), 2) << "the panel and its one strip";
    EXPECT_TRUE (clock.isTimerRunning());

    panel().setSpectrumVisible (true);
    panel().refresh(); // strips made anew while showing take frames at once
    EXPECT_EQ (clock.getNumEntries(), 2);

    main->toggleMixerPanel();
    ASSERT_FALSE (panel().isVisible());
    EXPECT_EQ (clock.getNumEntries(), 0);
    EXPECT_FALSE (clock.isTimerRunning());

    panel().setSpectrumVisible (false); // a change while hidden does not subscribe it again
    EXPECT_EQ (clock.getNumEntries(), 0);
}

TEST_F (MainMixer, ALoadAnUndoAndANodeDeletionDetachThePanelBeforeAndRefreshItAfter)
{
    auto* synth = addTidwel();
    ASSERT_NE (synth, nullptr);
    main->toggleMixerPanel();
    ASSERT_EQ (panel().getNumStrips(), 1);
    const auto synthId = synth->getId();
    auto track = engine::AudioTrack::Ptr (synth->getTrack());

    Recorder recorder;
    // Whether the synth and its track are still there at each step.
    recorder.look = [&]
    {
        return juce::String (main->getProject().findNode (synthId) != nullptr ? " node" : " -") + (track->isPartOfEdit() ? " track" : " -");
    };
    panel().addListener (&recorder);

    // An undo step replaces the project: the panel lets go while the old node and track exist.
    panel().getStrip (0)->getNameLabel().setText ("Keys", juce::sendNotificationSync);
    ASSERT_EQ (mixer().getChannelName (0), "Keys");
    recorder.steps.clear();
    main->undo();
    ASSERT_GE (recorder.steps.size(), 2);
    EXPECT_EQ (recorder.steps[0], "detach node track");
    EXPECT_TRUE (recorder.steps[recorder.steps.size() - 1].startsWith ("refresh node"));
    ASSERT_EQ (panel().getNumStrips(), 1);
    auto* restored = dynamic_cast<PluginNode*> (main->getProject().findNode (synthId));
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (panel().getStrip (0)->getTrack(), restored->getTrack());
    EXPECT_EQ (mixer().getChannelName (0), "");

    // Loading a file.
    const auto file = files.get().getChildFile ("song.ovi");
    ASSERT_TRUE (main->saveProjectTo (file));
    track = restored->getTrack();
    recorder.steps.clear();
    ASSERT_TRUE (main->loadProject (file));
    ASSERT_GE (recorder.steps.size(), 2);
    EXPECT_EQ (recorder.steps[0], "detach node track") << "before the old project goes";
    EXPECT_TRUE (recorder.steps[recorder.steps.size() - 1].startsWith ("refresh node"));
    ASSERT_EQ (panel().getNumStrips(), 1);

    // Deleting the node: the panel lets go while node and track exist, and shows none after.
    auto* loaded = dynamic_cast<PluginNode*> (main->getProject().findNode (synthId));
    ASSERT_NE (loaded, nullptr);
    track = loaded->getTrack();
    recorder.steps.clear();
    main->deleteNodeRequested (loaded);
    ASSERT_EQ (recorder.steps.size(), 2);
    EXPECT_EQ (recorder.steps[0], "detach node track");
    EXPECT_TRUE (recorder.steps[1].startsWith ("refresh - ")) << recorder.steps[1];
    EXPECT_EQ (panel().getNumStrips(), 0);
    panel().removeListener (&recorder);
}

TEST_F (MainMixer, UndoAfterAFaderDragBringsTheLevelBackAndTheStripShowsIt)
{
    addTidwel();
    main->toggleMixerPanel();
    ASSERT_EQ (panel().getNumStrips(), 1);
    auto& fader = panel().getStrip (0)->getVolumeFader();
    const auto start = fader.getLocalBounds().getCentre().toFloat().withY ((float) fader.getPositionOfValue (0.0));
    const auto left = juce::ModifierKeys::leftButtonModifier;
    const auto before = snapshots();
    sendMouseEvent (fader, start, {});
    sendMouseEvent (fader, start, left);
    sendMouseEvent (fader, start.translated (0.0f, 30.0f), left);
    sendMouseEvent (fader, start.translated (0.0f, 30.0f), {});
    const float dragged = mixer().getChannelState (0).volumeDb;
    ASSERT_LT (dragged, -1.0f);
    EXPECT_EQ (snapshots(), before + 1) << "the finished drag is one undo step";

    main->undo();
    EXPECT_FLOAT_EQ (mixer().getChannelState (0).volumeDb, 0.0f);
    ASSERT_EQ (panel().getNumStrips(), 1);
    EXPECT_DOUBLE_EQ (panel().getStrip (0)->getVolumeFader().getValue(), 0.0);
    main->redo();
    EXPECT_NEAR (panel().getStrip (0)->getVolumeFader().getValue(), dragged, 1.0e-4);
}

} // namespace orvel::test::mainComponentMixerTest
