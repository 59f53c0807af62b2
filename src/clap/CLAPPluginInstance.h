#pragma once

#include "clap/ClapAbi.h"
#include "clap/EventList.h"
#include "clap/ReducingParamQueue.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

namespace juce
{

/** One hosted CLAP plug-in as a framework plug-in instance. It gives the plug-in the host
    structure and answers its extension queries, drives its life cycle (init, activate and start,
    stop and deactivate, destroy), maps its audio ports onto buses, processes blocks (split to the
    prepared size) with events built from the block's MIDI and queued parameter values, and carries
    the plug-in's requests (restart, main-thread callback, flush, parameter rescan) to the message
    thread through a 50 ms timer.

    Parameters reach the framework normalised to 0..1 over each parameter's range (the plug-in
    sees its own plain values), so automation, the generic editor and modulation, which all write
    0..1, set the full range. */
class CLAPPluginEditor;

class CLAPPluginInstance : public AudioPluginInstance,
                           private Timer,
                           private AsyncUpdater
{
public:
    struct HostToPluginParamQueueValue
    {
        void* cookie = nullptr;
        double value = 0.0;
    };

    struct PluginToHostParamQueueValue
    {
        bool hasValue = false;
        bool hasGesture = false;
        bool isBegin = false;
        float value = 0.0f;
    };

    using HostToPluginQueue = clap::helpers::ReducingParamQueue<clap_id, HostToPluginParamQueueValue>;
    using PluginToHostQueue = clap::helpers::ReducingParamQueue<clap_id, PluginToHostParamQueueValue>;

    /** One CLAP parameter. Values are normalised over the info's range. On the message thread
        reading asks the plug-in; on any other thread it answers the value last seen. Setting on
        the message thread queues the value at once; from another thread the value waits in the
        parameter and the next timer tick queues it, so the queue keeps a single producer. */
    class CLAPParameter : public AudioPluginInstance::Parameter
    {
    public:
        CLAPParameter (const clap_param_info_t&, const clap_plugin_params_t*, const clap_plugin_t*,
                       CLAPPluginInstance& owner);

        const clap_param_info_t& getInfo() const noexcept { return info; }
        void setInfo (const clap_param_info_t& newInfo) noexcept { info = newInfo; }
        clap_id getClapId() const noexcept { return info.id; }

        float getValue() const override;
        void setValue (float newValue) override;
        float getDefaultValue() const override;
        String getName (int maximumStringLength) const override;
        String getLabel() const override { return {}; }
        int getNumSteps() const override;
        bool isDiscrete() const override { return (info.flags & CLAP_PARAM_IS_STEPPED) != 0; }
        String getText (float normalisedValue, int maximumStringLength) const override;
        float getValueForText (const String& text) const override;
        bool isAutomatable() const override { return (info.flags & CLAP_PARAM_IS_AUTOMATABLE) != 0; }
        StringArray getAllValueStrings() const override { return {}; }
        String getParameterID() const override { return String ((uint32) info.id); }

        double toPlain (float normalised) const noexcept;
        float toNormalised (double plain) const noexcept;

        /** Message thread: a value the plug-in reported; updates the cache. */
        void rememberPlainValue (double plain) noexcept { cachedNormalised.store (toNormalised (plain)); }
        /** Message thread: queues a value set from another thread, when one waits. */
        void queueValueSetElsewhere();

    private:
        void queuePlain (double plain);

        clap_param_info_t info;
        const clap_plugin_params_t* paramsExt;
        const clap_plugin_t* plugin;
        CLAPPluginInstance& owner;
        std::function<void (clap_id, void*, double)> setter;
        mutable std::atomic<float> cachedNormalised { 0.0f };
        std::atomic<double> valueSetElsewhere { 0.0 };
        std::atomic<bool> hasValueSetElsewhere { false };
    };

    CLAPPluginInstance (const clap_plugin_factory_t*, const char* pluginId, const File& bundleFile);
    ~CLAPPluginInstance() override;

    /** Completes the set-up on the message thread; false when the plug-in is missing or its init fails. */
    bool initialise();

    // AudioProcessor
    const String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (AudioBuffer<float>&, MidiBuffer&) override;
    void processBlock (AudioBuffer<double>&, MidiBuffer&) override;
    bool canAddBus (bool) const override { return false; }
    bool canRemoveBus (bool) const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return acceptsMidiInput; }
    bool producesMidi() const override { return false; }
    AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    void refreshParameterList() override;
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const String getProgramName (int) override { return {}; }
    void changeProgramName (int, const String&) override {}
    void getStateInformation (MemoryBlock&) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout&) const override;
    void fillInPluginDescription (PluginDescription&) const override;

    /** The plug-in, null when creation failed. */
    const clap_plugin_t* getClapPlugin() const noexcept { return plugin; }
    bool isActive() const noexcept { return active.load(); }
    /** The prepared maximum chunk length (0 before prepareToPlay or without channels). */
    int getPreparedBlockSize() const noexcept { return scratchA.getNumSamples(); }
    /** The plug-in's GUI extension, or null. */
    const clap_plugin_gui_t* getClapGui() const noexcept { return static_cast<const clap_plugin_gui_t*> (guiExt); }
    /** The open CLAP editor (message thread); the editor registers and unregisters itself. */
    CLAPPluginEditor* getCurrentClapEditor() const noexcept { return clapEditor; }
    void setCurrentClapEditor (CLAPPluginEditor*) noexcept;

    /** The plug-in's request_resize, from any thread: true when a CLAP editor is open, and the
        editor takes the size on the message thread. The editor is looked up there, inside the
        delivered call, never on the calling thread; requests arriving before one is delivered
        are merged, the last size winning. */
    bool clapGui_requestResize (uint32_t width, uint32_t height) noexcept;

    /** The parameter object in use for a CLAP id, or null. */
    CLAPParameter* getParameterForId (clap_id) const;

    /** The timer's work, callable directly (tests step it without waiting 50 ms). */
    void runTimerSteps() { timerCallback(); }

    /** Parameters read from a plug-in at most. */
    static constexpr int maxParameters = 4096;
    /** A saved state is cut off here: a plug-in that writes without end stops. */
    static constexpr uint64_t maxStateBytes = (uint64_t) 64 * 1024 * 1024;

private:
    friend class CLAPParameter;

    static BusesProperties makeBusesProperties();
    void timerCallback() override;
    void handleAsyncUpdate() override;
    void readAudioPorts();
    void applyBusLayout();
    bool computeAcceptsMidi() const;
    void processPluginBlock (AudioBuffer<float>&, const MidiBuffer&);
    void generatePluginInputEvents();
    void generateMidiInputEvents (const MidiBuffer&);
    void handlePluginOutputEvents();
    static void mergePluginToHost (PluginToHostParamQueueValue& waiting, const PluginToHostParamQueueValue& incoming) noexcept;
    const clap_event_transport_t* buildTransport();
    void drainPluginToHostQueue();
    void flushParameters();
    void restartPlugin();
    void lockBusy() noexcept;
    void unlockBusy() noexcept { busy.store (0, std::memory_order_release); }
    void stopAndDeactivate();
    void queueHostValue (clap_id, void* cookie, double plain);
    void reserveForParameters();

    static CLAPPluginInstance* fromHost (const clap_host_t*) noexcept;
    static const void* clapHostGetExtension (const clap_host_t*, const char*);
    static void clapHostRequestRestart (const clap_host_t*);
    static void clapHostRequestProcess (const clap_host_t*);
    static void clapHostRequestCallback (const clap_host_t*);
    static void clapHostLog (const clap_host_t*, clap_log_severity, const char*);
    static void clapHostParamsRescan (const clap_host_t*, uint32_t);
    static void clapHostParamsClear (const clap_host_t*, clap_id, uint32_t);
    static void clapHostParamsRequestFlush (const clap_host_t*);
    static void clapHostStateMarkDirty (const clap_host_t*);
    static void clapHostLatencyChanged (const clap_host_t*);
    static uint32_t clapHostNotePortsDialects (const clap_host_t*);
    static void clapHostNotePortsRescan (const clap_host_t*, uint32_t);
    static void clapHostGuiResizeHintsChanged (const clap_host_t*);
    static bool clapHostGuiRequestResize (const clap_host_t*, uint32_t, uint32_t);
    static bool clapHostGuiRequestShow (const clap_host_t*);
    static bool clapHostGuiRequestHide (const clap_host_t*);
    static void clapHostGuiClosed (const clap_host_t*, bool);
    static bool clapHostRegisterTimer (const clap_host_t*, uint32_t, clap_id*);
    static bool clapHostUnregisterTimer (const clap_host_t*, clap_id);
    static bool clapHostRegisterFd (const clap_host_t*, int, clap_posix_fd_flags_t);
    static bool clapHostModifyFd (const clap_host_t*, int, clap_posix_fd_flags_t);
    static bool clapHostUnregisterFd (const clap_host_t*, int);

    HostToPluginQueue hostToPluginQueue;
    PluginToHostQueue pluginToHostQueue;
    clap_host_t host {};
    const clap_plugin_t* plugin = nullptr;

    const clap_plugin_params_t* paramsExt = nullptr;
    const clap_plugin_audio_ports_t* audioPortsExt = nullptr;
    const clap_plugin_note_ports_t* notePortsExt = nullptr;
    const void* guiExt = nullptr;
    const clap_plugin_state_t* stateExt = nullptr;
    const clap_plugin_latency_t* latencyExt = nullptr;

    std::atomic<bool> active { false };
    std::atomic<int32_t> busy { 0 };
    bool acceptsMidiInput = false;
    int inputChannelTotal = 2, outputChannelTotal = 2;
    std::vector<int> inputPortChannels, outputPortChannels;
    std::vector<bool> outputInPlace;

    std::vector<clap_audio_buffer_t> inputBuffers, outputBuffers;
    std::vector<float*> inputChannelPointers, outputChannelPointers;
    AudioBuffer<float> scratchA, scratchB;
    MidiBuffer chunkMidi;
    clap_event_transport_t transport {};

    int latencySamples = 0;
    clap::helpers::EventList inputEvents, outputEvents;
    String bundlePath;
    String pluginIdText;

    std::atomic<bool> callbackRequested { false }, restartRequested { false }, flushRequested { false },
        rescanPending { false }, valuesSetElsewhere { false };
    std::atomic<uint32_t> accumulatedRescanFlags { 0 };

    std::map<clap_id, CLAPParameter*> parameterMap;
    int32_t pendingScanFlags = -1;

    class PluginTimer;
    std::map<clap_id, std::unique_ptr<PluginTimer>> pluginTimers;
    clap_id nextTimerId = 1;
    std::vector<int> registeredFds;

    CLAPPluginEditor* clapEditor = nullptr;
    std::atomic<bool> clapEditorOpen { false };
    std::atomic<uint64_t> pendingResize { 0 }; // width << 32 | height, 0 when none waits

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CLAPPluginInstance)
};

} // namespace juce
