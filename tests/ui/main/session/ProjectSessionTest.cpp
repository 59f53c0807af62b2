/*
 * Drives a ProjectSession over a real project, change history, recent list and recovery copies,
 * and checks how it guards unsaved work, saves, loads and opens recent files. The fixture's
 * members are the shared state: the session works on the same projectFile, mixerNode and history
 * that the tests read, so an outcome is checked there and in the status text. The window's steps
 * are small lambdas: the reset is counted, recording goes to the real history and the rest mostly
 * do nothing. A test edits the tempo to make the history modified, calls the session, then
 * compares that state.
 */
#include "core/project/ProjectTestSupport.h"
#include "TestSupport.h"

#include "composition/nodes/MixerNode.h"
#include "core/host/HostTestSupport.h"
#include "core/project/OrvelProject.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/main/session/ChangeRecorder.h"
#include "ui/main/session/ProjectSession.h"
#include "ui/main/session/RecentProjects.h"
#include "ui/main/session/RecoveryCopies.h"
#include "ui/main/session/StatusLine.h"

#include <gtest/gtest.h>

namespace orvel::test::projectSessionTest
{
namespace
{

/** A session over a real project and history, with the window's steps counted instead of run. */
struct SessionOwnerFixture : ::testing::Test
{
    // Declared first, so it is in place before the members below are built and is destroyed after
    // them.
    ScopedHome home;
    TempFolder temp;
    ProjectEngine env;
    // Comes after env, so the project is destroyed before the engine it was built on.
    std::unique_ptr<OrvelProject> ownedProject = std::make_unique<OrvelProject> (env.engine);
    OrvelProject* project = ownedProject.get();
    juce::File projectFile;
    CompositionNode* mixerNode = nullptr;
    std::unique_ptr<NodeCanvas> canvas;
    juce::Component window;
    ChangeRecorder changes { makeChangeContext() };
    RecentProjects recent { [this] { return temp.get().getChildFile ("recent.txt"); } };
    // Drops the answer callback, so no restore can be accepted in these tests.
    RecoveryCopies::Ask askToRestore = [] (const juce::String&, std::function<void (bool)>) {};
    RecoveryCopies recovery { { window, project, projectFile, changes, askToRestore, [] (const juce::File&) {} } };
    StatusLine status;
    juce::StringArray questions;
    // Read at the moment the question is asked, so a test can set it anew before each call.
    ProjectSession::UnsavedChoice nextAnswer = ProjectSession::UnsavedChoice::cancel;
    // Answers before it returns, so a test can check the outcome right after the session call,
    // without pumping messages.
    ProjectSession::AskAboutUnsaved askAboutUnsaved = [this] (std::function<void (ProjectSession::UnsavedChoice)> answer)
    {
        questions.add ("unsaved");
        answer (nextAnswer);
    };
    int resets = 0;
    // Stays last: its context takes the members above, and members are initialized in the order
    // they are declared.
    ProjectSession session { makeSessionContext() };

    SessionOwnerFixture()
    {
        ensureMixer();
        // The mixer is already in the project here, so the first recorded state holds it. Marking
        // that state saved gives each test an unmodified history to start from.
        changes.recordNow();
        changes.getHistory().markSaved();
    }

    ChangeRecorder::Context makeChangeContext()
    {
        ChangeRecorder::Context context;
        context.takeSnapshot = [this] { return project->saveUndoSnapshot(); };
        // Reports success without putting anything back, so these tests can't use undo to return
        // the project to an earlier state.
        context.restoreSnapshot = [] (const juce::ValueTree&) { return true; };
        return context;
    }

    void ensureMixer()
    {
        // The session also gets this as a step, so it must do nothing when a mixer is known. After
        // a load that adopted a node, a second mixer would otherwise be added.
        if (mixerNode == nullptr)
            mixerNode = project->addNode (std::make_unique<MixerNode>());
    }

    ProjectSession::Context makeSessionContext()
    {
        const auto nothing = [] {};
        // The values are matched to the context's fields by position, so a new or moved field has
        // to be followed here.
        return { window, project, projectFile, mixerNode, canvas, changes, recent, recovery, status, askAboutUnsaved,
                 [this]
                 {
                     // Counts the resets, so a test can prove that a refused or missing file never
                     // got as far as clearing the open project.
                     ++resets;
                     // Let go of before the project is cleared, so no pointer to one of its old
                     // nodes is kept.
                     mixerNode = nullptr;
                     project->clearProject();
                 },
                 [this] { mixerNode = project->getNodes().empty() ? nullptr : project->getNodes().front().get(); },
                 nothing, [this] { ensureMixer(); }, nothing, [this] { changes.recordNow(); }, nothing, nothing,
                 [] (bool) {}, [this] (const juce::String& text) { status.setText (text); },
                 [] (PluginNode*) { return false; }, [] (const juce::String& base) { return base + " 1"; } };
    }

    void edit (double tempo)
    {
        project->setTempo (tempo);
        changes.recordNow();
    }
};

TEST_F (SessionOwnerFixture, TheUnsavedQuestionDecidesWhetherTheNextStepRuns)
{
    using Choice = ProjectSession::UnsavedChoice;
    // Each row gives the starting state and the answer, then what must follow. Cancel stops the
    // next step; discard lets it run but leaves the history modified; save lets it run with the
    // history unmodified. Unmodified work runs on with no question.
    struct Case { bool modified; Choice answer; bool asked, ran, stillModified; };
    const Case cases[] = {
        { false, Choice::cancel, false, true, false },
        { true, Choice::cancel, true, false, true },
        { true, Choice::discard, true, true, true },
        { true, Choice::save, true, true, false },
    };
    // Set before any case runs, so the save answer already has a file to write to.
    projectFile = temp.get().getChildFile ("asked.ovi");
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.answer);
        // Counting up from the current tempo makes each edit a real change, whatever the earlier
        // cases left behind.
        if (c.modified)
            edit (project->getTempo() + 1.0);
        questions.clear();
        nextAnswer = c.answer;
        bool ran = false;
        session.promptToSaveIfDirty ([&ran] { ran = true; });
        EXPECT_EQ (c.asked, ! questions.isEmpty());
        EXPECT_EQ (c.ran, ran);
        EXPECT_EQ (c.stillModified, changes.getHistory().isModified());
        // Cancel and discard leave the history modified. Clearing that here means the next case's
        // state comes from its own edit alone.
        changes.getHistory().markSaved();
    }
    // Only the answer "Save" wrote the file.
    EXPECT_TRUE (projectFile.existsAsFile());
}

TEST_F (SessionOwnerFixture, ASavedProjectLoadsBackWithItsFileHistoryAndRecentEntry)
{
    const auto file = temp.get().getChildFile ("Song.ovi");
    edit (133.0);
    ASSERT_TRUE (session.saveProjectTo (file));
    EXPECT_EQ (file, projectFile);
    EXPECT_FALSE (changes.getHistory().isModified());
    EXPECT_TRUE (recent.contains (file));
    EXPECT_EQ ("Saved: Song.ovi", status.getText());

    // Moves tempo, history, file and recent list away from what was saved, so the checks below
    // pass only if the load sets each of them again: 133 must replace 90.
    edit (90.0);
    projectFile = juce::File();
    recent.clear();
    ASSERT_TRUE (session.loadProject (file));
    EXPECT_DOUBLE_EQ (133.0, project->getTempo());
    EXPECT_EQ (file, projectFile);
    EXPECT_FALSE (changes.getHistory().isModified());
    EXPECT_TRUE (recent.contains (file));
    EXPECT_NE (nullptr, mixerNode);
    // Compares the beginning only, so the message may go on after the file name.
    EXPECT_TRUE (status.getText().startsWith ("Loaded: Song.ovi"));
}

TEST_F (SessionOwnerFixture, AFileThatIsNoProjectLeavesTheOpenOneUntouched)
{
    const auto saved = temp.get().getChildFile ("Kept.ovi");
    edit (111.0);
    ASSERT_TRUE (session.saveProjectTo (saved));
    const auto broken = temp.get().getChildFile ("Broken.ovi");
    // Well-formed XML with a different root tag, so the refusal doesn't rest on text that can't be
    // parsed.
    ASSERT_TRUE (broken.replaceWithText ("<NotAProject/>"));

    EXPECT_FALSE (session.loadProject (broken));
    EXPECT_EQ ("Not a loadable Orvel project: Broken.ovi", status.getText());
    // No reset ran, so the file was turned down before the open project was cleared.
    EXPECT_EQ (0, resets);
    EXPECT_EQ (saved, projectFile);
    EXPECT_DOUBLE_EQ (111.0, project->getTempo());
    EXPECT_FALSE (recent.contains (broken));
}

TEST_F (SessionOwnerFixture, AMissingRecentProjectLeavesTheListAndSaysSo)
{
    const auto gone = temp.get().getChildFile ("Gone.ovi");
    // The file exists while it is added and is gone when it is opened. Its content doesn't matter.
    ASSERT_TRUE (gone.replaceWithText ("x"));
    recent.add (gone);
    ASSERT_TRUE (gone.deleteFile());

    session.openRecentFile (gone);
    EXPECT_FALSE (recent.contains (gone));
    EXPECT_EQ ("File not found: Gone.ovi", status.getText());
    EXPECT_EQ (0, resets);
    EXPECT_TRUE (questions.isEmpty());
}

} // namespace
} // namespace orvel::test::projectSessionTest
