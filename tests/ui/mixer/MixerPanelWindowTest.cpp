// The mixer panel in a window under Xvfb, driven by synthesized mouse events: which menu a popup
// click opens on a strip, a fader drag and what it reports, the height grip; and pictures of the
// panel while the project plays (offline, and the mastering editor live on the null device).

#include "ui/mixer/MixerTestSupport.h"

#include "mastering/LiveMasterRunSupport.h"

#include "support/OwnDisplay.h"
#include "support/SyntheticInput.h"
#include "ui/main/MainMenuTestSupport.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "song/controller/SongController.h"
#include "song/automation/SongParameterRegistry.h"
#include "song/model/SongDocument.h"
#include "support/PostedMessages.h"

#include <gtest/gtest.h>

namespace orvel::test::mixerPanelWindowTest
{

namespace
{
/** Docks the panel at its bottom as the main window does: its docked height for the room there
    (the chosen height, else 360; all of it while the mastering editor shows). */
struct Host : juce::Component
{
    // The fixture owns the panel and the host merely refers to it, so the panel has to stay alive
    // for as long as the host can still be laid out.
    explicit Host (MixerPanel& p) : panel (p) { addAndMakeVisible (panel); }
    // The panel's bottom edge stays on the host's, so a change of height moves its top: in a host
    // 1000 high, a docked height of 460 puts the panel at y 540.
    void resized() override { panel.setBounds (getLocalBounds().removeFromBottom (panel.getDockedHeight (getHeight()))); }
    MixerPanel& panel;
};

// Tests cable their sources first and then call show(), which builds the panel from the channels
// present by then and puts it on the desktop. After that they send mouse events or play frames and
// read the controls back.
struct MixerWindowFixture : MixerProjectFixture
{
    // Declared before the panel, host and window so that it is destroyed after them, as they draw
    // with it.
    OrvelLookAndFeel lookAndFeel;
    std::unique_ptr<MixerPanel> panel;
    std::unique_ptr<Host> host;
    std::unique_ptr<juce::DocumentWindow> window;

    // A fatal failure in here makes googletest skip the test body but still run TearDown(), which
    // therefore has to cope with a window that was never made.
    void SetUp() override
    {
        // Menus chosen in follow the display's pointer and close when the window loses the focus.
        ASSERT_TRUE (useOwnDisplayUnlessOneIsOpen()) << "Xvfb could not be started";
        ASSERT_TRUE (displayAvailable());
        tolerateXErrors();
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    }

    // Builds from the inside out: panel, host, window. The 360 given to makePanel() is a first
    // size, because setting the host's size lays the panel out again at its docked height.
    void show (int width, int height)
    {
        panel = makePanel (width, 360);
        host = std::make_unique<Host> (*panel);
        host->setSize (width, height);
        window = std::make_unique<juce::DocumentWindow> ("", juce::Colours::black, 0, true);
        window->setUsingNativeTitleBar (true);
        // Non-owned content is not deleted by the window, so host remains the one owner. The true
        // makes the window take the host's size instead of resizing the host to fit the window.
        window->setContentNonOwned (host.get(), true);
        window->setTopLeftPosition (0, 0);
        window->setVisible (true);
        // The native window appears some time after setVisible(), so this waits until the panel
        // has a peer before a test sends it events.
        ASSERT_TRUE (engine::test::waitFor ([this] { return panel->isShowing() && panel->getPeer() != nullptr; }));
    }

    // Takes things down from the outside in: the window refers to the host and the host to the
    // panel, so the reverse order would leave references to deleted components along the way.
    void TearDown() override
    {
        // Menus are told to close before the strips they were opened on go away.
        juce::PopupMenu::dismissAllActiveMenus();
        if (window != nullptr)
            window->clearContentComponent();
        window.reset();
        host.reset();
        panel.reset();
        // The default look and feel is global while lookAndFeel belongs to this one test's
        // fixture, so it has to be unset before the fixture is destroyed.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    // Moves the pointer to the place with no button held, presses, and releases at the same point,
    // so nothing reads it as a drag. The position is in the target's own coordinates, and the
    // modifiers name the button and any key held with it.
    static void click (juce::Component& target, juce::Point<float> at, juce::ModifierKeys button)
    {
        sendMouseEvent (target, at, {});
        sendMouseEvent (target, at, button);
        sendMouseEvent (target, at, {});
    }

    /** A song part on the node, playing one live clip over the first 64 beats. */
    static void addLivePart (song::SongDocument& d, const CompositionNode& node, const juce::String& name)
    {
        song::SongPart part;
        part.name = name;
        part.endpointNodeId = node.getId();
        d.parts.push_back (part);
        song::SongClip clip;
        // The clip finds its part through this id, so it must be taken from the part that was just
        // added to the document.
        clip.partId = part.id;
        clip.name = name + " live";
        clip.startBeat = 0.0;
        clip.lengthBeats = 64.0;
        clip.live = true;
        // Only the document is changed here. The tests add their lanes as well and then hand the
        // whole edit over with one commitEdit().
        d.clips.push_back (clip);
    }

    /** A song lane holding one normalised value over the first 64 beats. */
    static song::SongAutomationLane flatLane (const song::ParameterAddress& address, float normalised)
    {
        song::AutomationEnvelope e;
        e.startBeat = 0.0;
        e.lengthBeats = 64.0;
        // Both points hold the same value, so the lane reads the same at any beat from 0 to 64 and
        // a test need not know on which beat a frame lands.
        e.points = { { 0.0, normalised, song::AutomationPoint::step }, { 64.0, normalised, song::AutomationPoint::step } };
        e.sanitise();
        song::SongAutomationLane lane;
        lane.address = address;
        lane.envelopes = { e };
        return lane;
    }

    /** Dismisses the open menus and waits until they are gone; true when one was open. */
    static bool menuWasOpen()
    {
        const bool open = juce::PopupMenu::dismissAllActiveMenus();
        // dismissAllActiveMenus() returns true as long as it finds menus, and they may close a
        // little later, so it is called until it returns false. The answer for the caller is the
        // one from the first call, kept in open.
        EXPECT_TRUE (engine::test::waitFor ([] { return ! juce::PopupMenu::dismissAllActiveMenus(); }));
        return open;
    }
};
} // namespace

// Right-clicks seven places from the top of the strip to the bottom and asks the strip which of
// its two menus it built, then repeats two of the places with Ctrl and the left button, where no
// menu may open.
TEST_F (MixerWindowFixture, APopupClickAboveTheFaderOpensThePanMenuAndBelowItTheVolumeMenu)
{
    feed ("Lead", 0);
    show (800, 400);
    auto* strip = panel->getStripForChannel (0);
    ASSERT_NE (strip, nullptr);
    const auto fader = strip->getVolumeFader().getBounds();

    // The point is relative to the target component, and forVolume says which menu is expected:
    // true for the volume menu, false for the pan menu.
    struct Case
    {
        const char* where;
        juce::Component* target;
        juce::Point<float> at;
        bool forVolume;
    };
    // The send captions and the readout are reached through the strip itself, so their points are
    // in strip coordinates: 6 px above the first send knob, and 6 px above the strip's lower edge.
    const Case cases[] = {
        { "the name label", &strip->getNameLabel(), strip->getNameLabel().getLocalBounds().getCentre().toFloat(), false },
        { "the mute button", &strip->getMuteButton(), strip->getMuteButton().getLocalBounds().getCentre().toFloat(), false },
        { "the send captions", strip, { 20.0f, (float) strip->getSendKnob (0).getY() - 6.0f }, false },
        { "the pan slider", &strip->getPanSlider(), strip->getPanSlider().getLocalBounds().getCentre().toFloat(), false },
        { "the fader", &strip->getVolumeFader(), strip->getVolumeFader().getLocalBounds().getCentre().toFloat(), true },
        { "the meter", &strip->getMeter(), strip->getMeter().getLocalBounds().getCentre().toFloat(), true },
        { "the readout", strip, { 36.0f, (float) strip->getHeight() - 6.0f }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.where);
        // Read again for each case, so that the right-click on the mute button is compared with
        // the state just before it.
        const bool muted = strip->getMuteButton().getToggleState();
        click (*c.target, c.at, juce::ModifierKeys::rightButtonModifier);
        // This also closes the menu, so the next case starts with none open. The strip keeps the
        // menu it built last, which is why it can still be examined afterwards.
        EXPECT_TRUE (menuWasOpen());
        ASSERT_NE (strip->getLastMenu(), nullptr);
        EXPECT_EQ (strip->wasLastMenuForVolume(), c.forVolume);
        EXPECT_EQ (strip->getMuteButton().getToggleState(), muted) << "a popup click toggles nothing";
    }
    EXPECT_GE (strip->getVolumeFader().getY(), fader.getY());

    // Ctrl with the left button is Command-click: no menu.
    click (strip->getNameLabel(), strip->getNameLabel().getLocalBounds().getCentre().toFloat(),
           juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
    // The same point opened the volume menu with the right button above, so the button and the key
    // are what make the difference here.
    click (*strip, { 36.0f, (float) strip->getHeight() - 6.0f }, juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
    EXPECT_FALSE (menuWasOpen());
}

TEST_F (MixerWindowFixture, TheStripMenuOffersTheChannelsAutomationLaneAndLearning)
{
    auto* lead = feed ("Lead", 0);
    show (800, 400);
    auto* strip = panel->getStripForChannel (0);
    std::vector<juce::Uuid> lanesShown;
    // The callback writes to a local vector while the project belongs to the fixture and lives on
    // after the test body, so the callback is taken off again at the end.
    project->getSongController().onShowAutomationLane = [&lanesShown] (const juce::Uuid& lane) { lanesShown.push_back (lane); };
    click (strip->getVolumeFader(), strip->getVolumeFader().getLocalBounds().getCentre().toFloat(), juce::ModifierKeys::rightButtonModifier);
    // The click returns before the menu's window is up, and an item can be chosen only once that
    // window exists.
    ASSERT_TRUE (engine::test::waitFor ([] { return findOpenMenuWindow() != nullptr; }));

    std::vector<std::pair<juce::String, bool>> items;
    // The iterator starts in front of the first item, so next() both advances and ends the loop.
    // Separators are left out to compare just the items a user can choose.
    for (juce::PopupMenu::MenuItemIterator it (*strip->getLastMenu()); it.next();)
        if (! it.getItem().isSeparator)
            items.emplace_back (it.getItem().text, it.getItem().isEnabled);
    // Comparing whole vectors checks the number of items, their order, their texts and whether
    // they are enabled in one go.
    const std::vector<std::pair<juce::String, bool>> expected { { "Show Automation", true },
                                                                { "MIDI Learn: " + lead->getTrack()->getName() + " Volume", true } };
    EXPECT_EQ (items, expected) << "the song registry knows the channel's volume";

    // Chosen in the open menu, as a click on the item chooses it.
    ASSERT_TRUE (chooseInOpenMenu ({ "Show Automation" }, [] (std::function<bool()> c) { return engine::test::waitFor (c); }));
    ASSERT_TRUE (engine::test::waitFor ([&lanesShown] { return ! lanesShown.empty(); }));
    ASSERT_EQ (lanesShown.size(), 1u) << "the song controller made and showed the lane";
    const auto& lanes = project->getSongController().getDocument().automationLanes;
    // The id passed to the callback is looked up in the document, which proves that the lane shown
    // is one the song really contains and not just an id.
    const auto lane = std::find_if (lanes.begin(), lanes.end(), [&] (const auto& l) { return l.id == lanesShown.front(); });
    ASSERT_NE (lane, lanes.end());
    EXPECT_EQ (lane->address, strip->automationAddress ("volumeDb"));
    project->getSongController().onShowAutomationLane = nullptr;
}

TEST_F (MixerWindowFixture, DraggingTheFaderReportsEachValueThenTheFinishedEditAndWritesNodeAndPlugin)
{
    auto* lead = feed ("Lead", 0);
    show (800, 400);
    auto* strip = panel->getStripForChannel (0);
    // One entry per report: false while the value is still changing, true when the edit is
    // finished.
    std::vector<bool> reports;
    panel->onMixerEdited = [&reports] (bool committed) { reports.push_back (committed); };

    auto& fader = strip->getVolumeFader();
    // The drag has to begin on the thumb, which sits at 0 dB on a fresh channel, so the y of that
    // value is taken from the fader itself.
    const auto start = fader.getLocalBounds().getCentre().toFloat().withY ((float) fader.getPositionOfValue (0.0));
    // y grows downwards, so 40 px further down means a lower volume.
    const auto end = start.translated (0.0f, 40.0f);
    const auto left = juce::ModifierKeys::leftButtonModifier;
    sendMouseEvent (fader, start, {});
    sendMouseEvent (fader, start, left);
    sendMouseEvent (fader, start.translated (0.0f, 20.0f), left);
    sendMouseEvent (fader, end, left);
    sendMouseEvent (fader, end, {});

    // At least one change during the drag and the finishing report on release. The number of
    // changes is left open; the checks below fix that the first report is a change, and that the
    // finishing one comes once and last.
    ASSERT_GE (reports.size(), 2u);
    EXPECT_TRUE (reports.back()) << "the release finishes the edit";
    EXPECT_EQ (std::count (reports.begin(), reports.end(), true), 1);
    EXPECT_FALSE (reports.front());
    const float db = (float) fader.getValue();
    EXPECT_LT (db, -1.0f) << "dragged down";
    EXPECT_FLOAT_EQ (mixer->getChannelState (0).volumeDb, db);
    // The node keeps decibels and the plug-in a linear factor: gain = 10^(dB / 20), so -6 dB comes
    // out as about 0.501.
    EXPECT_NEAR (project->getMixerChannelPlugin (lead)->getSlotGain (0), std::pow (10.0f, db / 20.0f), 1.0e-5f);
}

TEST_F (MixerWindowFixture, WhileTheSongPlaysTheStripsShowItsMuteAndVolumeLanesThenTheUsersSettingsAgain)
{
    auto* keys = feedTone ("Keys", 0, 440.0, 0.5f);
    auto* bass = feedTone ("Bass", 1, 110.0, 0.5f);
    show (1280, 600);
    // The test's own time in milliseconds. followFrames() moves it on, so how far the song gets
    // depends on the frames played and not on how fast the machine is.
    double clockMs = 0.0;
    driveClockFrom (*project, clockMs);
    auto* keysStrip = panel->getStripForChannel (0);
    auto* bassStrip = panel->getStripForChannel (1);
    ASSERT_NE (keysStrip, nullptr);
    ASSERT_NE (bassStrip, nullptr);

    // A song of one live clip on the Bass, with a mute lane on the Keys channel and a volume lane
    // at -20 dB on the Bass channel over its first 64 beats.
    auto& controller = project->getSongController();
    auto& registry = controller.getParameterRegistry();
    const auto muteAddress = keysStrip->automationAddress ("muted");
    const auto volumeAddress = bassStrip->automationAddress ("volumeDb");
    // Lanes store normalised values, so the descriptor is needed to turn -20 dB into its place in
    // the parameter's range.
    const auto* volume = registry.findDescriptor (volumeAddress);
    ASSERT_NE (volume, nullptr);
    ASSERT_NE (registry.findDescriptor (muteAddress), nullptr);
    auto& d = controller.getDocument();
    addLivePart (d, *bass, "Bass");
    d.automationLanes.push_back (flatLane (muteAddress, 1.0f));
    d.automationLanes.push_back (flatLane (volumeAddress, volume->toNormalised (-20.0f)));
    // Order matters: song playback is switched on and the edit committed, then the controller has
    // to finish its work before playback may start. That work goes on through posted messages, so
    // the waits pump them instead of sleeping.
    controller.setSongPlaybackEnabled (true);
    controller.commitEdit (false);
    ASSERT_TRUE (pumpPostedMessagesUntil ([&] { return ! controller.isBusy(); }));
    // startPlayback() answers with a text that is empty when it succeeded. The transport may start
    // a little later, hence the separate wait for isPlaying().
    ASSERT_EQ (controller.startPlayback (0.0), "");
    ASSERT_TRUE (pumpPostedMessagesUntil ([&] { return project->isPlaying(); })) << controller.getStatusText();

    const auto followFrames = [&] (int frames)
    {
        // 44100 / 60 is exactly 735 with nothing lost to integer division, so one block of audio
        // lasts as long as the 1000 / 60 ms added to the clock and the two do not drift apart.
        constexpr int samplesPerFrame = 44100 / 60;
        engine::OfflineRenderer renderer (edit(), engine::test::renderOptions (frames / 60.0, 44100.0, samplesPerFrame));
        juce::AudioBuffer<float> out (2, samplesPerFrame);
        float peak = 0.0f;
        for (int frame = 0; frame < frames; ++frame)
        {
            // Time moves first, then the project's clock steps, then the audio is rendered, and
            // the strips are ticked last, so what they show belongs to the frame just played.
            clockMs += 1000.0 / 60.0;
            project->getClock().timerStep();
            renderer.renderNextBlock (out, 0);
            peak = std::max (peak, out.getMagnitude (0, samplesPerFrame));
            keysStrip->uiFrame();
            bassStrip->uiFrame();
        }
        return peak;
    };
    followFrames (30);
    EXPECT_TRUE (keysStrip->getMuteButton().getToggleState()) << "the Song's mute lights M";
    // The value went through a normalised float and back, so it is compared with a small
    // tolerance.
    EXPECT_NEAR (bassStrip->getVolumeFader().getValue(), -20.0, 0.05) << "the fader shows the Song's -20 dB";
    EXPECT_FALSE (keysStrip->getVolumeFader().isMouseButtonDown());
    EXPECT_NEAR (keysStrip->getVolumeFader().getValue(), 0.0, 1.0e-6) << "a control without a lane shows the user's value";
    // Showing the Song's values must not turn them into settings: the node still says unmuted and
    // 0 dB while the controls show mute and -20 dB.
    EXPECT_FALSE (mixer->getChannelState (0).muted) << "the user's settings are not written";
    EXPECT_FLOAT_EQ (mixer->getChannelState (1).volumeDb, 0.0f);
    EXPECT_TRUE (project->getMixerChannelPlugin (keys)->isSlotMuted (0)) << "and the channel is muted as the button shows";
    const auto playing = saveScreenshot (*panel, "mixer-song-automation");
    EXPECT_TRUE (playing.existsAsFile());

    controller.stopPlayback();
    ASSERT_FALSE (project->isPlaying());
    // One frame without any more audio is enough, as the strips fetch the user's settings again
    // once the song no longer plays.
    keysStrip->uiFrame();
    bassStrip->uiFrame();
    EXPECT_FALSE (keysStrip->getMuteButton().getToggleState()) << "stopped: the user's setting again";
    EXPECT_NEAR (bassStrip->getVolumeFader().getValue(), 0.0, 1.0e-6);
}

TEST_F (MixerWindowFixture, WhileTheSongPlaysTheReturnFadersAndMasteringSlidersShowItsLanesThenTheUsersSettingsAgain)
{
    auto* keys = feedTone ("Keys", 0, 440.0, 0.5f);
    project->ensureMasterTrack();
    project->ensureBusReturnTracks();
    // The node's setting and the project's gain are set to the same -3 dB. It differs from both
    // the default 0 dB and the lane's -18 dB, so the checks can tell the three apart.
    mixer->setBusReturnVolume (0, -3.0f);
    project->setBusReturnGainDb (0, -3.0f);
    show (1280, 700);
    double clockMs = 0.0;
    driveClockFrom (*project, clockMs);

    // The mastering editor open on its Chain tab: the input trim and the sliders of its column.
    panel->setMasteringVisible (true);
    auto* mastering = panel->getMasteringPanel();
    ASSERT_NE (mastering, nullptr);
    mastering->getEditor().setShowing (true);
    mastering->uiFrame();
    // The editor builds its columns again when its session or size changes, so a slider is
    // looked up by the parameter it shows each time it is read.
    const auto sliderFor = [&] (const juce::String& parameterId) -> juce::Slider*
    {
        for (int i = 0; i < mastering->getNumBindings(); ++i)
            if (auto* slider = mastering->getBinding (i)->getSlider())
                if (slider->getProperties()["masteringParameterId"].toString() == parameterId)
                    return slider;
        return nullptr;
    };
    // Takes the first slider on show that is bound to some parameter other than the input trim, so
    // the test does not depend on which processors the Chain tab happens to hold.
    juce::String deckId;
    for (int i = 0; i < mastering->getNumBindings() && deckId.isEmpty(); ++i)
        if (auto* slider = mastering->getBinding (i)->getSlider())
        {
            const auto id = slider->getProperties()["masteringParameterId"].toString();
            if (id != "inputGainDb" && id.isNotEmpty() && slider->isShowing())
                deckId = id;
        }
    ASSERT_NE (sliderFor ("inputGainDb"), nullptr);
    ASSERT_TRUE (deckId.isNotEmpty()) << "the Chain tab shows automatable sliders";
    // The values before the song plays, to compare with once it has stopped.
    const double trimSet = sliderFor ("inputGainDb")->getValue(), deckSet = sliderFor (deckId)->getValue();
    panel->setMasteringVisible (false);

    // A song of one live clip on the Keys, with flat lanes on the first return's volume, the
    // input trim and the column's slider, each away from its setting.
    auto& controller = project->getSongController();
    auto& registry = controller.getParameterRegistry();
    struct Lane
    {
        song::ParameterAddress address;
        double plain;
    };
    // The 0.0 of the third lane is not used: the loop below picks a value from that parameter's
    // own range, which is not known beforehand.
    const Lane lanes[] = {
        { { mixer->getId(), "return:0:volumeDb", juce::Uuid::null() }, -18.0 },
        { mastering->addressFor ("inputGainDb"), -12.0 },
        { mastering->addressFor (deckId), 0.0 },
    };
    auto& d = controller.getDocument();
    addLivePart (d, *keys, "Keys");
    // The plain values the controls should show, in the order of lanes: the return's volume, the
    // input trim, the column's slider.
    std::vector<double> played;
    for (const auto& lane : lanes)
    {
        const auto* descriptor = registry.findDescriptor (lane.address);
        ASSERT_NE (descriptor, nullptr) << lane.address.parameterId;
        // The column's slider gets a value a third of the way up its range.
        const float plain = lane.address.parameterId.endsWith (deckId) ? descriptor->range.convertFrom0to1 (0.33f) : (float) lane.plain;
        d.automationLanes.push_back (flatLane (lane.address, descriptor->toNormalised (plain)));
        // Snapped to a legal value, because a stepped parameter cannot show what lies between two
        // of its steps.
        played.push_back (descriptor->range.snapToLegalValue (plain));
    }
    // If a third of the range happened to be the slider's setting already, the later checks would
    // pass without the lane having done anything.
    ASSERT_GT (std::abs (played[2] - deckSet), 1.0e-3) << "the lane moves the column's slider away from its setting";
    controller.setSongPlaybackEnabled (true);
    controller.commitEdit (false);
    ASSERT_TRUE (pumpPostedMessagesUntil ([&] { return ! controller.isBusy(); }));
    ASSERT_EQ (controller.startPlayback (0.0), "");
    ASSERT_TRUE (pumpPostedMessagesUntil ([&] { return project->isPlaying(); })) << controller.getStatusText();

    constexpr int samplesPerFrame = 44100 / 60;
    // One renderer serves both calls of followFrames(): 20 + 20 frames take about 0.67 s of the
    // 1.0 s it is set up for.
    engine::OfflineRenderer renderer (edit(), engine::test::renderOptions (1.0, 44100.0, samplesPerFrame));
    juce::AudioBuffer<float> out (2, samplesPerFrame);
    const auto followFrames = [&] (int frames)
    {
        for (int frame = 0; frame < frames; ++frame)
        {
            clockMs += 1000.0 / 60.0;
            project->getClock().timerStep();
            renderer.renderNextBlock (out, 0);
            panel->uiFrame();
            // The editor gets frames only while it is visible, so its sliders are still to catch
            // up when it is shown again further down.
            if (panel->isMasteringVisible())
                mastering->uiFrame();
        }
    };
    followFrames (20);
    EXPECT_NEAR (panel->getReturnFader (0).getValue(), played[0], 0.05) << "the return shows the Song's -18 dB";
    EXPECT_NEAR (panel->getReturnFader (1).getValue(), 0.0, 1.0e-6) << "a return without a lane shows the user's value";
    EXPECT_FLOAT_EQ (mixer->getBusReturn (0).volumeDb, -3.0f) << "the user's setting is not written";
    const auto returns = saveScreenshot (*panel, "mixer-song-automation-returns");
    EXPECT_TRUE (returns.existsAsFile());

    panel->setMasteringVisible (true);
    panel->setBounds (0, 0, 1280, 700);   // the whole window, so the picture shows the column
    followFrames (20);
    // Looked up again after the frames, since the editor may have rebuilt its columns when it was
    // shown or resized.
    auto* trim = sliderFor ("inputGainDb");
    auto* deckSlider = sliderFor (deckId);
    ASSERT_NE (trim, nullptr);
    ASSERT_NE (deckSlider, nullptr) << deckId;
    EXPECT_NEAR (trim->getValue(), played[1], 0.05) << "the input trim shows the Song's -12 dB";
    // The tolerance grows with the value: 0.001 for values up to 1, and 0.02 for a value of 20.
    EXPECT_NEAR (deckSlider->getValue(), played[2], 1.0e-3 * std::max (1.0, std::abs (played[2]))) << deckId;
    EXPECT_NEAR (mastering->getPlugin()->getState().inputGainDb, trimSet, 1.0e-6) << "the chain's settings are not written";
    const auto sliders = saveScreenshot (*panel, "mixer-song-automation-mastering");
    EXPECT_TRUE (sliders.existsAsFile());

    controller.stopPlayback();
    ASSERT_FALSE (project->isPlaying());
    mastering->uiFrame();
    panel->uiFrame();
    trim = sliderFor ("inputGainDb");
    deckSlider = sliderFor (deckId);
    ASSERT_NE (trim, nullptr);
    ASSERT_NE (deckSlider, nullptr) << deckId;
    EXPECT_NEAR (trim->getValue(), trimSet, 1.0e-6) << "stopped: the settings again";
    EXPECT_NEAR (deckSlider->getValue(), deckSet, 1.0e-6);
    // Back to the user's -3 dB, not to the default of 0 dB.
    EXPECT_NEAR (panel->getReturnFader (0).getValue(), -3.0, 1.0e-6);
}

TEST_F (MixerWindowFixture, TheTopEdgeSetsTheHeightBetween120And800)
{
    feed ("Lead", 0);
    // The host is taller than the greatest panel height, so the 800 limit is reached by the
    // panel's own rule and not by a lack of room.
    show (800, 1000);
    const auto left = juce::ModifierKeys::leftButtonModifier;
    // In the host's coordinates, which stay put while the panel moves with its height.
    const auto drag = [&] (float fromY, float byY)
    {
        // The panel's top is read anew for each drag, because the drag before it has moved the
        // grip.
        const juce::Point<float> from (400.0f, (float) panel->getY() + fromY);
        sendMouseEvent (*host, from, {});
        sendMouseEvent (*host, from, left);
        sendMouseEvent (*host, from.translated (0.0f, byY * 0.5f), left);
        sendMouseEvent (*host, from.translated (0.0f, byY), left);
        sendMouseEvent (*host, from.translated (0.0f, byY), {});
    };

    // -1 means that no height has been chosen yet, so the docked height is still the default 360.
    drag (5.0f, -100.0f);
    EXPECT_EQ (panel->getPreferredHeight(), -1) << "5 px below the top is no longer the grip";
    drag (2.0f, -100.0f);
    // 360 + 100: pulling the top edge up by 100 px makes the panel that much taller, and its top
    // goes from y 640 to 540.
    EXPECT_EQ (panel->getPreferredHeight(), 460);
    EXPECT_EQ (panel->getHeight(), 460) << "the host laid the panel out again";
    drag (2.0f, -900.0f);
    // 460 + 900 would be 1360, which is cut to the upper limit.
    EXPECT_EQ (panel->getPreferredHeight(), 800);
    drag (2.0f, 2000.0f);
    // 800 - 2000 would be negative, which is raised to the lower limit.
    EXPECT_EQ (panel->getPreferredHeight(), 120);
}

TEST_F (MixerWindowFixture, PicturesOfThePanelWhilePlaying)
{
    // Eight channels with sources on 0, 1, 3 and 4, so the picture shows used and unused channels
    // side by side.
    mixer->channelCount = 8;
    feedTone ("Bass", 0, 80.0, 0.9f);
    feedTone ("Keys", 1, 440.0, 0.5f);
    feedTone ("Lead", 3, 1760.0, 0.3f);
    feedTone ("Air", 4, 7000.0, 0.1f);
    show (1280, 260);
    // Sets the bounds directly, past the host's docking, so that the picture has a fixed size.
    panel->setBounds (0, 0, 1280, 260);
    panel->toggleSolo (nullptr);   // nothing: a null strip is ignored

    playFrames (*panel, 30);
    ASSERT_GT (panel->getStripForChannel (0)->getMeter().getLevel (0), 0.1f) << "the meters move while playing";
    const auto plain = saveScreenshot (*panel, "mixer");
    EXPECT_TRUE (plain.existsAsFile());

    panel->setSpectrumVisible (true);
    // Half a second more is played once the spectrum is visible, so that it has levels to show.
    playFrames (*panel, 30);
    const auto& levels = panel->getSummedLevels();
    EXPECT_GT (*std::max_element (levels.begin(), levels.end()), 0.8f);
    EXPECT_FALSE (panel->getSpectrumArea().isEmpty());
    const auto spectrum = saveScreenshot (*panel, "mixer-spectrum");
    EXPECT_TRUE (spectrum.existsAsFile());
}

TEST_F (MixerWindowFixture, PictureOfTheMasteringEditorInTheMixerWhilePlaying)
{
    auto* device = openNullDevice (env.engine);
    ASSERT_NE (device, nullptr);
    feedTone ("Bass", 0, 80.0, 0.9f);
    feedTone ("Lead", 1, 1760.0, 0.4f);
    project->ensureMasterTrack();
    auto* chain = project->getMasteringChainPlugin();
    ASSERT_NE (chain, nullptr);
    // The whole state is read, changed in one field and written back, which leaves the chain's
    // other settings as they were.
    auto settings = chain->getState();
    settings.globalBypassed = false;
    chain->setState (settings);
    show (1280, 700);
    ASSERT_TRUE (clickComponent (panel->getMasteringButton()));
    auto* mastering = panel->getMasteringPanel();
    ASSERT_NE (mastering, nullptr);
    ASSERT_TRUE (mastering->isShowing());
    // The host is 700 high and gives the panel all of it while the editor shows, so the editor
    // fills the window.
    EXPECT_EQ (mastering->getBounds(), juce::Rectangle<int> (0, 0, 1280, 700));
    ASSERT_TRUE (mastering->isTakingFrames());

    // The project plays live on the null device and the frame clock drives the panel: the editor
    // turns the chain's metering on, and the spectrum display feeds from the chain's visual tap.
    project->startPlayback();
    // A reference and not a copy, so the wait below sees the values the controller updates while
    // the project plays.
    const auto& view = mastering->getController().view();
    const auto loudestBand = [&view]
    { return *std::max_element (view.visuals.outputSpectrumDb.begin(), view.visuals.outputSpectrumDb.end()); };
    // Past the 3 s the short-term loudness needs.
    ASSERT_TRUE (engine::test::waitFor ([&] { return view.visuals.valid && loudestBand() > -60.0f && view.meters.measuredSeconds >= 3.0
                                                    && view.meters.shortTermLufs > -60.0f; },
                                        30000))
        << "spectrum peak " << loudestBand() << " dB, short-term " << view.meters.shortTermLufs << " LUFS";
    EXPECT_TRUE (chain->getVisualTap().isEnabled());
    EXPECT_TRUE (view.engineConnected);
    // A tone at level 0.9 peaks near -0.9 dB, so -20 dB leaves ample room for what the chain does
    // to the level and still rules out silence.
    EXPECT_GT (view.meters.outputPeakDb, -20.0f) << "the project plays through the chain";
    auto& eq = mastering->getEditor().implementation().eqDisplay;
    ASSERT_TRUE (eq.isShowing()) << "the Chain tab shows the EQ with its spectrum";
    const auto picture = saveScreenshot (*panel, "mixer-mastering");
    EXPECT_TRUE (picture.existsAsFile());

    // The transport stops first, then the playback context that renders to the device is freed,
    // and the device is closed last.
    project->stopPlayback();
    project->getEdit()->getTransport().freePlaybackContext();
    env.engine.getDeviceManager().getAudioDeviceManager().closeAudioDevice();
}

} // namespace orvel::test::mixerPanelWindowTest
