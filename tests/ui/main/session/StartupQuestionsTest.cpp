/*
 * Checks the order in which the start-up questions are put and what holds them back. The fixture
 * hands in callbacks that log to one shared list, and keeps the recovery answer so that the test
 * decides when it comes. Since the questions arrive through posted messages, each check first
 * pumps the message queue and only then reads the list.
 */
#include "engine/playback/RenderTestSupport.h"
#include "ui/main/session/StartupQuestions.h"

#include <gtest/gtest.h>

namespace orvel::test::startupQuestionsTest
{
namespace
{

/** The questions over a window of the test's own; the recovery offer keeps its answer until the
    test gives it, and every step is written down. */
struct StartupQuestionsFixture : ::testing::Test
{
    std::unique_ptr<juce::Component> window = std::make_unique<juce::Component>();
    juce::StringArray steps;
    std::function<void()> recoveryAnswered;
    // The callbacks capture this and write to steps and recoveryAnswered, so both are declared
    // before this member and outlive it.
    StartupQuestions questions { { *window,
                                   [this] (std::function<void()> afterAnswer)
                                   {
                                       steps.add ("recovery");
                                       recoveryAnswered = std::move (afterAnswer);
                                   },
                                   [this] { steps.add ("pluginList"); }, [this] { steps.add ("welcome"); },
                                   [this] { steps.add ("recoveryHook"); } } };

    /** Runs the messages posted before this call. */
    static bool runPostedMessages()
    {
        bool reached = false;
        juce::MessageManager::callAsync ([&reached] { reached = true; });
        return engine::test::waitFor ([&reached] { return reached; });
    }
};

TEST_F (StartupQuestionsFixture, TheWelcomeWaitsForTheRecoveryAnswerAndComesAfterThePluginListNote)
{
    for (const bool greet : { true, false })
    {
        SCOPED_TRACE (greet);
        steps.clear();
        // Both rounds use the same questions object; a callback left from the first would end the
        // second round's wait at once.
        recoveryAnswered = nullptr;
        questions.ask (greet);
        EXPECT_TRUE (steps.isEmpty()) << "nothing is asked before the messages already waiting";
        ASSERT_TRUE (engine::test::waitFor ([this] { return recoveryAnswered != nullptr; }));
        ASSERT_TRUE (runPostedMessages());
        EXPECT_EQ (steps, juce::StringArray ("recovery", "recoveryHook")) << "no further question while one is open";

        recoveryAnswered();
        if (greet)
            ASSERT_TRUE (engine::test::waitFor ([this] { return steps.contains ("welcome"); }));
        else
            ASSERT_TRUE (runPostedMessages());
        auto expected = juce::StringArray ("recovery", "recoveryHook", "pluginList");
        if (greet)
            expected.add ("welcome");
        EXPECT_EQ (steps, expected);
    }
}

TEST_F (StartupQuestionsFixture, NothingIsAskedOnceTheWindowIsGone)
{
    questions.ask (true);
    window.reset();
    ASSERT_TRUE (runPostedMessages());
    // A second round catches a step that a message handled in the first round might have posted in
    // turn.
    ASSERT_TRUE (runPostedMessages());
    EXPECT_TRUE (steps.isEmpty());
}

} // namespace
} // namespace orvel::test::startupQuestionsTest
