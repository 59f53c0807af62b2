#pragma once

#include "audio/OwnEnginePlugin.h"
#include "mastering/CaptureService.h"
#include "mastering/MasteringChainEngine.h"
#include "mastering/MasteringState.h"
#include "mastering/MeterSnapshot.h"
#include "mastering/ParameterSpec.h"
#include "mastering/PreviewPlayer.h"
#include "mastering/ProcessSpec.h"
#include "mastering/ThreeSlotExchange.h"
#include "mastering/VisualAnalysisTap.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace orvel
{
class Metronome;

/** "orvel_mastering_chain": the engine plug-in on the "~Master" track through which the whole
    master output passes. Per block: host master gain (with a 10 ms ramp), capture and visual tap
    input, the mastering chain engine (kept running on a copy while the chain is bypassed), meter
    publication, visual tap output, then the comparison preview and the metronome clicks. Offline
    renders get neither capture, tap, preview nor clicks.

    The edit's master volume, which the engine applies to the master mix after this plug-in, is
    taken in before the chain (with the host gain) and given back after it, so that the chain's
    input, its meters, its captures and its maximizer's ceiling are those of what leaves the
    program. Chains restored from projects saved before keep the master volume after the chain,
    as they sounded (masterVolumeBeforeChain false).

    The message thread owns the stored settings and the session tree (under a recursive lock);
    settings reach the audio thread only through a three-slot exchange, meters come back through
    another, and song automation writes per-row atomic slots. The audio thread never locks, waits
    or allocates: it tries the busy flag once and, while a preparation holds it, only keeps the
    limiter's ceiling in force and adds preview and clicks. */
class MasteringChainPlugin : public OwnEnginePlugin<MasteringChainPlugin>
{
public:
    static constexpr const char* description = "Mastering Chain Plugin";
    static constexpr const char* name = "Mastering Chain";
    static constexpr const char* xmlTypeName = "orvel_mastering_chain";

    static constexpr int numAutomationSlots = 192;
    static constexpr float minimumHostGainDb = -60.0f;
    static constexpr float maximumHostGainDb = 24.0f;
    /** The loudest sample the chain takes in, +24 dBFS: beyond it no mix can be meant, only damage
        (a sample file or a plug-in gone wrong), and it is held at the ceiling. */
    static constexpr float inputCeiling = 15.848932f;

    explicit MasteringChainPlugin (const engine::PluginCreationInfo&);
    ~MasteringChainPlugin() override;

    //==============================================================================
    // Engine callbacks.
    void initialise (const engine::PluginInitialisationInfo&) override;
    void initialiseWithoutStopping (const engine::PluginInitialisationInfo&) override;
    void deinitialise() override;
    void applyToBuffer (const engine::PluginRenderContext&) override;
    /** 0 while the chain is effectively bypassed, else the engine latency; records the bypass
        state it reported. */
    double getLatencySeconds() override;

    //==============================================================================
    // Saved form (message thread).
    /** The "MasteringChain" tree of the stored settings with "hostMasterGainDb" and a copy of
        the session tree as its last child; while a saved tree that could not be read is kept
        (see restoreStateTree), a copy of that tree. */
    juce::ValueTree createStateTree() const;
    /** Restores a saved tree of any version; an unusable tree changes nothing and gives false.
        The unusable tree is kept and saved back as it was (a chain of a newer engine version
        keeps its settings, takes and references) until the settings or the session are set. */
    bool restoreStateTree (const juce::ValueTree& tree);
    /** Whether the last restored tree could not be read and is kept for saving. */
    bool isKeepingUnreadState() const;

    //==============================================================================
    // Settings and session (message thread; setState and setChainBypassed from one thread only).
    mastering::MasteringState getState() const;
    void setState (const mastering::MasteringState& settings);
    void setChainBypassed (bool shouldBeBypassed);
    bool isChainBypassed() const noexcept { return chainBypassed.load (std::memory_order_relaxed); }

    juce::ValueTree getSessionState() const;
    void setSessionState (const juce::ValueTree& tree);

    /** A non-finite value stores 0, others are clamped to -60..24 dB; the audio thread ramps to it. */
    void setHostMasterGainDb (float gainDb) noexcept;
    float getHostMasterGainDb() const noexcept { return hostGainDb.load (std::memory_order_relaxed); }

    /** Whether the edit's master volume is applied before the chain (true for a new chain; a
        saved tree says so in "masterVolumeBeforeChain", and trees without it keep it after). */
    void setMasterVolumeBeforeChain (bool before) noexcept { masterVolumeBeforeChain.store (before, std::memory_order_relaxed); }
    bool isMasterVolumeBeforeChain() const noexcept { return masterVolumeBeforeChain.load (std::memory_order_relaxed); }

    /** The latest meter snapshot the audio thread published (one reader: the user interface). */
    mastering::MeterSnapshot getMeterSnapshot();
    mastering::ProcessSpec getProcessSpec() const noexcept;
    /** True once after the effective bypass changed from the one last reported with the latency. */
    bool takeBypassChange() noexcept;

    //==============================================================================
    // Song automation, by row of the parameter table.
    void setAutomatedValue (int row, float value) noexcept;
    void clearAutomatedValues() noexcept;
    /** NaN for a row outside the table. */
    float getParameterValue (int row) const;
    /** Counts the changes of the automation slots. */
    std::uint64_t getAutomationGeneration() const noexcept { return automationGeneration.load (std::memory_order_acquire); }

    //==============================================================================
    // Runtime steps the engine callbacks run (public for hosts that drive the chain directly).
    /** Only with the busy flag held (see Preparation). Allocates. */
    void prepareChain (const engine::PluginInitialisationInfo&);
    /** Audio thread: host gain, capture, tap, chain and meters on channels 0 and 1. */
    void processBlock (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, bool isRendering) noexcept;
    /** Audio thread, after processBlock: comparison preview and metronome clicks unless rendering. */
    void renderPreviewAndClick (const engine::PluginRenderContext&) noexcept;

    /** Holds the busy flag as a preparation does: blocks arriving meanwhile skip the chain. */
    class Preparation
    {
    public:
        explicit Preparation (MasteringChainPlugin&) noexcept;
        ~Preparation();
        Preparation (const Preparation&) = delete;
        Preparation& operator= (const Preparation&) = delete;

    private:
        MasteringChainPlugin& owner;
    };

    //==============================================================================
    /** The project's metronome (never owned); null detaches it. Message thread. */
    void setMetronome (Metronome* metronome) noexcept { metronomePointer.store (metronome, std::memory_order_release); }
    Metronome* getMetronome() const noexcept { return metronomePointer.load (std::memory_order_acquire); }

    mastering::PreviewPlayer& getPreviewPlayer() noexcept { return previewPlayer; }
    mastering::VisualAnalysisTap& getVisualTap() noexcept { return visualTap; }
    std::shared_ptr<mastering::CaptureService> getCaptureService() const noexcept { return captureService; }
    /** The device rate capture, preview and clicks use (the last initialise's rate). */
    double getDeviceSampleRate() const noexcept { return deviceSampleRate.load (std::memory_order_relaxed); }

private:
    struct AutomationSlot
    {
        std::atomic<float> value { 0.0f };
        std::atomic<bool> set { false };
    };

    bool currentBypassState() const noexcept;
    void switchPreviewOff() noexcept;
    void reevaluate (std::uint64_t generation) noexcept;
    void publishEffective (const mastering::MasteringState& effective) noexcept;
    /** The gain in dB before the chain: the host gain, with the master volume when it comes first. */
    float inputGainDb() const noexcept;
    void applyHostGain (float* const* channels, int numChannels, int numSamples) noexcept;
    /** Gives back the master volume taken in before the chain (the engine applies it after). */
    void returnMasterVolume (float* const* channels, int numChannels, int numSamples) noexcept;
    void holdCeiling (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) const noexcept;
    void lockForPreparation() noexcept;
    void unlockAfterPreparation() noexcept;

    // Shared with the message thread.
    mutable juce::CriticalSection settingsLock;
    mastering::MasteringState storedState;
    juce::ValueTree sessionTree;
    juce::ValueTree unreadStateTree;

    // Handed to the audio thread.
    mastering::ThreeSlotExchange<mastering::MasteringState> settingsExchange;
    std::atomic<bool> chainBypassed { false };
    std::atomic<float> hostGainDb { 0.0f };
    std::atomic<bool> masterVolumeBeforeChain { true };
    std::array<AutomationSlot, numAutomationSlots> automation;
    std::atomic<std::uint64_t> automationGeneration { 0 };

    // Audio thread (and preparation, under the busy flag).
    std::atomic<int> busy { 0 };
    mastering::MasteringState audioState;
    std::uint64_t appliedGeneration = 0;
    bool effectiveBypass = false;
    mastering::MasteringChainEngine chainEngine;
    mastering::VisualAnalysisTap visualTap;
    juce::AudioBuffer<float> scratch;
    float rampCurrent = 1.0f, rampTarget = 1.0f, rampStep = 0.0f, lastGainDb = 0.0f;
    int rampRemaining = 0, rampLength = 0;
    /** The factor the last processed block's output owes the master volume (1: none). */
    float masterVolumeReturn = 1.0f;

    // Published by the audio thread.
    std::array<std::atomic<float>, mastering::numMasteringParameters> effectiveValues {};
    std::atomic<bool> effectiveValuesValid { false };
    std::atomic<float> ceilingInForce { 0.0f }; // linear; 0 when no limiter runs
    mastering::ThreeSlotExchange<mastering::MeterSnapshot> meterExchange;
    mastering::MeterSnapshot cachedMeters;
    std::atomic<bool> bypassChangePending { false };
    std::atomic<bool> reportedBypass { false };

    // Preparation results.
    std::atomic<double> preparedSampleRate { 48000.0 };
    std::atomic<int> preparedBlockSize { 512 };
    std::atomic<int> preparedQuality { 0 };
    std::atomic<int> latencySamples { 0 };

    mastering::PreviewPlayer previewPlayer;
    std::shared_ptr<mastering::CaptureService> captureService;
    std::atomic<double> deviceSampleRate { 44100.0 };
    std::atomic<Metronome*> metronomePointer { nullptr };

    JUCE_DECLARE_NON_COPYABLE (MasteringChainPlugin)
};

} // namespace orvel
