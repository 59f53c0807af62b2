/*
 * Checks the Link settings of a project: who is told of changes, which mode numbers are stored,
 * and that no session is joined from a test program. The tests set modes and start/stop sync on a
 * fresh project and read back the result, with no peers involved.
 */
#include "core/project/ProjectTestSupport.h"

#include "engine/model/Edit.h"

#include <gtest/gtest.h>

namespace orvel::test::projectLinkTest
{

struct CountingLinkListener : OrvelProject::LinkListener
{
    void linkStatusChanged() override { ++calls; }
    int calls = 0;
};

struct ProjectLinkTest : ::testing::Test
{
    ProjectEngine env;
    // Built from env, which is declared first and therefore also outlives it.
    std::unique_ptr<OrvelProject> project = std::make_unique<OrvelProject> (env.engine);
};

TEST_F (ProjectLinkTest, ListenersHearModeAndSyncChangesUntilRemoved)
{
    CountingLinkListener a, b;
    project->addLinkListener (&a);
    project->addLinkListener (&a); // once only
    project->addLinkListener (&b);
    // Adding null must be harmless: the notifications below still have to work.
    project->addLinkListener (nullptr);

    project->setLinkMode (1);
    EXPECT_EQ (a.calls, 1);
    EXPECT_EQ (b.calls, 1);
    project->setLinkStartStopSync (true);
    EXPECT_EQ (a.calls, 2);

    project->removeLinkListener (&a);
    project->removeLinkListener (&a);
    project->setLinkMode (0);
    EXPECT_EQ (a.calls, 2);
    // Mode, sync and mode again make three calls for b, while a stays at the two it got before its
    // removal.
    EXPECT_EQ (b.calls, 3);
    // The listener is a local and the project outlives it, so it must be taken off before the test
    // returns.
    project->removeLinkListener (&b);
}

TEST_F (ProjectLinkTest, ModesFoldToOffOrLinkAndPeersCountOnlyWhileLinkIsOn)
{
    struct Case
    {
        int requested, stored;
    };
    // Mode 2 is folded to 1; numbers outside 0 to 2 become 0.
    for (const auto c : { Case { 0, 0 }, Case { 1, 1 }, Case { 2, 1 }, Case { 7, 0 }, Case { -1, 0 } })
    {
        project->setLinkMode (c.requested);
        EXPECT_EQ (project->getLinkMode(), c.stored) << c.requested;
        EXPECT_EQ (project->getLinkPeerCount(), 0);
    }
}

TEST_F (ProjectLinkTest, TestProgramProjectsNeverJoinTheNetworkSession)
{
    ASSERT_FALSE (OrvelProject::areLinkSessionsAllowed()) << "the test program switches Link sessions off";
    project->setLinkMode (1);
    project->setLinkStartStopSync (true);
    EXPECT_FALSE (project->getEdit()->getAbletonLink().isEnabled());
    // Both settings are still on here, so setting up an edit anew must not enable the session
    // either.
    project->createDefaultEdit();
    EXPECT_FALSE (project->getEdit()->getAbletonLink().isEnabled());
}

} // namespace orvel::test::projectLinkTest
