#pragma once

#include "engine/model/AudioTrack.h"
#include "engine/model/AutomatableParameter.h"
#include "engine/plugins/Plugin.h"
#include "song/automation/DeterministicControlRender.h"
#include "song/automation/ParameterRuntimePlan.h"
#include "song/automation/SongAutomationPlugin.h"
#include "song/automation/SongParameterBridge.h"
#include "song/automation/SongParameterRegistry.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace orvel
{
class MasteringChainPlugin;
class MixerNode;
} // namespace orvel

namespace orvel::song
{
class SongDocument;
struct NativeCurveShapes;

/** The preparation's render, replaceable for tests; renderDeterministicControlStreams with a tempo map. */
using PreparationRender = std::function<juce::String (const juce::ValueTree& snapshot, const std::vector<ParameterAddress>& targets,
                                                      const std::vector<SongAutomationLane>& lanes, std::uint64_t seed,
                                                      const std::shared_ptr<std::atomic<bool>>& cancel,
                                                      const SongTempoPointMap& tempoMap, double endBeat,
                                                      DeterministicControlStreams& result)>;

/** The song parameter bridge's state, its registration steps and its playback side. */
class SongParameterBridge::Impl
{
public:
    using Converter = std::function<float (float)>;

    /** One engine parameter that song playback drives by writing its automation curve. */
    struct NativeParameter
    {
        std::shared_ptr<ParameterBinding> binding;
        engine::Plugin::Ptr plugin;
        engine::AutomatableParameter::Ptr parameter;
        juce::ValueTree savedCurveState;
        float explicitValue = 0.0f;
        Converter toNative; // song (plain) value to the parameter's own; empty: identity
        bool backedUp = false;
        bool attached = false;
        juce::MemoryBlock lastSignature;
        /** Whether the conversion from a normalised song value to the parameter's value (the
            descriptor's, then toNative) is a straight line, from `straightFrom` at 0 to
            `straightTo` at 1; found at the first curve written. */
        std::optional<bool> straightConversion;
        float straightFrom = 0.0f, straightTo = 0.0f;
    };

    Impl (std::shared_ptr<SongBridgeProject> project, SongParameterRegistry& registry);
    ~Impl();

    // Registration ----------------------------------------------------------------------------

    /** Node parameters, Plugin-node gain and pan, engine plug-in parameters (with the aliases that
        map node-level addresses to them) and node states, for every node in list order. */
    void registerNodes();
    /** One Mixer node's channel volume, pan, mute and sends, the bus returns and the mastering rows. */
    void registerMixer (MixerNode& mixer);
    /** The modulation matrix's source and route parameters, without accessors. */
    void registerModulation();
    /** "song:tempo", shown with one decimal and " BPM". */
    void registerTempo();

    /** Registers (or reuses the binding of) a control that lives as an engine parameter; empty
        and nothing registered for a null plug-in or parameter. Converters may be empty (identity). */
    std::shared_ptr<ParameterBinding> addNative (ParameterDescriptor descriptor, engine::Plugin::Ptr plugin,
                                                 engine::AutomatableParameter::Ptr parameter, Converter songToNative,
                                                 Converter nativeToSong);

    // Song automation plug-ins ------------------------------------------------------------------

    /** Finds the track's song automation plug-in (or inserts one at the head of its list), gives
        it the plan and switches it on or off; the plan and the plug-in are remembered. Null when
        the project is gone or no plug-in could be made, with the reason in `failure` when given:
        "Invalid song parameter playback boundary" when the plug-in type makes something else
        (that plug-in is not inserted), otherwise "Could not prepare song parameter playback". */
    SongAutomationPlugin* installPlan (engine::AudioTrack& track, std::shared_ptr<const ParameterRuntimePlan> plan,
                                       bool enabled, juce::String* failure = nullptr);
    /** Switches every song automation plug-in off, writes the installed plans' base values back,
        forgets the plans and gives the mastering chain back its own settings. */
    void uninstall();
    /** Frees the plans no audio block reads any more, on every song automation plug-in. */
    void collectRetiredPlans();

    // Playback -------------------------------------------------------------------------------------

    void refresh();
    void shutdown();
    void prepare (const SongDocument& document);
    juce::String beginPlayback (const SongDocument& document);
    void restoreLiveParameters();
    void applyLiveOverride (const ParameterAddress& address, std::optional<float> plainValue);
    void clearLiveOverrides();
    /** The plain value installed song automation gives the control now: the last value a runtime
        plan wrote, or an engine parameter's value while its curve is the song's; none when the
        installed song automation does not drive the control. */
    std::optional<float> automatedValue (const ParameterAddress& address) const;
    void suspendLiveOverrides();
    void resumeLiveOverrides();

    /** The bytes that say whether what beginPlayback would install differs from what is installed. */
    juce::MemoryBlock computePlaybackSignature (const SongDocument& document) const;
    /** The binding's base value, override, stream and the clip and song envelopes that drive it.
        The song lanes' alias-resolved addresses may be passed in, in lane order, when known. */
    ParameterRuntimePlan::Entry buildPlanEntry (const std::shared_ptr<ParameterBinding>& binding, const SongDocument& document,
                                                const std::vector<ParameterAddress>* resolvedSongLanes = nullptr);
    /** Whether the record's plug-in still returns this very parameter for its id. */
    static bool ownsParameter (const NativeParameter& record);

    // Native curves ---------------------------------------------------------------------------------

    /** One engine curve to write: the record, the entry that drives it, and what is worked out
        for it off the message thread (its signature and points). */
    struct NativeCurveWrite
    {
        NativeParameter* record = nullptr;
        ParameterRuntimePlan::Entry entry;
        bool inBeats = false;
        juce::MemoryBlock signature;
        bool unchanged = false;
        std::vector<engine::AutomationCurve::Point> points;
    };

    /** Backs each parameter up once (in the record and the plug-in's state) and writes its entry's
        automation into its engine curve; nothing for a curve whose signature is unchanged. The
        signatures and points are worked out on up to `mostCurveWorkers` threads at once (the
        message thread among them, which waits for the rest); the curves are written on the
        message thread, in order. */
    void writeNativeCurves (std::vector<NativeCurveWrite>& writes, const SongDocument& document);
    /** The threads writeNativeCurves uses at most: a play start must not take the whole machine. */
    static constexpr int mostCurveWorkers = 4;
    /** Puts the backed-up curve and value back (when the plug-in still owns the parameter) and removes the backup. */
    void restoreNativeParameter (NativeParameter& record);
    /** Repairs the automation-read switch, curves and values that an interrupted playback left in the edit. */
    void recoverStaleBackups();

    /** The seed of a document's modulation render: the project's when not 0, else a hash of the document id. */
    static std::uint64_t seedFor (const SongDocument& document, std::uint64_t projectSeed) noexcept;

    /** How long shutdown waits for a running preparation before leaving it to finish alone. */
    static constexpr int shutdownWaitMs = 1000;

    // State --------------------------------------------------------------------------------------

    const std::shared_ptr<SongBridgeProject> project;
    SongParameterRegistry& registry;
    const std::weak_ptr<void> aliveToken;
    std::vector<NativeParameter> nativeParameters;
    /** Address key to the engine tracks whose song automation plug-in applies the control. */
    std::map<juce::String, std::vector<engine::AudioTrack::Ptr>> automationTracks;
    std::vector<juce::ReferenceCountedObjectPtr<SongAutomationPlugin>> automationPlugins;
    std::vector<std::shared_ptr<const ParameterRuntimePlan>> installedPlans;
    juce::ReferenceCountedObjectPtr<MasteringChainPlugin> masteringChain;

    std::map<juce::String, std::shared_ptr<RuntimeParameterOverride>> overrides;
    /** The overrides suspendLiveOverrides took away: the control and its plain value. */
    std::vector<std::pair<ParameterAddress, float>> suspendedOverrides;
    DeterministicControlStreams controlStreams;
    juce::ValueTree lastModulationSnapshot, lastModulationLanes;
    double lastContentEndBeat = -1.0;
    double lastTempo = -1.0;
    std::uint64_t lastSeed = 0;
    bool automationReadBeforePlayback = false;
    bool automationReadSaved = false;
    std::unique_ptr<juce::ThreadPool> preparationPool;
    std::shared_ptr<std::atomic<bool>> cancelFlag = std::make_shared<std::atomic<bool>> (false);
    /** Owned only here; preparation jobs hold it weakly, so their late results find it gone. */
    std::shared_ptr<int> jobToken = std::make_shared<int> (0);
    std::int64_t generation = 0;
    bool preparing = false;
    juce::String preparationError;
    juce::MemoryBlock appliedSignature;
    /** The curve points writeNativeCurves found for song segment shapes, kept for the next curves:
        one table per worker, so that no worker waits for another's. */
    std::vector<std::shared_ptr<NativeCurveShapes>> nativeCurveShapes;

    /** Called after an accepted preparation result; the bridge forwards it to onPreparationFinished. */
    std::function<void()> notifyPreparationFinished;
    /** The render the preparation runs on its worker thread. */
    PreparationRender render;

private:
    bool projectAlive() const noexcept { return ! aliveToken.expired(); }
    void installPreparationResult (std::int64_t jobGeneration, juce::String error, DeterministicControlStreams streams);

    JUCE_DECLARE_NON_COPYABLE (Impl)
};

/** A descriptor with the registry's defaults, the address, label, group, scope, a linear range
    (non-finite bounds read as 0..1, reversed bounds are swapped) and the default value. */
ParameterDescriptor makeBridgeDescriptor (const ParameterAddress& address, const juce::String& label,
                                          const juce::String& group, ParameterScope scope, float minimum,
                                          float maximum, float defaultValue);

/** An envelope list as the signatures write it: count, then per envelope its flag, range and points. */
void writeEnvelopeList (juce::MemoryOutputStream& out, const std::vector<AutomationEnvelope>& envelopes);

/** Sets a curve's bypass flag (its tree property and cached value) when it differs or the property is missing. */
void setCurveBypass (engine::AutomationCurve& curve, bool bypassed);

} // namespace orvel::song
