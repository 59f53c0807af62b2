#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace orvel::song
{

/** What a capture's writer reports back: whether any write or flush failed, and how many frames
    reached the file writer successfully. Shared between the writer thread and the capture. */
struct CaptureWriteStatus
{
    std::atomic<bool> writerFailed { false };
    std::atomic<std::int64_t> framesWritten { 0 };
};

/** Wraps the real audio file writer (same rate, channels and bit depth) and records in a
    CaptureWriteStatus whether every write reached it, so that a disk failure cannot go unseen
    behind a threaded writer that ignores results. Once a write or flush has failed, later writes
    are refused without touching the file. Destruction flushes, then deletes, the real writer. */
class CheckedWriter : public juce::AudioFormatWriter
{
public:
    CheckedWriter (std::unique_ptr<juce::AudioFormatWriter> realWriter, CaptureWriteStatus& status);
    ~CheckedWriter() override;

    bool write (const int** samplesToWrite, int numSamples) override;
    bool flush() override;

private:
    std::unique_ptr<juce::AudioFormatWriter> inner;
    CaptureWriteStatus& status;
};

} // namespace orvel::song
