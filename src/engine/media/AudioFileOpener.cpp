#include "engine/media/AudioFileOpener.h"

#include "base/RegularFile.h"
#include "engine/media/AudioFileFormats.h"
#include "engine/media/Mpg123AudioFormat.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace orvel::engine
{

namespace
{
/** A stream that remembers whether a read came back with fewer bytes than asked for. */
class ShortReadWatch final : public juce::InputStream
{
public:
    explicit ShortReadWatch (std::unique_ptr<juce::InputStream> sourceStream) : source (std::move (sourceStream)) {}

    int read (void* destination, int numBytes) override
    {
        const int got = source->read (destination, numBytes);
        if (got < numBytes)
            cameShort = true;
        return got;
    }
    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 position) override { return source->setPosition (position); }

    bool cameShort = false;

private:
    std::unique_ptr<juce::InputStream> source;
};

/** Whether every byte of the frame is in the file: the uncompressed readers read a frame's
    bytes straight from the stream, so a frame past the cut comes back short. */
bool pcmFrameIsWhole (juce::AudioFormatReader& reader, ShortReadWatch& watch, juce::int64 frame,
                      const std::vector<int*>& channels)
{
    watch.cameShort = false;
    reader.read (channels.data(), (int) channels.size(), frame, 1, false);
    return ! watch.cameShort;
}

/** The frames of a WAV or AIFF file whose bytes are all there: a binary search for the last
    whole frame, a few dozen one-frame reads however long the file. */
juce::int64 pcmFramesPresent (juce::AudioFormatReader& reader, ShortReadWatch& watch)
{
    const auto declared = reader.lengthInSamples;
    if (declared <= 0)
        return 0;
    std::vector<int> scratch ((size_t) reader.numChannels);
    std::vector<int*> channels ((size_t) reader.numChannels);
    for (size_t c = 0; c < channels.size(); ++c)
        channels[c] = scratch.data() + c;

    if (pcmFrameIsWhole (reader, watch, declared - 1, channels))
        return declared;
    if (! pcmFrameIsWhole (reader, watch, 0, channels))
        return 0;
    juce::int64 whole = 0, cut = declared - 1;
    while (cut - whole > 1)
    {
        const auto middle = whole + (cut - whole) / 2;
        (pcmFrameIsWhole (reader, watch, middle, channels) ? whole : cut) = middle;
    }
    return whole + 1;
}

/** What a WAV file's chunks declare, looked at before the framework's reader sees them: that
    reader makes a channel layout of every channel a header declares (giving channels beyond the
    128th types that do not exist), and reads its metadata chunks whole into memory, at whatever
    size they declare. */
struct WavHeaderLook
{
    int channels = 0;            // from the "fmt " chunk; 0 when none was found
    bool chunkBeyondFile = false; // a chunk other than the audio declares more bytes than the file has
};

WavHeaderLook lookAtWavHeader (juce::InputStream& in)
{
    WavHeaderLook look;
    const auto start = in.getPosition();
    const auto total = in.getTotalLength();
    juce::int64 at = 12; // past "RIFF", the size and "WAVE"
    for (int chunk = 0; chunk < 256 && at + 8 <= total && in.setPosition (at); ++chunk)
    {
        char id[4] {};
        if (in.read (id, 4) != 4)
            break;
        const auto size = (juce::int64) (juce::uint32) in.readInt();
        // The audio itself may run past the end (a file cut short); any other chunk may not.
        if (size > total && std::memcmp (id, "data", 4) != 0)
        {
            look.chunkBeyondFile = true;
            break;
        }
        if (std::memcmp (id, "fmt ", 4) == 0)
        {
            in.readShort(); // the format tag
            look.channels = (int) (juce::uint16) in.readShort();
        }
        at += 8 + size + (size & 1);
    }
    in.setPosition (start);
    return look;
}

/** The most markers, and the most comments, an AIFF file may hold: far more than any recording
    carries, few enough that the framework's reader (several metadata entries each) stays quick. */
constexpr int maxAiffMarkers = 4096;

/** Whether an AIFF file's chunks hold what they declare, looked at before the framework's reader
    sees them: that reader reads a chunk of instrument data whole into memory at whatever size it
    declares, and reads as many markers and comments as the count at their start says, also past
    the chunk's end. The sound data may run past the end of the file (a file cut short). */
bool aiffChunksHoldWhatTheyDeclare (juce::InputStream& in)
{
    const auto start = in.getPosition();
    const auto total = in.getTotalLength();
    bool sound = true;
    juce::int64 at = 12; // past "FORM", the size and "AIFF"
    for (int chunk = 0; chunk < 256 && at + 8 <= total && in.setPosition (at); ++chunk)
    {
        char id[4] {};
        if (in.read (id, 4) != 4)
            break;
        const auto size = (juce::int64) (juce::uint32) in.readIntBigEndian();
        const bool audio = std::memcmp (id, "SSND", 4) == 0;
        // Each marker and each comment takes at least 8 bytes of its chunk.
        const bool counted = std::memcmp (id, "MARK", 4) == 0 || std::memcmp (id, "COMT", 4) == 0;
        const int count = counted ? (int) (juce::uint16) in.readShortBigEndian() : 0;
        if ((! audio && size > total) || count > maxAiffMarkers || 2 + 8 * (juce::int64) count > std::max<juce::int64> (size, 2))
        {
            sound = false;
            break;
        }
        at += 8 + size + (size & 1);
    }
    in.setPosition (start);
    return sound;
}

/** Whether the uncompressed readers can read samples of this size (others they would leave
    unwritten, and a frame wider than their buffer they would never finish). */
bool pcmSampleSizeIsReadable (const juce::AudioFormatReader& reader)
{
    const auto bits = reader.bitsPerSample;
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

/** Decodes a FLAC stream only to learn where its whole frames end. */
struct FlacProbe
{
    juce::InputStream& in;
    juce::int64 end = 0; // one past the last sample of the frames decoded

    static FLAC__StreamDecoderReadStatus read (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client)
    {
        auto& in = static_cast<FlacProbe*> (client)->in;
        const int got = *bytes > 0 ? in.read (buffer, (int) std::min<size_t> (*bytes, 1u << 20)) : 0;
        *bytes = got > 0 ? (size_t) got : 0;
        return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    static FLAC__StreamDecoderSeekStatus seek (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client)
    {
        auto& in = static_cast<FlacProbe*> (client)->in;
        return offset <= (FLAC__uint64) std::max<juce::int64> (0, in.getTotalLength()) && in.setPosition ((juce::int64) offset)
                   ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                   : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }
    static FLAC__StreamDecoderTellStatus tell (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client)
    {
        *offset = (FLAC__uint64) std::max<juce::int64> (0, static_cast<FlacProbe*> (client)->in.getPosition());
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }
    static FLAC__StreamDecoderLengthStatus length (const FLAC__StreamDecoder*, FLAC__uint64* total, void* client)
    {
        *total = (FLAC__uint64) std::max<juce::int64> (0, static_cast<FlacProbe*> (client)->in.getTotalLength());
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }
    static FLAC__bool eof (const FLAC__StreamDecoder*, void* client)
    {
        return static_cast<FlacProbe*> (client)->in.isExhausted();
    }
    static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[],
                                                 void* client)
    {
        const auto& header = frame->header;
        const auto first = header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                               ? (juce::int64) header.number.sample_number
                               : (juce::int64) header.number.frame_number * (juce::int64) header.blocksize;
        auto& probe = *static_cast<FlacProbe*> (client);
        probe.end = std::max (probe.end, first + (juce::int64) header.blocksize);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}
};

/** The frames of a FLAC stream up to the end of its last frame that decodes whole. An intact
    file is told by a seek to its last declared sample; only a file that fails it is decoded
    through to find where it ends. */
juce::int64 flacFramesPresent (juce::InputStream& in, juce::int64 declared)
{
    if (declared <= 0)
        return 0;
    auto* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
        return 0;
    FLAC__stream_decoder_set_md5_checking (decoder, false);
    FlacProbe probe { in };
    juce::int64 present = 0;
    if (FLAC__stream_decoder_init_stream (decoder, FlacProbe::read, FlacProbe::seek, FlacProbe::tell, FlacProbe::length,
                                          FlacProbe::eof, FlacProbe::write, nullptr, FlacProbe::error, &probe)
        == FLAC__STREAM_DECODER_INIT_STATUS_OK)
    {
        if (FLAC__stream_decoder_process_until_end_of_metadata (decoder)
            && FLAC__stream_decoder_seek_absolute (decoder, (FLAC__uint64) (declared - 1)))
        {
            present = declared;
        }
        else if (FLAC__stream_decoder_reset (decoder))
        {
            probe.end = 0;
            FLAC__stream_decoder_process_until_end_of_stream (decoder);
            present = std::min (declared, probe.end);
        }
        FLAC__stream_decoder_finish (decoder);
    }
    FLAC__stream_decoder_delete (decoder);
    return present;
}
} // namespace

AudioFileOpening openAudioStream (const std::function<std::unique_ptr<juce::InputStream>()>& openStream,
                                  const juce::String& extension, const AudioFileRules& rules)
{
    AudioFileOpening opening;
    auto stream = openStream != nullptr ? openStream() : nullptr;
    if (stream == nullptr)
        return opening;

    opening.problem = AudioFileOpening::Problem::notAudio;
    const auto kind = audioFileKindOf (*stream);
    if (kind == AudioFileKind::unknown || (rules.extensionMustMatch && ! extensionNamesKind (extension, kind)))
        return opening;
    opening.kind = kind;
    opening.problem = AudioFileOpening::Problem::undecodable;

    if (kind == AudioFileKind::wav)
    {
        const auto look = lookAtWavHeader (*stream);
        opening.channels = look.channels;
        if (look.chunkBeyondFile)
            return opening;
        if (opening.channels > rules.maxChannels)
        {
            opening.problem = AudioFileOpening::Problem::tooManyChannels;
            return opening;
        }
    }

    if (kind == AudioFileKind::aiff && ! aiffChunksHoldWhatTheyDeclare (*stream))
        return opening;

    auto format = createAudioFormatFor (kind);
    auto watched = std::make_unique<ShortReadWatch> (std::move (stream));
    auto* watch = watched.get();
    std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (watched.release(), true));
    if (reader == nullptr || reader->numChannels < 1 || reader->bitsPerSample < 1 || reader->lengthInSamples < 0
        || ! std::isfinite (reader->sampleRate) || ! (reader->sampleRate > 0.0))
        return opening;

    // A forged header may declare any 32-bit count: it is compared before it is used.
    opening.channels = (int) std::min<unsigned int> (reader->numChannels, (unsigned int) std::numeric_limits<int>::max());
    opening.sampleRate = reader->sampleRate;
    if (reader->numChannels > (unsigned int) std::max (0, rules.maxChannels))
    {
        opening.problem = AudioFileOpening::Problem::tooManyChannels;
        return opening;
    }
    if (opening.sampleRate < rules.minSampleRate || opening.sampleRate > rules.maxSampleRate)
    {
        opening.problem = AudioFileOpening::Problem::unusableRate;
        return opening;
    }

    const bool pcm = kind == AudioFileKind::wav || kind == AudioFileKind::aiff;
    if (pcm && ! pcmSampleSizeIsReadable (*reader))
    {
        opening.problem = AudioFileOpening::Problem::undecodable;
        return opening;
    }

    auto declared = reader->lengthInSamples;
    auto present = declared;
    if (pcm)
    {
        present = pcmFramesPresent (*reader, *watch);
    }
    else if (kind == AudioFileKind::flac)
    {
        const auto second = openStream();
        present = second != nullptr ? flacFramesPresent (*second, declared) : 0;
    }
    else if (kind == AudioFileKind::mp3)
    {
        declared = Mpg123AudioFormat::getDeclaredLength (*reader);
    }

    opening.reader = std::make_unique<CheckedAudioReader> (std::move (reader), present, declared, rules.repairSamples);
    opening.problem = AudioFileOpening::Problem::none;
    return opening;
}

juce::String describeUnplayable (const AudioFileOpening& opening, const juce::File& file, const AudioFileRules& rules)
{
    using Problem = AudioFileOpening::Problem;
    switch (opening.problem)
    {
        case Problem::none: break;
        case Problem::cannotOpen:
            return file.exists() ? "the file cannot be opened" : "the file is missing";
        case Problem::notAudio:
            return "not a sound file Orvel can read";
        case Problem::undecodable:
            return "a damaged " + audioFileKindName (opening.kind) + " file: its header cannot be read";
        case Problem::tooManyChannels:
            return "too many channels: it has " + juce::String (opening.channels) + ", Orvel plays up to " + juce::String (rules.maxChannels);
        case Problem::unusableRate:
            return "its sample rate of " + juce::String (opening.sampleRate, 0) + " Hz is not one Orvel plays";
    }
    if (opening.reader == nullptr || opening.reader->lengthInSamples <= 0)
        return opening.reader != nullptr && opening.reader->isCutShort() ? "it is cut off before its first sample" : "it holds no audio";
    return {};
}

AudioFileOpening openAudioFile (const juce::File& file, const AudioFileRules& rules)
{
    if (! isRegularFile (file))
        return {};
    return openAudioStream ([&file]() -> std::unique_ptr<juce::InputStream>
                            {
                                auto in = std::make_unique<juce::FileInputStream> (file);
                                if (in->failedToOpen())
                                    return {};
                                return in;
                            },
                            file.getFileExtension(), rules);
}

juce::String describeDamage (const CheckedAudioReader& reader)
{
    const auto seconds = [&reader] (juce::int64 frames)
    { return juce::String (reader.sampleRate > 0.0 ? (double) frames / reader.sampleRate : 0.0, 2) + " s"; };
    juce::StringArray notes;
    if (reader.isCutShort())
        notes.add ("is cut short: " + seconds (reader.lengthInSamples) + " of its " + seconds (reader.getDeclaredLength()) + " are there");
    if (const auto repaired = reader.getRepairedSamples(); repaired > 0)
        notes.add ("holds " + juce::String ((juce::int64) repaired) + " damaged samples, played as silence or at +12 dBFS");
    return notes.joinIntoString (" and ");
}

AudioScan scanAudio (CheckedAudioReader& reader, const std::atomic<bool>* cancel)
{
    AudioScan scan;
    const auto repairsBefore = reader.getRepairedSamples();
    const auto damagedBefore = reader.getDamagedFrames();
    if (! reader.usesFloatingPointData)
    {
        scan.frames = reader.lengthInSamples;
        return scan;
    }

    constexpr int blockFrames = 65536;
    const int channels = (int) reader.numChannels;
    juce::AudioBuffer<float> block (channels, blockFrames);
    for (juce::int64 at = 0; at < reader.lengthInSamples;)
    {
        if (cancel != nullptr && cancel->load())
        {
            scan.cancelled = true;
            break;
        }
        const int n = (int) std::min<juce::int64> (blockFrames, reader.lengthInSamples - at);
        if (! reader.read (&block, 0, n, at, true, channels > 1))
        {
            scan.readFailed = true;
            break;
        }
        at += n;
        scan.frames = at;
    }
    scan.repairedSamples = reader.getRepairedSamples() - repairsBefore;
    scan.damagedFrames = reader.getDamagedFrames() - damagedBefore;
    return scan;
}

} // namespace orvel::engine
