#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>

namespace orvel
{

/** Clicks on the composition clock's beats: an accented click on the first beat of each bar and
    a normal click on the others, added to the master output on the audio thread at the sample
    where each beat falls. During a count-in (beats below 0) it clicks even when switched off.

    Settings are atomics written by the message and clock threads and read by `render`. New
    clicks built by `prepare` are handed over through a spin lock that `render` only ever tries
    once, so the audio thread never waits. */
class Metronome
{
public:
    static constexpr int maxClickSamples = 8192;
    static constexpr float defaultGain = 0.75f;
    static constexpr double defaultTempo = 120.0;

    static constexpr double accentFrequency = 1800.0;
    static constexpr double normalFrequency = 1200.0;
    static constexpr float accentLevel = 0.6f;
    static constexpr float normalLevel = 0.35f;

    Metronome() = default;

    Metronome (const Metronome&) = delete;
    Metronome& operator= (const Metronome&) = delete;

    //==============================================================================
    /** Builds both clicks for a rate; any thread but the audio thread. Rates that are not
        positive and finite are ignored. */
    void prepare (double sampleRate);

    /** Audio thread: adds the clicks that fall into the block to every channel of the buffer
        from startSample on. Never locks, waits or allocates. */
    void render (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, double sampleRate) noexcept;

    //==============================================================================
    void setEnabled (bool shouldBeEnabled) noexcept   { enabled.store (shouldBeEnabled, std::memory_order_relaxed); }
    bool isEnabled() const noexcept                   { return enabled.load (std::memory_order_relaxed); }
    void setPlaying (bool isNowPlaying) noexcept      { playing.store (isNowPlaying, std::memory_order_relaxed); }
    bool isPlaying() const noexcept                   { return playing.load (std::memory_order_relaxed); }
    /** Linear click level, kept within 0..1; a non-finite value is ignored. */
    void setGain (float newGain) noexcept;
    float getGain() const noexcept                    { return gain.load (std::memory_order_relaxed); }
    /** At least 1. */
    void setBeatsPerBar (int beats) noexcept;
    int getBeatsPerBar() const noexcept               { return beatsPerBar.load (std::memory_order_relaxed); }
    /** The clock's latest beat; a non-finite value is ignored. */
    void setBeat (double newBeat) noexcept;
    double getBeat() const noexcept                   { return beat.load (std::memory_order_relaxed); }
    /** BPM; a value that is not positive and finite is ignored. */
    void setTempo (double bpm) noexcept;
    double getTempo() const noexcept                  { return tempo.load (std::memory_order_relaxed); }

    /** True while the blocks arrive at a rate the clicks were not built for (they stay silent). */
    bool isRateMismatched() const noexcept            { return rateMismatch.load (std::memory_order_relaxed); }

private:
    struct Click
    {
        std::array<float, maxClickSamples> samples {};
        std::int32_t count = 0;
    };

    enum class Playing { none, accent, normal };

    static void buildClick (Click& click, double rate, double frequency, float level, double lengthMs, int attack) noexcept;
    void adoptNewClicks() noexcept;
    const Click* currentClickData() const noexcept;

    // Settings, written by other threads.
    std::atomic<bool> enabled { false };
    std::atomic<bool> playing { false };
    std::atomic<float> gain { defaultGain };
    std::atomic<std::int32_t> beatsPerBar { 4 };
    std::atomic<double> beat { 0.0 };
    std::atomic<double> tempo { defaultTempo };

    // Hand-over from prepare to render.
    std::atomic<std::int32_t> clickLock { 0 };
    Click preparedAccent, preparedNormal;
    double preparedRate = 0.0;
    std::atomic<bool> newClicksReady { false };

    // Audio-thread state.
    double sampleRate = 0.0;
    Click accentClick, normalClick;
    Playing currentClick = Playing::none;
    std::int32_t clickPosition = 0;
    std::int64_t lastBeatIndex = std::numeric_limits<std::int64_t>::lowest();
    bool armed = false;
    double previousBlockBeat = 0.0;   // the beat the previous block saw while armed
    std::atomic<bool> rateMismatch { false };
};

} // namespace orvel
