#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <cstdint>

namespace orvel
{

/** Names one entry of the sample store: the SHA-256 of its bytes (64 lower-case hexadecimal
    digits; empty means no entry) and the lower-cased extension with its dot. */
struct StoredSampleRef
{
    juce::String hash;
    juce::String extension;
};

/** The content-addressed store for audio that saved nodes depend on: ORVEL_SAMPLE_STORE_DIR
    when it is set and not empty (used as given, also when relative), else "SampleStore" in the
    application data folder. Created when missing, on every call. */
juce::File getSampleStoreFolder();

/** The store entry a reference names. No file when the hash is not 64 lower-case hexadecimal
    digits or the extension is not a plain one (a leading dot, at most 16 characters, no
    separators, no ".."), so a reference read from a document never names a file outside the
    store. An empty extension counts as ".wav". */
juce::File getSampleStoreFile (const StoredSampleRef& ref);

/** Copies a regular file's content into the store (once per content) and names its entry.
    Unchanged files (same path, size and modification time) are not hashed again while their
    entry exists. False when the source is missing, unreadable or the copy fails. */
bool importIntoSampleStore (const juce::File& source, StoredSampleRef& ref);

/** The same for bytes in memory; an empty extension gives ".wav". */
bool importBytesIntoSampleStore (const void* data, size_t numBytes, const juce::String& extension, StoredSampleRef& ref);

/** Stores the audio file and records it in the node state ("sampleHash", "sampleExt",
    "embeddedAudioName", "embeddedAudioFileName"; the legacy "embeddedAudio" is removed).
    A failed import is logged and leaves the state unchanged. */
void writeSampleState (juce::ValueTree& state, const juce::File& audioFile, const juce::String& displayName);

/** Whether a node state names audio: a sample store reference or older Base64 audio. */
bool namesSample (const juce::ValueTree& state);

/** Copies the keys that name a node's audio ("sampleHash", "sampleExt", "embeddedAudioName",
    "embeddedAudioFileName", "embeddedAudio") that the source has into the destination: audio
    that could not be restored is still named when its node is saved again. */
void copySampleKeys (const juce::ValueTree& source, juce::ValueTree& destination);

/** A playable copy of the audio a node state names, directly inside the destination folder
    (converting legacy Base64 audio on the way), or no file when the sample is missing. A store
    entry whose content no longer has the digest of its name counts as missing (a warning names
    it once); importing the content again replaces it. */
juce::File materialiseSample (const juce::ValueTree& state, const juce::File& destinationFolder);

/** The folder "recovery" in the application data folder (not created here). */
juce::File getRecoveryFolder();

/** How many source files this process has hashed so far (cache misses of importIntoSampleStore). */
std::int64_t getSampleStoreHashCount() noexcept;

/** The largest legacy Base64 audio that is decoded; larger texts count as missing audio. */
constexpr size_t maxLegacyAudioBytes = 256u * 1024u * 1024u;

} // namespace orvel
