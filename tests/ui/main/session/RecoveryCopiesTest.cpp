/*
 * Checks when RecoveryCopies writes a copy of unsaved work, when it drops one and which copies it
 * offers at a start. Edits mark the shared ChangeRecorder as changed, and write() decides from
 * that state whether a copy is due. offer() looks for copies, asks through the fixture's callback
 * and runs the next step once the question is settled. The fixture keeps that answer back, so a
 * test can look at the state before and after it.
 */
#include "core/project/ProjectTestSupport.h"
#include "TestSupport.h"

#include "base/SampleStore.h"
#include "core/host/HostTestSupport.h"
#include "core/project/OrvelProject.h"
#include "ui/main/session/ChangeRecorder.h"
#include "ui/main/session/RecoveryCopies.h"

#include <gtest/gtest.h>

namespace orvel::test::recoveryCopiesTest
{
namespace
{

struct RecoveryCopiesFixture : ::testing::Test
{
    ScopedHome home;
    TempFolder temp;
    ProjectEngine env;
    std::unique_ptr<OrvelProject> ownedProject = std::make_unique<OrvelProject> (env.engine);
    OrvelProject* project = ownedProject.get();
    juce::File projectFile;
    juce::Component window;
    ChangeRecorder changes { makeChangeContext() };
    juce::StringArray questions;
    std::function<void (bool)> pendingAnswer;
    RecoveryCopies::Ask ask = [this] (const juce::String& message, std::function<void (bool)> answer)
    {
        questions.add (message);
        // Kept instead of called, so the test chooses when the question is answered, as a dialog
        // left open would.
        pendingAnswer = std::move (answer);
    };
    juce::Array<juce::File> restored;
    // Comes after the members it is given, restored included. The restore step only notes the file
    // and loads nothing.
    RecoveryCopies copies { { window, project, projectFile, changes, ask, [this] (const juce::File& f) { restored.add (f); } } };

    RecoveryCopiesFixture()
    {
        // Records the starting state and marks it saved, so the first write() finds nothing to
        // copy.
        changes.recordNow();
        changes.getHistory().markSaved();
    }

    ChangeRecorder::Context makeChangeContext()
    {
        ChangeRecorder::Context context;
        context.takeSnapshot = [this] { return project->saveUndoSnapshot(); };
        context.restoreSnapshot = [] (const juce::ValueTree&) { return true; };
        return context;
    }

    void edit (double tempo)
    {
        project->setTempo (tempo);
        // Marks the change without recording it, unlike recordNow(), so write() has to deal with a
        // change that is still pending.
        changes.markChanged();
    }
};

TEST_F (RecoveryCopiesFixture, ACopyIsWrittenOnlyForChangesNotSavedOrThrownAway)
{
    EXPECT_FALSE (copies.write());   // nothing changed
    EXPECT_FALSE (copies.getFile().existsAsFile());
    EXPECT_EQ (copies.getFile().getFileName(), "untitled.ovi.recovery");

    edit (133.0);
    EXPECT_TRUE (copies.write());   // the pending change is recorded for it
    ASSERT_TRUE (copies.getFile().existsAsFile());
    EXPECT_TRUE (RecoveryCopies::isReadable (copies.getFile()));

    // Removes the copy and also keeps the present state from being copied again. The next edit
    // lifts that, as the write after tempo 99 shows.
    copies.discardUnsavedWork();
    EXPECT_FALSE (copies.getFile().existsAsFile());
    EXPECT_FALSE (copies.write());   // the discarded state is not written again

    edit (99.0);
    EXPECT_TRUE (copies.write());
}

TEST_F (RecoveryCopiesFixture, TheNewestCopyIsOfferedOnceAndADeclinedOneIsDeleted)
{
    edit (133.0);
    ASSERT_TRUE (copies.write());
    const auto copy = copies.getFile();

    // Declining comes first and uses the copy written above. It deletes that copy, so the second
    // round edits the tempo to 140 and writes a new one to accept.
    for (const bool restore : { false, true })
    {
        SCOPED_TRACE (restore ? "restore" : "decline");
        if (! copy.existsAsFile())
        {
            edit (restore ? 140.0 : 141.0);
            ASSERT_TRUE (copies.write());
        }
        questions.clear();
        int afterAnswer = 0;
        copies.offer ([&afterAnswer] { ++afterAnswer; });
        ASSERT_EQ (questions.size(), 1);
        EXPECT_TRUE (questions[0].contains ("an untitled project"));
        EXPECT_EQ (afterAnswer, 0);   // what comes next waits for the answer

        pendingAnswer (restore);
        EXPECT_EQ (afterAnswer, 1);
        // A declined copy is gone, while an accepted one is still on disk after its file was
        // handed to the restore step.
        EXPECT_EQ (copy.existsAsFile(), restore);
        EXPECT_EQ (restored.size(), restore ? 1 : 0);
    }
}

TEST_F (RecoveryCopiesFixture, BrokenCopiesAndCopiesOfProjectsNoLongerHereAreNotOffered)
{
    // A titled project's copy, whose project then goes away.
    projectFile = temp / "song.ovi";
    projectFile.replaceWithText ("<OrvelProject/>");
    edit (133.0);
    ASSERT_TRUE (copies.write());
    const auto titledCopy = copies.getFile();
    // A titled project's copy has a name of its own, so the broken untitled file made below
    // doesn't replace it.
    EXPECT_NE (titledCopy.getFileName(), "untitled.ovi.recovery");
    ASSERT_TRUE (titledCopy.existsAsFile());
    // Deleted only after the copy was written, so the copy outlives its project when offer()
    // looks.
    projectFile.deleteFile();

    // Both unsuitable copies are now in the folder together, so the single offer() below has to
    // pass over each of them.
    const auto broken = getRecoveryFolder().getChildFile ("untitled.ovi.recovery");
    broken.replaceWithText ("not a project");
    EXPECT_FALSE (RecoveryCopies::isReadable (broken));

    int afterAnswer = 0;
    copies.offer ([&afterAnswer] { ++afterAnswer; });
    EXPECT_TRUE (questions.isEmpty());
    EXPECT_EQ (afterAnswer, 1);   // nothing asked: what comes next runs at once
}

} // namespace
} // namespace orvel::test::recoveryCopiesTest
