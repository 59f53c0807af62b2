/*
 * Decodes MP3 from a JUCE stream by giving libmpg123 read and seek callbacks on it. The format
 * checks the first bytes, then a reader sets up the decoder and scans the whole stream before it
 * is handed out, so rate, channels and length are settled before the first read. Reads pass
 * through an interleaved buffer and are split into the caller's channels. That buffer and the
 * tracked position belong to the reader, so one reader must not be read by two threads at once.
 */
#include "engine/media/Mpg123AudioFormat.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace orvel::engine
{

namespace
{
const char* const mp3FormatName = "MP3 file";
constexpr int decodeChunkFrames = 4608; // four MPEG-1 Layer III frames

mpg123_ssize_t readFromStream (void* handle, void* buffer, size_t bytes)
{
    auto* in = static_cast<juce::InputStream*> (handle);
    // The cap of 1 MiB keeps the size within the int that the stream takes. A short count is a
    // normal answer, and 0 means the end.
    const auto got = in->read (buffer, (int) std::min<size_t> (bytes, 1u << 20));
    return got < 0 ? -1 : (mpg123_ssize_t) got;
}

off_t seekInStream (void* handle, off_t offset, int whence)
{
    auto* in = static_cast<juce::InputStream*> (handle);
    // Stays negative for an unknown `whence` or a stream of unknown length, and the seek then
    // fails. From the end of a 5000-byte stream, an offset of -128 gives 4872.
    juce::int64 base = -1;
    if (whence == SEEK_SET)
        base = 0;
    else if (whence == SEEK_CUR)
        base = in->getPosition();
    else if (whence == SEEK_END)
        base = in->getTotalLength();
    const auto target = base + (juce::int64) offset;
    if (base < 0 || target < 0 || ! in->setPosition (target))
        return -1;
    return (off_t) in->getPosition();
}

/** An ID3 tag or an MPEG audio frame header at the start: what an MP3 file begins with. */
bool beginsLikeMp3 (juce::InputStream& in)
{
    const auto start = in.getPosition();
    unsigned char head[3] {};
    const bool whole = in.read (head, 3) == 3;
    // Put back so that the decoder, or whoever tries the stream next, starts from the same byte.
    in.setPosition (start);
    return whole && (std::memcmp (head, "ID3", 3) == 0 || (head[0] == 0xff && (head[1] & 0xe0) == 0xe0));
}

class Mpg123Reader final : public juce::AudioFormatReader
{
public:
    // The base class takes ownership of the stream and deletes it in its destructor.
    explicit Mpg123Reader (juce::InputStream* in) : juce::AudioFormatReader (in, mp3FormatName) {}

    ~Mpg123Reader() override
    {
        // Runs before the base destructor deletes the stream the callbacks use. It also frees a
        // handle left by an open() that failed halfway.
        if (handle != nullptr)
        {
            mpg123_close (handle);
            mpg123_delete (handle);
        }
    }

    bool open()
    {
        int status = MPG123_OK;
        handle = mpg123_new (nullptr, &status);
        if (handle == nullptr)
            return false;

        // Clearing every output format and then allowing 32-bit float alone at each library rate
        // leaves the decoder no other encoding to choose.
        if (mpg123_param (handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT | MPG123_GAPLESS, 0.0) != MPG123_OK
            || mpg123_format_none (handle) != MPG123_OK)
            return false;
        const long* rates = nullptr;
        size_t numRates = 0;
        mpg123_rates (&rates, &numRates);
        for (size_t i = 0; i < numRates; ++i)
            if (mpg123_format (handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32) != MPG123_OK)
                return false;

        // The callbacks must be in place before the handle is opened, as opening already uses
        // them. No cleanup callback is given because the base class owns the stream.
        if (mpg123_replace_reader_handle (handle, readFromStream, seekInStream, nullptr) != MPG123_OK
            || mpg123_open_handle (handle, input) != MPG123_OK)
            return false;

        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat (handle, &rate, &channels, &encoding) != MPG123_OK || encoding != MPG123_ENC_FLOAT_32
            || (channels != 1 && channels != 2) || rate <= 0)
            return false;

        // Before the scan the length is the one an Info or Xing tag declares, or a guess from
        // the file's size; the scan counts the frames that are really there. A tag is told by
        // declaring more MPEG frames than the scan finds (a guess is off by a frame at most).
        const off_t estimate = mpg123_length (handle);
        const off_t estimatedFrames = mpg123_framelength (handle);
        if (mpg123_scan (handle) != MPG123_OK)
            return false;
        const off_t scanned = mpg123_length (handle);
        const off_t scannedFrames = mpg123_framelength (handle);
        if (scanned < 0)
            return false;
        // With 1000 frames estimated and 400 scanned, 1000 > 401 marks the file as cut short; 1000
        // against 999 does not. A failed estimate is negative and so never counts.
        const bool cutShort = estimatedFrames > scannedFrames + 1 && estimate > scanned;

        sampleRate = (double) rate;
        numChannels = (unsigned int) channels;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        lengthInSamples = (juce::int64) scanned;
        declaredLength = cutShort ? (juce::int64) estimate : lengthInSamples;
        formatRate = rate;
        // Room for one full chunk in each channel; readSamples() never asks for more at a time.
        interleaved.allocate ((size_t) channels * decodeChunkFrames, true);
        return true;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        bool ok = true;
        int done = 0;
        // Consecutive reads skip the seek. One that lands on another frame counts as a failure,
        // and the whole request is then silence.
        if (startSampleInFile != position)
        {
            const off_t at = mpg123_seek (handle, (off_t) startSampleInFile, SEEK_SET);
            position = at < 0 ? -1 : (juce::int64) at;
            ok = position == startSampleInFile;
        }

        const int channels = (int) numChannels;
        while (ok && done < numSamples)
        {
            // A request for 10000 frames is decoded as 4608, 4608 and 784.
            const int want = std::min (numSamples - done, decodeChunkFrames);
            size_t bytes = 0;
            const int result = mpg123_read (handle, interleaved.getData(), (size_t) want * (size_t) channels * sizeof (float), &bytes);
            const int frames = std::min (want, (int) (bytes / (sizeof (float) * (size_t) channels)));
            for (int c = 0; c < numDestChannels; ++c)
            {
                if (destChannels[c] == nullptr)
                    continue;
                auto* out = reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer + done;
                if (c >= channels)
                {
                    std::fill (out, out + frames, 0.0f);
                    continue;
                }
                const float* in = interleaved.getData() + c;
                for (int i = 0; i < frames; ++i)
                    out[i] = in[(size_t) i * (size_t) channels];
            }
            done += frames;
            position += frames;

            // The decoder also announces a format in mid-stream. Decoding goes on if it matches
            // what open() found; otherwise the read fails, because the rate and channel count
            // already given to callers cannot change.
            if (result == MPG123_NEW_FORMAT)
            {
                long rate = 0;
                int newChannels = 0, encoding = 0;
                ok = mpg123_getformat (handle, &rate, &newChannels, &encoding) == MPG123_OK && rate == formatRate
                     && newChannels == channels && encoding == MPG123_ENC_FLOAT_32;
            }
            else if (result == MPG123_DONE || (result == MPG123_OK && frames == 0))
            {
                break;
            }
            else if (result != MPG123_OK)
            {
                ok = false;
            }
        }

        if (! ok)
            position = -1; // the decoder's place is unknown: the next read seeks
        for (int c = 0; c < numDestChannels; ++c)
            if (destChannels[c] != nullptr && done < numSamples)
                std::memset (destChannels[c] + startOffsetInDestBuffer + done, 0, sizeof (int) * (size_t) (numSamples - done));
        return ok;
    }

    // Set by open(), never below lengthInSamples, and above it only for a file found cut short.
    juce::int64 declaredLength = 0;

private:
    mpg123_handle* handle = nullptr;
    long formatRate = 0;
    // The frame the decoder delivers next, or -1 when that is unknown.
    juce::int64 position = 0;
    juce::HeapBlock<float> interleaved;
};
} // namespace

Mpg123AudioFormat::Mpg123AudioFormat() : juce::AudioFormat (mp3FormatName, ".mp3") {}

Mpg123AudioFormat::~Mpg123AudioFormat() = default;

juce::Array<int> Mpg123AudioFormat::getPossibleSampleRates()
{
    return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };
}

juce::Array<int> Mpg123AudioFormat::getPossibleBitDepths()
{
    return { 32 };
}

// On success the reader owns the stream. On failure it is deleted only if the caller asked for
// that.
juce::AudioFormatReader* Mpg123AudioFormat::createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails)
{
    if (in == nullptr)
        return nullptr;
    if (beginsLikeMp3 (*in))
    {
        auto reader = std::make_unique<Mpg123Reader> (in);
        if (reader->open())
            return reader.release();
        // The reader is destroyed at the end of this block and would delete the stream with it,
        // leaving the code below to delete it twice.
        reader->input = nullptr; // the stream stays the caller's unless asked otherwise
    }
    if (deleteStreamIfOpeningFails)
        delete in;
    return nullptr;
}

// Needs the bare MP3 reader: one wrapped in another reader fails the cast and gives just the
// wrapper's length.
juce::int64 Mpg123AudioFormat::getDeclaredLength (const juce::AudioFormatReader& reader)
{
    if (const auto* mp3 = dynamic_cast<const Mpg123Reader*> (&reader))
        return mp3->declaredLength;
    return reader.lengthInSamples;
}

} // namespace orvel::engine
