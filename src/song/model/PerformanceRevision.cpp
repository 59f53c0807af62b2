/*
 * Converts a performance to and from a property tree and ties its audio to the sample store.
 * Writing packs the events as little-endian records into one Base64 string. Reading decodes that
 * string through a sliding window, or takes the older form with one child per event, and gives
 * null at the first check that fails. The length is read before the events because their beats are
 * checked against it. Audio embedded in an older tree is moved into the store on the way in.
 */
#include "song/model/PerformanceRevision.h"

#include "base/SampleStore.h"
#include "song/model/MemoryBlockText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace orvel::song
{
namespace
{
const juce::Identifier performanceType ("Performance");
const juce::Identifier midiDataType ("MidiData");
const juce::Identifier midiType ("Midi");
const juce::Identifier controlsType ("Controls");
const juce::Identifier audioReferenceType ("AudioReference");

const juce::Identifier performanceIdKey ("id");
const juce::Identifier recipeRevisionKey ("recipeRevision");
const juce::Identifier seedKey ("seed");
const juce::Identifier performanceLengthKey ("lengthBeats");
const juce::Identifier audioFileKey ("audioFile");
const juce::Identifier sampleRateKey ("sampleRate");
const juce::Identifier numSamplesKey ("numSamples");
const juce::Identifier encodingKey ("encoding");
const juce::Identifier countKey ("count");
const juce::Identifier dataKey ("data");
const juce::Identifier olderEventBeatKey ("beat");

const juce::Identifier sampleHashKey ("sampleHash");
const juce::Identifier sampleExtKey ("sampleExt");
const juce::Identifier embeddedAudioKey ("embeddedAudio");
const juce::Identifier embeddedAudioNameKey ("embeddedAudioName");
const juce::Identifier embeddedAudioFileNameKey ("embeddedAudioFileName");

// Each event starts with its beat (8 bytes), its timestamp (8) and its message length (4),
// followed by the message itself.
constexpr size_t eventHeaderBytes = 20;
// The Base64 length of maxEncodedBytes: 67108864 bytes make 22369622 started groups of 3, at 4
// characters each. The two limits must change together.
constexpr size_t maxMidiDataCharacters = 89478488;
// Room for maxEvents older-form "Midi" children and one further child such as "Controls".
constexpr int maxChildren = 1000001;
constexpr double shortestLength = 1.0 / 960.0;
constexpr double longestLength = 1000000.0;

/** A whole number read from a tree; non-finite or out-of-range numbers give the fallback. */
juce::int64 readInt64 (const juce::var& v, juce::int64 fallback)
{
    if (v.isVoid())
        return fallback;
    if (v.isDouble())
    {
        // The bound lies just below 2^63 (about 9.22e18), since casting a double outside the
        // 64-bit range is undefined. Fractions are cut off, so 2.9 gives 2.
        const double d = (double) v;
        return std::isfinite (d) && std::abs (d) < 9.0e18 ? (juce::int64) d : fallback;
    }
    // Text, as found in trees loaded from XML, is parsed here by var; text without a leading
    // number gives 0, not the fallback.
    return (juce::int64) v;
}

// A missing or non-finite number gives the fallback, so callers can clamp the result without a NaN
// slipping through.
double readDouble (const juce::var& v, double fallback)
{
    const double d = v.isVoid() ? fallback : (double) v;
    return std::isfinite (d) ? d : fallback;
}

/** Writes into a string buffer reserved beforehand, so that the text is never copied. */
class ReservedTextOutput final : public juce::OutputStream
{
public:
    // The destination is borrowed and must outlive this object. No terminating zero is written;
    // the caller adds it.
    ReservedTextOutput (char* destination, size_t capacity) noexcept : dest (destination), space (capacity) {}

    bool write (const void* data, size_t numBytes) override
    {
        // Compared with the remaining space because used never exceeds space, so the subtraction
        // cannot wrap, while used + numBytes could.
        if (numBytes > space - used)
            return false;
        std::memcpy (dest + used, data, numBytes);
        used += numBytes;
        return true;
    }
    juce::int64 getPosition() override { return (juce::int64) used; }
    bool setPosition (juce::int64) override { return false; }
    void flush() override {}

    size_t written() const noexcept { return used; }

private:
    char* dest;
    size_t space;
    size_t used = 0;
};

// Encodes straight into the string's own storage. Every started group of 3 bytes takes 4
// characters: one event with a 3-byte message is 23 bytes, so (23 + 2) / 3 * 4 = 32 characters.
juce::String toBase64Text (const void* data, size_t numBytes)
{
    const size_t numChars = (numBytes + 2) / 3 * 4;
    if (numChars == 0)
        return {};
    juce::String text;
    text.preallocateBytes (numChars);
    // The address is taken after the reservation, which may replace the string's storage.
    // preallocateBytes also leaves room for the terminating zero.
    char* buffer = text.getCharPointer().getAddress();
    ReservedTextOutput out (buffer, numChars);
    const bool complete = juce::Base64::convertToBase64 (out, data, numBytes);
    // If the encoder fails, the zero goes to the front, so the result is an empty string and not a
    // truncated one.
    buffer[complete ? out.written() : 0] = 0;
    return text;
}

// Maps a character code to its 6-bit value and everything outside the alphabet, "=" included, to
// -1, which need() detects by its sign.
std::array<int, 256> makeBase64Table()
{
    std::array<int, 256> table {};
    table.fill (-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        table[(size_t) (unsigned char) alphabet[i]] = i;
    return table;
}

/** Standard Base64 (RFC 4648: the alphabet with "+" and "/", "=" padding only at the very end)
    decoded a stretch at a time into a small window, so that a stream of millions of bytes is read
    without a decoded copy of the whole. Any other text makes need() fail. Decoded here rather than
    through an input stream, which would take a call per byte. */
class Base64Window
{
public:
    /** The longest run of bytes need() is asked for at once: one event's header and message. */
    static constexpr size_t longestRun = eventHeaderBytes + (size_t) PerformanceRevision::maxMessageBytes;

    /** numChars must be a multiple of 4. */
    Base64Window (const unsigned char* text, size_t numChars)
        : s (text), chars (numChars), window (longestRun + chunkBytes)
    {
        // Because numChars is a multiple of 4, a text that is not empty has at least 4 characters,
        // so looking at the last two stays in bounds.
        if (chars > 0 && s[chars - 1] == '=')
            padding = s[chars - 2] == '=' ? 2 : 1;
    }

    /** The number of bytes the whole text decodes to. */
    size_t decodedSize() const noexcept { return chars / 4 * 3 - padding; }

    /** Makes the next n bytes (at most longestRun) readable at data(); false when the text
        ends before them or breaks the alphabet. */
    bool need (size_t n) noexcept
    {
        if (end - begin >= n)
            return true;
        // The unread bytes move to the front to make room for more. This ends the validity of any
        // pointer obtained from data() before the call.
        std::memmove (window.data(), window.data() + begin, end - begin);
        end -= begin;
        begin = 0;
        // Each pass writes up to 3 bytes, so it needs end <= size - 3. Stopping there still leaves
        // more than longestRun bytes in the window, which is why n may not exceed longestRun.
        while (end < window.size() - 2 && nextChar < chars)
        {
            const size_t i = nextChar;
            // Only the last group may be padded. A "=" anywhere else goes through the table, comes
            // back as -1 and makes the call fail.
            const size_t skipped = i + 4 == chars ? padding : 0;
            const int a = table[s[i]];
            const int b = table[s[i + 1]];
            const int c = skipped == 2 ? 0 : table[s[i + 2]];
            const int e = skipped >= 1 ? 0 : table[s[i + 3]];
            // One negative value makes the combined value negative, so a single test covers all
            // four characters.
            if ((a | b | c | e) < 0)
                return false;
            // Four 6-bit values form 24 bits, written from the highest byte down. "TQ==" gives 19
            // and 16, so v is 0x4D0000, and with two characters skipped only the byte 0x4D is
            // kept.
            const auto v = (juce::uint32) ((a << 18) | (b << 12) | (c << 6) | e);
            window[end++] = (juce::uint8) (v >> 16);
            if (skipped < 2)
                window[end++] = (juce::uint8) (v >> 8);
            if (skipped < 1)
                window[end++] = (juce::uint8) v;
            nextChar += 4;
        }
        return end - begin >= n;
    }

    const juce::uint8* data() const noexcept { return window.data() + begin; }
    void consume (size_t n) noexcept { begin += n; }

    /** True once every character has been decoded and every byte consumed. */
    bool finished() const noexcept { return nextChar == chars && begin == end; }

private:
    static constexpr size_t chunkBytes = 49152;
    static inline const std::array<int, 256> table = makeBase64Table();

    const unsigned char* s;
    size_t chars, padding = 0, nextChar = 0;
    std::vector<juce::uint8> window;
    size_t begin = 0, end = 0;
};

// The value is assembled from bytes because messages of varying length leave the doubles at
// unaligned positions; memcpy then reinterprets the bits without breaking aliasing rules.
double readLittleEndianDouble (const juce::uint8* p) noexcept
{
    const auto bits = (juce::uint64) juce::ByteOrder::littleEndianInt64 (p);
    double d;
    std::memcpy (&d, &bits, sizeof (d));
    return d;
}

/** The binary "MidiData" events, decoded straight into the performance's reserved list; false
    when the child breaks any rule. */
bool readMidiData (const juce::ValueTree& midiData, PerformanceRevision& performance)
{
    const auto count = readInt64 (midiData.getProperty (countKey), -1);
    if (count < 0 || count > (juce::int64) PerformanceRevision::maxEvents)
        return false;
    if (readInt64 (midiData.getProperty (encodingKey), 0) != 1 || ! midiData.hasProperty (dataKey))
        return false;

    const auto text = midiData.getProperty (dataKey).toString();
    const size_t numChars = text.getNumBytesAsUTF8();
    if (numChars > maxMidiDataCharacters || numChars % 4 != 0)
        return false;

    // The window points into text, which therefore has to stay alive and unchanged until the last
    // event is read.
    Base64Window bytes (reinterpret_cast<const unsigned char*> (text.toRawUTF8()), numChars);
    const size_t size = bytes.decodedSize();
    // An event takes at least 21 bytes, the 20-byte header and one message byte. Checking this
    // before the reservation keeps a large count with little data behind it from allocating a
    // large list.
    if (size > PerformanceRevision::maxEncodedBytes || size < 21 * (size_t) count)
        return false;

    performance.events.reserve ((size_t) count);
    for (juce::int64 i = 0; i < count; ++i)
    {
        if (! bytes.need (eventHeaderBytes))
            return false;
        const double beat = readLittleEndianDouble (bytes.data());
        const double timeStamp = readLittleEndianDouble (bytes.data() + 8);
        // A stored length with its top bit set turns negative here and is refused by the length <
        // 1 test below.
        const int length = (int) juce::ByteOrder::littleEndianInt (bytes.data() + 16);
        bytes.consume (eventHeaderBytes);

        if (! std::isfinite (beat) || beat < 0.0 || beat > performance.lengthBeats || ! std::isfinite (timeStamp))
            return false;
        // The message is requested only once its length is known to be within longestRun, and
        // data() is read again afterwards because need() may have moved the bytes.
        if (length < 1 || length > PerformanceRevision::maxMessageBytes || ! bytes.need ((size_t) length))
            return false;

        performance.events.push_back ({ beat, juce::MidiMessage (bytes.data(), length, timeStamp) });
        bytes.consume ((size_t) length);
    }
    // need(1) also fails on a bad character, so finished() must confirm that the text really
    // ended. Bytes left over after the last event make the child invalid.
    return ! bytes.need (1) && bytes.finished();
}

/** One older-form "Midi" event; false when it breaks any rule. */
bool readOlderMidiEvent (const juce::ValueTree& midi, PerformanceRevision& performance, size_t& encodedTotal)
{
    const double beat = (double) midi.getProperty (olderEventBeatKey, -1.0);
    if (! std::isfinite (beat) || beat < 0.0 || beat > performance.lengthBeats)
        return false;

    // The text is the byte count in decimal, a dot and the encoded bytes. Five digits are enough
    // for 65536 and cannot overflow an int.
    const auto text = midi.getProperty (dataKey).toString();
    const int dot = text.indexOfChar ('.');
    if (dot < 1 || dot > 5 || ! text.substring (0, dot).containsOnly ("0123456789"))
        return false;
    const int n = text.substring (0, dot).getIntValue();
    // Six bits go into each character, rounded up: 3 bytes need (24 + 4) / 6 = 4 characters, so
    // with "3." the text is 6 long. A wrong length is refused before anything is decoded.
    if (n < 1 || n > PerformanceRevision::maxMessageBytes || text.length() != dot + (8 * n + 4) / 6 + 1)
        return false;

    juce::MemoryBlock bytes;
    if (! MemoryBlockText::decode (text, (size_t) PerformanceRevision::maxMessageBytes, bytes) || bytes.getSize() != (size_t) n)
        return false;
    if (performance.events.size() >= PerformanceRevision::maxEvents)
        return false;
    // Counted as if stored in the binary form, and summed over all calls, so both forms obey the
    // same size limit.
    encodedTotal += (size_t) n + eventHeaderBytes;
    if (encodedTotal > PerformanceRevision::maxEncodedBytes)
        return false;

    performance.events.push_back ({ beat, juce::MidiMessage (bytes.getData(), n, 0.0) });
    return true;
}
} // namespace

const juce::Identifier PerformanceRevision::releaseSecondsKey ("releaseSeconds");

// Both trees get a type at once because a ValueTree without one is invalid and cannot take
// properties, which fromValueTree sets on audioReference directly.
PerformanceRevision::PerformanceRevision()
    : controls (controlsType), audioReference (audioReferenceType)
{
}

bool PerformanceRevision::setAudioAsset (const juce::File& file, juce::int64 numberOfSamples, double rate)
{
    if (numberOfSamples <= 0 || ! std::isfinite (rate) || rate < minSampleRate || rate > maxSampleRate)
        return false;

    // The import fills a separate tree, so a failure to store the file leaves the current
    // reference untouched. The missing hash is what reveals that failure.
    juce::ValueTree reference (audioReferenceType);
    writeSampleState (reference, file, "Song performance");
    if (! reference.hasProperty (sampleHashKey))
        return false;

    audioReference = reference;
    audioFile = getSampleStoreFile ({ reference.getProperty (sampleHashKey).toString(), reference.getProperty (sampleExtKey).toString() });
    sampleRate = rate;
    numSamples = numberOfSamples;
    return audioFile.existsAsFile();
}

juce::ValueTree PerformanceRevision::toValueTree (const PerformanceRevision& performance)
{
    juce::ValueTree tree (performanceType);
    tree.setProperty (performanceIdKey, performance.id.toString(), nullptr);
    tree.setProperty (recipeRevisionKey, performance.recipeRevision, nullptr);
    tree.setProperty (seedKey, performance.seed, nullptr);
    tree.setProperty (performanceLengthKey, performance.lengthBeats, nullptr);
    tree.setProperty (audioFileKey, performance.audioFile == juce::File() ? juce::String() : performance.audioFile.getFullPathName(), nullptr);
    tree.setProperty (sampleRateKey, performance.sampleRate, nullptr);
    tree.setProperty (numSamplesKey, performance.numSamples, nullptr);
    // The reference's properties are stored directly on the performance tree, where fromValueTree
    // looks for them, not in a child.
    for (int i = 0; i < performance.audioReference.getNumProperties(); ++i)
    {
        const auto key = performance.audioReference.getPropertyName (i);
        tree.setProperty (key, performance.audioReference.getProperty (key), nullptr);
    }

    // The size is summed first so that the stream can reserve its memory in one go.
    size_t total = 0;
    for (const auto& e : performance.events)
        total += eventHeaderBytes + (size_t) e.message.getRawDataSize();

    juce::String data;
    {
        juce::MemoryOutputStream stream (total + 1);
        for (const auto& e : performance.events)
        {
            // The order and widths must match readMidiData. JUCE's writeDouble and writeInt store
            // little-endian bytes on every platform.
            stream.writeDouble (e.beat);
            stream.writeDouble (e.message.getTimeStamp());
            stream.writeInt (e.message.getRawDataSize());
            stream.write (e.message.getRawData(), (size_t) e.message.getRawDataSize());
        }
        data = toBase64Text (stream.getData(), stream.getDataSize());
    }

    juce::ValueTree midiData (midiDataType);
    midiData.setProperty (encodingKey, 1, nullptr);
    midiData.setProperty (countKey, (juce::int64) performance.events.size(), nullptr);
    midiData.setProperty (dataKey, data, nullptr);
    tree.appendChild (midiData, nullptr);

    // A copy is added because a tree node can have only one parent, and the performance has to
    // keep its own controls.
    if (performance.controls.isValid())
        tree.appendChild (performance.controls.createCopy(), nullptr);
    return tree;
}

std::shared_ptr<PerformanceRevision> PerformanceRevision::fromValueTree (const juce::ValueTree& tree, juce::String* problem)
{
    // The problem text is written only on refusal; after a successful read it keeps whatever the
    // caller had in it.
    auto refuse = [problem] (const char* why) -> std::shared_ptr<PerformanceRevision>
    {
        if (problem != nullptr)
            *problem = why;
        return nullptr;
    };

    if (! tree.hasType (performanceType) || tree.getNumChildren() > maxChildren)
        return refuse ("the data is damaged");

    auto performance = std::make_shared<PerformanceRevision>();
    // A null stored id is not taken over, so the performance then keeps the fresh id it was
    // constructed with.
    const juce::Uuid storedId (tree.getProperty (performanceIdKey).toString());
    if (! storedId.isNull())
        performance->id = storedId;
    performance->recipeRevision = readInt64 (tree.getProperty (recipeRevisionKey), 1);
    performance->seed = readInt64 (tree.getProperty (seedKey), 1);
    performance->lengthBeats = std::clamp (readDouble (tree.getProperty (performanceLengthKey), 32.0), shortestLength, longestLength);
    // A stored "audioFile" path is not followed: a document could name any file on the machine.
    // The audio comes from the sample store reference below.
    performance->sampleRate = std::clamp (readDouble (tree.getProperty (sampleRateKey), 0.0), 0.0, maxSampleRate);
    performance->numSamples = std::max<juce::int64> (readInt64 (tree.getProperty (numSamplesKey), 0), 0);
    if (performance->numSamples < 1)
        performance->numSamples = 0;

    if (tree.hasProperty (sampleHashKey) || tree.hasProperty (embeddedAudioKey))
    {
        // The rate was already clamped to at most maxSampleRate, so only the lower limit is left
        // to test. Performances without audio skip this and may have a rate of 0.
        if (performance->sampleRate < minSampleRate || performance->numSamples < 1)
            return refuse ("the audio has no usable sample rate or length");
        // The properties are copied into the performance's own tree because restoreSampleReference
        // may edit what it is given, and a ValueTree handle shares its data with the caller's.
        for (const auto& key : { sampleHashKey, sampleExtKey, embeddedAudioNameKey, embeddedAudioFileNameKey, embeddedAudioKey })
            if (tree.hasProperty (key))
                performance->audioReference.setProperty (key, tree.getProperty (key), nullptr);
        performance->audioFile = restoreSampleReference (performance->audioReference);
        if (! performance->audioFile.existsAsFile())
            return refuse ("the audio is not in the sample store");
    }

    const auto midiData = tree.getChildWithName (midiDataType);
    if (midiData.isValid() && ! readMidiData (midiData, *performance))
        return refuse ("the MIDI data is damaged");

    int midiDataChildren = 0;
    size_t olderEncodedTotal = 0;
    for (const auto& child : tree)
    {
        // getChildWithName found only the first "MidiData", so a second one is caught here. Mixing
        // the two forms is refused too, while children of other types are passed over.
        if (child.hasType (midiDataType))
        {
            if (++midiDataChildren > 1)
                return refuse ("the MIDI data is damaged");
        }
        else if (child.hasType (midiType))
        {
            if (midiData.isValid() || ! readOlderMidiEvent (child, *performance, olderEncodedTotal))
                return refuse ("the MIDI data is damaged");
        }
    }

    // Written performances are in order already; sorting only when needed spares the sort's
    // buffer of a second list.
    const auto earlier = [] (const PerformanceEvent& a, const PerformanceEvent& b) { return a.beat < b.beat; };
    // The sort is stable so that messages on one beat keep their stored order, for example a
    // note-off before the note-on that follows it.
    if (! std::is_sorted (performance->events.begin(), performance->events.end(), earlier))
        std::stable_sort (performance->events.begin(), performance->events.end(), earlier);

    const auto controls = tree.getChildWithName (controlsType);
    if (controls.isValid())
        performance->controls = controls.createCopy();
    return performance;
}

juce::File restoreSampleReference (juce::ValueTree& tree)
{
    const auto hash = tree.getProperty (sampleHashKey).toString();
    const auto extension = tree.getProperty (sampleExtKey, ".wav").toString();

    const auto stored = getSampleStoreFile ({ hash, extension });
    if (stored != juce::File() && stored.existsAsFile())
    {
        tree.removeProperty (embeddedAudioKey, nullptr);
        return stored;
    }

    juce::MemoryBlock bytes;
    // The embedded bytes are decoded only when the store has no such file. The tree is edited
    // after the import succeeds, so the failures up to there leave it as it was.
    if (! MemoryBlockText::decode (tree.getProperty (embeddedAudioKey).toString(), maxLegacyAudioBytes, bytes) || bytes.getSize() == 0)
        return {};

    StoredSampleRef ref;
    if (! importBytesIntoSampleStore (bytes.getData(), bytes.getSize(), extension, ref))
        return {};
    // The import reports the entry it made, and its hash and extension replace the old ones so
    // that the next lookup finds the file directly.
    tree.setProperty (sampleHashKey, ref.hash, nullptr);
    tree.setProperty (sampleExtKey, ref.extension, nullptr);
    tree.removeProperty (embeddedAudioKey, nullptr);
    return getSampleStoreFile (ref);
}

} // namespace orvel::song
