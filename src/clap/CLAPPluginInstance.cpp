/*
 * Runs one CLAP plug-in as a JUCE plug-in instance: the constructor creates it, initialise()
 * starts it and reads its ports and parameters, prepareToPlay() activates it and processBlock()
 * feeds it audio and events. Parameter changes cross between the message and audio threads through
 * hostToPluginQueue and pluginToHostQueue. Several host callbacks only set atomic flags, which
 * timerCallback() acts on later. The busy flag keeps activation and buffer resizing apart from a
 * running block: lockBusy() waits for it, while the audio side skips the block.
 */
#include "clap/CLAPPluginInstance.h"

#include "clap/CLAPPluginEditor.h"
#include "clap/DescriptionFactory.h"

#include <cmath>
#include <cstring>
#include <poll.h>
#include <set>

namespace juce
{

using juce_clap_helpers::DescriptionFactory;

//==============================================================================
// Plug-in timers of the timer-support extension, run on the message thread.
class CLAPPluginInstance::PluginTimer : public Timer
{
public:
    PluginTimer (CLAPPluginInstance& o, clap_id timerId) : owner (o), id (timerId) {}
    // The pluginTimers map owns these objects, so erasing an entry stops its timer. The instance
    // clears that map before it destroys the plug-in, so no tick can reach a plug-in that is gone.
    ~PluginTimer() override { stopTimer(); }

    void timerCallback() override
    {
        if (owner.plugin == nullptr || owner.plugin->get_extension == nullptr)
            return;
        // Looked up on each tick, because initialise() does not fetch this extension.
        auto* ext = static_cast<const clap_plugin_timer_support_t*> (owner.plugin->get_extension (owner.plugin, CLAP_EXT_TIMER_SUPPORT));
        if (ext != nullptr && ext->on_timer != nullptr)
            ext->on_timer (owner.plugin, id);
    }

private:
    CLAPPluginInstance& owner;
    const clap_id id;
};

//==============================================================================
CLAPPluginInstance::CLAPParameter::CLAPParameter (const clap_param_info_t& i, const clap_plugin_params_t* ext,
                                                  const clap_plugin_t* p, CLAPPluginInstance& o)
    : info (i), paramsExt (ext), plugin (p), owner (o)
{
    auto* queueOwner = &owner;
    // Values leave the parameter through this one function, which puts them in the owner's queue.
    // It holds the owner as a plain pointer, so the parameter must not outlive the instance.
    setter = [queueOwner] (clap_id paramId, void* cookie, double value) { queueOwner->queueHostValue (paramId, cookie, value); };
    // Threads other than the message thread read this cache, so it starts at the default instead
    // of being empty until the first real read.
    cachedNormalised.store (toNormalised (info.default_value));
}

// Maps 0..1 onto the plug-in's own range and rounds discrete parameters to a whole number. With a
// range of 0 to 4, a normalised 0.6 gives 2.4, which a discrete parameter turns into 2. The last
// clamp matters when the bounds are not whole numbers, since rounding could then step outside
// them.
double CLAPPluginInstance::CLAPParameter::toPlain (float normalised) const noexcept
{
    const auto range = info.max_value - info.min_value;
    // Written as a negation so that a NaN range also ends here, along with empty and reversed
    // ranges.
    if (! (range > 0.0))
        return info.min_value;
    auto plain = info.min_value + jlimit (0.0, 1.0, (double) normalised) * range;
    if (isDiscrete())
        plain = std::round (plain);
    return jlimit (info.min_value, info.max_value, plain);
}

// The inverse of toPlain(): 2 in a range of 0 to 4 gives 0.5. Values outside the range go to the
// nearest end; a value that is not finite, or a range that is not positive, gives 0.
float CLAPPluginInstance::CLAPParameter::toNormalised (double plain) const noexcept
{
    const auto range = info.max_value - info.min_value;
    if (! (range > 0.0) || ! std::isfinite (plain))
        return 0.0f;
    return (float) jlimit (0.0, 1.0, (plain - info.min_value) / range);
}

float CLAPPluginInstance::CLAPParameter::getValue() const
{
    // CLAP allows get_value on the main thread only, so other threads get the last value stored by
    // a read or by setValue().
    if (! MessageManager::existsAndIsCurrentThread())
        return cachedNormalised.load();

    if (paramsExt == nullptr || paramsExt->get_value == nullptr)
        return toNormalised (info.default_value);

    double plain = 0.0;
    if (! paramsExt->get_value (plugin, info.id, &plain))
        plain = info.min_value;
    const auto normalised = toNormalised (plain);
    cachedNormalised.store (normalised);
    return normalised;
}

// The value is snapped first, and the cache holds the snapped result: for a discrete range of 0 to
// 4, setting 0.6 stores 0.5. On the message thread it is queued at once. Another thread leaves it
// in valueSetElsewhere for timerCallback() to queue, so the queue is filled from the message
// thread alone.
void CLAPPluginInstance::CLAPParameter::setValue (float newValue)
{
    const auto plain = toPlain (newValue);
    cachedNormalised.store (toNormalised (plain));

    if (MessageManager::existsAndIsCurrentThread())
    {
        queuePlain (plain);
        return;
    }

    // The order matters: the value goes in first, then this parameter's flag, then the owner's
    // flag. Whoever sees a flag through an acquiring exchange therefore also sees what was stored
    // before it. Several sets between two timer ticks leave just the last value.
    valueSetElsewhere.store (plain);
    hasValueSetElsewhere.store (true, std::memory_order_release);
    owner.valuesSetElsewhere.store (true, std::memory_order_release);
}

void CLAPPluginInstance::CLAPParameter::queueValueSetElsewhere()
{
    // The flag is cleared before the value is read. A set that lands in between is queued now or
    // raises the flag again for the next tick, so the newest value is not lost.
    if (hasValueSetElsewhere.exchange (false, std::memory_order_acq_rel))
        queuePlain (valueSetElsewhere.load());
}

void CLAPPluginInstance::CLAPParameter::queuePlain (double plain)
{
    setter (info.id, info.cookie, plain);
}

float CLAPPluginInstance::CLAPParameter::getDefaultValue() const
{
    return toNormalised (info.default_value);
}

String CLAPPluginInstance::CLAPParameter::getName (int) const
{
    return DescriptionFactory::readText (info.name, sizeof (info.name));
}

// A discrete range of 0 to 4 has 5 steps, both ends counted. A range too wide for an int, or
// narrower than 1, falls back to 100, as do continuous parameters.
int CLAPPluginInstance::CLAPParameter::getNumSteps() const
{
    if (isDiscrete())
    {
        const auto range = info.max_value - info.min_value;
        if (range >= 1.0 && range < (double) std::numeric_limits<int>::max())
            return (int) std::round (range) + 1;
    }
    return 100;
}

String CLAPPluginInstance::CLAPParameter::getText (float normalisedValue, int maximumStringLength) const
{
    if (paramsExt == nullptr || paramsExt->value_to_text == nullptr || maximumStringLength <= 0)
        return {};

    // One byte more than the plug-in is told about, zeroed, and ended by hand after the call, so
    // the text is terminated even when the plug-in fills its whole share.
    HeapBlock<char> buffer ((size_t) maximumStringLength + 1, true);
    if (! paramsExt->value_to_text (plugin, info.id, toPlain (normalisedValue), buffer.get(), (uint32_t) maximumStringLength))
        return {};
    buffer[maximumStringLength] = 0;
    return String::fromUTF8 (buffer.get());
}

// A text the plug-in cannot parse gives 0. Without a text_to_value call the answer is the current
// value, and without get_value either it is the default.
float CLAPPluginInstance::CLAPParameter::getValueForText (const String& text) const
{
    if (paramsExt != nullptr && paramsExt->text_to_value != nullptr)
    {
        double plain = 0.0;
        if (! paramsExt->text_to_value (plugin, info.id, text.toRawUTF8(), &plain))
            return 0.0f;
        return toNormalised (plain);
    }
    if (paramsExt != nullptr && paramsExt->get_value != nullptr)
        return getValue();
    return getDefaultValue();
}

//==============================================================================
AudioProcessor::BusesProperties CLAPPluginInstance::makeBusesProperties()
{
    // Declares sixteen buses each way, with only the first pair enabled. applyBusLayout() pads its
    // layout to the same sixteen, so the two numbers have to change together.
    auto props = BusesProperties()
                     .withInput ("Input", AudioChannelSet::stereo(), true)
                     .withOutput ("Output", AudioChannelSet::stereo(), true);
    for (int n = 2; n <= 16; ++n)
        props = props.withInput ("In " + String (n), AudioChannelSet::stereo(), false)
                    .withOutput ("Out " + String (n), AudioChannelSet::stereo(), false);
    return props;
}

// The host table is filled before create_plugin, because the plug-in receives its address and may
// call back through it straight away. It is a member, since the plug-in keeps using it for its
// whole life. A missing factory call leaves plugin null, and initialise() then returns false.
CLAPPluginInstance::CLAPPluginInstance (const clap_plugin_factory_t* factory, const char* pluginId, const File& bundleFile)
    : AudioPluginInstance (makeBusesProperties()),
      bundlePath (bundleFile.getFullPathName()),
      pluginIdText (DescriptionFactory::readText (pluginId))
{
    host.clap_version = CLAP_HOST_VERSION;
    host.host_data = this;
    host.name = "Orvel";
    host.vendor = "Fernhollow";
    host.url = "https://fernhollow.example/orvel";
    host.version = "0.6.4";
    host.get_extension = &CLAPPluginInstance::clapHostGetExtension;
    host.request_restart = &CLAPPluginInstance::clapHostRequestRestart;
    host.request_process = &CLAPPluginInstance::clapHostRequestProcess;
    host.request_callback = &CLAPPluginInstance::clapHostRequestCallback;

    // Room for the MIDI of one slice when processBlock() has to split a block, so that ordinary
    // traffic causes no allocation on the audio thread.
    chunkMidi.ensureSize (4096);
    // The audio thread produces into this queue: it never grows there (sized by each full scan).
    pluginToHostQueue.reserveKeys (0);
    pluginToHostQueue.setGrowable (false);

    if (factory != nullptr && factory->create_plugin != nullptr)
        plugin = factory->create_plugin (factory, &host, pluginIdText.toRawUTF8());
}

// The order is what keeps this sound: whatever can call into the plug-in (resize messages, the
// editor, timers, file descriptors) is removed first, then processing is stopped and deactivated,
// and only then is the plug-in destroyed. CLAP requires a plug-in to be deactivated before
// destroy.
CLAPPluginInstance::~CLAPPluginInstance()
{
    cancelPendingUpdate();
    // The framework deletes editors before their processor; should the instance go first, the
    // plug-in's GUI is torn down here, and the editor does not do it again.
    if (clapEditor != nullptr)
    {
        if (clapEditor->isGuiCreated())
        {
            // Told before the GUI is destroyed, so that the editor's own destructor finds nothing
            // left to hide or destroy.
            clapEditor->forgetGui();
            if (auto* gui = getClapGui(); gui != nullptr && plugin != nullptr)
            {
                if (gui->hide != nullptr)
                    gui->hide (plugin);
                if (gui->destroy != nullptr)
                    gui->destroy (plugin);
            }
        }
        setCurrentClapEditor (nullptr);
    }
    stopTimer();
    pluginTimers.clear();
    for (auto fd : registeredFds)
        LinuxEventLoop::unregisterFdCallback (fd);
    registeredFds.clear();

    if (active.load())
    {
        lockBusy();
        stopAndDeactivate();
        unlockBusy();
    }
    if (plugin != nullptr && plugin->destroy != nullptr)
        plugin->destroy (plugin);
    plugin = nullptr;
}

// Returns false when the plug-in does not exist or refuses init. Extensions are asked for only
// after init has succeeded, and the ports are read before the bus layout and the parameters that
// follow. The timer comes last, so its first tick finds all of this in place.
bool CLAPPluginInstance::initialise()
{
    if (auto* mm = MessageManager::getInstanceWithoutCreating(); mm != nullptr && ! mm->isThisTheMessageThread())
    {
        bool ok = false;
        struct InitialiseCall
        {
            CLAPPluginInstance* instance;
            bool* result;
        } call { this, &ok };
        // CLAP's init belongs to the main thread. The calling thread blocks here until the message
        // thread has run this same method, so the pointers into this stack frame stay valid.
        mm->callFunctionOnMessageThread (
            [] (void* context) -> void*
            {
                auto& c = *static_cast<InitialiseCall*> (context);
                *c.result = c.instance->initialise();
                return nullptr;
            },
            &call);
        return ok;
    }

    if (plugin == nullptr || plugin->init == nullptr || ! plugin->init (plugin))
        return false;

    auto ext = [this] (const char* id) -> const void*
    { return plugin->get_extension != nullptr ? plugin->get_extension (plugin, id) : nullptr; };
    paramsExt = static_cast<const clap_plugin_params_t*> (ext (CLAP_EXT_PARAMS));
    audioPortsExt = static_cast<const clap_plugin_audio_ports_t*> (ext (CLAP_EXT_AUDIO_PORTS));
    notePortsExt = static_cast<const clap_plugin_note_ports_t*> (ext (CLAP_EXT_NOTE_PORTS));
    guiExt = ext (CLAP_EXT_GUI);
    stateExt = static_cast<const clap_plugin_state_t*> (ext (CLAP_EXT_STATE));
    latencyExt = static_cast<const clap_plugin_latency_t*> (ext (CLAP_EXT_LATENCY));

    readAudioPorts();
    applyBusLayout();
    acceptsMidiInput = computeAcceptsMidi();

    refreshParameterList();
    // Twenty ticks a second, so a request that waits for timerCallback() is served after about 50
    // ms.
    startTimerHz (20);
    return true;
}

static String clapJoinChannelCounts (const std::vector<int>& counts)
{
    if (counts.empty())
        return "none";
    StringArray parts;
    for (auto c : counts)
        parts.add (String (c));
    return parts.joinIntoString ("+");
}

// Fills the per-port channel counts and their totals, the basis for the bus layout, the buffer
// sizes and the pointers built in processPluginBlock(). Output ports {2, 1} give a total of 3.
// When the extension is missing, the lists and totals stay as they were.
void CLAPPluginInstance::readAudioPorts()
{
    if (plugin == nullptr || audioPortsExt == nullptr || audioPortsExt->count == nullptr || audioPortsExt->get == nullptr)
        return;

    outputInPlace.clear();
    for (const bool isInput : { true, false })
    {
        auto& ports = isInput ? inputPortChannels : outputPortChannels;
        auto& total = isInput ? inputChannelTotal : outputChannelTotal;
        ports.clear();
        total = 0;

        const auto count = audioPortsExt->count (plugin, isInput);
        for (uint32_t i = 0; i < count; ++i)
        {
            clap_audio_port_info_t info {};
            if (! audioPortsExt->get (plugin, i, isInput, &info))
                break;
            const auto channels = (int) info.channel_count;
            // A port without channels is left out of every list, so the lists hold used ports
            // only, and their indices can differ from the plug-in's own port numbers.
            if (channels <= 0)
                continue;
            ports.push_back (channels);
            total += channels;
            // Kept in step with outputPortChannels, one entry per listed output port: true when
            // the plug-in names an input port that may share its memory.
            if (! isInput)
                outputInPlace.push_back (info.in_place_pair != CLAP_INVALID_ID);
        }
    }

    Logger::writeToLog ("CLAP audio ports: " + String ((int) inputPortChannels.size()) + " in ["
                        + clapJoinChannelCounts (inputPortChannels) + "] = " + String (inputChannelTotal) + "ch, "
                        + String ((int) outputPortChannels.size()) + " out [" + clapJoinChannelCounts (outputPortChannels)
                        + "] = " + String (outputChannelTotal) + "ch");
}

// Has to follow readAudioPorts(), because setBusesLayout() consults isBusesLayoutSupported(),
// which compares against the lists read there. Each port becomes one bus; without listed ports a
// single bus carries the total, or is disabled when the total is 0.
void CLAPPluginInstance::applyBusLayout()
{
    BusesLayout layout;
    for (const bool isInput : { true, false })
    {
        auto& ports = isInput ? inputPortChannels : outputPortChannels;
        const auto total = isInput ? inputChannelTotal : outputChannelTotal;
        auto& buses = isInput ? layout.inputBuses : layout.outputBuses;

        if (ports.empty())
            buses.add (total > 0 ? AudioChannelSet::canonicalChannelSet (total) : AudioChannelSet::disabled());
        else
            for (auto c : ports)
                buses.add (AudioChannelSet::canonicalChannelSet (c));
        // JUCE accepts a layout only if it has as many buses as were declared, so the unused ones
        // are added as disabled.
        while (buses.size() < 16)
            buses.add (AudioChannelSet::disabled());
    }

    const auto accepted = setBusesLayout (layout);
    Logger::writeToLog ("CLAP '" + getName() + "': declared " + String ((int) inputPortChannels.size()) + " in / "
                        + String ((int) outputPortChannels.size()) + " out [" + clapJoinChannelCounts (outputPortChannels)
                        + "], setBusesLayout=" + (accepted ? "ok" : "REJECTED") + ", instance now reports "
                        + String (getTotalNumOutputChannels()) + " out channels across " + String (getBusCount (false))
                        + " buses");
}

// A plug-in counts as taking MIDI when it has a note input port; failing that, its descriptor's
// features decide.
bool CLAPPluginInstance::computeAcceptsMidi() const
{
    if (notePortsExt != nullptr && notePortsExt->count != nullptr && notePortsExt->count (plugin, true) > 0)
        return true;
    if (plugin != nullptr && DescriptionFactory::isUsable (plugin->desc))
        return DescriptionFactory::hasFeature (*plugin->desc, "instrument") || DescriptionFactory::hasFeature (*plugin->desc, "note-effect");
    return false;
}

const String CLAPPluginInstance::getName() const
{
    if (plugin != nullptr && DescriptionFactory::isUsable (plugin->desc))
        return DescriptionFactory::readText (plugin->desc->name);
    return {};
}

void CLAPPluginInstance::fillInPluginDescription (PluginDescription& d) const
{
    if (plugin != nullptr && DescriptionFactory::isUsable (plugin->desc))
        DescriptionFactory::fillDescription (d, *plugin->desc, File (bundlePath), inputChannelTotal, outputChannelTotal);
}

// A plug-in whose GUI cannot be embedded gets JUCE's generic parameter list instead.
AudioProcessorEditor* CLAPPluginInstance::createEditor()
{
    if (CLAPPluginEditor::canEmbed (plugin, getClapGui()))
        return new CLAPPluginEditor (*this);
    return new GenericAudioProcessorEditor (*this);
}

// Called by the editor when it comes and goes. clapEditorOpen repeats the pointer's state as an
// atomic so that clapGui_requestResize() can test it without touching the editor. A request still
// waiting when the editor goes is wiped, so it cannot resize the next one.
void CLAPPluginInstance::setCurrentClapEditor (CLAPPluginEditor* editor) noexcept
{
    clapEditor = editor;
    clapEditorOpen.store (editor != nullptr);
    if (editor == nullptr)
        pendingResize.store (0);
}

bool CLAPPluginInstance::clapGui_requestResize (uint32_t width, uint32_t height) noexcept
{
    if (! clapEditorOpen.load())
        return false;
    // Both sides travel in one atomic, so a width is never paired with another request's height:
    // 640 x 480 is stored as 640 in the upper 32 bits and 480 in the lower. Capping at 0x7fffffff
    // keeps the later casts to int from turning negative.
    const auto packed = ((uint64_t) jmin<uint32_t> (width, 0x7fffffffu) << 32) | (uint64_t) jmin<uint32_t> (height, 0x7fffffffu);
    // A merged request: only the first of a burst posts a message.
    if (pendingResize.exchange (packed == 0 ? 1 : packed) == 0)
        triggerAsyncUpdate();
    return true;
}

void CLAPPluginInstance::handleAsyncUpdate()
{
    const auto packed = pendingResize.exchange (0);
    if (packed == 0 || clapEditor == nullptr)
        return; // the editor went meanwhile: the request is dropped
    const auto width = jlimit (CLAPPluginEditor::minimumWidth, CLAPPluginEditor::maximumSide, (int) (packed >> 32));
    const auto height = jlimit (CLAPPluginEditor::minimumHeight, CLAPPluginEditor::maximumSide, (int) (packed & 0xffffffffu));
    clapEditor->setSize (width, height);
}

// Accepts only what the plug-in declared: each bus must have the channel count of the port at its
// index, and buses past the last port must be disabled. For ports {2, 1} that means stereo, mono
// and then nothing. A direction without listed ports is looser: its first bus may hold any number
// of channels up to the total.
bool CLAPPluginInstance::isBusesLayoutSupported (const BusesLayout& layout) const
{
    auto portsMatch = [] (const Array<AudioChannelSet>& buses, const std::vector<int>& ports)
    {
        for (int i = 0; i < buses.size(); ++i)
            if (buses.getReference (i).size() != (i < (int) ports.size() ? ports[(size_t) i] : 0))
                return false;
        return true;
    };

    if (! inputPortChannels.empty() && ! portsMatch (layout.inputBuses, inputPortChannels))
        return false;
    if (! outputPortChannels.empty() && ! portsMatch (layout.outputBuses, outputPortChannels))
        return false;
    if (inputPortChannels.empty() && (layout.inputBuses.isEmpty() ? 0 : layout.inputBuses[0].size()) > inputChannelTotal)
        return false;
    if (outputPortChannels.empty() && (layout.outputBuses.isEmpty() ? 0 : layout.outputBuses[0].size()) > outputChannelTotal)
        return false;
    return true;
}

//==============================================================================
void CLAPPluginInstance::lockBusy() noexcept
{
    for (;;)
    {
        // Reset on every pass, because a failed exchange overwrites it with the value it found.
        // Not for the audio thread, which must not wait: processBlock() tries once and moves on.
        int32_t expected = 0;
        if (busy.compare_exchange_weak (expected, 1, std::memory_order_acquire))
            return;
        Thread::yield();
    }
}

// The caller holds busy, so no block is inside the plug-in while it is stopped. CLAP wants
// stop_processing before deactivate. Calling this on an inactive instance does nothing to the
// plug-in.
void CLAPPluginInstance::stopAndDeactivate()
{
    if (plugin != nullptr && active.load())
    {
        if (plugin->stop_processing != nullptr)
            plugin->stop_processing (plugin);
        if (plugin->deactivate != nullptr)
            plugin->deactivate (plugin);
    }
    active.store (false);
}

// Sizes everything the audio thread uses and then activates the plug-in, all under busy, so no
// block sees half-changed buffers. A rate of 0 or an empty block size is ignored and leaves the
// current state alone. If activation or start fails, active stays false and processBlock() leaves
// the audio untouched.
void CLAPPluginInstance::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    if (sampleRate <= 0.0 || maximumBlockSize < 1)
        return;

    setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);

    lockBusy();

    // A plug-in without audio ports is given the block as one buffer each way: room for it too.
    inputBuffers.reserve (jmax ((size_t) 1, inputPortChannels.size()));
    outputBuffers.reserve (jmax ((size_t) 1, outputPortChannels.size()));
    inputChannelPointers.assign ((size_t) jmax (0, inputChannelTotal), nullptr);
    outputChannelPointers.assign ((size_t) jmax (0, outputChannelTotal), nullptr);
    // scratchA stands in for channels the host's buffer lacks, on the input or the output side, so
    // it needs the larger total. scratchB holds the output of ports that may not share memory with
    // an input, so the output total is enough.
    const auto larger = jmax (inputChannelTotal, outputChannelTotal);
    if (larger > 0)
        scratchA.setSize (larger, maximumBlockSize);
    else
        scratchA.setSize (0, 0);
    scratchA.clear();
    if (outputChannelTotal > 0)
        scratchB.setSize (outputChannelTotal, maximumBlockSize);
    else
        scratchB.setSize (0, 0);
    scratchB.clear();

    if (plugin != nullptr)
    {
        // A running plug-in has to be stopped first: CLAP fixes the sample rate and largest block
        // at activation, and they can change only through a new one.
        stopAndDeactivate();
        if (plugin->activate != nullptr && plugin->activate (plugin, sampleRate, 1, (uint32_t) maximumBlockSize))
        {
            if (plugin->start_processing != nullptr && plugin->start_processing (plugin))
            {
                active.store (true);
                // Asked after activation, since a CLAP plug-in's latency is tied to it and may
                // depend on the rate just given.
                if (latencyExt != nullptr && latencyExt->get != nullptr)
                {
                    latencySamples = (int) latencyExt->get (plugin);
                    setLatencySamples (latencySamples);
                }
            }
            else if (plugin->deactivate != nullptr)
            {
                // Undoes the activation when processing would not start, so that the next
                // activate() does not meet a plug-in that is already active.
                plugin->deactivate (plugin);
            }
        }
    }

    unlockBusy();
}

void CLAPPluginInstance::releaseResources()
{
    lockBusy();
    stopAndDeactivate();
    unlockBusy();
}

//==============================================================================
void CLAPPluginInstance::processBlock (AudioBuffer<double>& buffer, MidiBuffer&)
{
    buffer.clear();
}

void CLAPPluginInstance::processBlock (AudioBuffer<float>& buffer, MidiBuffer& midi)
{
    int32_t expected = 0;
    // One try, no waiting: when the message thread is activating, stopping or resizing, this block
    // is skipped and the buffer goes back as it came.
    if (! busy.compare_exchange_strong (expected, 1, std::memory_order_acquire))
        return;

    const auto numSamples = buffer.getNumSamples();
    if (plugin != nullptr && active.load (std::memory_order_relaxed) && numSamples > 0)
    {
        const auto chunk = getPreparedBlockSize();
        // The plug-in was activated for at most the prepared block size, so a longer block is fed
        // in slices. With 512 prepared, 1200 samples become slices of 512, 512 and 176.
        if (chunk > 0 && numSamples > chunk)
        {
            for (int start = 0; start < numSamples; start += chunk)
            {
                const auto length = jmin (chunk, numSamples - start);
                AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
                chunkMidi.clear();
                for (const auto metadata : midi)
                    if (metadata.samplePosition >= start && metadata.samplePosition < start + length)
                        chunkMidi.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition - start);
                processPluginBlock (view, chunkMidi);
            }
        }
        else
        {
            processPluginBlock (buffer, midi);
        }
    }

    unlockBusy();
}

// One call into the plug-in, made with busy held. It lays out the channel pointers, collects
// parameter changes and notes as input events, runs the plug-in, copies separately kept outputs
// back and then passes the plug-in's own events on to the message thread.
void CLAPPluginInstance::processPluginBlock (AudioBuffer<float>& buffer, const MidiBuffer& midi)
{
    inputEvents.clear();
    outputEvents.clear();
    // The plug-in writes through raw pointers, which JUCE cannot see. Without this a buffer marked
    // as clear would still be treated as silence afterwards.
    buffer.setNotClear();

    const auto s = buffer.getNumSamples();
    const auto n = buffer.getNumChannels();
    if (s == 0)
        return;

    inputBuffers.clear();
    outputBuffers.clear();
    // The scratch buffers hold no more than the prepared number of samples, so a longer block
    // cannot use the port layout.
    const bool usePorts = (! inputPortChannels.empty() || ! outputPortChannels.empty()) && s <= getPreparedBlockSize();

    if (usePorts)
    {
        auto fillDirection = [&] (const std::vector<int>& ports, std::vector<float*>& pointers,
                                  std::vector<clap_audio_buffer_t>& buffers, bool isOutput)
        {
            // k counts channels across all ports of one direction and is also the channel index in
            // the host's buffer. For ports {2, 1} the first port takes channels 0 and 1 and the
            // second takes channel 2.
            size_t k = 0;
            for (size_t port = 0; port < ports.size() && k < pointers.size(); ++port)
            {
                const auto c = (size_t) ports[port];
                const auto first = k;
                // Input and output pointers with the same index would otherwise lead to the same
                // memory. An output port without an in-place pair must not overwrite input that is
                // still to be read, so it writes to scratchB and is copied back after the call.
                const bool toScratchB = isOutput && port < outputInPlace.size() && ! outputInPlace[port];
                for (size_t j = 0; j < c && k < pointers.size(); ++j, ++k)
                {
                    if (toScratchB && (int) k < scratchB.getNumChannels())
                        pointers[k] = scratchB.getWritePointer ((int) k);
                    else if ((int) k < n)
                        pointers[k] = buffer.getWritePointer ((int) k);
                    else
                        pointers[k] = scratchA.getWritePointer (jmin ((int) k, scratchA.getNumChannels() - 1));
                }
                // Points into the pointer array itself. This holds because prepareToPlay() has
                // already given the array its final size and nothing here resizes it.
                buffers.push_back ({ pointers.data() + first, nullptr, (uint32_t) (k - first), 0, 0 });
            }
        };
        fillDirection (inputPortChannels, inputChannelPointers, inputBuffers, false);
        fillDirection (outputPortChannels, outputChannelPointers, outputBuffers, true);
    }

    // Without usable ports the whole host buffer is offered as one buffer each way, input and
    // output sharing the same channels.
    const bool portPathUsed = usePorts && (! inputBuffers.empty() || ! outputBuffers.empty());
    if (! portPathUsed)
    {
        inputBuffers.clear();
        outputBuffers.clear();
        auto** channels = const_cast<float**> (buffer.getArrayOfWritePointers());
        inputBuffers.push_back ({ channels, nullptr, (uint32_t) n, 0, 0 });
        outputBuffers.push_back ({ channels, nullptr, (uint32_t) n, 0, 0 });
    }

    // In the single-buffer case a direction whose total is 0 is reported as having no buffers at
    // all, and its pointer below becomes null.
    const uint32_t inputCount = portPathUsed ? (uint32_t) inputBuffers.size() : ((n != 0 && inputChannelTotal > 0) ? 1u : 0u);
    const uint32_t outputCount = portPathUsed ? (uint32_t) outputBuffers.size() : ((n != 0 && outputChannelTotal > 0) ? 1u : 0u);

    const auto* transportEvent = buildTransport();

    // Parameter events go in first, all at time 0, and the MIDI events follow in their own order.
    // CLAP expects the list sorted by time, so these two calls must not be swapped.
    generatePluginInputEvents();
    generateMidiInputEvents (midi);

    clap_process_t process {};
    // CLAP's way of saying that no steady sample counter is available.
    process.steady_time = -1;
    process.frames_count = (uint32_t) s;
    process.transport = transportEvent;
    process.audio_inputs = inputCount > 0 ? inputBuffers.data() : nullptr;
    process.audio_outputs = outputCount > 0 ? outputBuffers.data() : nullptr;
    process.audio_inputs_count = inputCount;
    process.audio_outputs_count = outputCount;
    process.in_events = inputEvents.clapInputEvents();
    process.out_events = outputEvents.clapOutputEvents();

    if (plugin->process != nullptr)
        plugin->process (plugin, &process);

    if (portPathUsed && ! outputInPlace.empty())
    {
        // f has to move past in-place ports too, so that it keeps matching the channel index used
        // when the pointers were laid out. With ports {2, 2} and only the first in place, f skips
        // to 2 and channels 2 and 3 are copied back from scratchB.
        int f = 0;
        for (size_t port = 0; port < outputPortChannels.size(); ++port)
        {
            const auto c = outputPortChannels[port];
            if (port >= outputInPlace.size() || outputInPlace[port])
            {
                f += c;
                continue;
            }
            for (int j = 0; j < c; ++j, ++f)
                if (f < n && f < scratchB.getNumChannels())
                    buffer.copyFrom (f, 0, scratchB, f, 0, s);
        }
    }

    handlePluginOutputEvents();
    // Runs after the block's events have been collected, handing them over for
    // drainPluginToHostQueue() to take. The merge function says how they combine with values still
    // waiting.
    pluginToHostQueue.producerDone (&CLAPPluginInstance::mergePluginToHost);
}

static clap_beattime clapFixedPoint (double value) noexcept
{
    // CLAP carries beats and seconds as fixed-point integers scaled by 2 to the power of 31, so
    // 1.5 becomes 3221225472. The beat factor also serves for seconds, since CLAP defines both
    // factors with the same value.
    return (clap_beattime) std::llround (value * CLAP_BEATTIME_FACTOR);
}

// Returns null when there is no play head or it knows no position; CLAP reads a null transport as
// a free-running host. Otherwise the result points at a member, which stays valid for the process
// call that follows.
const clap_event_transport_t* CLAPPluginInstance::buildTransport()
{
    auto* head = getPlayHead();
    if (head == nullptr)
        return nullptr;
    const auto position = head->getPosition();
    if (! position.hasValue())
        return nullptr;

    transport = {};
    transport.header = { (uint32_t) sizeof (clap_event_transport_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0 };
    // Plain defaults for hosts that report neither. Their HAS flags are set only where the play
    // head supplies a real value, so the plug-in can tell 120 as a default from 120 as the tempo.
    transport.tempo = 120.0;
    transport.tsig_num = 4;
    transport.tsig_denom = 4;

    if (auto bpm = position->getBpm())
    {
        transport.tempo = *bpm;
        transport.flags |= CLAP_TRANSPORT_HAS_TEMPO;
    }
    if (auto sig = position->getTimeSignature())
    {
        transport.tsig_num = (uint16_t) sig->numerator;
        transport.tsig_denom = (uint16_t) sig->denominator;
        transport.flags |= CLAP_TRANSPORT_HAS_TIME_SIGNATURE;
    }
    if (auto ppq = position->getPpqPosition())
    {
        transport.song_pos_beats = clapFixedPoint (*ppq);
        transport.flags |= CLAP_TRANSPORT_HAS_BEATS_TIMELINE;
    }
    if (auto seconds = position->getTimeInSeconds())
    {
        transport.song_pos_seconds = clapFixedPoint (*seconds);
        transport.flags |= CLAP_TRANSPORT_HAS_SECONDS_TIMELINE;
    }
    if (auto barStart = position->getPpqPositionOfLastBarStart())
        transport.bar_start = clapFixedPoint (*barStart);
    if (position->getIsPlaying())
        transport.flags |= CLAP_TRANSPORT_IS_PLAYING;
    if (position->getIsRecording())
        transport.flags |= CLAP_TRANSPORT_IS_RECORDING;
    if (position->getIsLooping())
    {
        transport.flags |= CLAP_TRANSPORT_IS_LOOP_ACTIVE;
        if (auto loop = position->getLoopPoints())
        {
            transport.loop_start_beats = clapFixedPoint (loop->ppqStart);
            transport.loop_end_beats = clapFixedPoint (loop->ppqEnd);
        }
    }
    return &transport;
}

// Turns each value waiting in hostToPluginQueue into a parameter event at the start of the block.
// The values are plain ones, as queued by setValue(), not normalised.
void CLAPPluginInstance::generatePluginInputEvents()
{
    hostToPluginQueue.consume ([this] (clap_id id, const HostToPluginParamQueueValue& v)
    {
        clap_event_param_value_t e {};
        e.header = { (uint32_t) sizeof (clap_event_param_value_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
        e.param_id = id;
        e.cookie = v.cookie;
        // In CLAP, -1 is a wildcard: together with the channel and key below it makes the value
        // apply to the parameter as a whole, not to one note.
        e.note_id = -1;
        e.port_index = 0;
        e.channel = -1;
        e.key = -1;
        e.value = v.value;
        inputEvents.push (e.header);
    });
}

void CLAPPluginInstance::generateMidiInputEvents (const MidiBuffer& midi)
{
    for (const auto metadata : midi)
    {
        const auto* data = metadata.data;
        const auto size = metadata.numBytes;
        const auto time = (uint32_t) jmax (0, metadata.samplePosition);
        if (size <= 0)
            continue;

        const auto status = data[0] & 0xf0;
        // A note-on with velocity 0 is a note-off by MIDI convention, so 90 3C 00 is sent as
        // NOTE_OFF and 90 3C 40 as NOTE_ON with velocity 64 / 127, about 0.504.
        const bool isNoteOn = size >= 3 && status == 0x90 && data[2] > 0;
        const bool isNoteOff = size >= 3 && (status == 0x80 || (status == 0x90 && data[2] == 0));
        if (isNoteOn || isNoteOff)
        {
            clap_event_note_t e {};
            e.header = { (uint32_t) sizeof (clap_event_note_t), time, CLAP_CORE_EVENT_SPACE_ID,
                         isNoteOn ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF, 0 };
            e.note_id = -1;
            e.port_index = 0;
            e.channel = (int16_t) (data[0] & 0x0f);
            e.key = (int16_t) (data[1] & 0x7f);
            e.velocity = (data[2] & 0x7f) / 127.0;
            inputEvents.push (e.header);
            continue;
        }

        clap_event_midi_t e {};
        e.header = { (uint32_t) sizeof (clap_event_midi_t), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0 };
        e.port_index = 0;
        // Short messages are padded with zeros: a program change C0 05 is passed on as C0 05 00.
        for (int i = 0; i < 3; ++i)
            e.data[i] = i < size ? data[i] : 0;
        inputEvents.push (e.header);
    }
}

// Combines two updates for one parameter. The value and the gesture are replaced separately, so a
// new value does not wipe out a gesture that is still waiting, and the other way round; within
// each kind the later one wins.
void CLAPPluginInstance::mergePluginToHost (PluginToHostParamQueueValue& waiting, const PluginToHostParamQueueValue& incoming) noexcept
{
    if (incoming.hasValue)
    {
        waiting.hasValue = true;
        waiting.value = incoming.value;
    }
    if (incoming.hasGesture)
    {
        waiting.hasGesture = true;
        waiting.isBegin = incoming.isBegin;
    }
}

void CLAPPluginInstance::handlePluginOutputEvents()
{
    const auto merge = &CLAPPluginInstance::mergePluginToHost;

    for (uint32_t i = 0; i < outputEvents.size(); ++i)
    {
        const auto* h = outputEvents.get (i);
        // Event type numbers have a meaning only within their space, so events from other spaces
        // are passed over before the type is looked at.
        if (h == nullptr || h->space_id != CLAP_CORE_EVENT_SPACE_ID)
            continue;

        // The size is checked against the full struct before the cast, so a truncated event is
        // ignored and not read past its end.
        if (h->type == CLAP_EVENT_PARAM_VALUE && h->size >= sizeof (clap_event_param_value_t))
        {
            const auto* e = reinterpret_cast<const clap_event_param_value_t*> (h);
            PluginToHostParamQueueValue v;
            v.hasValue = true;
            v.value = (float) e->value;
            pluginToHostQueue.set (e->param_id, v, merge);
        }
        else if ((h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || h->type == CLAP_EVENT_PARAM_GESTURE_END)
                 && h->size >= sizeof (clap_event_param_gesture_t))
        {
            const auto* e = reinterpret_cast<const clap_event_param_gesture_t*> (h);
            PluginToHostParamQueueValue v;
            v.hasGesture = true;
            v.isBegin = h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN;
            pluginToHostQueue.set (e->param_id, v, merge);
        }
    }
}

//==============================================================================
void CLAPPluginInstance::queueHostValue (clap_id id, void* cookie, double plain)
{
    hostToPluginQueue.set (id, { cookie, plain });
    hostToPluginQueue.producerDone();
}

// Does on the message thread what other threads and host callbacks have asked for. Values set
// elsewhere are queued first, so that a flush further down already carries them. Each flag is
// cleared before its work is done, so a request raised during that work is kept for the next tick.
void CLAPPluginInstance::timerCallback()
{
    // One shared flag saves walking all parameters on every tick when nothing was set from another
    // thread.
    if (valuesSetElsewhere.exchange (false, std::memory_order_acq_rel))
        for (auto& [id, parameter] : parameterMap)
            parameter->queueValueSetElsewhere();

    hostToPluginQueue.producerDone();
    drainPluginToHostQueue();

    // CLAP's flush must not run alongside process(). While the plug-in is active the request is
    // simply cleared, since the next processed block delivers the queued values anyway.
    if (flushRequested.exchange (false))
        if (plugin != nullptr && paramsExt != nullptr && ! active.load())
            flushParameters();

    if (callbackRequested.exchange (false) && plugin != nullptr && plugin->on_main_thread != nullptr)
        plugin->on_main_thread (plugin);

    // A restart makes sense only after prepareToPlay() has supplied a rate and block size; before
    // that the request is dropped, and the first activation starts afresh in any case.
    if (restartRequested.exchange (false) && getSampleRate() > 0.0 && getBlockSize() > 0)
        restartPlugin();

    if (rescanPending.exchange (false))
    {
        // Read after rescanPending was cleared. clapHostParamsRescan() sets the flags before it
        // raises rescanPending, so the flags belonging to the request seen here are already
        // included.
        pendingScanFlags = (int32_t) accumulatedRescanFlags.exchange (0);
        refreshParameterList();
    }
}

// Brings the plug-in's own changes to the host's listeners. Ids that are no longer in the map, for
// instance after a rescan removed them, are skipped.
void CLAPPluginInstance::drainPluginToHostQueue()
{
    pluginToHostQueue.consume ([this] (clap_id id, const PluginToHostParamQueueValue& v)
    {
        auto found = parameterMap.find (id);
        if (found == parameterMap.end())
            return;
        auto* parameter = found->second;
        if (v.hasValue)
        {
            parameter->rememberPlainValue (v.value);
            // Notifies the listeners without going through setValue(), so the value is not queued
            // back to the plug-in it came from.
            parameter->sendValueChangedMessageToListeners (parameter->toNormalised (v.value));
        }
        if (v.hasGesture)
        {
            if (v.isBegin)
                parameter->beginChangeGesture();
            else
                parameter->endChangeGesture();
        }
    });
}

// Delivers queued values without audio. The caller has checked that paramsExt exists and that the
// plug-in is inactive.
void CLAPPluginInstance::flushParameters()
{
    if (paramsExt->flush == nullptr)
        return;
    clap::helpers::EventList in, out;
    hostToPluginQueue.consume ([&in] (clap_id id, const HostToPluginParamQueueValue& v)
    {
        clap_event_param_value_t e {};
        e.header = { (uint32_t) sizeof (clap_event_param_value_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
        e.param_id = id;
        e.cookie = v.cookie;
        e.note_id = -1;
        e.channel = -1;
        e.key = -1;
        e.value = v.value;
        in.push (e.header);
    });
    paramsExt->flush (plugin, in.clapInputEvents(), out.clapOutputEvents());
}

// Only stops the plug-in here; prepareToPlay() takes the lock itself, so busy has to be released
// before it is called. The lock does not nest, and holding it would spin forever.
void CLAPPluginInstance::restartPlugin()
{
    if (active.load())
    {
        lockBusy();
        stopAndDeactivate();
        unlockBusy();
    }
    prepareToPlay (getSampleRate(), getBlockSize());
}

//==============================================================================
CLAPPluginInstance::CLAPParameter* CLAPPluginInstance::getParameterForId (clap_id id) const
{
    auto found = parameterMap.find (id);
    return found != parameterMap.end() ? found->second : nullptr;
}

void CLAPPluginInstance::reserveForParameters()
{
    // Sized while the audio thread is held off, so that it never grows either.
    lockBusy();
    pluginToHostQueue.reserveKeys (parameterMap.size());
    // Room for one value event per parameter, plus 4096 bytes and 128 events for notes and MIDI in
    // the same block. With 100 parameters that is space for 228 events.
    inputEvents.reserve ((uint32_t) (parameterMap.size() * sizeof (clap_event_param_value_t) + 4096),
                         (uint32_t) parameterMap.size() + 128);
    unlockBusy();
}

// Reads the parameter list again. A full scan builds new parameter objects and a new tree; a
// lighter one only updates the info of existing ones. At the end pendingScanFlags returns to -1,
// which stands for a full scan, so a direct call such as the one in initialise() is a full one.
void CLAPPluginInstance::refreshParameterList()
{
    if (paramsExt == nullptr || plugin == nullptr || paramsExt->count == nullptr || paramsExt->get_info == nullptr)
        return;

    const auto flags = pendingScanFlags == -1 ? (uint32_t) CLAP_PARAM_RESCAN_ALL : (uint32_t) pendingScanFlags;
    const bool fullScan = (flags & CLAP_PARAM_RESCAN_ALL) != 0;
    const auto count = std::min (paramsExt->count (plugin), (uint32_t) maxParameters);

    std::vector<clap_param_info_t> infos;
    infos.reserve (count);
    for (uint32_t i = 0; i < count; ++i)
    {
        clap_param_info_t info {};
        if (paramsExt->get_info (plugin, i, &info) && info.id != CLAP_INVALID_ID)
            infos.push_back (info);
    }

    // A light rescan is valid only while the set of ids is unchanged, because it cannot add
    // parameters to the tree or take any out.
    if (! fullScan)
    {
        std::set<clap_id> read;
        for (auto& info : infos)
            read.insert (info.id);
        // Equal sizes are not enough: with 1, 2, 3 in the map and 1, 2, 4 reported, the counts
        // agree, and it is the lookup below that notices id 4.
        bool differs = read.size() != parameterMap.size();
        for (auto id : read)
            differs = differs || parameterMap.count (id) == 0;
        if (differs)
        {
            // The full scan is left to the next timer tick, through the same flags a plug-in's own
            // rescan request would set.
            accumulatedRescanFlags.fetch_or (CLAP_PARAM_RESCAN_ALL);
            rescanPending.store (true);
            pendingScanFlags = -1;
            return;
        }
    }

    AudioProcessorParameterGroup group;
    std::set<clap_id> readIds, createdIds;
    std::vector<std::pair<clap_id, CLAPParameter*>> created;

    for (auto& info : infos)
    {
        if (! readIds.insert (info.id).second)
        {
            // The plug-in reported an id twice: the scan is abandoned and what it made is dropped.
            for (auto& [id, p] : created)
                parameterMap.erase (id);
            Logger::writeToLog ("CLAP '" + getName() + "': parameter id " + String ((uint32) info.id)
                                + " reported twice; parameter scan abandoned");
            return;
        }

        // Known ids get their new info right away, so the replacement made further down for a full
        // scan copies up-to-date data.
        if (auto found = parameterMap.find (info.id); found != parameterMap.end())
        {
            found->second->setInfo (info);
            continue;
        }

        auto parameter = std::make_unique<CLAPParameter> (info, paramsExt, plugin, *this);
        created.emplace_back (info.id, parameter.get());
        parameterMap[info.id] = parameter.get();
        createdIds.insert (info.id);
        group.addChild (std::move (parameter));
    }

    for (auto it = parameterMap.begin(); it != parameterMap.end();)
    {
        if (readIds.count (it->first) == 0)
        {
            // The plug-in no longer reports this id. Only the map entry goes here; the map does
            // not own the object.
            it = parameterMap.erase (it);
            continue;
        }
        // The new tree takes the place of the old one together with the parameters the old one
        // owns. Parameters that survive a full scan therefore need a new object in the new group,
        // and the map has to point at it before the old one goes.
        if (fullScan && createdIds.count (it->first) == 0)
        {
            auto replacement = std::make_unique<CLAPParameter> (it->second->getInfo(), paramsExt, plugin, *this);
            it->second = replacement.get();
            group.addChild (std::move (replacement));
        }
        ++it;
    }

    if (fullScan)
    {
        // The tree takes ownership of the new parameters; parameterMap keeps plain pointers into
        // it.
        setHostedParameterTree (std::move (group));
        reserveForParameters();
    }

    pendingScanFlags = -1;
}

//==============================================================================
void CLAPPluginInstance::getStateInformation (MemoryBlock& dest)
{
    if (plugin == nullptr || stateExt == nullptr || stateExt->save == nullptr)
        return;

    dest.reset();
    // The stream grows the block by a share of its size, not by each write: a plug-in writing
    // in small pieces costs no copy of all it wrote so far per piece.
    MemoryOutputStream written (dest, false);
    clap_ostream_t stream { &written, [] (const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t
    {
        auto& out = *static_cast<MemoryOutputStream*> (s->ctx);
        if (size == 0)
            return 0;
        // Returning -1 is how a CLAP stream reports an error. The total is checked before the
        // write, so the saved state cannot grow past maxStateBytes however the plug-in splits it
        // up.
        if (buffer == nullptr || (uint64_t) out.getDataSize() + size > maxStateBytes)
            return -1;
        return out.write (buffer, (size_t) size) ? (int64_t) size : -1;
    } };
    stateExt->save (plugin, &stream);
    // The block may be larger than what was written, as the stream grows it ahead of need;
    // flushing trims it to the real size.
    written.flush();
}

// Feeds the saved bytes to the plug-in's load call through a stream over a copy of the data. A
// negative size is taken as empty.
void CLAPPluginInstance::setStateInformation (const void* data, int sizeInBytes)
{
    if (plugin == nullptr || stateExt == nullptr || stateExt->load == nullptr)
        return;

    struct Reader
    {
        MemoryBlock block;
        size_t position = 0;
    } reader { MemoryBlock (data, (size_t) jmax (0, sizeInBytes)), 0 };

    clap_istream_t stream { &reader, [] (const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t
    {
        auto& r = *static_cast<Reader*> (s->ctx);
        const auto remaining = (uint64_t) (r.block.getSize() - r.position);
        // A read near the end gets what is left, and 0 then tells the plug-in that the stream is
        // over. With 10 bytes saved and reads of 8, the answers are 8, 2 and 0.
        const auto n = (size_t) std::min (size, remaining);
        if (n == 0)
            return 0;
        if (buffer == nullptr)
            return -1;
        std::memcpy (buffer, static_cast<const char*> (r.block.getData()) + r.position, n);
        r.position += n;
        return (int64_t) n;
    } };
    stateExt->load (plugin, &stream);
}

//==============================================================================
CLAPPluginInstance* CLAPPluginInstance::fromHost (const clap_host_t* h) noexcept
{
    // host_data was set to the instance in the constructor; the static callbacks use it to find
    // their way back.
    return h != nullptr ? static_cast<CLAPPluginInstance*> (h->host_data) : nullptr;
}

// The tables are static and shared by all instances. That works because they hold only function
// pointers, and each function finds its instance through the clap_host_t it is given. An extension
// that is not listed here yields null, CLAP's answer for unsupported.
const void* CLAPPluginInstance::clapHostGetExtension (const clap_host_t*, const char* id)
{
    static const clap_host_log_t logTable { &clapHostLog };
    static const clap_host_params_t paramsTable { &clapHostParamsRescan, &clapHostParamsClear, &clapHostParamsRequestFlush };
    static const clap_host_state_t stateTable { &clapHostStateMarkDirty };
    static const clap_host_latency_t latencyTable { &clapHostLatencyChanged };
    static const clap_host_note_ports_t notePortsTable { &clapHostNotePortsDialects, &clapHostNotePortsRescan };
    static const clap_host_gui_t guiTable { &clapHostGuiResizeHintsChanged, &clapHostGuiRequestResize, &clapHostGuiRequestShow,
                                            &clapHostGuiRequestHide, &clapHostGuiClosed };
    static const clap_host_timer_support_t timerTable { &clapHostRegisterTimer, &clapHostUnregisterTimer };
    static const clap_host_posix_fd_support_t fdTable { &clapHostRegisterFd, &clapHostModifyFd, &clapHostUnregisterFd };

    if (id == nullptr)
        return nullptr;
    // Compared by content, since the plug-in's copy of an id string lies at an address of its own.
    const auto is = [id] (const char* name) { return std::strcmp (id, name) == 0; };
    if (is (CLAP_EXT_LOG))
        return &logTable;
    if (is (CLAP_EXT_PARAMS))
        return &paramsTable;
    if (is (CLAP_EXT_STATE))
        return &stateTable;
    if (is (CLAP_EXT_LATENCY))
        return &latencyTable;
    if (is (CLAP_EXT_NOTE_PORTS))
        return &notePortsTable;
    if (is (CLAP_EXT_GUI))
        return &guiTable;
    if (is (CLAP_EXT_TIMER_SUPPORT))
        return &timerTable;
    if (is (CLAP_EXT_POSIX_FD_SUPPORT))
        return &fdTable;
    return nullptr;
}

// Can arrive from any thread, so it just leaves a flag; timerCallback() does the restart on the
// message thread.
void CLAPPluginInstance::clapHostRequestRestart (const clap_host_t* h)
{
    if (auto* self = fromHost (h))
        self->restartRequested.store (true);
}

void CLAPPluginInstance::clapHostRequestProcess (const clap_host_t*) {}

void CLAPPluginInstance::clapHostRequestCallback (const clap_host_t* h)
{
    if (auto* self = fromHost (h))
        self->callbackRequested.store (true);
}

void CLAPPluginInstance::clapHostLog (const clap_host_t*, clap_log_severity, const char* msg)
{
    Logger::writeToLog (DescriptionFactory::readText (msg));
}

void CLAPPluginInstance::clapHostParamsRescan (const clap_host_t* h, uint32_t flags)
{
    if (auto* self = fromHost (h))
    {
        // Flags are gathered with OR, so several requests before the next tick become one scan
        // that covers them all. They go in before rescanPending is raised, because timerCallback()
        // reads them in the opposite order.
        self->accumulatedRescanFlags.fetch_or (flags);
        self->rescanPending.store (true);
    }
}

void CLAPPluginInstance::clapHostParamsClear (const clap_host_t*, clap_id, uint32_t) {}

void CLAPPluginInstance::clapHostParamsRequestFlush (const clap_host_t* h)
{
    if (auto* self = fromHost (h))
        self->flushRequested.store (true);
}

// Tells the host that something outside the parameters changed, so it can mark its document as
// modified.
void CLAPPluginInstance::clapHostStateMarkDirty (const clap_host_t* h)
{
    if (auto* self = fromHost (h))
        self->updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}

// Reads the new latency and passes it on to JUCE, which informs the host. prepareToPlay() does the
// same after each activation.
void CLAPPluginInstance::clapHostLatencyChanged (const clap_host_t* h)
{
    auto* self = fromHost (h);
    if (self == nullptr || self->plugin == nullptr || self->latencyExt == nullptr || self->latencyExt->get == nullptr)
        return;
    self->latencySamples = (int) self->latencyExt->get (self->plugin);
    self->setLatencySamples (self->latencySamples);
}

uint32_t CLAPPluginInstance::clapHostNotePortsDialects (const clap_host_t*)
{
    // The two dialects that generateMidiInputEvents() produces: CLAP note events, and raw MIDI for
    // everything else.
    return CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
}

void CLAPPluginInstance::clapHostNotePortsRescan (const clap_host_t*, uint32_t) {}
void CLAPPluginInstance::clapHostGuiResizeHintsChanged (const clap_host_t*) {}
// True means the request was taken on, not that the size has changed; the resize itself happens
// later in handleAsyncUpdate(). Without an open editor the answer is false.
bool CLAPPluginInstance::clapHostGuiRequestResize (const clap_host_t* h, uint32_t width, uint32_t height)
{
    auto* self = fromHost (h);
    return self != nullptr && self->clapGui_requestResize (width, height);
}
bool CLAPPluginInstance::clapHostGuiRequestShow (const clap_host_t*) { return true; }
bool CLAPPluginInstance::clapHostGuiRequestHide (const clap_host_t*) { return true; }
void CLAPPluginInstance::clapHostGuiClosed (const clap_host_t*, bool) {}

// Refused away from the message thread, because the timer map has no lock and the timers fire on
// that thread. The id comes from a running counter, so an unregistered id is not handed out again
// soon.
bool CLAPPluginInstance::clapHostRegisterTimer (const clap_host_t* h, uint32_t periodMs, clap_id* timerId)
{
    auto* self = fromHost (h);
    if (self == nullptr || timerId == nullptr || ! MessageManager::existsAndIsCurrentThread())
        return false;
    const auto id = self->nextTimerId++;
    auto timer = std::make_unique<PluginTimer> (*self, id);
    // A period of 0 becomes 1 ms, and anything above a minute is held at 60000 ms, which also
    // keeps the cast to int in range.
    timer->startTimer ((int) jlimit<uint32_t> (1, 60000, periodMs));
    self->pluginTimers[id] = std::move (timer);
    *timerId = id;
    return true;
}

bool CLAPPluginInstance::clapHostUnregisterTimer (const clap_host_t* h, clap_id timerId)
{
    auto* self = fromHost (h);
    if (self == nullptr || ! MessageManager::existsAndIsCurrentThread())
        return false;
    return self->pluginTimers.erase (timerId) > 0;
}

// Translates CLAP's read, write and error bits into those of poll(), which the event loop works
// with.
static short clapPollMask (clap_posix_fd_flags_t flags) noexcept
{
    short mask = 0;
    if ((flags & CLAP_POSIX_FD_READ) != 0)
        mask |= POLLIN;
    if ((flags & CLAP_POSIX_FD_WRITE) != 0)
        mask |= POLLOUT;
    if ((flags & CLAP_POSIX_FD_ERROR) != 0)
        mask |= POLLERR;
    return mask;
}

bool CLAPPluginInstance::clapHostRegisterFd (const clap_host_t* h, int fd, clap_posix_fd_flags_t flags)
{
    auto* self = fromHost (h);
    if (self == nullptr || fd < 0 || ! MessageManager::existsAndIsCurrentThread())
        return false;
    // A descriptor can be registered once only; changing its flags goes through
    // clapHostModifyFd().
    if (std::find (self->registeredFds.begin(), self->registeredFds.end(), fd) != self->registeredFds.end())
        return false;
    // The callback holds a plain pointer to the instance, so each registered descriptor must be in
    // registeredFds: the destructor walks that list to unregister them before the plug-in is
    // destroyed.
    LinuxEventLoop::registerFdCallback (fd, [self, flags] (int readyFd)
    {
        if (self->plugin == nullptr || self->plugin->get_extension == nullptr)
            return;
        auto* ext = static_cast<const clap_plugin_posix_fd_support_t*> (self->plugin->get_extension (self->plugin, CLAP_EXT_POSIX_FD_SUPPORT));
        if (ext != nullptr && ext->on_fd != nullptr)
            ext->on_fd (self->plugin, readyFd, flags);
    }, clapPollMask (flags));
    self->registeredFds.push_back (fd);
    return true;
}

bool CLAPPluginInstance::clapHostModifyFd (const clap_host_t* h, int fd, clap_posix_fd_flags_t flags)
{
    // The flags are fixed inside the registered callback, so changing them means registering
    // again. A descriptor that was not registered fails at the first step and is not added.
    return clapHostUnregisterFd (h, fd) && clapHostRegisterFd (h, fd, flags);
}

bool CLAPPluginInstance::clapHostUnregisterFd (const clap_host_t* h, int fd)
{
    auto* self = fromHost (h);
    if (self == nullptr || ! MessageManager::existsAndIsCurrentThread())
        return false;
    // Only descriptors registered through this instance can be removed, so one instance cannot
    // take away another's callback.
    auto found = std::find (self->registeredFds.begin(), self->registeredFds.end(), fd);
    if (found == self->registeredFds.end())
        return false;
    LinuxEventLoop::unregisterFdCallback (fd);
    self->registeredFds.erase (found);
    return true;
}

} // namespace juce
