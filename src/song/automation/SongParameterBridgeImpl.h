#pragma once

#include "engine/model/AudioTrack.h"
#include "engine/model/AutomatableParameter.h"
#include "engine/plugins/Plugin.h"
#include "song/automation/ParameterRuntimePlan.h"
#include "song/automation/SongAutomationPlugin.h"
#include "song/automation/SongParameterBridge.h"
#include "song/automation/SongParameterRegistry.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace orvel
{
class MasteringChainPlugin;
class MixerNode;
} // namespace orvel

namespace orvel::song
{

/** The song parameter bridge's state and its registration steps. */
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
        the project is gone. */
    SongAutomationPlugin* installPlan (engine::AudioTrack& track, std::shared_ptr<const ParameterRuntimePlan> plan,
                                       bool enabled);
    /** Switches every song automation plug-in off, writes the installed plans' base values back,
        forgets the plans and gives the mastering chain back its own settings. */
    void uninstall();
    /** Frees the plans no audio block reads any more, on every song automation plug-in. */
    void collectRetiredPlans();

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

private:
    bool projectAlive() const noexcept { return ! aliveToken.expired(); }

    JUCE_DECLARE_NON_COPYABLE (Impl)
};

/** A descriptor with the registry's defaults, the address, label, group, scope, a linear range
    (non-finite bounds read as 0..1, reversed bounds are swapped) and the default value. */
ParameterDescriptor makeBridgeDescriptor (const ParameterAddress& address, const juce::String& label,
                                          const juce::String& group, ParameterScope scope, float minimum,
                                          float maximum, float defaultValue);

} // namespace orvel::song
