/*
 * Drives the performance view against a real project on an engine with no audio device and checks
 * both sides. Most tests build nodes, macros or scenes first, attach the view with setProject,
 * then act through mouse events, the view's own controls or the model. Changes made in the model
 * reach the faders, meters, macro sliders and position text on uiFrame, while scene changes reach
 * the pads once posted messages are pumped, so a check made before that step would see old state.
 * Tests that own a bare view detach it with setProject (nullptr) while the project is still alive.
 * The crossfade test uses the scene fixture instead, because it needs playback to advance.
 */
#include "composition/modulation/MacroKnobSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/samples/Granular.h"
#include "core/project/ProjectTestSupport.h"
#include "core/scenes/SceneManager.h"
#include "core/scenes/SceneTestSupport.h"
#include "engine/media/MediaTestSupport.h"
#include "engine/model/PluginList.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "support/PostedMessages.h"
#include "support/SyntheticInput.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/performance/PerformanceMixerStrip.h"
#include "ui/performance/PerformanceScenePad.h"
#include "ui/performance/PerformanceView.h"
#include "ui/performance/ShownPerformanceView.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvel::test::performanceViewTest
{

/** A project on a device-less engine with a Mixer node, whose clock moves only when told. */
struct PerformanceFixture
{
    PerformanceFixture()
    {
        // Without the timer thread the beat stays put between two statements of a test, so
        // position texts can be compared exactly.
        project->getClock().setUsesTimerThread (false);
        mixer = static_cast<MixerNode*> (project->addNode (std::make_unique<MixerNode>()));
    }

    /** An instrument on its own track, cabled into the next Mixer channel. */
    PluginNode* addChannel (const juce::String& name)
    {
        // The cable goes from output 0 to the next free Mixer input, so strips appear in the order
        // of the addChannel calls.
        auto* node = addInstrument (*project, name);
        connect (*node, 0, *mixer, nextPort++);
        return node;
    }

    // Adds an effect node fed by output 0 of the source. It neither assigns a track nor cables the
    // effect to the Mixer; a test that wants the effect to end a chain does both itself.
    PluginNode* addEffectAfter (PluginNode& source, const juce::String& name)
    {
        auto node = std::make_unique<PluginNode>();
        node->name = name;
        node->effect = true;
        // The name and the effect flag are set before this line because the move empties the local
        // pointer; from here on the project owns the node and the returned pointer only refers to
        // it.
        auto* effect = static_cast<PluginNode*> (project->addNode (std::move (node)));
        connect (source, 0, *effect, 0);
        return effect;
    }

    // Names count from 1, so addMacros (2) gives "Macro 1" and "Macro 2", at source indices 0 and
    // 1.
    void addMacros (int count)
    {
        for (int i = 0; i < count; ++i)
            project->getModulationMatrix().addMacroKnobSource ("Macro " + juce::String (i + 1));
    }

    // Members are destroyed in reverse order, so the project goes before the engine it was built
    // on. Keep env declared first.
    ProjectEngine env;
    std::unique_ptr<OrvelProject> project = std::make_unique<OrvelProject> (env.engine);
    // Not owned: the project holds the node, and this pointer is valid only as long as the project
    // is.
    MixerNode* mixer = nullptr;
    // Tests that cable a node into the Mixer by hand also take their port from here, so that no
    // two cables land on the same input.
    int nextPort = 0;
};

// Sends a whole click to the centre of the component: a move with no button, a press with the left
// button, and a release. The extra modifiers are held through all three events, as a real Ctrl key
// would be.
void clickAt (juce::Component& c, juce::ModifierKeys extra = {})
{
    const auto centre = c.getLocalBounds().toFloat().getCentre();
    startNewClickSequence();
    sendMouseEvent (c, centre, extra);
    sendMouseEvent (c, centre, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier).withFlags (extra.getRawFlags()));
    sendMouseEvent (c, centre, extra);
    // The current modifiers are static state in JUCE, so they are cleared here; a Ctrl left over
    // from one click could otherwise turn the next plain click into a capture.
    juce::ModifierKeys::currentModifiers = {};
}

//==============================================================================
TEST (PerformanceView, HeaderAndSectionsFollowTheWidth)
{
    ASSERT_TRUE (displayAvailable());
    PerformanceFixture f;
    f.addMacros (2);
    PerformanceView view;
    view.setProject (f.project.get());
    view.setSize (1000, 800);
    const int thickness = view.getScrollViewport().getScrollBarThickness();
    // Turns a wanted content width into the view width that yields it, by adding the scroll bar
    // and 32 px. The scroll bar's thickness is asked of the viewport, so the cases below hold
    // whatever its size.
    const auto viewWidthFor = [thickness] (int usable) { return usable + thickness + 32; };

    // The title space: none below 720 px, 140 px from 720 on.
    struct HeaderCase
    {
        int width, playX;
    };
    // One pixel apart on purpose, to pin the breakpoint: at 719 the play button sits at the 16 px
    // margin, at 720 it moves to 16 + 140 = 156. The back button keeps its 16 px right margin in
    // both.
    for (const auto& c : { HeaderCase { 719, 16 }, HeaderCase { 720, 156 } })
    {
        view.setSize (c.width, 800);
        EXPECT_EQ (view.getPlayButton().getX(), c.playX) << c.width;
        EXPECT_EQ (view.getBackButton().getRight(), c.width - 16) << c.width;
    }

    struct Case
    {
        int usable;
        bool below;       // macros under the scenes
        int macroWidth;   // 0: the full content width
    };
    // 759 and 760 sit on either side of the switch from stacked to side by side. At 760 the macros
    // take 260 px and the scenes get 760 - 260 - 28 = 472 px; at 1200 they take 380 px and leave
    // 792 px.
    const Case cases[] = { { 759, true, 0 }, { 760, false, 260 }, { 779, false, 260 }, { 780, false, 260 }, { 1200, false, 380 } };
    for (const auto& c : cases)
    {
        view.setSize (viewWidthFor (c.usable), 800);
        const auto scenes = view.getScenesSection();
        const auto macros = view.getMacrosSection();
        const int w = juce::jmax (240, c.usable);
        EXPECT_EQ (view.getScrollContent().getWidth(), w) << c.usable;
        // Two macros at 78 px each plus 60 px give 216 px, in both arrangements.
        EXPECT_EQ (macros.getHeight(), 78 * 2 + 60) << c.usable;
        if (c.below)
        {
            EXPECT_EQ (scenes.getWidth(), w) << c.usable;
            EXPECT_EQ (macros.getX(), 0) << c.usable;
            EXPECT_EQ (macros.getWidth(), w) << c.usable;
            EXPECT_EQ (macros.getY(), scenes.getBottom() + 20) << c.usable;
        }
        else
        {
            EXPECT_EQ (macros.getWidth(), c.macroWidth) << c.usable;
            EXPECT_EQ (macros.getRight(), w) << c.usable;
            EXPECT_EQ (macros.getY(), 0) << c.usable;
            EXPECT_EQ (scenes.getWidth(), w - c.macroWidth - 28) << c.usable;
        }
        // The pad grid fills the scenes section below its header, transition row and gap.
        const auto& last = view.getPad (15);
        EXPECT_EQ (view.getPad (0).getPosition(), juce::Point<int> (0, 90)) << c.usable;
        // The division comes first, so each column is a whole number of pixels wide. For scenes
        // 759 px wide a column is 189 px and the last one starts at 567; 3 * 759 / 4 would give
        // 569.
        EXPECT_EQ (last.getX(), 3 * (scenes.getWidth() / 4)) << c.usable;
        EXPECT_FALSE (view.getHintLabel().isVisible()) << c.usable;
    }
    view.setProject (nullptr);
}

// With no macro sources the scenes section takes the whole content width, and the hint occupies
// the bottom of that section instead of space below it.
TEST (PerformanceView, WithoutMacrosTheHintShowsUnderTheFullWidthPads)
{
    PerformanceFixture f;
    PerformanceView view;
    view.setProject (f.project.get());
    view.setSize (1280, 800);
    EXPECT_EQ (view.getNumMacroControls(), 0);
    EXPECT_TRUE (view.getHintLabel().isVisible());
    EXPECT_EQ (view.getScenesSection().getWidth(), view.getScrollContent().getWidth());
    EXPECT_TRUE (view.getMacrosSection().isEmpty());
    EXPECT_EQ (view.getHintLabel().getBottom(), view.getScenesSection().getBottom());
    // Pad 12 is the first of the fourth row, so its bottom edge is the bottom of the grid.
    EXPECT_LE (view.getPad (12).getBottom(), view.getHintLabel().getY());
    EXPECT_FALSE (view.getMixerViewport().isVisible()) << "no Mixer inputs: no strips";
    // With no strips the mixer reserves no height, and the scroll area runs down to 12 px above
    // the view's bottom edge, at 788.
    EXPECT_EQ (view.getScrollViewport().getBottom(), 800 - 12);
    view.setProject (nullptr);
}

// The view is 364 px high, of which 64 px are not body. The mixer takes the lowest 128 px, so its
// header starts at 236 and ends at 266, its viewport covers 270 to 360, and the scroll area above
// ends at 224.
TEST (PerformanceView, ABodyOf300PixelsGivesA128PixelMixer)
{
    PerformanceFixture f;
    f.addChannel ("Bass");
    PerformanceView view;
    view.setProject (f.project.get());
    view.setSize (1280, 64 + 300);
    ASSERT_EQ (view.getNumStrips(), 1);
    EXPECT_TRUE (view.getMixerViewport().isVisible());
    const auto header = view.getMixerHeaderBounds();
    EXPECT_EQ (header, juce::Rectangle<int> (0, 364 - 128, 1280, 30));
    EXPECT_EQ (view.getMixerViewport().getY(), header.getBottom() + 4);
    // The 8 px are two gaps of 4 px, one between the header and the viewport and one under the
    // viewport.
    EXPECT_EQ (view.getMixerViewport().getHeight(), 128 - 30 - 8);
    EXPECT_EQ (view.getScrollViewport().getBottom(), header.getY() - 12);
    view.setProject (nullptr);
}

TEST (PerformanceView, TransportHeaderShowsWholeTempoAndBarBeatTick)
{
    struct Case
    {
        double beat;
        int beatsPerBar;
        const char* text;
    };
    // Bars and beats count from 1, and a beat has 960 ticks. Beat 9.5 in 4/4 is 1.5 beats into the
    // third bar, hence 3:2.480. At 3.999 the tick is 959.04 and is cut to 959, so the text never
    // shows a tick of 960. The last case has 3 beats to a bar: 7.25 is 1.25 beats past bar 3's
    // start at beat 6.
    const Case cases[] = { { 9.5, 4, "3:2.480" }, { 0.0, 4, "1:1.000" }, { 3.999, 4, "1:4.959" }, { 7.25, 3, "3:2.240" } };
    for (const auto& c : cases)
        EXPECT_EQ (PerformanceView::formatPosition (c.beat, c.beatsPerBar), c.text) << c.beat;
    // The tempo is cut to a whole number, not rounded: 127.9 shows as 127.
    EXPECT_EQ (PerformanceView::formatTempo (127.9), "127 BPM");

    PerformanceFixture f;
    f.project->setTempo (127.9);
    f.project->getClock().setPosition (9.5);
    PerformanceView view;
    view.setProject (f.project.get());
    EXPECT_EQ (view.getTempoLabel().getText(), "127 BPM");
    EXPECT_EQ (view.getPositionLabel().getText(), "3:2.480");
    f.project->getClock().setPosition (0.0);
    // Moving the clock does not change the label by itself in this test; the view reads the
    // position again when it takes a frame.
    view.uiFrame();
    EXPECT_EQ (view.getPositionLabel().getText(), "1:1.000");
    view.setProject (nullptr);
}

// Covers the three outcomes of a click on a pad: a plain one on an empty slot does nothing, a Ctrl
// one stores the project there and makes the slot active, and a plain one on a stored scene
// recalls it.
TEST (PerformanceView, CtrlClickOnAnEmptyPadCapturesAndAPlainClickDoesNothing)
{
    ASSERT_TRUE (displayAvailable());
    PerformanceFixture f;
    ShownView shown (f.project.get(), 1280, 800);
    auto& scenes = f.project->getSceneManager();
    auto& pad = shown.view.getPad (5);

    clickAt (pad);
    pumpPostedMessages();
    EXPECT_FALSE (scenes.hasScene (5)) << "a plain click on an empty pad";
    EXPECT_FALSE (pad.isOccupied);

    clickAt (pad, juce::ModifierKeys::ctrlModifier);
    pumpPostedMessages();
    EXPECT_TRUE (scenes.hasScene (5));
    EXPECT_EQ (scenes.getActiveSceneIndex(), 5);
    EXPECT_TRUE (pad.isOccupied) << "the pads follow the scene manager";
    EXPECT_TRUE (pad.isActive);
    // Slot 5 is shown as number 6. The text before the colon is the pad's own number, the text
    // after it is the name the scene was given on capture.
    EXPECT_EQ (pad.getTitle(), "Scene 6: Scene 6");
    EXPECT_FALSE (pad.hasKeyboardFocus (false)) << "a click does not take the focus";

    // A plain click on a stored scene recalls it.
    clickAt (shown.view.getPad (2), juce::ModifierKeys::ctrlModifier);
    pumpPostedMessages();
    // Scene 2 has to be the active one first, otherwise the recall of scene 5 below would prove
    // nothing.
    ASSERT_EQ (scenes.getActiveSceneIndex(), 2);
    clickAt (pad);
    pumpPostedMessages();
    EXPECT_EQ (scenes.getActiveSceneIndex(), 5);
    EXPECT_TRUE (pad.isActive);
    EXPECT_FALSE (shown.view.getPad (2).isActive);
}

// The project stays alive after the view lets go of it, so the test can look at it afterwards and
// confirm that neither the pad nor the play button still reached it.
TEST (PerformanceView, WithoutAProjectPadsAreEmptyAndNothingActs)
{
    PerformanceFixture f;
    f.addChannel ("Bass");
    f.addMacros (1);
    f.project->getSceneManager().saveScene (0, *f.project);
    PerformanceView view;
    view.setSize (1280, 800);
    view.setProject (f.project.get());
    ASSERT_TRUE (view.getPad (0).isOccupied);
    ASSERT_EQ (view.getNumStrips(), 1);
    ASSERT_EQ (view.getNumMacroControls(), 1);

    view.setProject (nullptr);
    EXPECT_FALSE (view.getPad (0).isOccupied);
    EXPECT_FALSE (view.getPad (0).isActive);
    EXPECT_EQ (view.getPad (0).getTitle(), "Scene 1: Empty");
    EXPECT_EQ (view.getNumStrips(), 0);
    EXPECT_EQ (view.getNumMacroControls(), 0);
    EXPECT_TRUE (view.getHintLabel().isVisible());
    EXPECT_FALSE (view.getMixerViewport().isVisible());

    // The second argument asks for a capture, as a Ctrl click does; with false the pad recalls.
    view.padPressed (1, true);
    view.getPlayButton().triggerClick();
    // triggerClick only posts the click in JUCE, so the button acts when messages are pumped.
    // Without this line the check on isPlaying would pass before the click had happened.
    pumpPostedMessages();
    view.uiFrame();
    EXPECT_FALSE (f.project->getSceneManager().hasScene (1)) << "no project: a pad captures nothing";
    EXPECT_FALSE (f.project->isPlaying());
}

using PerformanceCrossfade = SceneProjectTest;

// Follows one pad through its states during playback: queued until the bar line, then target of
// the transition, then active. Each state replaces the one before it.
TEST_F (PerformanceCrossfade, APadRecallWaitsForTheBarLineThenCrossfadesOverTheChosenTransition)
{
    auto* keys = addProbe ("Keys");
    scenes().saveScene (0, *project);
    // The probe is changed between the two saves so that the scenes differ and the crossfade back
    // to scene 0 has a value to move.
    keys->setParameterValue ("probe", 1.0f);
    scenes().saveScene (1, *project);
    PerformanceView view;
    view.setSize (1280, 800);
    view.setProject (project.get());
    auto& pad = view.getPad (0);

    project->startPlayback();
    play (100.0);
    // Ids count from 1, so 3 is the third entry, after "Instant" and "1 beat".
    view.getTransitionBox().setSelectedId (3);   // 2 beats
    view.padPressed (0, false);
    EXPECT_EQ (scenes().getPendingSlot(), 0);
    pumpPostedMessages();
    EXPECT_TRUE (pad.isQueued);
    EXPECT_FALSE (pad.isTransitionTarget);

    // Small steps of 10 ms let the loop stop right after the crossfade begins, which the halfway
    // check below relies on. The limit of 400 steps, 4 s or 8 beats at 120 BPM, keeps a missing
    // bar line from hanging the test.
    for (int step = 0; step < 400 && ! scenes().isCrossfading(); ++step)
        play (10.0);
    ASSERT_TRUE (scenes().isCrossfading()) << "the bar line starts the crossfade";
    EXPECT_EQ (scenes().getCrossfadeLength(), 2.0);
    pumpPostedMessages();
    EXPECT_TRUE (view.isCrossfading());
    EXPECT_TRUE (pad.isTransitionTarget);
    EXPECT_FALSE (pad.isQueued);

    play (500.0);   // half of 2 beats at 120 BPM
    EXPECT_NEAR (view.getCrossfadeProgress(), scenes().getCrossfadeProgress(), 1.0e-6f);
    // 2 beats at 120 BPM last 1000 ms, so 500 ms is halfway. The crossfade may already have run
    // for part of a 10 ms step, about 0.01 of its length, which the tolerance of 0.05 covers.
    EXPECT_NEAR (view.getCrossfadeProgress(), 0.5f, 0.05f);

    for (int step = 0; step < 200 && scenes().isCrossfading(); ++step)
        play (10.0);
    ASSERT_FALSE (scenes().isCrossfading());
    pumpPostedMessages();
    EXPECT_FALSE (view.isCrossfading());
    // The progress returns to 0 once the crossfade is over instead of staying at 1.
    EXPECT_EQ (view.getCrossfadeProgress(), 0.0f);
    EXPECT_TRUE (pad.isActive);
    EXPECT_FALSE (pad.isTransitionTarget);
    EXPECT_FALSE (view.getPad (1).isActive);
    project->stopPlayback();
    view.setProject (nullptr);
}

// Needs no project: the view alone maps the chosen entry to a length in beats.
TEST (PerformanceView, TransitionChoiceGivesItsBeats)
{
    PerformanceView view;
    EXPECT_EQ (view.getTransitionBeats(), 4.0) << "the default choice";
    const std::pair<const char*, double> cases[] = { { "Instant", 0.0 }, { "1 beat", 1.0 }, { "2 beats", 2.0 },
                                                     { "4 beats", 4.0 }, { "8 beats", 8.0 }, { "16 beats", 16.0 } };
    auto& box = view.getTransitionBox();
    for (const auto& [text, beats] : cases)
    {
        // Entries are found by their text, so their order does not matter. If a text were missing,
        // the loop would leave the previous choice in place, which the check on getText below
        // catches.
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == text)
                box.setSelectedItemIndex (i, juce::sendNotificationSync);
        EXPECT_EQ (box.getText(), text);
        EXPECT_EQ (view.getTransitionBeats(), beats) << text;
    }
}

// The slider writes to its source at once, through the synchronous notification; the other way, a
// change of the source shows on the slider at the next frame.
TEST (PerformanceView, MacroSlidersDriveAndFollowTheirSources)
{
    PerformanceFixture f;
    f.addMacros (2);
    auto* second = static_cast<MacroKnobSource*> (f.project->getModulationMatrix().getSource (1));
    PerformanceView view;
    view.setProject (f.project.get());
    view.setSize (1280, 800);
    ASSERT_EQ (view.getNumMacroControls(), 2);
    view.getMacroSlider (1).setValue (0.75, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (second->getKnobValue(), 0.75f);
    second->setKnobValue (0.2f);
    view.uiFrame();
    EXPECT_NEAR (view.getMacroSlider (1).getValue(), 0.2, 1.0e-6);

    // A source removed under the open view is skipped, never touched.
    f.project->getModulationMatrix().removeSource (second->id);
    // The slider for the removed source still exists at this point. Moving it and taking a frame
    // must not reach the source, and with nothing left to follow it keeps 0.9. The pointer named
    // second must not be used from here on.
    view.getMacroSlider (1).setValue (0.9, juce::sendNotificationSync);
    view.uiFrame();
    EXPECT_EQ (view.getMacroSlider (1).getValue(), 0.9);
    view.setProject (nullptr);
}


// Fills the view with six channels, four macros and six scenes, saves a picture of it and reads
// the file back to check that it is a valid image of the full size.
TEST (PerformanceView, Screenshot)
{
    ASSERT_TRUE (displayAvailable());
    PerformanceFixture f;
    const char* names[] = { "Kick", "Snare", "Hats", "Bass", "Pad", "Lead" };
    std::vector<PluginNode*> channels;
    for (const auto* name : names)
        channels.push_back (f.addChannel (name));
    const char* macros[] = { "Filter sweep", "Space", "Drive", "Density" };
    for (const auto* name : macros)
        f.project->getModulationMatrix().addMacroKnobSource (name);
    auto& scenes = f.project->getSceneManager();
    const char* sceneNames[] = { "Intro", "Groove", "Breakdown", "Drop", "", "Outro" };
    for (int i = 0; i < 6; ++i)
    {
        scenes.saveScene (i, *f.project);
        scenes.setSceneName (i, sceneNames[i]);
    }
    // Saving makes a slot the active one, and the loop ended on slot 5; saving slot 3 again makes
    // that pad the lit one.
    scenes.saveScene (3, *f.project);
    f.project->setTempo (124.0);

    ShownView shown (f.project.get(), 1280, 800);
    for (int i = 0; i < shown.view.getNumMacroControls(); ++i)
        shown.view.getMacroSlider (i).setValue (0.2 + 0.2 * i, juce::sendNotificationSync);
    // Faders and levels are matched to the channels by index, so both arrays need an entry for
    // every name above.
    const float faders[] = { 0.0f, -3.5f, -9.0f, 1.5f, -14.0f, -6.0f };
    const float levels[] = { 0.95f, 0.6f, 0.3f, 0.8f, 0.45f, 0.7f };
    for (size_t i = 0; i < channels.size(); ++i)
        channels[i]->getTrack()->getPluginList().getVolumePlugin()->setVolumeDb (faders[i]);
    f.project->getClock().start();
    f.project->getClock().setPosition (37.5);
    // Several frames are needed because a meter rises gradually: one full-scale frame brings its
    // level only to 0.3. The peaks are fed before every frame, since a frame with nothing new
    // counts as silence.
    for (int frame = 0; frame < 12; ++frame)
    {
        for (size_t i = 0; i < channels.size(); ++i)
        {
            const float peaks[] = { levels[i], levels[i] * 0.85f };
            channels[i]->getTrack()->getPluginList().getLevelMeterPlugin()->measurer.processPeaks (peaks, 2);
        }
        shown.view.uiFrame();
    }
    pumpPostedMessages();
    ASSERT_TRUE (f.project->isPlaying());
    ASSERT_EQ (shown.view.getNumStrips(), 6);
    EXPECT_TRUE (shown.view.getPad (3).isActive);
    const auto file = saveScreenshot (shown.view, "performance-view");
    f.project->getClock().stop();
    const auto image = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1280);
    EXPECT_EQ (image.getHeight(), 800);
}

//==============================================================================
TEST (PerformanceMixerStrip, StripsAreNamedAfterTheChainHeadOnePerMixerInput)
{
    PerformanceFixture f;
    // Not addChannel, because Lead must reach the Mixer only through its two effects.
    auto* lead = addInstrument (*f.project, "Lead");
    // Lead -> Delay -> Reverb -> Mixer; Bass twice into the Mixer; a node with no track is skipped.
    auto* delay = f.addEffectAfter (*lead, "Delay");
    auto* reverb = f.addEffectAfter (*delay, "Reverb");
    auto* reverbTrack = f.project->getEdit()->insertNewAudioTrack();
    reverbTrack->setName ("Reverb");
    // The last node of the chain carries the track. The strip therefore takes its name from the
    // head, Lead, but controls the track of the node that feeds the Mixer.
    reverb->setTrack (reverbTrack);
    connect (*reverb, 0, *f.mixer, f.nextPort++);
    auto* bass = f.addChannel ("Bass");
    bass->displayName = "Sub bass";
    connect (*bass, 0, *f.mixer, f.nextPort++);
    auto trackless = std::make_unique<PluginNode>();
    trackless->name = "Nowhere";
    auto* nowhere = f.project->addNode (std::move (trackless));
    connect (*nowhere, 0, *f.mixer, f.nextPort++);

    PerformanceView view;
    view.setProject (f.project.get());
    // Four cables enter the Mixer: the Lead chain, Bass twice, and the node without a track. Only
    // that last one gets no strip.
    ASSERT_EQ (view.getNumStrips(), 3);
    EXPECT_EQ (view.getStrip (0).name, "Lead");
    EXPECT_EQ (view.getStrip (0).findTrack (*f.project), reverbTrack);
    EXPECT_EQ (view.getStrip (1).name, "Sub bass");
    // Two cables from one node give two strips with the same name, and both find the same track.
    // The display name wins over the node's name "Bass".
    EXPECT_EQ (view.getStrip (2).name, "Sub bass");
    EXPECT_EQ (view.getStrip (1).findTrack (*f.project), view.getStrip (2).findTrack (*f.project));
    EXPECT_EQ (view.getStrip (1).fader.getTitle(), "Sub bass volume");

    const std::pair<int, const char*> counts[] = { { 1, "1 channel" }, { 2, "2 channels" }, { 3, "3 channels" } };
    for (const auto& [n, text] : counts)
        EXPECT_EQ (PerformanceView::channelCountText (n), text);
    view.setProject (nullptr);
}

// A fader change reaches the volume plugin at once, whereas a volume set on the plugin moves the
// fader only at the next frame.
TEST (PerformanceMixerStrip, FaderAndTrackVolumeAgreeBothWays)
{
    PerformanceFixture f;
    auto* node = f.addChannel ("Keys");
    auto* volume = node->getTrack()->getPluginList().getVolumePlugin();
    ASSERT_NE (volume, nullptr);
    volume->setVolumeDb (-6.0f);
    PerformanceView view;
    view.setProject (f.project.get());
    ASSERT_EQ (view.getNumStrips(), 1);
    auto& fader = view.getStrip (0).fader;
    EXPECT_NEAR (fader.getValue(), -6.0, 0.051) << "the fader starts at the track's volume";

    for (const double dB : { -12.0, 3.5, -40.0, 0.0 })
    {
        fader.setValue (dB, juce::sendNotificationSync);
        EXPECT_NEAR (volume->getVolumeDb(), dB, 0.05) << dB;
    }
    for (const float dB : { -18.0f, 4.0f, -3.3f })
    {
        volume->setVolumeDb (dB);
        view.uiFrame();
        EXPECT_NEAR (fader.getValue(), dB, 0.051) << dB;
    }
    view.setProject (nullptr);
}

// Two kinds of node share one fader scale in decibels. The instrument stores the decibels as they
// are, while the sample source stores a linear gain, so the strip converts in both directions for
// it.
TEST (PerformanceMixerStrip, TheFaderIsTheNodesOwnGainAnInstrumentsInDecibelsASampleSourcesLinear)
{
    PerformanceFixture f;
    auto* keys = f.addChannel ("Keys");
    TempFolder files;
    const auto tone = files / "tone.wav";
    ASSERT_TRUE (engine::test::writeSineFile (tone, 44100.0, 330.0, 1.0));
    auto made = std::make_unique<Granular>();
    made->loadAudioFile (tone);
    made->name = "Clouds";
    auto* clouds = f.project->addNode (std::move (made));
    f.project->wireUpGranular (clouds);
    connect (*clouds, 0, *f.mixer, f.nextPort++);

    PerformanceView view;
    view.setProject (f.project.get());
    ASSERT_EQ (view.getNumStrips(), 2);
    auto& keysFader = view.getStrip (0).fader;
    auto& cloudsFader = view.getStrip (1).fader;
    EXPECT_NEAR (cloudsFader.getValue(), 0.0, 0.051) << "a gain of 1 is 0 dB";

    struct Case
    {
        double faderDb;
        float keysGainDb, cloudsGain;
    };
    // The linear gain is 10 to the power of dB / 20: -6 dB gives 0.5012, 6 dB gives 1.9953, -60 dB
    // gives 0.001 and 0 dB gives 1.
    const Case cases[] = { { -6.0, -6.0f, 0.5012f }, { 6.0, 6.0f, 1.9953f }, { -60.0, -60.0f, 0.001f }, { 0.0, 0.0f, 1.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.faderDb);
        keysFader.setValue (c.faderDb, juce::sendNotificationSync);
        cloudsFader.setValue (c.faderDb, juce::sendNotificationSync);
        EXPECT_NEAR (keys->getGainDb(), c.keysGainDb, 1.0e-3f);
        EXPECT_NEAR (clouds->findParameter ("gain")->getValue(), c.cloudsGain, 1.0e-3f);
    }

    // And the other way: a gain set elsewhere (an editor, an undo) moves the fader.
    clouds->setParameterValue ("gain", 0.25f);
    keys->setGainDb (-9.0f);
    view.uiFrame();
    // 20 * log10 (0.25) is -12.04 dB.
    EXPECT_NEAR (cloudsFader.getValue(), -12.04, 0.051);
    EXPECT_NEAR (keysFader.getValue(), -9.0, 0.051);
    view.setProject (nullptr);
}

// Paints one meter into a small image for each case and reads back a single pixel column: the
// lowest row tells whether there is a bar, and the first row from the top that differs from the
// background is the tick.
TEST (PerformanceMixerStrip, MetersDrawBarsAndPeakTicksByLevel)
{
    ASSERT_TRUE (displayAvailable());
    OrvelLookAndFeel lookAndFeel;
    struct Case
    {
        const char* what;
        float dB, peak;
        bool bar;
        int tick;   // 0 none, 1 peak colour, 2 high colour
    };
    const Case cases[] = {
        { "at -60 dB", -60.0f, 0.0f, false, 0 },       { "below -60 dB", -80.0f, 0.0f, false, 0 },
        { "at -30 dB", -30.0f, 0.0f, true, 0 },        { "peak 0.96", -60.0f, 0.96f, false, 2 },
        { "peak 0.5", -60.0f, 0.5f, false, 1 },        { "peak 0.01", -60.0f, 0.01f, false, 0 },
    };
    const juce::Rectangle<int> meter { 2, 2, 10, 100 };
    for (const auto& c : cases)
    {
        juce::Image image (juce::Image::RGB, 14, 104, true);
        {
            juce::Graphics g (image);
            PerformanceView::MixerStrip::paintMeter (g, meter, PerformanceView::MixerStrip::meterLevelFromDb (c.dB), c.peak);
        }
        const auto background = ThemePalette::getMeterBackgroundColour();
        const auto bottom = image.getPixelAt (6, meter.getBottom() - 1);
        EXPECT_EQ (bottom != background, c.bar) << c.what;
        int tickRow = -1;
        // The scan leaves out the lowest row, which the bar check above has already used.
        for (int y = meter.getY(); y < meter.getBottom() - 1; ++y)
            if (image.getPixelAt (6, y) != background)
            {
                tickRow = y;
                break;
            }
        if (c.tick == 0)
        {
            // A bar also differs from the background, so with a bar present the scan may find its
            // top edge; only without one must the column be empty.
            EXPECT_TRUE (c.bar || tickRow < 0) << c.what;
        }
        else
        {
            ASSERT_GE (tickRow, 0) << c.what;
            const auto expected = c.tick == 2 ? ThemePalette::getMeterHighColour() : ThemePalette::getMeterPeakColour();
            // An RGB image holds no alpha, so its pixels come back opaque and the expected colour
            // has to be made opaque as well.
            EXPECT_EQ (image.getPixelAt (6, tickRow), expected.withAlpha (1.0f)) << c.what;
            // The tick's row is measured down from the top: a peak of 0.96 gives 2 + round (99 *
            // 0.04) = 6.
            EXPECT_EQ (tickRow, meter.getY() + juce::roundToInt (99.0f * (1.0f - c.peak))) << c.what;
        }
    }
}

// Computes the expected decay alongside the view and compares the two on each frame, for both
// channels, until the peak reaches zero.
TEST (PerformanceMixerStrip, ASilentTracksPeakFallsByFivePercentAFrameThenSnapsToZero)
{
    PerformanceFixture f;
    auto* node = f.addChannel ("Drums");
    auto* meterPlugin = node->getTrack()->getPluginList().getLevelMeterPlugin();
    ASSERT_NE (meterPlugin, nullptr);
    PerformanceView view;
    view.setProject (f.project.get());
    ASSERT_EQ (view.getNumStrips(), 1);
    auto& strip = view.getStrip (0);
    ASSERT_TRUE (strip.hasLevelMeasurer());

    const float fullScale[] = { 1.0f, 1.0f };
    meterPlugin->measurer.processPeaks (fullScale, 2);
    view.uiFrame();
    EXPECT_FLOAT_EQ (strip.peakLeft, 1.0f);
    // The peak jumps to full scale at once, but the level covers only 0.3 of the way in the first
    // frame.
    EXPECT_NEAR (strip.levelLeft, 0.3f, 1.0e-6f);

    float expected = 1.0f;
    int frames = 0;
    while (expected != 0.0f)
    {
        view.uiFrame();   // nothing written since: silence
        expected *= 0.95f;
        // Multiplying by 0.95 alone would keep a tiny peak alive for a long time; the cut at 0.005
        // gives the loop its end.
        if (expected < 0.005f)
            expected = 0.0f;
        ASSERT_NEAR (strip.peakLeft, expected, 1.0e-5f) << frames;
        ASSERT_NEAR (strip.peakRight, expected, 1.0e-5f) << frames;
        ++frames;
        ASSERT_LT (frames, 200);
    }
    // The count is the smallest n with 0.95^n below 0.005. The quotient is about 103.3, so 104
    // frames: after 103 the peak is still near 0.0051, and the next step brings it under the
    // limit.
    EXPECT_EQ (frames, (int) std::ceil (std::log (0.005) / std::log (0.95)));
    EXPECT_EQ (strip.levelLeft, 0.0f);
    view.setProject (nullptr);
    EXPECT_EQ (view.getNumStrips(), 0);
}

} // namespace orvel::test::performanceViewTest
