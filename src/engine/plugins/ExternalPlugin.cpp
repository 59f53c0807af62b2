#include "engine/plugins/ExternalPlugin.h"

#include "base/Logger.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/Edit.h"
#include "engine/Engine.h"
#include "engine/model/EngineIDs.h"
#include "engine/playback/MidiMessageArray.h"
#include "engine/plugins/PluginManager.h"
#include "engine/model/TempoSequence.h"
#include "engine/playback/TransportControl.h"

#include <charconv>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace orvel::engine
{

namespace
{
// The description's XML form uses "name" too; keep it apart from the plug-in's own properties.
const juce::Identifier descriptionID ("PLUGINDESCRIPTION");
const juce::Identifier chunkID ("state");
// The parameters' values beside the chunk: "<id>=<value>" pairs, space-separated ('%' and ' '
// in an id written as "%25" and "%20").
const juce::Identifier parameterValuesID ("parameterValues");
constexpr int midiScratchBytes = 16384;

juce::String hostedParameterID (juce::AudioProcessorParameter& p, int index)
{
    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&p))
        if (auto id = hosted->getParameterID(); id.isNotEmpty())
            return id;
    return juce::String (index);
}

/** The parameters' explicit values as saved text: each value in its shortest exact form, so it
    reads back as the same float. */
juce::String parameterValuesText (const juce::Array<AutomatableParameter*>& parameters)
{
    juce::String text;
    for (auto* parameter : parameters)
    {
        char digits[32];
        const auto written = std::to_chars (digits, digits + sizeof (digits), parameter->getCurrentExplicitValue());
        if (written.ec != std::errc())
            continue;
        if (text.isNotEmpty())
            text << ' ';
        text << parameter->getParameterID().replace ("%", "%25").replace (" ", "%20") << '=' << juce::String (digits, (size_t) (written.ptr - digits));
    }
    return text;
}

/** The values of parameterValuesText by parameter id; entries that are no "<id>=<number>"
    are left out. */
std::map<juce::String, float> parseParameterValues (const juce::String& text)
{
    std::map<juce::String, float> values;
    for (const auto& entry : juce::StringArray::fromTokens (text, " ", {}))
    {
        const auto split = entry.lastIndexOfChar ('=');
        if (split <= 0)
            continue;
        const auto number = entry.substring (split + 1).toStdString();
        float value = 0.0f;
        const auto read = std::from_chars (number.data(), number.data() + number.size(), value);
        if (read.ec == std::errc() && read.ptr == number.data() + number.size() && std::isfinite (value))
            values[entry.substring (0, split).replace ("%20", " ").replace ("%25", "%")] = value;
    }
    return values;
}
} // namespace

//==============================================================================
ExternalAutomatableParameter::ExternalAutomatableParameter (ExternalPlugin& o, juce::AudioProcessorParameter& p, int index)
    : AutomatableParameter (o, hostedParameterID (p, index), p.getName (64), { 0.0f, 1.0f },
                            juce::jlimit (0.0f, 1.0f, p.getDefaultValue()), p.getLabel()),
      plugin (o), hosted (p), parameterIndex (index)
{
    storeExplicitValue (p.getValue());
    hosted.addListener (this);
}

ExternalAutomatableParameter::~ExternalAutomatableParameter()
{
    hosted.removeListener (this);
}

void ExternalAutomatableParameter::setHostedValue (float normalised)
{
    setParameter (normalised, juce::sendNotificationSync);
}

void ExternalAutomatableParameter::explicitValueSet (float)
{
    // The hosted parameter plays the set value with the modulation riding on it.
    const float playing = getCurrentValue();
    if (! juce::approximatelyEqual (hosted.getValue(), playing))
    {
        forwardingValue.store (true);
        hosted.setValueNotifyingHost (playing);
        forwardingValue.store (false);
    }
}

void ExternalAutomatableParameter::restoreSavedValue (float normalised)
{
    storeExplicitValue (normalised);
    const auto value = getCurrentExplicitValue();
    if (! juce::approximatelyEqual (hosted.getValue(), value))
        hosted.setValueNotifyingHost (value);
}

void ExternalAutomatableParameter::restoreAfterRebuild (float setValue)
{
    storeExplicitValue (setValue);
    const float playing = getCurrentValue();
    if (! juce::approximatelyEqual (hosted.getValue(), playing))
    {
        forwardingValue.store (true);
        hosted.setValueNotifyingHost (playing);
        forwardingValue.store (false);
    }
    handedOnValue.store (playing, std::memory_order_relaxed);
}

void ExternalAutomatableParameter::automationValueApplied (float) noexcept
{
    handOn (getCurrentValue());
}

void ExternalAutomatableParameter::applyModulationForBlock() noexcept
{
    const float value = getCurrentValue();
    if (value != handedOnValue.load (std::memory_order_relaxed))
        handOn (value);
}

bool ExternalAutomatableParameter::isModulationSettled() const noexcept
{
    const float handed = handedOnValue.load (std::memory_order_relaxed);
    return getModulationOffset() == 0.0f && (std::isnan (handed) || handed == getCurrentValue());
}

void ExternalAutomatableParameter::handOn (float value) noexcept
{
    handedOnValue.store (value, std::memory_order_relaxed);
    hosted.setValue (value);
}

void ExternalAutomatableParameter::parameterValueChanged (int, float newValue)
{
    // May arrive on any thread (the plug-in's own changes while processing). Neither our own
    // forwarding nor an echo of the modulated value handed on is a change of the set value.
    if (forwardingValue.load())
        return;
    if (getModulationOffset() != 0.0f && juce::approximatelyEqual (newValue, handedOnValue.load (std::memory_order_relaxed)))
        return;
    // A value the parameter already holds (the instance telling its state again) is no edit.
    const bool moved = ! juce::approximatelyEqual (sanitise (newValue), getCurrentExplicitValue());
    storeExplicitValue (newValue);
    if (moved)
        plugin.instanceValueMoved();
}

void ExternalAutomatableParameter::parameterGestureChanged (int, bool starting)
{
    plugin.instanceGestureChanged (starting);
}

//==============================================================================
class ExternalPlugin::PlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return info; }

    void update (const PluginRenderContext& rc, const TempoSequence& tempo, const TransportControl& transport,
                 double sampleRate) noexcept
    {
        const double t = rc.editTimeStart;
        const int numerator = tempo.getTimeSigNumerator(), denominator = tempo.getTimeSigDenominator();
        const double quartersPerBeat = 4.0 / denominator;
        const double ppq = tempo.toBeats (t) * quartersPerBeat;
        const double barLength = numerator * quartersPerBeat;

        info.setBpm (tempo.getBpmAt (t));
        info.setTimeSignature (TimeSignature { numerator, denominator });
        info.setTimeInSeconds (t);
        info.setTimeInSamples ((juce::int64) std::llround (t * sampleRate));
        info.setPpqPosition (ppq);
        info.setPpqPositionOfLastBarStart (std::floor (ppq / barLength) * barLength);
        info.setIsPlaying (rc.isPlaying);
        info.setIsRecording (false);

        const auto loop = transport.getLoopRangeLive();
        info.setIsLooping (! loop.isEmpty());
        if (! loop.isEmpty())
            info.setLoopPoints (LoopPoints { tempo.toBeats (loop.getStart()) * quartersPerBeat,
                                             tempo.toBeats (loop.getEnd()) * quartersPerBeat });
    }

private:
    PositionInfo info;
};

//==============================================================================
namespace
{
juce::Thread::ThreadID messageThreadId()
{
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    return messages != nullptr ? messages->getCurrentMessageThread() : juce::Thread::getCurrentThreadId();
}
} // namespace

ExternalPlugin::ExternalPlugin (const PluginCreationInfo& info) : Plugin (info), messageThread (messageThreadId())
{
    reloadFromKnownList();
}

ExternalPlugin::~ExternalPlugin()
{
    windowState->deleteWindow(); // an editor goes before its instance
    *alive = false;
    liveInstance = nullptr;
    if (instance != nullptr)
    {
        instance->removeListener (this);
        instance->setPlayHead (nullptr);
    }
    for (auto* p : getAutomatableParameters())
        if (auto* curve = p->getCurve())
            curve->onActivityChanged = nullptr;
    // Every parameter, those in retired automation lists too, goes before the instance owning the
    // hosted parameters they listen to.
    dropAutomatedLists();
    clearAutomatableParameters();
    if (instance != nullptr && prepared)
        instance->releaseResources();
}

juce::String ExternalPlugin::getName() const
{
    const auto name = getPluginDescription().name;
    return name.isNotEmpty() ? name : juce::String ("Plug-in");
}

juce::PluginDescription ExternalPlugin::getPluginDescription() const
{
    juce::PluginDescription description;
    const auto child = state.getChildWithName (descriptionID);
    if (child.isValid())
        if (auto xml = child.createXml())
        {
            xml->setTagName ("PLUGIN");
            description.loadFromXml (*xml);
        }
    return description;
}

void ExternalPlugin::writeDescription (juce::ValueTree& state, const juce::PluginDescription& description)
{
    if (auto xml = description.createXml())
    {
        auto child = juce::ValueTree::fromXml (*xml);
        // ValueTree::fromXml keeps the tag as the type; rename by copying the properties.
        juce::ValueTree stored (descriptionID);
        stored.copyPropertiesFrom (child, nullptr);
        state.removeChild (state.getChildWithName (descriptionID), nullptr);
        state.appendChild (stored, nullptr);
    }
}

std::unique_ptr<juce::PluginDescription> ExternalPlugin::findInKnownList (const juce::KnownPluginList& list,
                                                                          const juce::PluginDescription& stored)
{
    if (auto found = list.getTypeForIdentifierString (stored.createIdentifierString()))
        return found;

    for (const auto& type : list.getTypes())
        if (type.name == stored.name && stored.uniqueId != 0
            && (type.uniqueId == stored.uniqueId || type.deprecatedUid == stored.uniqueId)
            && (stored.pluginFormatName.isEmpty() || type.pluginFormatName == stored.pluginFormatName))
            return std::make_unique<juce::PluginDescription> (type);

    return {};
}

void ExternalPlugin::reloadFromKnownList()
{
    if (instance != nullptr || loading)
        return;

    const auto stored = getPluginDescription();
    auto& manager = getEdit().getEngine().getPluginManager();
    auto description = findInKnownList (manager.knownPluginList, stored);
    missingFromKnownList = description == nullptr;
    if (description == nullptr)
    {
        loadError = "'" + getName() + "' is not in the list of known plug-ins; scan for it to load it";
        ORVEL_LOG_WARN ("Hosted plug-in not loaded: %s", loadError.toRawUTF8());
        return;
    }

    loading = true;
    loadError = {};
    const auto& devices = getEdit().getEngine().getDeviceManager();
    const double deviceRate = devices.getSampleRate() > 0.0 ? devices.getSampleRate() : DeviceManager::defaultSampleRate;
    const int deviceBlock = devices.getBlockSize() > 0 ? devices.getBlockSize() : DeviceManager::defaultBlockSize;
    const double rate = hasInfo ? lastInfo.sampleRate : deviceRate;
    const int block = hasInfo ? lastInfo.blockSizeSamples : deviceBlock;
    // A private render edit renders as soon as it is made: its instance is created at once.
    if (getEdit().getRole() == Edit::EditRole::forRendering && juce::MessageManager::existsAndIsCurrentThread())
    {
        juce::String error;
        auto created = manager.pluginFormatManager.createPluginInstance (*description, rate, block, error);
        instanceCreated (std::move (created), error);
        return;
    }

    std::weak_ptr<bool> weakAlive = alive;
    manager.pluginFormatManager.createPluginInstanceAsync (
        *description, rate, block,
        [this, weakAlive] (std::unique_ptr<juce::AudioPluginInstance> created, const juce::String& error) {
            if (auto flag = weakAlive.lock(); flag != nullptr && *flag)
                instanceCreated (std::move (created), error);
        });
}

void ExternalPlugin::instanceCreated (std::unique_ptr<juce::AudioPluginInstance> created, const juce::String& error)
{
    loading = false;
    if (created == nullptr)
    {
        loadError = error.isNotEmpty() ? error : "'" + getName() + "' could not be loaded";
        ORVEL_LOG_WARN ("Hosted plug-in failed to load: %s", loadError.toRawUTF8());
        changed();
        return;
    }

    try
    {
        const auto chunk = state[chunkID].toString();
        if (chunk.isNotEmpty())
        {
            juce::MemoryBlock block;
            if (block.fromBase64Encoding (chunk) && block.getSize() > 0)
                created->setStateInformation (block.getData(), (int) block.getSize());
        }
    }
    catch (...)
    {
        loadError = "'" + getName() + "' failed while restoring its state";
        ORVEL_LOG_WARN ("Hosted plug-in failed to load: %s", loadError.toRawUTF8());
        changed();
        return;
    }

    instance = std::move (created);
    playHead = std::make_unique<PlayHead>();
    instance->setPlayHead (playHead.get());
    instance->addListener (this);
    buildParameters();
    applySavedParameterValues (state);

    // A plan already running this plug-in gets the prepared instance now; the rendering
    // thread only sees it once it is ready.
    if (hasInfo && getNumPlanUses() > 0)
        prepareInstance (lastInfo);

    ORVEL_LOG_INFO ("Hosted plug-in loaded: %s", getName().toRawUTF8());
    changed();
}

void ExternalPlugin::buildParameters()
{
    clearAutomatableParameters();
    const auto& params = instance->getParameters();
    for (int i = 0; i < params.size(); ++i)
    {
        AutomatableParameter::Ptr p = new ExternalAutomatableParameter (*this, *params[i], i);
        addAutomatableParameter (p);
        makeAutomatable (*p);
    }
}

void ExternalPlugin::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    // May come from any thread; the edit learns of layout and latency changes on the message thread.
    if (details.latencyChanged || details.nonParameterStateChanged)
    {
        std::weak_ptr<bool> weakAlive = alive;
        juce::MessageManager::callAsync ([this, weakAlive] {
            if (auto flag = weakAlive.lock(); flag != nullptr && *flag)
                getEdit().markChanged();
        });
    }
}

void ExternalPlugin::prepareInstance (const PluginInitialisationInfo& info)
{
    liveInstance = nullptr;

    // An LV2 instance is rebuilt inside prepareToPlay from its own saved state, which holds the
    // control values it has processed so far: a value set since its last block (every value set
    // before the first one) would fall back. The values are taken first and put back after.
    // A parameter mirrored here puts back its own set value (what the instance holds may be a
    // modulated one), and hands the instance the value playback uses.
    std::vector<float> values;
    for (auto* parameter : instance->getParameters())
        values.push_back (parameter->getValue());
    std::vector<std::pair<ExternalAutomatableParameter*, float>> mirrored;
    for (auto* parameter : getAutomatableParameters())
        if (auto* external = dynamic_cast<ExternalAutomatableParameter*> (parameter))
            mirrored.emplace_back (external, external->getCurrentExplicitValue());

    // What the rebuild moves and the values put back are the host's doing, not edits.
    const juce::ScopedValueSetter<bool> puttingIn (puttingStateIn, true);
    try
    {
        if (prepared)
            instance->releaseResources();
        instance->setNonRealtime (info.isRendering);
        instance->setRateAndBufferSizeDetails (info.sampleRate, info.blockSizeSamples);
        instance->prepareToPlay (info.sampleRate, info.blockSizeSamples);
        // A rebuilt instance starts as a realtime one.
        instance->setNonRealtime (info.isRendering);

        const auto& hostedParameters = instance->getParameters();
        std::vector<bool> restored ((size_t) hostedParameters.size(), false);
        for (const auto& [external, setValue] : mirrored)
            if (juce::isPositiveAndBelow (external->getParameterIndex(), hostedParameters.size()))
            {
                external->restoreAfterRebuild (setValue);
                restored[(size_t) external->getParameterIndex()] = true;
            }
        for (int i = 0; i < hostedParameters.size() && i < (int) values.size(); ++i)
            if (! restored[(size_t) i] && ! juce::approximatelyEqual (hostedParameters[i]->getValue(), values[(size_t) i]))
                hostedParameters[i]->setValueNotifyingHost (values[(size_t) i]);
    }
    catch (...)
    {
        loadError = "'" + getName() + "' failed to prepare for playback";
        ORVEL_LOG_WARN ("Hosted plug-in disabled: %s", loadError.toRawUTF8());
        prepared = false;
        return;
    }
    prepared = true;

    const int channels = juce::jlimit (2, 32, juce::jmax (instance->getTotalNumInputChannels(),
                                                          instance->getTotalNumOutputChannels()));
    scratch.setSize (channels, juce::jmax (1, info.blockSizeSamples));
    scratch.clear();
    midiScratch.ensureSize (midiScratchBytes);
    liveSampleRate.store (info.sampleRate, std::memory_order_relaxed);
    liveInstance = instance.get();
}

void ExternalPlugin::initialise (const PluginInitialisationInfo& info)
{
    lastInfo = info;
    hasInfo = true;
    if (instance != nullptr)
        prepareInstance (info);
}

void ExternalPlugin::initialiseWithoutStopping (const PluginInitialisationInfo& info)
{
    lastInfo = info;
    hasInfo = true;
    if (instance != nullptr && ! prepared)
        prepareInstance (info);
}

void ExternalPlugin::deinitialise()
{
    liveInstance = nullptr;
    if (instance != nullptr && prepared)
        instance->releaseResources();
    prepared = false;
}

bool ExternalPlugin::takesMidiInput() { return instance != nullptr ? instance->acceptsMidi() : isSynth(); }
bool ExternalPlugin::producesMidi() { return instance != nullptr && instance->producesMidi(); }

double ExternalPlugin::getLatencySeconds()
{
    if (instance == nullptr || ! hasInfo || lastInfo.sampleRate <= 0.0)
        return 0.0;
    return instance->getLatencySamples() / lastInfo.sampleRate;
}

int ExternalPlugin::getNumInputChannels() { return instance != nullptr ? instance->getTotalNumInputChannels() : 2; }
int ExternalPlugin::getNumOutputChannels() { return instance != nullptr ? instance->getTotalNumOutputChannels() : 2; }

bool ExternalPlugin::canSidechain()
{
    return instance != nullptr && (instance->getBusCount (true) > 1 || instance->getTotalNumInputChannels() > 2);
}

void ExternalPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    auto* inst = liveInstance.load (std::memory_order_acquire);
    auto* dest = rc.destBuffer;
    if (inst == nullptr || dest == nullptr || rc.bufferNumSamples <= 0)
        return;

    const int channels = scratch.getNumChannels();
    const int numIn = inst->getTotalNumInputChannels(), numOut = inst->getTotalNumOutputChannels();
    const double rate = liveSampleRate.load (std::memory_order_relaxed);
    auto* midi = rc.bufferForMidiMessages;

    int done = 0;
    while (done < rc.bufferNumSamples)
    {
        const int n = juce::jmin (rc.bufferNumSamples - done, scratch.getNumSamples());
        const int destStart = rc.bufferStartSample + done;
        // Inputs: the buffer's channels (more than two inside a rack); a two-channel track buffer
        // with a sidechain source feeds the key into inputs 3/4.
        const auto* key = rc.sidechainBuffer;
        const bool keyed = key != nullptr && ! key->hasBeenCleared() && dest->getNumChannels() <= 2
                           && key->getNumSamples() >= destStart + n;
        float* pointers[32] = {};
        for (int c = 0; c < channels; ++c)
        {
            pointers[c] = scratch.getWritePointer (c);
            if (c < numIn && c < dest->getNumChannels() && ! dest->hasBeenCleared())
                juce::FloatVectorOperations::copy (pointers[c], dest->getReadPointer (c, destStart), n);
            else if (keyed && (c == 2 || c == 3) && c < numIn)
                juce::FloatVectorOperations::copy (pointers[c], key->getReadPointer (juce::jmin (c - 2, key->getNumChannels() - 1), destStart), n);
            else
                juce::FloatVectorOperations::clear (pointers[c], n);
        }
        juce::AudioBuffer<float> view (pointers, channels, n);

        midiScratch.clear();
        if (done == 0 && midi != nullptr)
        {
            if (midi->isAllNotesOff())
                for (int ch = 1; ch <= 16; ++ch)
                    midiScratch.addEvent (juce::MidiMessage::controllerEvent (ch, 123, 0), 0);
            for (int i = 0; i < midi->size(); ++i)
            {
                const int at = juce::jlimit (0, n - 1, (int) std::llround ((midi->getTime (i) + rc.midiBufferOffset) * rate));
                midiScratch.addEvent (midi->getData (i), midi->getNumBytes (i), at);
            }
        }

        if (playHead != nullptr)
        {
            auto blockContext = rc;
            blockContext.editTimeStart = rc.editTimeStart + done / rate;
            playHead->update (blockContext, getEdit().getTempoSequence(), getEdit().getTransport(), rate);
        }

        try
        {
            inst->processBlock (view, midiScratch);
        }
        catch (...)
        {
            // A plug-in that throws is taken out of the chain; the edit plays on.
            liveInstance = nullptr;
            return;
        }

        // Outputs: a mono plug-in fills both sides; further outputs fill a wider (rack) buffer.
        if (numOut > 0)
            for (int c = 0; c < dest->getNumChannels(); ++c)
            {
                if (c < 2 || c < numOut)
                    dest->copyFrom (c, destStart, pointers[juce::jmin (c, numOut - 1, channels - 1)], n);
                else
                    dest->clear (c, destStart, n);
            }

        if (done == 0 && midi != nullptr)
        {
            // The plug-in's MIDI output replaces the list (JUCE's in/out buffer semantics).
            const bool allNotesOff = midi->isAllNotesOff();
            midi->clear();
            midi->setAllNotesOff (allNotesOff);
            for (const auto meta : midiScratch)
                midi->addMidiMessage (meta.data, meta.numBytes, meta.samplePosition / rate);
        }
        done += n;
    }
}

void ExternalPlugin::flushPluginStateIfNeeded()
{
    if (instance == nullptr)
        return;
    juce::MemoryBlock block;
    instance->getStateInformation (block);
    const auto chunk = block.toBase64Encoding();
    if (state[chunkID].toString() != chunk)
        state.setProperty (chunkID, chunk, nullptr);

    // An LV2 plug-in takes the values set on its parameters only when it next processes a block
    // (its chunk holds its control ports, which are written then), so the chunk lacks whatever
    // was set while no audio ran. Their values are saved beside it and put back over the chunk
    // when it is restored. Other formats' chunks are their own word (a value cached here can be
    // older than a change the plug-in made itself), except for a parameter whose instance plays
    // a modulated value: the chunk holds that, and its set value is saved beside it.
    juce::Array<AutomatableParameter*> besideChunk;
    if (keepsParameterValuesBesideChunk())
        besideChunk = getAutomatableParameters();
    else
        for (auto* parameter : getAutomatableParameters())
            if (! parameter->isModulationSettled())
                besideChunk.add (parameter);

    const auto values = parameterValuesText (besideChunk);
    if (values.isEmpty())
        state.removeProperty (parameterValuesID, nullptr);
    else if (state[parameterValuesID].toString() != values)
        state.setProperty (parameterValuesID, values, nullptr);
}

bool ExternalPlugin::keepsParameterValuesBesideChunk() const
{
    return getPluginDescription().pluginFormatName == "LV2";
}

void ExternalPlugin::instanceGestureChanged (bool starting)
{
    if (juce::Thread::getCurrentThreadId() != messageThread || puttingStateIn)
        return;
    if (starting)
    {
        if (heldGestures++ == 0)
            movedInGesture = false;
        return;
    }
    if (heldGestures == 0)
        return;   // an end without its start
    if (--heldGestures > 0 || ! std::exchange (movedInGesture, false))
        return;
    // Told once the instance's own call has returned: recording the edit reads the instance's state.
    std::weak_ptr<bool> weakAlive = alive;
    juce::MessageManager::callAsync ([this, weakAlive]
    {
        if (auto flag = weakAlive.lock(); flag != nullptr && *flag)
            if (const auto& edited = getEdit().getEngine().getPluginManager().onInstanceWindowEdit)
                edited (true);
    });
}

void ExternalPlugin::instanceValueMoved()
{
    if (juce::Thread::getCurrentThreadId() != messageThread || puttingStateIn)
        return;
    if (heldGestures > 0)
        movedInGesture = true;   // the gesture's end makes it one edit
    else if (const auto& edited = getEdit().getEngine().getPluginManager().onInstanceWindowEdit)
        edited (false);
}

bool ExternalPlugin::holdsStateOf (const juce::ValueTree& source) const
{
    return source[chunkID].toString() == state[chunkID].toString()
        && source[parameterValuesID].toString() == state[parameterValuesID].toString();
}

void ExternalPlugin::restorePluginStateFromValueTree (const juce::ValueTree& source)
{
    if (! source.hasProperty (chunkID))
        return;
    state.setProperty (chunkID, source[chunkID], getUndoManager());
    if (source.hasProperty (parameterValuesID))
        state.setProperty (parameterValuesID, source[parameterValuesID], getUndoManager());
    else
        state.removeProperty (parameterValuesID, getUndoManager());
    if (instance == nullptr)
        return;

    // What the instance moves while it takes the state is the host's doing, not an edit.
    const juce::ScopedValueSetter<bool> puttingIn (puttingStateIn, true);
    juce::MemoryBlock block;
    if (block.fromBase64Encoding (source[chunkID].toString()) && block.getSize() > 0)
        instance->setStateInformation (block.getData(), (int) block.getSize());
    applySavedParameterValues (source);
}

void ExternalPlugin::applySavedParameterValues (const juce::ValueTree& source)
{
    const auto values = parseParameterValues (source[parameterValuesID].toString());
    if (values.empty())
        return;
    for (auto* parameter : getAutomatableParameters())
        if (auto* hosted = dynamic_cast<ExternalAutomatableParameter*> (parameter))
            if (const auto found = values.find (hosted->getParameterID()); found != values.end())
                hosted->restoreSavedValue (found->second);
}

namespace
{
/** Holds a hosted instance's editor and follows its size. */
class ExternalPluginEditorHolder : public Plugin::EditorComponent,
                                   private juce::ComponentListener
{
public:
    explicit ExternalPluginEditorHolder (std::unique_ptr<juce::AudioProcessorEditor> e) : editor (std::move (e))
    {
        setOpaque (true);
        addAndMakeVisible (*editor);
        editor->addComponentListener (this);
        setSize (juce::jmax (8, editor->getWidth()), juce::jmax (8, editor->getHeight()));
    }

    ~ExternalPluginEditorHolder() override { editor->removeComponentListener (this); }

    bool allowWindowResizing() override { return false; }
    juce::ComponentBoundsConstrainer* getDesiredConstrainer() override { return editor->getConstrainer(); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    void resized() override
    {
        const juce::ScopedValueSetter<bool> laying (layingOut, true);
        editor->setBounds (getLocalBounds());
    }

private:
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized && ! layingOut)
            setSize (juce::jmax (8, editor->getWidth()), juce::jmax (8, editor->getHeight()));
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool layingOut = false;
};
} // namespace

std::unique_ptr<Plugin::EditorComponent> ExternalPlugin::createEditor()
{
    if (instance == nullptr)
        return {};
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->hasEditor() ? instance->createEditorIfNeeded() : nullptr);
    if (editor == nullptr)
        editor = std::make_unique<juce::GenericAudioProcessorEditor> (*instance);
    return std::make_unique<ExternalPluginEditorHolder> (std::move (editor));
}

} // namespace orvel::engine
