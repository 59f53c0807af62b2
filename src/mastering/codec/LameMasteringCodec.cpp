/*
 * Encodes a WAV file to constant-bitrate MP3 with LAME and decodes the result with mpg123 into a
 * float WAV that lines up with the source frame by frame. The control path is run(): it checks the
 * arguments, encodes into a temporary file, waits for the process-wide decode lock, decodes that
 * file and replaces both outputs only if the decoded length equals the source length. The encoder
 * delay found while encoding is passed on to the decoding step, which drops it from the front.
 * Errors travel as sentences, with an empty string for success.
 */
#include "mastering/codec/LameMasteringCodec.h"

#include "base/Logger.h"
#include "mastering/offline/DeliveryStages.h"

#include <lame/lame.h>
#include <mpg123.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace orvel
{

namespace
{
constexpr int codecEncodeBlockFrames = 4096;
constexpr int codecMp3BufferBytes = 12320; // 1.25 x 4096 + 7200, LAME's worst case for one block
constexpr int codecDecodeChunkBytes = 4096;
// Samples per channel in one MPEG-1 Layer III frame. It sizes the buffer in which decoded audio is
// split into channels; a larger decoder result is written in several pieces.
constexpr int codecDecodeFrameSamples = 1152;
constexpr int codecStreamBufferBytes = 32768;
// Samples dropped from the decoder's output besides LAME's encoder delay: the decoder's own delay
// of 528 samples plus one. With mpg123's gapless mode off and its Info-frame parsing on, this
// lines the first kept sample up with the source's first frame.
constexpr int codecDecoderSkipSamples = 529;

bool codecCancelRequested (const std::atomic<bool>* cancel) noexcept
{
    return cancel != nullptr && cancel->load();
}

// An exact list: 160 kbps, for example, is a valid MP3 rate but is turned away here.
bool isSupportedMp3Bitrate (int kbps) noexcept
{
    return kbps == 128 || kbps == 192 || kbps == 256 || kbps == 320;
}

// unique_ptr skips its deleter for null, so a failed lame_init needs no cleanup of its own.
struct LameCloser
{
    void operator() (lame_global_flags* flags) const noexcept { lame_close (flags); }
};
using LameHandle = std::unique_ptr<lame_global_flags, LameCloser>;

struct Mpg123Closer
{
    void operator() (mpg123_handle* handle) const noexcept { mpg123_delete (handle); }
};
using Mpg123Handle = std::unique_ptr<mpg123_handle, Mpg123Closer>;

/** A file stream that remembers when a read returned fewer bytes than asked: a WAV reader pads
    a data chunk that runs past the end of its file with silence, and this tells the two apart. */
class ShortReadTrackingStream final : public juce::InputStream
{
public:
    explicit ShortReadTrackingStream (const juce::File& file) : input (file) {}

    bool failedToOpen() const { return input.failedToOpen(); }
    bool hadShortRead() const noexcept { return shortRead; }
    void clearShortRead() noexcept { shortRead = false; }

    juce::int64 getTotalLength() override { return input.getTotalLength(); }
    bool isExhausted() override { return input.isExhausted(); }
    // The flag is sticky: once a read comes up short it stays set until clearShortRead, so a
    // caller may test it after a whole block. A read error returning a negative count is caught as
    // well.
    int read (void* destBuffer, int maxBytesToRead) override
    {
        const int got = input.read (destBuffer, maxBytesToRead);
        if (got < maxBytesToRead)
            shortRead = true;
        return got;
    }
    juce::int64 getPosition() override { return input.getPosition(); }
    bool setPosition (juce::int64 newPosition) override { return input.setPosition (newPosition); }

private:
    juce::FileInputStream input;
    bool shortRead = false;
};

// The stream pointer is valid only as long as the reader lives. Assigning an empty CodecSource
// closes the file and clears the pointer together.
struct CodecSource
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    ShortReadTrackingStream* stream = nullptr; // owned by the reader
};

/** Opens a WAV source (and nothing else); a missing, special or unreadable file gives no reader. */
CodecSource openCodecSource (const juce::File& file)
{
    CodecSource source;
    if (! mastering::isRegularFile (file))
        return source;
    auto stream = std::make_unique<ShortReadTrackingStream> (file);
    if (stream->failedToOpen())
        return source;
    // Kept because release() below gives up ownership, while encodeStage still needs to query the
    // stream.
    auto* raw = stream.get();
    juce::WavAudioFormat wav;
    // With true, JUCE deletes the stream if it cannot make a reader, so raw may be used only when
    // the reader is not null.
    source.reader.reset (wav.createReaderFor (stream.release(), true));
    if (source.reader != nullptr)
    {
        source.stream = raw;
        // Parsing the header may itself run into the end of the file; such a short read must not
        // count against the audio read later.
        raw->clearShortRead();
    }
    return source;
}

// Has no data members: each call creates its own LAME and mpg123 handles, so nothing carries over
// from one encode to the next.
class LameMasteringCodec final : public mastering::MasteringCodec
{
public:
    juce::String name() const override { return "LAME " + juce::String (get_lame_version()) + " MP3"; }

    juce::String encode (const mastering::MasteringTake& source, const juce::File& encodedOutput,
                         const juce::File& decodedOutput, int bitrateKbps, const std::atomic<bool>* cancel) const override
    {
        auto error = run (source.file, encodedOutput, decodedOutput, bitrateKbps, cancel);
        // A cancel is logged too, since it comes back as an ordinary error sentence.
        if (error.isNotEmpty())
            ORVEL_LOG_WARN ("MP3 codec: %s", error.toRawUTF8());
        return error;
    }

private:
    static juce::String run (const juce::File& sourceFile, const juce::File& encodedOutput, const juce::File& decodedOutput,
                             int bitrateKbps, const std::atomic<bool>* cancel)
    {
        using mastering::isSameFileOnDisk;
        if (encodedOutput == juce::File() || decodedOutput == juce::File()
            || isSameFileOnDisk (encodedOutput, sourceFile) || isSameFileOnDisk (decodedOutput, sourceFile)
            || isSameFileOnDisk (encodedOutput, decodedOutput))
            return "Codec outputs must use separate files.";
        if (! isSupportedMp3Bitrate (bitrateKbps))
            return "Choose an MP3 bitrate of 128, 192, 256, or 320 kbps.";

        auto source = openCodecSource (sourceFile);
        if (source.reader == nullptr || (source.reader->numChannels != 1 && source.reader->numChannels != 2)
            || source.reader->lengthInSamples < 1)
            return "Could not read the PCM codec source.";
        const double rateValue = source.reader->sampleRate;
        // Converting a double outside the range of int is undefined, so NaN, infinite and huge
        // rates become 0, which the next test rejects. The cast drops fractions: 44100.5 is
        // treated as 44100.
        const int rate = std::isfinite (rateValue) && std::abs (rateValue) < 1.0e9 ? (int) rateValue : 0;
        if (rate != 32000 && rate != 44100 && rate != 48000)
            return "MP3 delivery requires 32, 44.1, or 48 kHz.";
        const int channels = (int) source.reader->numChannels;
        const std::int64_t frames = source.reader->lengthInSamples;

        // The temporary files are created beside the outputs, so both directories must exist
        // before the stages are opened.
        if (! encodedOutput.getParentDirectory().createDirectory() || ! decodedOutput.getParentDirectory().createDirectory())
            return "Could not create the codec output directory.";

        juce::TemporaryFile encodedStage (encodedOutput);
        int encoderDelay = 0;
        if (auto error = encodeStage (source, encodedStage.getFile(), channels, rate, frames, bitrateKbps, cancel, encoderDelay);
            error.isNotEmpty())
            return error;
        // Closes the source file, which the decode does not need, before a wait of unknown length.
        source = {};

        auto& lock = mastering::codecDecodeLock();
        // Taken without locking yet; once acquired, it is held until run returns, so it covers the
        // decode and the replacement of the outputs.
        std::unique_lock<std::mutex> decodeGuard (lock.mutex, std::defer_lock);
        // Counts the calls that are inside the loop below. Both ways out of the loop are breaks,
        // so the matching decrement is reached either way.
        ++lock.waiting;
        // Polls with try_lock instead of blocking, so a cancel is noticed after the next 1 ms
        // sleep even while another decode holds the mutex.
        for (;;)
        {
            if (cancel == nullptr)
            {
                if (decodeGuard.try_lock())
                    break;
            }
            else
            {
                if (cancel->load())
                    break;
                if (decodeGuard.try_lock())
                    break;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        --lock.waiting;
        if (codecCancelRequested (cancel))
            return "Cancelled.";

        juce::TemporaryFile decodedStage (decodedOutput);
        std::int64_t written = 0;
        // The skip is the sum of both delays: with an encoder delay of 576 samples it is 576 + 529
        // = 1105.
        if (auto error = decodeStage (encodedStage.getFile(), decodedStage.getFile(), channels, rate, frames,
                                      encoderDelay + codecDecoderSkipSamples, cancel, written);
            error.isNotEmpty())
            return error;

        // decodeStage stops at frames, so a difference here means the decoder ran out of audio too
        // early.
        if (written != frames)
            return "The MP3 decode did not reproduce the complete take duration.";
        if (codecCancelRequested (cancel))
            return "Cancelled.";
        // The encoded file goes first; if that fails, the short-circuit leaves the decoded output
        // untouched.
        if (! mastering::replaceFileDurably (encodedStage.getFile(), encodedOutput)
            || ! mastering::replaceFileDurably (decodedStage.getFile(), decodedOutput))
            return "Could not commit the encoded/decoded codec files.";
        return {};
    }

    /** Encodes the whole source into the file as constant-bitrate MP3 with its Info tag in frame 0. */
    static juce::String encodeStage (CodecSource& source, const juce::File& target, int channels, int rate,
                                     std::int64_t frames, int bitrateKbps, const std::atomic<bool>* cancel,
                                     int& encoderDelay)
    {
        LameHandle lame (lame_init());
        if (lame == nullptr)
            return "Could not initialize LAME.";
        auto* flags = lame.get();
        // The output rate is set explicitly because LAME may otherwise pick a lower one and
        // resample, and decodeStage accepts only the source's rate. The tag setting makes LAME
        // reserve the first frame, which is filled in at the end. All setters must run before
        // lame_init_params.
        const bool settingsTaken = lame_set_num_channels (flags, channels) == 0 && lame_set_in_samplerate (flags, rate) == 0
                                   && lame_set_out_samplerate (flags, rate) == 0
                                   && lame_set_num_samples (flags, (unsigned long) frames) == 0
                                   && lame_set_VBR (flags, vbr_off) == 0 && lame_set_brate (flags, bitrateKbps) == 0
                                   && lame_set_quality (flags, 2) == 0 && lame_set_bWriteVbrTag (flags, 1) == 0;
        // An ID3v2 tag at the front would move the reserved frame away from byte 0, where the Info
        // tag is written below.
        lame_set_write_id3tag_automatic (flags, 0);
        if (! settingsTaken || lame_init_params (flags) < 0)
            return "LAME rejected the codec settings.";

        juce::FileOutputStream out (target, codecStreamBufferBytes);
        if (out.failedToOpen())
            return "Could not open the MP3 output.";

        std::vector<unsigned char> mp3 ((size_t) codecMp3BufferBytes);
        juce::AudioBuffer<float> block (channels, codecEncodeBlockFrames);
        auto& reader = *source.reader;
        for (std::int64_t position = 0; position < frames; position += codecEncodeBlockFrames)
        {
            if (codecCancelRequested (cancel))
                return "Cancelled.";
            const int n = (int) std::min<std::int64_t> (codecEncodeBlockFrames, frames - position);
            // The reader can report success on a truncated file because it pads with silence, so
            // the stream's flag is tested after each block.
            if (! reader.read (&block, 0, n, position, true, channels > 1) || source.stream->hadShortRead())
                return "Reading codec PCM failed.";
            for (int c = 0; c < channels; ++c)
            {
                // Checked before the block reaches LAME, so a NaN or infinity ends the encode
                // instead of entering the encoder's filters. Values beyond 1.0 are allowed.
                const float* samples = block.getReadPointer (c);
                for (int i = 0; i < n; ++i)
                    if (! std::isfinite (samples[i]))
                        return "The codec source contains non-finite samples.";
            }
            // For mono, channels - 1 is 0, so the same channel is passed twice. The result is a
            // byte count: zero is normal while LAME is still collecting samples, and a negative
            // value is an error.
            const int produced = lame_encode_buffer_ieee_float (flags, block.getReadPointer (0),
                                                                block.getReadPointer (channels - 1), n, mp3.data(),
                                                                codecMp3BufferBytes);
            if (produced < 0 || (produced > 0 && ! out.write (mp3.data(), (size_t) produced)))
                return "Encoding or writing MP3 audio failed.";
        }

        // Pushes out the samples LAME still holds, padded to whole frames. It needs up to 7200
        // bytes, which the block buffer exceeds.
        const int flushed = lame_encode_flush (flags, mp3.data(), codecMp3BufferBytes);
        if (flushed < 0 || (flushed > 0 && ! out.write (mp3.data(), (size_t) flushed)))
            return "Finishing the MP3 stream failed.";

        // Must follow the flush, since the tag describes the finished stream. LAME returns 0 when
        // there is no tag and the needed size when the buffer is too small, so both cases are
        // rejected before the write over frame 0.
        const auto tagBytes = lame_get_lametag_frame (flags, mp3.data(), mp3.size());
        if (tagBytes == 0 || tagBytes > mp3.size() || ! out.setPosition (0) || ! out.write (mp3.data(), tagBytes))
            return "Writing the MP3 delay/padding tag failed.";
        // Earlier writes may only have reached the stream's 32768-byte buffer, so a full disk may
        // not show until this flush.
        out.flush();
        if (out.getStatus().failed())
            return "Flushing the MP3 file failed.";

        encoderDelay = lame_get_encoder_delay (flags);
        return {};
    }

    /** Decodes the MP3 into a 32-bit float WAV, dropping `skip` samples from the front and
        keeping at most `frames`; `written` is the number of frames kept. */
    static juce::String decodeStage (const juce::File& mp3File, const juce::File& target, int channels, int rate,
                                     std::int64_t frames, std::int64_t skip, const std::atomic<bool>* cancel,
                                     std::int64_t& written)
    {
        int status = MPG123_OK;
        Mpg123Handle decoder (mpg123_new (nullptr, &status));
        if (decoder == nullptr || status != MPG123_OK)
            return "Could not initialize the MP3 decoder.";
        auto* handle = decoder.get();
        // Unclipped float output at full scale 1.0; the alignment is done here, not by the decoder.
        const bool configured = mpg123_param (handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0) == MPG123_OK
                                && mpg123_param (handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT, 0.0) == MPG123_OK
                                && mpg123_format_none (handle) == MPG123_OK
                                && mpg123_format (handle, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO,
                                                  MPG123_ENC_FLOAT_32)
                                       == MPG123_OK
                                && mpg123_open_feed (handle) == MPG123_OK;
        // The accepted formats are cleared before a single one is allowed, so decoded audio has
        // one known layout: interleaved floats at the source's rate and channel count. The chain
        // ends at the first refused call.
        if (! configured)
            return "Could not initialize the MP3 decoder.";

        juce::FileInputStream input (mp3File);
        if (input.failedToOpen())
            return "Could not prepare the decoded codec preview.";
        auto writer = mastering::createStageWriter (target, channels, 2, (double) rate);
        if (writer == nullptr)
            return "Could not create the decoded floating-point file.";

        std::vector<unsigned char> chunk ((size_t) codecDecodeChunkBytes);
        juce::AudioBuffer<float> block (channels, codecDecodeFrameSamples);
        bool inputEnded = false;
        written = 0;
        // Ends as soon as enough frames are kept, so the padding at the end of the MP3 need not be
        // decoded.
        while (written < frames)
        {
            if (codecCancelRequested (cancel))
                return "Cancelled.";

            off_t frameNumber = 0;
            // Will point into memory owned by the decoder, valid only until its next call; the
            // samples are therefore copied out within the same pass.
            unsigned char* audio = nullptr;
            size_t bytes = 0;
            const int result = mpg123_decode_frame (handle, &frameNumber, &audio, &bytes);
            // The decoder works on fed bytes and asks for more when it cannot complete a frame.
            // After the file ends it gets one further call to hand out what it holds; asking again
            // then ends the loop.
            if (result == MPG123_NEED_MORE)
            {
                if (inputEnded)
                    break;
                const int got = input.read (chunk.data(), codecDecodeChunkBytes);
                if (got <= 0)
                    inputEnded = true;
                else if (mpg123_feed (handle, chunk.data(), (size_t) got) != MPG123_OK)
                    return "Decoding the MP3 file failed.";
                continue;
            }
            if (result == MPG123_DONE)
                break;
            // Announces the stream's format before its first audio and brings no samples. The
            // check matters because the copying below relies on this layout.
            if (result == MPG123_NEW_FORMAT)
            {
                long formatRate = 0;
                int formatChannels = 0, encoding = 0;
                if (mpg123_getformat (handle, &formatRate, &formatChannels, &encoding) != MPG123_OK
                    || formatRate != rate || formatChannels != channels || encoding != MPG123_ENC_FLOAT_32)
                    return "Decoding the MP3 file failed.";
                continue;
            }
            if (result != MPG123_OK)
                return "Decoding the MP3 file failed.";

            const auto* samples = reinterpret_cast<const float*> (audio);
            // Counts frames, not single samples: 9216 bytes of stereo are 9216 / (4 x 2) = 1152.
            std::int64_t available = (std::int64_t) (bytes / (sizeof (float) * (size_t) channels));
            // The skip may span several decoder results, so what was dropped is subtracted each
            // time. With 1105 to skip and 1152 available, 47 frames remain and skip becomes 0.
            const std::int64_t dropped = std::min (skip, available);
            skip -= dropped;
            samples += dropped * channels;
            available -= dropped;
            while (available > 0 && written < frames)
            {
                // Limited by the decoded audio left, the frames still wanted and the buffer size.
                // With 100 frames wanted out of 1152, 100 are written and the rest is discarded as
                // padding.
                const int k = (int) std::min<std::int64_t> ({ available, frames - written, codecDecodeFrameSamples });
                for (int c = 0; c < channels; ++c)
                {
                    float* dest = block.getWritePointer (c);
                    for (int i = 0; i < k; ++i)
                        dest[i] = samples[i * channels + c];
                }
                if (! writer->writeFromAudioSampleBuffer (block, 0, k))
                    return "Writing the decoded codec audio failed.";
                samples += k * channels;
                available -= k;
                written += k;
            }
        }
        if (! writer->flush())
            return "Writing the decoded codec audio failed.";
        // Closes the WAV before returning, so that run can move it into place.
        writer.reset();
        // Running out of audio early is not an error here; written tells run how much was kept.
        return {};
    }
};
} // namespace

// Returns the interface type, so callers depend on MasteringCodec and not on LAME or mpg123.
std::shared_ptr<mastering::MasteringCodec> createLameMasteringCodec()
{
    return std::make_shared<LameMasteringCodec>();
}

namespace mastering
{
// The static is built on first use, once even if several threads arrive together, and every caller
// gets the same lock. That is what makes decodes in separate run calls wait for one another.
CodecDecodeLock& codecDecodeLock()
{
    static CodecDecodeLock lock;
    return lock;
}
} // namespace mastering

} // namespace orvel
