/*
 * Takes arbitrary bytes through the audio opener, reads what opens, and turns a broken rule into a
 * text. checkAudioFileInput opens the bytes from memory, checks the header values, then passes the
 * same reader and one reused block to checkRead for each stretch; the first non-empty text ends
 * the run. An empty text stands both for a refusal that has a reason and for a file that read
 * within the rules. makeAudioFileSeeds writes small files to a temporary folder and returns their
 * bytes, so the seeds do not need the folder afterwards.
 */
#include "engine/media/AudioFileFuzzInput.h"

#include "TestSupport.h"
#include "composition/nodes/samples/SampleAudioFiles.h"
#include "engine/media/AudioFileOpener.h"
#include "support/DamagedAudio.h"

#include <cmath>

namespace orvel::test
{

namespace
{
using engine::AudioFileOpening;
using engine::CheckedAudioReader;

/** Reads frames from `at` and checks that each is a number within the limit, and silence past
    the reader's end. */
juce::String checkRead (CheckedAudioReader& reader, juce::AudioBuffer<float>& block, juce::int64 at, int frames)
{
    frames = std::min (frames, block.getNumSamples());
    // 123 is far above the limit, so a frame the reader leaves unwritten fails the level check
    // instead of passing as leftovers of the previous block.
    for (int c = 0; c < block.getNumChannels(); ++c)
        juce::FloatVectorOperations::fill (block.getWritePointer (c), 123.0f, frames);
    reader.read (&block, 0, frames, at, true, true);
    for (int c = 0; c < block.getNumChannels(); ++c)
        for (int i = 0; i < frames; ++i)
        {
            const float x = block.getSample (c, i);
            // The comparison is negated because NaN compares false with everything: "x > limit"
            // would let it through.
            if (! (std::abs (x) <= CheckedAudioReader::maxSampleLevel))
                return "frame " + juce::String (at + i) + " of channel " + juce::String (c) + " reads " + juce::String (x);
            if (at + i >= reader.lengthInSamples && x != 0.0f)
                return "frame " + juce::String (at + i) + ", past the end, is not silent";
        }
    return {};
}
} // namespace

juce::String checkAudioFileInput (const uint8_t* data, size_t size)
{
    // The stream reads the caller's bytes without copying them, so they must stay alive as long as
    // the reader.
    const auto openStream = [data, size]() -> std::unique_ptr<juce::InputStream>
    { return std::make_unique<juce::MemoryInputStream> (data, size, false); };
    engine::AudioFileRules rules;
    rules.extensionMustMatch = false;
    auto opening = engine::openAudioStream (openStream, {}, rules);
    if (opening.reader == nullptr)
        return opening.problem == AudioFileOpening::Problem::none ? "no reader, and no reason given" : "";
    if (opening.problem != AudioFileOpening::Problem::none)
        return "a reader, and a reason to refuse it";

    auto& reader = *opening.reader;
    const int channels = (int) reader.numChannels;
    if (channels < 1 || channels > rules.maxChannels)
        return "opened with " + juce::String (channels) + " channels";
    if (! (reader.sampleRate >= rules.minSampleRate && reader.sampleRate <= rules.maxSampleRate))
        return "opened at " + juce::String (reader.sampleRate) + " Hz";
    const auto length = reader.lengthInSamples;
    if (length < 0 || length > reader.getDeclaredLength())
        return "a length of " + juce::String (length) + " against " + juce::String (reader.getDeclaredLength()) + " declared";

    // Everything from the start (up to a bound that keeps one input quick), then jumps.
    constexpr int blockFrames = 4096;
    constexpr juce::int64 maxFramesRead = 1 << 18;
    juce::AudioBuffer<float> block (channels, blockFrames);
    for (juce::int64 at = 0; at < std::min (length, maxFramesRead); at += blockFrames)
        if (auto problem = checkRead (reader, block, at, blockFrames); problem.isNotEmpty())
            return problem;
    // The jumps go backwards and forwards, and length + 10 lies wholly past the end. Short files
    // make some of them negative, hence the clamp: with length 0, length - 100 becomes 0, which is
    // already past the end and must be silent.
    for (const auto at : { length / 2, length - 1, length - 100, length / 3, length + 10, (juce::int64) 0 })
        if (auto problem = checkRead (reader, block, std::max<juce::int64> (0, at), 256); problem.isNotEmpty())
            return problem;
    return {};
}

std::vector<juce::MemoryBlock> makeAudioFileSeeds()
{
    std::vector<juce::MemoryBlock> seeds;
    const TempFolder folder;
    const auto tone = sineBuffer (2, 2205, 22050.0, 440.0, 0.5f);
    const auto mono = sineBuffer (1, 2205, 22050.0, 660.0, 0.5f);
    const auto add = [&seeds] (const juce::File& file, double keep)
    {
        juce::MemoryBlock bytes;
        if (file.loadFileAsData (bytes))
        {
            bytes.setSize ((size_t) ((double) bytes.getSize() * keep));
            seeds.push_back (bytes);
        }
    };
    // Six files, each whole and cut to 60 %, give 12 seeds; the MP3 adds two and the damaged WAV
    // one, which makes the 15 the replay test expects. A file that cannot be loaded adds nothing,
    // so that count would show it.
    for (const auto& [name, bits] : { std::pair { "a.wav", 16 }, { "b.wav", 24 }, { "c.wav", 32 }, { "d.aiff", 24 },
                                      { "e.flac", 16 }, { "f.ogg", 32 } })
    {
        const auto file = folder / name;
        writeAudioFile (file, juce::String (name).startsWith ("a") ? mono : tone, 22050.0, bits);
        add (file, 1.0);
        add (file, 0.6);
    }
    const auto mp3 = folder / "g.mp3";
    writeMp3File (mp3, tone, 22050);
    add (mp3, 1.0);
    add (mp3, 0.6);
    seeds.push_back (wavBytes (2, 22050, true, 256, damagedSample));
    return seeds;
}

} // namespace orvel::test
