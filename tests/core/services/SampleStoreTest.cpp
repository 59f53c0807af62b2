/*
 * Drives a content-addressed sample store from both ends. Audio goes in as a file, as raw bytes or
 * as Base64 text in an older node state, and comes back out as a named file in a destination
 * folder. A node's ValueTree carries the link between the two: writeSampleState puts the hash and
 * names in it, and materialiseSample reads them to find the entry and choose the file name. Tests
 * on StoreFixture each get their own store folder through an environment variable, so counts of
 * entries and checks for leftovers concern that test alone.
 */
#include "core/services/SampleStore.h"
#include "TestSupport.h"
#include "core/services/LogLines.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

namespace sampleStoreTest
{

using orvel::StoredSampleRef;
using orvel::test::ScopedEnv;
using orvel::test::TempFolder;

namespace
{
// A fixed seed gives the same bytes on every run, so a failure can be repeated. Tests pass
// different seeds where two contents must differ.
juce::MemoryBlock randomBytes (size_t size, juce::int64 seed)
{
    juce::MemoryBlock block (size);
    juce::Random random (seed);
    random.fillBitsRandomly (block.getData(), size);
    return block;
}

// The parent folder is made first because the write cannot create it. Existing content is replaced
// as a whole, which is also how tests damage a store entry on purpose.
juce::File writeFile (const juce::File& file, const juce::MemoryBlock& bytes)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

// The exit status is not looked at, so callers assert on the shape of the text before they rely on
// it.
juce::String toolOutput (const std::vector<std::string>& args)
{
    return juce::String (orvel::test::runProcess (args).out);
}

/** A private store folder for each test. */
struct StoreFixture : testing::Test
{
    // The order of these members matters: store is built from folder and storeDir from store.
    // Destruction runs the other way, so the variable's guard ends before the folder's.
    TempFolder folder;
    juce::File store = folder / "store";
    ScopedEnv storeDir { "ORVEL_SAMPLE_STORE_DIR", store.getFullPathName() };

    // Looks at files directly in the store only. The pattern takes in whatever name a file has, so
    // a leftover temporary file would raise the count.
    juce::Array<juce::File> entries() const { return store.findChildFiles (juce::File::findFiles, false, "*"); }
};
} // namespace

using SampleStoreImport = StoreFixture;

TEST_F (SampleStoreImport, TheEntryIsNamedByTheSha256OfTheSourceAndHoldsItsBytes)
{
    // An odd length cannot be a whole number of even-sized blocks, so code that reads in such
    // blocks must deal with a short last one.
    const auto bytes = randomBytes (300001, 1);
    const auto source = writeFile (folder / "audio/take.wav", bytes);

    StoredSampleRef ref;
    ASSERT_TRUE (orvel::importIntoSampleStore (source, ref));

    // The tool prints the digest, then blanks and the path. Cutting at the first blank leaves the
    // 64 hex digits, worked out independently of the store's own hashing.
    const auto expected = toolOutput ({ "/usr/bin/sha256sum", source.getFullPathName().toStdString() }).upToFirstOccurrenceOf (" ", false, false);
    ASSERT_EQ (expected.length(), 64);
    EXPECT_EQ (ref.hash, expected);
    EXPECT_EQ (ref.extension, ".wav");

    const auto entry = orvel::getSampleStoreFile (ref);
    EXPECT_EQ (entry, store.getChildFile (expected + ".wav"));
    juce::MemoryBlock stored;
    ASSERT_TRUE (entry.loadFileAsData (stored));
    EXPECT_EQ (stored, bytes);
    EXPECT_EQ (entries().size(), 1) << "no temporary file is left beside the entry";
}

TEST_F (SampleStoreImport, ExtensionsAreLowerCasedAndAMissingOneIsWav)
{
    struct Case
    {
        const char* fileName;
        const char* extension;
    };
    // Only the part after the last dot counts, so "a.b.AIFF" gives ".aiff" and not ".b.aiff".
    const Case cases[] = { { "Loud.WAV", ".wav" }, { "noextension", ".wav" }, { "Pad.Flac", ".flac" }, { "a.b.AIFF", ".aiff" } };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (cases[i].fileName);
        // Each case has its own folder and its own seed, 10 to 13, so no case can pass because of
        // an entry stored by an earlier one.
        const auto source = writeFile ((folder / ("case" + juce::String ((int) i))).getChildFile (cases[i].fileName), randomBytes (1000, (juce::int64) i + 10));
        StoredSampleRef ref;
        ASSERT_TRUE (orvel::importIntoSampleStore (source, ref));
        EXPECT_EQ (ref.extension, cases[i].extension);
        EXPECT_TRUE (store.getChildFile (ref.hash + cases[i].extension).existsAsFile());
    }
}

// The path and file name play no part in the entry's name. They are kept per node in the state, so
// sharing the audio does not merge the names.
TEST_F (SampleStoreImport, TwoPathsWithOneContentShareOneEntry)
{
    const auto bytes = randomBytes (5000, 2);
    const auto first = writeFile (folder / "a/kick.wav", bytes);
    const auto second = writeFile (folder / "b/other name.wav", bytes);

    juce::ValueTree stateA ("Node"), stateB ("Node");
    orvel::writeSampleState (stateA, first, "Kick");
    orvel::writeSampleState (stateB, second, "Other");

    // Checked before the comparison below, since two imports that both failed would also leave
    // equal hashes.
    EXPECT_EQ (stateA["sampleHash"].toString().length(), 64);
    EXPECT_EQ (stateA["sampleHash"], stateB["sampleHash"]);
    EXPECT_EQ (stateA["embeddedAudioFileName"].toString(), "kick.wav");
    EXPECT_EQ (stateB["embeddedAudioName"].toString(), "Other");
    EXPECT_EQ (entries().size(), 1);
}

TEST_F (SampleStoreImport, AnUnchangedFileIsNotHashedAgain)
{
    const auto source = writeFile (folder / "loop.wav", randomBytes (4096, 3));
    StoredSampleRef ref;

    // The counter may already have moved in earlier tests of the same process, so the checks below
    // use differences from this value.
    const auto before = orvel::getSampleStoreHashCount();
    ASSERT_TRUE (orvel::importIntoSampleStore (source, ref));
    ASSERT_TRUE (orvel::importIntoSampleStore (source, ref));
    // Two imports, one hash: the second was answered from what the first one remembered about the
    // source.
    EXPECT_EQ (orvel::getSampleStoreHashCount(), before + 1);

    // A new modification time, or an entry that went missing, makes the cache ask again.
    source.setLastModificationTime (source.getLastModificationTime() + juce::RelativeTime::seconds (5));
    // The bytes are the same, yet the file has to be read again, because a changed time is the
    // only hint that they might not be.
    ASSERT_TRUE (orvel::importIntoSampleStore (source, ref));
    EXPECT_EQ (orvel::getSampleStoreHashCount(), before + 2);

    // The source is untouched here. A cache that looked at the source alone would hand back a
    // reference to an entry that no longer exists.
    ASSERT_TRUE (orvel::getSampleStoreFile (ref).deleteFile());
    ASSERT_TRUE (orvel::importIntoSampleStore (source, ref));
    EXPECT_EQ (orvel::getSampleStoreHashCount(), before + 3);
    EXPECT_TRUE (orvel::getSampleStoreFile (ref).existsAsFile());
}

TEST_F (SampleStoreImport, AnEntryOfTheWrongSizeIsReplaced)
{
    const auto bytes = randomBytes (2048, 4);
    const auto source = writeFile (folder / "snare.wav", bytes);
    // Worked out from the bytes in advance, so that a wrong file can be planted under the very
    // name the import will want to use.
    const auto hash = juce::SHA256 (bytes.getData(), bytes.getSize()).toHexString();
    // Ten bytes stand where 2048 belong. An import that only asked whether the entry exists would
    // keep them.
    writeFile (store.getChildFile (hash + ".wav"), randomBytes (10, 5));

    StoredSampleRef ref;
    ASSERT_TRUE (orvel::importIntoSampleStore (source, ref));
    juce::MemoryBlock stored;
    orvel::getSampleStoreFile (ref).loadFileAsData (stored);
    EXPECT_EQ (stored, bytes);
}

TEST_F (SampleStoreImport, FailuresLeaveTheNodeStateAsItWasAndAreLogged)
{
    const auto missing = folder / "gone.wav";
    // A folder with an audio file's name exists on disk, so it gets past a plain existence test
    // and has to be refused for not being a file.
    const auto aFolder = folder / "a folder.wav";
    aFolder.createDirectory();

    for (const auto& source : { missing, aFolder })
    {
        SCOPED_TRACE (source.getFullPathName());
        StoredSampleRef ref;
        EXPECT_FALSE (orvel::importIntoSampleStore (source, ref));

        juce::ValueTree state ("Node");
        state.setProperty ("embeddedAudio", "AAAA", nullptr);
        // A ValueTree assignment shares the same data, so a plain copy would change along with
        // state and the comparison would prove nothing. createCopy makes a separate tree.
        const auto before = state.createCopy();
        // Counted after the direct import above, so the one additional warning expected below
        // comes from writeSampleState.
        const auto warnings = orvel::test::countLogLines ("WARN", "Sample store: could not import '" + source.getFullPathName() + "'");
        orvel::writeSampleState (state, source, "x");
        EXPECT_TRUE (state.isEquivalentTo (before));
        EXPECT_EQ (orvel::test::countLogLines ("WARN", "Sample store: could not import '" + source.getFullPathName() + "'"), warnings + 1);
    }

    StoredSampleRef ref;
    // Both halves of the argument pair are tested: no data with a size of ten, then valid data
    // with a size of zero. Neither may leave an entry behind.
    EXPECT_FALSE (orvel::importBytesIntoSampleStore (nullptr, 10, ".wav", ref));
    const char one = 1;
    EXPECT_FALSE (orvel::importBytesIntoSampleStore (&one, 0, ".wav", ref));
    EXPECT_EQ (entries().size(), 0);
}

// Does not use StoreFixture, because that would set the variable whose values are being tested.
TEST (SampleStoreFolder, EnvironmentOverrideAbsoluteRelativeOrEmpty)
{
    TempFolder folder;
    ScopedEnv home ("HOME", folder.get().getFullPathName());
    // The working directory belongs to the whole process, so it is put back at the end for later
    // tests. The loop uses EXPECT rather than ASSERT, so a failed case does not skip that step.
    const auto previousDirectory = juce::File::getCurrentWorkingDirectory();
    (folder / "work").createDirectory();
    (folder / "work").setAsCurrentWorkingDirectory();

    struct Case
    {
        juce::String value;
        juce::File expected;
    };
    // A relative value is resolved against the working directory: with "work" current,
    // "relative/store" becomes "work/relative/store".
    const Case cases[] = { { "", folder / ".config/Orvel/SampleStore" },
                           { (folder / "absolute").getFullPathName(), folder / "absolute" },
                           { "relative/store", folder / "work/relative/store" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        ScopedEnv storeDir ("ORVEL_SAMPLE_STORE_DIR", c.value);
        // This call has to come before the folder check, since the call itself creates the folder.
        EXPECT_EQ (orvel::getSampleStoreFolder(), c.expected);
        EXPECT_TRUE (c.expected.isDirectory()) << "created on the call";
    }
    previousDirectory.setAsCurrentWorkingDirectory();

    EXPECT_EQ (orvel::getRecoveryFolder(), folder / ".config/Orvel/recovery");
}

using SampleStoreMaterialise = StoreFixture;

TEST_F (SampleStoreMaterialise, DestinationNamesStayDirectlyInsideTheFolder)
{
    const auto source = writeFile (folder / "src/take.wav", randomBytes (777, 6));
    juce::ValueTree stored ("Node");
    orvel::writeSampleState (stored, source, "Take");
    // Every case below copies this state, so without a stored hash they would all fail for a
    // reason unrelated to names.
    ASSERT_TRUE (stored.hasProperty ("sampleHash"));

    struct Case
    {
        const char* fileName;
        const char* displayName;
        const char* expected;
    };
    // Slashes and backslashes become underscores, so "a\b/c.wav" ends as the single name
    // "a_b_c.wav" and cannot open a subfolder. The names "." and ".." contain no separator but
    // mean the folder itself and its parent, so they are replaced by "restored.wav".
    const Case cases[] = {
        { "Kick #1 & 50%.wav", "ignored", "Kick #1 & 50%.wav" },   // a stored file name keeps its characters
        { "", "Kick #1 & 50%", "Kick _1 _ 50_.wav" },              // a display name does not
        { "", "", "restored.wav" },
        { "../../escape.wav", "", ".._.._escape.wav" },
        { "a\\b/c.wav", "", "a_b_c.wav" },
        { "", "up/../name", "up_.._name.wav" },
        { "..", "", "restored.wav" },
        { ".", "", "restored.wav" },
        { "~root", "", "~root" },
    };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (juce::String (c.fileName) + " | " + c.displayName);
        auto state = stored.createCopy();
        state.setProperty ("embeddedAudioFileName", c.fileName, nullptr);
        state.setProperty ("embeddedAudioName", c.displayName, nullptr);

        const auto destination = folder / ("dest" + juce::String ((int) i));
        const auto result = orvel::materialiseSample (state, destination);
        // Built by hand: the framework would read a name beginning with '~' as a home folder.
        EXPECT_EQ (result.getFullPathName(), destination.getFullPathName() + "/" + c.expected);
        EXPECT_EQ (result.getSize(), 777);
        // The search is recursive and includes folders, so a count of one rules out both a created
        // subfolder and a leftover temporary file.
        EXPECT_EQ (destination.findChildFiles (juce::File::findFilesAndDirectories, true, "*").size(), 1);
    }
    EXPECT_FALSE ((folder / "escape.wav").exists());
}

TEST_F (SampleStoreMaterialise, ASecondMaterialiseCopiesNothing)
{
    const auto source = writeFile (folder / "src/hat.wav", randomBytes (512, 7));
    juce::ValueTree state ("Node");
    orvel::writeSampleState (state, source, "Hat");

    const auto destination = folder / "dest";
    const auto first = orvel::materialiseSample (state, destination);
    ASSERT_TRUE (first.existsAsFile());

    // Same size, other bytes: a copy would bring the stored bytes back.
    const auto marker = randomBytes (512, 8);
    first.replaceWithData (marker.getData(), marker.getSize());
    // An existing destination of the right size is taken as already done, without comparing its
    // bytes. The marker therefore survives this call.
    const auto second = orvel::materialiseSample (state, destination);
    EXPECT_EQ (second, first);
    juce::MemoryBlock now;
    second.loadFileAsData (now);
    EXPECT_EQ (now, marker);

    // Another size: the copy is made again.
    first.replaceWithText ("short");
    // Five bytes against the entry's 512: the size differs, so the stored audio is copied over the
    // text.
    EXPECT_EQ (orvel::materialiseSample (state, destination).getSize(), 512);
}

TEST_F (SampleStoreMaterialise, LegacyBase64AudioIsStoredThenCopied)
{
    const auto bytes = randomBytes (5000, 9);
    const auto original = writeFile (folder / "legacy.bin", bytes);
    const auto base64 = toolOutput ({ "/usr/bin/base64", original.getFullPathName().toStdString() });
    // Makes sure the input really has line breaks, so the decoder is shown to accept wrapped text:
    // 5000 bytes become 6668 characters, far more than one line.
    ASSERT_TRUE (base64.contains ("\n")) << "the tool wraps its lines";
    const auto expectedHash = juce::SHA256 (bytes.getData(), bytes.getSize()).toHexString();

    struct Case
    {
        const char* fileName;
        const char* storedExtension;
        const char* destinationName;
    };
    // The stored extension comes from the last part of the name. In "folder.v2/take" the dot
    // belongs to the folder part, so the entry gets ".wav", while the destination keeps the whole
    // text with the slash replaced. "Take.AIFF" is lower-cased for the entry only.
    const Case cases[] = { { "Take.AIFF", ".aiff", "Take.AIFF" },
                           { "folder.v2/take", ".wav", "folder.v2_take" },
                           { "", ".wav", "Legacy.wav" } };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.fileName);
        juce::ValueTree state ("Node");
        state.setProperty ("sampleHash", "", nullptr);
        state.setProperty ("embeddedAudio", base64, nullptr);
        state.setProperty ("embeddedAudioFileName", c.fileName, nullptr);
        state.setProperty ("embeddedAudioName", "Legacy", nullptr);

        const auto result = orvel::materialiseSample (state, folder / ("dest" + juce::String ((int) i)));
        EXPECT_EQ (result.getFileName(), c.destinationName);
        juce::MemoryBlock copied;
        result.loadFileAsData (copied);
        EXPECT_EQ (copied, bytes);
        // The hash is that of the decoded bytes, not of the text. The last two cases agree in hash
        // and extension and so lead to the same entry, while ".aiff" gets one of its own.
        EXPECT_TRUE (store.getChildFile (expectedHash + c.storedExtension).existsAsFile());
    }
}

// An entry changed on disk after it was stored (overwritten, damaged, cut short) no longer holds
// the audio its name stands for: it is never handed out, that is said once per state of the
// file, and storing the real content again repairs it.
TEST_F (SampleStoreMaterialise, AnEntryThatNoLongerMatchesItsNameIsNotUsedAndSaidOnce)
{
    const auto bytes = randomBytes (4096, 11);
    const auto source = writeFile (folder / "src/pad.wav", bytes);
    juce::ValueTree state ("Node");
    orvel::writeSampleState (state, source, "Pad");
    const auto entry = orvel::getSampleStoreFile ({ state["sampleHash"].toString(), state["sampleExt"].toString() });
    ASSERT_TRUE (entry.existsAsFile());
    // Counts afresh on each call. The entry's path is part of the searched text, so warnings about
    // other files do not disturb the result.
    const auto said = [&entry] { return orvel::test::countLogLines ("WARN", "the entry " + entry.getFullPathName() + " does not hold"); };

    struct Case
    {
        const char* what;
        juce::MemoryBlock content;
    };
    // The first content has the right size of 4096, so only hashing it can expose it. The second
    // is a true beginning of the audio that stops after 1000 bytes.
    const Case cases[] = { { "other bytes of the same size", randomBytes (4096, 12) },
                           { "cut short", juce::MemoryBlock (bytes.getData(), 1000) } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const int before = said();
        writeFile (entry, c.content);
        const auto destination = folder / "dest";
        // Removed so that the check at the end of the loop shows that a refused entry does not
        // even lead to the folder being created.
        destination.deleteRecursively();
        EXPECT_EQ (orvel::materialiseSample (state, destination), juce::File());
        // The file has not changed since the first call, so this one must refuse it without a
        // second warning. The next case rewrites the entry and is reported anew.
        EXPECT_EQ (orvel::materialiseSample (state, destination), juce::File());
        EXPECT_EQ (said(), before + 1) << "said once";
        EXPECT_FALSE (destination.exists());
    }

    // The content stored again (a re-save of the node's audio) replaces the damaged entry.
    juce::ValueTree again ("Node");
    // A path not imported before but with the original bytes, so it leads to the same hash and
    // meets the damaged entry.
    orvel::writeSampleState (again, writeFile (folder / "src/pad copy.wav", bytes), "Pad");
    EXPECT_EQ (again["sampleHash"], state["sampleHash"]);
    juce::MemoryBlock now;
    ASSERT_TRUE (entry.loadFileAsData (now));
    EXPECT_EQ (now, bytes);
    EXPECT_EQ (orvel::materialiseSample (state, folder / "dest").getSize(), 4096);
}

TEST_F (SampleStoreMaterialise, HostileReferencesAndBrokenLegacyDataGiveNoFile)
{
    // A file where a climbing reference would lead, and a valid entry to aim at.
    const auto bytes = randomBytes (100, 10);
    StoredSampleRef valid;
    ASSERT_TRUE (orvel::importBytesIntoSampleStore (bytes.getData(), bytes.getSize(), ".wav", valid));
    // From the store folder, "../x" with ".wav" leads exactly here. As the file exists, an empty
    // result means the reference was refused, not that nothing was found.
    writeFile (folder / "x.wav", bytes);

    struct Case
    {
        juce::String hash;
        juce::String extension;
        juce::String legacy;
    };
    // A valid hash is 64 lower-case hex digits, so 63 digits or capitals are refused. The
    // extensions fail for a separator, for dots alone, for 17 letters after the dot, or for having
    // no dot. Several rows pair a bad extension with a valid hash, so the extension check must
    // work by itself.
    const Case cases[] = {
        { "../x", ".wav", "" },
        { valid.hash.substring (1), ".wav", "" },
        { valid.hash.toUpperCase(), ".wav", "" },
        { valid.hash, "/../a", "" },
        { valid.hash, ".wav/..", "" },
        { valid.hash, "..", "" },
        { valid.hash, ".abcdefghijklmnopq", "" },
        { valid.hash, "wav", "" },
        { "", ".wav", "@@@@" },               // not Base64
        { "", ".wav", "QUJD\nRA" },           // cut short
        { "", ".wav", "4000000000.AAAA" },    // a count in front is not an allocation size
        { "", ".wav", "" },
    };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.hash + " | " + c.extension + " | " + c.legacy);
        if (c.hash.isNotEmpty())
        {
            EXPECT_EQ (orvel::getSampleStoreFile ({ c.hash, c.extension }), juce::File());
        }

        juce::ValueTree state ("Node");
        state.setProperty ("sampleHash", c.hash, nullptr);
        state.setProperty ("sampleExt", c.extension, nullptr);
        if (c.legacy.isNotEmpty())
            state.setProperty ("embeddedAudio", c.legacy, nullptr);
        state.setProperty ("embeddedAudioFileName", "out.wav", nullptr);

        const auto destination = folder / ("dest" + juce::String ((int) i));
        EXPECT_EQ (orvel::materialiseSample (state, destination), juce::File());
        // The reference is refused before any work on the destination, so not even an empty folder
        // remains.
        EXPECT_FALSE (destination.exists());
    }
    EXPECT_EQ (entries().size(), 1) << "nothing was added to the store";
}

} // namespace sampleStoreTest
