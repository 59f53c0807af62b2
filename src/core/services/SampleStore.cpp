/*
 * Stores audio under the SHA-256 of its bytes and turns the reference kept in a node state back
 * into a file. Importing hashes the source, derives the entry name from the digest and writes only
 * when no matching entry is present; materialising goes the other way, falling back to embedded
 * Base64 text, which is first imported as a new entry. Two process-wide caches, each with its own
 * lock, spare repeated hashing: one for source files, one for store entries. Both are keyed by
 * full path and trusted only while the recorded file state still matches.
 */
#include "core/services/SampleStore.h"

#include "core/services/AppFolders.h"
#include "core/services/DurableFile.h"
#include "core/services/Logger.h"
#include "core/services/RegularFile.h"

#include <juce_cryptography/juce_cryptography.h>

#include <atomic>
#include <map>
#include <sys/stat.h>

namespace orvel
{

namespace
{
const juce::Identifier sampleHashKey ("sampleHash");
const juce::Identifier sampleExtKey ("sampleExt");
const juce::Identifier embeddedAudioNameKey ("embeddedAudioName");
const juce::Identifier embeddedAudioFileNameKey ("embeddedAudioFileName");
const juce::Identifier embeddedAudioKey ("embeddedAudio");

// Counts the dot, so at most 15 characters follow it.
constexpr int maxStoredExtensionLength = 16;

// The result of hashing one source file, usable only while both size and modifiedMs equal those of
// the file now at that path.
struct HashCacheEntry
{
    juce::int64 size = 0;
    juce::int64 modifiedMs = 0;
    juce::String hash;
    juce::String extension;
};

// The lock guards the map, not the hashing: two threads may hash the same new file at once, and
// both then record their result under the same path.
struct SampleHashCache
{
    juce::CriticalSection lock;
    std::map<juce::String, HashCacheEntry> entries;
};

SampleHashCache& sampleHashCache()
{
    static SampleHashCache cache;
    return cache;
}

// Goes up on each cache miss of importIntoSampleStore, before the file is read, so a read that
// fails counts too. Entry checks and imports from memory are not counted.
std::atomic<std::int64_t> sampleFilesHashed { 0 };

/** Which state of a file a check saw: its inode, size and modification time to the
    nanosecond (an entry replaced within a second is told apart from the one it replaced). */
struct FileStamp
{
    std::uint64_t device = 0, inode = 0;
    juce::int64 size = 0, modifiedNs = 0;

    bool operator== (const FileStamp& other) const noexcept
    {
        return device == other.device && inode == other.inode && size == other.size && modifiedNs == other.modifiedNs;
    }
};

FileStamp stampOf (const juce::File& file)
{
    struct stat info {};
    // A failed stat gives the all-zero stamp.
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return {};
    // The seconds are widened to 64 bits before the multiplication; 5 s and 7 ns become
    // 5000000007.
    return { (std::uint64_t) info.st_dev, (std::uint64_t) info.st_ino, (juce::int64) info.st_size,
             (juce::int64) info.st_mtim.tv_sec * 1000000000 + (juce::int64) info.st_mtim.tv_nsec };
}

/** What a check of a store entry found, for the state of the file it saw. */
struct EntryCheck
{
    FileStamp stamp;
    bool matchesName = false;
};

// Keyed by the entry's full path, with one result per path: a check of a changed entry overwrites
// the earlier one. Failed checks are kept as well, which is what limits the warning to one per
// file state.
struct EntryCheckCache
{
    juce::CriticalSection lock;
    std::map<juce::String, EntryCheck> entries;
};

EntryCheckCache& entryCheckCache()
{
    static EntryCheckCache cache;
    return cache;
}

// Upper-case digits are refused, so each digest has one spelling and one file name; the importing
// functions lower-case theirs before they get here.
bool isStoreHash (const juce::String& hash)
{
    return hash.length() == 64 && hash.containsOnly ("0123456789abcdef");
}

// The text becomes part of a file name. ".wav" passes; "wav", a lone "." and ".a/b" do not.
bool isStoreExtension (const juce::String& extension)
{
    return extension.startsWithChar ('.') && extension.length() >= 2 && extension.length() <= maxStoredExtensionLength
        && ! extension.containsAnyOf ("/\\") && ! extension.contains ("..");
}

/** The extension an entry gets: lower-cased, ".wav" when there is none. */
juce::String storeExtensionFor (const juce::String& extension)
{
    // The extension is part of the entry name, so "A.WAV" and "b.wav" with equal bytes share an
    // entry, while the same bytes as ".aif" get a second one.
    return extension.isEmpty() ? juce::String (".wav") : extension.toLowerCase();
}

/** A file directly inside the folder, built without letting the name climb out or expand "~". */
juce::File directChildOf (const juce::File& folder, const juce::String& name)
{
    const juce::File file (folder.getFullPathName() + "/" + name);
    // Comparing the parent catches a name that holds a separator: "a/b" has the parent folder/a,
    // so no file is returned.
    return file.getParentDirectory() == folder ? file : juce::File();
}

/** The lower-case SHA-256 of the whole file, or empty text when it cannot be read to its end. */
juce::String hashSampleFile (const juce::File& file, juce::int64 size)
{
    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return {};

    juce::BufferedInputStream buffered (in, 1 << 16);
    const juce::SHA256 digest (buffered, size);
    // A file that became shorter after its size was taken ends early, and a digest of the partial
    // content must not pass for the whole.
    if (buffered.getPosition() != size)
        return {};
    return digest.toHexString().toLowerCase();
}

// A cheap test made before entryMatchesItsName, which may have to read the whole entry.
bool entryHasSize (const juce::File& entry, juce::int64 size)
{
    return isRegularFile (entry) && entry.getSize() == size;
}

/** Whether an entry's content still has the digest its name gives. An entry changed on disk (cut
    short, overwritten, damaged) is never handed out as the audio it was stored for; this is
    said once per entry and state of the file, and a file checked before is not read again
    while its size and modification time stay the same. */
bool entryMatchesItsName (const juce::File& entry, const juce::String& hash)
{
    const auto path = entry.getFullPathName();
    // Taken before the content is read: if the entry is replaced during hashing, the result is
    // filed under the old stamp and the next call checks again.
    const auto stamp = stampOf (entry);

    auto& cache = entryCheckCache();
    {
        const juce::ScopedLock lock (cache.lock);
        if (const auto it = cache.entries.find (path); it != cache.entries.end() && it->second.stamp == stamp)
            return it->second.matchesName;
    }

    const bool matches = hashSampleFile (entry, stamp.size) == hash;
    if (! matches)
        ORVEL_LOG_WARN ("Sample store: the entry %s does not hold the audio its name stands for; it is not used",
                        path.toRawUTF8());

    const juce::ScopedLock lock (cache.lock);
    cache.entries[path] = { stamp, matches };
    return matches;
}

/** Standard Base64 (line breaks and spaces allowed), refused above the size cap before anything
    is allocated for the result. */
bool decodeLegacyAudio (const juce::String& text, juce::MemoryBlock& out)
{
    // Checks the raw text before a compacted copy is made. Four characters carry three bytes; the
    // extra thirty-second of the cap, 8388608 bytes, leaves room for line breaks and spaces.
    if ((size_t) text.getNumBytesAsUTF8() > maxLegacyAudioBytes / 3 * 4 + maxLegacyAudioBytes / 32)
        return false;

    const auto compact = text.removeCharacters (" \t\r\n");
    // The +2 allows for padding. The cap of 268435456 bytes is one more than a multiple of 3, so
    // audio of exactly that size needs 89478486 groups, which count as 268435458 bytes here; the
    // decoded size is compared with the exact cap below.
    if (compact.isEmpty() || compact.length() % 4 != 0 || (size_t) compact.length() / 4 * 3 > maxLegacyAudioBytes + 2)
        return false;

    juce::MemoryOutputStream decoded ((size_t) compact.length() / 4 * 3);
    if (! juce::Base64::convertFromBase64 (decoded, compact) || decoded.getDataSize() == 0
        || decoded.getDataSize() > maxLegacyAudioBytes)
        return false;

    out = decoded.getMemoryBlock();
    return true;
}

/** The extension of a legacy file name: from its last '.' when that dot follows every separator. */
juce::String legacyExtensionOf (const juce::String& fileName)
{
    // "loop.tar.gz" gives ".gz"; in "take.1/loop" the dot belongs to the folder, so the result is
    // ".wav".
    const int dot = fileName.lastIndexOfChar ('.');
    if (dot >= 0 && dot > fileName.lastIndexOfChar ('/') && dot > fileName.lastIndexOfChar ('\\'))
        return fileName.substring (dot);
    return ".wav";
}

// Prefers the recorded file name, which already carries its extension. Otherwise the display name
// is used with the extension added: "Kick #1" and ".wav" give "Kick _1.wav".
juce::String materialisedNameFor (const juce::ValueTree& state, const juce::String& extension)
{
    auto name = state.getProperty (embeddedAudioFileNameKey).toString();
    if (name.isEmpty())
    {
        name = state.getProperty (embeddedAudioNameKey).toString();
        if (name.isEmpty())
            name = "restored";
        name = name.replaceCharacters ("#%&", "___") + extension;
    }

    // Separators become underscores, so "drums/kick.wav" turns into "drums_kick.wav" and stays
    // directly inside the destination folder. The names "." and ".." contain no separator and need
    // their own test.
    name = name.replaceCharacters ("/\\", "__");
    if (name == "." || name == "..")
        name = "restored" + extension;
    return name;
}
} // namespace

juce::File getSampleStoreFolder()
{
    // The variable is read on every call, so a change applies from the next call on. A relative
    // value is resolved against the current working directory, an absolute one is taken as it is.
    const auto value = juce::SystemStats::getEnvironmentVariable ("ORVEL_SAMPLE_STORE_DIR", {});
    const auto folder = value.isNotEmpty() ? juce::File::getCurrentWorkingDirectory().getChildFile (value)
                                           : getApplicationDataFolder().getChildFile ("SampleStore");
    folder.createDirectory();
    return folder;
}

juce::File getSampleStoreFile (const StoredSampleRef& ref)
{
    const auto extension = ref.extension.isEmpty() ? juce::String (".wav") : ref.extension;
    if (! isStoreHash (ref.hash) || ! isStoreExtension (extension))
        return {};
    return directChildOf (getSampleStoreFolder(), ref.hash + extension);
}

bool importIntoSampleStore (const juce::File& source, StoredSampleRef& ref)
{
    if (! isRegularFile (source))
        return false;

    const auto path = source.getFullPathName();
    // Size and time are read before hashing. If the source is modified meanwhile, the cache keeps
    // the older values, which no longer match the file, and the next import hashes it again.
    const auto size = source.getSize();
    const auto modifiedMs = source.getLastModificationTime().toMilliseconds();

    auto& cache = sampleHashCache();
    {
        const juce::ScopedLock lock (cache.lock);
        if (const auto it = cache.entries.find (path);
            it != cache.entries.end() && it->second.size == size && it->second.modifiedMs == modifiedMs)
        {
            ref = { it->second.hash, it->second.extension };
            if (getSampleStoreFile (ref).existsAsFile())
                return true;
        }
    }

    ++sampleFilesHashed;
    const auto hash = hashSampleFile (source, size);
    const auto extension = storeExtensionFor (source.getFileExtension());
    const auto entry = hash.isEmpty() ? juce::File() : getSampleStoreFile ({ hash, extension });
    // Reached when the source could not be read in full, or when its extension is one the store
    // refuses, such as one longer than 16 characters.
    if (entry == juce::File())
        return false;

    // An entry of the right size is taken as this content unless it no longer matches its name.
    if (! entryHasSize (entry, size) || ! entryMatchesItsName (entry, hash))
    {
        // Copied beside the entry first, so a reader never sees a half-written entry.
        juce::TemporaryFile temp (entry);
        if (! source.copyFileTo (temp.getFile()) || temp.getFile().getSize() != size
            || ! temp.overwriteTargetFileWithTemporary())
            return false;
    }

    {
        const juce::ScopedLock lock (cache.lock);
        cache.entries[path] = { size, modifiedMs, hash, extension };
    }
    ref = { hash, extension };
    return true;
}

bool importBytesIntoSampleStore (const void* data, size_t numBytes, const juce::String& extension, StoredSampleRef& ref)
{
    if (data == nullptr || numBytes == 0)
        return false;

    const auto hash = juce::SHA256 (data, numBytes).toHexString().toLowerCase();
    const auto ext = storeExtensionFor (extension);
    const auto entry = getSampleStoreFile ({ hash, ext });
    if (entry == juce::File())
        return false;

    // The size comparison comes first, so a missing or cut-short entry is rewritten without being
    // hashed.
    const bool present = entryHasSize (entry, (juce::int64) numBytes) && entryMatchesItsName (entry, hash);
    if (! present && ! writeFileDurably (entry, data, numBytes))
        return false;

    ref = { hash, ext };
    return true;
}

// The state is touched only after the import has succeeded, so it never gets a reference without a
// hash. The null undo manager keeps these changes out of any undo history.
void writeSampleState (juce::ValueTree& state, const juce::File& audioFile, const juce::String& displayName)
{
    StoredSampleRef ref;
    if (! importIntoSampleStore (audioFile, ref))
    {
        ORVEL_LOG_WARN ("Sample store: could not import '%s'", audioFile.getFullPathName().toRawUTF8());
        return;
    }

    state.setProperty (sampleHashKey, ref.hash, nullptr);
    state.setProperty (sampleExtKey, ref.extension, nullptr);
    state.setProperty (embeddedAudioNameKey, displayName, nullptr);
    state.setProperty (embeddedAudioFileNameKey, audioFile.getFileName(), nullptr);
    state.removeProperty (embeddedAudioKey, nullptr);
}

void copySampleKeys (const juce::ValueTree& source, juce::ValueTree& destination)
{
    // A key the source lacks is skipped, not removed, so the destination keeps its own value for
    // it.
    for (const auto& key : { sampleHashKey, sampleExtKey, embeddedAudioNameKey, embeddedAudioFileNameKey, embeddedAudioKey })
        if (source.hasProperty (key))
            destination.setProperty (key, source[key], nullptr);
}

// Looks only at whether text is present. True does not mean that the entry exists or that the
// Base64 can be decoded; materialiseSample finds that out.
bool namesSample (const juce::ValueTree& state)
{
    return state.getProperty (sampleHashKey).toString().isNotEmpty() || state.getProperty (embeddedAudioKey).toString().isNotEmpty();
}

juce::File materialiseSample (const juce::ValueTree& state, const juce::File& destinationFolder)
{
    // The default covers a missing property; one that is present but empty also ends up as ".wav",
    // in getSampleStoreFile and again below.
    StoredSampleRef ref { state.getProperty (sampleHashKey).toString(), state.getProperty (sampleExtKey, ".wav").toString() };
    auto storeFile = ref.hash.isEmpty() ? juce::File() : getSampleStoreFile (ref);

    if (! isRegularFile (storeFile) || ! entryMatchesItsName (storeFile, ref.hash))
    {
        const auto legacy = state.getProperty (embeddedAudioKey).toString();
        if (legacy.isEmpty())
            return {};

        juce::MemoryBlock bytes;
        if (! decodeLegacyAudio (legacy, bytes))
            return {};

        const auto extension = legacyExtensionOf (state.getProperty (embeddedAudioFileNameKey).toString());
        // The import fills ref with the new entry's hash and extension, which the code below
        // relies on. The state is const and keeps its Base64 text, so a later call with the same
        // state and no valid store reference decodes it again.
        if (! importBytesIntoSampleStore (bytes.getData(), bytes.getSize(), extension, ref))
            return {};
        storeFile = getSampleStoreFile (ref);
    }

    const auto extension = ref.extension.isEmpty() ? juce::String (".wav") : ref.extension;
    const auto destination = directChildOf (destinationFolder, materialisedNameFor (state, extension));
    if (destination == juce::File())
        return {};

    if (isRegularFile (destination) && destination.getSize() == storeFile.getSize())
        return destination;

    destinationFolder.createDirectory();
    if (destination.existsAsFile())
        destination.deleteFile();

    if (! storeFile.copyFileTo (destination))
    {
        ORVEL_LOG_WARN ("Sample store: could not materialise '%s'", destination.getFullPathName().toRawUTF8());
        return {};
    }
    return destination;
}

juce::File getRecoveryFolder()
{
    return getApplicationDataFolder().getChildFile ("recovery");
}

std::int64_t getSampleStoreHashCount() noexcept
{
    return sampleFilesHashed.load();
}

} // namespace orvel
