// Files dropped on the canvas of a real window under Xvfb (through the window's peer, as the
// system's drag and drop delivers them), the project's cannot-play report, and the screenshot of
// the window with its View menu open.

#include "TestSupport.h"
#include "composition/midi/MidiFileWriting.h"
#include "composition/midi/MidiImporter.h"
#include "composition/sources/Pattern.h"
#include "core/host/HostTestSupport.h"
#include "core/project/OrvelProject.h"
#include "engine/EngineTestSupport.h"
#include "support/SyntheticInput.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/dialogs/FileDialogs.h"
#include "ui/framework/Announce.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/main/MainComponent.h"

#include <gtest/gtest.h>

namespace orvel::test::mainComponentDropsTest
{

// Puts a MainComponent into a native window in a private home. The system's message boxes are
// replaced by entries in alerts, so a test can read which title and text a failure produced
// without anyone having to close a dialog.
struct WindowFixture : public ::testing::Test
{
    ScopedHome home;
    TempFolder runtime;
    // Members are built in the order they are declared, so runtime has to stand above this line:
    // its path is read here.
    ScopedEnv runtimeDir { "XDG_RUNTIME_DIR", runtime.get().getFullPathName() };
    TempFolder files;
    // Declared before main and window, and made the global default in SetUp, so it has to outlive
    // both components that draw with it.
    OrvelLookAndFeel lookAndFeel;
    std::unique_ptr<MainComponent> main;
    std::unique_ptr<juce::DocumentWindow> window;
    // Title and message of each alert, in the order they were shown.
    std::vector<std::pair<juce::String, juce::String>> alerts;

    void SetUp() override
    {
        // A fatal failure here skips the test body, but TearDown still runs, with main and window
        // empty; that is why TearDown checks the window before using it.
        ASSERT_TRUE (displayAvailable());
        tolerateXErrors();
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        // The lambda holds this fixture's address, so TearDown has to take it out again before the
        // fixture goes.
        dialogs::setAlertShower ([this] (const juce::String& title, const juce::String& message) { alerts.emplace_back (title, message); });
        main = std::make_unique<MainComponent> (std::make_unique<engine::test::TestEngineBehaviour>());
        main->setSize (1600, 1000);
        window = std::make_unique<juce::DocumentWindow> ("", juce::Colours::black, juce::DocumentWindow::allButtons, true);
        window->setUsingNativeTitleBar (true);
        // The window only refers to the component; main stays the owner. This fixes the order of
        // the teardown: detach the content, delete the window, then delete main.
        window->setContentNonOwned (main.get(), true);
        window->setTopLeftPosition (0, 0);
        window->setVisible (true);
        pumpUiMessages (100);
    }

    void TearDown() override
    {
        // An open menu calls back into the menu bar as it closes: it goes before the window.
        juce::PopupMenu::dismissAllActiveMenus();
        // Lets the dismissal reach the menu bar while the window still exists.
        pumpUiMessages (50);
        if (window != nullptr)
            window->clearContentComponent();
        // The default look is cleared last, after the components that use it are gone.
        window.reset();
        main.reset();
        dialogs::setAlertShower ({});
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    /** Drops files at a point of the canvas through the window's peer. */
    void dropOnCanvas (const juce::StringArray& paths, juce::Point<int> canvasLocal)
    {
        auto* peer = window->getPeer();
        ASSERT_NE (peer, nullptr);
        // The peer expects positions relative to itself, so the point goes from the canvas to the
        // screen and from there into the peer's space.
        const auto at = peer->globalToLocal (main->getCanvas()->localPointToGlobal (canvasLocal).toFloat()).roundToInt();
        const juce::ComponentPeer::DragInfo info { paths, {}, at };
        // The hover comes before the drop, as in a real drag. JUCE hands the dropped files over in
        // a posted message, so the result can only be checked after the pump below.
        peer->handleDragMove (info);
        EXPECT_TRUE (peer->handleDragDrop (info));
        pumpUiMessages (50);
    }

    // Tests compare this count before and after an action: a difference of 1 is one undo step, a
    // difference of 0 means nothing was recorded.
    int snapshots() const { return main->getUndoHistory().getNumSnapshots(); }
};

TEST_F (WindowFixture, AMidiFileDroppedOnTheEmptyCanvasBecomesAPattern)
{
    const auto file = files / "Bass Line.mid";
    // The first track carries only a tempo and the second two note-on and note-off pairs, on 40
    // and 43. Those pairs are the 2 notes expected in the Pattern.
    ASSERT_TRUE (writeMidiFile (file, 1, 480, { { tempoAt (0, 90) }, { noteOnAt (0, 1, 40, 100), noteOffAt (480, 1, 40), noteOnAt (960, 1, 43, 90), noteOffAt (1440, 1, 43) } }));
    const auto nodesBefore = main->getProject().getNodes().size();
    const int before = snapshots();
    const juce::Point<int> spot (80, 90);
    // The node's position is kept in canvas coordinates, while the drop is given in view
    // coordinates. The conversion is done before the drop, so that a view moved by the import
    // could not shift the expected place.
    const auto expectedAt = main->getCanvas()->viewToCanvas (spot.toFloat());

    dropOnCanvas ({ file.getFullPathName() }, spot);

    // Fatal on failure, because the lines below take the last node of the list to be the imported
    // one.
    ASSERT_EQ (main->getProject().getNodes().size(), nodesBefore + 1);
    auto* pattern = dynamic_cast<Pattern*> (main->getProject().getNodes().back().get());
    ASSERT_NE (pattern, nullptr);
    EXPECT_EQ (pattern->name, "Bass Line");
    EXPECT_NEAR (pattern->posX, expectedAt.x, 0.5f);
    EXPECT_NEAR (pattern->posY, expectedAt.y, 0.5f);
    EXPECT_EQ (pattern->copyNotes (0).size(), 2u);
    EXPECT_NE (main->getCanvas()->findComponentForNode (pattern), nullptr);
    EXPECT_EQ (snapshots(), before + 1);
    EXPECT_EQ (main->getStatusText(), "Imported: Bass Line");
    EXPECT_TRUE (alerts.empty());

    main->undo();
    EXPECT_EQ (main->getProject().getNodes().size(), nodesBefore) << "one undo step takes it away";
}

TEST_F (WindowFixture, AFileThatIsNoMidiFileIsRefusedWithTheReason)
{
    const auto text = files / "notes.txt";
    ASSERT_TRUE (text.replaceWithText ("C D E F G"));
    const auto disguised = files / "riff.mid";
    ASSERT_TRUE (disguised.replaceWithText ("not really MIDI"));
    // A folder whose name ends in .mid: the name alone looks importable, but there is no file
    // content to read.
    const auto folder = files / "clips.mid";
    ASSERT_TRUE (folder.createDirectory());
    const auto nodesBefore = main->getProject().getNodes().size();
    const int before = snapshots();

    // The text file does not go through dropOnCanvas, because that helper expects the peer to
    // accept the drop. Here the refusal has to come from the import itself.
    main->importDroppedMidiFile (text, { 100.0f, 100.0f });   // what the canvas's MIDI drop callback runs
    EXPECT_EQ (main->getStatusText(), "Failed to import MIDI: notes.txt");
    dropOnCanvas ({ disguised.getFullPathName() }, { 80, 90 });
    EXPECT_EQ (main->getStatusText(), "Failed to import MIDI: riff.mid");
    dropOnCanvas ({ folder.getFullPathName() }, { 80, 90 });
    EXPECT_EQ (main->getStatusText(), "Failed to import MIDI: clips.mid");

    // Each refusal adds exactly one alert, so the index follows the order of the attempts, while
    // the status line shows just the latest. The nodes and the snapshots stay as they were.
    ASSERT_EQ (alerts.size(), 3u);
    EXPECT_EQ (alerts[0].first, "Couldn't import notes.txt");
    EXPECT_EQ (alerts[1].first, "Couldn't import riff.mid");
    for (const auto& alert : alerts)
        EXPECT_EQ (alert.second, "It isn't a Standard MIDI File Orvel can read, or it has no notes in it.");
    EXPECT_EQ (main->getProject().getNodes().size(), nodesBefore);
    EXPECT_EQ (snapshots(), before);
}

TEST_F (WindowFixture, ACannotPlayReportArrivesLaterAndOnlyWhileTheWindowExists)
{
    std::vector<std::pair<juce::String, juce::AccessibilityHandler::AnnouncementPriority>> heard;
    setAnnouncementObserver ([&heard] (const juce::String& text, juce::AccessibilityHandler::AnnouncementPriority priority)
                             { heard.emplace_back (text, priority); });
    // The observer writes into a local vector, so it is removed on every way out of the test, a
    // failed ASSERT included.
    const juce::ScopeGuard stopListening { [] { setAnnouncementObserver ({}); } };

    auto report = main->getProject().onPlaybackMessage;
    ASSERT_TRUE (report != nullptr);
    main->setStatusText ("before");
    report ("The Song has no parts.");
    EXPECT_EQ (main->getStatusText(), "before") << "posted, not set at once";
    pumpUiMessages (30);
    // The project supplies the middle sentence; the window puts the opening and the hint about Arr
    // around it. The same text goes to the status line and to the screen reader.
    const juce::String expected = "Nothing to play. The Song has no parts. Or turn Arr off to play the canvas.";
    EXPECT_EQ (main->getStatusText(), expected);
    ASSERT_EQ (heard.size(), 1u);
    EXPECT_EQ (heard[0].first, expected);
    EXPECT_EQ (heard[0].second, juce::AccessibilityHandler::AnnouncementPriority::high);

    // This report is posted while main is alive, and main is deleted before the loop runs again,
    // so the call is still waiting when its target goes.
    report ("Late.");
    window->clearContentComponent();
    main.reset();
    pumpUiMessages (30);   // the posted call finds no component
    EXPECT_EQ (heard.size(), 1u) << "nothing is said once the window is gone";
}

TEST_F (WindowFixture, ScreenshotWithTheViewMenuOpen)
{
    // The menu follows the display's pointer, which goes out of the way first. Other programs'
    // windows on a shared display can take the focus, and a menu closes as soon as its program
    // loses it, so the menu is drawn into the screenshot the moment it is seen open; a menu
    // closed before that is opened again.
    auto image = main->createComponentSnapshot (main->getLocalBounds(), true, 1.0f);
    bool captured = false;
    // Bounded so that a display that keeps taking the focus ends in a failure, not a hang: 10
    // openings with up to 100 looks each, 1000 looks at most. The captured flag ends all the loops
    // at once.
    for (int attempt = 0; attempt < 10 && ! captured; ++attempt)
    {
        const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds (true);
        // The bottom right corner lies just outside the area, so one pixel is taken off each way:
        // 1920 by 1080 at the origin gives (1919, 1079).
        juce::Desktop::setMousePosition (screen.getBottomRight() - juce::Point<int> (1, 1));
        window->toFront (true);
        main->getMenuBar().showMenu (2);
        for (int wait = 0; wait < 100 && ! captured; ++wait)
        {
            pumpUiMessages (5);
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents() && ! captured; ++i)
            {
                auto* menuWindow = desktop.getComponent (i);
                // An open popup menu is a visible modal window on the desktop. The false argument
                // accepts it even when another modal component is in front of it.
                if (menuWindow == window.get() || ! menuWindow->isVisible() || ! menuWindow->isCurrentlyModal (false))
                    continue;
                EXPECT_GT (menuWindow->getHeight(), 220) << "the View menu's fifteen rows";
                // Taken again so the window is drawn as it is with the menu open; the snapshot
                // made before the loop is only a starting value.
                image = main->createComponentSnapshot (main->getLocalBounds(), true, 1.0f);
                juce::Graphics g (image);
                // The menu is a desktop window of its own and so is missing from main's snapshot.
                // Its screen position is converted to main's coordinates to paint it where the
                // user would see it.
                const auto offset = main->getLocalPoint (nullptr, menuWindow->getScreenPosition());
                g.drawImageAt (menuWindow->createComponentSnapshot (menuWindow->getLocalBounds(), true, 1.0f), offset.x, offset.y);
                captured = true;
            }
        }
        // Runs after a capture as well as after a miss, so each attempt starts, and the test ends,
        // with no menu open.
        juce::PopupMenu::dismissAllActiveMenus();
        pumpUiMessages (50);
    }
    ASSERT_TRUE (captured) << "the View menu did not stay open";
    EXPECT_EQ (image.getWidth(), 1600);
    EXPECT_EQ (image.getHeight(), 1000);
    juce::FileOutputStream out (screenshotFolder().getChildFile ("menus.png"));
    ASSERT_TRUE (out.openedOk());
    // A JUCE file stream opens an existing file at its end. Going back to 0 and cutting there
    // keeps an older screenshot from staying in front of the new one.
    out.setPosition (0);
    out.truncate();
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

} // namespace orvel::test::mainComponentDropsTest
