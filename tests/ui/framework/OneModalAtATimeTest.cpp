#include "ui/framework/OneModalAtATime.h"

#include "support/PostedMessages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace orvel::test::oneModalAtATimeTest
{

// A function waiting its turn behind a modal window runs once that window closes or goes, and
// waits for that instead of looking again every few milliseconds while the window is up.
TEST (OneModalAtATime, AFunctionBehindAModalWindowWaitsForItToCloseWithoutPolling)
{
    struct Case
    {
        const char* name;
        bool deleteInsteadOfClosing;
    };
    for (const auto& c : { Case { "closed", false }, Case { "deleted", true } })
    {
        SCOPED_TRACE (c.name);
        auto modal = std::make_unique<juce::Component>();
        modal->enterModalState (false);
        ASSERT_TRUE (OneModalAtATime::isModalWindowUp());

        juce::Component owner;
        bool ran = false;
        const int looksBefore = OneModalAtATime::getBlockedLooks();
        OneModalAtATime::run (owner, [&ran] { ran = true; });

        ASSERT_TRUE (pumpPostedMessagesUntil ([&] { return OneModalAtATime::getBlockedLooks() > looksBefore; }));
        // Looking again while the window is up would be a second look within a few checks'
        // time: it must not come, nor may the function run.
        EXPECT_FALSE (pumpPostedMessagesUntil ([&] { return ran || OneModalAtATime::getBlockedLooks() > looksBefore + 1; },
                                               std::chrono::milliseconds (6 * OneModalAtATime::checkIntervalMs)));

        if (c.deleteInsteadOfClosing)
            modal.reset();
        else
            modal->exitModalState (0);
        EXPECT_TRUE (pumpPostedMessagesUntil ([&] { return ran; }));
        EXPECT_FALSE (OneModalAtATime::isModalWindowUp());
    }
}

} // namespace orvel::test::oneModalAtATimeTest
