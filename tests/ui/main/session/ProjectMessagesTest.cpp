// What the project reports to the window, through the messages' own interface: reports made from
// inside a call into the project arrive after it, in the status line, and only while the
// messages exist; a song edit is an undo step at once.

#include "core/project/ProjectTestSupport.h"
#include "TestSupport.h"

#include "core/project/OrvelProject.h"
#include "song/controller/SongController.h"
#include "support/PostedMessages.h"
#include "ui/main/session/ProjectMessages.h"

#include <gtest/gtest.h>

namespace orvel::test::projectMessagesTest
{
namespace
{

struct ProjectMessagesFixture : ::testing::Test
{
    ProjectEngine env;
    OrvelProject project { env.engine };
    juce::StringArray shown;
    int modifiedMarks = 0;

    std::unique_ptr<ProjectMessages> makeMessages()
    {
        auto messages = std::make_unique<ProjectMessages> (ProjectMessages::Context {
            [this] (const juce::String& text) { shown.add (text); }, [this] { ++modifiedMarks; } });
        messages->listenTo (project);
        return messages;
    }
};

TEST_F (ProjectMessagesFixture, ReportsArriveAfterTheCallThatMadeThemAndOnlyWhileTheMessagesExist)
{
    auto messages = makeMessages();
    project.onRefusal ("That node cannot be loaded here.");
    project.onPlaybackMessage ("No source is connected.");
    EXPECT_TRUE (shown.isEmpty()) << "not from inside the call";
    pumpPostedMessages();
    EXPECT_EQ (shown.joinIntoString (" | "),
               "That node cannot be loaded here. | Nothing to play. No source is connected. Or turn Arr off to play the canvas.");

    shown.clear();
    project.onRefusal ("Too late.");
    messages.reset();
    pumpPostedMessages();
    EXPECT_TRUE (shown.isEmpty());
}

TEST_F (ProjectMessagesFixture, ASongEditIsAnUndoStepAtOnce)
{
    auto messages = makeMessages();
    ASSERT_TRUE (project.getSongController().onSongModified != nullptr);
    project.getSongController().onSongModified();
    EXPECT_EQ (modifiedMarks, 1);
    EXPECT_TRUE (shown.isEmpty());
}

} // namespace
} // namespace orvel::test::projectMessagesTest
