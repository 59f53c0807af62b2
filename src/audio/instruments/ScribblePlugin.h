#pragma once

#include "audio/NodeAudioSnapshot.h"
#include "audio/OwnEnginePlugin.h"

#include <atomic>
#include <cstdint>

namespace orvel
{

/** "orvel_scribble": scrubs through a sample node's audio by hand. While the pointer is held it
    plays short grains one after another, each starting at the pointer's position (or, with a
    Slicer's snapshot, at the start of a newly entered slice), at the pointer's speed, with a
    64-frame fade at both ends; it replaces its track's audio and records what it plays into a
    60-second capture buffer that the editor can export.

    The audio thread reads the gesture atomics and its snapshot slot and never allocates, frees,
    locks or waits. The capture buffer is sized only by prepareCaptureBuffer and initialise,
    which run while the plug-in is not rendered. */
class ScribblePlugin : public OwnEnginePlugin<ScribblePlugin>
{
public:
    static constexpr const char* description = "Scribble Plugin";
    static constexpr const char* name = "Scribble";
    static constexpr const char* xmlTypeName = "orvel_scribble";

    static constexpr int fadeFrames = 64;
    static constexpr double captureSeconds = 60.0;

    explicit ScribblePlugin (const engine::PluginCreationInfo&);
    ~ScribblePlugin() override;

    bool producesAudioWhenNoAudioInput() override { return true; }

    void initialise (const engine::PluginInitialisationInfo&) override;
    void deinitialise() override {}
    void applyToBuffer (const engine::PluginRenderContext&) override;

    /** Reads a whole file into a new snapshot (message thread); an unreadable file keeps the old
        snapshot and logs a warning. Returns true when the file was loaded. */
    bool loadFromFile (const juce::File& file);
    /** Hands over a snapshot, e.g. a Slicer's with its slice starts (message thread). */
    void setAudioSnapshot (std::shared_ptr<const NodeAudioSnapshot> snapshot);
    /** Sizes the capture buffer for 60 seconds at the rate and rewinds it (not while rendering). */
    void prepareCaptureBuffer (double rate);

    // The gesture (message thread). Values that are not finite are ignored: the last good one stays.
    /** Pointer position as a fraction of the audio's length, held within 0..1. */
    void setCursor (double fraction) noexcept;
    /** Playback rate factor (the editor sends 2^((0.5 - y) x 4)). */
    void setSpeed (double factor) noexcept;
    void setHeld (bool isHeld) noexcept { held.store (isHeld, std::memory_order_relaxed); }
    /** Grain length in milliseconds. */
    void setGrainLength (float milliseconds) noexcept;

    double getCursor() const noexcept { return cursor.load (std::memory_order_relaxed); }
    double getSpeed() const noexcept { return speed.load (std::memory_order_relaxed); }
    bool isHeld() const noexcept { return held.load (std::memory_order_relaxed); }
    float getGrainLength() const noexcept { return grainLength.load (std::memory_order_relaxed); }

    /** The read position over the audio's length, for the editor's playhead. */
    float getDisplayPosition() const noexcept { return displayPosition.load (std::memory_order_relaxed); }

    /** Frames of the capture buffer written so far; frames below it are complete. */
    int getCapturePosition() const noexcept { return capturePosition.load (std::memory_order_acquire); }
    double getCaptureRate() const noexcept { return captureRate; }
    /** The capture buffer (read frames 0 .. getCapturePosition() - 1). */
    const juce::AudioBuffer<float>& getCaptureBuffer() const noexcept { return capture; }

    double getDeviceSampleRate() const noexcept { return deviceRate.load (std::memory_order_relaxed); }

    /** Grain frames for a grain length in ms at a source rate: at least 64 (fadeFrames). */
    static int grainFramesFor (float milliseconds, double sourceRate) noexcept;
    /** Source frames per output frame. */
    static double stepFor (double sourceRate, double deviceRate, double speedFactor) noexcept;

    /** The audio thread's grain state as the last block left it (read while no block runs). */
    struct GrainState
    {
        bool started = false;
        double readPosition = 0.0;
        int framesLeft = 0;
        int grainFrames = 0;
        int currentSlice = -1;
        int fadeInCounter = 0;
        double sourceRate = 44100.0;
    };
    GrainState getGrainState() const noexcept { return grain; }

private:
    int sliceAt (const NodeAudioSnapshot& snapshot, double position) const noexcept;

    NodeAudioSnapshotSlot slot;
    const NodeAudioSnapshot* current = nullptr;   // audio thread only
    GrainState grain;                             // audio thread only

    std::atomic<double> cursor { 0.0 };
    std::atomic<double> speed { 1.0 };
    std::atomic<bool> held { false };
    std::atomic<float> grainLength { 100.0f };
    std::atomic<double> deviceRate { 44100.0 };
    std::atomic<float> displayPosition { 0.0f };

    juce::AudioBuffer<float> capture;
    bool captureClear = true;
    int captureLength = 0;
    std::atomic<int> capturePosition { 0 };
    double captureRate = 44100.0;

    JUCE_DECLARE_NON_COPYABLE (ScribblePlugin)
};

} // namespace orvel
