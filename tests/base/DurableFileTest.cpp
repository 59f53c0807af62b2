/*
 * Checks that a durable write leaves the target with its old or its new content, never a mix,
 * through a full disk, failed syncs and a kill in mid-write. Several tests also look beside the
 * target for temporary files that should be gone. Disk limits and kills need a process of their
 * own, so a helper program does the writing there. Sync failures are injected in this process
 * through a replaceable call, which has to be put back afterwards.
 */
#include "base/DurableFile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace durableFileTest
{

using orvel::test::TempFolder;

namespace
{
// The size is passed along with the data, so zero bytes inside the text reach the file.
bool write (const juce::File& target, const std::string& text)
{
    return orvel::writeFileDurably (target, text.data(), text.size());
}

// Looks only at files directly in the folder, by the "_temp" part of their names; the target's own
// name must therefore not contain it.
int countTemporaryFiles (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, false, "*_temp*").size();
}
} // namespace

TEST (DurableWrite, ReplacesTheTargetWhole)
{
    TempFolder folder;
    const auto target = folder / "settings.xml";

    struct Case
    {
        const char* name;
        std::string content;
    };
    // The order matters: each case overwrites the one before, so "short" after 100000 bytes would
    // show any old tail left behind. The last string needs its length of 5, because the literal
    // alone would end at the first zero.
    const Case cases[] = { { "first write", std::string (100000, 'x') },
                           { "shorter content", "short" },
                           { "zero bytes", "" },
                           { "binary with zeros", std::string ("a\0b\0c", 5) } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (write (target, c.content));
        juce::MemoryBlock stored;
        ASSERT_TRUE (target.loadFileAsData (stored));
        EXPECT_EQ (std::string ((const char*) stored.getData(), stored.getSize()), c.content);
        EXPECT_EQ (countTemporaryFiles (folder.get()), 0);
    }
}

TEST (DurableWrite, CreatesAMissingFolder)
{
    TempFolder folder;
    const auto target = folder / "a/b/c/recent.txt";
    ASSERT_TRUE (write (target, "one\ntwo\n"));
    EXPECT_EQ (target.loadFileAsString(), "one\ntwo\n");
}

TEST (DurableWrite, AFolderThatCannotBeCreatedFailsWithoutStrayFiles)
{
    TempFolder folder;
    // A plain file stands where a parent folder is needed. That fails for every user, whereas a
    // folder without write permission would not stop root.
    const auto blocker = folder / "blocker";
    blocker.replaceWithText ("I am a file");

    EXPECT_FALSE (write (blocker.getChildFile ("inside/target.txt"), "data"));
    EXPECT_EQ (blocker.loadFileAsString(), "I am a file");
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST (DurableWrite, AFullDiskLeavesTheOldTargetByteIdentical)
{
    TempFolder folder;
    const auto target = folder / "preferences.xml";
    const std::string old (5000, 'o');
    ASSERT_TRUE (write (target, old));

    // The child may write at most 10000 bytes into any file, as a nearly full disk would.
    const auto result = orvel::test::runProcess ({ orvel::test::helperPath(), "durable-limited",
                                                   target.getFullPathName().toStdString(), "100000", "10000" });
    // The child asks for 100000 bytes against the limit of 10000, so the write fails part way. The
    // 5000 old bytes must survive, and the part already written must not stay behind.
    EXPECT_EQ (result.exitCode, 1) << result.err;
    EXPECT_EQ (target.loadFileAsString().toStdString(), old);
    EXPECT_EQ (countTemporaryFiles (folder.get()), 0);

    // Within the limit the same child succeeds.
    const auto small = orvel::test::runProcess ({ orvel::test::helperPath(), "durable-limited",
                                                  target.getFullPathName().toStdString(), "2000", "10000" });
    EXPECT_EQ (small.exitCode, 0) << small.err;
    EXPECT_EQ (target.getSize(), 2000);
}

// A sync that fails is a failed write: the file's own sync leaves the old target as it was and
// no temporary file; the folder's sync (after the rename) is reported too.
TEST (DurableWrite, AFailedSyncIsAFailedWrite)
{
    TempFolder folder;
    const auto target = folder / "Song.ovi";
    ASSERT_TRUE (write (target, "old"));
    // A failed ASSERT leaves the test early; the guard clears the injected call on that path too,
    // so later tests do not inherit it.
    const juce::ScopeGuard restore { [] { orvel::setFileSyncCall (nullptr); } };

    // Static storage lets the lambdas below use the counter without capturing it.
    static int calls = 0;
    struct Case
    {
        const char* name;
        orvel::FileSyncCall call;
        const char* expected;
    };
    // Call 1 is the file's own sync and call 2 the folder's. EIO is a real failure for both, while
    // EINVAL from the folder means only that it cannot be synced and is accepted.
    const Case cases[] = {
        { "the file's sync fails", [] (int) { errno = EIO; return ++calls == 1 ? -1 : 0; }, "old" },
        { "the folder's sync fails", [] (int) { errno = EIO; return ++calls == 2 ? -1 : 0; }, "new" },
        { "the folder cannot be synced at all", [] (int) { errno = EINVAL; return ++calls == 2 ? -1 : 0; }, "new" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Puts "old" back before the failing call is installed, since the case before may have
        // left "new".
        ASSERT_TRUE (write (target, "old"));
        calls = 0;
        orvel::setFileSyncCall (c.call);
        const bool written = write (target, "new");
        orvel::setFileSyncCall (nullptr);
        // A failed file sync ends the write before the rename, so the folder's sync is not reached
        // and the count stays at 1.
        EXPECT_EQ (calls, std::string (c.expected) == "old" ? 1 : 2);
        // For the folder's EIO the write reports failure although "new" is already in place: false
        // does not prove that the target is unchanged.
        EXPECT_EQ (written, std::string (c.name) == "the folder cannot be synced at all");
        EXPECT_EQ (target.loadFileAsString(), c.expected);
        EXPECT_EQ (countTemporaryFiles (folder.get()), 0);
    }
}

// What a kill during a write leaves beside the target goes; other files stay, whatever they are called.
TEST (DurableWrite, StaleTemporaryFilesOfATargetAreRemoved)
{
    TempFolder folder;
    const auto target = folder / "Song.ovi";
    ASSERT_TRUE (write (target, "song"));
    // The pattern is the target's base name, "_temp", one or more hex digits in either case, and
    // the target's extension.
    const char* stale[] = { "Song_temp1a2b3c4d.ovi", "Song_tempFFFF.ovi", "Song_temp0.ovi" };
    // Each name misses the pattern in one way: no digits, letters that are not hex, another
    // extension, another base name, something after the extension, a longer base name, and the
    // target itself.
    const char* kept[] = { "Song_temp.ovi", "Song_tempzz.ovi", "Song_temp12.wav", "Other_temp1a2b.ovi",
                           "Song_temp1a2b.ovi.bak", "Song 2_temp1a2b.ovi", "Song.ovi" };
    for (auto* name : stale)
        ASSERT_TRUE ((folder / name).replaceWithText ("<OrvelProject"));
    for (auto* name : kept)
    {
        // The target is in the list and already holds "song", which the last content check needs,
        // so it is not overwritten.
        if (! (folder / name).existsAsFile())
        {
            ASSERT_TRUE ((folder / name).replaceWithText ("x"));
        }
    }

    EXPECT_EQ (orvel::removeStaleTemporaryFiles (target), 3);
    for (auto* name : stale)
        EXPECT_FALSE ((folder / name).exists()) << name;
    for (auto* name : kept)
        EXPECT_TRUE ((folder / name).existsAsFile()) << name;
    EXPECT_EQ (target.loadFileAsString(), "song");
    EXPECT_EQ (orvel::removeStaleTemporaryFiles (folder / "missing/Song.ovi"), 0);
}

TEST (DurableWrite, XmlOfAValueTreeRoundTrips)
{
    TempFolder folder;
    const auto target = folder / "portraits.xml";

    juce::ValueTree tree ("Portraits");
    tree.setProperty ("theme", 2, nullptr);
    // Quotes, angle brackets and the ampersand must be escaped in an XML attribute and come back
    // unchanged.
    tree.appendChild (juce::ValueTree ("Portrait").setProperty ("name", "tidwel \"<&>\"", nullptr), nullptr);

    ASSERT_TRUE (orvel::writeXmlDurably (target, tree, {}));
    const auto text = target.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    const auto back = juce::ValueTree::fromXml (text);
    EXPECT_TRUE (back.isEquivalentTo (tree));
}

TEST (DurableWrite, AnInvalidTreeWritesNothing)
{
    TempFolder folder;
    const auto target = folder / "nothing.xml";
    EXPECT_FALSE (orvel::writeXmlDurably (target, juce::ValueTree(), {}));
    EXPECT_FALSE (target.exists());
}

// A writer killed at any moment leaves either the old or the new content, never a mix.
TEST (DurableWrite, KilledWriterNeverLeavesAPartialTarget)
{
    TempFolder folder;
    const auto target = folder / "state.bin";
    constexpr size_t size = 256 * 1024;
    ASSERT_TRUE (write (target, std::string (size, 'a')));

    // A fixed seed repeats the same delays in each run; the kills come 2000 to 41999 microseconds
    // after the start.
    juce::Random random (12345);
    for (int round = 0; round < 25; ++round)
    {
        const int pid = orvel::test::startProcess ({ orvel::test::helperPath(), "durable-loop",
                                                     target.getFullPathName().toStdString(), std::to_string (size) });
        ASSERT_GT (pid, 0);
        ::usleep ((useconds_t) (2000 + random.nextInt (40000)));
        ::kill (pid, SIGKILL);
        int status = 0;
        ::waitpid (pid, &status, 0);
        // A writer that had already ended would make the round prove nothing, so the status must
        // show death by signal.
        ASSERT_TRUE (WIFSIGNALED (status)) << "the writer stopped on its own in round " << round;

        juce::MemoryBlock stored;
        ASSERT_TRUE (target.loadFileAsData (stored));
        const std::string content ((const char*) stored.getData(), stored.getSize());
        // Old and new differ in letter and in length (262144 and 262145 bytes), so a mixed or cut
        // file matches neither. Once a round has completed a write, later rounds start from the
        // new content, which is why both are accepted each time.
        const bool isOld = content == std::string (size, 'a');
        const bool isNew = content == std::string (size + 1, 'b');
        ASSERT_TRUE (isOld || isNew) << "round " << round << ": " << content.size() << " bytes";
    }
}

} // namespace durableFileTest
