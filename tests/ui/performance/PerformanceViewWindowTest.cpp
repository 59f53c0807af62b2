// The performance view in the main window: opened by the Performance button, the menu's
// operation and F11, closed by F11, Escape, its back button and the Canvas button; the scene keys
// while it shows.

#include "core/project/ProjectTestSupport.h"
#include "composition/nodes/samples/Waveform.h"
#include "core/scenes/SceneManager.h"
#include "engine/media/MediaTestSupport.h"
#include "mastering/LiveMasterRunSupport.h"
#include "ui/performance/PerformanceMixerStrip.h"
#include "ui/main/MainWindowFixture.h"
#include "ui/main/commands/OrvelMenuModel.h"
#include "ui/canvas/NodePalette.h"
#include "ui/performance/PerformanceScenePad.h"
#include "ui/performance/PerformanceView.h"
#include "ui/scenes/ScenePanel.h"
#include "ui/song/SongView.h"
#include "ui/transport/TransportPanel.h"

namespace orvel::test::mainComponentPerformanceTest
{

using PerformanceWindow = MainWindowFixture;

// The table is one continuous session: each gesture starts from the state the gesture before it
// left, so rows can't be reordered or removed on their own. The Performance and Canvas buttons
// select a view, so a second click changes nothing, while F11 switches back and forth.
TEST_F (PerformanceWindow, ButtonsKeysAndTheMenuOpenAndCloseTheView)
{
    // The rows press whatever key the shortcut manager holds for the command, and the check
    // against F11 ties that binding to the row names.
    const auto f11 = main->getShortcutManager().getKeyPressForCommand ("togglePerformance");
    ASSERT_EQ (f11, juce::KeyPress (juce::KeyPress::F11Key));
    auto& performanceButton = main->getPerformanceViewButton();
    ASSERT_TRUE (performanceButton.isEnabled());

    // The window hands out null while the view is closed, so the pointer itself is the open state.
    const auto isOpen = [this] { return main->getPerformanceView() != nullptr; };
    struct Case
    {
        const char* gesture;
        std::function<void()> run;
        bool open;
    };
    // The expected states run open, open, closed, closed, open, closed, open, closed, open,
    // closed. The back button is looked up when its row runs, not when the table is built, so the
    // row before it must have left the view open.
    const Case cases[] = {
        { "Performance button", [&] { clickComponent (performanceButton); }, true },
        { "Performance button again", [&] { clickComponent (performanceButton); }, true },
        { "Canvas button", [&] { clickComponent (main->getCanvasViewButton()); }, false },
        { "Canvas button on the canvas", [&] { clickComponent (main->getCanvasViewButton()); }, false },
        { "F11", [&] { pressKey (*window, f11); }, true },
        { "F11 again", [&] { pressKey (*window, f11); }, false },
        { "the menu's operation", [&] { main->getMenuModel().later.performanceView(); }, true },
        { "Escape", [&] { pressKey (*window, juce::KeyPress (juce::KeyPress::escapeKey)); }, false },
        { "F11 once more", [&] { pressKey (*window, f11); }, true },
        { "back button", [&] { clickComponent (main->getPerformanceView()->getBackButton()); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.gesture);
        // Neighbouring rows click the same button, so a new sequence is begun to keep the second
        // click separate from the first.
        startNewClickSequence();
        c.run();
        // The state is polled because a view may come or go after the input call has returned. A
        // failure ends the test here, since the following rows would start from the wrong state.
        ASSERT_TRUE (pumpUntil ([&] { return isOpen() == c.open; }));
        EXPECT_EQ (main->getMenuBar().isVisible(), ! c.open);
        EXPECT_EQ (performanceButton.getToggleState(), c.open);
        EXPECT_EQ (main->getCanvasViewButton().getToggleState(), ! c.open);
        EXPECT_EQ (main->getCanvas()->isShowing(), ! c.open) << "the view takes the canvas's place";
        EXPECT_EQ (main->getTransportPanel()->isShowing(), ! c.open);
        if (c.open)
        {
            auto* view = main->getPerformanceView();
            // The view covers the full width from the bottom of the title row to the window's
            // lower edge, which includes the room the transport panel had.
            EXPECT_EQ (view->getBounds(), main->getLocalBounds().withTrimmedTop (MainComponent::titleRowHeight));
            EXPECT_EQ (view->getProject(), &main->getProject());
            EXPECT_TRUE (view->isShowing());
        }
    }
}

// The table goes from view to view without stopping at the canvas, so opening one view has to
// close the other. From the other view, F10 and F11 switch across instead of returning to the
// canvas.
TEST_F (PerformanceWindow, TheSongAndPerformanceViewsTakeTurnsInPlaceOfTheCanvas)
{
    const auto f10 = main->getShortcutManager().getKeyPressForCommand ("toggleArrangement");
    const auto f11 = main->getShortcutManager().getKeyPressForCommand ("togglePerformance");
    enum class Shown { canvas, song, performance };
    // This runs on every poll of the wait below, so a passing moment with both views open fails
    // the test even if it settles afterwards.
    const auto shown = [this]
    {
        EXPECT_FALSE (main->getSongView() != nullptr && main->getPerformanceView() != nullptr) << "never both";
        return main->getSongView() != nullptr ? Shown::song
             : main->getPerformanceView() != nullptr ? Shown::performance : Shown::canvas;
    };
    struct Case
    {
        const char* gesture;
        std::function<void()> run;
        Shown expected;
    };
    const Case cases[] = {
        { "Song button", [&] { clickComponent (main->getSongViewButton()); }, Shown::song },
        { "Performance button from the Song view", [&] { clickComponent (main->getPerformanceViewButton()); }, Shown::performance },
        { "Song button from the performance view", [&] { clickComponent (main->getSongViewButton()); }, Shown::song },
        { "F11 from the Song view", [&] { pressKey (*window, f11); }, Shown::performance },
        { "F10 from the performance view", [&] { pressKey (*window, f10); }, Shown::song },
        { "Canvas button", [&] { clickComponent (main->getCanvasViewButton()); }, Shown::canvas },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.gesture);
        startNewClickSequence();
        c.run();
        ASSERT_TRUE (pumpUntil ([&] { return shown() == c.expected; }));
        // The canvas is expected in the last row alone; the other five rows end in a view that
        // hides it.
        EXPECT_EQ (main->getCanvas()->isShowing(), c.expected == Shown::canvas);
        if (auto* song = main->getSongView())
        {
            EXPECT_TRUE (song->isShowing());
        }
        if (auto* performance = main->getPerformanceView())
        {
            EXPECT_TRUE (performance->isShowing());
        }
    }
}

TEST_F (PerformanceWindow, ThePaletteKeyOpensThePaletteOverTheCanvasFromEitherView)
{
    // The text character is 0, which KeyPress comparison accepts against any character, so the
    // match rests on the key code and the modifiers.
    const juce::KeyPress paletteKey ('a', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0);
    ASSERT_EQ (main->getShortcutManager().getCommandForKeyPress (paletteKey), "showNodePalette");
    struct Case
    {
        const char* view;
        std::function<void()> open;
    };
    const Case cases[] = {
        { "Song view", [this] { main->toggleArrangementView(); } },
        { "performance view", [this] { main->togglePerformanceView(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.view);
        // These calls are toggles. They open a view here because the palette key has closed the
        // previous row's view and left the canvas showing.
        c.open();
        ASSERT_TRUE (main->getSongView() != nullptr || main->getPerformanceView() != nullptr);
        ASSERT_TRUE (pressKey (*window, paletteKey));
        ASSERT_TRUE (pumpUntil ([this] { return main->findOpenPalette() != nullptr; }));
        EXPECT_EQ (main->getSongView(), nullptr);
        EXPECT_EQ (main->getPerformanceView(), nullptr);
        EXPECT_TRUE (main->getCanvas()->isShowing());
        // Escape goes to the palette's search editor. The palette has to be gone before the next
        // row, or that row's wait for an open palette would be met by the old one.
        ASSERT_TRUE (pressKey (main->findOpenPalette()->getSearchEditor(), juce::KeyPress (juce::KeyPress::escapeKey)));
        ASSERT_TRUE (pumpUntil ([this] { return main->findOpenPalette() == nullptr; }));
    }
}

// Commands count scenes from 1 while the manager and the pads count from 0, so saveScene3 fills
// index 2 and saveScene1 fills index 0.
TEST_F (PerformanceWindow, SceneKeysInTheViewSaveAndRecallWithItsTransition)
{
    auto& scenes = main->getProject().getSceneManager();
    main->togglePerformanceView();
    auto* view = main->getPerformanceView();
    ASSERT_NE (view, nullptr);
    const int before = snapshots();

    ASSERT_TRUE (pressKey (*window, main->getShortcutManager().getKeyPressForCommand ("saveScene3")));
    EXPECT_TRUE (scenes.hasScene (2));
    EXPECT_GT (snapshots(), before) << "a saved scene is an undoable change";
    // The scene exists as soon as the key press returns, but the pad is given time to pick it up.
    EXPECT_TRUE (pumpUntil ([&] { return view->getPad (2).isOccupied; }));

    // With scene 1 active the index is 0, so the recall below has to move it to 2 to pass.
    ASSERT_TRUE (pressKey (*window, main->getShortcutManager().getKeyPressForCommand ("saveScene1")));
    ASSERT_EQ (scenes.getActiveSceneIndex(), 0);
    // The active index is read straight after the recall key with no waiting, so the transition
    // must be the one that takes no time.
    view->getTransitionBox().setSelectedId (1);   // Instant
    ASSERT_TRUE (pressKey (*window, main->getShortcutManager().getKeyPressForCommand ("recallScene3")));
    EXPECT_EQ (scenes.getActiveSceneIndex(), 2);
    EXPECT_FALSE (pressKey (*window, main->getShortcutManager().getKeyPressForCommand ("zoomIn")))
        << "canvas commands are not used while the view shows";
}

// The same project reference and the same view pointer are used before and after newProject(), so
// the test also holds that neither object is replaced.
TEST_F (PerformanceWindow, ANewProjectLeavesTheViewShowingTheNewProject)
{
    auto& project = main->getProject();
    auto* mixer = main->getMixerNode();
    ASSERT_NE (mixer, nullptr);
    // One cabled instrument gives the view one strip, which makes the later count of 0 a real
    // change.
    connect (*addInstrument (project, "Keys"), 0, *mixer, 0);
    main->togglePerformanceView();
    auto* view = main->getPerformanceView();
    ASSERT_NE (view, nullptr);
    ASSERT_EQ (view->getNumStrips(), 1);

    main->newProject();
    ASSERT_TRUE (pumpUntil ([&] { return view->getProject() == &project && view->getNumStrips() == 0; }))
        << "the view let go of the old tracks and shows the new project's empty Mixer";
    EXPECT_EQ (main->getPerformanceView(), view);
    // The frame update is run by hand so that the tempo label is current when it is read. The
    // expected text comes from the view's own formatter, so no format is fixed here.
    view->uiFrame();
    EXPECT_EQ (view->getTempoLabel().getText(), PerformanceView::formatTempo (project.getTempo()));
}

TEST_F (PerformanceWindow, TheStripMetersFollowThePlayedAudioAndFallOnceItStops)
{
    auto* device = openNullDevice (main->getEngine());
    ASSERT_NE (device, nullptr);
    // A half-scale tone (-6 dB) dropped on the canvas: a Waveform sent to the Mixer.
    const auto tone = files / "tone.wav";
    // An amplitude of 0.5 is 20 * log10 (0.5) = -6.02 dB, which lands near 0.9 on the meter's
    // scale.
    ASSERT_TRUE (engine::test::writeSineFile (tone, 44100.0, 440.0, 2.0, 2, 0.5f));
    dropOnCanvas ({ tone.getFullPathName() }, { 400, 300 });
    ASSERT_NE (dynamic_cast<Waveform*> (main->getProject().getNodes().back().get()), nullptr);

    ASSERT_TRUE (clickComponent (main->getPerformanceViewButton()));
    ASSERT_TRUE (pumpUntil ([this] { return main->getPerformanceView() != nullptr && main->getPerformanceView()->isShowing(); }));
    auto& view = *main->getPerformanceView();
    ASSERT_EQ (view.getNumStrips(), 1);
    auto& strip = view.getStrip (0);
    // Without a measurer the levels would have no source and the wait for the tone below could not
    // succeed.
    ASSERT_TRUE (strip.hasLevelMeasurer());
    EXPECT_EQ (strip.levelLeft, 0.0f) << "silent before play";

    startNewClickSequence();
    ASSERT_TRUE (clickComponent (view.getPlayButton()));
    // Both channels must pass 0.85 and the left peak must stay under 0.95. That brackets the
    // expected 0.9: a meter showing the plain amplitude would stop at 0.5, and one ignoring the
    // level would reach 1.0.
    ASSERT_TRUE (pumpUntil ([&] { return strip.levelLeft > 0.85f && strip.levelRight > 0.85f; }))
        << "the meters read the tone the engine plays: " << strip.levelLeft << " " << strip.levelRight;
    EXPECT_LT (strip.peakLeft, 0.95f) << "-6 dB (0.9 of the meter), not full scale";

    ASSERT_TRUE (pressKey (*window, main->getShortcutManager().getKeyPressForCommand ("playStop")));
    ASSERT_FALSE (main->getProject().isPlaying());
    // The comparison is with exactly zero, so the fall has to finish and not merely come close.
    // The peaks are waited for along with the left level because they may drop later.
    ASSERT_TRUE (pumpUntil ([&] { return strip.levelLeft == 0.0f && strip.peakLeft == 0.0f && strip.peakRight == 0.0f; }))
        << "the meters fall to nothing once the audio stops";
}

} // namespace orvel::test::mainComponentPerformanceTest
