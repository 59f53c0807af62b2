/*
 * Drives PerformanceViewHost through its buttons, menu item, key commands and view callbacks, and
 * checks the result in the host's state and in the log of hooks it called. Opening the view closes
 * the song view, hides the menu bar and lays out again; closing it brings the menu bar and the
 * canvas back. Some steps finish in a posted message, so those tests pump the message queue before
 * they look at the outcome. Scene commands are collected apart from the other hooks, in sceneKeys.
 */
#include "ui/main/workspace/WorkspaceHostFixture.h"

#include "support/PostedMessages.h"
#include "ui/main/workspace/PerformanceViewHost.h"
#include "ui/performance/PerformanceView.h"

#include <gtest/gtest.h>

namespace orvel::test::performanceViewHostTest
{
namespace
{

struct PerformanceViewHostFixture : WorkspaceHostFixture
{
    // Empty until setUp() fills it with the action of the View menu item.
    std::function<void()> menuItem;
    juce::StringArray sceneKeys;
    // The layout hook uses host inside host's own initialiser, which works because the hook is
    // called later, once the host is built. Unlike the note() hooks it does real work:
    // host.layout() is what gives the view its bounds.
    PerformanceViewHost host { { window, titleRowHeight, project, canvasButton, songButton, performanceButton, canvasRows, scenes,
                                 [this] (bool shown) { calls.add (shown ? "showMenuBar" : "hideMenuBar"); },
                                 [this] { calls.add ("layout"); host.layout(); },
                                 [this] (bool finished) { calls.add (finished ? "recordFinishedEdit" : "recordEdit"); },
                                 note ("closeSongView"), note ("toggleSongView"), note ("togglePlayback"), note ("panic"), note ("undo"), note ("redo"),
                                 [this] (const juce::String& command) { sceneKeys.add (command); } } };

    PerformanceViewHostFixture()
    {
        // Set before setUp(), so that the host finds a handler already on the button. The tests
        // expect that handler to run first and the host's closing after it; assigned after
        // setUp(), it would replace the host's.
        canvasButton.onClick = note ("canvasButtonsOwnHandler");
        host.setUp (menuItem);
    }
};

TEST_F (PerformanceViewHostFixture, TheViewTakesThePlaceBelowTheTitleRowWithoutTheMenuBar)
{
    EXPECT_TRUE (performanceButton.isEnabled());
    ASSERT_NE (menuItem, nullptr) << "the View menu item opens the view";
    menuItem();
    ASSERT_TRUE (host.isOpen());
    auto* view = host.getView();
    EXPECT_EQ (view->getParentComponent(), &window);
    EXPECT_EQ (view->getBounds(), belowTitleRow());
    EXPECT_EQ (view->getProject(), project);
    EXPECT_FALSE (canvasArea.isVisible());
    EXPECT_FALSE (modulationPanel.isVisible());
    EXPECT_TRUE (performanceButton.getToggleState());
    EXPECT_FALSE (canvasButton.getToggleState());
    // The whole log is compared, so order counts: the layout comes last, after the song view was
    // told to close and the menu bar to hide.
    EXPECT_EQ (calls, juce::StringArray ({ "closeSongView", "hideMenuBar", "layout" })) << "one workspace in place of the canvas at a time";

    calls.clear();
    canvasButton.onClick();
    EXPECT_FALSE (host.isOpen()) << "the Canvas button closes the view";
    EXPECT_EQ (calls, juce::StringArray ({ "canvasButtonsOwnHandler", "showMenuBar", "layout" }));
    EXPECT_TRUE (canvasArea.isVisible());
    EXPECT_TRUE (canvasButton.getToggleState());
    EXPECT_FALSE (performanceButton.getToggleState());
}

TEST_F (PerformanceViewHostFixture, TheViewLetsGoOfTheTracksBeforeTheyAreReplacedAndShowsThemAgain)
{
    host.toggle();
    auto* view = host.getView();
    host.detachFromTracks();
    EXPECT_EQ (view->getProject(), nullptr) << "nothing of the old tracks is metered while they are replaced";
    // The view was emptied at once, but it gets its project back in a posted message, which runs
    // when the test pumps the queue.
    ASSERT_TRUE (pumpPostedMessagesUntil ([&] { return view->getProject() == project; }))
        << "the view shows the project again once the replacement has finished";
    EXPECT_EQ (host.getView(), view);

    host.detachFromTracks();
    // Reattaching by hand comes before the posted message. Pumping afterwards shows that the late
    // message leaves the project in place.
    host.reattachToTracks();   // a mixer refresh comes sooner
    EXPECT_EQ (view->getProject(), project);
    pumpPostedMessages();
    EXPECT_EQ (view->getProject(), project);

    host.toggle();
    host.detachFromTracks();   // nothing to let go of without the view
    host.reattachToTracks();
    EXPECT_FALSE (host.isOpen());
}

TEST_F (PerformanceViewHostFixture, TheBackButtonClosesTheViewAfterItsClickHasFinished)
{
    host.toggle();
    // The callback is run directly, as the button would. It has to return before the view is
    // deleted, so the closing waits for a posted message.
    host.getView()->onBackToCanvas();
    EXPECT_TRUE (host.isOpen()) << "the view does not go inside its own button's click";
    ASSERT_TRUE (pumpPostedMessagesUntil ([&] { return ! host.isOpen(); }));
}

TEST_F (PerformanceViewHostFixture, TheKeysWhileTheViewIsOpenRunTheirCommands)
{
    struct Case { juce::KeyPress key; const char* command; const char* hook; bool staysOpen; };
    const juce::KeyPress x ('x');
    // Escape is recognised by its key code and carries no command; the others share the key x and
    // are told apart by the command string. The hook is the first call expected in the log, as
    // closing goes on to log a layout as well.
    for (const auto& c : { Case { juce::KeyPress (juce::KeyPress::escapeKey), "", "showMenuBar", false },
                           Case { x, "togglePerformance", "showMenuBar", false }, Case { x, "toggleArrangement", "toggleSongView", true },
                           Case { x, "playStop", "togglePlayback", true }, Case { x, "panic", "panic", true },
                           Case { x, "undo", "undo", true }, Case { x, "redo", "redo", true } })
    {
        SCOPED_TRACE (c.command);
        // Escape and togglePerformance close the view, so the case after them opens it again. The
        // log is cleared afterwards to keep the calls made by opening out of the comparison.
        if (! host.isOpen())
            host.toggle();
        calls.clear();
        EXPECT_TRUE (host.keyPressed (c.key, c.command));
        ASSERT_FALSE (calls.isEmpty());
        EXPECT_EQ (calls[0], c.hook);
        EXPECT_EQ (host.isOpen(), c.staysOpen);
    }

    ASSERT_TRUE (host.isOpen());
    calls.clear();
    // Scene commands go to the sceneKeys list and leave calls empty, which the last check of this
    // test relies on.
    EXPECT_TRUE (host.keyPressed (x, "saveScene3"));
    EXPECT_EQ (sceneKeys, juce::StringArray ({ "saveScene3" }));
    EXPECT_TRUE (host.keyPressed (x, "recallScene2")) << "an empty slot recalls nothing, and the key is used";
    EXPECT_FALSE (host.keyPressed (x, "addPattern")) << "other keys go to the window's commands";
    EXPECT_TRUE (calls.isEmpty());
}

TEST_F (PerformanceViewHostFixture, ACapturedOrFinishedEditIsAStepOfItsOwn)
{
    host.toggle();
    calls.clear();
    // The flag tells a finished edit (true) from one still under way (false), and the host passes
    // it on to the recording hook unchanged.
    host.getView()->onEdited (true);
    host.getView()->onEdited (false);
    EXPECT_EQ (calls, juce::StringArray ({ "recordFinishedEdit", "recordEdit" }));
}

} // namespace
} // namespace orvel::test::performanceViewHostTest
