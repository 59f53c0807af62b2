#pragma once

#include "mastering/MasteringTake.h"

#include <cstdint>
#include <memory>

namespace orvel::mastering
{

/** The state of a capture, as one atomic int. */
enum CaptureState : int
{
    captureIdle = 0,
    captureCapturing = 1,
    captureFinishing = 2,
    captureFinished = 3, // a take is ready
    captureFailed = 4    // a failure text is ready
};

/** Records the unmastered master signal as a new take while the composition plays. The audio
    thread copies every block into a lock-free ring (pushBlock); the thread "Mastering capture
    writer" drains it into a temporary 32-bit float WAV beside the take's file, which replaces
    the target only after a complete, checked capture. Every failure discards the audio. */
class CaptureService
{
public:
    struct StartOptions
    {
        juce::File file;                 // the take's file; its folder is created as needed
        juce::String name;               // the take's display name
        double sampleRate = 48000.0;     // blocks must come at this rate (or 0)
        int channels = 2;                // 1 or 2; blocks must bring this many
        std::int64_t frameLimit = 0;     // the capture ends by itself here; 0 or less: one hour
        int fifoFrames = 0;              // ring capacity; 0 or less: eight seconds
    };

    CaptureService();
    ~CaptureService();

    CaptureService (const CaptureService&) = delete;
    CaptureService& operator= (const CaptureService&) = delete;

    /** Message thread: starts a capture when none is capturing or finishing (state 0, 3 or 4).
        Returns an empty text on success (state 1), otherwise the reason, and the service stays
        as it was. Allocates the ring; never call it from the audio thread. */
    juce::String start (const StartOptions& options);

    /** Moves a running capture from capturing to finishing; nothing in any other state. Any
        thread. */
    void finish() noexcept;

    CaptureState getState() const noexcept;

    /** Audio thread: appends a block of `numChannels` channels while capturing. Never blocks or
        allocates. Returns the state it saw. */
    CaptureState pushBlock (const float* const* channels, int numChannels, int numFrames, double sampleRate) noexcept;

    /** The captured take when the state is finished, else an empty take. */
    MasteringTake getCapturedTake() const;
    /** The failure text when the state is failed, else empty. */
    juce::String getError() const;

    /** Frames accepted from the audio thread by the current or last capture. */
    std::int64_t getFramesPushed() const noexcept;

    static constexpr int writeChunkFrames = 4096;

private:
    class Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace orvel::mastering
