/*
 * Runs an UpdateCheck against a version manifest in a temporary folder, which it finds through a
 * file URL in an environment variable. Started with false, it reports a newer version on the
 * status line; started with true, it says at once that it is checking and answers in an alert box.
 * Answers arrive through posted messages, so the tests pump the loop until they show.
 */
#include "TestSupport.h"

#include "support/PostedMessages.h"
#include "support/ScopedEnv.h"
#include "ui/main/commands/UpdateCheck.h"

#include <gtest/gtest.h>

namespace orvel::test::updateCheckTest
{
namespace
{

struct UpdateCheckFixture : ::testing::Test
{
    TempFolder folder;
    juce::Component window;
    juce::StringArray statuses;
    std::unique_ptr<UpdateCheck> check = std::make_unique<UpdateCheck> (
        UpdateCheck::Context { window, [this] (const juce::String& text) { statuses.add (text); } });

    // For "1.4.0" this writes 1.4.0.json with that version as its one field, and returns the
    // file's URL.
    juce::String manifest (const juce::String& version)
    {
        const auto file = folder / (version + ".json");
        file.replaceWithText ("{\"version\": \"" + version + "\"}");
        return juce::URL (file).toString (false);
    }
};

TEST_F (UpdateCheckFixture, AnUpdateFoundAtStartIsSaidOnTheStatusLine)
{
    // Has to be set before start, and lasts until the test ends.
    ScopedEnv url ("ORVEL_UPDATE_MANIFEST_URL", manifest ("1.4.0"));
    check->start (false);
    ASSERT_TRUE (pumpPostedMessagesUntil ([this] { return check->getAvailableVersion().isNotEmpty(); }));
    EXPECT_EQ (check->getAvailableVersion(), "1.4.0");
    EXPECT_EQ (statuses, juce::StringArray ({ "Update available: Orvel 1.4.0  -  see the Help menu" }));
}

TEST_F (UpdateCheckFixture, ACheckTheUserAskedForSaysItIsUnderWayAndAnswersInABox)
{
    ScopedEnv url ("ORVEL_UPDATE_MANIFEST_URL", manifest ("1.3.2"));   // the running version
    check->start (true);
    EXPECT_EQ (statuses, juce::StringArray ({ "Checking for updates..." }));

    // Searches afresh on each call, so no pointer to a closed box is kept.
    const auto findBox = []() -> juce::AlertWindow*
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* box = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                return box;
        return nullptr;
    };
    ASSERT_TRUE (pumpPostedMessagesUntil ([&] { return findBox() != nullptr; }));
    EXPECT_EQ (statuses, juce::StringArray ({ "Checking for updates...", "" }));
    EXPECT_TRUE (check->getAvailableVersion().isEmpty());
    EXPECT_EQ (findBox()->getName(), "Check for Updates");
    // Ending the modal state does not remove the box at once, hence the wait after it.
    findBox()->exitModalState (0);
    ASSERT_TRUE (pumpPostedMessagesUntil ([&] { return findBox() == nullptr; }));
}

} // namespace
} // namespace orvel::test::updateCheckTest
