/*
 * Turns the scrubber's captured audio into a WAV file in the temporary root. write copies the
 * captured frames out of the capture buffer, encodes them in memory and only then touches the
 * disk, so an encoding failure leaves no file behind. Callers recognise each failure by the empty
 * result.
 */
#include "ui/editors/samples/ScribbleCapture.h"

#include "audio/instruments/ScribblePlugin.h"
#include "base/DurableFile.h"
#include "base/UserTempRoot.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace orvel
{

juce::MemoryBlock ScribbleCapture::encodeWav16 (const juce::AudioBuffer<float>& audio, double rate)
{
    juce::MemoryBlock bytes;
    {
        // The inner scope matters: destroying the writer finishes the WAV data and its stream, so
        // the bytes are complete only after the closing brace.
        auto* stream = new juce::MemoryOutputStream (bytes, false);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream, rate, (unsigned int) audio.getNumChannels(), 16, {}, 0));
        if (writer == nullptr)
        {
            // A writer takes over the stream only when it is created, so on failure the stream
            // must be deleted here.
            delete stream;
            return {};
        }
        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            return {};
    }
    return bytes;
}

juce::File ScribbleCapture::write (ScribblePlugin& scrubber, const std::function<void (const juce::String&)>& onStatus)
{
    const int frames = scrubber.getCapturePosition();
    const auto& capture = scrubber.getCaptureBuffer();
    const auto root = UserTempRoot::get();
    if (frames <= 0 || root == juce::File())
        return {};

    juce::AudioBuffer<float> audio (capture.getNumChannels(), frames);
    for (int c = 0; c < capture.getNumChannels(); ++c)
        audio.copyFrom (c, 0, capture, c, 0, juce::jmin (frames, capture.getNumSamples()));
    const auto bytes = encodeWav16 (audio, scrubber.getCaptureRate());
    // A fresh id in each name keeps a new recording from overwriting an earlier one.
    const auto file = root.getChildFile ("orvel_scribble_" + juce::Uuid().toString() + ".wav");
    if (bytes.isEmpty() || ! writeFileDurably (file, bytes.getData(), bytes.getSize()))
    {
        if (onStatus)
            onStatus ("Couldn't keep the scrubbed recording: " + file.getFullPathName() + " could not be written");
        return {};
    }
    return file;
}

} // namespace orvel
