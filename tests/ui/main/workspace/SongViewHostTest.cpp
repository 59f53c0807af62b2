/*
 * Checks SongViewHost, which shows the song view below the title row in place of the canvas. Its
 * menu item, the two workspace buttons, key commands, the view's own callbacks and the song
 * controller's lane request all lead to opening or closing, and each test compares the host's
 * state with the hooks logged on the way. The layout hook plays the window's part: it asks the
 * host to lay out first and shows the docked panels when the host reports canvas mode.
 */
#include "ui/main/workspace/WorkspaceHostFixture.h"

#include "song/controller/SongController.h"
#include "ui/main/workspace/SongViewHost.h"
#include "ui/song/SongView.h"

#include <gtest/gtest.h>

namespace orvel::test::songViewHostTest
{
namespace
{

struct SongViewHostFixture : WorkspaceHostFixture
{
    std::function<void()> menuItem;
    // The layout hook reaches host and modulationDock through the fixture when it is called, by
    // which time both exist. Except for it, the hooks write their names into the log and do
    // nothing more.
    SongViewHost host { { window, project, canvasButton, songButton, shortcuts, canvasRows, transport, modulationDock,
                          [this] { layoutAsTheWindowDoes(); }, note ("focusCanvas"),
                          note ("markProjectModified"), note ("markProjectChanged"), note ("generateSongStructure"),
                          note ("closePerformanceView"), note ("togglePerformanceView"), note ("togglePlayback"), note ("panic"),
                          note ("undo"), note ("redo"), note ("saveProject") } };

    SongViewHostFixture() { host.setUp (menuItem); }

    /** Canvas mode shows the docked panels as they are toggled. */
    void layoutAsTheWindowDoes()
    {
        calls.add ("layout");
        // A false result means that the canvas shows, so the modulation panel returns to its
        // toggled state. With the view open the panel is left alone and stays covered.
        if (! host.layout (belowTitleRow()))
            modulationDock.showAsToggled();
    }
};

TEST_F (SongViewHostFixture, TheViewOpensInPlaceOfTheCanvasAndEscapeClosesIt)
{
    // Counted before opening, so that the check after Escape proves the view was taken out of the
    // window and not merely hidden.
    const int childrenBefore = window.getNumChildComponents();
    ASSERT_NE (menuItem, nullptr) << "the View menu item opens the view";
    menuItem();
    ASSERT_TRUE (host.isOpen());
    auto* view = host.getView();
    EXPECT_EQ (view->getParentComponent(), &window);
    EXPECT_TRUE (view->isVisible());
    EXPECT_EQ (view->getBounds(), belowTitleRow());
    EXPECT_FALSE (canvasArea.isVisible());
    EXPECT_FALSE (statusLabel.isVisible());
    EXPECT_FALSE (modulationPanel.isVisible()) << "the docked panels are covered too";
    EXPECT_EQ (calls, juce::StringArray ({ "closePerformanceView", "layout" })) << "one workspace in place of the canvas at a time";

    calls.clear();
    EXPECT_TRUE (host.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey), {}));
    EXPECT_FALSE (host.isOpen());
    EXPECT_EQ (window.getNumChildComponents(), childrenBefore) << "the view left the window";
    EXPECT_TRUE (canvasArea.isVisible());
    EXPECT_TRUE (statusLabel.isVisible());
    // The focus moves after the layout has run, when the canvas area is back in place.
    EXPECT_EQ (calls, juce::StringArray ({ "layout", "focusCanvas" }));
}

TEST_F (SongViewHostFixture, TheButtonsOpenAndCloseTheViewOnlyWhenTheyChangeSomething)
{
    // The click handlers are called directly. Both buttons ask for a fixed workspace and do not
    // toggle, so a click for the workspace already shown changes nothing.
    canvasButton.onClick();
    EXPECT_FALSE (host.isOpen()) << "the Canvas button leaves canvas mode as it is";
    songButton.onClick();
    EXPECT_TRUE (host.isOpen());
    auto* view = host.getView();
    songButton.onClick();
    EXPECT_EQ (host.getView(), view) << "the Song button keeps the open view";
    canvasButton.onClick();
    EXPECT_FALSE (host.isOpen());
}

TEST_F (SongViewHostFixture, TheKeysWhileTheViewIsOpenRunTheirCommands)
{
    host.toggle();
    struct Case { const char* command; const char* hook; bool staysOpen; };
    // The hook is the first call logged. togglePerformance leaves this view open because its hook
    // here merely notes its name. toggleArrangement closes the view, which logs layout first and
    // focusCanvas after it.
    for (const auto c : { Case { "playStop", "togglePlayback", true }, Case { "panic", "panic", true }, Case { "undo", "undo", true },
                          Case { "redo", "redo", true }, Case { "saveProject", "saveProject", true },
                          Case { "togglePerformance", "togglePerformanceView", true },
                          Case { "toggleArrangement", "layout", false } })
    {
        SCOPED_TRACE (c.command);
        if (! host.isOpen())
            host.toggle();
        calls.clear();
        EXPECT_TRUE (host.keyPressed (juce::KeyPress ('x'), c.command));
        ASSERT_FALSE (calls.isEmpty());
        EXPECT_EQ (calls[0], c.hook);
        EXPECT_EQ (host.isOpen(), c.staysOpen);
    }

    // The last case closed the view, so this toggle opens it again.
    host.toggle();
    // Starting from a hidden panel makes the command's effect visible: it closes the view and
    // switches the panel on, and the layout that follows shows it.
    modulationDock.setShown (false);
    EXPECT_TRUE (host.keyPressed (juce::KeyPress ('x'), "toggleModPanel"));
    EXPECT_FALSE (host.isOpen()) << "the modulation panel belongs to the canvas";
    EXPECT_TRUE (modulationDock.isShown());
    EXPECT_TRUE (modulationPanel.isVisible());

    host.toggle();
    calls.clear();
    // An unused key has to return false without calling a hook or closing the view, or the window
    // would not get to handle it.
    EXPECT_FALSE (host.keyPressed (juce::KeyPress ('x'), "addPattern")) << "other keys go to the window's commands";
    EXPECT_TRUE (calls.isEmpty());
    EXPECT_TRUE (host.isOpen());
}

TEST_F (SongViewHostFixture, ASongEditIsRecordedAsTheViewSaysAndAnUndoShowsTheProjectAgain)
{
    host.toggle();
    calls.clear();
    // True is recorded through markProjectModified and false through markProjectChanged, so the
    // view decides which kind of record an edit becomes.
    host.getView()->onModified (true);
    host.getView()->onModified (false);
    host.getView()->onGenerate();
    EXPECT_EQ (calls, juce::StringArray ({ "markProjectModified", "markProjectChanged", "generateSongStructure" }));

    auto* view = host.getView();
    host.showProject();
    EXPECT_EQ (host.getView(), view) << "the open view stays, showing the project again";
    // The view's own close request takes effect at once, with no message to pump.
    host.getView()->onClose();
    EXPECT_FALSE (host.isOpen());
    host.showProject();
    EXPECT_FALSE (host.isOpen()) << "a closed view is not opened by a load";
}

TEST_F (SongViewHostFixture, AnAutomationLaneRequestOpensTheClosedView)
{
    // A reference to the controller's callback, which the host has to have filled in during
    // setUp(). Taking it by reference calls the very function that the controller holds.
    auto& request = project->getSongController().onShowAutomationLane;
    ASSERT_NE (request, nullptr);
    // A default Uuid is a new random one, so it matches no lane in the project. The view opens all
    // the same, whether or not the lane is found.
    request (juce::Uuid());
    EXPECT_TRUE (host.isOpen());
    auto* view = host.getView();
    request (juce::Uuid());
    EXPECT_EQ (host.getView(), view) << "an open view stays open";
}

} // namespace
} // namespace orvel::test::songViewHostTest
