#pragma once

#include "engine/plugins/Plugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <limits>
#include <memory>

namespace orvel::engine
{

class ExternalPlugin;

/** One hosted parameter: id = the hosted parameter's ID (or its index as text), range 0..1.
    Setting it forwards to the instance (setValueNotifyingHost); the value is cached from the
    hosted parameter's own notifications, so reading never calls into the plug-in. While it is
    modulated, the rendering thread hands the modulated value to the instance at each block
    start; the set value stays the cached one. What the instance's own window does to it (a
    change gesture, a value moved) is told to its plug-in. */
class ExternalAutomatableParameter : public AutomatableParameter,
                                     private juce::AudioProcessorParameter::Listener
{
public:
    ExternalAutomatableParameter (ExternalPlugin& owner, juce::AudioProcessorParameter&, int index);
    ~ExternalAutomatableParameter() override;

    int getParameterIndex() const noexcept { return parameterIndex; }
    /** Sets the value and passes it to the hosted parameter. */
    void setHostedValue (float normalised);
    /** Takes a saved value over what the restored chunk gave: the explicit value and the hosted
        parameter's, without an undo step or a property write. */
    void restoreSavedValue (float normalised);

    /** After the instance was rebuilt from its own state (message thread): takes the set value
        back and hands the instance the value playback uses, without reading that back as set. */
    void restoreAfterRebuild (float setValue);
    /** Hands the modulated value to the hosted parameter when it moved (rendering thread). */
    void applyModulationForBlock() noexcept override;
    bool isModulationSettled() const noexcept override;

protected:
    void explicitValueSet (float) override;
    void automationValueApplied (float) noexcept override;

private:
    void parameterValueChanged (int, float) override;
    void parameterGestureChanged (int, bool starting) override;
    void handOn (float value) noexcept;

    ExternalPlugin& plugin;
    juce::AudioProcessorParameter& hosted;
    const int parameterIndex;
    // The value last handed to the hosted parameter by the rendering thread, NaN before.
    std::atomic<float> handedOnValue { std::numeric_limits<float>::quiet_NaN() };
    std::atomic<bool> forwardingValue { false };
};

/** "vst": a hosted plug-in of any format the plug-in manager knows (VST3, LV2, and the CLAP
    format once added). Its state keeps the description ("PLUGINDESCRIPTION" child) and the
    instance's saved chunk ("state", Base64); an LV2 plug-in's parameters' values go beside it
    ("parameterValues"), which a restore puts back over the chunk's.

    An instance is only ever created from an entry of the user's known-plug-in list, looked up
    by identifier string, then by name and unique id: a path or identifier taken from a
    document alone is never loaded. Creation is asynchronous; until it completes (or when it
    fails) the plug-in passes audio and MIDI through, reports a load-error text and keeps its
    saved state untouched. In an edit made for rendering the instance is created at once. */
class ExternalPlugin : public Plugin,
                       private juce::AudioProcessorListener
{
public:
    static constexpr const char* xmlTypeName = "vst";

    explicit ExternalPlugin (const PluginCreationInfo&);
    ~ExternalPlugin() override;

    juce::String getName() const override;
    juce::String getPluginType() override { return xmlTypeName; }

    juce::PluginDescription getPluginDescription() const;
    /** The identifier of the description in use. */
    juce::String getIdentifierString() const { return getPluginDescription().createIdentifierString(); }
    bool isSynth() override { return getPluginDescription().isInstrument; }
    bool takesMidiInput() override;
    bool producesMidi() override;
    bool producesAudioWhenNoAudioInput() override { return isSynth(); }
    bool needsConstantBufferSize() override { return true; }
    double getLatencySeconds() override;
    int getNumInputChannels() override;
    int getNumOutputChannels() override;
    bool canSidechain() override;

    /** Null while loading, after a failure, or when the plug-in is not in the known list. */
    juce::AudioPluginInstance* getAudioPluginInstance() const noexcept { return instance.get(); }
    bool isInitialisingAsync() const noexcept { return loading; }
    juce::String getLoadError() const { return loadError; }

    /** Looks the plug-in up in the known list again and starts loading it (message thread). */
    void reloadFromKnownList();
    /** Whether the last look-up found no entry in the known list (no instance was tried). */
    bool isMissingFromKnownList() const noexcept { return missingFromKnownList; }

    void initialise (const PluginInitialisationInfo&) override;
    void initialiseWithoutStopping (const PluginInitialisationInfo&) override;
    void deinitialise() override;
    void applyToBuffer (const PluginRenderContext&) override;

    /** Writes the instance's chunk into "state" (nothing without an instance: the saved
        chunk stays as it was). */
    void flushPluginStateIfNeeded() override;
    void restorePluginStateFromValueTree (const juce::ValueTree&) override;
    /** Whether the state holds the instance's chunk and the values beside it as this plug-in's
        state (flushed) holds them: restoring it would change nothing. */
    bool holdsStateOf (const juce::ValueTree&) const;

    /** The instance's own editor (the generic one when it has none) in an editor component;
        none while the instance is missing. Throws what the instance's editor creation throws. */
    std::unique_ptr<EditorComponent> createEditor() override;

    /** What the instance's own window did, told by its parameters from any thread; only the
        message thread's count (an editor runs there; a plug-in's changes while it processes are
        not the user's), and none while the host puts a state into the instance. A gesture in
        which a value moved is one finished edit when the last held gesture ends; a value moved
        outside any gesture is an edit on its way. Both go to the plug-in manager's
        onInstanceWindowEdit. Lock-free and allocation-free on other threads. */
    void instanceGestureChanged (bool starting);
    void instanceValueMoved();

    /** Stores a description's fields as properties of a new plug-in's state. */
    static void writeDescription (juce::ValueTree& state, const juce::PluginDescription&);

    /** The known-list entry a stored description refers to, if any. */
    static std::unique_ptr<juce::PluginDescription> findInKnownList (const juce::KnownPluginList&,
                                                                     const juce::PluginDescription&);

private:
    class PlayHead;

    void instanceCreated (std::unique_ptr<juce::AudioPluginInstance>, const juce::String& error);
    void prepareInstance (const PluginInitialisationInfo&);
    void buildParameters();
    void applySavedParameterValues (const juce::ValueTree& source);
    /** Whether every parameter's value is saved beside the chunk (LV2, whose chunk holds only
        what the last processed block wrote into its ports). Other formats save beside it only
        the set values of parameters whose instance plays a modulated value. */
    bool keepsParameterValuesBesideChunk() const;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;

    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::atomic<juce::AudioPluginInstance*> liveInstance { nullptr };
    std::unique_ptr<PlayHead> playHead;
    juce::String loadError;
    bool missingFromKnownList = false;
    bool loading = false;
    bool prepared = false;
    PluginInitialisationInfo lastInfo;
    bool hasInfo = false;
    // The rate the live instance was prepared at, for the rendering thread: a later plan's
    // settings replace lastInfo on the message thread while the instance keeps rendering.
    std::atomic<double> liveSampleRate { 0.0 };

    // Rendering thread working memory, sized in prepareInstance.
    juce::AudioBuffer<float> scratch;
    juce::MidiBuffer midiScratch;
    std::atomic<int> scratchChannels { 0 };

    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    // Edits in the instance's own window (message thread only).
    const juce::Thread::ThreadID messageThread;
    bool puttingStateIn = false;
    int heldGestures = 0;
    bool movedInGesture = false;
};

} // namespace orvel::engine
