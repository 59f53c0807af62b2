// The mastering editor inside the docked mixer of the main window: the "Mastering" button shows it
// in the mixer's bounds and its back button returns to the strips; a load and File > New while it
// shows leave the panel bound to the new project's chain; hiding the mixer stops metering and any
// audition, while a running analysis is still collected; a committed mastering edit is one undo
// step, and Ctrl+Z over a take selection cancels the analysis started on it.

#include "ui/main/MainWindowFixture.h"

#include "mastering/offline/OfflineTestFiles.h"

#include "base/AppFolders.h"
#include "base/Logger.h"
#include "mastering/MasteringChainPlugin.h"
#include "mastering/MasteringSession.h"
#include "mastering/controller/MasteringController.h"
#include "mastering/editor/MasteringEditor.h"
#include "mastering/editor/MasteringEditorImpl.h"
#include "ui/mixer/MixerPanel.h"

namespace orvel::test::mixerMasteringWindowTest
{

using mastering::PreviewMode;

namespace
{
// Works the real main window with clicks and key presses, then reads the outcome from the
// mastering panel, its controller, the project's chain and the log. The helpers build on each
// other: showMastering hands out the panel, frame steps it by hand, storeTakes puts recorded takes
// into the project, and rowControl with clickInColumn reaches controls in the scrolling column. A
// test may keep the panel reference across a load or an undo, but has to ask the project for its
// chain again after either.
struct MixerMastering : MainWindowFixture
{
    MixerPanel& panel() { return *main->getMixerPanel(); }

    /** Docks the mixer and opens the mastering editor with its button. */
    MasteringChainPanel& showMastering()
    {
        // The toggle flips the state, so calling it on a mixer that is already open would hide it.
        // The guard lets a test call this helper more than once.
        if (! panel().isVisible())
            main->toggleMixerPanel();
        // The ASSERT macros return void, which a function returning a reference cannot do, hence
        // EXPECT here and in writeTake. A failed check is recorded and the helper still runs on.
        EXPECT_TRUE (panel().isShowing());
        EXPECT_TRUE (clickComponent (panel().getMasteringButton()));
        EXPECT_TRUE (panel().isMasteringVisible());
        return *panel().getMasteringPanel();
    }

    /** One frame of the panel as the clock delivers it. */
    static void frame (MasteringChainPanel& mastering) { mastering.uiFrame(); }

    /** A sine take in the mastering work folder's "Takes", where the panel's controller works. */
    static mastering::MasteringTake writeTake (const juce::String& name, double seconds)
    {
        const auto folder = mastering::takesFolder (mastering::masteringWorkFolder (getApplicationDataFolder()));
        folder.createDirectory();
        const auto file = folder.getChildFile (name + ".wav");
        EXPECT_TRUE (mastering::test::writeWav (file, mastering::test::fadedSine (2, 48000.0, 440.0, -18.0, seconds), 48000.0, 24));
        mastering::MasteringTake take;
        // The probe answers with an error text, so an empty one means success. It also fills in
        // the take that storeTakes later puts into the session.
        EXPECT_TRUE (mastering::probeTakeFile (file, take).isEmpty());
        return take;
    }

    /** Puts takes into the project's mastering session and records the project as an undo step,
        as an import does. */
    void storeTakes (MasteringChainPlugin& chain, const std::vector<mastering::MasteringTake>& takes, int selected)
    {
        // The selection is an index into the takes, 0 being the first. The session must be set
        // before the project is recorded, or the undo step would lack the takes that Ctrl+Z has to
        // bring back.
        chain.setSessionState (mastering::sessionToValueTree ({ takes, {}, selected, -1 }));
        main->markProjectModified();
    }

    /** The control of the editor's column whose caption or button text reads the text. */
    static juce::Component* rowControl (MasteringChainPanel& mastering, const juce::String& text)
    {
        // Captioned rows are matched by their label, rows without one by the text of their button.
        // With no match the result is null, so callers check it or hand it to clickInColumn. The
        // rows own the controls: look one up again after an undo or a tab change instead of
        // keeping the pointer.
        for (const auto& row : mastering.getEditor().implementation().deck.getRows())
        {
            if (row->label != nullptr && row->label->getText() == text)
                return row->control.get();
            if (auto* b = dynamic_cast<juce::Button*> (row->control.get()); b != nullptr && b->getButtonText() == text)
                return b;
        }
        return nullptr;
    }

    /** Scrolls the editor's column to a control and clicks it. */
    static bool clickInColumn (MasteringChainPanel& mastering, juce::Component* control)
    {
        // Accepting null lets a test pass rowControl's result straight in, so a missing row shows
        // up as a failed click.
        if (control == nullptr)
            return false;
        auto& impl = mastering.getEditor().implementation();
        // The control's top left corner is converted to the column's coordinates, which also works
        // for a nested control, and its y becomes the scroll offset. Without this a control
        // further down would lie outside the visible part.
        impl.deckViewport.setViewPosition (0, impl.deck.getLocalPoint (control, juce::Point<int>()).y);
        return clickComponent (*control);
    }

    /** How many lines of the program's log contain the text. */
    static int logLinesWith (const juce::String& text)
    {
        auto& logger = Logger::instance();
        // The count is taken from the file, so lines the logger still holds have to be written out
        // first.
        logger.flush();
        juce::StringArray lines;
        lines.addLines (logger.getLogFile().loadFileAsString());
        int n = 0;
        for (const auto& line : lines)
            n += line.contains (text) ? 1 : 0;
        return n;
    }
};
} // namespace

TEST_F (MixerMastering, TheMasteringButtonShowsTheEditorInTheMixersBoundsAndItsBackButtonReturns)
{
    auto& mastering = showMastering();
    EXPECT_TRUE (mastering.isShowing());
    // Each layer is compared with the local bounds of the one around it: the panel fills the mixer
    // and the editor fills the panel.
    EXPECT_EQ (mastering.getBounds(), panel().getLocalBounds());
    EXPECT_EQ (mastering.getEditor().getBounds(), mastering.getLocalBounds());
    EXPECT_FALSE (panel().getViewport().isVisible());
    EXPECT_EQ (mastering.getPlugin(), main->getProject().getMasteringChainPlugin());
    EXPECT_TRUE (mastering.isTakingFrames());

    frame (mastering);
    auto& back = mastering.getEditor().implementation().openButton;
    ASSERT_TRUE (back.isShowing());
    // Only the end of the text is compared, which leaves room for something in front of the
    // caption.
    EXPECT_TRUE (back.getButtonText().endsWith ("Back to Mixer"));
    ASSERT_TRUE (clickComponent (back));
    EXPECT_FALSE (panel().isMasteringVisible());
    EXPECT_FALSE (mastering.isVisible());
    EXPECT_FALSE (mastering.isTakingFrames()) << "a hidden editor costs no frames";
    EXPECT_TRUE (panel().getViewport().isShowing());
    EXPECT_TRUE (panel().getMasteringButton().isShowing());
}

TEST_F (MixerMastering, ALoadAndANewProjectWhileTheEditorShowsRebindTheNewChain)
{
    auto& mastering = showMastering();
    frame (mastering);
    const auto file = files.get().getChildFile ("mastered.ovi");
    ASSERT_TRUE (main->saveProjectTo (file));

    // A loaded project brings its master track and chain; a new one gets them when the mastering
    // controls are shown again.
    struct Road
    {
        const char* what;
        std::function<void()> go;
        bool chainAtOnce;
    };
    // The roads run in this order on one window, so File > New starts from the project that was
    // just loaded.
    const Road roads[] = {
        { "loading a file", [&] { ASSERT_TRUE (main->loadProject (file)); }, true },
        { "File > New", [&] { main->newProject(); }, false },
    };
    for (const auto& road : roads)
    {
        SCOPED_TRACE (road.what);
        if (! panel().isMasteringVisible())
            showMastering();
        frame (mastering);
        // This reference keeps the old chain alive after its project is gone. That makes its count
        // readable, with 1 meaning that only the test still holds it, and it keeps the new chain
        // from being given the same address, which would spoil the comparison of the two pointers
        // below.
        juce::ReferenceCountedObjectPtr<MasteringChainPlugin> oldChain (mastering.getPlugin());
        ASSERT_NE (oldChain, nullptr);
        road.go();
        EXPECT_EQ (panel().getMasteringPanel(), &mastering) << "the panel is kept";
        EXPECT_EQ (oldChain->getReferenceCount(), 1) << "neither the panel nor its callbacks hold the old chain";
        auto* chain = main->getProject().getMasteringChainPlugin();
        EXPECT_EQ (chain != nullptr, road.chainAtOnce);
        EXPECT_EQ (mastering.getPlugin(), chain) << "bound to the new project's chain, if it has one yet";
        // After File > New there is no chain, and the controller has to report a disconnected
        // engine instead of keeping its earlier answer.
        mastering.getController().update();
        EXPECT_EQ (mastering.getController().view().engineConnected, road.chainAtOnce);
        // On the File > New road these frames run with no chain at all, which the panel has to
        // cope with.
        for (int i = 0; i < 3; ++i)
            frame (mastering);

        showMastering();
        chain = main->getProject().getMasteringChainPlugin();
        ASSERT_NE (chain, nullptr);
        EXPECT_NE (chain, oldChain.get()) << "the old chain went with the old edit";
        EXPECT_EQ (mastering.getPlugin(), chain);
        // With the count at 1 this destroys the old chain, so the last frame and update run when
        // it is really gone.
        oldChain = nullptr;
        frame (mastering);
        mastering.getController().update();
        EXPECT_TRUE (mastering.getController().view().engineConnected);
    }
}

TEST_F (MixerMastering, HidingTheMixerStopsMeteringAndAnyPreview)
{
    auto& mastering = showMastering();
    auto* chain = main->getProject().getMasteringChainPlugin();
    ASSERT_NE (chain, nullptr);
    auto settings = chain->getState();
    settings.globalBypassed = false;
    chain->setState (settings);
    frame (mastering);
    mastering.getController().setMeteringActive (true);
    // Metering and the preview are both switched on before the mixer is hidden. Otherwise the
    // checks below could pass on values that were off all along.
    ASSERT_TRUE (chain->getVisualTap().isEnabled());
    chain->getPreviewPlayer().setMode (PreviewMode::second, true);

    main->toggleMixerPanel();
    ASSERT_FALSE (panel().isShowing());
    EXPECT_FALSE (chain->getVisualTap().isEnabled());
    EXPECT_EQ (chain->getPreviewPlayer().getMode(), PreviewMode::off);
    EXPECT_FALSE (mastering.isTakingFrames());
}

TEST_F (MixerMastering, ACommittedMasteringEditIsOneUndoStep)
{
    auto& mastering = showMastering();
    frame (mastering);
    auto* chain = main->getProject().getMasteringChainPlugin();
    ASSERT_NE (chain, nullptr);
    const auto setCeiling = [&mastering] (float db, bool commit)
    { mastering.getController().editLiveState ([db] (mastering::MasteringState& s) { s.maximizer.ceiling = db; }, commit); };
    // Sets the value that undo has to return to. The ceiling then goes to -5 without a commit and
    // to -6 with one, so a single undo must give -4: the -5 was never recorded.
    setCeiling (-4.0f, true);
    const int steps = snapshots();
    setCeiling (-5.0f, false);
    EXPECT_EQ (snapshots(), steps) << "an intermediate value records nothing";
    setCeiling (-6.0f, true);
    EXPECT_EQ (snapshots(), steps + 1);

    main->undo();
    // Undo restores the project and may put another chain in place, so the pointer taken above is
    // not used again.
    ASSERT_NE (main->getProject().getMasteringChainPlugin(), nullptr);
    EXPECT_FLOAT_EQ (main->getProject().getMasteringChainPlugin()->getState().maximizer.ceiling, -4.0f);
}

TEST_F (MixerMastering, AnAnalysisThatFinishesWhileTheMixerIsHiddenIsCollected)
{
    auto& mastering = showMastering();
    auto* chain = main->getProject().getMasteringChainPlugin();
    ASSERT_NE (chain, nullptr);
    storeTakes (*chain, { writeTake ("Song", 3.0) }, 0);
    frame (mastering);
    auto& controller = mastering.getController();
    // The frame above let the controller pick up the stored session. Without a selected take there
    // would be nothing to analyse.
    ASSERT_EQ (controller.view().selectedTake, 0);

    controller.analyzeTake();
    ASSERT_TRUE (controller.view().jobRunning);
    main->toggleMixerPanel();
    ASSERT_FALSE (mastering.isShowing());
    EXPECT_TRUE (mastering.isTakingFrames()) << "frames go on while the job runs";
    EXPECT_FALSE (chain->getVisualTap().isEnabled()) << "but no metering";

    // No frame is sent by hand from here on. Only the panel's own clock, running while messages
    // are pumped, can collect the result, so this fails if hiding the mixer stops the clock too
    // early.
    ASSERT_TRUE (pumpUntil ([&] { return ! controller.view().jobRunning; })) << "the frame clock collects the job";
    EXPECT_TRUE (controller.view().analysisReport.isNotEmpty());
    EXPECT_FALSE (mastering.isTakingFrames()) << "no frames once it is collected";
    EXPECT_FALSE (chain->getVisualTap().isEnabled());
}

TEST_F (MixerMastering, CtrlZOverATakeSelectionCancelsItsAnalysisAndBringsBackTheFirstTake)
{
    auto& mastering = showMastering();
    auto* chain = main->getProject().getMasteringChainPlugin();
    ASSERT_NE (chain, nullptr);
    // Take B lasts 30 seconds so that its analysis is still running when Ctrl+Z arrives.
    storeTakes (*chain, { writeTake ("Take A", 3.0), writeTake ("Take B", 30.0) }, 0);
    frame (mastering);
    auto& impl = mastering.getEditor().implementation();
    ASSERT_TRUE (clickComponent (impl.tabButtons[1]));
    frame (mastering);
    ASSERT_EQ (impl.currentTab, 1);
    auto& controller = mastering.getController();
    ASSERT_EQ (controller.view().takes.size(), 2u);
    ASSERT_EQ (controller.view().selectedTake, 0);

    // Take B chosen in the take list, as its menu does: one undo step.
    auto* takeList = dynamic_cast<juce::ComboBox*> (rowControl (mastering, "Captured performance"));
    ASSERT_NE (takeList, nullptr);
    const int steps = snapshots();
    // The synchronous notification runs the list's change handler inside this call, so the
    // selection and the undo step can be checked on the next lines.
    takeList->setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (controller.view().selectedTake, 1);
    EXPECT_EQ (snapshots(), steps + 1) << "one undo step per take selection";
    frame (mastering);

    const juce::String cancelled = "Mastering job 2 cancelled, result dropped: Cancelled.";
    const juce::String restored = "Mastering takes and references restored from project state.";
    // The log may already hold such lines from earlier runs, so the test looks for an increase of
    // exactly one.
    const int cancelledBefore = logLinesWith (cancelled);
    ASSERT_TRUE (clickInColumn (mastering, rowControl (mastering, "Analyze entire take")));
    ASSERT_TRUE (controller.view().jobRunning);

    // The command modifier is Ctrl on Windows and Linux and Cmd on macOS. The key goes to the main
    // window, not to the editor.
    ASSERT_TRUE (pressKey (*main, juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)));
    auto* restoredChain = main->getProject().getMasteringChainPlugin();
    ASSERT_NE (restoredChain, nullptr);
    EXPECT_EQ (mastering.getPlugin(), restoredChain) << "the panel is bound to the restored chain";
    EXPECT_EQ (controller.view().selectedTake, 0) << "take A is selected again";
    EXPECT_EQ (controller.view().statusText, restored);

    // The analysis of take B stops part-way, and nothing of it is applied.
    ASSERT_TRUE (pumpUntil ([&] { return ! controller.view().jobRunning; }));
    EXPECT_EQ (logLinesWith (cancelled), cancelledBefore + 1) << "the job saw the cancel and ended early";
    EXPECT_TRUE (controller.view().analysisReport.isEmpty());
    // Checked a second time because the job ended in between: a cancelled job must not replace the
    // status text that the undo left.
    EXPECT_EQ (controller.view().statusText, restored);

    showMastering();
    frame (mastering);
    // The undo may or may not leave the take tab open, so the tab is clicked only when another one
    // shows.
    if (impl.currentTab != 1)
    {
        ASSERT_TRUE (clickComponent (impl.tabButtons[1]));
        frame (mastering);
    }
    // Looked up afresh, since the row found before the undo may have been replaced.
    takeList = dynamic_cast<juce::ComboBox*> (rowControl (mastering, "Captured performance"));
    ASSERT_NE (takeList, nullptr);
    EXPECT_EQ (takeList->getSelectedItemIndex(), 0);
    EXPECT_EQ (impl.statusLabel.getText(), restored);
    EXPECT_TRUE (controller.view().analysisReport.isEmpty());
    auto* analyze = rowControl (mastering, "Analyze entire take");
    ASSERT_NE (analyze, nullptr);
    EXPECT_TRUE (analyze->isEnabled());
}

} // namespace orvel::test::mixerMasteringWindowTest
