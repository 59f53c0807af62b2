/*
 * Turns a held pointer into sound by chaining short, faded grains cut from an audio snapshot.
 * Setters leave the gesture in independent atomics, and loadFromFile or setAudioSnapshot puts the
 * audio in the slot. applyToBuffer takes the snapshot, speed and grain length once per block, but
 * reads the cursor again whenever a grain begins. The grain state survives between blocks, so one
 * grain can span several. What is played is also copied into the capture buffer, which records
 * nothing until prepareCaptureBuffer has given it a length.
 */
#include "audio/instruments/ScribblePlugin.h"

#include "core/services/Logger.h"
#include "engine/media/AudioFileOpener.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvel
{

namespace
{
// Bounds the capture allocation: 384000 Hz for 60 seconds is 23040000 frames per channel, which
// still fits an int.
constexpr double scribbleMaxCaptureRate = 384000.0;
constexpr double scribbleMaxSourceSeconds = 20.0 * 60.0;
} // namespace

ScribblePlugin::ScribblePlugin (const engine::PluginCreationInfo& info)
    : OwnEnginePlugin (info), current (NodeAudioSnapshot::getEmpty().get())
{
}

ScribblePlugin::~ScribblePlugin() = default;

// Truncates to whole source frames and never goes below one fade length. For example, 1 ms at
// 44100 Hz is 44 frames, so 64 is returned.
int ScribblePlugin::grainFramesFor (float milliseconds, double sourceRate) noexcept
{
    const double frames = std::trunc ((double) milliseconds * 0.001 * sourceRate);
    if (! (frames > (double) fadeFrames))   // also for values that are not numbers
        return fadeFrames;
    return (int) std::min (frames, (double) std::numeric_limits<int>::max());
}

// A 96000 Hz source on a 48000 Hz device at speed 0.5 advances 96000 / 48000 * 0.5 = 1 source
// frame per output frame. Without a usable device rate the speed factor alone is the step.
double ScribblePlugin::stepFor (double sourceRate, double rate, double speedFactor) noexcept
{
    return rate > 0.0 ? sourceRate / rate * speedFactor : speedFactor;
}

void ScribblePlugin::setCursor (double fraction) noexcept
{
    if (std::isfinite (fraction))
        cursor.store (std::clamp (fraction, 0.0, 1.0), std::memory_order_relaxed);
}

void ScribblePlugin::setSpeed (double factor) noexcept
{
    if (std::isfinite (factor))
        speed.store (factor, std::memory_order_relaxed);
}

void ScribblePlugin::setGrainLength (float milliseconds) noexcept
{
    if (std::isfinite (milliseconds))
        grainLength.store (milliseconds, std::memory_order_relaxed);
}

bool ScribblePlugin::loadFromFile (const juce::File& file)
{
    // Outside audio: read by its signature, at the length it holds, its samples checked.
    const auto reader = engine::openAudioFile (file).reader;
    // The length is compared in seconds and again as an int, because the buffer size below is an
    // int. A file of zero frames passes and yields an empty snapshot, which applyToBuffer plays as
    // silence.
    const bool usable = reader != nullptr && reader->sampleRate > 0.0 && std::isfinite (reader->sampleRate)
                        && reader->numChannels > 0 && reader->lengthInSamples >= 0
                        && (double) reader->lengthInSamples <= scribbleMaxSourceSeconds * reader->sampleRate
                        && reader->lengthInSamples <= std::numeric_limits<int>::max();
    if (! usable)
    {
        ORVEL_LOG_WARN ("ScribblePlugin::loadFromFile  -  failed to read '%s'", file.getFullPathName().toRawUTF8());
        return false;
    }

    const int samples = (int) reader->lengthInSamples;
    const int channels = (int) reader->numChannels;
    auto audio = std::make_shared<juce::AudioBuffer<float>> (channels, samples);
    // A new AudioBuffer does not zero its samples, so they get a defined value before the read.
    audio->clear();
    if (samples > 0)
        reader->read (audio.get(), 0, samples, 0, true, true);

    auto snapshot = std::make_shared<NodeAudioSnapshot>();
    snapshot->audio = std::move (audio);
    snapshot->sampleRate = reader->sampleRate;
    storeNodeAudioSnapshot (slot, std::move (snapshot));
    ORVEL_LOG_INFO ("ScribblePlugin::loadFromFile  -  loaded %d samples, %d ch, SR=%.0f", samples, channels,
                    reader->sampleRate);
    return true;
}

void ScribblePlugin::setAudioSnapshot (std::shared_ptr<const NodeAudioSnapshot> snapshot)
{
    storeNodeAudioSnapshot (slot, std::move (snapshot));
}

void ScribblePlugin::prepareCaptureBuffer (double rate)
{
    if (! std::isfinite (rate) || rate <= 0.0)
        rate = 44100.0;
    rate = std::min (rate, scribbleMaxCaptureRate);

    captureRate = rate;
    const int frames = (int) std::trunc (rate * captureSeconds);
    // Reallocates only when the size differs. setSize does not promise zeroed contents, so the
    // clear flag is dropped with it.
    if (capture.getNumChannels() != 2 || capture.getNumSamples() != frames)
    {
        capture.setSize (2, frames);
        captureClear = false;
    }
    // captureClear avoids zeroing a minute of audio again when nothing was recorded since the last
    // clear.
    if (! captureClear)
    {
        capture.clear();
        captureClear = true;
    }
    captureLength = frames;
    capturePosition.store (0, std::memory_order_release);
}

void ScribblePlugin::initialise (const engine::PluginInitialisationInfo& info)
{
    // A rate within 1 Hz of the current capture rate keeps the buffer, its contents and the write
    // position.
    if (info.sampleRate > 0.0 && std::abs (info.sampleRate - captureRate) > 1.0)
        prepareCaptureBuffer (info.sampleRate);
    if (info.sampleRate > 0.0 && std::isfinite (info.sampleRate))
        deviceRate.store (info.sampleRate, std::memory_order_relaxed);

    const auto snapshot = slot.load();
    ORVEL_LOG_INFO ("ScribblePlugin::initialise  -  device SR=%.0f, source=%s", info.sampleRate,
                    snapshot->getNumSamples() > 0 ? "valid" : "empty");
}

// Searches backwards for the last start at or before the position, which relies on ascending
// starts. With starts 0, 1000 and 2500, position 1800.4 gives slice 1. A position before the first
// start gives 0.
int ScribblePlugin::sliceAt (const NodeAudioSnapshot& snapshot, double position) const noexcept
{
    const auto target = (std::int64_t) std::trunc (position);
    for (int k = (int) snapshot.sliceStarts.size() - 1; k >= 0; --k)
        if (snapshot.sliceStarts[(size_t) k] <= target)
            return k;
    return 0;
}

void ScribblePlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    auto* dest = rc.destBuffer;
    if (dest == nullptr)
        return;

    current = &slot.acquire();
    grain.sourceRate = current->sampleRate > 0.0 && std::isfinite (current->sampleRate) ? current->sampleRate : 44100.0;

    const int s0 = rc.bufferStartSample;
    const int n = rc.bufferNumSamples;
    for (int c = 0; c < dest->getNumChannels(); ++c)
        dest->clear (c, s0, n);

    const int numFrames = current->getNumSamples();
    const int sourceChannels = current->getNumChannels();
    // Interpolation reads a frame and its successor, so at least two frames are needed. The range
    // is already cleared, so returning leaves silence.
    if (numFrames < 2 || sourceChannels < 1)
        return;

    const bool isHeldNow = held.load (std::memory_order_relaxed);
    if (! isHeldNow && ! grain.started)
        return;

    const int g = grainFramesFor (grainLength.load (std::memory_order_relaxed), grain.sourceRate);
    const double step = stepFor (grain.sourceRate, deviceRate.load (std::memory_order_relaxed),
                                 speed.load (std::memory_order_relaxed));
    const double lastStart = (double) (numFrames - 1);
    const bool hasSlices = ! current->sliceStarts.empty();

    // The first grain starts exactly at the cursor, even in the middle of a slice. Noting the
    // slice here keeps the next grain from treating it as newly entered.
    if (isHeldNow && ! grain.started)
    {
        grain.readPosition = cursor.load (std::memory_order_relaxed) * lastStart;
        grain.framesLeft = g;
        grain.grainFrames = g;
        grain.fadeInCounter = fadeFrames;
        if (hasSlices)
            grain.currentSlice = sliceAt (*current, grain.readPosition);
        grain.started = true;
    }
    else if (! isHeldNow && grain.started)
    {
        // Clearing started makes the next press begin a fresh grain at the cursor instead of
        // resuming this one.
        grain.started = false;
        return;
    }

    const auto& audio = *current->audio;
    const int outChannels = dest->getNumChannels();
    const int captureChannels = capture.getNumChannels();
    int capturedTo = capturePosition.load (std::memory_order_relaxed);
    // The highest index whose successor a[i + 1] still exists.
    const double lastReadable = (double) (numFrames - 2);

    for (int j = 0; j < n; ++j)
    {
        if (grain.framesLeft <= 0)
        {
            grain.readPosition = cursor.load (std::memory_order_relaxed) * lastStart;
            if (hasSlices)
            {
                const int slice = sliceAt (*current, grain.readPosition);
                // Only a change of slice snaps to the slice start. While the cursor stays in the
                // same slice, each new grain starts at the cursor itself.
                if (slice != grain.currentSlice)
                {
                    grain.currentSlice = slice;
                    grain.readPosition = (double) current->sliceStarts[(size_t) slice];
                }
            }
            grain.fadeInCounter = fadeFrames;
            grain.framesLeft = g;
            grain.grainFrames = g;
        }

        float level = 1.0f;
        if (grain.fadeInCounter > 0)
        {
            // The counter runs from 64 down to 1, so the gain climbs from 0 to 63/64 and is full
            // from the 65th frame.
            level = 1.0f - (float) grain.fadeInCounter / (float) fadeFrames;
            --grain.fadeInCounter;
        }
        // The fade-out multiplies the fade-in, falling from 64/64 to 1/64 over the last 64 frames.
        // In a minimum grain of 64 frames the two overlap, and the gain peaks in the middle at 0.5
        // * 0.5 = 0.25.
        if (grain.framesLeft < fadeFrames + 1)
            level *= (float) grain.framesLeft / (float) fadeFrames;

        // A read position that is not a number plays the first frame.
        const double u = grain.readPosition > 0.0 ? std::min (grain.readPosition, lastReadable) : 0.0;
        const int i = (int) u;
        const float f = (float) (u - (double) i);

        const bool capturing = capturedTo < captureLength && captureChannels >= 2;
        for (int k = 0; k < outChannels; ++k)
        {
            // Output channels beyond the source's last one repeat that last channel, so a mono
            // source reaches every output.
            const float* a = audio.getReadPointer (std::min (k, sourceChannels - 1));
            const float s = (a[i] + (a[i + 1] - a[i]) * f) * level;
            dest->addSample (k, s0 + j, s);
            // The capture has two channels: outputs past the second overwrite channel 1, and a
            // mono output leaves channel 1 untouched.
            if (capturing)
                capture.setSample (std::min (k, 1), capturedTo, s);
        }
        if (capturing)
        {
            // Marks the buffer as used, so the next prepareCaptureBuffer zeroes it.
            captureClear = false;
            ++capturedTo;
        }

        --grain.framesLeft;
        grain.readPosition += step;
    }

    // Published once, after the block's samples are written. The release store pairs with the
    // acquire load in getCapturePosition, so a reader that sees the new count also sees the frames
    // below it.
    capturePosition.store (capturedTo, std::memory_order_release);
    displayPosition.store ((float) (grain.readPosition / (double) numFrames), std::memory_order_relaxed);
}

} // namespace orvel
