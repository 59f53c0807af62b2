/*
 * Runs whole deliveries from a take file to a finished master and checks both the report and the
 * file on disk. The fixture writes a take, probes it as the program would, and builds requests for
 * outputs in the same scratch folder, so a listing of that folder reveals leftover stage files.
 * Most tests switch the modules off, leaving conversion, trim and dither as the visible changes.
 * Results are compared with independent readings from soxi, sox and the decoded samples. The
 * refusal and cancel tests put an old master in place first and require it to survive.
 */
#include "mastering/offline/MasterDelivery.h"
#include "mastering/TakeFileTestSupport.h"
#include "mastering/offline/OfflineTestFiles.h"

#include <gtest/gtest.h>

#include <juce_cryptography/juce_cryptography.h>

#include <unistd.h>

#include <limits>
#include <thread>

namespace masterDeliveryTest
{

using namespace orvel::mastering;
using orvel::mastering::test::Channels;
using orvel::mastering::test::fadedSine;
using orvel::mastering::test::readWav;
using orvel::mastering::test::runTool;
using orvel::mastering::test::soxiField;
using orvel::mastering::test::soxStat;
using orvel::mastering::test::writeWav;

namespace
{
// The sentences every successful report starts with. Notes on conversion or trim are appended
// after them, so tests can compare the whole summary or just its end.
const juce::String baseSummary = "Verified by decoding the written file. Take duration preserved to the nearest output "
                                 "sample. True-peak estimates require external conformance verification.";

// Switches off the modules but keeps the other defaults, including the maximizer's ceiling, which
// the delivery still trims to.
MasteringState modulesOff()
{
    auto state = defaultState();
    state.enabled.fill (false);
    return state;
}

struct MasterDeliveryFiles : ::testing::Test
{
    juce::TemporaryFile folderName;
    juce::File folder;

    void SetUp() override
    {
        folder = folderName.getFile();
        ASSERT_TRUE (folder.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }

    // Returns the take as probed from the written file, so its length, rate and channels are what
    // the file holds. The checks are EXPECT because the fatal ASSERT forms cannot be used in a
    // function that returns a value.
    MasteringTake writeTake (const juce::String& name, const Channels& audio, double rate, int bits = 24)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (writeWav (file, audio, rate, bits));
        MasteringTake take;
        EXPECT_TRUE (probeTakeFile (file, take).isEmpty());
        return take;
    }

    // A rate of 0 asks for the take's own rate. The format codes are 0 for 16-bit, 1 for 24-bit
    // and 2 for 32-bit float.
    DeliveryRequest requestFor (const juce::String& name, int format, bool dither = false, double rate = 0.0) const
    {
        return { folder.getChildFile (name), format, dither, rate };
    }

    // Lists the whole scratch folder, takes included, so comparing two listings shows stage files
    // that were left behind as well as files that went missing.
    juce::StringArray filesBesideOutputs() const { return orvel::test::fileNamesIn (folder); }
};

juce::String sha256Of (const juce::File& file)
{
    return juce::SHA256 (file).toHexString();
}
} // namespace

// Each format reads back through soxi with its encoding, the take's channels and rate, and exactly
// the take's length: the chain's latency is dropped, not appended.
TEST_F (MasterDeliveryFiles, FormatsReadBackWithTheTakesLength)
{
    const auto take = writeTake ("take.wav", fadedSine (2, 48000.0, 440.0, -12.0, 10.0), 48000.0);
    struct Case
    {
        int format;
        const char* bits;
        const char* encoding;
    };
    const Case cases[] = {
        { 0, "16", "Signed Integer PCM" },
        { 1, "24", "Signed Integer PCM" },
        { 2, "32", "Floating Point PCM" },
    };
    auto settings = defaultState();
    settings.quality = qualityFinalize;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bits);
        // The three formats share one output name, so the second and third deliveries also replace
        // an existing master.
        const auto request = requestFor ("master.wav", c.format, true);
        const auto report = deliverMaster (take, settings, request, nullptr);
        ASSERT_TRUE (report.error.isEmpty()) << report.error;
        EXPECT_EQ (soxiField (request.output, "-b"), juce::String (c.bits));
        EXPECT_EQ (soxiField (request.output, "-e"), juce::String (c.encoding));
        EXPECT_EQ (soxiField (request.output, "-c"), juce::String ("2"));
        EXPECT_EQ (soxiField (request.output, "-r"), juce::String ("48000"));
        // 10 seconds at 48 kHz are 480000 frames. Any appended latency or missing tail would
        // change this count.
        EXPECT_EQ (soxiField (request.output, "-s"), juce::String ("480000"));
        EXPECT_EQ (report.take.frames, 480000);
        EXPECT_EQ (report.take.file, request.output);
        EXPECT_EQ (report.take.name, juce::String ("master"));
        EXPECT_EQ (report.verification.take, report.take);
        // Dither is requested for all three formats, but the report must say what was done, and
        // the float format is written without it.
        EXPECT_EQ (report.dithered, c.format != 2);
        EXPECT_TRUE (report.ceilingPassed);
        EXPECT_EQ (report.measuredTruePeakDb, report.verification.meter.truePeakDb);
        EXPECT_LE (report.measuredTruePeakDb, settings.maximizer.ceiling + 0.1f);
        EXPECT_EQ (report.summary, baseSummary);
        // With only the master and the take left, the stage files are known to have been removed.
        EXPECT_EQ (filesBesideOutputs(), juce::StringArray ({ "master.wav", "take.wav" }));
    }
}

// The delay-compensated conversion lands on the same samples as sox's own linear-phase converter.
TEST_F (MasterDeliveryFiles, RateConversionMatchesSoxAtZeroLag)
{
    // A peak of -6 dB stays well under the ceiling, so no trim is applied, and float output
    // without dither leaves the converter as the main source of any difference.
    const auto take = writeTake ("take48.wav", fadedSine (1, 48000.0, 997.0, -6.0, 3.0), 48000.0, 32);
    const auto request = requestFor ("master441.wav", 2, false, 44100.0);
    const auto report = deliverMaster (take, modulesOff(), request, nullptr);
    ASSERT_TRUE (report.error.isEmpty()) << report.error;
    EXPECT_EQ (report.summary, baseSummary + " Converted with soxr at 44100 Hz before final peak verification and quantization.");
    EXPECT_EQ (soxiField (request.output, "-s"), juce::String (std::llround (144000.0 * 44100.0 / 48000.0)));
    EXPECT_EQ (soxiField (request.output, "-r"), juce::String ("44100"));

    const auto reference = folder.getChildFile ("reference.wav");
    // Starts as a failure, so the reference is accepted only if runTool stores an exit code of 0.
    int exitCode = -1;
    runTool ({ "sox", take.file.getFullPathName(), "-e", "floating-point", "-b", "32", reference.getFullPathName(), "rate",
               "-v", "-L", "44100" },
             &exitCode);
    ASSERT_EQ (exitCode, 0);
    const auto ours = readWav (request.output);
    const auto theirs = readWav (reference);
    ASSERT_EQ (ours.size(), 1u);
    ASSERT_EQ (theirs.size(), 1u);
    ASSERT_EQ (ours[0].size(), theirs[0].size());

    double signal = 0.0, difference = 0.0;
    // Skips 4410 samples, 0.1 seconds, at each end, where fades and filter edges differ. Adding to
    // i instead of subtracting from the unsigned size avoids wrapping round on a short file.
    for (size_t i = 4410; i + 4410 < ours[0].size(); ++i)
    {
        signal += (double) theirs[0][i] * theirs[0][i];
        difference += ((double) ours[0][i] - theirs[0][i]) * ((double) ours[0][i] - theirs[0][i]);
    }
    // The limit is strict enough to expose a tiny delay: at 997 Hz and 44100 Hz a lag of one
    // sample alone would leave a difference of about -17 dB.
    EXPECT_LE (10.0 * std::log10 (difference / signal), -90.0);
}

// Asking for 0 and asking for the take's own rate by number must give the same result, with no
// conversion and no sentence about one.
TEST_F (MasterDeliveryFiles, NativeRateWritesNoConversionSentence)
{
    const auto take = writeTake ("take.wav", fadedSine (1, 44100.0, 997.0, -6.0, 1.0), 44100.0);
    for (double rate : { 0.0, 44100.0 })
    {
        const auto report = deliverMaster (take, modulesOff(), requestFor ("native.wav", 1, true, rate), nullptr);
        ASSERT_TRUE (report.error.isEmpty()) << report.error;
        EXPECT_EQ (report.summary, baseSummary);
        EXPECT_EQ (report.take.sampleRate, 44100.0);
    }
}

// The level is lowered only when the stage's true peak leaves less than 0.02 dB under the ceiling.
TEST_F (MasterDeliveryFiles, TrimUnderTheCeiling)
{
    struct Case
    {
        double peakDb;
        juce::String summaryEnd;
    };
    // With the ceiling at -1 dB the target is -1.02 dB. A peak of -0.5 dB therefore needs -0.52
    // dB, while -3 dB already has room, so its summary ends with the last base sentence.
    const Case cases[] = {
        { -0.5, " Delivery trim: -0.52 dB." },
        { -3.0, "True-peak estimates require external conformance verification." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.peakDb);
        const auto take = writeTake ("take.wav", fadedSine (2, 48000.0, 997.0, c.peakDb, 1.0), 48000.0, 32);
        const auto report = deliverMaster (take, modulesOff(), requestFor ("trimmed.wav", 2), nullptr);
        ASSERT_TRUE (report.error.isEmpty()) << report.error;
        EXPECT_TRUE (report.summary.endsWith (c.summaryEnd)) << report.summary;
        // The tolerance of 0.01 dB is half the margin, so a trim that stopped exactly at the
        // ceiling would fail here.
        EXPECT_NEAR (report.measuredTruePeakDb, std::min (c.peakDb, -1.02), 0.01);
    }
}

// TPDF dither of +-1 LSB rounded to 16 bits leaves 0.5 LSB RMS on silence; the fixed seed makes
// repeats identical; the float format never dithers.
TEST_F (MasterDeliveryFiles, DitherOnSilence)
{
    const auto take = writeTake ("silence.wav", Channels (2, std::vector<float> (96000, 0.0f)), 48000.0);
    const auto first = deliverMaster (take, modulesOff(), requestFor ("first.wav", 0, true), nullptr);
    ASSERT_TRUE (first.error.isEmpty()) << first.error;
    EXPECT_TRUE (first.dithered);
    // Rounding turns silence into -1 or +1 LSB with a chance of 1/8 each and 0 otherwise, a mean
    // square of 1/4. An RMS of 0.5/32768 is -96.3 dB.
    EXPECT_NEAR (soxStat (folder.getChildFile ("first.wav"), "RMS lev dB"), -96.3, 0.3);

    const auto second = deliverMaster (take, modulesOff(), requestFor ("second.wav", 0, true), nullptr);
    ASSERT_TRUE (second.error.isEmpty()) << second.error;
    // Hashing the files compares headers as well as samples, so repeats must match byte for byte.
    EXPECT_EQ (sha256Of (folder.getChildFile ("first.wav")), sha256Of (folder.getChildFile ("second.wav")));

    const auto plain = deliverMaster (take, modulesOff(), requestFor ("plain.wav", 0, false), nullptr);
    ASSERT_TRUE (plain.error.isEmpty()) << plain.error;
    EXPECT_FALSE (plain.dithered);
    // Without dither, silence must stay exactly zero, which shows that the noise measured above
    // comes from the dither alone.
    for (const auto& channel : readWav (folder.getChildFile ("plain.wav")))
        for (float x : channel)
            ASSERT_EQ (x, 0.0f);

    const auto floating = deliverMaster (take, modulesOff(), requestFor ("float.wav", 2, true), nullptr);
    ASSERT_TRUE (floating.error.isEmpty()) << floating.error;
    EXPECT_FALSE (floating.dithered);
    for (const auto& channel : readWav (folder.getChildFile ("float.wav")))
        for (float x : channel)
            ASSERT_EQ (x, 0.0f);
}

// Refusals that must happen before anything is written: the old output survives and no stage file
// stays beside it.
TEST_F (MasterDeliveryFiles, RefusedDeliveriesKeepTheOldOutput)
{
    const auto take = writeTake ("take.wav", fadedSine (2, 48000.0, 440.0, -12.0, 1.0), 48000.0);
    const auto lowRateTake = writeTake ("low.wav", fadedSine (1, 16000.0, 440.0, -12.0, 0.5), 16000.0);

    const auto linkedFolder = folder.getChildFile ("linked");
    // The link points back at the scratch folder itself, so the take can be reached by a second
    // path whose text differs.
    ASSERT_TRUE (folder.createSymbolicLink (linkedFolder, true));
    const auto hardLink = folder.getChildFile ("hard.wav");
    ASSERT_EQ (::link (take.file.getFullPathName().toRawUTF8(), hardLink.getFullPathName().toRawUTF8()), 0);
    const auto fifo = folder.getChildFile ("fifo.wav");
    // Opening a pipe for reading normally blocks until something writes to it, so a delivery that
    // simply opened this take would hang instead of returning an error.
    ASSERT_TRUE (orvel::test::makeFifo (fifo));
    // Copies the good take and changes only the path, so the probed length and rate look valid and
    // the refusal has to come from the file itself.
    auto fifoTake = take;
    fifoTake.file = fifo;
    auto missingTake = take;
    missingTake.file = folder.getChildFile ("gone.wav");
    const auto plainFile = folder.getChildFile ("plain-file");
    ASSERT_TRUE (plainFile.replaceWithText ("x"));

    const auto output = folder.getChildFile ("master.wav");
    struct Case
    {
        const char* name;
        MasteringTake take;
        juce::File output;
        double rate;
        juce::String error;
    };
    // Each row spoils one thing. The plain file stands where a folder would be needed, so creating
    // that folder must fail. NaN needs its own row because every ordered comparison with it is
    // false, and a test for "too low or too high" would let it through.
    const Case cases[] = {
        { "no output", take, juce::File(), 0.0, "Choose an output file." },
        { "the take itself", take, take.file, 0.0, "Choose a different output file to preserve the original take." },
        { "the take through a linked folder", take, linkedFolder.getChildFile ("take.wav"), 0.0,
          "Choose a different output file to preserve the original take." },
        { "a hard link to the take", take, hardLink, 0.0, "Choose a different output file to preserve the original take." },
        { "a missing take", missingTake, output, 0.0, "The audio file could not be decoded." },
        { "a pipe as the take", fifoTake, output, 0.0, "The audio file could not be decoded." },
        { "a folder that cannot be made", take, plainFile.getChildFile ("master.wav"), 0.0,
          "Could not create the destination directory." },
        { "a negative rate", take, output, -44100.0, "Unsupported delivery sample rate." },
        { "a rate above range", take, output, 768000.0, "Unsupported delivery sample rate." },
        { "a NaN rate", take, output, std::numeric_limits<double>::quiet_NaN(), "Unsupported delivery sample rate." },
        { "a take below the chain's rates", lowRateTake, output, 0.0, "Mastering renders need a take recorded at 32 to 192 kHz." },
    };
    ASSERT_TRUE (output.replaceWithText ("the previous master"));
    // Taken after all the links, pipes and the old master exist, so any later difference was
    // caused by a delivery.
    const auto before = filesBesideOutputs();
    const auto takeDigest = sha256Of (take.file);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto report = deliverMaster (c.take, modulesOff(), { c.output, 0, true, c.rate }, nullptr);
        EXPECT_EQ (report.error, c.error);
        EXPECT_TRUE (report.summary.isEmpty());
        EXPECT_EQ (output.loadFileAsString(), juce::String ("the previous master"));
        EXPECT_EQ (filesBesideOutputs(), before);
        // The digest catches writes that reach the take through the hard link or the linked
        // folder, which a listing of names would not show.
        EXPECT_EQ (sha256Of (take.file), takeDigest);
    }
}

// A take from outside is delivered from what it holds: a file cut short at the length that is
// there, a sample that is not a number as silence, a level beyond +12 dBFS at +12 dBFS, trimmed
// under the ceiling like any hot master.
TEST_F (MasterDeliveryFiles, DamagedTakesAreDeliveredFromWhatTheyHold)
{
    auto nanAudio = fadedSine (2, 48000.0, 440.0, -12.0, 1.0);
    nanAudio[0][30000] = std::numeric_limits<float>::quiet_NaN();
    const auto nanTake = writeTake ("nan.wav", nanAudio, 48000.0, 32);
    // 60 dB over full scale is a peak of 1000, which needs a float file to survive being written.
    const auto hugeTake = writeTake ("huge.wav", fadedSine (1, 48000.0, 440.0, 60.0, 0.5), 48000.0, 32);
    auto cutTake = writeTake ("cut.wav", fadedSine (2, 48000.0, 440.0, -12.0, 1.0), 48000.0);
    const auto cutFile = cutTake.file;
    // A 24-bit stereo frame takes 6 bytes, so this cuts 4800 frames, or 0.1 seconds, off the end.
    // The second probe must then report 43200 frames.
    ASSERT_TRUE (orvel::test::cutFileEnd (cutFile, 6 * 4800));
    ASSERT_TRUE (probeTakeFile (cutFile, cutTake).isEmpty());
    EXPECT_EQ (cutTake.frames, 48000 - 4800);

    const auto settings = modulesOff();
    // The cast gives the three pointers one type, which the braced list needs: cutTake is not
    // const because it is probed twice.
    for (const MasteringTake* take : { &nanTake, &hugeTake, static_cast<const MasteringTake*> (&cutTake) })
    {
        SCOPED_TRACE (take->file.getFileName().toStdString());
        const auto output = folder.getChildFile (take->file.getFileNameWithoutExtension() + "-master.wav");
        const auto report = deliverMaster (*take, settings, { output, 2, false, 0.0 }, nullptr);
        ASSERT_TRUE (report.error.isEmpty()) << report.error;
        EXPECT_TRUE (report.ceilingPassed);
        EXPECT_LE (report.measuredTruePeakDb, settings.maximizer.ceiling + 0.1f);
        const auto delivered = readWav (output);
        ASSERT_EQ (delivered.size(), (size_t) take->channels);
        EXPECT_EQ ((std::int64_t) delivered[0].size(), take->frames);
        for (const auto& channel : delivered)
            for (float x : channel)
                ASSERT_TRUE (std::isfinite (x));
    }
}

// A cancel in the render, the conversion or a measurement ends with "Cancelled." and no files.
TEST_F (MasterDeliveryFiles, CancelInEveryPassKeepsTheOldOutput)
{
    // The take is 8 seconds long so that the passes last long enough for the watcher to raise the
    // flag while they are running.
    const auto take = writeTake ("take.wav", fadedSine (2, 48000.0, 440.0, -12.0, 8.0), 48000.0);
    const auto output = folder.getChildFile ("master.wav");
    ASSERT_TRUE (output.replaceWithText ("the previous master"));
    const auto before = filesBesideOutputs();

    // Raises the flag once the given number of stage files has appeared beside the output.
    struct Case
    {
        const char* name;
        double rate;
        int stageFilesBeforeCancel;
    };
    const Case cases[] = {
        { "before the render", 0.0, 0 },
        { "in the conversion", 44100.0, 2 },
        { "in the final measurement", 0.0, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // With a count of 0 the flag is up before the delivery starts, and the watcher leaves its
        // loop at once.
        std::atomic<bool> cancel { c.stageFilesBeforeCancel == 0 };
        std::atomic<bool> done { false };
        std::thread watcher ([&]
        {
            while (! done.load() && ! cancel.load())
            {
                // The folder starts with two files, the take and the old master, so a count of 2
                // raises the flag when four are listed. Polling every 200 microseconds keeps the
                // delay after a stage file appears short.
                if (filesBesideOutputs().size() >= (int) before.size() + c.stageFilesBeforeCancel)
                    cancel = true;
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        });
        const auto report = deliverMaster (take, defaultState(), { output, 0, true, c.rate }, &cancel);
        // Must be set before the join, or the watcher would wait forever if the delivery ended
        // before enough stage files had appeared. The join also has to come before the flags it
        // refers to go out of scope.
        done = true;
        watcher.join();
        EXPECT_EQ (report.error, juce::String ("Cancelled."));
        EXPECT_EQ (output.loadFileAsString(), juce::String ("the previous master"));
        EXPECT_EQ (filesBesideOutputs(), before);
    }
}

} // namespace masterDeliveryTest
