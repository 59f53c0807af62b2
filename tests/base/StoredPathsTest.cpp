/*
 * Checks the conversion between files and their stored text, in which $ORVELDOCS, $DOCS or
 * $ORVELDATA can stand for a leading folder, and the recovery file names hashed from that text.
 * The fixture supplies a home with a Documents folder; the last test does without that folder on
 * purpose.
 */
#include "TestSupport.h"
#include "core/host/HostTestSupport.h"
#include "base/AppFolders.h"
#include "base/StoredPaths.h"

#include <gtest/gtest.h>

namespace orvel::test::storedPathsTest
{

struct StoredPaths : public ::testing::Test
{
    // Must be declared before documents, whose initialiser reads it: members are initialised in
    // order of declaration.
    ScopedHome home;
    juce::File documents = home.home.get().getChildFile ("Documents");
    void SetUp() override { ASSERT_TRUE (documents.createDirectory()); }
};

TEST_F (StoredPaths, TheFourFormsRoundTrip)
{
    TempFolder elsewhere;   // outside the home folder
    struct Case
    {
        juce::File file;
        juce::String stored;
    };
    // The first file lies inside both Documents and its Orvel folder, and the narrower $ORVELDOCS
    // has to win over $DOCS.
    const Case cases[] = {
        { documents.getChildFile ("Orvel/Projects/Night.ovi"), "$ORVELDOCS/Projects/Night.ovi" },
        { documents.getChildFile ("Music/Night.ovi"), "$DOCS/Music/Night.ovi" },
        { getApplicationDataFolder().getChildFile ("Demo/Night.ovi"), "$ORVELDATA/Demo/Night.ovi" },
        { elsewhere / "Night.ovi", (elsewhere / "Night.ovi").getFullPathName() },
        { juce::File(), "" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (toStoredPath (c.file), c.stored);
        EXPECT_EQ (fromStoredPath (c.stored), c.file) << c.stored;
    }
}

TEST_F (StoredPaths, TextThatLeavesItsFolderOrNamesADeviceGivesNoFile)
{
    // In "$ORVELDOCS/a/../../b.ovi" the first ".." undoes "a" and the second leaves the folder. In
    // "$DOCS//etc/passwd" the part after the first slash is itself an absolute path.
    for (const char* text : { "relative/Night.ovi", "$DOCS/../secret.ovi", "$ORVELDOCS/a/../../b.ovi", "/home/x/../../etc/passwd",
                              "/dev/sda", "/proc/self/mem", "/sys/kernel", "$ORVELDATA/", "$DOCS//etc/passwd", "/tmp/a\nb.ovi" })
        EXPECT_EQ (fromStoredPath (text), juce::File()) << text;
}

TEST_F (StoredPaths, RecoveryNamesFollowTheStoredPath)
{
    // The expected value equals (97 * 101 + 98) * 101 + 99 = 999494, or f4046 in hex. A different
    // hash would no longer find recovery files already on disk.
    EXPECT_EQ (hashPathText ("abc"), 999494u);
    EXPECT_EQ (hashPathTextAsHex ("abc"), "f4046");
    EXPECT_EQ (hashPathTextAsHex (""), "0");

    TempFolder recovery;
    EXPECT_EQ (getRecoveryFileFor ({}, recovery.get()).getFileName(), "untitled.ovi.recovery");
    EXPECT_EQ (getRecoveryFileFor (documents.getChildFile ("never-saved.ovi"), recovery.get()).getFileName(), "untitled.ovi.recovery");

    const auto inDocuments = documents.getChildFile ("Orvel/Song.ovi");
    TempFolder otherDisk;
    const auto moved = otherDisk / "Song.ovi";
    // Both files must exist: the never-saved case above shows that a missing one gets the untitled
    // name.
    ASSERT_TRUE (inDocuments.create() && moved.create());
    const auto name = getRecoveryFileFor (inDocuments, recovery.get()).getFileName();
    EXPECT_EQ (name, hashPathTextAsHex ("$ORVELDOCS/Song.ovi") + ".ovi.recovery");
    EXPECT_NE (getRecoveryFileFor (moved, recovery.get()).getFileName(), name);

    // A copy under the older name (the hash of the absolute path) is still found.
    const auto older = recovery / (hashPathTextAsHex (inDocuments.getFullPathName()) + ".ovi.recovery");
    ASSERT_TRUE (older.create());
    EXPECT_EQ (getRecoveryFileFor (inDocuments, recovery.get()), older);
}

TEST (StoredPathsWithoutDocuments, TheHomeFolderStandsInForAMissingDocumentsFolder)
{
    ScopedHome home;
    EXPECT_EQ (getUserDocumentsFolder(), home.home.get());
    const auto file = home.home.get().getChildFile ("Songs/a.ovi");
    EXPECT_EQ (toStoredPath (file), "$DOCS/Songs/a.ovi");
    EXPECT_EQ (fromStoredPath (toStoredPath (file)), file);
}

} // namespace orvel::test::storedPathsTest
