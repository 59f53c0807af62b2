/*
 * Drives deliverWithCodec() and applyCodecHeadroom() with small takes in a temporary folder. A
 * delivery renders the take, encodes it, measures the decoded result and, if asked, trims the
 * level and encodes again while the true peak is over the ceiling. A fake codec sets how far over
 * each attempt lands and counts the attempts, so trims and retries can be predicted exactly. The
 * tests also compare the folder contents before and after, since a failed delivery must keep
 * earlier files and leave no stage files. The last test uses the real encoder and a second
 * decoder.
 */
#include "mastering/codec/CodecDelivery.h"
#include "mastering/TakeFileTestSupport.h"
#include "mastering/codec/CodecTestFiles.h"
#include "mastering/codec/LameMasteringCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace codecDeliveryTest
{

using namespace orvel::mastering;
using namespace orvel::mastering::test;
using orvel::test::fileNamesIn;

namespace
{
// Matched word for word, so the name has to agree with FakeCodec::name() and the 320 with the
// bitrate in the request.
const juce::String fakeSummaryStart = "Fake codec at 320 kbps. Measured after actual floating-point decode; encoder delay "
                                      "and padding removed. This estimates this encoder/decoder pair, not every "
                                      "streaming platform.";

// With no module switched on, level differences between attempts come from the codec gain and the
// headroom trim alone.
MasteringState modulesOff()
{
    auto state = defaultState();
    state.enabled.fill (false);
    return state;
}

/** A codec that "decodes" the source itself: unchanged, one frame short, or scaled so that its
    true peak lands a set distance over the ceiling (every time, or only the first time). */
class FakeCodec final : public MasteringCodec
{
public:
    enum class Mode
    {
        faithful,
        overOnce,
        alwaysOver,
        oneFrameShort
    };

    FakeCodec (Mode m, float overDb) : mode (m), overCeilingDb (overDb) {}

    juce::String name() const override { return "Fake codec"; }

    juce::String encode (const MasteringTake& source, const juce::File& encodedOutput, const juce::File& decodedOutput,
                         int, const std::atomic<bool>*) const override
    {
        // The count starts at 1 and has two uses: it picks the first attempt for overOnce, and it
        // is written into the encoded file so that a test can tell which attempt was kept.
        const int call = ++calls;
        // Only raises the flag; the encode then carries on and reports success. The delivery
        // therefore has to look at the flag itself after the codec returns.
        if (cancelDuringEncode != nullptr)
            *cancelDuringEncode = true;
        auto audio = readWav (source.file);
        if (audio.empty())
            return "Fake codec could not read its source.";
        float gain = 1.0f;
        if (mode == Mode::alwaysOver || (mode == Mode::overOnce && call == 1))
        {
            const auto analysis = measureTake (source, nullptr);
            // Measures the source it was given and scales it to ceiling plus overshoot. From a
            // peak of -1.02 dB and 0.3 dB over, the target is -0.7 dB, a gain of 0.32 dB or about
            // 1.038. Because the target does not depend on the source level, alwaysOver cancels
            // out each trim and no number of retries can help.
            gain = std::pow (10.0f, (ceilingDb + overCeilingDb - analysis.meter.truePeakDb) / 20.0f);
        }
        for (auto& channel : audio)
        {
            for (auto& s : channel)
                s *= gain;
            if (mode == Mode::oneFrameShort)
                channel.pop_back();
        }
        // The encoded file is plain text, which is enough because the decoded audio is written
        // separately here and not read back from it.
        if (! encodedOutput.replaceWithText ("encoded " + juce::String (call)) || ! writeWav (decodedOutput, audio, source.sampleRate, 32))
            return "Fake codec could not write.";
        return {};
    }

    const Mode mode;
    const float overCeilingDb;
    // The overshoot is relative to this value, so the expected trims hold only while it equals the
    // ceiling the delivery checks against.
    const float ceilingDb = -1.0f;
    // Mutable because encode() is const yet has to count its calls.
    mutable std::atomic<int> calls { 0 };
    // Not owned. Null means no cancelling; otherwise the flag has to outlive the encode call.
    std::atomic<bool>* cancelDuringEncode = nullptr;
};

// Gives each test its own folder holding the take, with the outputs in a subfolder. SetUp() does
// not create outFolder: tests that place files there create it themselves, and the real codec test
// leaves that to the delivery.
struct CodecDeliveryFiles : ::testing::Test
{
    juce::TemporaryFile folderName;
    juce::File folder;
    juce::File outFolder;

    void SetUp() override
    {
        folder = folderName.getFile();
        ASSERT_TRUE (folder.createDirectory());
        outFolder = folder.getChildFile ("out");
    }
    void TearDown() override { folder.deleteRecursively(); }

    // Writes to the same take.wav each time, so a second call replaces the audio behind a take
    // returned earlier. The checks are EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    MasteringTake writeTake (const Channels& audio, double rate)
    {
        const auto file = folder.getChildFile ("take.wav");
        EXPECT_TRUE (writeWav (file, audio, rate, 24));
        MasteringTake take;
        EXPECT_EQ (probeTakeFile (file, take), "");
        return take;
    }
};
} // namespace

TEST_F (CodecDeliveryFiles, AttemptsTrimsAndWhatIsKept)
{
    using Mode = FakeCodec::Mode;
    struct Case
    {
        const char* name;
        Mode mode;
        float overDb;
        bool adjustHeadroom;
        bool keepDecoded;
        bool keepInput;
        bool inputIsDecoded;
        const char* error;
        int encodes;
        float trimDb;
        bool ceilingPassed;
        const char* summaryEnd;
    };
    // A trim is the measured overshoot plus 0.05 dB, so 0.3 dB over gives -0.35 dB and passes on
    // the second encode. When always 1 dB over, three trims of 1.05 dB add up to -3.15 dB, and the
    // fourth encode is the last before giving up. A short decode is an error straight away,
    // without a retry.
    const Case cases[] = {
        { "0.3 dB over once", Mode::overOnce, 0.3f, true, true, true, false, "", 2, -0.35f, true,
          " Pre-encode trim: -0.35 dB." },
        { "always over", Mode::alwaysOver, 1.0f, true, true, true, false,
          "The encoded delivery could not meet the decoded true-peak ceiling.", 4, -3.15f, false, "" },
        { "headroom not adjusted", Mode::alwaysOver, 1.0f, false, true, false, false, "", 1, 0.0f, false,
          " Codec stress preview exceeds the selected ceiling." },
        { "one frame short", Mode::oneFrameShort, 0.0f, true, true, true, false,
          "The codec did not provide an aligned, complete decoded take.", 1, 0.0f, false, "" },
        { "decoded audio not kept", Mode::faithful, 0.0f, true, false, false, false, "", 1, 0.0f, true,
          "not every streaming platform." },
        { "encoder input kept as the decoded file", Mode::faithful, 0.0f, true, true, true, true,
          "The retained encoder input must use a separate file.", 0, 0.0f, false, "" },
    };

    const auto take = writeTake (fadedSine (2, 48000.0, 440.0, -0.5, 0.4), 48000.0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new folder for each case keeps files kept by one case from being taken for results of
        // the next.
        outFolder.deleteRecursively();
        ASSERT_TRUE (outFolder.createDirectory());
        CodecDeliveryRequest request;
        request.output = outFolder.getChildFile ("song.mp3");
        request.bitrateKbps = 320;
        request.sampleRate = 0.0;
        request.adjustHeadroom = c.adjustHeadroom;
        if (c.keepDecoded)
            request.decodedOutput = outFolder.getChildFile ("song-decoded.wav");
        if (c.keepInput)
            request.encoderInputOutput = c.inputIsDecoded ? request.decodedOutput : outFolder.getChildFile ("song-pcm.wav");
        // Earlier versions of every kept file, which a failure must leave alone.
        juce::StringArray expectedFiles;
        // Outputs that were not requested are empty and skipped. In the last case two requests
        // name the same file; the check that it does not exist yet keeps its name from being
        // listed twice.
        for (const auto& kept : { request.output, request.decodedOutput, request.encoderInputOutput })
            if (kept != juce::File() && ! kept.existsAsFile())
            {
                ASSERT_TRUE (kept.replaceWithText ("earlier"));
                expectedFiles.add (kept.getFileName());
            }
        expectedFiles.sort (false);

        const auto codec = std::make_shared<FakeCodec> (c.mode, c.overDb);
        const auto report = deliverWithCodec (take, modulesOff(), request, codec, nullptr);

        EXPECT_EQ (report.error, c.error);
        EXPECT_EQ (codec->calls.load(), c.encodes);
        EXPECT_EQ (report.codecName, "Fake codec");
        EXPECT_NEAR (report.preEncodeTrimDb, c.trimDb, 0.005f);
        // A delivery refused before encoding has measured nothing, so the table's ceilingPassed is
        // not compared for it.
        if (c.encodes > 0)
        {
            EXPECT_EQ (report.ceilingPassed, c.ceilingPassed);
        }
        // No stage file outlives the call.
        EXPECT_EQ (fileNamesIn (outFolder), expectedFiles);

        if (report.error.isNotEmpty())
        {
            for (const auto& kept : { request.output, request.decodedOutput, request.encoderInputOutput })
            {
                if (kept != juce::File())
                {
                    EXPECT_EQ (kept.loadFileAsString(), "earlier") << kept.getFileName();
                }
            }
            EXPECT_EQ (report.summary, "");
            continue;
        }

        // The number in the text shows that the kept file is from the last attempt, not an earlier
        // one that went over.
        EXPECT_EQ (request.output.loadFileAsString(), "encoded " + juce::String (c.encodes));
        EXPECT_EQ (report.encodedFile, request.output);
        EXPECT_TRUE (report.summary.startsWith (fakeSummaryStart)) << report.summary;
        EXPECT_TRUE (report.summary.endsWith (c.summaryEnd)) << report.summary;
        EXPECT_EQ (report.summary.contains ("Pre-encode trim"), c.trimDb < 0.0f) << report.summary;
        EXPECT_EQ (report.summary.contains ("stress preview"), ! c.ceilingPassed) << report.summary;
        EXPECT_EQ (report.decodedAnalysis.take.frames, take.frames);

        if (c.keepDecoded)
        {
            EXPECT_EQ (report.decodedTake.file, request.decodedOutput);
            EXPECT_EQ (report.decodedTake.name, "song-decoded");
            EXPECT_EQ (report.decodedAnalysis.take, report.decodedTake);
            EXPECT_EQ ((std::int64_t) readWav (request.decodedOutput)[0].size(), take.frames);
        }
        else
        {
            // Without a decoded file to keep, the take stays at its default, but the analysis
            // remains available under a name made from the output, with no file path.
            EXPECT_EQ (report.decodedTake, MasteringTake {});
            EXPECT_EQ (report.decodedAnalysis.take.file, juce::File());
            EXPECT_EQ (report.decodedAnalysis.take.name, "song (decoded)");
        }
        if (c.keepInput)
        {
            EXPECT_EQ (report.encoderInputTake.file, request.encoderInputOutput);
            EXPECT_EQ (report.encoderInputTake.name, "song-pcm");
            // The kept master is the trimmed one that was encoded last.
            MasteringTake kept = report.encoderInputTake;
            // Only the first case gets here with its input kept: -1.02 - 0.35 gives an expected
            // peak of -1.37 dB. An untrimmed master would miss that by far more than the
            // tolerance.
            EXPECT_NEAR (measureTake (kept, nullptr).meter.truePeakDb,
                         -1.02f + c.trimDb, 0.02f);
        }
    }
}

TEST_F (CodecDeliveryFiles, UnusableOutputsAreRefusedBeforeRendering)
{
    const auto take = writeTake (fadedSine (1, 44100.0, 440.0, -6.0, 0.2), 44100.0);
    ASSERT_TRUE (outFolder.createDirectory());
    // The link has a different path from the take but leads to the same file, so comparing paths
    // alone would not catch it and writing to it would overwrite the source.
    const auto linkToTake = outFolder.getChildFile ("link.wav");
    ASSERT_TRUE (take.file.createSymbolicLink (linkToTake, true));
    struct Case
    {
        const char* name;
        juce::File output, decoded, input;
        const char* error;
    };
    const auto mp3 = outFolder.getChildFile ("song.mp3");
    const auto other = outFolder.getChildFile ("other.wav");
    // In the last case the output's parent is the take itself, a regular file, so the folder
    // cannot be created. The other cases clash in pairs: output, decoded file and encoder input
    // must differ from each other and from the take.
    const Case cases[] = {
        { "no output", {}, {}, {}, "Choose separate codec output files that preserve the source take." },
        { "output links to the take", linkToTake, {}, {}, "Choose separate codec output files that preserve the source take." },
        { "decoded links to the take", mp3, linkToTake, {}, "Choose separate codec output files that preserve the source take." },
        { "decoded is the output", mp3, mp3, {}, "Choose separate codec output files that preserve the source take." },
        { "input links to the take", mp3, other, linkToTake, "The retained encoder input must use a separate file." },
        { "input is the output", mp3, {}, mp3, "The retained encoder input must use a separate file." },
        { "output folder cannot be made", take.file.getChildFile ("song.mp3"), {}, {},
          "Could not create the codec delivery directory." },
    };
    const auto before = bytesOf (take.file);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CodecDeliveryRequest request;
        request.output = c.output;
        request.decodedOutput = c.decoded;
        request.encoderInputOutput = c.input;
        const auto codec = std::make_shared<FakeCodec> (FakeCodec::Mode::faithful, 0.0f);
        const auto report = deliverWithCodec (take, modulesOff(), request, codec, nullptr);
        EXPECT_EQ (report.error, c.error);
        // No encode call, and only the link left in the folder, show that the refusal came before
        // any output was written.
        EXPECT_EQ (codec->calls.load(), 0);
        EXPECT_EQ (fileNamesIn (outFolder), juce::StringArray ("link.wav"));
        EXPECT_TRUE (bytesOf (take.file) == before);
    }
}

TEST_F (CodecDeliveryFiles, CancelEndsTheDeliveryLeavingTheOldOutputAndNoStageFiles)
{
    const auto take = writeTake (fadedSine (2, 44100.0, 440.0, -6.0, 0.3), 44100.0);
    ASSERT_TRUE (outFolder.createDirectory());
    for (const bool duringEncode : { false, true })
    {
        SCOPED_TRACE (duringEncode ? "cancelled while encoding" : "cancelled before the start");
        CodecDeliveryRequest request;
        request.output = outFolder.getChildFile ("song.mp3");
        request.decodedOutput = outFolder.getChildFile ("song-decoded.wav");
        ASSERT_TRUE (request.output.replaceWithText ("earlier"));
        // Set from the start in the first round, so the codec is not reached. In the second it
        // starts clear and the fake codec sets it during its only call.
        std::atomic<bool> cancel { ! duringEncode };
        const auto codec = std::make_shared<FakeCodec> (FakeCodec::Mode::faithful, 0.0f);
        if (duringEncode)
            codec->cancelDuringEncode = &cancel;

        const auto report = deliverWithCodec (take, modulesOff(), request, codec, &cancel);
        EXPECT_EQ (report.error, "Cancelled.");
        EXPECT_EQ (codec->calls.load(), duringEncode ? 1 : 0);
        EXPECT_EQ (request.output.loadFileAsString(), "earlier");
        EXPECT_EQ (fileNamesIn (outFolder), juce::StringArray ("song.mp3"));
    }
}

TEST_F (CodecDeliveryFiles, HeadroomRewritesTheStageAsScaledFloatAndRefusesSilence)
{
    const auto audio = fadedSine (2, 44100.0, 440.0, -3.0, 0.2);
    struct Case
    {
        float gainDb;
        const char* error;
    };
    // A gain of 0 dB still has to rewrite the file as floating point. -100 dB is a factor of
    // 0.00001 and already counts as silencing, as do lower gains and NaN, which has to be caught
    // explicitly since ordinary comparisons with it are false.
    const Case cases[] = {
        { -6.0f, "" },
        { 0.0f, "" },
        { -100.0f, "The codec headroom trim would silence the master." },
        { -250.0f, "The codec headroom trim would silence the master." },
        { std::nanf (""), "The codec headroom trim would silence the master." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.gainDb);
        // Written again for each case because applyCodecHeadroom() changes the file in place;
        // otherwise the next case would start from scaled audio.
        const auto take = writeTake (audio, 44100.0);
        // Read back from the file rather than taken from audio, so the rounding to 24 bits is
        // already in the reference and the comparison sees only the gain.
        const auto original = readWav (take.file);
        const auto before = bytesOf (take.file);
        EXPECT_EQ (applyCodecHeadroom (take, nullptr, c.gainDb), c.error);
        EXPECT_EQ (fileNamesIn (folder), juce::StringArray ("take.wav"));
        if (juce::String (c.error).isNotEmpty())
        {
            EXPECT_TRUE (bytesOf (take.file) == before);
            continue;
        }
        EXPECT_EQ (soxiField (take.file, "-e"), "Floating Point PCM");
        const auto scaled = readWav (take.file);
        ASSERT_EQ (scaled.size(), 2u);
        const float gain = std::pow (10.0f, c.gainDb / 20.0f);
        for (size_t ch = 0; ch < 2; ++ch)
        {
            // Checked before the loop, which uses the same index for both channels' samples. The
            // loop then compares one frame in 97, enough to notice a wrong gain without going
            // through them all.
            ASSERT_EQ (scaled[ch].size(), original[ch].size());
            for (size_t i = 0; i < scaled[ch].size(); i += 97)
                ASSERT_NEAR (scaled[ch][i], original[ch][i] * gain, 1.0e-6f) << "frame " << i;
        }
    }
}

TEST_F (CodecDeliveryFiles, HotTakeThroughTheRealCodecStaysUnderTheCeilingForAnotherDecoder)
{
    if (! ffmpegAvailable())
        GTEST_SKIP() << "ffmpeg is not installed: the delivered MP3 cannot be checked by a second decoder.";
    // A full-scale square wave: the encoder's low-pass makes the decoded edges ring over the PCM peak.
    const auto take = writeTake (squareWave (2, 48000.0, 1000.0, 0.99f, 96000), 48000.0);
    CodecDeliveryRequest request;
    request.output = outFolder.getChildFile ("hot.mp3");
    request.bitrateKbps = 320;
    request.sampleRate = 48000.0;
    request.adjustHeadroom = true;
    const auto settings = modulesOff();
    // Neither a decoded file nor the encoder input is requested, so the MP3 must be the only file
    // left. The output folder does not exist yet and has to be created by the delivery.
    const auto report = deliverWithCodec (take, settings, request, orvel::createLameMasteringCodec(), nullptr);
    ASSERT_EQ (report.error, "");
    EXPECT_TRUE (report.ceilingPassed);
    EXPECT_TRUE (report.codecName.startsWith ("LAME ") && report.codecName.endsWith (" MP3")) << report.codecName;
    EXPECT_TRUE (report.summary.startsWith (report.codecName + " at 320 kbps.")) << report.summary;
    EXPECT_EQ (fileNamesIn (outFolder), juce::StringArray ("hot.mp3"));

    const auto ffmpegWav = folder.getChildFile ("ffmpeg.wav");
    ASSERT_TRUE (decodeWithFfmpeg (request.output, ffmpegWav));
    MasteringTake decoded;
    ASSERT_EQ (probeTakeFile (ffmpegWav, decoded), "");
    // Encoding to MP3 adds delay and padding, so equal lengths mean that the second decoder could
    // remove both as well.
    EXPECT_EQ (decoded.frames, take.frames);
    const auto analysis = measureTake (decoded, nullptr);
    ASSERT_EQ (analysis.error, "");
    // The delivery compared its own decode with the ceiling. Another decoder may round
    // differently, and the 0.1 dB leaves room for that.
    EXPECT_LE (analysis.meter.truePeakDb, settings.maximizer.ceiling + 0.1f);
    // Printed even when the test passes, so the trim and the difference between the two decoders
    // can be read from the log.
    std::cout << "hot take at 320 kbps: pre-encode trim " << report.preEncodeTrimDb << " dB, our decode "
              << report.decodedAnalysis.meter.truePeakDb << " dBTP, ffmpeg's decode " << analysis.meter.truePeakDb
              << " dBTP\n";
}

} // namespace codecDeliveryTest
