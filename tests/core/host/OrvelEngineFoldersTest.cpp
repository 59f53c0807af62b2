/*
 * Checks that an engine host works in a private folder below the home's temporary folder, removes
 * it when destroyed, and clears old leftovers when it starts. Each host test creates a ScopedHome
 * before its OrvelEngine, so the folders compared are those of the test home. The helpers prepare
 * folders with content and entries of a chosen age. The last test calls deleteEntriesOlderThan
 * directly, without a host.
 */
#include "core/host/HostTestSupport.h"

#include "core/host/OldEntries.h"
#include "engine/media/TemporaryFileManager.h"

#include <gtest/gtest.h>

#include <regex>

namespace orvelEngineFoldersTest
{

using namespace orvel;
using namespace orvel::test;

namespace
{
// Sets the modification time back from now. For a folder this has to come after its content is
// written, because adding a child renews the folder's own time.
juce::File ageBy (const juce::File& f, double hours)
{
    f.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (hours));
    return f;
}

juce::File makeFolderWithFile (const juce::File& folder)
{
    folder.createDirectory();
    folder.getChildFile ("content.wav").replaceWithText ("data");
    return folder;
}
} // namespace

TEST (OrvelEngineFolders, EachHostUsesItsOwnFolderInsideTemporaryAndDeletesIt)
{
    ScopedHome home;
    juce::File first, second;
    {
        // Both hosts live until this block ends, where b goes before a. The two File variables
        // stand outside it, so the paths can still be checked afterwards.
        OrvelEngine a (noDeviceTypes());
        first = a.getInstanceTempFolder();
        // regex_match has to cover the whole name: "inst_" and exactly eight lowercase hex digits,
        // such as inst_0badc0de.
        EXPECT_TRUE (std::regex_match (first.getFileName().toStdString(), std::regex ("inst_[0-9a-f]{8}")))
            << first.getFileName();
        EXPECT_EQ (first.getParentDirectory(), home.temporaryFolder());
        EXPECT_TRUE (first.isDirectory());
        EXPECT_EQ (a.getEngine().getTemporaryFileManager().getTempDirectory(), first);

        // A second host while the first runs: a sibling folder, never one inside the other.
        OrvelEngine b (noDeviceTypes());
        second = b.getInstanceTempFolder();
        EXPECT_EQ (second.getParentDirectory(), home.temporaryFolder());
        EXPECT_NE (first, second);
        // Gives the host a folder that is not empty, so a delete that only handles empty folders
        // would fail below.
        first.getChildFile ("scan.tmp").replaceWithText ("x");
    }
    EXPECT_FALSE (first.exists());
    EXPECT_FALSE (second.exists());
    EXPECT_TRUE (home.temporaryFolder().isDirectory());

    // A start after another: again directly inside "Temporary".
    OrvelEngine c (noDeviceTypes());
    EXPECT_EQ (c.getInstanceTempFolder().getParentDirectory(), home.temporaryFolder());
}

TEST (OrvelEngineFolders, LeftoversOlderThanADayGoAtStartYoungerOnesStay)
{
    ScopedHome home;
    const auto temp = home.temporaryFolder();
    temp.createDirectory();

    // One hour on either side of the 24 hour limit: 25 goes and 23 stays, however long the test
    // itself takes.
    const auto oldCrashFolder = ageBy (makeFolderWithFile (temp.getChildFile ("inst_0badc0de")), 25.0);
    const auto youngFolder = ageBy (makeFolderWithFile (temp.getChildFile ("inst_12345678")), 23.0);
    auto oldFile = temp.getChildFile ("old.tmp");
    oldFile.replaceWithText ("x");
    ageBy (oldFile, 25.0);
    auto youngFile = temp.getChildFile (".young.tmp");
    youngFile.replaceWithText ("x");
    ageBy (youngFile, 23.0);

    // An old link whose target lies outside: the link goes, the target and its content stay.
    TempFolder outside;
    // The age is set on the target, while the link is made just now. A time read through the link
    // is therefore 25 hours old.
    const auto target = ageBy (makeFolderWithFile (outside / "kept"), 25.0);
    const auto link = temp.getChildFile ("link_to_outside");
    // Stops the test on failure, since the later check that no link is left would also pass if
    // none had been made.
    ASSERT_TRUE (target.createSymbolicLink (link, true));

    OrvelEngine host (noDeviceTypes());
    EXPECT_FALSE (oldCrashFolder.exists());
    EXPECT_FALSE (oldFile.exists());
    EXPECT_TRUE (youngFolder.isDirectory());
    EXPECT_TRUE (youngFolder.getChildFile ("content.wav").existsAsFile());
    EXPECT_TRUE (youngFile.existsAsFile());
    EXPECT_FALSE (link.isSymbolicLink());
    EXPECT_TRUE (target.getChildFile ("content.wav").existsAsFile());
    EXPECT_TRUE (host.getInstanceTempFolder().isDirectory());
}

TEST (OrvelEngineFolders, ALinkInsideTheInstanceFolderGoesWithoutItsTarget)
{
    ScopedHome home;
    TempFolder outside;
    const auto target = makeFolderWithFile (outside / "user_samples");
    juce::File instance;
    {
        OrvelEngine host (noDeviceTypes());
        instance = host.getInstanceTempFolder();
        // One link to a folder and one to a file. A recursive delete that followed the first would
        // remove the content.wav behind it.
        ASSERT_TRUE (target.createSymbolicLink (instance.getChildFile ("samples"), true));
        ASSERT_TRUE (target.getChildFile ("content.wav").createSymbolicLink (instance.getChildFile ("one.wav"), true));
    }
    EXPECT_FALSE (instance.exists());
    EXPECT_TRUE (target.getChildFile ("content.wav").existsAsFile());
}

TEST (OldEntries, MissingFolderAndEmptyAgeCases)
{
    TempFolder t;
    deleteEntriesOlderThan (t / "absent", juce::RelativeTime::hours (1.0)); // nothing to do, no failure
    EXPECT_FALSE ((t / "absent").exists());

    // A plain file given as the folder is left alone.
    auto file = t / "file.txt";
    file.replaceWithText ("x");
    // 100 hours against a limit of one: by age alone the file would go, so it stays because it is
    // not a folder.
    ageBy (file, 100.0);
    deleteEntriesOlderThan (file, juce::RelativeTime::hours (1.0));
    EXPECT_TRUE (file.existsAsFile());

    // The age decides: 7 days as the application uses it.
    auto week = ageBy (makeFolderWithFile (t / "eight_days"), 24.0 * 8);
    auto six = ageBy (makeFolderWithFile (t / "six_days"), 24.0 * 6);
    // The limit is 168 hours: 192 goes and 144 stays. The plain file in the same folder is 100
    // hours old and stays too.
    deleteEntriesOlderThan (t.get(), juce::RelativeTime::days (7.0));
    EXPECT_FALSE (week.exists());
    EXPECT_TRUE (six.exists());
    EXPECT_TRUE (file.existsAsFile()) << "younger entries stay whatever their kind";
}

} // namespace orvelEngineFoldersTest
