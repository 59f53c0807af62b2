#pragma once

// The private state of a native audio render job, shared by its preparation and render
// (SongNativeAudioJob.cpp), its isolated Waveform render (SongNativeAudioJobWaveform.cpp) and
// its modulation and automation (SongNativeAudioJobModulation.cpp).

#include "composition/modulation/ModulationMatrix.h"
#include "composition/modulation/ModTarget.h"
#include "engine/model/AutomatableParameter.h"
#include "engine/plugins/Plugin.h"
#include "song/automation/DetachedModulationAutomation.h"
#include "song/playback/SongNativeAudioJob.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <map>
#include <memory>
#include <vector>

namespace orvel
{
class CompositionNode;
class GranularPlugin;
}

namespace orvel::engine
{
class Edit;
class RenderTask;
class ScopedRenderStatus;
}

namespace orvel::song
{

struct SongNativeAudioJob::State
{
    explicit State (engine::Engine& e) : engine (e) {}
    ~State();

    engine::Engine& engine;
    SongRecipe recipe;
    CompileOptions options;
    double sampleRate = 48000.0;
    juce::int64 totalSamples = 0;
    juce::File finalFile, partialFile, sourceFile, scratchFolder;
    juce::String errorMessage;
    CompileStatus status = CompileStatus::failed;
    std::unique_ptr<engine::Edit> edit;
    std::unique_ptr<engine::ScopedRenderStatus> renderState;
    std::unique_ptr<CompositionNode> endpoint;
    engine::Plugin::Ptr plugin;
    juce::WavAudioFormat wavFormat;
    std::unique_ptr<engine::RenderTask> waveformTask;
    ModulationMatrix modulation;
    std::unique_ptr<DetachedModulationAutomation> detachedAutomation;
    std::map<juce::String, std::shared_ptr<ModTarget>> parameterTargets;
    std::map<juce::String, float> parameterBase;
    std::map<juce::String, engine::AutomatableParameter::Ptr> pluginParameters;
    std::map<juce::String, float> pluginBase;
    juce::int64 latencySamples = 0;
    bool hostedInstrument = false;
    bool pluginInitialised = false;
    bool endpointHasInput = false;
    std::atomic<bool> renderStarted { false };

    /** The Granular player, when the endpoint is one. */
    GranularPlugin* granularPlayer = nullptr;

    /** Records the first failure; always returns false so that a step can end with it. */
    bool fail (CompileStatus newStatus, const juce::String& message);

    // Preparation steps
    void prepareSteps (const juce::ValueTree& snapshotOut);
    bool prepareEndpoint (const juce::ValueTree& snapshot);
    bool preparePlugin (const juce::ValueTree& snapshot);
    bool prepareSlicer (const juce::String& presetWaveId);
    bool prepareGranular (const juce::String& presetWaveId);
    bool prepareWaveform (const juce::String& presetWaveId, const juce::ValueTree& snapshot);
    /** The isolated Waveform render: the lanes as wave clips and the render task. */
    bool setUpWaveformRender();
    /** The private matrix of the modulation that reaches the endpoint, and the targets. */
    bool buildModulation();

    // The render loop's automation and modulation of one block.
    struct LaneSet
    {
        std::vector<const SongAutomationLane*> recipeLanes, songLanes;
    };
    /** Matches the lanes to the endpoint's and the plug-in's parameters once per render. */
    void indexAutomation();
    void applyAutomationAndModulation (double beat, int numFrames);
    float currentGain() const;

    std::map<juce::String, LaneSet> parameterLanes, pluginLanes;

    void deleteTemporaryFiles() const;
};

} // namespace orvel::song
