// "Generate Song Structure..." in the main window: the File menu item opens the dialog, and a
// generation is one undo step whether the Song took the result or refused it: Ctrl+Z gives back
// the scene slots, source states and arrangement, Ctrl+Shift+Z the generated ones.

#include "ui/main/MainWindowFixture.h"

#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "core/project/ProjectTestSupport.h"
#include "core/scenes/SceneManager.h"
#include "song/SongArrangement.h"
#include "song/controller/SongController.h"
#include "ui/main/commands/OrvelMenuModel.h"
#include "ui/song/structure/SongStructureDialog.h"
#include "ui/song/SongView.h"
#include "ui/song/SongViewImpl.h"

namespace orvel::test::mainComponentSongStructureTest
{
namespace
{

// Returns the first dialog whose name matches the title exactly, or null. JUCE owns the list of
// top-level windows, and the caller gets a plain pointer that is good for as long as the dialog
// stays open.
juce::DialogWindow* findDialog (const juce::String& title)
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* d = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i));
            d != nullptr && d->getName() == title)
            return d;
    return nullptr;
}

// Adds to the main window a project with four sources, each played by its own synth into the
// Mixer, plus one scene and one arrangement section. A generation therefore has both material to
// work with and earlier content that undo must give back.
struct SongStructureFromTheWindow : MainWindowFixture
{
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone. Without this check
        // the code below would go on and use a window that may not have been made.
        if (HasFatalFailure())
            return;
        auto& project = main->getProject();
        // The Mixer has to exist before the instruments are connected to it further down.
        main->ensureMixerNode();

        auto beat = std::make_unique<Rhythm>();
        beat->name = "Beat";
        for (int b = 0; b < 16; ++b)
            beat->setHit (0, b, 0.8f);
        auto* beatNode = project.addNode (std::move (beat));
        // A tune, a bass line and a pad: nothing is missing, so no chain is added.
        auto addPattern = [&project] (const juce::String& name, int lowest, int span, double duration)
        {
            auto pattern = std::make_unique<Pattern>();
            pattern->name = name;
            std::vector<PatternNote> notes;
            for (int i = 0; i < 8; ++i)
            {
                // Stepping by 7 within the span spreads the pitches without repeats. The tune,
                // from 64 with span 12, gets 64, 71, 66, 73, 68, 75, 70, 65. Notes start 2.0
                // apart, so a duration of 2.0 makes the pad continuous, while 0.5 leaves gaps of
                // 1.5 in the tune and the bass.
                PatternNote note;
                note.start = i * 2.0;
                note.duration = duration;
                note.pitch = lowest + (i * 7) % span;
                notes.push_back (note);
            }
            pattern->replaceNotes (std::move (notes));
            return project.addNode (std::move (pattern));
        };
        auto* tuneNode = addPattern ("Tune", 64, 12, 0.5);
        auto* bassNode = addPattern ("Bass", 33, 10, 0.5);
        auto* padNode = addPattern ("Pad", 55, 16, 2.0);

        // Counts up through the loop, so Beat, Tune, Bass and Pad reach the Mixer on ports 0, 1, 2
        // and 3.
        int port = 0;
        for (auto* source : { beatNode, tuneNode, bassNode, padNode })
        {
            auto* instrument = addInstrument (project, source->name + " Synth");
            connect (*source, 0, *instrument, 0);
            project.connectNodes (source, instrument, 0);
            connect (*instrument, 0, *main->getMixerNode(), port++);
            project.connectNodes (instrument, main->getMixerNode(), 0);
        }

        // The user's own scene and a short arrangement of their own, both to be given back.
        project.getSceneManager().saveScene (0, project);
        // The name is given after the scene is saved in slot 0. The undo test looks for "Mine"
        // there to see that the user's scene came back.
        project.getSceneManager().setSceneName (0, "Mine");
        SongArrangement::Section section;
        section.id = juce::Uuid();
        section.name = "Mine";
        // The section refers to its scene by slot number, so it relies on the scene saved in slot
        // 0 above.
        section.sceneIndex = 0;
        section.lengthBars = 3;
        project.getSongArrangement()->addSection (section);
        // Marks the finished setup as a change, so that the undo history has this state to go back
        // to; the undo test compares against exactly these trees.
        main->markProjectModified();
    }

    /** The parts of the project a generation writes, as saved trees. */
    juce::String writtenTrees()
    {
        auto& project = main->getProject();
        juce::String text;
        text << project.getSceneManager().toValueTree().toXmlString();
        text << project.getSongArrangement()->toValueTree().toXmlString();
        // The states are joined in the project's node order and compared as one string, so the
        // same nodes in a different order also count as a difference.
        for (const auto& node : project.getNodes())
            text << node->saveState().toXmlString();
        return text;
    }

    // Takes the path of a user's click: checks the item in the File menu, selects it, waits for
    // the dialog and returns its content. The result is null if the item is missing, disabled or
    // worded differently, if no dialog shows up in time, or if its content is of another type, so
    // callers assert on it first.
    SongStructureDialog* openFromFileMenu()
    {
        auto& menus = main->getMenuModel();
        const auto item = findMenuItem (menus.getMenuForIndex (0, "File"), OrvelMenuModel::songStructureId);
        if (! item.has_value() || ! item->enabled || item->text != "Generate Song Structure...")
            return nullptr;
        menus.menuItemSelected (OrvelMenuModel::songStructureId, 0);
        juce::DialogWindow* dialogWindow = nullptr;
        // The lambda stores what it finds in dialogWindow, which is why the pointer can be used
        // after the wait. The dialog's title says "Arrangement" where the menu item says
        // "Structure", so the two texts are not interchangeable.
        if (! pumpUntil ([&] { return (dialogWindow = findDialog ("Generate Song Arrangement")) != nullptr && dialogWindow->isShowing(); }))
            return nullptr;
        return dynamic_cast<SongStructureDialog*> (dialogWindow->getContentComponent());
    }
};
} // namespace

TEST_F (SongStructureFromTheWindow, TheFileMenuItemOpensTheDialog)
{
    auto* dialog = openFromFileMenu();
    ASSERT_NE (dialog, nullptr) << "File > Generate Song Structure... is live and opens the dialog";
    EXPECT_EQ (main->getNumTrackedReferences(), 1) << "the main window can close it";
    // The safe pointer turns null when the dialog is deleted, so the wait below can notice the
    // closing without touching the dead object through dialog.
    juce::Component::SafePointer<juce::Component> shown (dialog);
    ASSERT_TRUE (clickComponent (dialog->getCancelButton()));
    EXPECT_TRUE (pumpUntil ([&] { return shown == nullptr; }));
}

TEST_F (SongStructureFromTheWindow, OneUndoTakesBackAGenerationWhetherOrNotTheSongTookIt)
{
    // The accepted case runs first and the refused one second, on the same window. This works
    // because each pass ends by undoing its generation.
    for (const bool refused : { false, true })
    {
        SCOPED_TRACE (refused ? "conversion refused" : "converted");
        const auto before = writtenTrees();
        const auto nodesBefore = main->getProject().getNodes().size();
        // Read anew in each pass, so the check is relative: a history at index 2 has to be at 3
        // after the generation.
        const int steps = main->getUndoHistory().getCurrentIndex();

        auto* dialog = openFromFileMenu();
        ASSERT_NE (dialog, nullptr);
        juce::Component::SafePointer<juce::Component> shown (dialog);
        // A conversion that returns a text has refused the arrangement. Replacing it brings about
        // the refusal without having to build a song that is really too long.
        if (refused)
            dialog->setConversion ([] (OrvelProject&, const std::vector<song::ArrangementTransition>&) { return juce::String ("This arrangement is longer than a song can hold."); });
        dialog->getSeedField().setText (refused ? "77" : "76", false);
        ASSERT_TRUE (clickComponent (dialog->getGenerateButton()));

        // After a refusal the dialog stays open with the reason at the end of its messages, so it
        // is closed with Cancel. The checks below hold for both cases, which means that Cancel
        // does not take back the scenes and states already written.
        if (refused)
        {
            ASSERT_TRUE (pumpUntil ([&] { return dialog->getMessagesField().getText().isNotEmpty(); }));
            EXPECT_TRUE (dialog->getMessagesField().getText().endsWith ("This arrangement is longer than a song can hold."));
            ASSERT_TRUE (clickComponent (dialog->getCancelButton()));
        }
        ASSERT_TRUE (pumpUntil ([&] { return shown == nullptr; }));

        EXPECT_EQ (main->getUndoHistory().getCurrentIndex(), steps + 1) << "one undo step for the whole generation";
        EXPECT_EQ (main->getProject().getNodes().size(), nodesBefore) << "no element was missing";
        // Slots count from 0, so slot 5 is the sixth. The setup filled slot 0 alone, so a scene
        // here comes from the generation.
        EXPECT_TRUE (main->getProject().getSceneManager().hasScene (5)) << "six roles, six scenes";
        const auto after = writtenTrees();
        // If the generation had changed nothing, the comparison after undo would pass without
        // anything being undone, so the test stops here.
        ASSERT_NE (after, before);
        for (const auto& node : main->getProject().getNodes())
            EXPECT_NE (main->getCanvas()->findComponentForNode (node.get()), nullptr) << node->name << " is on the canvas";

        // The command modifier is Ctrl on Linux and Windows and Cmd on macOS, so the same key
        // press works on each of them.
        ASSERT_TRUE (pressKey (*main, juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)));
        EXPECT_EQ (writtenTrees(), before) << "Undo gives back the scenes, states, nodes and arrangement";
        EXPECT_EQ (main->getProject().getSceneManager().getScene (0).name, "Mine");
        EXPECT_EQ (main->getProject().getNodes().size(), nodesBefore);

        ASSERT_TRUE (pressKey (*main, juce::KeyPress ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0)));
        EXPECT_EQ (writtenTrees(), after) << "Redo brings the generation back";

        // The next case starts from the user's own project again.
        ASSERT_TRUE (pressKey (*main, juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)));
        // An assertion rather than an expectation, since the second pass would otherwise take
        // leftovers of the first for the user's own project.
        ASSERT_EQ (writtenTrees(), before);
    }
}

TEST_F (SongStructureFromTheWindow, TheSongViewShowsTheGeneratedSongReadyToPlay)
{
    auto* dialog = openFromFileMenu();
    ASSERT_NE (dialog, nullptr);
    juce::Component::SafePointer<juce::Component> shown (dialog);
    dialog->getSeedField().setText ("42", false);
    // With a synchronous notification the slider's listeners have run before Generate is clicked,
    // so the dialog knows the new duration by then.
    dialog->getDurationSlider().setValue (3.0, juce::sendNotificationSync);
    ASSERT_TRUE (clickComponent (dialog->getGenerateButton()));
    ASSERT_TRUE (pumpUntil ([&] { return shown == nullptr; })) << "the song was made";

    auto& controller = main->getProject().getSongController();
    ASSERT_TRUE (clickComponent (main->getSongViewButton()));
    // The view may not exist until the button has been handled, so the pointer is tested before it
    // is asked whether it is showing.
    ASSERT_TRUE (pumpUntil ([this] { return main->getSongView() != nullptr && main->getSongView()->isShowing(); }));
    // Both conditions are needed: an idle controller may not have begun its work, and the status
    // text shows that it ended with a playable song. On failure the last status is printed.
    ASSERT_TRUE (pumpUntil ([&] { return ! controller.isBusy() && controller.getStatusText() == "Song ready"; }))
        << controller.getStatusText();
    main->getSongView()->getImpl().refreshAll();
    // The condition pumps messages and then returns true, so this is one round to let the refresh
    // reach the screen, not a wait for some state.
    ASSERT_TRUE (pumpUntil ([&] { pumpUiMessages (20); return true; }));

    const auto& document = controller.getDocument();
    // The exact count belongs to seed 42 and duration 3.0 set above; changing either may change
    // the number of sections.
    EXPECT_EQ (document.sections.size(), 10u);
    EXPECT_FALSE (document.automationLanes.empty()) << "the fades are lanes of the song";
    for (const auto& clip : document.clips)
        EXPECT_EQ (clip.status, song::SongClip::Status::Ready) << clip.name << ": " << clip.diagnostic;
    saveScreenshot (*main, "generated-song");
}

} // namespace orvel::test::mainComponentSongStructureTest
