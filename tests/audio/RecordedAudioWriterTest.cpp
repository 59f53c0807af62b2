/*
 * Exercises RecordedAudioWriter::write from the outside. Each test hands it a generated ramp, a
 * sample rate, a temporary folder and a number for the file name, then checks the returned
 * juce::File and what is on disk. The failure test also passes a stream factory as the last
 * argument, which lets a FailingStream run out of room at a chosen byte. In the refusal cases the
 * result must equal an empty juce::File, and the folder is counted to show that nothing was left
 * behind.
 */
#include "TestSupport.h"
#include "audio/RecordedAudioWriter.h"

#include <gtest/gtest.h>

namespace recordedAudioWriterTest
{

using orvel::RecordedAudioWriter;
using orvel::test::TempFolder;

namespace
{
// Repeats every 100 frames from 0 up to 0.495, well inside full scale, so nothing clips. Channels
// after the first are negated, which makes swapped channels visible: frame 49 holds 0.245 on
// channel 0 and -0.245 on channel 1.
juce::AudioBuffer<float> makeRamp (int channels, int frames)
{
    juce::AudioBuffer<float> audio (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            audio.setSample (c, i, (c == 0 ? 1.0f : -1.0f) * 0.5f * static_cast<float> (i % 100) / 100.0f);
    return audio;
}

/** Writes into the real file but reports failure once `budget` bytes have gone in. */
class FailingStream final : public juce::OutputStream
{
public:
    FailingStream (const juce::File& file, size_t budgetBytes) : inner (file), budget (budgetBytes) {}

    void flush() override { inner.flush(); }
    bool setPosition (juce::int64 position) override { return inner.setPosition (position); }
    juce::int64 getPosition() override { return inner.getPosition(); }
    bool write (const void* data, size_t numBytes) override
    {
        // A request that crosses the budget is written in part and reported as failed. With 20
        // bytes left, a 44 byte request puts 20 in the file and returns false. Once the budget is
        // 0, a later request with any bytes in it fails too.
        const auto allowed = juce::jmin (numBytes, budget);
        inner.write (data, allowed);
        // Pushes the partial bytes out of the stream's buffer, so a real incomplete file exists on
        // disk for the writer to remove.
        inner.flush();
        budget -= allowed;
        return allowed == numBytes;
    }

private:
    juce::FileOutputStream inner;
    size_t budget;
};
} // namespace

TEST (RecordedAudioWriter, WritesSixteenBitWavAtTheRecordingRateThatReadsBack)
{
    TempFolder temp;
    const auto folder = temp.get().getChildFile ("orvel_waves");   // made when missing
    const auto audio = makeRamp (2, 48000);
    const auto file = RecordedAudioWriter::write (audio, 48000.0, folder, 1700000000123);
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getFileName(), "audio_rec_1700000000123.wav");
    EXPECT_EQ (file.getParentDirectory(), folder);

    juce::WavAudioFormat wav;
    // The reader takes ownership of the input stream, and the true argument deletes the stream if
    // no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->bitsPerSample, 16u);
    EXPECT_EQ (reader->numChannels, 2u);
    ASSERT_EQ (reader->lengthInSamples, 48000);
    juce::AudioBuffer<float> back (2, 48000);
    reader->read (&back, 0, 48000, 0, true, true);
    // Picks the start, its neighbour, the middle of a ramp, a ramp's peak and the last frame
    // (47999 % 100 is 99, another peak). The tolerance is one step of 16 bit audio.
    for (const int i : { 0, 1, 49, 99, 47999 })
    {
        EXPECT_NEAR (back.getSample (0, i), audio.getSample (0, i), 1.0 / 32768.0) << i;
        EXPECT_NEAR (back.getSample (1, i), audio.getSample (1, i), 1.0 / 32768.0) << i;
    }
}

TEST (RecordedAudioWriter, EveryRecordingGetsANewFileAndNeverFollowsAPlantedLink)
{
    TempFolder temp;
    const auto folder = temp.get();
    const auto victim = temp.get().getChildFile ("victim.txt");
    ASSERT_TRUE (victim.replaceWithText ("keep me"));
    // The link takes the name that number 5 would produce and points at the text file. Opening
    // that name for writing would therefore overwrite "keep me".
    ASSERT_TRUE (victim.createSymbolicLink (folder.getChildFile ("audio_rec_5.wav"), false));

    const auto audio = makeRamp (1, 100);
    const auto first = RecordedAudioWriter::write (audio, 44100.0, folder, 5);
    const auto second = RecordedAudioWriter::write (audio, 44100.0, folder, 5);
    EXPECT_EQ (first.getFileName(), "audio_rec_5_1.wav");
    EXPECT_EQ (second.getFileName(), "audio_rec_5_2.wav");
    EXPECT_TRUE (first.existsAsFile() && second.existsAsFile());
    EXPECT_EQ (victim.loadFileAsString(), "keep me");
}

TEST (RecordedAudioWriter, AFailedWriteLeavesNoFile)
{
    TempFolder temp;
    const auto audio = makeRamp (2, 20000);
    // At 16 bits, 20000 stereo frames need 80000 bytes of sample data. The budgets therefore fail
    // at the first byte, inside the header, early in the samples and near their end.
    for (const size_t budget : { size_t { 0 }, size_t { 20 }, size_t { 5000 }, size_t { 70000 } })
    {
        const auto file = RecordedAudioWriter::write (audio, 44100.0, temp.get(), 42, [budget] (const juce::File& f)
                                                      { return std::make_unique<FailingStream> (f, budget); });
        EXPECT_EQ (file, juce::File()) << budget;
        EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFiles), 0) << "a partial file stayed after " << budget << " bytes";
    }

    // A folder that cannot be made, nothing recorded, or no rate: no file either.
    const auto blocker = temp.get().getChildFile ("not_a_folder");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    // The parent of this folder is a regular file, so the folder cannot be created.
    EXPECT_EQ (RecordedAudioWriter::write (audio, 44100.0, blocker.getChildFile ("orvel_waves"), 1), juce::File());
    EXPECT_EQ (RecordedAudioWriter::write (juce::AudioBuffer<float> (2, 0), 44100.0, temp.get(), 1), juce::File());
    EXPECT_EQ (RecordedAudioWriter::write (audio, 0.0, temp.get(), 1), juce::File());
    EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFiles), 1);   // the blocker only
}

} // namespace recordedAudioWriterTest
