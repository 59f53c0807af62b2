#pragma once

#include "core/seams/ProjectTreeSection.h"
#include "core/seams/EnvelopeTrigger.h"
#include "core/seams/LiveModulationInput.h"
#include "core/seams/ModulationHost.h"
#include "core/seams/ModulationSourceHost.h"
#include "engine/model/AutomatableParameter.h"
#include "engine/plugins/Plugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvel
{

class AutomationSource;
class CompositionNode;
class Granular;
class GranularPlugin;
class ModTarget;
class ModulationMatrix;
class NodeParameter;
class OrvelProject;
class PluginNode;
class Slicer;
class SlicerPlugin;
class Waveform;

/** The project's own modulation matrix behind the seams the rest of the project calls: the clock
    hooks' modulation steps, envelope triggers from note delivery, the matrix's child of the project
    tree, the transport bar's sources and live MIDI and OSC input; and the writes of each step's
    results into node parameters, engine and hosted plug-in parameters, the granular and slicer
    players, and the volume stages of the tracks that play Plugin nodes and Waveform lanes.

    Plug-in parameters and track volumes keep the value the user set: each step (the clock's, which
    drives live and offline renders alike) writes the modulation as the parameter's offset, which
    the rendering thread adds at the next block and hands to a hosted plug-in, so an export hears
    every route at the render's own pace. A Plugin node's modulated gain and pan, and a Waveform's
    modulated gain, reach their tracks' volume stages that way.

    The results reach their objects through binding lists, each touched only with the graph lock
    held. Node parameter bindings are rebuilt by the next evaluation after the matrix's version
    moved (clock thread or message thread). The lists that reach into the edit (plug-in parameters,
    and the players and volume stages found on tracks) are rebuilt on the message thread only,
    where the edit's tracks and a hosted plug-in's parameter list change
    (refreshPluginParamBindings); until then the steps use the lists they have. Removing nodes,
    tracks or the edit drops every list first (forgetBindings). */
class ProjectModulationGlue final : public ModulationHost,
                                    public EnvelopeTrigger,
                                    public ProjectTreeSection,
                                    public ModulationSourceHost,
                                    public LiveModulationInput
{
public:
    ProjectModulationGlue (OrvelProject& owner, ModulationMatrix& matrixToUse) : project (owner), matrix (matrixToUse) {}

    // ModulationHost
    void syncNodeParamTargetBases() override;
    void syncSourceParamTargets() override;
    void setTempoTargetBase (double bpm) override;
    void processAutomationSources (double beat, double tempo) override;
    void process (double elapsedSeconds, double beat, double tempo) override;
    void applyNodeParamModulation() override;
    void applyGranularModulation() override;
    void applyPluginParamModulation() override;
    void clearPluginParamModulation() override;
    void refreshPluginParamBindings() override;
    void applyMixModulation() override;
    bool isTempoDriven() const override;
    double getTempoTargetValue() const override;
    void syncToTransport (double beat, double tempo) override;
    void resetAutomationSources() override;
    void stopAutomationRecording() override;

    // EnvelopeTrigger
    void triggerEnvelopes (const juce::String& nodeIdText, bool noteOn) override;

    // ProjectTreeSection
    juce::ValueTree toValueTree() const override;
    void fromValueTree (const juce::ValueTree& tree) override;

    // ModulationSourceHost
    int getNumAutomationSources() const override;
    bool isAutomationSourceRecording (int index) const override;
    void startAutomationRecording (int index) override;
    void stopAutomationRecording (int index) override;
    juce::String finishFullAutomationTake (int index) override;
    juce::String addTempoDriftSource (int kind) override;

    // LiveModulationInput: live MIDI and OSC reach the matrix's MIDI and OSC sources
    void processLiveNote (int note, bool isNoteOn, float velocity) override;
    void processLiveController (int number, int value, int channel) override;
    void processLivePitchWheel (int value, int channel) override;
    void processLiveChannelPressure (int value, int channel) override;
    void processOscValue (const juce::String& address, float value) override;

    /** The player bindings are rebuilt at the next evaluation (any thread). */
    void markGranularBindingsDirty() noexcept { granularBindingsDirty.store (true); }
    /** Drops every binding, releasing its references here (message thread, graph lock held):
        before nodes, tracks or the edit go. */
    void forgetBindings();
    /** Takes every plug-in's modulation off and lets go of the plug-ins (message thread): before
        the edit goes. */
    void releaseModulatedPlugins();

    /** How many objects the lists bind now (for tests and diagnostics; graph lock held). */
    int getNumNodeParamBindings() const noexcept { return (int) nodeParamBindings.size(); }
    int getNumPluginParamBindings() const noexcept { return (int) pluginParamBindings.size(); }
    int getNumGranularBindings() const noexcept { return (int) granularBindings.size(); }
    int getNumSlicerBindings() const noexcept { return (int) slicerBindings.size(); }
    /** Volume stages bound: one per Plugin node on a track of its own, one per Waveform lane track. */
    int getNumMixStageBindings() const noexcept { return (int) (pluginNodeStages.size() + waveformLaneStages.size()); }
    /** The matrix version the node parameter bindings were built for, -1 while stale. */
    std::int32_t getModulationCacheVersion() const noexcept { return modulationCacheVersion; }
    /** The matrix version the plug-in parameter bindings were built for, -1 while stale. */
    std::int32_t getPluginCacheVersion() const noexcept { return pluginCacheVersion.load(); }

private:
    struct NodeParamBinding
    {
        CompositionNode* node = nullptr;
        NodeParameter* parameter = nullptr;   // the node's parameters never move
        std::shared_ptr<ModTarget> target;
    };

    struct PluginParamBinding
    {
        CompositionNode* node = nullptr;
        engine::Plugin::Ptr plugin;
        engine::AutomatableParameter::Ptr parameter;
        juce::String parameterId;
        std::shared_ptr<ModTarget> target;
    };

    struct GranularBinding
    {
        Granular* node = nullptr;
        GranularPlugin* plugin = nullptr;
        NodeParameter* position = nullptr;
        NodeParameter* grainSize = nullptr;
        NodeParameter* density = nullptr;
        NodeParameter* scatter = nullptr;
        NodeParameter* pitch = nullptr;
        NodeParameter* panSpread = nullptr;
        NodeParameter* reverseProb = nullptr;
        NodeParameter* gain = nullptr;
    };

    struct SlicerBinding
    {
        Slicer* node = nullptr;
        SlicerPlugin* plugin = nullptr;
        NodeParameter* gain = nullptr;
    };

    /** A Plugin node's gain and pan and the volume stage of the track it plays on. */
    struct PluginNodeStage
    {
        PluginNode* node = nullptr;
        const NodeParameter* gain = nullptr;
        const NodeParameter* pan = nullptr;
        engine::AudioTrack* track = nullptr;   // the node's track when bound
        juce::ReferenceCountedObjectPtr<engine::VolumeAndPanPlugin> stage;
    };

    /** A Waveform lane and the volume stage of its track. */
    struct WaveformLaneStage
    {
        Waveform* node = nullptr;
        int lane = 0;
        juce::ReferenceCountedObjectPtr<engine::VolumeAndPanPlugin> stage;
    };

    void rebuildModulatedParamCaches();
    /** Binds the volume stages of the Plugin nodes' and the Waveform lanes' tracks (message
        thread, graph lock held); a stage no longer bound loses its offsets. */
    void rebindMixStages (engine::Edit&);
    /** Whether a Plugin node was given another track since its stage was bound (message thread). */
    bool mixStagesMoved() const;
    void clearMixModulation();
    void rebuildPluginParamBindings();
    /** Whether a bound plug-in gave one of its parameters a new object (a hosted reload). */
    bool pluginParametersReplaced() const;
    /** Tells every plug-in which of its parameters the bindings modulate (message thread). */
    void publishModulatedParameters();
    /** The players and volume stages found on the edit's tracks, bound again (message thread). */
    void rebuildTrackBindings();

    /** The automation source at an index among the automation sources, or null. Structural
        changes happen on the message thread only, so the pointer stays valid while it is used. */
    AutomationSource* findAutomationSource (int index) const;

    OrvelProject& project;
    ModulationMatrix& matrix;

    std::int32_t modulationCacheVersion = -1;
    std::vector<NodeParamBinding> nodeParamBindings;
    std::vector<PluginParamBinding> pluginParamBindings;
    std::atomic<std::int32_t> pluginCacheVersion { -1 };
    std::atomic<bool> hasPluginParamBindings { false };
    // The plug-ins told which of their parameters are modulated, kept until they have settled.
    std::vector<engine::Plugin::Ptr> modulatedPlugins;

    std::vector<GranularBinding> granularBindings;
    std::vector<SlicerBinding> slicerBindings;
    std::vector<PluginNodeStage> pluginNodeStages;
    std::vector<WaveformLaneStage> waveformLaneStages;
    // The stages given offsets, kept past forgetBindings until a rebind has cleared them.
    std::vector<juce::ReferenceCountedObjectPtr<engine::VolumeAndPanPlugin>> offsetStages;
    std::atomic<bool> granularBindingsDirty { true };
};

} // namespace orvel
