#pragma once

#include "engine/playback/OfflineRenderer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>

namespace orvel::engine
{

class Edit;

/** Renders an edit's main mix to a WAV file (32-bit float) of exactly the requested length,
    through the same render plan as live playback.

    Constructed and destroyed on the message thread (the render is set up there and the
    plug-ins are released there); runJob() is called on one worker thread, directly or by a
    juce::ThreadPool, each call rendering a slice until the job reports it has finished. The
    audio goes to a hidden temporary file next to the destination, which replaces the
    destination only when the render is complete: a failed or cancelled render leaves no
    file behind (and an existing destination untouched). While the task lives the edit's
    live context is suspended. A task run by a pool is removed from it (or has finished)
    before it is destroyed. */
class RenderTask : public juce::ThreadPoolJob
{
public:
    struct Parameters
    {
        juce::File destFile;
        juce::Range<double> time { 0.0, 1.0 }; // seconds
        double sampleRate = 44100.0;
        int blockSize = 64;
        int numChannels = 2;
        /** Fail ("The edit produced no audio") when the whole render is silent. */
        bool checkEditHoldsAudio = true;
    };

    RenderTask (const juce::String& taskName, Edit&, const Parameters&);
    ~RenderTask() override;

    JobStatus runJob() override;

    /** Any thread: the next step ends the render, deletes what it wrote and reports it. */
    void signalShouldStop();

    /** 0..1 (any thread). */
    float getProgress() const noexcept { return progress.load(); }
    bool isFinished() const noexcept { return finished.load(); }
    bool wasCancelled() const noexcept { return cancelled.load(); }
    /** Empty while nothing went wrong; read it once the job has finished. */
    juce::String getErrorMessage() const;

    const Parameters& getParameters() const noexcept { return params; }

private:
    JobStatus finish (const juce::String& error);

    static constexpr int samplesPerStep = 16384;

    Parameters params;
    std::unique_ptr<OfflineRenderer> renderer;
    std::unique_ptr<juce::TemporaryFile> temp;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::AudioBuffer<float> block;
    bool heardAudio = false;

    std::atomic<float> progress { 0.0f };
    std::atomic<bool> finished { false }, cancelled { false }, stopRequested { false };
    juce::String error;
    mutable juce::CriticalSection errorLock;

    JUCE_DECLARE_NON_COPYABLE (RenderTask)
};

} // namespace orvel::engine
