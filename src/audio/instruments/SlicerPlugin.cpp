/*
 * Plays the slices of an audio snapshot as notes, with the note choosing both the slice and the
 * octave of its playback rate. Messages come from the track's MIDI buffer and from pushMidi, which
 * queues them in a fifo for the audio thread. applyToBuffer takes the current snapshot first,
 * because message handling and rendering both read it through current. It then handles all
 * messages, mixes the active voices, publishes which slices sound and applies the gain. Voices
 * persist across blocks and hold frame positions, not pointers, so they can outlast a change of
 * snapshot.
 */
#include "audio/instruments/SlicerPlugin.h"

#include "base/Logger.h"
#include "engine/playback/MidiMessageArray.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvel
{

SlicerPlugin::SlicerPlugin (const engine::PluginCreationInfo& info)
    : OwnEnginePlugin (info), current (NodeAudioSnapshot::getEmpty().get())
{
}

SlicerPlugin::~SlicerPlugin() = default;

void SlicerPlugin::initialise (const engine::PluginInitialisationInfo& info)
{
    deviceRate.store (info.sampleRate, std::memory_order_relaxed);
    const auto snapshot = slot.load();
    ORVEL_LOG_INFO ("SlicerPlugin::initialise called  -  device SR=%.0f, slices=%d, buffer=%s", info.sampleRate,
                    (int) snapshot->sliceStarts.size(), snapshot->getNumSamples() > 0 ? "valid" : "empty");
}

void SlicerPlugin::setAudioSnapshot (std::shared_ptr<const NodeAudioSnapshot> snapshot)
{
    storeNodeAudioSnapshot (slot, std::move (snapshot));
}

int SlicerPlugin::getNumSlices() const
{
    return (int) loadNodeAudioSnapshot (slot)->sliceStarts.size();
}

void SlicerPlugin::setGain (float newGain) noexcept
{
    if (std::isfinite (newGain))
        gain.store (std::clamp (newGain, 0.0f, 2.0f), std::memory_order_relaxed);
}

void SlicerPlugin::pushMidi (const juce::MidiMessage& message) noexcept
{
    const int numBytes = message.getRawDataSize();
    // The fifo supports a single writer at a time, so the lock serialises callers. The audio
    // thread reads without taking it.
    const juce::SpinLock::ScopedLockType lock (writerLock);
    if (numBytes >= 1 && numBytes <= 3 && fifo.getFreeSpace() > 0)
    {
        const auto scope = fifo.write (1);
        auto& entry = queue[(size_t) scope.startIndex1];
        std::memcpy (entry.data, message.getRawData(), (size_t) numBytes);
        entry.numBytes = (std::uint8_t) numBytes;
        // The write position moves when the scope ends, after the bytes are in place.
        return;
    }
    // Reached when the fifo is full and also when a message is empty or longer than three bytes.
    dropped.fetch_add (1, std::memory_order_relaxed);
}

std::vector<juce::MidiMessage> SlicerPlugin::getQueuedMessages() const
{
    std::vector<juce::MidiMessage> waiting;
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    // Looks without consuming: finishedRead is not called, so the messages stay queued for the
    // audio thread. The two ranges cover a queue that wraps around the end of the array.
    fifo.prepareToRead (fifo.getNumReady(), start1, size1, start2, size2);
    for (const auto& [start, size] : { std::pair { start1, size1 }, std::pair { start2, size2 } })
        for (int i = start; i < start + size; ++i)
        {
            const auto& m = queue[(size_t) i];
            waiting.emplace_back (m.data, (int) m.numBytes);
        }
    return waiting;
}

int SlicerPlugin::sliceForNote (int note, int n) noexcept
{
    // The remainder of a negative number is negative in C++, so n is added before the second
    // modulo. With 8 slices, baseNote - 1 gives -1, then 7, the last slice.
    return n > 0 ? (((note - baseNote) % n) + n) % n : 0;
}

double SlicerPlugin::rateForNote (int note, int n) noexcept
{
    if (n <= 0)
        return 1.0;
    const int offset = note - baseNote;
    // Rounds towards minus infinity, so each run of n notes shares one octave. With 8 slices,
    // baseNote + 10 is octave 1 and rate 2, baseNote - 8 is octave -1 and rate 0.5, and baseNote -
    // 9 is octave -2 and rate 0.25.
    const int octave = offset >= 0 ? offset / n : -((-offset + n - 1) / n);
    return std::ldexp (1.0, octave);
}

// Needs n to be above zero and equal to the snapshot's slice count, since k indexes sliceStarts
// directly. handleMessage checks the first, and applyToBuffer passes the matching count.
void SlicerPlugin::startVoice (int note, int n, float velocity) noexcept
{
    const int numSamples = current->getNumSamples();
    const int k = sliceForNote (note, n);
    // Starts read from a document may be unsorted, negative or past the end: kept inside the audio.
    const auto start = std::clamp<std::int64_t> (current->sliceStarts[(size_t) k], 0, numSamples);
    // A slice ends where the next one starts, and the last runs to the end of the audio. With
    // unsorted starts the end can fall before the start; renderVoice retires such a voice because
    // its length is not positive.
    const auto end = k + 1 < n ? std::clamp<std::int64_t> (current->sliceStarts[(size_t) k + 1], 0, numSamples)
                               : (std::int64_t) numSamples;

    VoiceState* chosen = nullptr;
    for (auto& v : voices)
        if (! v.active)
        {
            chosen = &v;
            break;
        }

    if (chosen == nullptr)
    {
        // All busy: the voice furthest through its slice is cut at once.
        double bestProgress = -1.0;
        // Starting from -1 lets a voice with zero progress be chosen, and the strict comparison
        // gives ties to the earliest voice.
        for (auto& v : voices)
        {
            const auto length = (double) (v.end - v.start);
            const double progress = length > 0.0 ? v.position / length : 0.0;
            if (progress > bestProgress)
            {
                bestProgress = progress;
                chosen = &v;
            }
        }
    }

    *chosen = VoiceState {};
    chosen->active = true;
    chosen->sliceIndex = k;
    chosen->start = start;
    chosen->end = end;
    chosen->rate = rateForNote (note, n);
    chosen->velocity = velocity;
    chosen->note = note;
}

void SlicerPlugin::releaseNote (int note) noexcept
{
    // Releases every voice on this note, as repeated note-ons can stack several. Voices already
    // releasing are skipped, so another note-off does not restart their ramp.
    for (auto& v : voices)
        if (v.active && v.note == note && ! v.releasing)
        {
            v.releasing = true;
            v.releaseLeft = releaseSamples;
        }
}

void SlicerPlugin::handleMessage (const std::uint8_t* data, int numBytes, int n) noexcept
{
    if (numBytes < 1)
        return;
    // Masks off the channel, so 0x93 is handled like 0x90 and all channels play the same slices.
    const int type = data[0] & 0xf0;
    if (numBytes >= 3 && type == 0x90 && data[2] > 0)
    {
        if (n > 0 && current->getNumSamples() > 0)
            startVoice (data[1], n, (float) data[2] / 127.0f);
    }
    else if (numBytes >= 3 && (type == 0x80 || type == 0x90))
    {
        // A note-on with velocity 0 lands here too, since MIDI treats it as a note-off.
        releaseNote (data[1]);
    }
    else if (numBytes >= 3 && type == 0xb0 && (data[1] == 123 || data[1] == 120))
    {
        // Controllers 123 and 120 both stop every voice at once, without the release ramp.
        for (auto& v : voices)
            v.active = false;
    }
}

void SlicerPlugin::renderVoice (VoiceState& voice, juce::AudioBuffer<float>* dest, int s0, int numSamples) noexcept
{
    const auto* audio = current->audio.get();
    const int sourceSamples = current->getNumSamples();
    const int sourceChannels = current->getNumChannels();
    if (audio == nullptr || sourceSamples <= 0 || sourceChannels <= 0)
        return;

    const double device = deviceRate.load (std::memory_order_relaxed);
    // Corrects for differing rates: a 44100 Hz source on a 48000 Hz device advances 0.91875 frames
    // per output sample, before the note's octave rate.
    const double ratio = device > 0.0 && current->sampleRate > 0.0 ? current->sampleRate / device : 1.0;
    const double step = voice.rate * ratio;
    const auto length = voice.end - voice.start;
    if (length <= 0)
    {
        voice.active = false;
        return;
    }

    const int destChannels = dest != nullptr ? dest->getNumChannels() : 0;
    for (int i = 0; i < numSamples; ++i)
    {
        const auto p = (std::int64_t) voice.position;
        // The second test protects the read of the next frame. It also covers a voice whose start
        // and end came from an earlier, longer snapshot.
        if (p >= length || voice.start + p + 1 >= sourceSamples)
        {
            voice.active = false;
            return;
        }

        float g = voice.velocity;
        if (voice.releasing)
        {
            const int r = voice.releaseLeft;
            if (r <= 1)
            {
                voice.releaseLeft = 0;
                voice.active = false;
                return;
            }
            // The ramp starts at full velocity and counts output samples, so its duration does not
            // depend on the note's rate. The voice ends when the count reaches 1.
            g = voice.velocity * (float) r / (float) releaseSamples;
            voice.releaseLeft = r - 1;
        }

        const auto frac = (float) (voice.position - (double) p);
        for (int c = 0; c < destChannels; ++c)
        {
            const float* src = audio->getReadPointer (std::min (c, sourceChannels - 1));
            const float a = src[voice.start + p];
            const float b = src[voice.start + p + 1];
            dest->getWritePointer (c)[s0 + i] += (a + (b - a) * frac) * g;
        }
        voice.position += step;
    }
}

void SlicerPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    auto* dest = rc.destBuffer;
    if (dest == nullptr)
        return;

    current = &slot.acquire();

    const int s0 = rc.bufferStartSample;
    const int numSamples = rc.bufferNumSamples;
    for (int c = 0; c < dest->getNumChannels(); ++c)
        dest->clear (c, s0, numSamples);

    // Counted from the snapshot just acquired, so every message in this block is mapped against
    // the same slices.
    const int n = (int) current->sliceStarts.size();

    if (const auto* midi = rc.bufferForMidiMessages)
        for (int i = 0; i < midi->size(); ++i)
            handleMessage (midi->getData (i), midi->getNumBytes (i), n);

    // Takes the count once; messages queued after this wait for the next block. Queued messages
    // are handled after the track's own, and all take effect from the block's first sample.
    const int ready = fifo.getNumReady();
    if (ready > 0)
    {
        // The read position moves when the scope ends, so a writer cannot reuse these entries
        // while they are being handled.
        const auto scope = fifo.read (ready);
        for (int i = 0; i < scope.blockSize1; ++i)
        {
            const auto& m = queue[(size_t) (scope.startIndex1 + i)];
            handleMessage (m.data, m.numBytes, n);
        }
        for (int i = 0; i < scope.blockSize2; ++i)
        {
            const auto& m = queue[(size_t) (scope.startIndex2 + i)];
            handleMessage (m.data, m.numBytes, n);
        }
    }

    std::uint64_t mask = 0;
    for (auto& v : voices)
    {
        if (! v.active)
            continue;
        renderVoice (v, dest, s0, numSamples);
        // The bit is set even if the voice ended during this block, so a very short slice still
        // shows once. Slices from 64 up have no bit but still sound.
        if (v.sliceIndex >= 0 && v.sliceIndex < 64)
            mask |= std::uint64_t { 1 } << v.sliceIndex;
    }

    if (current->activeSliceMask != nullptr)
        current->activeSliceMask->store (mask, std::memory_order_relaxed);

    const float outputGain = gain.load (std::memory_order_relaxed);
    if (outputGain != 1.0f)
        for (int c = 0; c < dest->getNumChannels(); ++c)
            dest->applyGain (c, s0, numSamples, outputGain);
}

} // namespace orvel
