// The Takes tab on the real chain plug-in: which rows are usable with no engine, idle, during a job
// and in deep mode; importing through the open dialog and the answers that must import nothing;
// and an undo of a take selection that crosses a running analysis.

#include "mastering/editor/MasteringSessionViewsSupport.h"

#include <sys/stat.h>

namespace orvel::mastering::test
{
namespace
{

const char* const takesActions[] = { "Capture performance", "Stop capture", "Import audio", "Analyze entire take",
                                     "Suggest three masters", "Review proposal visually" };

struct MasteringEditorTakes : MasteringSessionViews
{
    /** Two takes in the project's session, the first selected, and the editor on the Takes tab. */
    void twoTakes()
    {
        takeA = host.writeTake ("Take A", 3.0, 48000.0, -18.0);
        takeB = host.writeTake ("Take B", 3.0, 44100.0, -24.0);
        host.storeSession ({ takeA, takeB }, {}, 0);
        chain->setSessionState (host.session);
        reconnect();
        tick();
        openTab (1);
    }

    /** Connects as the mixer panel does; with keepHistory every committed change is an undo step
        holding the session tree, as the main window's snapshots are. */
    void reconnect()
    {
        controller->connect (panelCallbacks (*chain, host.workFolder, [this] (bool commit)
        {
            changes.push_back (commit);
            if (commit && keepHistory)
                history.push_back (chain->getSessionState());
        }));
    }

    MasteringTake takeA, takeB;
    bool keepHistory = false;
    std::vector<juce::ValueTree> history;
};

TEST_F (MasteringEditorTakes, RowsFollowTheEngineTheJobAndDeepMode)
{
    makeEditor (1000, 700);
    twoTakes();

    // Idle with a take: everything but stopping a capture; "Current chain" leads the settings.
    for (const char* action : takesActions)
        EXPECT_EQ (enabled (action), juce::String (action) != "Stop capture" && juce::String (action) != "Review proposal visually")
            << action;
    EXPECT_EQ (itemsOf ("Captured performance"), (juce::StringArray { "Take A", "Take B" }));
    EXPECT_EQ (combo ("Captured performance")->getSelectedItemIndex(), 0);
    ASSERT_NE (strip ("Master settings"), nullptr);
    EXPECT_EQ (strip ("Master settings")->getItems(), juce::StringArray { "Current chain" });
    EXPECT_FALSE (has ("Capture for Deep Analysis"));

    // A job: all but the report.
    ASSERT_TRUE (click ("Analyze entire take"));
    refreshEditorOnly();
    ASSERT_TRUE (controller->view().jobRunning);
    for (const char* action : takesActions)
        EXPECT_FALSE (enabled (action)) << action << " during a job";
    EXPECT_FALSE (enabled ("Captured performance"));
    EXPECT_FALSE (enabled ("Master settings"));
    EXPECT_TRUE (enabled ("Analysis"));
    ASSERT_TRUE (finishJob (*controller));
    tick();
    EXPECT_TRUE (controller->view().analysisReport.isNotEmpty());
    EXPECT_EQ (dynamic_cast<juce::TextEditor*> (control ("Analysis"))->getText(), controller->view().analysisReport);
    EXPECT_EQ (rowOf ("Analysis")->height, 220);

    // Deep mode: the deep wording, a taller note, no separate proposal action, and the analysis
    // action builds the proposals.
    ASSERT_TRUE (orvel::test::clickComponent (impl().deepMasteringButton));
    tick();
    ASSERT_TRUE (impl().deepAnalysisMode);
    ASSERT_TRUE (finishJob (*controller)) << "Deep Mastering with a take selected builds proposals at once";
    tick();
    EXPECT_TRUE (has ("Deep Mastering: capture and analyze"));
    EXPECT_TRUE (has ("Capture for Deep Analysis"));
    EXPECT_TRUE (has ("Finish capture and analyze"));
    EXPECT_TRUE (has ("Analyze selected take"));
    EXPECT_FALSE (has ("Suggest three masters"));
    EXPECT_FALSE (has ("Analyze entire take"));
    const auto& note = *impl().deck.getRows()[1];
    EXPECT_EQ (note.height, 64);
    EXPECT_TRUE (dynamic_cast<juce::Label*> (note.control.get())->getText().startsWith ("DEEP MASTERING | Whole-take analysis and proposals\n"));
    EXPECT_EQ (strip ("Master settings")->getItems().size(), 4);
    EXPECT_TRUE (enabled ("Review proposal visually"));

    controller->selectCandidate (-1);
    tick();
    ASSERT_TRUE (click ("Analyze selected take"));
    tick();
    EXPECT_TRUE (controller->view().jobRunning);
    ASSERT_TRUE (finishJob (*controller));
    tick();
    EXPECT_EQ (controller->view().candidates.size(), 3u);

    // No engine: every action and both choices are off.
    controller->connect ({});
    tick();
    for (const char* action : { "Capture for Deep Analysis", "Finish capture and analyze", "Import audio",
                                "Analyze selected take", "Review proposal visually" })
        EXPECT_FALSE (enabled (action)) << action << " without an engine";
    EXPECT_FALSE (enabled ("Captured performance"));
    EXPECT_FALSE (enabled ("Master settings"));
}

TEST_F (MasteringEditorTakes, TheOpenDialogImportsAWavAndIgnoresEverythingElse)
{
    makeEditor (1000, 700);
    openTab (1);
    const auto outside = host.writeTake ("Outside", 2.0, 48000.0, -12.0, host.home.get().getChildFile ("Elsewhere"));

    ASSERT_TRUE (click ("Import audio"));
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_FALSE (requests[0].saving);
    EXPECT_EQ (requests[0].title, "Import a fixed take");
    EXPECT_EQ (requests[0].patterns, "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.ogg");
    answer (outside.file);
    EXPECT_TRUE (controller->view().jobRunning);
    ASSERT_TRUE (finishJob (*controller));
    tick();
    ASSERT_EQ (controller->view().takes.size(), 1u);
    EXPECT_EQ (controller->view().selectedTake, 0);
    EXPECT_TRUE (controller->view().takes[0].file.isAChildOf (takesFolder (host.workFolder)));
    EXPECT_EQ (itemsOf ("Captured performance"), juce::StringArray { controller->view().takes[0].name });

    // A second dialog replaces the first: the first one's late answer imports nothing.
    ASSERT_TRUE (click ("Import audio"));
    ASSERT_TRUE (click ("Import audio"));
    ASSERT_TRUE (earlierAnswers.back() != nullptr);
    earlierAnswers.back() (juce::Array<juce::URL> { juce::URL (outside.file) });
    EXPECT_FALSE (controller->view().jobRunning) << "the replaced dialog's answer";
    answer ({});

    // A pipe and a device are refused with a status text, and the message thread never waits.
    const auto pipe = host.home.get().getChildFile ("pipe.wav");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    for (const auto& file : { pipe, juce::File ("/dev/zero") })
    {
        ASSERT_TRUE (click ("Import audio")) << file.getFullPathName();
        answer (file);
        ASSERT_TRUE (finishJob (*controller, 60.0)) << file.getFullPathName();
        tick();
        EXPECT_EQ (controller->view().statusText, "Only regular audio files can be imported.") << file.getFullPathName();
        EXPECT_EQ (controller->view().takes.size(), 1u);
        EXPECT_EQ (controller->view().selectedTake, 0);
    }

    // Answers that import nothing: a folder, a cancel, an answer after a reconnect, and one after
    // the editor is gone.
    struct Case
    {
        const char* what;
        std::function<void()> before;
        juce::File answer;
    };
    const Case cases[] = {
        { "a folder", {}, host.home.get().getChildFile ("Elsewhere") },
        { "a cancel", {}, juce::File() },
        { "after a reconnect", [this] { connect(); tick(); }, outside.file },
        { "after the editor is gone", [this] { editor.reset(); }, outside.file },
    };
    for (const auto& c : cases)
    {
        if (editor == nullptr)
            break;
        const auto takesBefore = controller->view().takes.size();
        ASSERT_TRUE (click ("Import audio")) << c.what;
        if (c.before)
            c.before();
        answer (c.answer);
        EXPECT_FALSE (controller->view().jobRunning) << c.what;
        tick();
        EXPECT_EQ (controller->view().takes.size(), takesBefore) << c.what;
    }
    EXPECT_EQ (editor, nullptr);
    EXPECT_TRUE (alerts.contains ("Couldn't open file")) << "the folder was refused with an alert";
}

TEST_F (MasteringEditorTakes, UndoingATakeSelectionCancelsItsAnalysis)
{
    makeEditor (1000, 700);

    // Ctrl+Z puts the previous session tree back into the chain in place, with the controller still
    // connected (the main window's undo, which rebinds the mixer's panel, is proven in the mixer's tests).
    keepHistory = true;
    struct UndoKey : juce::KeyListener
    {
        std::function<void()> undo;
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override
        {
            if (key != juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0))
                return false;
            undo();
            return true;
        }
    } undoKey;
    undoKey.undo = [&]
    {
        ASSERT_GE (history.size(), 2u);
        history.pop_back();
        chain->setSessionState (history.back());
    };
    window.addKeyListener (&undoKey);

    twoTakes();
    history.push_back (chain->getSessionState());
    changes.clear();

    choose ("Captured performance", 1);
    EXPECT_EQ (controller->view().selectedTake, 1);
    EXPECT_EQ (changes, std::vector<bool> { true }) << "one undo step per take selection";

    ASSERT_TRUE (click ("Analyze entire take"));
    ASSERT_TRUE (controller->view().jobRunning);
    choose ("Captured performance", 0);
    EXPECT_EQ (controller->view().selectedTake, 1) << "no selection while a job runs";

    window.grabKeyboardFocus();
    ASSERT_TRUE (orvel::test::pressKey (window, juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)));
    tick();
    EXPECT_EQ (controller->view().selectedTake, 0);
    EXPECT_EQ (combo ("Captured performance")->getSelectedItemIndex(), 0);
    EXPECT_EQ (controller->view().statusText, "Mastering takes and references restored from project state.");
    ASSERT_TRUE (finishJob (*controller));
    tick();
    EXPECT_TRUE (controller->view().analysisReport.isEmpty()) << "the cancelled analysis leaves nothing";
    EXPECT_EQ (controller->view().statusText, "Mastering takes and references restored from project state.");
    EXPECT_TRUE (enabled ("Analyze entire take"));
    window.removeKeyListener (&undoKey);
}

} // namespace
} // namespace orvel::mastering::test
