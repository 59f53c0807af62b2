// The Song view in the main window under Xvfb: the Song button, F10 and the View menu open it in
// place of the canvas; the Canvas button and Escape close it; a control's "Show Automation" opens
// it on that lane; and the frame clock calls the view only while it shows.

#include "ui/main/MainWindowFixture.h"

#include "core/project/OrvelProject.h"
#include "song/automation/SongParameterRegistry.h"
#include "song/controller/SongController.h"
#include "song/model/SongDocument.h"
#include "ui/main/workspace/MainToolbar.h"
#include "ui/mixer/MixerPanel.h"
#include "ui/mixer/SongSliderAutomationBinding.h"
#include "ui/modulation/ModulationMatrixPanel.h"
#include "ui/scenes/ScenePanel.h"
#include "ui/song/SongViewImpl.h"
#include "ui/transport/TransportPanel.h"

namespace orvel::test::songViewWindowTest
{

namespace
{
// Adds to the main window fixture a check of which of the two modes the window is in, and a key
// press that goes to whichever of the song view and the canvas is in use.
struct SongWindow : MainWindowFixture
{
    // The null test comes first because a closed view is a null pointer here, not a hidden
    // component. isShowing also needs every parent to be visible, so a view that exists in a
    // hidden parent does not count.
    bool songViewShows() const { return main->getSongView() != nullptr && main->getSongView()->isShowing(); }

    /** The canvas and the rows that belong to canvas mode are hidden exactly while the view shows. */
    void expectCanvasMode (bool canvasMode)
    {
        EXPECT_EQ (main->getCanvas()->isShowing(), canvasMode);
        EXPECT_EQ (main->getToolbar().isVisible(), canvasMode);
        EXPECT_EQ (main->getScenePanel()->isVisible(), canvasMode);
        EXPECT_EQ (main->getTransportPanel()->isVisible(), canvasMode);
        // The two mode buttons act as a pair with opposite toggle states, and both stay on screen
        // in either mode, since each is the way into the mode that is not showing.
        EXPECT_EQ (main->getCanvasViewButton().getToggleState(), canvasMode);
        EXPECT_EQ (main->getSongViewButton().getToggleState(), ! canvasMode);
        EXPECT_TRUE (main->getCanvasViewButton().isShowing());
        EXPECT_TRUE (main->getSongViewButton().isShowing());
        if (! canvasMode)
        {
            // A failed ASSERT leaves only this helper, not the test that called it. It is here to
            // stop the next line from going through a null pointer.
            ASSERT_NE (main->getSongView(), nullptr);
            // The view takes the whole width of the window and everything below the row that holds
            // the Canvas button.
            EXPECT_EQ (main->getSongView()->getBounds(),
                       main->getLocalBounds().withTrimmedTop (main->getCanvasViewButton().getBottom()));
        }
    }

    bool pressOnMain (const juce::KeyPress& key)
    {
        // The cast gives both branches one pointer type. The key goes to the song view if there is
        // one and to the canvas otherwise, so the same helper serves for opening with F10 and for
        // closing with F10 or Escape.
        auto* focus = main->getSongView() != nullptr ? static_cast<juce::Component*> (main->getSongView()) : main->getCanvas();
        focus->grabKeyboardFocus();
        return pressKey (*focus, key);
    }
};

/** A view whose frames are counted. */
struct CountingSongView : SongView
{
    using SongView::SongView;
    // Counts the call and then does the real frame work, so that the view under test behaves like
    // a plain SongView.
    void uiFrame() override
    {
        ++frames;
        SongView::uiFrame();
    }
    int frames = 0;
};
} // namespace

// Every case starts and ends in canvas mode, so one window can serve the whole table, and a way of
// closing that left something hidden would fail here or at the start of the next case.
TEST_F (SongWindow, TheSongButtonF10AndTheViewMenuOpenTheViewAndTheCanvasButtonAndEscapeCloseIt)
{
    struct Case
    {
        const char* what;
        // The window is passed in as an argument, so the functions in the table need to capture
        // nothing.
        std::function<void (SongWindow&)> open, close;
    };
    const std::vector<Case> cases {
        { "Song button, Canvas button", [] (SongWindow& w) { EXPECT_TRUE (clickComponent (w.main->getSongViewButton())); },
          [] (SongWindow& w) { EXPECT_TRUE (clickComponent (w.main->getCanvasViewButton())); } },
        { "F10, Escape", [] (SongWindow& w) { EXPECT_TRUE (w.pressOnMain (juce::KeyPress (juce::KeyPress::F10Key))); },
          [] (SongWindow& w) { EXPECT_TRUE (w.pressOnMain (juce::KeyPress (juce::KeyPress::escapeKey))); } },
        { "View menu, F10",
          [] (SongWindow& w)
          {
              // The pointer is parked on the last pixel of the whole desktop, away from the menu
              // about to open. The bottom right corner lies one past that pixel, hence the
              // subtraction: a 1920 x 1080 desktop gives 1919, 1079.
              const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds (true);
              juce::Desktop::setMousePosition (screen.getBottomRight() - juce::Point<int> (1, 1));
              // Menus are counted from zero, so 2 is the third one in the bar.
              w.main->getMenuBar().showMenu (2);
              EXPECT_TRUE (chooseInOpenMenu ({ "Arrangement View" }, [] (std::function<bool()> c) { return pumpUntil (c); }));
          },
          [] (SongWindow& w) { EXPECT_TRUE (w.pressOnMain (juce::KeyPress (juce::KeyPress::F10Key))); } },
        { "Song button, Song button again (stays), back button",
          [] (SongWindow& w) { EXPECT_TRUE (clickComponent (w.main->getSongViewButton())); },
          [] (SongWindow& w)
          {
              // The pointer is kept to show that a second press of the Song button neither closes
              // the view nor puts a new one in its place.
              auto* open = w.main->getSongView();
              EXPECT_TRUE (clickComponent (w.main->getSongViewButton()));
              EXPECT_EQ (w.main->getSongView(), open) << "an open view stays open";
              EXPECT_TRUE (clickComponent (open->getImpl().backButton));
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        expectCanvasMode (true);
        c.open (*this);
        ASSERT_TRUE (pumpUntil ([this] { return songViewShows(); }));
        expectCanvasMode (false);
        // Passing true also accepts focus on a child of the view, so the test does not depend on
        // which control inside takes it.
        EXPECT_TRUE (pumpUntil ([this] { return main->getSongView()->hasKeyboardFocus (true); }));

        c.close (*this);
        // Closing is complete when the window has no view any more; hiding it would not be enough.
        ASSERT_TRUE (pumpUntil ([this] { return main->getSongView() == nullptr; }));
        expectCanvasMode (true);
    }
}

TEST_F (SongWindow, TheSongStripOpensTheViewUnlessItIsOpen)
{
    auto* strip = main->getTransportPanel()->getArrangementStrip();
    ASSERT_NE (strip, nullptr);
    ASSERT_TRUE (strip->onOpenSongView != nullptr);
    // The callback is run directly, as the strip would run it, so this covers the window's answer
    // to it and not the strip's own mouse handling.
    strip->onOpenSongView();
    ASSERT_TRUE (pumpUntil ([this] { return songViewShows(); }));
    auto* open = main->getSongView();
    EXPECT_EQ (open->getImpl().controller, &main->getProject().getSongController()) << "the view shows the window's project";
    strip->onOpenSongView();
    EXPECT_EQ (main->getSongView(), open) << "an open view stays as it is";
    // Here the toggle acts at once: the pointer is null on the very next line, without pumping
    // messages.
    main->toggleArrangementView();
    EXPECT_EQ (main->getSongView(), nullptr);
    expectCanvasMode (true);
}

TEST_F (SongWindow, TheDockedPanelsComeBackWithTheCanvas)
{
    // Both panels are opened first, because the test is about panels that were in use before the
    // song view took their place.
    main->toggleMixerPanel();
    main->toggleModulationPanel();
    ASSERT_NE (main->getMixerPanel(), nullptr);
    ASSERT_TRUE (main->getMixerPanel()->isShowing());
    ASSERT_TRUE (main->getModulationMatrixPanel()->isShowing());

    main->toggleArrangementView();
    EXPECT_FALSE (main->getMixerPanel()->isShowing());
    EXPECT_FALSE (main->getModulationMatrixPanel()->isShowing());
    // The second toggle alone must bring the panels back; nothing asks for them again.
    main->toggleArrangementView();
    EXPECT_TRUE (main->getMixerPanel()->isShowing());
    EXPECT_TRUE (main->getModulationMatrixPanel()->isShowing());
    expectCanvasMode (true);
}

TEST_F (SongWindow, AnUndoStepShowsTheRestoredSongInTheOpenView)
{
    main->toggleArrangementView();
    ASSERT_NE (main->getSongView(), nullptr);
    auto& impl = main->getSongView()->getImpl();
    auto& controller = main->getProject().getSongController();
    // Two edits are made so that one undo leaves something to show. The start is 32 times the
    // sections already there, so First starts at beat 0 and Second at beat 32.
    for (const auto* name : { "First", "Second" })
    {
        const auto before = snapshots();
        controller.getDocument().sections.push_back (song::SongSection::over (name, 32.0 * (double) controller.getDocument().sections.size(), 32.0));
        // The sections are pushed straight into the document, so its revision has to be raised by
        // hand as well.
        controller.getDocument().revision += 1;
        main->markProjectModified();
        // Exactly one more snapshot per edit means that each section is an undo step of its own,
        // which the single undo below relies on.
        ASSERT_EQ (snapshots(), before + 1);
    }
    main->getSongView()->refresh();
    // Selects the section that the undo will take away, so a selection left over from before would
    // show up.
    impl.selectSection (controller.getDocument().sections.back().id);

    main->undo();
    ASSERT_EQ (controller.getDocument().sections.size(), 1u);
    EXPECT_TRUE (impl.selectedSectionId.isNull()) << "the view was handed the restored project";
    // The test does not call refresh after the undo, so the undo itself must have brought the view
    // up to the restored revision.
    EXPECT_EQ (impl.seenRevision, controller.getDocument().revision);
    EXPECT_TRUE (songViewShows());
    expectCanvasMode (false);
}

TEST_F (SongWindow, ShowAutomationOnASliderOpensTheViewWithThatLaneSelected)
{
    // A control of the project's registry, on a slider in the window, as an editor binds its own.
    auto& controller = main->getProject().getSongController();
    auto& registry = controller.getParameterRegistry();
    song::ParameterDescriptor descriptor;
    // The same address is handed to the binding below, and it is how the lane is found afterwards.
    descriptor.address = { main->getMixerNode() != nullptr ? main->getMixerNode()->getId() : juce::Uuid(), "gain", juce::Uuid::null() };
    descriptor.label = "Gain";
    descriptor.range = { 0.0f, 1.0f };
    ASSERT_NE (registry.add (descriptor), nullptr);

    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setBounds (200, 200, 200, 24);
    main->addAndMakeVisible (slider);
    // Both functions capture by reference. The descriptor is declared before the binding and so
    // outlives it.
    SongSliderAutomationBinding binding (*main, slider, [&registry] { return &registry; }, [&descriptor] { return descriptor.address; });

    ASSERT_EQ (main->getSongView(), nullptr);
    ASSERT_TRUE (chooseFromContextMenu (slider, slider.getLocalBounds().getCentre().toFloat(), { "Show Automation" }));
    ASSERT_TRUE (pumpUntil ([this] { return songViewShows(); }));

    const auto& lanes = controller.getDocument().automationLanes;
    const auto lane = std::find_if (lanes.begin(), lanes.end(), [&] (const auto& l) { return l.address == descriptor.address; });
    ASSERT_NE (lane, lanes.end()) << "the controller made a lane for the control";
    auto& impl = main->getSongView()->getImpl();
    EXPECT_EQ (impl.selectedLaneId, lane->id);
    // The lane is not only selected in the view; it is also the one the controller will write to.
    EXPECT_EQ (controller.getWritingTargetLane(), lane->id);
    EXPECT_TRUE (std::any_of (impl.rows.begin(), impl.rows.end(), [&] (const auto& r) { return r.laneId == lane->id; }));
    // The slider is a local of this test, while the window belongs to the fixture and lives
    // longer, so it is taken out before it goes.
    main->removeChildComponent (&slider);
}

TEST_F (SongWindow, TheFrameClockCallsTheViewOnlyWhileItShows)
{
    // A clock of the test's own, ticked by hand, makes the frame count exact and independent of
    // real time.
    UiFrameClock::Pump clock;
    CountingSongView view (clock);
    view.setProject (&main->getProject());
    view.setBounds (main->getLocalBounds());
    main->addAndMakeVisible (view);
    ASSERT_TRUE (view.isShowing());

    const auto tick = [&clock] (int ticks)
    {
        for (int i = 0; i < ticks; ++i)
            clock.timerCallback();
    };
    tick (60);
    // The view gets every second tick, so 60 ticks make 30 frames.
    EXPECT_EQ (view.frames, 30) << "30 frames in a second of the 60 Hz clock";

    view.setVisible (false);
    tick (60);
    EXPECT_EQ (view.frames, 30) << "no frame reaches a hidden view";

    view.setVisible (true);
    // Two ticks are one frame's worth, so the count goes from 30 to 31 and the ticks spent hidden
    // are not made up for.
    tick (2);
    EXPECT_EQ (view.frames, 31);
    main->removeChildComponent (&view);
}

} // namespace orvel::test::songViewWindowTest
