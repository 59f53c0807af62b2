/*
 * Drives an audio callback from a timed thread instead of hardware. Opening sizes the buffers and
 * starts the thread, which idles through its blocks until start() installs a callback; stop()
 * takes the callback out and close() ends the thread as well. The current callback is swapped and
 * used under callbackLock, so a swap waits for a running block to finish. With a deferred start,
 * the callback is parked until finishStarting() installs it.
 */
#include "engine/devices/VirtualAudioIODevice.h"

#include <utility>

namespace orvel::engine
{

VirtualAudioIODevice::VirtualAudioIODevice (const juce::String& deviceName, const juce::String& deviceTypeName,
                                            juce::StringArray outputChannelNames,
                                            juce::StringArray inputChannelNames)
    : juce::AudioIODevice (deviceName, deviceTypeName),
      juce::Thread ("VirtualAudioDevice"),
      outputNames (std::move (outputChannelNames)),
      inputNames (std::move (inputChannelNames))
{
}

VirtualAudioIODevice::~VirtualAudioIODevice()
{
    // The thread uses this object's buffers and lock, so it has to end before the members are
    // destroyed.
    close();
}

juce::String VirtualAudioIODevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                                         double sampleRate, int bufferSizeSamples)
{
    close();

    rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    blockSize = bufferSizeSamples > 0 ? bufferSizeSamples : getDefaultBufferSize();

    activeOutputs = outputChannels;
    // Drops requested channels that have no name. With 2 names and bits 0 to 3 set, the count is 3
    // + 1 - 2 = 2, so bits 2 and 3 are cleared. An empty set has highest bit -1, and the lower
    // limit of 0 turns that into no change.
    activeOutputs.setRange (outputNames.size(), juce::jmax (0, activeOutputs.getHighestBit() + 1 - outputNames.size()), false);
    activeInputs = inputChannels;
    activeInputs.setRange (inputNames.size(), juce::jmax (0, activeInputs.getHighestBit() + 1 - inputNames.size()), false);

    // The buffers hold just the active channels, packed together. At least one channel is
    // allocated, though the callback is still told the true count, which may be 0.
    inputBuffer.setSize (juce::jmax (1, activeInputs.countNumberOfSetBits()), blockSize);
    outputBuffer.setSize (juce::jmax (1, activeOutputs.countNumberOfSetBits()), blockSize);
    numCallbacks = 0;
    failing = false;
    failureReported = false;
    resetOutputPeaks();
    startPending = deferStart;
    pendingCallback = nullptr;
    opened = true;
    // Started last, because run() reads the rate, block size, channel sets and buffers prepared
    // above without taking a lock.
    startThread (juce::Thread::Priority::high);
    return {};
}

void VirtualAudioIODevice::close()
{
    if (! opened)
        return;
    stop();
    stopThread (2000);
    opened = false;
}

void VirtualAudioIODevice::start (juce::AudioIODeviceCallback* callback)
{
    if (callback == nullptr || ! opened)
        return;

    // Only remembers the callback; finishStarting() prepares and installs it, and a stop() before
    // then forgets it.
    if (startPending.load())
    {
        pendingCallback = callback;
        return;
    }

    // Preparation comes before the callback is installed, so no block can reach it unprepared. It
    // also runs outside the lock.
    callback->audioDeviceAboutToStart (this);
    const juce::ScopedLock sl (callbackLock);
    currentCallback = callback;
}

void VirtualAudioIODevice::finishStarting()
{
    // The exchange lets just one call end the pending start; further calls return here.
    if (! startPending.exchange (false))
        return;

    if (auto* callback = std::exchange (pendingCallback, nullptr); callback != nullptr && opened)
    {
        callback->audioDeviceAboutToStart (this);
        const juce::ScopedLock sl (callbackLock);
        currentCallback = callback;
    }
}

void VirtualAudioIODevice::stop()
{
    pendingCallback = nullptr;
    juce::AudioIODeviceCallback* old = nullptr;
    {
        // run() holds this lock for the whole block, so once the pointer is cleared no block is in
        // progress or can follow. The stop notice can then go out without the lock.
        const juce::ScopedLock sl (callbackLock);
        old = currentCallback;
        currentCallback = nullptr;
    }
    if (old != nullptr)
        old->audioDeviceStopped();
}

bool VirtualAudioIODevice::isPlaying()
{
    const juce::ScopedLock sl (callbackLock);
    return currentCallback != nullptr;
}

void VirtualAudioIODevice::setCallbackObserver (std::function<void (bool)> observer)
{
    const juce::ScopedLock sl (callbackLock);
    callbackObserver = std::move (observer);
}

float VirtualAudioIODevice::getOutputPeak (int channel) const noexcept
{
    return juce::isPositiveAndBelow (channel, maxMeasuredChannels) ? peaks[(size_t) channel].load() : 0.0f;
}

void VirtualAudioIODevice::resetOutputPeaks() noexcept
{
    for (auto& p : peaks)
        p.store (0.0f);
}

void VirtualAudioIODevice::setInputLevel (int deviceChannel, float level) noexcept
{
    if (juce::isPositiveAndBelow (deviceChannel, maxMeasuredChannels))
        inputLevels[(size_t) deviceChannel].store (level);
}

void VirtualAudioIODevice::run()
{
    // For example, 256 samples at 44100 Hz give about 5.8 ms per block.
    const double blockMs = 1000.0 * blockSize / rate;
    double nextTime = juce::Time::getMillisecondCounterHiRes();

    while (! threadShouldExit())
    {
        inputBuffer.clear();
        outputBuffer.clear();
        // Channel numbers are mapped to packed buffer positions: with inputs 0 and 2 active, their
        // levels fill buffer channels 0 and 1.
        for (int ch = 0, packed = 0; ch < juce::jmin (inputNames.size(), maxMeasuredChannels); ++ch)
            if (activeInputs[ch])
                juce::FloatVectorOperations::fill (inputBuffer.getWritePointer (packed++), inputLevels[(size_t) ch].load(), blockSize);
        {
            const juce::ScopedLock sl (callbackLock);
            // A failing device reports its error once and then delivers nothing until open()
            // resets both flags.
            if (currentCallback != nullptr && failing.load())
            {
                if (! failureReported.exchange (true))
                    currentCallback->audioDeviceError ("The device was disconnected");
            }
            else if (currentCallback != nullptr)
            {
                if (callbackObserver != nullptr)
                    callbackObserver (true);
                currentCallback->audioDeviceIOCallbackWithContext (
                    inputBuffer.getArrayOfReadPointers(), activeInputs.countNumberOfSetBits(),
                    outputBuffer.getArrayOfWritePointers(), activeOutputs.countNumberOfSetBits(), blockSize, {});
                if (callbackObserver != nullptr)
                    callbackObserver (false);
                ++numCallbacks;

                const int numOut = activeOutputs.countNumberOfSetBits();
                // Channels here are positions among the active outputs, as in the packed buffer.
                for (int ch = 0; ch < juce::jmin (numOut, maxMeasuredChannels); ++ch)
                {
                    const auto peak = juce::FloatVectorOperations::findMaximum (outputBuffer.getReadPointer (ch), blockSize);
                    const auto trough = juce::FloatVectorOperations::findMinimum (outputBuffer.getReadPointer (ch), blockSize);
                    // The lowest sample is negated so that a negative swing counts too: samples
                    // from -0.8 to 0.5 give 0.8.
                    const auto magnitude = juce::jmax (peak, -trough);
                    if (magnitude > peaks[(size_t) ch].load())
                        peaks[(size_t) ch].store (magnitude);
                }
            }
        }

        // The schedule advances by exact block lengths rather than from the moment of waking. A
        // 5.8 ms wait is cut to 5 whole milliseconds, but the lost 0.8 ms carries into the next
        // wait instead of adding up as drift.
        nextTime += blockMs;
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (nextTime < now - 10.0 * blockMs)
            nextTime = now; // fell far behind (e.g. a stalled machine): do not try to catch up
        const auto waitMs = (int) (nextTime - now);
        if (waitMs > 0)
            wait (waitMs);
    }
}

} // namespace orvel::engine
