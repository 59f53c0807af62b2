/*
 * Checks that the recent projects list is kept on disk: order, duplicates, removal, the entry
 * limit and unusable list files. Tests change one RecentProjects object and mostly judge the
 * result through a second one that loads the same file, so a change held only in memory would
 * fail.
 */
#include "TestSupport.h"

#include "base/StoredPaths.h"
#include "ui/main/session/RecentProjects.h"

#include <gtest/gtest.h>

namespace orvel::test::recentProjectsTest
{
namespace
{

struct RecentProjectsFixture : ::testing::Test
{
    TempFolder temp;
    juce::File listFile = (temp / "data").getChildFile ("recent.txt");
    // Gets the path through a callback, so the object here and the one in readBack share one file.
    RecentProjects recent { [this] { return listFile; } };

    juce::File project (const juce::String& name) const
    {
        auto file = temp / name;
        file.replaceWithText ("<OrvelProject/>");
        return file;
    }

    /** What a fresh start reads back from the file. */
    juce::StringArray readBack() const
    {
        // A separate object starts with nothing from the fixture's list, so the names it returns
        // come from the disk.
        RecentProjects again { [this] { return listFile; } };
        again.load();
        juce::StringArray names;
        for (int i = 0; i < again.getList().getNumFiles(); ++i)
            names.add (again.getList().getFile (i).getFileName());
        return names;
    }
};

TEST_F (RecentProjectsFixture, EveryChangeIsWrittenAtOnceNewestFirst)
{
    const auto a = project ("a.ovi"), b = project ("b.ovi"), c = project ("c.ovi");
    recent.add (a);
    recent.add (b);
    recent.add (c);
    EXPECT_EQ (readBack(), juce::StringArray ({ "c.ovi", "b.ovi", "a.ovi" }));

    recent.add (a);   // opened again: first once more, listed once
    EXPECT_EQ (readBack(), juce::StringArray ({ "a.ovi", "c.ovi", "b.ovi" }));

    EXPECT_TRUE (recent.contains (c));
    recent.remove (c);
    EXPECT_FALSE (recent.contains (c));
    EXPECT_EQ (readBack(), juce::StringArray ({ "a.ovi", "b.ovi" }));

    recent.clear();
    EXPECT_TRUE (listFile.existsAsFile());   // empty, so cleared entries stay gone
    EXPECT_TRUE (readBack().isEmpty());
}

TEST_F (RecentProjectsFixture, TheFileHoldsStoredPathsAndAtMostTenEntries)
{
    // With a limit of 10 this adds 13 projects, p0 to p12. The newest ten stay, so the list runs
    // from p12 down to p3, and p0, p1 and p2 drop out.
    for (int i = 0; i < RecentProjects::maximumEntries + 3; ++i)
        recent.add (project ("p" + juce::String (i) + ".ovi"));
    const auto names = readBack();
    ASSERT_EQ (names.size(), RecentProjects::maximumEntries);
    EXPECT_EQ (names[0], "p12.ovi");
    EXPECT_EQ (names[RecentProjects::maximumEntries - 1], "p3.ovi");

    juce::StringArray lines;
    lines.addLines (listFile.loadFileAsString());
    // The file has one path per line in list order, so its first line is the newest project.
    EXPECT_EQ (lines[0], toStoredPath (temp / "p12.ovi"));
}

TEST_F (RecentProjectsFixture, AListFileThatIsTooLargeOrMissingReadsAsEmpty)
{
    recent.add (project ("a.ovi"));
    // Shows that this entry loads from a file of normal size, so the empty result below is due to
    // the size.
    recent.load();
    EXPECT_EQ (recent.getList().getNumFiles(), 1);

    juce::String huge;
    // The first line is a valid entry and the filler alone is as long as the limit, so the whole
    // file is over it. The entry must not be read even though it could be.
    huge << toStoredPath (temp / "a.ovi") << "\n" << juce::String::repeatedString ("x", (int) RecentProjects::maximumListBytes);
    listFile.replaceWithText (huge);
    recent.load();
    EXPECT_EQ (recent.getList().getNumFiles(), 0);

    listFile.deleteFile();
    recent.load();
    EXPECT_EQ (recent.getList().getNumFiles(), 0);
}

} // namespace
} // namespace orvel::test::recentProjectsTest
