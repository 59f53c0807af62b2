/*
 * Replaces the live signal with a looped preview, fading between modes, match gains and loop ends.
 * The controlling side publishes a preview with setPreview and then picks a mode with setMode,
 * since setPreview switches the mode off. render picks both up through atomics and holds the
 * preview under a ReadScope for the block. The retained list owns the previews, and inUse tells
 * setPreview which one must stay alive; that single slot allows for one rendering thread at a
 * time.
 */
#include "mastering/PreviewPlayer.h"

#include <algorithm>
#include <cmath>

namespace orvel::mastering
{

PreviewPlayer::PreviewPlayer() = default;
PreviewPlayer::~PreviewPlayer() = default;

PreviewPlayer::ReadScope::ReadScope (PreviewPlayer& player) noexcept
    : owner (player)
{
    // Announce the preview about to be read, then make sure it is still the current one.
    preview = owner.current.load (std::memory_order_seq_cst);
    // The announcement must precede the second load. In the single order of the seq_cst
    // operations, either setPreview sees this pointer in inUse and keeps the preview, or the load
    // below sees the new one. There are two attempts at most, so the audio thread does not spin;
    // after that the block stays live.
    owner.inUse.store (preview, std::memory_order_seq_cst);
    const MasteringPreview* check = owner.current.load (std::memory_order_seq_cst);
    if (check != preview)
    {
        preview = check;
        owner.inUse.store (preview, std::memory_order_seq_cst);
        if (owner.current.load (std::memory_order_seq_cst) != preview)
            preview = nullptr;
    }
}

PreviewPlayer::ReadScope::~ReadScope() noexcept
{
    // Release order makes the sample reads of this block finish before setPreview can see the slot
    // empty and free the preview.
    owner.inUse.store (nullptr, std::memory_order_release);
}

void PreviewPlayer::setPreview (std::shared_ptr<const MasteringPreview> preview)
{
    requestedMode.store (PreviewMode::off, std::memory_order_relaxed);
    const MasteringPreview* raw = preview.get();
    // Setting the same preview again must not add a second owner. The raw pointer was taken above
    // because the move empties the argument.
    const bool alreadyRetained = std::any_of (retained.begin(), retained.end(),
                                              [raw] (const auto& kept) { return kept.get() == raw; });
    if (preview != nullptr && ! alreadyRetained)
        retained.push_back (std::move (preview));

    // Setting the same preview again leaves the pointer unchanged, so this counter is what tells
    // render to rewind.
    previewGeneration.fetch_add (1, std::memory_order_seq_cst);
    current.exchange (raw, std::memory_order_seq_cst);
    const MasteringPreview* reading = inUse.load (std::memory_order_seq_cst);

    // Keeps the current preview and the one being read. The latter is dropped by a later call, so
    // memory is freed here rather than in render.
    retained.erase (std::remove_if (retained.begin(), retained.end(),
                                    [raw, reading] (const auto& kept) { return kept.get() != raw && kept.get() != reading; }),
                    retained.end());
}

void PreviewPlayer::setMode (PreviewMode mode, bool matching) noexcept
{
    requestedMode.store (mode, std::memory_order_relaxed);
    loudnessMatching.store (matching, std::memory_order_relaxed);
}

bool PreviewPlayer::isPlayable (PreviewMode mode, const MasteringPreview& preview) noexcept
{
    switch (mode)
    {
        case PreviewMode::first: return MasteringPreview::isUsable (preview.first);
        case PreviewMode::second: return MasteringPreview::isUsable (preview.second);
        case PreviewMode::reference: return MasteringPreview::isUsable (preview.reference);
        case PreviewMode::difference:
            return MasteringPreview::isUsable (preview.first) && MasteringPreview::isUsable (preview.second);
        case PreviewMode::off:
        default: return false;
    }
}

float PreviewPlayer::sampleOf (PreviewMode mode, const MasteringPreview& preview, int channel, float live) const noexcept
{
    // Off and unusable material end here with the live sample, so buffer is set below whenever the
    // mode is not difference.
    if (! isPlayable (mode, preview))
        return live;

    const juce::AudioBuffer<float>* buffer = nullptr;
    float gain = 1.0f;
    std::int64_t length = 0;
    switch (mode)
    {
        case PreviewMode::first: buffer = &preview.first; gain = preview.matchGains[0]; break;
        case PreviewMode::second: buffer = &preview.second; gain = preview.matchGains[1]; break;
        case PreviewMode::reference: buffer = &preview.reference; gain = preview.matchGains[2]; break;
        case PreviewMode::difference:
        case PreviewMode::off:
        default: break;
    }

    // The shorter length keeps the index valid in both buffers.
    if (mode == PreviewMode::difference)
        length = std::min (preview.first.getNumSamples(), preview.second.getNumSamples());
    else
        length = buffer->getNumSamples();

    // The modes share one position, so a switch between equally long buffers stays at the same
    // moment.
    const auto index = static_cast<int> (playPosition % length);
    float value = 0.0f;
    if (mode == PreviewMode::difference)
    {
        const int a = std::min (channel, preview.second.getNumChannels() - 1);
        const int b = std::min (channel, preview.first.getNumChannels() - 1);
        value = preview.second.getSample (a, index) - preview.first.getSample (b, index);
    }
    else
    {
        // A mono buffer feeds both outputs: channel 1 becomes min (1, 0) = 0.
        const int source = std::min (channel, buffer->getNumChannels() - 1);
        // Blend 0 plays at unity and 1 at the full match gain: gain 0.5 at blend 0.5 gives 0.75.
        value = buffer->getSample (source, index) * ((gain - 1.0f) * blend + 1.0f);
    }

    const auto len = static_cast<int> (length);
    // Fades both loop ends to zero so that the wrap does not click. With a seam of 144 samples,
    // index 72 plays at half level. Under 8 samples just the first and last are muted.
    const int seam = len < 8 ? 1 : std::min (len / 4, seamLength);
    const float distance = static_cast<float> (std::min (index, len - 1 - index));
    return value * std::min (1.0f, distance / static_cast<float> (seam));
}

void PreviewPlayer::render (float* const* channels, int numChannels, int numSamples, double deviceSampleRate) noexcept
{
    // The negated comparison also catches a NaN rate.
    if (channels == nullptr || numChannels <= 0 || numSamples < 1 || ! (deviceSampleRate > 0.0))
        return;
    const PreviewMode requested = requestedMode.load (std::memory_order_relaxed);
    // Off leaves early only once the fade has finished, so a switch to off still fades back to
    // live. The position stands still meanwhile.
    if (requested == PreviewMode::off && toMode == PreviewMode::off && crossfade >= 1.0f)
        return;

    // Loaded before the pointer: a change between the two loads shows as a mismatch by the next
    // block.
    const std::uint64_t generation = previewGeneration.load (std::memory_order_seq_cst);

    const ReadScope reading (*this);
    const MasteringPreview* preview = reading.get();
    // Nothing here resamples, so a preview at another rate gives way to the live signal at once.
    if (preview == nullptr || std::abs (preview->sampleRate - deviceSampleRate) > 0.1)
    {
        fromMode = toMode = PreviewMode::off;
        crossfade = 1.0f;
        return;
    }

    if (preview != lastSeen || generation != lastGeneration)
    {
        fromMode = toMode = PreviewMode::off;
        playPosition = 0;
        crossfade = 1.0f;
        lastSeen = preview;
        lastGeneration = generation;
    }

    const PreviewMode validated = isPlayable (requested, *preview) ? requested : PreviewMode::off;
    if (validated != toMode)
    {
        fromMode = toMode;
        toMode = validated;
        crossfade = 0.0f;
    }

    // A full fade lasts 10 ms: at 48000 Hz each sample adds 1/480.
    const float step = static_cast<float> (1.0 / (0.01 * deviceSampleRate));
    const float blendTarget = loudnessMatching.load (std::memory_order_relaxed) ? 1.0f : 0.0f;
    // 3 ms, at least 1 because sampleOf divides by it.
    seamLength = std::max (1, static_cast<int> (0.003 * deviceSampleRate));
    const int channelCount = std::min (numChannels, 2);

    for (int i = 0; i < numSamples; ++i)
    {
        crossfade = std::min (1.0f, crossfade + step);
        if (blend < blendTarget)
            blend = std::min (blendTarget, blend + step);
        else if (blend > blendTarget)
            blend = std::max (blendTarget, blend - step);

        // The ramps advance once per sample, outside this loop, so both channels get the same
        // fade.
        for (int c = 0; c < channelCount; ++c)
        {
            float* samples = channels[c];
            if (samples == nullptr)
                continue;
            const float live = samples[i];
            const float from = sampleOf (fromMode, *preview, c, live);
            const float to = sampleOf (toMode, *preview, c, live);
            samples[i] = from + (to - from) * crossfade;
        }
        ++playPosition;
    }
}

} // namespace orvel::mastering
