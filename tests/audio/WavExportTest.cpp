/*
 * Converts small audio files to 16-bit WAV and reads the results back with other decoders: sox and
 * soxi where they are installed, and JUCE's own WAV reader. Sources are written into a TempFolder,
 * then go through writeAudioFileAsWav to a chosen path or through exportAudioToTempWav to a path
 * built from a name. Failure is provoked by handing the writer a FailingStream or no stream, after
 * which the destination must hold its old contents with no other file beside it.
 */
#include "TestSupport.h"
#include "audio/WavExport.h"
#include "composition/nodes/samples/SampleAudioFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace wavExportTest
{

using namespace orvel;
using orvel::test::ScopedEnv;
using orvel::test::TempFolder;

namespace
{
/** The folder on PATH that holds sox and soxi, or none. */
juce::File soxFolder()
{
    // Relative entries are skipped before a juce::File is built from them, since that constructor
    // expects an absolute path. Both tools must sit in the same folder; otherwise the search goes
    // on and ends with an empty File.
    for (const auto& dir : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
        if (juce::File::isAbsolutePath (dir) && juce::File (dir).getChildFile ("sox").existsAsFile()
            && juce::File (dir).getChildFile ("soxi").existsAsFile())
            return juce::File (dir);
    return {};
}

// Meaningful just after soxFolder() has found a folder, which is why the test that uses sox checks
// that first and skips otherwise.
std::string soxTool (const char* name)
{
    return soxFolder().getChildFile (name).getFullPathName().toStdString();
}

juce::String soxi (const char* option, const juce::File& file)
{
    const auto r = orvel::test::runProcess ({ soxTool ("soxi"), option, file.getFullPathName().toStdString() });
    EXPECT_EQ (r.exitCode, 0) << r.err;
    // The tool ends its answer with a newline; trimming lets callers compare with plain text such
    // as "24".
    return juce::String (r.out).trim();
}

/** The file's samples as signed 32-bit integers, decoded by sox (full scale 2^31 whatever the
    file's own depth). */
std::vector<std::int32_t> soxSamples (const juce::File& file, const juce::File& raw)
{
    const auto r = orvel::test::runProcess ({ soxTool ("sox"), file.getFullPathName().toStdString(), "-t", "s32",
                                              raw.getFullPathName().toStdString() });
    EXPECT_EQ (r.exitCode, 0) << r.err;
    juce::MemoryBlock bytes;
    raw.loadFileAsData (bytes);
    // Four bytes per sample, channels interleaved, so a stereo file yields two entries per frame.
    std::vector<std::int32_t> samples (bytes.getSize() / 4);
    // If the raw file is missing or empty the vector stays empty, and its data pointer may be
    // null, so the copy is left out.
    if (! samples.empty())
        std::memcpy (samples.data(), bytes.getData(), samples.size() * 4);
    return samples;
}

/** A stream on the temporary file that accepts `limit` bytes and then fails every write. */
class FailingStream : public juce::OutputStream
{
public:
    FailingStream (const juce::File& file, juce::int64 limitBytes) : inner (file), limit (limitBytes)
    {
        // A FileOutputStream on an existing file starts at its end; going back to 0 and truncating
        // gives an empty file to count from.
        inner.setPosition (0);
        inner.truncate();
    }
    void flush() override { inner.flush(); }
    // Moving the position does not lower the byte count, so rewriting a header after seeking back
    // uses up the limit again.
    bool setPosition (juce::int64 p) override { return inner.setPosition (p); }
    juce::int64 getPosition() override { return inner.getPosition(); }
    bool write (const void* data, size_t n) override
    {
        // A write is taken whole or refused whole. With a limit of 40 and 36 bytes written, 4 more
        // still pass and 5 are refused, leaving the count at 36.
        if (written + (juce::int64) n > limit)
            return false;
        written += (juce::int64) n;
        return inner.write (data, n);
    }

private:
    juce::FileOutputStream inner;
    juce::int64 limit;
    juce::int64 written = 0;
};

/** Two channels of different sines at 48 kHz, with a quiet passage that a 16-bit copy must keep. */
juce::AudioBuffer<float> stereoTestAudio (int numSamples)
{
    juce::AudioBuffer<float> b (2, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / 48000.0;
        b.setSample (0, i, (float) (0.7 * std::sin (juce::MathConstants<double>::twoPi * 440.0 * t)));
        // In the second half an amplitude of 0.001 spans about 33 of the 32768 steps that a 16-bit
        // sample has on one side of zero.
        b.setSample (1, i, (float) ((i < numSamples / 2 ? 0.3 : 0.001) * std::sin (juce::MathConstants<double>::twoPi * 97.0 * t)));
    }
    return b;
}
} // namespace

TEST (WavExport, A24BitStereoFileBecomes16BitAtTheSameRateWithinOneStep)
{
    if (soxFolder() == juce::File())
        GTEST_SKIP() << "sox is not installed";

    TempFolder folder;
    const auto source = folder / "in24.wav";
    ASSERT_TRUE (orvel::test::writeAudioFile (source, stereoTestAudio (24000), 48000.0, 24));
    // Confirms that the source really has 24 bits; otherwise the reduction to 16 would go
    // untested.
    ASSERT_EQ (soxi ("-b", source), "24");

    // The test does not create the "out" folder itself before asking for a file in it.
    const auto out = (folder / "out").getChildFile ("copy.wav");
    ASSERT_TRUE (writeAudioFileAsWav (source, out));
    EXPECT_EQ (soxi ("-b", out), "16");
    EXPECT_EQ (soxi ("-r", out), "48000");
    EXPECT_EQ (soxi ("-c", out), "2");
    EXPECT_EQ (soxi ("-s", out), "24000");

    const auto in = soxSamples (source, folder / "in.raw");
    const auto copy = soxSamples (out, folder / "out.raw");
    ASSERT_EQ (in.size(), copy.size());
    // 24000 frames times two channels. This also keeps the loop below from passing on two empty
    // lists.
    ASSERT_EQ (in.size(), 48000u);
    double worst = 0.0;
    for (size_t i = 0; i < in.size(); ++i)
        worst = std::max (worst, std::abs ((double) in[i] - (double) copy[i]) / 65536.0);
    EXPECT_LE (worst, 1.0);   // in 16-bit steps
}

TEST (WavExport, AMonoFileAndAFileWithoutAudioAreHandled)
{
    TempFolder folder;
    const auto mono = folder / "mono.flac";
    ASSERT_TRUE (orvel::test::writeAudioFile (mono, orvel::test::sineBuffer (1, 4410, 22050.0), 22050.0));
    const auto out = folder / "mono.wav";
    ASSERT_TRUE (writeAudioFileAsWav (mono, out));
    juce::WavAudioFormat wav;
    // release() hands the stream to createReaderFor, which owns it from then on; the flag makes it
    // delete the stream when no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> r (wav.createReaderFor (out.createInputStream().release(), true));
    ASSERT_NE (r, nullptr);
    EXPECT_EQ ((int) r->numChannels, 1);
    EXPECT_EQ (r->sampleRate, 22050.0);
    EXPECT_EQ (r->lengthInSamples, 4410);

    const auto empty = folder / "empty.wav";
    ASSERT_TRUE (orvel::test::writeAudioFile (empty, juce::AudioBuffer<float> (2, 0), 44100.0));
    const auto text = folder / "notes.txt";
    text.replaceWithText ("not audio");
    // A valid file with zero frames, a file that is not audio and a path that does not exist must
    // fail alike, without creating the destination.
    for (const auto& bad : { empty, text, folder / "missing.wav" })
    {
        SCOPED_TRACE (bad.getFileName().toStdString());
        EXPECT_FALSE (writeAudioFileAsWav (bad, folder / "never.wav"));
        EXPECT_FALSE ((folder / "never.wav").exists());
    }
}

TEST (WavExport, AWriteThatFailsPartWayKeepsTheOldFileAndLeavesNoTemporaryFile)
{
    TempFolder folder;
    const auto source = folder / "in.wav";
    ASSERT_TRUE (orvel::test::writeAudioFile (source, stereoTestAudio (48000), 48000.0, 24));
    const auto destination = (folder / "out").getChildFile ("kept.wav");
    // The folder and the earlier file must exist beforehand, so that there is something to lose
    // when a write fails.
    destination.getParentDirectory().createDirectory();
    ASSERT_TRUE (destination.replaceWithText ("the user's earlier file"));

    // 0 refuses the first bytes. 40 falls short of the 44 bytes that a plain PCM WAV needs before
    // its first sample. 100000 breaks off among the samples, which take 48000 x 2 x 2 = 192000
    // bytes.
    for (juce::int64 limit : { (juce::int64) 0, (juce::int64) 40, (juce::int64) 100000 })
    {
        SCOPED_TRACE (limit);
        // The callback receives the temporary file, not the destination, so the limit acts before
        // the old file is touched.
        const bool written = writeAudioFileAsWav (source, destination, [limit] (const juce::File& temp)
                                                  { return std::make_unique<FailingStream> (temp, limit); });
        EXPECT_FALSE (written);
        EXPECT_EQ (destination.loadFileAsString(), "the user's earlier file");
        // A count of one means kept.wav alone is left; a forgotten temporary file would make it
        // two.
        EXPECT_EQ (destination.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*").size(), 1);
    }

    // A callback that returns no stream counts as a failed write too.
    EXPECT_FALSE (writeAudioFileAsWav (source, destination, [] (const juce::File&) { return std::unique_ptr<juce::OutputStream>(); }));
    EXPECT_EQ (destination.loadFileAsString(), "the user's earlier file");

    // The ordinary path then replaces it.
    ASSERT_TRUE (writeAudioFileAsWav (source, destination));
    // 48000 frames of two 16-bit channels, plus a header on top.
    EXPECT_GT (destination.getSize(), 48000 * 4);
    EXPECT_EQ (destination.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*").size(), 1);
}

TEST (WavExport, NamesBecomeLegalFileNamesInsideTheTemporaryRoot)
{
    TempFolder folder;
    const auto runtime = folder / "runtime";
    runtime.createDirectory();
    // Points the export root at a folder of the test's own, so the location checks below have a
    // known parent.
    ScopedEnv runtimeDir { "XDG_RUNTIME_DIR", runtime.getFullPathName() };

    const auto source = folder / "in.wav";
    ASSERT_TRUE (orvel::test::writeAudioFile (source, orvel::test::sineBuffer (2, 2000, 44100.0), 44100.0));

    struct Case
    {
        juce::String name;
        juce::String fileName;
    };
    // Slashes and colons vanish without a substitute, so "2/final" becomes "2final". Leading dots
    // go as well, and a name with nothing left falls back to "audio". The stem is cut to 120
    // characters, and the extension comes on top of that.
    const Case cases[] = {
        { "Drums: take 2/final", "Drums take 2final.wav" },
        { "", "audio.wav" },
        { "..", "audio.wav" },
        { "../../escape", "escape.wav" },
        { "/etc/passwd", "etcpasswd.wav" },
        { juce::String::repeatedString ("x", 300), juce::String::repeatedString ("x", 120) + ".wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name.toStdString());
        const auto written = exportAudioToTempWav (source, c.name);
        // An empty File is how the export reports failure.
        ASSERT_NE (written, juce::File());
        EXPECT_EQ (written.getFileName(), c.fileName);
        EXPECT_TRUE (written.existsAsFile());
        EXPECT_TRUE (written.isAChildOf (runtime));
        // Exactly one folder lies between the file and the root.
        EXPECT_EQ (written.getParentDirectory().getParentDirectory(), runtime);   // directly in the root
    }

    // An export under the same name replaces the earlier one.
    const auto longer = folder / "longer.wav";
    ASSERT_TRUE (orvel::test::writeAudioFile (longer, orvel::test::sineBuffer (2, 8000, 44100.0), 44100.0));
    const auto first = exportAudioToTempWav (source, "same");
    // Must be read before the second export: a File holds just a path, so asking later would give
    // the size of the replacement.
    const auto firstSize = first.getSize();
    const auto second = exportAudioToTempWav (longer, "same");
    EXPECT_EQ (first, second);
    EXPECT_GT (second.getSize(), firstSize);

    EXPECT_EQ (exportAudioToTempWav (folder / "missing.wav", "x"), juce::File());
}

} // namespace wavExportTest
