// The mixer's mastering panel on a project with its mastering chain: binding the controller to the
// chain (once per chain, detached by null), what the host callbacks reach in the plug-in, song
// automation of the mastering controls under "mastering:" + id owned by the Mixer node, and how
// the mixer panel shows, hides and rebinds it.

#include "ui/mixer/MixerTestSupport.h"

#include "mastering/MasteringChainPlugin.h"
#include "mastering/PreviewPlayer.h"
#include "mastering/controller/MasteringController.h"
#include "mastering/editor/MasteringEditor.h"
#include "song/controller/SongController.h"
#include "ui/mixer/MasteringChainPanel.h"

#include <gtest/gtest.h>

namespace orvel::test::masteringChainPanelTest
{

using mastering::PreviewMode;
using song::ParameterAddress;

namespace
{
// One call of the registry's gesture output as listenToGestures() stores it. The phase is kept as
// an int so that a test can compare it with a loop index, and the origin of the change is dropped.
struct SeenGesture
{
    ParameterAddress address;
    int phase;
    float value;
};

// Gives each test a mixer project whose mastering chain is present and not bypassed, plus a log of
// the gestures that reach the song registry. The log stays empty until a test calls
// listenToGestures().
struct MasteringPanelFixture : MixerProjectFixture
{
    // Not owned here: the pointer is fetched from the project in SetUp().
    MasteringChainPlugin* chain = nullptr;
    std::vector<SeenGesture> gestures;

    // The project must already exist when this runs, since the first line dereferences it. The
    // master track is ensured before the chain is asked for, and a null chain fails the test here
    // instead of in its body.
    void SetUp() override
    {
        project->ensureMasterTrack();
        chain = project->getMasteringChainPlugin();
        ASSERT_NE (chain, nullptr);
        // The state is read whole, changed in one field and written back, so the other settings
        // keep the values the chain came with.
        auto settings = chain->getState();
        settings.globalBypassed = false;
        chain->setState (settings);
    }

    song::SongParameterRegistry& registry() { return project->getSongController().getParameterRegistry(); }

    /** Records what reaches the registry's gesture output (the song controller's recorder input). */
    void listenToGestures()
    {
        // The handler captures the fixture and appends in call order, so the index in gestures is
        // the order in which the registry reported.
        registry().onGesture = [this] (const ParameterAddress& a, song::ParameterGesturePhase phase, float value, song::ParameterChangeOrigin)
        { gestures.push_back ({ a, (int) phase, value }); };
    }

    // Each call makes a separate preview whose only owner is the caller. That lets a weak pointer
    // show when the last other owner has let go.
    static std::shared_ptr<mastering::MasteringPreview> preview()
    {
        auto p = std::make_shared<mastering::MasteringPreview>();
        p->first = juce::AudioBuffer<float> (2, 4800);
        // A JUCE buffer made with a size does not have its samples zeroed, so they are cleared to
        // get defined silence.
        p->first.clear();
        return p;
    }
};
} // namespace

// getNumConnections() counts the times the panel was bound to a chain, not the bindings that exist
// now. It goes 0, then 1 after two calls with the same chain, and 2 after null and the chain
// again, because a detach adds nothing to it.
TEST_F (MasteringPanelFixture, TheSameChainTwiceConnectsOnceAndNullDetaches)
{
    MasteringChainPanel panel;
    EXPECT_EQ (panel.getNumConnections(), 0);
    panel.setPlugin (chain);
    panel.setPlugin (chain);
    EXPECT_EQ (panel.getNumConnections(), 1);
    EXPECT_EQ (panel.getPlugin(), chain);
    // The view is read after an update here. After setPlugin (nullptr) below it is read without
    // one, so the detach has to bring the view up to date by itself.
    panel.getController().update();
    EXPECT_TRUE (panel.getController().view().engineConnected);
    EXPECT_TRUE (panel.getController().view().codecAvailable) << "a codec comes with the connection";

    panel.setPlugin (nullptr);
    EXPECT_EQ (panel.getPlugin(), nullptr);
    EXPECT_FALSE (panel.getController().view().engineConnected) << "connected to an empty set of callbacks";
    EXPECT_FALSE (panel.getController().view().codecAvailable);
    EXPECT_FALSE (panel.isTakingFrames());
    panel.uiFrame();   // nothing without a plug-in
    EXPECT_FALSE (panel.getController().view().engineConnected);

    // The same pointer counts as new here, since null made the panel forget it. If the panel still
    // compared with the old chain, this call would be skipped and the count would stay at 1.
    panel.setPlugin (chain);
    EXPECT_EQ (panel.getNumConnections(), 2);
}

// The callbacks are made directly from the chain, without setPlugin(), and are called by hand.
// Each effect is then read on the chain or its preview player, so no controller stands between a
// call and its check.
TEST_F (MasteringPanelFixture, TheCallbacksReachTheChainsPreviewPlayerTapAndSettings)
{
    MasteringChainPanel panel;
    std::vector<bool> edits;
    panel.onEdited = [&edits] (bool committed) { edits.push_back (committed); };
    auto c = panel.makeEngineCallbacks (*chain);

    // Previews go to the plug-in's player, which keeps only what the audio thread may still read.
    auto first = preview(), second = preview(), third = preview();
    // Weak pointers watch the previews without owning them. The test has to reset its own shared
    // pointers before it asks expired(), or it would itself be what keeps them alive.
    std::weak_ptr<mastering::MasteringPreview> weakFirst = first, weakSecond = second;
    c.setPreview (first);
    c.setPreview (second);
    c.setPreview (third);
    first.reset();
    second.reset();
    EXPECT_TRUE (weakFirst.expired()) << "no second preview slot keeps a replaced preview alive";
    EXPECT_TRUE (weakSecond.expired());
    EXPECT_EQ (chain->getPreviewPlayer().getNumRetainedPreviews(), 1u);

    // While the audio side reads the first, a second and a third replace it: the first stays alive
    // until the read ends, the second goes at once.
    first = preview();
    second = preview();
    third = preview();
    weakFirst = first;
    weakSecond = second;
    std::weak_ptr<mastering::MasteringPreview> weakThird = third;
    c.setPreview (first);
    {
        // The scope object plays the audio thread's read and lasts until the closing brace, so
        // both replacements below fall inside the read. It all runs on one thread, which fixes the
        // order of the steps.
        const mastering::PreviewPlayer::ReadScope audioSide (chain->getPreviewPlayer());
        ASSERT_EQ (audioSide.get(), first.get());
        c.setPreview (second);
        c.setPreview (third);
        // With the test's pointers gone, only the player can still own a preview. It must hold two
        // of the three: the first because it is being read, and the third because it is current.
        first.reset();
        second.reset();
        third.reset();
        EXPECT_FALSE (weakFirst.expired()) << "the preview the audio side reads is kept";
        EXPECT_TRUE (weakSecond.expired());
        EXPECT_FALSE (weakThird.expired()) << "the current preview is kept";
        EXPECT_EQ (chain->getPreviewPlayer().getNumRetainedPreviews(), 2u);
    }
    // weakThird still watches the preview handed over inside the scope, not the new one assigned
    // here. This hand-over must therefore release both old previews and leave the new one as the
    // only one retained.
    third = preview();
    c.setPreview (third);
    EXPECT_TRUE (weakFirst.expired()) << "released by the next hand-over once the read ended";
    EXPECT_TRUE (weakThird.expired());
    EXPECT_EQ (chain->getPreviewPlayer().getNumRetainedPreviews(), 1u);

    // The mode is set to something other than off first, so that the check after setPreview
    // (nullptr) sees a real change. The second argument is the loudness matching flag.
    c.setPreviewMode (PreviewMode::second, false);
    EXPECT_EQ (chain->getPreviewPlayer().getMode(), PreviewMode::second);
    EXPECT_FALSE (chain->getPreviewPlayer().isLoudnessMatching());
    // Null is handed over like any other preview: it replaces the current one, resets the mode and
    // leaves the player with nothing to retain.
    c.setPreview (nullptr);
    EXPECT_EQ (chain->getPreviewPlayer().getMode(), PreviewMode::off) << "a new preview switches the mode off";
    EXPECT_EQ (chain->getPreviewPlayer().getNumRetainedPreviews(), 0u);

    c.setVisualsActive (true);
    EXPECT_TRUE (chain->getVisualTap().isEnabled());
    c.setVisualsActive (false);
    EXPECT_FALSE (chain->getVisualTap().isEnabled());

    // The state travels as a whole in both directions, so an edit starts from getState() to keep
    // the other settings.
    auto settings = c.getState();
    settings.maximizer.ceiling = -3.0f;
    c.setState (settings);
    EXPECT_FLOAT_EQ (chain->getState().maximizer.ceiling, -3.0f);
    EXPECT_EQ (c.captureService, chain->getCaptureService()) << "shared, not copied";
    EXPECT_NE (c.codec, nullptr);
    EXPECT_EQ (c.workFolder.getFileName(), "Mastering");

    // The flag must arrive unchanged and in call order, since the receiver tells a finished edit
    // from a running one by it.
    c.notifyChanged (true);
    c.notifyChanged (false);
    EXPECT_EQ (edits, (std::vector<bool> { true, false }));
}

// Follows one edit all the way: the controller changes the chain's state, the mastering panel
// reports it, and the mixer panel passes the report on through onMixerEdited.
TEST_F (MasteringPanelFixture, ACommittedSettingsEditReachesTheMixerAsOneFinishedEdit)
{
    auto panel = makePanel();
    std::vector<bool> edits;
    panel->onMixerEdited = [&edits] (bool committed) { edits.push_back (committed); };
    panel->setMasteringVisible (true);
    auto* mastering = panel->getMasteringPanel();
    ASSERT_NE (mastering, nullptr);
    ASSERT_EQ (mastering->getPlugin(), chain);
    mastering->getController().update();

    mastering->getController().editLiveState ([] (mastering::MasteringState& s) { s.maximizer.ceiling = -2.0f; }, true);
    // Counts only the reports with true. Reports with false may come as well without failing the
    // test, but a second true would mean that one edit was reported as finished twice.
    EXPECT_EQ (std::count (edits.begin(), edits.end(), true), 1);
    EXPECT_FLOAT_EQ (chain->getState().maximizer.ceiling, -2.0f);
}

// The editor names a control by its bare id. The panel adds the "mastering:" prefix and the owner
// id to make the address, and the project's registry passes the gesture on to its output.
TEST_F (MasteringPanelFixture, EditorGesturesReachTheRegistryAsMasteringParametersOfTheMixerNode)
{
    listenToGestures();
    MasteringChainPanel panel;
    panel.setAutomationOwnerId (mixer->getId());
    auto& editor = panel.getEditor();
    ASSERT_NE (editor.onAutomationGesture, nullptr);

    using Phase = mastering::MasteringEditor::AutomationGesturePhase;
    editor.onAutomationGesture ("maximizer.ceilingDb", Phase::begin, -1.0f);
    EXPECT_TRUE (gestures.empty()) << "no project, nothing reported";

    panel.setProject (project.get());
    // Looks the address up as well as comparing it later, so the panel's address must be one that
    // the registry knows and not merely be well formed.
    ASSERT_NE (registry().findDescriptor (panel.addressFor ("maximizer.ceilingDb")), nullptr) << "the bridge's mastering row";
    editor.onAutomationGesture ("maximizer.ceilingDb", Phase::begin, -1.0f);
    editor.onAutomationGesture ("maximizer.ceilingDb", Phase::change, -4.5f);
    editor.onAutomationGesture ("maximizer.ceilingDb", Phase::end, -4.5f);
    ASSERT_EQ (gestures.size(), 3u);
    const ParameterAddress expected { mixer->getId(), "mastering:maximizer.ceilingDb", juce::Uuid::null() };
    // The stored phases must read 0, 1, 2 for begin, change and end, so this loop depends on the
    // order of the enumerators in song::ParameterGesturePhase.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (gestures[(size_t) i].address, expected);
        EXPECT_EQ (gestures[(size_t) i].phase, i);
    }
    EXPECT_FLOAT_EQ (gestures[0].value, -1.0f);
    EXPECT_FLOAT_EQ (gestures[2].value, -4.5f);
}

// The panel keeps a list of bindings that point at sliders it does not own. The test checks both
// ways the list could grow wrongly: the same slider bound twice, and a binding left behind by a
// deleted slider.
TEST_F (MasteringPanelFixture, EverySliderTheEditorHandsOverGetsOneBindingAndDeletedSlidersArePruned)
{
    MasteringChainPanel panel;
    panel.setProject (project.get());
    panel.setAutomationOwnerId (mixer->getId());
    ASSERT_GE (panel.getNumBindings(), 1) << "the editor binds its input trim at once";
    // Index 0 is the input trim because the editor binds it before the test adds any slider. The
    // slider carries its parameter id as a property, with the prefix already added.
    auto* trim = panel.getBinding (0)->getSlider();
    ASSERT_NE (trim, nullptr);
    EXPECT_EQ (trim->getProperties()[SongSliderAutomationBinding::parameterProperty].toString(), "mastering:inputGainDb");

    const int before = panel.getNumBindings();
    panel.bindSlider (*trim, "inputGainDb");
    EXPECT_EQ (panel.getNumBindings(), before) << "one binding per slider";

    auto extra = std::make_unique<juce::Slider>();
    panel.bindSlider (*extra, "maximizer.ceilingDb");
    EXPECT_EQ (panel.getNumBindings(), before + 1);
    // The slider dies without the panel being told, and the next bindSlider() must drop its
    // binding. With one binding at the start the count goes 1, 2, 2; a binding left behind would
    // make it 3.
    extra.reset();
    juce::Slider another;
    panel.bindSlider (another, "maximizer.driveDb");
    EXPECT_EQ (panel.getNumBindings(), before + 1) << "the deleted slider's binding went";
    EXPECT_EQ (panel.getBinding (panel.getNumBindings() - 1)->getSlider(), &another);
}

// Each of the two views is turned on while the other is showing, once by a direct call and once
// through the button, and the one turned on last must win.
TEST_F (MasteringPanelFixture, SpectrumAndMasteringExcludeEachOtherAndHidingQuietsThePreviewAndMetering)
{
    auto panel = makePanel();
    panel->setSpectrumVisible (true);
    panel->setMasteringVisible (true);
    EXPECT_TRUE (panel->isMasteringVisible());
    EXPECT_FALSE (panel->isSpectrumVisible());
    EXPECT_FALSE (panel->getSpectrumButton().getToggleState());
    auto* mastering = panel->getMasteringPanel();
    ASSERT_NE (mastering, nullptr);
    EXPECT_EQ (mastering->getBounds(), panel->getLocalBounds()) << "the editor takes the mixer's bounds";
    EXPECT_FALSE (panel->getViewport().isVisible());
    EXPECT_FALSE (panel->getMasteringButton().isVisible());

    // Metering and an audition running, then the spectrum is turned on.
    mastering->getController().update();
    mastering->getController().setMeteringActive (true);
    ASSERT_TRUE (chain->getVisualTap().isEnabled());
    // Set on the player itself and not through the controller, so hiding the panel must also stop
    // an audition that the controller did not start. Without this line the mode would be off
    // already and the check below would prove nothing.
    chain->getPreviewPlayer().setMode (PreviewMode::first, true);

    // The synchronous notification runs the button's handler before the call returns, so the
    // checks can follow at once. triggerClick() further down posts a message instead, which is why
    // that check has to wait.
    panel->getSpectrumButton().setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (panel->isSpectrumVisible());
    EXPECT_FALSE (panel->isMasteringVisible());
    EXPECT_FALSE (mastering->isVisible());
    EXPECT_TRUE (panel->getViewport().isVisible());
    EXPECT_FALSE (chain->getVisualTap().isEnabled()) << "metering inactive";
    EXPECT_EQ (chain->getPreviewPlayer().getMode(), PreviewMode::off) << "preview off";

    // The editor's own close button returns to the strips.
    panel->getMasteringButton().triggerClick();
    EXPECT_TRUE (engine::test::waitFor ([&] { return panel->isMasteringVisible(); }));
    ASSERT_NE (mastering->getEditor().onClose, nullptr);
    mastering->getEditor().onClose();
    EXPECT_FALSE (panel->isMasteringVisible());
    EXPECT_FALSE (mastering->isVisible());
    EXPECT_TRUE (panel->getCountButton().isVisible());
}

// The mastering pointer is used before and after the detach, so the panel must be hidden and
// emptied, not deleted.
TEST_F (MasteringPanelFixture, DetachingHidesThePanelAndLetsGoOfTheChainAndRefreshBindsTheCurrentOne)
{
    auto panel = makePanel();
    panel->setMasteringVisible (true);
    auto* mastering = panel->getMasteringPanel();
    ASSERT_EQ (mastering->getPlugin(), chain);
    EXPECT_EQ (mastering->getAutomationOwnerId(), mixer->getId());

    panel->detachFromEdit();
    EXPECT_FALSE (panel->isMasteringVisible());
    EXPECT_FALSE (mastering->isVisible());
    EXPECT_EQ (mastering->getPlugin(), nullptr);
    EXPECT_FALSE (mastering->getController().view().engineConnected);
    EXPECT_TRUE (panel->getViewport().isVisible());

    panel->refresh();
    EXPECT_EQ (mastering->getPlugin(), project->getMasteringChainPlugin()) << "rebound while hidden";
    // One connection came from showing the panel and one from refresh(). The detach between them
    // is not counted.
    EXPECT_EQ (mastering->getNumConnections(), 2);
}

// Each control carries its parameter id as a slider property, and the strip builds full addresses
// owned by the mixer node. Both must agree with what the registry holds.
TEST_F (MasteringPanelFixture, ReturnFadersAndStripControlsCarryTheirSongParameters)
{
    auto* lead = feed ("Lead", 2);
    auto panel = makePanel();
    auto* strip = panel->getStripForChannel (2);
    ASSERT_NE (strip, nullptr);
    ASSERT_FALSE (mixer->getChannelNodeId (2).isNull()) << "the strip names its channel by an id of its own";
    // Channel parameter ids contain the id of the channel's node and not its number, 2, so they
    // can only be put together at run time.
    const auto channelId = mixer->getChannelNodeId (2).toString();
    ASSERT_NE (lead, nullptr);

    struct Case
    {
        juce::Slider* slider;
        juce::String parameterId;
        // The bridge registers a send only when the source's track has an aux send to that bus, and
        // a return only when its track has a volume plug-in; this project has neither.
        bool registered;
    };
    // Send knobs are numbered from 0 but their ids from 1, so knob 0 belongs to bfx1Send and knob
    // 1 to bfx2Send. Return faders use the same index, from 0, in both places.
    const Case cases[] = {
        { &strip->getVolumeFader(), "channel:" + channelId + ":volumeDb", true },
        { &strip->getPanSlider(), "channel:" + channelId + ":pan", true },
        { &strip->getSendKnob (0), "channel:" + channelId + ":bfx1Send", false },
        { &strip->getSendKnob (1), "channel:" + channelId + ":bfx2Send", false },
        { &panel->getReturnFader (0), "return:0:volumeDb", false },
        { &panel->getReturnFader (1), "return:1:volumeDb", false },
    };
    // All the sliders must carry their id, but only the registered ones are looked up. A false
    // flag skips the lookup; it does not demand that the parameter be absent.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.parameterId);
        EXPECT_EQ (c.slider->getProperties()[SongSliderAutomationBinding::parameterProperty].toString(), c.parameterId);
        if (c.registered)
        {
            EXPECT_NE (registry().findDescriptor ({ mixer->getId(), c.parameterId, juce::Uuid::null() }), nullptr)
                << "the registry knows the control under that address";
        }
    }
    EXPECT_EQ (strip->automationAddress ("pan").ownerId, mixer->getId());
    EXPECT_EQ (strip->automationRegistry(), &registry());
    // The strip object stays alive after this call, so its automation has to be cut by the
    // registry turning null and not by the strip going away.
    strip->neutralise();
    EXPECT_EQ (strip->automationRegistry(), nullptr) << "a neutralised strip reports nothing";
}

} // namespace orvel::test::masteringChainPanelTest
