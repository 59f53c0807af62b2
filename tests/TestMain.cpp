#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

int main (int argc, char** argv)
{
    // Code under test that logs through the process-wide logger writes into a folder of the
    // test runs, never into the user's own log folder. Each test process gets its own folder:
    // the logger keeps only the newest files of its folder, so processes sharing one would
    // delete each other's logs while tests still read them.
    juce::File ownFolder;
    if (const char* dir = std::getenv ("ORVEL_LOG_DIR"); dir == nullptr || *dir == 0)
    {
        ownFolder = juce::File ("/tmp/orvel_test_logs_" + std::to_string (::getuid()))
                        .getChildFile (juce::String ((int) ::getpid()));
        ::setenv ("ORVEL_LOG_DIR", ownFolder.getFullPathName().toRawUTF8(), 1);
    }

    ::testing::InitGoogleTest (&argc, argv);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    // A passing run leaves nothing behind; a failing one keeps its log for the diagnosis.
    if (result == 0 && ownFolder != juce::File())
        ownFolder.deleteRecursively();
    return result;
}
