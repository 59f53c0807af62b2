/*
 * Converts a stretch of song beats into block samples, then walks the schedule's segments and adds
 * each one's resampled frames to the block. The stretch is cleared first, or with pass-through
 * just the spans that segments replace; both passes share one span test, so they agree on where a
 * segment plays. Memory sources are mixed in one go, file sources piece by piece through the
 * scratch buffer. Nothing is kept between calls: the caller owns the scratch buffer and the
 * overflow flag.
 */
#include "song/playback/SongSegmentRenderer.h"

#include <algorithm>
#include <cmath>

namespace orvel::song
{

int SongSegmentRenderer::sampleAtBeat (double beat, const Block& b) noexcept
{
    const double n = (double) b.numSamples;
    // The small bias stops rounding from pushing a beat that lands on a sample to the next one.
    // With 512 samples over beats 4.0 to 4.5, beat 4.25 gives 256, and beat 4.1 gives 102.4, so
    // 103.
    const double s = std::ceil (n * (beat - b.startBeat) / (b.endBeat - b.startBeat) - 1.0e-8);
    // Negated so that NaN, which an empty block can produce, also gives 0.
    if (! (s > 0.0))
        return 0;
    return (int) std::min (s, n);
}

namespace
{
void clearRange (juce::AudioBuffer<float>& buffer, int start, int num) noexcept
{
    if (num <= 0 || buffer.hasBeenCleared())
        return;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        juce::FloatVectorOperations::clear (buffer.getWritePointer (ch, start), num);
}

/** Adds source frames [.., ..] (channel-indexed through `sourceChannel`) at step r. */
template <typename SourceAt>
void addInterpolated (juce::AudioBuffer<float>& out, int outStart, int k, double p, double r, juce::int64 length,
                      int sourceChannels, SourceAt&& sourceAt) noexcept
{
    for (int j = 0; j < k; ++j)
    {
        // Multiplied out rather than summed, so rounding does not build up along a chunk. From p =
        // 10 at r = 0.5, j = 3 gives 11.5, halfway between frames 11 and 12.
        const double q = p + j * r;
        if (q >= (double) length)
            break;
        const auto f = (juce::int64) std::floor (q);
        // The last frame has no successor and is blended with itself.
        const auto g = std::min (f + 1, length - 1);
        const float frac = (float) (q - (double) f);
        for (int c = 0; c < out.getNumChannels(); ++c)
        {
            // Output channels beyond the source's repeat its last one, so a mono source reaches
            // both sides.
            const int sc = std::min (c, sourceChannels - 1);
            const float a = sourceAt (sc, f), b = sourceAt (sc, g);
            out.getWritePointer (c)[outStart + j] += a + (b - a) * frac;
        }
    }
}
} // namespace

void SongSegmentRenderer::render (const PartPlaybackSchedule& schedule, const Block& block,
                                  juce::AudioBuffer<float>& scratch, std::atomic<bool>& overflowed) noexcept
{
    // The negated comparisons reject NaN beats too. Leaving here is before any clearing, so the
    // buffer keeps what it held.
    if (! schedule.audioEndpoint || ! (block.startBeat < block.endBeat) || ! (block.fromBeat < block.toBeat)
        || block.buffer == nullptr || block.numSamples <= 0)
        return;

    auto& buffer = *block.buffer;
    const int a = sampleAtBeat (block.fromBeat, block);
    const int b = sampleAtBeat (block.toBeat, block);
    const int base = block.bufferStartSample;

    if (! schedule.passThrough)
        clearRange (buffer, base + a, b - a);

    const double beatsPerSample = (block.endBeat - block.startBeat) / std::max (block.numSamples, 1);

    // The block samples [first, end) a segment plays in this stretch; false when it plays none.
    const auto spanOf = [&] (const SongAudioSegment& seg, int& first, int& end)
    {
        const double from = std::max (block.fromBeat, seg.songStart);
        // A release rings on past the song's end, as an instrument's would.
        const double to = std::min ({ seg.songStart + seg.lengthBeats, block.toBeat,
                                      seg.tail ? block.toBeat : schedule.endBeat });
        if (! (from < to))
            return false;
        const bool hasMemory = seg.memoryBuffer != nullptr && seg.memoryBuffer->getNumChannels() > 0;
        if (! hasMemory && seg.reader == nullptr)
            return false;
        if (! (std::isfinite (seg.tempo) && seg.tempo > 0.0 && std::isfinite (seg.sampleRate) && seg.sampleRate > 0.0))
            return false;
        first = std::max (a, sampleAtBeat (from, block));
        end = std::min (b, sampleAtBeat (to, block));
        return first < end;
    };

    // With pass-through every segment replaces the track's audio where it plays (a release rings
    // over it instead); all of that is cleared before any segment adds, so that segments that
    // overlap (a release into the next repetition) all sound.
    if (schedule.passThrough)
        for (const auto& seg : schedule.audioSegments)
            if (int first = 0, end = 0; ! seg.tail && spanOf (seg, first, end))
                clearRange (buffer, base + first, end - first);

    for (const auto& seg : schedule.audioSegments)
    {
        int a2 = 0, b2 = 0;
        if (! spanOf (seg, a2, b2))
            continue;
        const bool hasMemory = seg.memoryBuffer != nullptr && seg.memoryBuffer->getNumChannels() > 0;

        // Source frames per block sample: beats become source seconds at the segment's own tempo,
        // then frames. If 480 samples span 0.02 beat, a 120 bpm source at 48000 Hz gives r = 1;
        // spanning 0.01 beat gives 0.5, half speed.
        const double r = beatsPerSample * 60.0 / seg.tempo * seg.sampleRate;
        if (! (r > 0.0) || ! std::isfinite (r))
            continue;

        // A file shorter than the length it was announced with (truncated since) ends early.
        const juce::int64 length = hasMemory ? (juce::int64) seg.memoryBuffer->getNumSamples()
                                             : std::min (seg.sourceLength, seg.reader->getLengthInSamples());
        const int sourceChannels = hasMemory ? seg.memoryBuffer->getNumChannels() : 2;

        for (int i = a2; i < b2;)
        {
            const double p = seg.sourcePositionAt (block.startBeat + i * beatsPerSample);
            // Skips one sample at a time, because a later sample may fall inside the source again.
            if (! std::isfinite (p) || p < 0.0 || p >= (double) length)
            {
                ++i;
                continue;
            }

            int k = b2 - i;
            if (hasMemory)
            {
                const auto& src = *seg.memoryBuffer;
                addInterpolated (buffer, base + i, k, p, r, length, sourceChannels,
                                 [&src] (int c, juce::int64 f) { return src.getSample (c, (int) f); });
                i += k;
                continue;
            }

            // Keeps a chunk within 4096 frames, counting the extra frame interpolation needs. At r
            // = 2 and p = 100, k is at most 2047, which reads frames 100 to 4193, 4094 in all. At
            // least one sample is taken, so the loop moves on even at a huge r.
            k = std::max (1, (int) std::min ((double) k, 4094.0 / r));
            const auto first = (juce::int64) std::floor (p);
            const auto last = std::min ((juce::int64) std::floor (p + (k - 1) * r) + 1, length - 1);
            const auto count = last - first + 1;
            if (count > scratch.getNumSamples() || scratch.getNumChannels() < 2)
            {
                overflowed.store (true, std::memory_order_relaxed);
                break;
            }

            if (! scratch.hasBeenCleared())
                scratch.clear();
            seg.reader->setReadPosition (first);
            const bool ok = seg.reader->readSamples (scratch.getArrayOfWritePointers(), 2, 0, (int) count,
                                                     block.offline ? engine::AudioFileCache::offlineTimeoutMs
                                                                   : engine::AudioFileCache::realtimeTimeoutMs);
            // Only this chunk is lost; the next one works out its position afresh from the beat.
            if (! ok)
            {
                overflowed.store (true, std::memory_order_relaxed);
                i += k;
                continue;
            }

            addInterpolated (buffer, base + i, k, p, r, length, 2,
                             [&scratch, first] (int c, juce::int64 f) { return scratch.getSample (c, (int) (f - first)); });
            i += k;
        }
    }
}

} // namespace orvel::song
