/*
 * Checks how a performance is written to a tree and read back: its MIDI as one Base64 stream of
 * packed events, its audio as a reference into a sample store. The MIDI tests round-trip events,
 * then change one detail of an accepted tree at a time and expect a null result for the whole. The
 * audio tests run on StoreFixture, which points the store at a temporary folder through an
 * environment variable, so the variable has to be set before any audio is stored or restored.
 * Hashes and packed fields are checked with shell tools, independently of the C++ code under test.
 */
#include "song/model/PerformanceRevision.h"
#include "TestSupport.h"
#include "base/SampleStore.h"
#include "song/model/MemoryBlockText.h"
#include "support/RealtimeGuard.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace performanceRevisionTest
{

using orvel::song::MemoryBlockText;
using orvel::song::PerformanceRevision;
using orvel::test::ScopedEnv;
using orvel::test::TempFolder;

namespace
{
juce::MidiMessage noteOn (float velocity = 0.8f)
{
    return juce::MidiMessage::noteOn (1, 60, velocity);
}

PerformanceRevision withEvents (std::initializer_list<double> beats)
{
    PerformanceRevision p;
    for (double beat : beats)
        p.events.push_back ({ beat, noteOn() });
    return p;
}

// The output is trimmed because command-line tools end it with a line break, which would spoil the
// comparisons.
juce::String sh (const juce::String& script)
{
    return juce::String (orvel::test::runProcess ({ "/bin/sh", "-c", script.toStdString() }).out).trim();
}

/** A short mono WAV file. */
juce::File writeWav (const juce::File& file, int numSamples)
{
    // The output stream does not create folders, so a path such as take/take.wav needs its parent
    // made first.
    file.getParentDirectory().createDirectory();
    juce::AudioBuffer<float> buffer (1, numSamples);
    for (int i = 0; i < numSamples; ++i)
        buffer.setSample (0, i, std::sin ((float) i * 0.05f) * 0.5f);
    juce::WavAudioFormat wav;
    // The writer takes over the stream and finishes the WAV header when it is destroyed. That
    // happens on return, so callers can hash or load the file at once.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
    return file;
}

/** A private sample store for each test. */
struct StoreFixture : testing::Test
{
    // The order of these members matters: store is built from folder, and storeDir from store.
    // Destruction runs the other way, so the variable is let go before the folder is.
    TempFolder folder;
    juce::File store = folder / "store";
    ScopedEnv storeDir { "ORVEL_SAMPLE_STORE_DIR", store.getFullPathName() };

    // Counts files directly in the store, not folders, and gives 0 when the store has not been
    // created.
    int storeEntries() const { return store.getNumberOfChildFiles (juce::File::findFiles); }
};
} // namespace

TEST (PerformanceRevisionMidi, ANoteOnIsTwentyThreeBytesOfLittleEndianFields)
{
    PerformanceRevision p;
    // 100 / 127 as a float velocity becomes exactly the MIDI byte 100.
    p.events.push_back ({ 1.5, noteOn (100.0f / 127.0f) });
    const auto tree = PerformanceRevision::toValueTree (p);

    const auto midiData = tree.getChildWithName ("MidiData");
    EXPECT_EQ ((int) midiData["encoding"], 1);
    EXPECT_EQ ((juce::int64) midiData["count"], 1);
    const auto data = midiData["data"].toString();
    // 23 bytes make 8 groups of three, the last one padded, and each group takes 4 characters: 32.
    EXPECT_EQ (data.length(), 32);

    // The format "<ddi" reads two doubles and an int without gaps, 20 bytes in all, and the raw
    // message follows. 144 is 0x90, a note-on on channel 1.
    const auto decoded = sh ("printf %s '" + data + "' | base64 -d | " ORVEL_PYTHON3
                             " -c 'import struct,sys; b=sys.stdin.buffer.read(); print(len(b), *struct.unpack(\"<ddi\", b[:20]), *b[20:])'");
    EXPECT_EQ (decoded, "23 1.5 0.0 3 144 60 100");

    const auto read = PerformanceRevision::fromValueTree (tree);
    ASSERT_NE (read, nullptr);
    ASSERT_EQ (read->events.size(), 1u);
    EXPECT_EQ (read->events[0].beat, 1.5);
    EXPECT_EQ (read->events[0].message.getTimeStamp(), 0.0);
    EXPECT_EQ (read->events[0].message.getRawDataSize(), 3);
    EXPECT_EQ (std::memcmp (read->events[0].message.getRawData(), p.events[0].message.getRawData(), 3), 0);
}

TEST (PerformanceRevisionMidi, FieldsAndEventsRoundTrip)
{
    PerformanceRevision p;
    p.recipeRevision = 42;
    p.seed = -7;
    p.lengthBeats = 8.0;
    const juce::uint8 sysex[] = { 0xf0, 0x7d, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xf7 };
    // Eleven bytes, so that the length field is tested with something other than the usual three.
    // The time stamp is separate from the event's beat and must survive on its own.
    p.events.push_back ({ 0.0, juce::MidiMessage (sysex, (int) sizeof (sysex), 12.25) });
    p.events.push_back ({ 8.0, juce::MidiMessage::noteOff (2, 61).withTimeStamp (-3.5) }); // exactly at the end
    p.controls.setProperty ("gain", 0.5, nullptr);

    // Read back from XML text, as the project file stores it.
    const auto read = PerformanceRevision::fromValueTree (juce::ValueTree::fromXml (PerformanceRevision::toValueTree (p).toXmlString()));
    ASSERT_NE (read, nullptr);
    EXPECT_EQ (read->id, p.id);
    // XML turns numbers into text, so the reader has to convert them back; the negative seed
    // checks the sign as well.
    EXPECT_EQ (read->recipeRevision, 42);
    EXPECT_EQ (read->seed, -7);
    EXPECT_EQ (read->lengthBeats, 8.0);
    ASSERT_EQ (read->events.size(), 2u);
    EXPECT_EQ (read->events[0].message.getRawDataSize(), (int) sizeof (sysex));
    EXPECT_EQ (read->events[0].message.getTimeStamp(), 12.25);
    EXPECT_EQ (read->events[1].beat, 8.0);
    EXPECT_EQ (read->events[1].message.getTimeStamp(), -3.5);
    EXPECT_EQ ((double) read->controls["gain"], 0.5);

    // Without events the stream is still written, with a count of 0. The reader needs that: a
    // MidiData child whose data property is missing is refused.
    const auto empty = PerformanceRevision::toValueTree (PerformanceRevision());
    EXPECT_EQ ((juce::int64) empty.getChildWithName ("MidiData")["count"], 0);
    EXPECT_EQ (empty.getChildWithName ("MidiData")["data"].toString(), "");
    const auto readEmpty = PerformanceRevision::fromValueTree (empty);
    ASSERT_NE (readEmpty, nullptr);
    EXPECT_TRUE (readEmpty->events.empty());
}

TEST (PerformanceRevisionMidi, ALongStreamOfMixedLengthsReadsBackExactly)
{
    // Messages of one to 65,536 bytes, so that events straddle every stretch the reader decodes at
    // a time; a damaged character deep in the stream or a stream cut short refuses the whole.
    PerformanceRevision p;
    // The last event lies at beat 9999.5, well inside the length, so no event is refused for its
    // beat.
    p.lengthBeats = 100000.0;
    // A fixed seed gives the same stream on each run, so a failing index can be found again.
    juce::Random random (11);
    for (int i = 0; i < 20000; ++i)
    {
        // One message has the maximum size, each 97th has 1 to 5000 bytes, and the rest have
        // three.
        const int length = i == 7000 ? PerformanceRevision::maxMessageBytes : (i % 97 == 0 ? 1 + random.nextInt (5000) : 3);
        std::vector<juce::uint8> bytes ((size_t) length);
        // Random bytes need not form valid MIDI. The stream carries them by length alone, so they
        // must come back unchanged.
        for (auto& b : bytes)
            b = (juce::uint8) random.nextInt (256);
        p.events.push_back ({ i * 0.5, juce::MidiMessage (bytes.data(), length, i * 0.25 - 3.0) });
    }
    const auto tree = PerformanceRevision::toValueTree (p);
    const auto read = PerformanceRevision::fromValueTree (tree);
    ASSERT_NE (read, nullptr);
    ASSERT_EQ (read->events.size(), p.events.size());
    for (size_t i = 0; i < p.events.size(); ++i)
    {
        const auto& a = p.events[i];
        const auto& b = read->events[i];
        ASSERT_EQ (b.beat, a.beat) << i;
        ASSERT_EQ (b.message.getTimeStamp(), a.message.getTimeStamp()) << i;
        ASSERT_EQ (b.message.getRawDataSize(), a.message.getRawDataSize()) << i;
        ASSERT_EQ (std::memcmp (b.message.getRawData(), a.message.getRawData(), (size_t) a.message.getRawDataSize()), 0) << i;
    }

    const auto text = tree.getChildWithName ("MidiData")["data"].toString();
    const auto withData = [&tree] (const juce::String& data)
    {
        // A ValueTree is a handle to shared data, so without the copy the damage would stay in the
        // tree for the next case.
        auto damaged = tree.createCopy();
        damaged.getChildWithName ("MidiData").setProperty ("data", data, nullptr);
        return damaged;
    };
    const int deep = text.length() - 4000; // far past the first stretch the reader decodes
    // One character is swapped for another, so the text keeps its length and only the character
    // itself is wrong. The padding sign in the next check is valid Base64 at the end of a stream
    // but not in the middle.
    EXPECT_EQ (PerformanceRevision::fromValueTree (withData (text.substring (0, deep) + "*" + text.substring (deep + 1))), nullptr);
    EXPECT_EQ (PerformanceRevision::fromValueTree (withData (text.substring (0, deep) + "=" + text.substring (deep + 1))), nullptr);
    // 400 characters are 100 whole groups, so the shortened text is still well-formed; what is
    // wrong is that the counted events need more bytes than are left.
    EXPECT_EQ (PerformanceRevision::fromValueTree (withData (text.substring (0, text.length() - 400))), nullptr);
}

TEST (PerformanceRevisionMidi, BrokenTreesGiveNull)
{
    const auto valid = PerformanceRevision::toValueTree (withEvents ({ 1.0, 2.0 }));
    // The unedited tree has to be accepted, or the refusals below would prove nothing about the
    // edits.
    ASSERT_NE (PerformanceRevision::fromValueTree (valid), nullptr);

    // The older form keeps each event in a child of its own, with the message as the framework's
    // block text: a byte count, a dot and then the characters.
    const auto olderEvent = [] (const juce::String& data)
    {
        juce::ValueTree midi ("Midi");
        midi.setProperty ("beat", 1.0, nullptr);
        midi.setProperty ("data", data, nullptr);
        return midi;
    };
    const auto olderForm = [&] (const juce::String& data)
    {
        auto tree = valid.createCopy();
        // The packed child has to go first, because a tree that holds both forms is refused.
        tree.removeChild (tree.getChildWithName ("MidiData"), nullptr);
        tree.appendChild (olderEvent (data), nullptr);
        return tree;
    };
    juce::MemoryBlock threeBytes ("\x90\x3c\x64", 3);
    const auto threeBytesText = threeBytes.toBase64Encoding();
    // Shows that the older form is accepted as such, so the older cases below fail only through
    // their own change.
    ASSERT_NE (PerformanceRevision::fromValueTree (olderForm (threeBytesText)), nullptr);

    using Edit = std::function<void (juce::ValueTree&)>;
    // The returned handle shares its data with the tree, so setting a property on it edits the
    // tree itself.
    const auto midiData = [] (juce::ValueTree& t) { return t.getChildWithName ("MidiData"); };
    // The valid stream holds two events of 23 bytes, 46 in all: a count of 1 leaves 23 bytes over,
    // and a count of 3 asks for 69. The edits that put in "AB*D" or "AB==" replace four
    // characters, so the length stays right. In the older form three bytes take exactly four
    // characters, which makes a fifth one wrong, and the slash is not in the framework's own
    // alphabet.
    const std::pair<const char*, Edit> cases[] = {
        { "event past lengthBeats", [] (auto& t) { t.setProperty ("lengthBeats", 1.5, nullptr); } },
        { "leftover bytes", [&] (auto& t) { midiData (t).setProperty ("count", 1, nullptr); } },
        { "count -1", [&] (auto& t) { midiData (t).setProperty ("count", -1, nullptr); } },
        { "count above the stream", [&] (auto& t) { midiData (t).setProperty ("count", 3, nullptr); } },
        { "count missing", [&] (auto& t) { midiData (t).removeProperty ("count", nullptr); } },
        { "encoding 0", [&] (auto& t) { midiData (t).setProperty ("encoding", 0, nullptr); } },
        { "data missing", [&] (auto& t) { midiData (t).removeProperty ("data", nullptr); } },
        { "MidiData with Midi", [&] (auto& t) { t.appendChild (olderEvent (threeBytesText), nullptr); } },
        { "two MidiData", [&] (auto& t) { t.appendChild (midiData (t).createCopy(), nullptr); } },
        { "malformed Base64", [&] (auto& t) { midiData (t).setProperty ("data", "AB*D" + midiData (t)["data"].toString().substring (4), nullptr); } },
        { "padding inside", [&] (auto& t) { midiData (t).setProperty ("data", "AB==" + midiData (t)["data"].toString().substring (4), nullptr); } },
        { "length not a multiple of 4", [&] (auto& t) { midiData (t).setProperty ("data", midiData (t)["data"].toString() + "A", nullptr); } },
        { "another type", [] (auto& t) { juce::ValueTree other ("Performances"); other.copyPropertiesAndChildrenFrom (t, nullptr); t = other; } },
        { "three bytes in five characters", [&] (auto& t) { t = olderForm ("3." + threeBytesText.fromFirstOccurrenceOf (".", false, false) + "A"); } },
        { "older byte count 0", [&] (auto& t) { t = olderForm ("0."); } },
        { "older character outside the alphabet", [&] (auto& t) { t = olderForm ("3.AB/D"); } },
        { "older beat missing", [&] (auto& t) { t = olderForm (threeBytesText); t.getChildWithName ("Midi").removeProperty ("beat", nullptr); } },
    };
    for (const auto& [name, edit] : cases)
    {
        SCOPED_TRACE (name);
        // Each edit starts from a fresh copy, so one case never carries over into the next.
        auto tree = valid.createCopy();
        edit (tree);
        EXPECT_EQ (PerformanceRevision::fromValueTree (tree), nullptr);
    }
}

TEST (PerformanceRevisionMidi, OlderEventsAreReadAndAllEventsSorted)
{
    // Id, recipe revision and seed are left out on purpose; the checks at the end show what the
    // reader puts in their place.
    juce::ValueTree tree ("Performance");
    tree.setProperty ("lengthBeats", 4.0, nullptr);
    const std::pair<double, juce::uint8> events[] = { { 3.0, 0x40 }, { 1.0, 0x41 }, { 3.0, 0x42 }, { 0.0, 0x43 } };
    for (const auto& [beat, note] : events)
    {
        const juce::uint8 bytes[] = { 0x90, note, 0x64 };
        juce::ValueTree midi ("Midi");
        midi.setProperty ("beat", beat, nullptr);
        midi.setProperty ("data", juce::MemoryBlock (bytes, 3).toBase64Encoding(), nullptr);
        tree.appendChild (midi, nullptr);
    }
    // A child of an unknown type is skipped and does not make the tree invalid.
    tree.appendChild (juce::ValueTree ("Unknown"), nullptr);

    const auto read = PerformanceRevision::fromValueTree (tree);
    ASSERT_NE (read, nullptr);
    // The beats 3, 1, 3, 0 sort to 0, 1, 3, 3, and note 0x40 stays ahead of 0x42 as it was
    // written.
    const juce::uint8 expectedNotes[] = { 0x43, 0x41, 0x40, 0x42 }; // equal beats keep their order
    ASSERT_EQ (read->events.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (read->events[i].message.getRawData()[1], expectedNotes[i]);
        // The older form has no time stamp, so it reads as 0.
        EXPECT_EQ (read->events[i].message.getTimeStamp(), 0.0);
    }
    // A performance stored without an id still gets one that is not null.
    EXPECT_FALSE (read->id.isNull());
    EXPECT_EQ (read->recipeRevision, 1);
    EXPECT_EQ (read->seed, 1);
    EXPECT_EQ (read->controls.getType().toString(), "Controls");
}

TEST (PerformanceRevisionMidi, MemoryBlockTextMatchesTheFrameworkAndRefusesBadCounts)
{
    juce::Random random (5);
    // Sizes 1 to 40 include byte counts that do not fill the last character group, where leftover
    // bits have to be handled.
    for (int size = 1; size <= 40; ++size)
    {
        juce::MemoryBlock block ((size_t) size);
        random.fillBitsRandomly (block.getData(), block.getSize());
        juce::MemoryBlock decoded;
        ASSERT_TRUE (MemoryBlockText::decode (block.toBase64Encoding(), 1000, decoded)) << size;
        EXPECT_EQ (decoded, block) << size;
    }

    // Some counts are negative, above the cap of 100 or missing, and one text lacks the dot.
    // Others do not match their characters: 12 bytes need 16 characters and 3 bytes need 4.
    // "3.AA=A" has the right length but a character outside the alphabet.
    const juce::String refused[] = { "-5.AAAA", "1000000000000.AAAA", "12.AAAA", "3.AAA", "3.AAAAA", ".AAAA", "3AAAA", "3.AA=A", "" };
    for (const auto& text : refused)
    {
        juce::MemoryBlock out;
        orvel::test::ScopedRealtimeCheck check;
        const bool decoded = MemoryBlockText::decode (text, 100, out);
        // Counting ends before the assertions, whose messages may allocate.
        check.stop();
        EXPECT_FALSE (decoded) << text;
        // A count taken from the text must not size a block before it has been checked, or a huge
        // number would reserve memory first. Even a wrong character has to be found before
        // anything is allocated.
        EXPECT_EQ (check.allocations(), 0u) << text;
    }
    juce::MemoryBlock out;
    // The text itself is well-formed here; only the 200 bytes against a cap of 100 make it fail.
    EXPECT_FALSE (MemoryBlockText::decode (juce::MemoryBlock (200).toBase64Encoding(), 100, out)); // above the cap
}

using PerformanceRevisionAudio = StoreFixture;

TEST_F (PerformanceRevisionAudio, SetAudioAssetStoresTheFileByItsHash)
{
    const auto wav = writeWav (folder / "take/take.wav", 4410);
    PerformanceRevision p;
    // The tree as text is a snapshot of the whole performance, so any field changed by a refused
    // call would show.
    const auto before = PerformanceRevision::toValueTree (p).toXmlString();

    // Sample counts have to be above zero. The rates 7999 and 768001 lie just outside the accepted
    // range, and a rate that is not a number is refused as well.
    const std::pair<juce::int64, double> refused[] = {
        { 0, 44100.0 }, { -1, 44100.0 }, { 4410, 7999.0 }, { 4410, 768001.0 }, { 4410, std::numeric_limits<double>::quiet_NaN() }
    };
    for (const auto& [samples, rate] : refused)
    {
        EXPECT_FALSE (p.setAudioAsset (wav, samples, rate)) << samples << " " << rate;
        EXPECT_EQ (PerformanceRevision::toValueTree (p).toXmlString(), before);
    }
    EXPECT_FALSE (p.setAudioAsset (folder / "missing.wav", 4410, 44100.0));
    // The refused calls must not leave a file in the store either.
    EXPECT_EQ (storeEntries(), 0);

    ASSERT_TRUE (p.setAudioAsset (wav, 4410, 44100.0));
    // sha256sum prints the hash, a space and the file name, so the text before the first space is
    // kept. The length check that follows catches a tool that failed to run.
    const auto sha = sh ("sha256sum '" + wav.getFullPathName() + "'").upToFirstOccurrenceOf (" ", false, false);
    ASSERT_EQ (sha.length(), 64);
    // The stored name comes from the content and not from take.wav, so equal recordings share one
    // file. The original name is kept in the reference.
    EXPECT_EQ (p.audioFile, store.getChildFile (sha + ".wav"));
    EXPECT_TRUE (p.audioFile.existsAsFile());
    EXPECT_EQ (p.audioReference["sampleHash"].toString(), sha);
    EXPECT_EQ (p.audioReference["embeddedAudioName"].toString(), "Song performance");
    EXPECT_EQ (p.audioReference["embeddedAudioFileName"].toString(), "take.wav");

    const auto read = PerformanceRevision::fromValueTree (PerformanceRevision::toValueTree (p));
    ASSERT_NE (read, nullptr);
    // The reader finds the file again through the hash and extension in the tree.
    EXPECT_EQ (read->audioFile, p.audioFile);
    EXPECT_EQ (read->sampleRate, 44100.0);
    EXPECT_EQ (read->numSamples, 4410);
}

TEST_F (PerformanceRevisionAudio, TheSampleRateIsCheckedWhenAudioIsNamed)
{
    PerformanceRevision p;
    ASSERT_TRUE (p.setAudioAsset (writeWav (folder / "a.wav", 100), 100, 48000.0));
    auto tree = PerformanceRevision::toValueTree (p);

    // A stored rate that is too high is lowered to 768000, although setAudioAsset refuses such a
    // rate outright.
    tree.setProperty ("sampleRate", 1000000.0, nullptr);
    const auto fast = PerformanceRevision::fromValueTree (tree);
    ASSERT_NE (fast, nullptr);
    EXPECT_EQ (fast->sampleRate, 768000.0);

    // A rate that is too low or not a number, or a sample count of 0, cannot be repaired in a
    // meaningful way, so the whole performance is refused.
    const std::pair<const char*, juce::var> broken[] = { { "sampleRate", 7999.0 }, { "sampleRate", "nan" }, { "numSamples", 0 } };
    for (const auto& [key, value] : broken)
    {
        auto edited = PerformanceRevision::toValueTree (p);
        edited.setProperty (key, value, nullptr);
        EXPECT_EQ (PerformanceRevision::fromValueTree (edited), nullptr) << key << " " << value.toString();
    }
}

TEST_F (PerformanceRevisionAudio, EmbeddedAudioMovesIntoTheStore)
{
    const auto wav = writeWav (folder / "old.wav", 2000);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (wav.loadFileAsData (bytes));

    // An older layout with the WAV inside the tree and no hash, so the store has nothing for it
    // until it is read.
    juce::ValueTree tree ("Performance");
    tree.setProperty ("sampleRate", 44100.0, nullptr);
    tree.setProperty ("numSamples", 2000, nullptr);
    tree.setProperty ("embeddedAudio", bytes.toBase64Encoding(), nullptr);
    tree.setProperty ("embeddedAudioName", "Old take", nullptr);

    const auto read = PerformanceRevision::fromValueTree (tree);
    ASSERT_NE (read, nullptr);
    const auto sha = sh ("sha256sum '" + wav.getFullPathName() + "'").upToFirstOccurrenceOf (" ", false, false);
    EXPECT_EQ (read->audioFile, store.getChildFile (sha + ".wav"));
    EXPECT_EQ (read->audioReference["sampleHash"].toString(), sha);
    // Once the file is in the store the text is dropped from the reference; the hash stands for
    // it, and a later save does not carry the audio again.
    EXPECT_FALSE (read->audioReference.hasProperty ("embeddedAudio"));
    EXPECT_EQ (read->audioReference["embeddedAudioName"].toString(), "Old take");
    juce::MemoryBlock stored;
    ASSERT_TRUE (read->audioFile.loadFileAsData (stored));
    EXPECT_EQ (stored, bytes);
}

TEST_F (PerformanceRevisionAudio, OnlyTheStoreSuppliesAudio)
{
    // An absolute path to a real WAV outside the store is not followed.
    const auto outside = writeWav (folder / "elsewhere/outside.wav", 500);
    PerformanceRevision p;
    p.audioFile = outside;
    p.sampleRate = 44100.0;
    p.numSamples = 500;
    const auto tree = PerformanceRevision::toValueTree (p);
    // The path is written out but not used for reading. The performance still loads, only without
    // audio.
    EXPECT_EQ (tree["audioFile"].toString(), outside.getFullPathName());
    const auto read = PerformanceRevision::fromValueTree (tree);
    ASSERT_NE (read, nullptr);
    EXPECT_EQ (read->audioFile, juce::File());

    // References that would leave the store, and embedded counts that cannot be right.
    const auto sha = sh ("sha256sum '" + outside.getFullPathName() + "'").upToFirstOccurrenceOf (" ", false, false);
    // The forms refused here are a path in the hash, an extension that climbs out of the store,
    // one that names a subfolder, two dots as a hash, and a hash in capitals. Where the outside
    // file's true hash is used, it does not help, since that file was never put into the store.
    const std::pair<juce::String, juce::String> references[] = {
        { "../elsewhere/outside", ".wav" }, { sha, "/../../elsewhere/outside.wav" }, { sha, "/x.wav" }, { "..", "" }, { sha.toUpperCase(), ".wav" }
    };
    for (const auto& [hash, extension] : references)
    {
        juce::ValueTree reference ("AudioReference");
        reference.setProperty ("sampleHash", hash, nullptr);
        reference.setProperty ("sampleExt", extension, nullptr);
        EXPECT_EQ (orvel::song::restoreSampleReference (reference), juce::File()) << hash << extension;

        auto withHash = tree.createCopy();
        withHash.setProperty ("sampleHash", hash, nullptr);
        withHash.setProperty ("sampleExt", extension, nullptr);
        // A hash that cannot be resolved refuses the whole performance, whereas a bare path above
        // only leaves the audio empty.
        EXPECT_EQ (PerformanceRevision::fromValueTree (withHash), nullptr) << hash << extension;
    }

    // A negative count, one far too large, four bytes in five characters where six are needed, and
    // a character outside the alphabet.
    for (const juce::String embedded : { "-5.AAAA", "1000000000000.AAAA", "4.AAAAA", "3.AA*A" })
    {
        juce::ValueTree reference ("AudioReference");
        reference.setProperty ("embeddedAudio", embedded, nullptr);
        // The call can change the tree it is given, so the text before and after shows that a
        // failed restore leaves the reference as it was.
        const auto before = reference.toXmlString();
        EXPECT_EQ (orvel::song::restoreSampleReference (reference), juce::File()) << embedded;
        EXPECT_EQ (reference.toXmlString(), before);
    }

    juce::ValueTree climbing ("AudioReference");
    // The embedded bytes decode properly here, so the extension alone has to stop the restore, and
    // it has to do so before anything is written.
    climbing.setProperty ("embeddedAudio", juce::MemoryBlock ("RIFF", 4).toBase64Encoding(), nullptr);
    climbing.setProperty ("sampleExt", "/../../x.wav", nullptr);
    EXPECT_EQ (orvel::song::restoreSampleReference (climbing), juce::File());
    // No file may have appeared in the store, in the folder above it or one level higher. The
    // second count looks at files only, so the elsewhere folder does not disturb it.
    EXPECT_EQ (storeEntries(), 0);
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFiles), 0);
    EXPECT_FALSE (folder.get().getParentDirectory().getChildFile ("x.wav").exists());
}

} // namespace performanceRevisionTest
