/*
 * Puts a checking layer over another reader: a request is first cut to the frames that exist,
 * everything outside them is zeroed, and the source then decodes straight into the caller's
 * buffers. Floating-point samples are corrected there in place, unless repair is off. The damage
 * totals are relaxed atomics, so another thread may poll them during a read, but they give no
 * ordering with the sample data.
 */
#include "engine/media/CheckedAudioReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvel::engine
{

namespace
{
// Exactly 4.0 or -4.0 passes. The test is a negated `<=` because every ordered comparison with NaN
// is false, so a plain `>` would let NaN through.
bool needsRepair (float x) noexcept
{
    return ! (std::abs (x) <= CheckedAudioReader::maxSampleLevel); // also true for NaN
}

float repaired (float x) noexcept
{
    // Must come before the sign test, which would turn an infinity into full level. Finite 7.5
    // becomes 4.0, and -7.5 becomes -4.0.
    if (! std::isfinite (x))
        return 0.0f;
    return x > 0.0f ? CheckedAudioReader::maxSampleLevel : -CheckedAudioReader::maxSampleLevel;
}

// All-zero bits are silence both as int and as float, so one fill serves either sample format.
// Null channels are skipped.
void clearRange (int* const* dest, int numDest, int from, int num) noexcept
{
    if (num <= 0)
        return;
    for (int c = 0; c < numDest; ++c)
        if (dest[c] != nullptr)
            std::memset (dest[c] + from, 0, sizeof (int) * (size_t) num);
}
} // namespace

// The source must not be null, as its format name is read before it is moved. The base gets no
// stream, since it would delete it and the source has its own.
CheckedAudioReader::CheckedAudioReader (std::unique_ptr<juce::AudioFormatReader> sourceReader, juce::int64 framesPresent,
                                        juce::int64 framesDeclared, bool repair)
    : juce::AudioFormatReader (nullptr, sourceReader->getFormatName()),
      source (std::move (sourceReader)),
      declaredLength (std::max (std::max<juce::int64> (0, framesPresent), framesDeclared)),
      repairs (repair)
{
    sampleRate = source->sampleRate;
    bitsPerSample = source->bitsPerSample;
    lengthInSamples = std::clamp<juce::int64> (framesPresent, 0, std::max<juce::int64> (0, source->lengthInSamples));
    numChannels = source->numChannels;
    usesFloatingPointData = source->usesFloatingPointData;
    metadataValues = source->metadataValues;
}

CheckedAudioReader::~CheckedAudioReader() = default;

int CheckedAudioReader::repair (float* samples, int numSamples) noexcept
{
    int count = 0;
    for (int i = 0; i < numSamples; ++i)
        if (needsRepair (samples[i]))
        {
            samples[i] = repaired (samples[i]);
            ++count;
        }
    return count;
}

bool CheckedAudioReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                      juce::int64 startSampleInFile, int numSamples)
{
    if (numSamples <= 0)
        return true;

    // Only the frames the file holds are read; before and after them is silence.
    const auto first = std::clamp<juce::int64> (startSampleInFile, 0, lengthInSamples);
    // With a length of 1000, reading 512 frames from 900 gives a count of 100 and 412 trailing
    // zeros; reading 30 from -10 gives a lead of 10 and a count of 20.
    const auto end = std::clamp<juce::int64> (startSampleInFile + numSamples, 0, lengthInSamples);
    const int count = (int) std::max<juce::int64> (0, end - first);
    if (count == 0)
    {
        clearRange (destChannels, numDestChannels, startOffsetInDestBuffer, numSamples);
        return true;
    }
    const int lead = (int) (first - startSampleInFile);
    clearRange (destChannels, numDestChannels, startOffsetInDestBuffer, lead);
    clearRange (destChannels, numDestChannels, startOffsetInDestBuffer + lead + count, numSamples - lead - count);

    const int readable = std::min (numDestChannels, (int) numChannels);
    for (int c = readable; c < numDestChannels; ++c)
        clearRange (destChannels + c, 1, startOffsetInDestBuffer + lead, count);
    // A failure is kept and returned at the end, so whatever the source left in the buffers is
    // still checked.
    const bool ok = source->readSamples (destChannels, readable, startOffsetInDestBuffer + lead, first, count);
    // Integer samples cannot be damaged; floating-point ones can.
    if (! usesFloatingPointData || ! repairs)
        return ok;

    juce::uint64 fixedSamples = 0, frames = 0;
    for (int i = 0; i < count; ++i)
    {
        bool damaged = false;
        for (int c = 0; c < readable; ++c)
        {
            if (destChannels[c] == nullptr)
                continue;
            // Float samples travel in the int buffers as raw bits, hence the cast.
            auto& x = reinterpret_cast<float*> (destChannels[c])[startOffsetInDestBuffer + lead + i];
            if (needsRepair (x))
            {
                x = repaired (x);
                ++fixedSamples;
                damaged = true;
            }
        }
        frames += damaged ? 1 : 0;
    }
    if (fixedSamples > 0)
    {
        repairedSamples.fetch_add (fixedSamples, std::memory_order_relaxed);
        damagedFrames.fetch_add (frames, std::memory_order_relaxed);
    }
    return ok;
}

} // namespace orvel::engine
