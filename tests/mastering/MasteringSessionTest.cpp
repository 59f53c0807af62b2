/*
 * Checks how a mastering session survives being stored in a juce::ValueTree and read back. The
 * cases past the first build a session in memory, store it with sessionToValueTree, in some cases
 * damage the tree, and compare what sessionFromValueTree makes of it. The reader needs the work
 * folder as well as the tree, because it judges take files by whether they lie inside that folder.
 * Each of these cases makes its own temporary folders, so they share no files and can run in any
 * order.
 */
#include "mastering/TakeFileTestSupport.h"
#include "TestSupport.h"
#include "mastering/MasteringSession.h"

#include <gtest/gtest.h>

namespace masteringSessionTest
{

using namespace orvel::mastering;
using orvel::test::TempFolder;

namespace
{
struct WorkFolder
{
    WorkFolder()
    {
        takesFolder (work).createDirectory();
        referencesFolder (work).createDirectory();
    }

    // Goes through a real file on disk and lets probeTakeFile fill in the take, unlike listedTake,
    // which sets the fields by hand.
    MasteringTake takeFile (const juce::String& name, const juce::File& folder)
    {
        const auto file = folder.getChildFile (name + ".wav");
        orvel::test::writeTestWav (file, 44100.0, 2, 64);
        MasteringTake take;
        probeTakeFile (file, take);
        return take;
    }

    // Must stay declared before work: members are initialised in order of declaration, and work is
    // computed from root.
    TempFolder root;
    juce::File work = masteringWorkFolder (root.get());
};

// Makes no file, so a case can list a path that is missing, unreadable or outside the work folder.
// With an empty file and zero frames it gives an entry the reader must drop.
MasteringTake listedTake (const juce::File& file, std::int64_t frames = 10)
{
    MasteringTake take;
    take.id = newTakeId();
    take.name = file.getFileNameWithoutExtension();
    take.file = file;
    take.sampleRate = 44100.0;
    take.channels = 2;
    take.frames = frames;
    return take;
}
} // namespace

TEST (MasteringSession, FoldersLieInTheApplicationDataFolder)
{
    const juce::File data ("/home/u/.config/Orvel");
    EXPECT_EQ (masteringWorkFolder (data), juce::File ("/home/u/.config/Orvel/Mastering"));
    const auto work = masteringWorkFolder (data);
    EXPECT_EQ (takesFolder (work).getFileName(), "Takes");
    EXPECT_EQ (referencesFolder (work).getFileName(), "References");
    EXPECT_EQ (previewsFolder (work).getFileName(), "Previews");
}

TEST (MasteringSession, WritingAndReadingKeepsOrderAndSelections)
{
    WorkFolder w;
    MasteringSession session;
    // The names are out of alphabetical order on purpose, so a reader or writer that sorted them
    // would fail.
    for (const char* name : { "b", "a", "c" })
        session.takes.push_back (w.takeFile (name, takesFolder (w.work)));
    for (const char* name : { "r2", "r1" })
        session.references.push_back (w.takeFile (name, referencesFolder (w.work)));
    session.selectedTake = 2;
    session.selectedReference = 0;

    const auto tree = sessionToValueTree (session);
    EXPECT_EQ (sessionFromValueTree (tree, w.work), session);
    // Going through XML turns the properties into text, so the reader must also accept numbers
    // that arrive as strings.
    EXPECT_EQ (sessionFromValueTree (juce::ValueTree::fromXml (tree.toXmlString()), w.work), session);
}

TEST (MasteringSession, UnusableEntriesAreDroppedAndSelectionsRepaired)
{
    WorkFolder w;
    MasteringSession session;
    session.takes = { listedTake (takesFolder (w.work).getChildFile ("1.wav")), listedTake ({}, 0),
                      listedTake (takesFolder (w.work).getChildFile ("2.wav")) };
    session.selectedTake = 2; // the third stored, but only two survive
    session.selectedReference = 0;
    auto tree = sessionToValueTree (session);
    tree.getChildWithName ("Takes").appendChild (juce::ValueTree ("SOMETHING_ELSE"), nullptr);

    // The stored index 2 no longer exists once the middle take is gone. It becomes -1, nothing
    // selected, and isn't moved to the take that once stood there.
    const auto read = sessionFromValueTree (tree, w.work);
    ASSERT_EQ (read.takes.size(), 2u);
    EXPECT_EQ (read.takes[0].name, "1");
    EXPECT_EQ (read.takes[1].name, "2");
    EXPECT_EQ (read.selectedTake, -1);
    EXPECT_EQ (read.selectedReference, -1) << "no references";

    // Index 1 was the dropped entry in the stored list, but it is valid in the list of survivors,
    // which is the one that counts.
    tree.setProperty ("selectedTake", 1, nullptr);
    EXPECT_EQ (sessionFromValueTree (tree, w.work).selectedTake, 1);
}

TEST (MasteringSession, MissingOrWrongTypedKeysLoadWithDefaults)
{
    WorkFolder w;
    MasteringSession usable;
    usable.takes = { listedTake (takesFolder (w.work).getChildFile ("1.wav")) };
    usable.selectedTake = 0;

    // Each change damages one thing in a tree whose selection 0 was valid, so a -1 comes from the
    // damage. The fraction 0.5 would pass as 0 if it were truncated. The change takes the tree by
    // reference because the last case replaces it whole.
    struct Case
    {
        const char* what;
        std::function<void (juce::ValueTree&)> change;
        size_t takes;
        int selectedTake;
    } cases[] = {
        { "selection as words", [] (juce::ValueTree& t) { t.setProperty ("selectedTake", "first", nullptr); }, 1, -1 },
        { "selection as fraction", [] (juce::ValueTree& t) { t.setProperty ("selectedTake", 0.5, nullptr); }, 1, -1 },
        { "selection missing", [] (juce::ValueTree& t) { t.removeProperty ("selectedTake", nullptr); }, 1, -1 },
        { "negative selection", [] (juce::ValueTree& t) { t.setProperty ("selectedTake", -7, nullptr); }, 1, -1 },
        { "no take list", [] (juce::ValueTree& t) { t.removeChild (t.getChildWithName ("Takes"), nullptr); }, 0, -1 },
        { "frames as words",
          [] (juce::ValueTree& t) { t.getChildWithName ("Takes").getChild (0).setProperty ("frames", "many", nullptr); }, 0, -1 },
        { "not a session", [] (juce::ValueTree& t) { t = juce::ValueTree ("Session"); }, 0, -1 },
    };
    for (const auto& c : cases)
    {
        // A ValueTree is a handle to shared data, so each case needs a tree of its own or its
        // damage would carry over to the next.
        auto tree = sessionToValueTree (usable);
        c.change (tree);
        const auto read = sessionFromValueTree (tree, w.work);
        EXPECT_EQ (read.takes.size(), c.takes) << c.what;
        EXPECT_EQ (read.selectedTake, c.selectedTake) << c.what;
        EXPECT_EQ (read.selectedReference, -1) << c.what;
    }
}

TEST (MasteringSession, TakeFilesMustBeRegularFilesInsideTheWorkFolder)
{
    WorkFolder w;
    TempFolder elsewhere;
    const auto takes = takesFolder (w.work);
    ASSERT_TRUE (orvel::test::writeTestWav (takes.getChildFile ("inside.wav"), 44100.0, 2, 64));
    ASSERT_TRUE (orvel::test::writeTestWav (elsewhere / "outside.wav", 44100.0, 2, 64));
    ASSERT_TRUE (orvel::test::makeFifo (takes.getChildFile ("pipe.wav")));
    ASSERT_TRUE ((takes.getChildFile ("folder.wav")).createDirectory());
    // The file the call is made on is the target, and the argument is the link to create.
    ASSERT_TRUE ((elsewhere / "outside.wav").createSymbolicLink (takes.getChildFile ("to-outside.wav"), true));
    ASSERT_TRUE (takes.getChildFile ("inside.wav").createSymbolicLink (takes.getChildFile ("to-inside.wav"), true));
    // Nothing creates gone.wav, so this link dangles. It must be refused, while a plain missing
    // path is kept.
    ASSERT_TRUE (takes.getChildFile ("gone.wav").createSymbolicLink (takes.getChildFile ("to-nothing.wav"), true));

    struct Case
    {
        juce::File file;
        bool kept;
    } cases[] = {
        { takes.getChildFile ("inside.wav"), true },
        { takes.getChildFile ("to-inside.wav"), true },
        { takes.getChildFile ("not-yet-there.wav"), true }, // missing: kept, reported missing later
        { elsewhere / "outside.wav", false },
        { takes.getChildFile ("to-outside.wav"), false },
        { takes.getChildFile ("to-nothing.wav"), false },
        { takes.getChildFile ("pipe.wav"), false },
        { takes.getChildFile ("folder.wav"), false },
        { juce::File ("/dev/zero"), false },
        { juce::File (takes.getFullPathName() + "/../../../outside.wav"), false },
    };
    for (const auto& c : cases)
    {
        MasteringSession session;
        session.takes = { listedTake (c.file) };
        const auto read = sessionFromValueTree (sessionToValueTree (session), w.work);
        // A refused path costs the take its file but not its place, so indices into the list still
        // point at the same takes.
        ASSERT_EQ (read.takes.size(), 1u) << "the entry keeps its place";
        EXPECT_EQ (read.takes[0].file == c.file, c.kept) << c.file.getFullPathName();
        if (! c.kept)
        {
            EXPECT_EQ (read.takes[0].file, juce::File()) << c.file.getFullPathName();
        }
    }
}

} // namespace masteringSessionTest
