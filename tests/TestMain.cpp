#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

int main (int argc, char** argv)
{
    // Code under test that logs through the process-wide logger writes into a folder of the
    // test runs, never into the user's own log folder.
    if (const char* dir = std::getenv ("ORVEL_LOG_DIR"); dir == nullptr || *dir == 0)
    {
        const auto folder = "/tmp/orvel_test_logs_" + std::to_string (::getuid());
        ::setenv ("ORVEL_LOG_DIR", folder.c_str(), 1);
    }

    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
