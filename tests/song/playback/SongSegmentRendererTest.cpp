/*
 * Checks how SongSegmentRenderer turns a schedule's audio segments into samples, calling it
 * directly on one hand-made block per case. A helper builds the schedule, and the Render struct
 * derives the block's beat range from a sample count and tempo, renders in its constructor and
 * keeps the buffer and overflow flag for the assertions. Constant-level sources make each sample
 * show which segments reached it, while sines show pitch and channel routing. Sources come either
 * from memory or through the engine's audio file cache, where a gated reader decides when data can
 * arrive.
 */
#include "song/playback/SongSegmentRenderer.h"

#include "engine/EngineTestSupport.h"
#include "engine/media/AudioFileCache.h"
#include "engine/playback/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace songSegmentRendererTest
{

using namespace orvel;
using namespace orvel::song;

namespace
{
// Used for the sources and for the output, so at 120 BPM a segment made at 120 BPM advances one
// source sample per output sample, and one beat is 24000 samples.
constexpr double outputRate = 48000.0;

// The first channel peaks at 0.5 and the others at 0.25, so swapped or mixed channels show in the
// magnitudes.
std::shared_ptr<const juce::AudioBuffer<float>> sine (double hz, int channels, double rate, double seconds)
{
    auto b = std::make_shared<juce::AudioBuffer<float>> (channels, (int) (rate * seconds));
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < b->getNumSamples(); ++i)
            b->setSample (ch, i, (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate) * (ch == 0 ? 0.5f : 0.25f));
    return b;
}

// Mono with one level throughout, so a rendered sample's value does not depend on the position
// read, only on which sources contributed.
std::shared_ptr<const juce::AudioBuffer<float>> constant (float level, int samples)
{
    auto b = std::make_shared<juce::AudioBuffer<float>> (1, samples);
    juce::FloatVectorOperations::fill (b->getWritePointer (0), level, samples);
    return b;
}

/** A schedule that owns the audio and plays one segment made at 120 BPM from song beat 0. */
PartPlaybackSchedule oneSegment (std::shared_ptr<const juce::AudioBuffer<float>> source, double lengthBeats = 64.0)
{
    PartPlaybackSchedule s;
    // Far beyond any block rendered here, so the song's end never cuts the segment.
    s.endBeat = 1000.0;
    s.audioEndpoint = true;
    SongAudioSegment seg;
    seg.songStart = 0.0;
    seg.lengthBeats = lengthBeats;
    seg.sampleRate = outputRate;
    seg.tempo = 120.0;
    // May be null; the tests that stream through the cache pass nullptr and set a reader on the
    // segment afterwards.
    seg.memoryBuffer = std::move (source);
    s.audioSegments.push_back (seg);
    return s;
}

/** Renders a whole block of n samples that starts at song beat 0 and runs at songTempo. */
struct Render
{
    // The leftover value stands for audio already on the track when the block arrives, which shows
    // whether the renderer clears, replaces or keeps it.
    Render (const PartPlaybackSchedule& s, double songTempo, int n, float leftover = 0.0f, bool offline = false)
        : buffer (2, n)
    {
        buffer.clear();
        if (leftover != 0.0f)
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), leftover, n);
        block.startBeat = 0.0;
        // Samples to seconds to beats: 24000 samples at 120 BPM are 0.5 s, hence 1 beat; 9600
        // samples at 60 BPM are 0.2 beats.
        block.endBeat = n / outputRate * songTempo / 60.0;
        block.fromBeat = block.startBeat;
        block.toBeat = block.endBeat;
        // Points into this same object, so the block is valid only as long as the Render; the
        // atomic member already rules out copying it.
        block.buffer = &buffer;
        block.numSamples = n;
        block.offline = offline;
        scratch.clear();
        SongSegmentRenderer::render (s, block, scratch, overflowed);
    }

    juce::AudioBuffer<float> buffer;
    juce::AudioBuffer<float> scratch { 2, SongSegmentRenderer::scratchFrames };
    SongSegmentRenderer::Block block;
    std::atomic<bool> overflowed { false };
};

/** A source whose reads wait until the test lets them through, so the cache cannot have
    fetched anything before the test reads. */
class GatedReader : public juce::AudioFormatReader
{
public:
    // The gate is held by reference and must outlive the reader, while the source is shared.
    GatedReader (juce::WaitableEvent& g, std::shared_ptr<const juce::AudioBuffer<float>> s)
        : AudioFormatReader (nullptr, "gated"), gate (g), source (std::move (s))
    {
        sampleRate = outputRate;
        bitsPerSample = 32;
        // With this flag the int destinations of readSamples carry float bits, which is why the
        // samples are copied in with memcpy rather than converted.
        usesFloatingPointData = true;
        numChannels = (unsigned int) source->getNumChannels();
        lengthInSamples = source->getNumSamples();
    }

    bool readSamples (int* const* dest, int numDest, int startOffset, juce::int64 start, int num) override
    {
        // Blocks the calling thread until the test signals. The tests make the event with manual
        // reset, so one signal lets this and all later reads through.
        gate.wait();
        for (int ch = 0; ch < numDest; ++ch)
            if (dest[ch] != nullptr)
                for (int i = 0; i < num; ++i)
                {
                    const auto pos = start + i;
                    // Positions outside the source read as silence, and a request for more
                    // channels than the source has repeats its last one.
                    const float v = pos >= 0 && pos < lengthInSamples ? source->getSample (juce::jmin (ch, source->getNumChannels() - 1), (int) pos) : 0.0f;
                    std::memcpy (dest[ch] + startOffset + i, &v, sizeof (float));
                }
        return true;
    }

    juce::WaitableEvent& gate;
    std::shared_ptr<const juce::AudioBuffer<float>> source;
};
} // namespace

TEST (SongSegmentRenderer, ASegmentPlaysLikeTapeAtTheSongTempo)
{
    const auto source = sine (1000.0, 2, outputRate, 2.0);
    struct Case
    {
        double songTempo, expectedHz;
    };
    // The speed is the song tempo over the segment's 120 BPM, and pitch follows it: 60 ÷ 120
    // halves 1000 Hz to 500 Hz. Even at 240 BPM the block uses only 19200 of the 96000 source
    // samples, so the source never runs out.
    for (const auto& c : { Case { 60.0, 500.0 }, Case { 120.0, 1000.0 }, Case { 240.0, 2000.0 } })
    {
        SCOPED_TRACE (c.songTempo);
        Render r (oneSegment (source), c.songTempo, 9600);
        const double hz = engine::test::estimateFrequency (r.buffer.getReadPointer (0), 0, 9600, outputRate);
        EXPECT_NEAR (hz, c.expectedHz, 1.0);
        EXPECT_NEAR (r.buffer.getMagnitude (0, 0, 9600), 0.5f, 0.01f);
        EXPECT_NEAR (r.buffer.getMagnitude (1, 0, 9600), 0.25f, 0.01f); // each channel keeps its own
        EXPECT_FALSE (r.overflowed.load());
    }
}

TEST (SongSegmentRenderer, AMonoSourceFillsBothChannels)
{
    Render r (oneSegment (sine (440.0, 1, outputRate, 1.0)), 120.0, 4800);
    EXPECT_GT (r.buffer.getMagnitude (0, 0, 4800), 0.4f);
    // Exact equality, since both channels must come from the same source samples with the same
    // arithmetic.
    for (int i = 0; i < 4800; ++i)
        ASSERT_EQ (r.buffer.getSample (0, i), r.buffer.getSample (1, i)) << i;
}

TEST (SongSegmentRenderer, SamplesAfterASegmentsEndStayClearOrKeepTheTracksAudioWithPassThrough)
{
    // 0.5 beats at 120 BPM are 12000 samples; the block runs on to 24000.
    for (const bool passThrough : { false, true })
    {
        SCOPED_TRACE (passThrough);
        // The source holds 48000 samples, so what stops the sound at 12000 is the segment's length
        // and not the end of its data.
        auto s = oneSegment (constant (0.5f, 48000), 0.5);
        s.passThrough = passThrough;
        Render r (s, 120.0, 24000, 0.25f);
        const float after = passThrough ? 0.25f : 0.0f;
        for (int ch = 0; ch < 2; ++ch)
        {
            // 0.5 in both cases: even with pass-through the segment replaces the track's 0.25 and
            // is not added to it, which would give 0.75.
            EXPECT_FLOAT_EQ (r.buffer.getSample (ch, 0), 0.5f);
            EXPECT_FLOAT_EQ (r.buffer.getSample (ch, 11999), 0.5f);
            EXPECT_FLOAT_EQ (r.buffer.getSample (ch, 12000), after);
            EXPECT_FLOAT_EQ (r.buffer.getSample (ch, 23999), after);
        }
    }
}

TEST (SongSegmentRenderer, AReleaseRingsOverTheNextSegmentAndTheTracksAudioAndPastTheSongEnd)
{
    // Beats at 120 BPM: 0.25 beats are 6000 samples. Segment A [0, 0.25) of 0.5, its release
    // [0.25, 0.5) of 0.125, segment B [0.25, 0.375) of 0.25; the song ends at 0.4375.
    for (const bool passThrough : { false, true })
    {
        SCOPED_TRACE (passThrough);
        PartPlaybackSchedule s;
        s.endBeat = 0.4375;
        s.audioEndpoint = true;
        s.passThrough = passThrough;
        SongAudioSegment a;
        a.lengthBeats = 0.25;
        a.sampleRate = outputRate;
        a.memoryBuffer = constant (0.5f, 24000);
        // Copies A's length of 0.25 beats and its rate; only the start, offset, buffer and tail
        // flag differ.
        auto release = a;
        release.songStart = 0.25;
        // In seconds: 0.125 s is 6000 samples, the point in the source at which A stops.
        release.sourceOffset = 0.125;
        release.memoryBuffer = constant (0.125f, 24000);
        // The tail flag is what lets this segment add to whatever else sounds and carry on past
        // endBeat.
        release.tail = true;
        auto b = a;
        b.songStart = 0.25;
        b.lengthBeats = 0.125;
        b.memoryBuffer = constant (0.25f, 24000);
        // The release stands before B in the list, so the sum expected at sample 6100 also shows
        // that B's replacing of the track does not wipe out a release listed earlier.
        s.audioSegments = { a, release, b };

        // One whole beat, so the block runs past B's end at 9000, the song's end at 10500 and the
        // release's end at 12000.
        Render r (s, 120.0, 12000 * 2, 1.0f);
        const float track = passThrough ? 1.0f : 0.0f;
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_FLOAT_EQ (r.buffer.getSample (ch, 100), 0.5f);
            EXPECT_FLOAT_EQ (r.buffer.getSample (ch, 6100), 0.25f + 0.125f) << "B replaces the track, the release rings over it";
            EXPECT_FLOAT_EQ (r.buffer.getSample (ch, 9100), track + 0.125f) << "where B ends the release rings over the track";
            EXPECT_FLOAT_EQ (r.buffer.getSample (ch, 11000), track + 0.125f) << "and on past the song's end";
            EXPECT_FLOAT_EQ (r.buffer.getSample (ch, 12100), track) << "until the release ends";
        }
    }
}

TEST (SongSegmentRenderer, ANegativeSourceOffsetIsSilentUntilThePositionReachesZero)
{
    auto s = oneSegment (constant (0.5f, 48000));
    // The half sample tests a fractional start: sample 2404 reads position -0.5 and stays silent,
    // sample 2405 reads 0.5 and sounds. The silent part expects 0 and not the leftover 0.25, so
    // the segment clears the track there too.
    s.audioSegments[0].sourceOffset = -2404.5 / outputRate; // block sample i reads source sample i - 2404.5
    Render r (s, 120.0, 4800, 0.25f);
    for (int i = 0; i < 4800; ++i)
        ASSERT_FLOAT_EQ (r.buffer.getSample (0, i), i < 2405 ? 0.0f : 0.5f) << i;
}

TEST (SongSegmentRenderer, BadRateDataAndSchedulesWithoutTheAudioLeaveNothingOfTheSegment)
{
    struct Case
    {
        const char* name;
        double tempo, sampleRate;
        bool audioEndpoint;
        float expected; // every sample, from a leftover of 0.25
    };
    // NaN fails every ordered comparison, so a plain test for zero or less would let it through.
    // The first three cases expect 0 because the schedule still owns the audio and clears the
    // track; the last does not own it, so the buffer stays as it was.
    for (const auto& c : { Case { "NaN tempo", std::nan (""), outputRate, true, 0.0f },
                           Case { "zero rate", 120.0, 0.0, true, 0.0f },
                           Case { "negative tempo", -120.0, outputRate, true, 0.0f },
                           Case { "not the audio endpoint", 120.0, outputRate, false, 0.25f } })
    {
        SCOPED_TRACE (c.name);
        auto s = oneSegment (constant (0.5f, 48000));
        s.audioSegments[0].tempo = c.tempo;
        s.audioSegments[0].sampleRate = c.sampleRate;
        s.audioEndpoint = c.audioEndpoint;
        Render r (s, 120.0, 480, 0.25f);
        EXPECT_FLOAT_EQ (r.buffer.getSample (0, 0), c.expected);
        EXPECT_FLOAT_EQ (r.buffer.getSample (1, 479), c.expected);
    }
}

TEST (SongSegmentRenderer, AReaderMissInRealTimeIsSilentAndFlaggedWhileAnOfflineReadWaitsForTheData)
{
    juce::WaitableEvent gate (true); // outlives the engine, whose cache thread may read through it
    engine::test::TestEngine t;
    const auto source = sine (1000.0, 1, outputRate, 1.0);
    auto reader = t.engine.getAudioFileCache().createReader (std::make_unique<GatedReader> (gate, source));
    ASSERT_NE (reader, nullptr);

    // No memory buffer, so the reader set below is the segment's only source.
    auto s = oneSegment (nullptr);
    s.audioSegments[0].reader = reader;
    s.audioSegments[0].sourceLength = reader->getLengthInSamples();

    {
        // With the gate still shut the cache can hold nothing, so the real-time render must give
        // up at once, raise the flag and leave silence in place of the leftover.
        Render live (s, 120.0, 480, 0.25f);
        EXPECT_TRUE (live.overflowed.load());
        EXPECT_EQ (live.buffer.getMagnitude (0, 480), 0.0f); // cleared, nothing read
    }

    // Must come before the offline render, which waits for the data on this same thread.
    gate.signal();
    Render offline (s, 120.0, 9600, 0.0f, true);
    EXPECT_FALSE (offline.overflowed.load());
    // A 1000 Hz cycle is 48 samples long and 37 shares no factor with 48, so the stride visits
    // every phase of the wave.
    for (int i = 0; i < 9600; i += 37)
    {
        ASSERT_NEAR (offline.buffer.getSample (0, i), source->getSample (0, i), 1.0e-6f) << i;
        ASSERT_EQ (offline.buffer.getSample (1, i), offline.buffer.getSample (0, i)) << i;
    }
}

TEST (SongSegmentRenderer, AnAnnouncedLengthLongerThanTheFileEndsAtTheFile)
{
    juce::WaitableEvent gate (true);
    // Opened at once, since this test is about length and not about timing.
    gate.signal();
    engine::test::TestEngine t;
    auto reader = t.engine.getAudioFileCache().createReader (std::make_unique<GatedReader> (gate, constant (0.5f, 1200)));
    auto s = oneSegment (nullptr);
    s.audioSegments[0].reader = reader;
    s.audioSegments[0].sourceLength = 48000; // the file was truncated after it was measured
    Render offline (s, 120.0, 4800, 0.0f, true);
    // Running off the real end of the file is not a miss: the data is simply over, so no flag is
    // raised.
    EXPECT_FALSE (offline.overflowed.load());
    // Sample 1199 is the last of the 1200 real ones; the 3600 after it must be silent although the
    // segment claims 48000.
    EXPECT_FLOAT_EQ (offline.buffer.getSample (0, 1199), 0.5f);
    EXPECT_EQ (offline.buffer.getMagnitude (0, 1200, 3600), 0.0f);
}

} // namespace songSegmentRendererTest
