/*
 * Wraps the JUCE device manager, turns the open device's channels into output and input devices,
 * and renders the registered playback contexts in the audio callback. A device change leads to
 * rebuildWaveDeviceLists, which reads the format again, rebuilds both lists and broadcasts. A
 * device error sets a flag and posts an update, and the message thread then closes the device and
 * rebuilds the same way. The audio thread finds contexts in atomic slots, so a context has to be
 * taken out with removePlaybackContext before it is destroyed.
 */
#include "engine/devices/DeviceManager.h"

#include "base/Logger.h"
#include "engine/playback/EditPlaybackContext.h"
#include "engine/Engine.h"
#include "engine/EngineBehaviour.h"
#include "engine/PropertyStorage.h"

#include <algorithm>

namespace orvel::engine
{

namespace
{
const char* const enabledOutputsKey = "enabledWaveOutputs";
const char* const defaultOutputKey = "defaultWaveOutput";

// Scans back from the end: "Input 12" gives "12", and a name that does not end in a digit gives an
// empty string.
juce::String trailingDigits (const juce::String& s)
{
    int start = s.length();
    while (start > 0 && juce::CharacterFunctions::isDigit (s[start - 1]))
        --start;
    return s.substring (start);
}
} // namespace

/** Offers only the device types the engine behaviour allows. */
class DeviceManager::EngineAudioDeviceManager : public juce::AudioDeviceManager
{
public:
    explicit EngineAudioDeviceManager (EngineBehaviour& b) : behaviour (b) {}

    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override
    {
        if (behaviour.addSystemAudioIODeviceTypes())
            juce::AudioDeviceManager::createAudioDeviceTypes (types);
        behaviour.addExtraAudioIODeviceTypes (types);
    }

private:
    EngineBehaviour& behaviour;
};

DeviceManager::DeviceManager (Engine& e) : engine (e)
{
    deviceManager = std::make_unique<EngineAudioDeviceManager> (engine.getEngineBehaviour());
    // When the behaviour declines, neither the listener nor the audio callback is attached: no
    // context is rendered, and the lists change only when a rebuild is called directly.
    followsDeviceChanges = engine.getEngineBehaviour().autoInitialiseDeviceManager();
    if (followsDeviceChanges)
    {
        deviceManager->addChangeListener (this);
        deviceManager->addAudioCallback (this);
    }
    // Fills the output list before anyone can ask for it; getDefaultWaveOutputDevice relies on a
    // first entry.
    rebuildWaveDeviceLists();
}

DeviceManager::~DeviceManager()
{
    cancelPendingUpdate();
    // The callback is detached before the device closes, and the device manager is destroyed here
    // while the members its callbacks use still exist. Both removals do nothing if the constructor
    // attached nothing.
    deviceManager->removeAudioCallback (this);
    deviceManager->removeChangeListener (this);
    deviceManager->closeAudioDevice();
    deviceManager.reset();
}

void DeviceManager::readDeviceFormat()
{
    double rate = defaultSampleRate;
    int block = defaultBlockSize, outputs = 2;
    if (auto* device = deviceManager->getCurrentAudioDevice(); device != nullptr && device->isOpen())
    {
        // An open device that has not started yet may report no rate or block size; that is
        // passed on (0) so that callers can wait for it. The device's start reports its format.
        rate = std::max (0.0, device->getCurrentSampleRate());
        block = std::max (0, device->getCurrentBufferSizeSamples());
        // This is the highest open channel plus one, not the number of open channels: with only
        // channels 2 and 3 open it is 4. With none open the highest bit is -1 and the result is 0.
        outputs = device->getActiveOutputChannels().getHighestBit() + 1;
    }
    currentRate = rate;
    currentBlockSize = block;
    currentOutputs = outputs;
}

bool DeviceManager::addPlaybackContext (EditPlaybackContext* context)
{
    // A context that is already registered counts as success and takes no second slot, which would
    // render it twice per block.
    for (auto& slot : contexts)
        if (slot.load() == context)
            return true;
    for (auto& slot : contexts)
    {
        // Set to null again for each slot, because a failed exchange writes the slot's content
        // into it.
        EditPlaybackContext* expected = nullptr;
        if (slot.compare_exchange_strong (expected, context))
            return true;
    }
    ORVEL_LOG_WARN ("More than %d edits are playing; the newest one stays silent", maxPlaybackContexts);
    return false;
}

void DeviceManager::removePlaybackContext (EditPlaybackContext* context)
{
    bool found = false;
    for (auto& slot : contexts)
    {
        EditPlaybackContext* expected = context;
        // The exchange stands left of the "or" so that it runs for each slot even after a match.
        found = slot.compare_exchange_strong (expected, nullptr) || found;
    }
    if (! found)
        return;

    // A callback that began before the slot was cleared may still render the context.
    const auto completed = callbacksCompleted.load();
    // The wait ends when no callback is running, when the count has moved on, or after 2 seconds,
    // so a stuck device cannot block the message thread for good. If the count was 100, reaching
    // 101 is enough even when another callback has begun, since that one reads the slots after
    // they were cleared.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 2000.0;
    while (inCallback.load() && callbacksCompleted.load() == completed
           && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::Thread::sleep (1);
}

void DeviceManager::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                                      int numOutputs, int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    const juce::ScopedNoDenormals noDenormals;
    // Must be set before the slots are read: removePlaybackContext clears the slot first and then
    // looks at this flag, so one side is sure to notice the other.
    inCallback.store (true);
    callbackInputs = inputs;
    numCallbackInputs = inputs != nullptr ? numInputs : 0;

    // Starts from silence, so a block without any context does not play whatever the buffers held.
    // Channels without a buffer are skipped.
    for (int ch = 0; ch < numOutputs; ++ch)
        if (outputs[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);

    // Each slot is loaded once into a local pointer, because the message thread may clear the slot
    // between the null test and the call.
    if (numSamples > 0)
        for (auto& slot : contexts)
            if (auto* context = slot.load())
                context->process (outputs, numOutputs, numSamples);

    callbackInputs = nullptr;
    numCallbackInputs = 0;
    callbacksCompleted.fetch_add (1);
    inCallback.store (false);
}

void DeviceManager::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (device != nullptr)
    {
        // Unlike readDeviceFormat, which passes on 0 for a device that is not ready, a started
        // device without a rate or block size gets the defaults, so callers waiting for a non-zero
        // value can go on.
        currentRate = device->getCurrentSampleRate() > 0.0 ? device->getCurrentSampleRate() : defaultSampleRate;
        currentBlockSize = device->getCurrentBufferSizeSamples() > 0 ? device->getCurrentBufferSizeSamples() : defaultBlockSize;
        currentOutputs = device->getActiveOutputChannels().getHighestBit() + 1;
    }
    // A start also cancels a failure not yet handled; the posted update then finds the flag clear
    // and leaves the restarted device open.
    deviceFailed = false;
    // The release store pairs with the acquire in isAudioCallbackRunning: a thread that sees true
    // also sees the format stored above.
    callbackRunning.store (true, std::memory_order_release);
}

void DeviceManager::audioDeviceStopped()
{
    callbackRunning.store (false, std::memory_order_release);
}

void DeviceManager::audioDeviceError (const juce::String&)
{
    // May arrive on the audio thread: a flag and one posted message here (a failing device
    // reports once); the message thread closes the device.
    deviceFailed = true;
    if (followsDeviceChanges)
        triggerAsyncUpdate();
}

void DeviceManager::handleAsyncUpdate()
{
    if (deviceFailed.load())
        handleDeviceFailure();
}

void DeviceManager::handleDeviceFailure()
{
    // Taking the flag with an exchange means one failure is handled once, whether the posted
    // update or a direct call gets here first.
    if (! deviceFailed.exchange (false))
        return;

    // The name and error text are read before closeAudioDevice, which destroys the device object.
    auto* device = deviceManager->getCurrentAudioDevice();
    const auto name = device != nullptr ? device->getName() : juce::String ("(none)");
    auto reason = device != nullptr ? device->getLastError() : juce::String();
    lastDeviceError = "The audio device '" + name + "' stopped working" + (reason.isNotEmpty() ? ": " + reason : juce::String())
                    + "; playing without a device";
    ORVEL_LOG_WARN ("%s", lastDeviceError.toRawUTF8());

    deviceManager->closeAudioDevice();
    callbackRunning = false;
    // With the device gone, this restores the default format and the single fallback output. The
    // error text is already set when listeners hear of the change.
    rebuildWaveDeviceLists();
}

WaveOutputDevice* DeviceManager::getWaveOutputDevice (int index) const
{
    return juce::isPositiveAndBelow (index, (int) waveOutputs.size()) ? waveOutputs[(size_t) index].get() : nullptr;
}

WaveOutputDevice* DeviceManager::findWaveOutputDeviceForID (const juce::String& deviceID) const
{
    for (auto& d : waveOutputs)
        if (d->getDeviceID() == deviceID)
            return d.get();
    return nullptr;
}

WaveOutputDevice* DeviceManager::getDefaultWaveOutputDevice() const
{
    const auto savedID = engine.getPropertyStorage().getProperty (defaultOutputKey).toString();
    // A saved id may belong to an output the present device lacks. Pair 0 then stands in and the
    // setting stays untouched, so the choice applies again once that output returns.
    if (auto* d = findWaveOutputDeviceForID (savedID))
        return d;
    return waveOutputs.front().get();
}

juce::String DeviceManager::getStoredDefaultWaveOutputID() const
{
    return engine.getPropertyStorage().getProperty (defaultOutputKey).toString();
}

bool DeviceManager::setDefaultWaveOutputDevice (const juce::String& deviceID)
{
    auto* d = findWaveOutputDeviceForID (deviceID);
    if (d == nullptr)
        return false;

    // Enabled before saving, so that saveWaveOutputSettings includes this output in the stored
    // list. An unknown id has already returned without changing anything.
    d->enabled = true;
    engine.getPropertyStorage().setProperty (defaultOutputKey, deviceID);
    saveWaveOutputSettings();
    sendChangeMessage();
    return true;
}

bool DeviceManager::setWaveOutputDeviceEnabled (const juce::String& deviceID, bool shouldBeEnabled)
{
    auto* d = findWaveOutputDeviceForID (deviceID);
    if (d == nullptr)
        return false;
    // Pair 0 and the current default cannot be switched off. To disable a default beyond pair 0,
    // another output must be made the default first.
    if (! shouldBeEnabled && (d == getDefaultWaveOutputDevice() || d->getPairIndex() == 0))
        return false;

    // Asking for the state it already has succeeds without writing settings or sending a message.
    if (d->enabled != shouldBeEnabled)
    {
        d->enabled = shouldBeEnabled;
        saveWaveOutputSettings();
        sendChangeMessage();
    }
    return true;
}

juce::StringArray DeviceManager::getEnabledWaveOutputIDs() const
{
    juce::StringArray ids;
    for (auto& d : waveOutputs)
        if (d->isEnabled())
            ids.add (d->getDeviceID());
    return ids;
}

void DeviceManager::saveWaveOutputSettings()
{
    // Only outputs beyond pair 0 carry a choice; pair 0 is always on.
    juce::StringArray ids;
    for (auto& d : waveOutputs)
        if (d->isEnabled() && d->getPairIndex() > 0)
            ids.add (d->getDeviceID());
    // The stored value is one comma-separated string, split at commas again in
    // rebuildWaveDeviceLists, so a device id must not contain a comma.
    engine.getPropertyStorage().setProperty (enabledOutputsKey, ids.joinIntoString (","));
}

void DeviceManager::rebuildWaveDeviceLists()
{
    const auto savedEnabled = juce::StringArray::fromTokens (
        engine.getPropertyStorage().getProperty (enabledOutputsKey).toString(), ",", {});
    const auto defaultID = engine.getPropertyStorage().getProperty (defaultOutputKey).toString();

    readDeviceFormat();
    // This destroys the output objects, so a WaveOutputDevice pointer from the getters does not
    // outlive a rebuild. Keep the id and look the device up again.
    waveOutputs.clear();

    juce::StringArray channelNames;
    if (auto* device = deviceManager->getCurrentAudioDevice())
        channelNames = device->getOutputChannelNames();

    // No device, or one with a single output channel, still gives one enabled entry at pair 0,
    // which keeps the list from being empty.
    if (channelNames.size() < 2)
    {
        waveOutputs.push_back (std::make_unique<WaveOutputDevice> (
            channelNames.isEmpty() ? juce::String ("Default Output") : channelNames[0], 0, true));
    }
    else
    {
        // The division drops an odd last channel: five channels give pairs 0 and 1, and channel 4
        // is not offered.
        for (int pair = 0; pair < channelNames.size() / 2; ++pair)
        {
            const auto id = WaveOutputDevice::idForPair (pair);
            // The saved default counts as enabled even if the stored list does not name it.
            const bool enabled = pair == 0 || id == defaultID || savedEnabled.contains (id);
            waveOutputs.push_back (std::make_unique<WaveOutputDevice> (
                mergeChannelNames (channelNames[2 * pair], channelNames[2 * pair + 1]), pair, enabled));
        }
    }

    rebuildWaveInputList();
    sendChangeMessage();
}

void DeviceManager::rebuildWaveInputList()
{
    std::vector<WaveInputDevice::Ptr> previous;
    // The old devices move aside and stay alive during the rebuild, so that their objects or
    // settings can be taken over below.
    previous.swap (waveInputs);

    juce::StringArray names;
    juce::BigInteger active;
    if (auto* device = deviceManager->getCurrentAudioDevice())
    {
        names = device->getInputChannelNames();
        active = device->getActiveInputChannels();
    }

    // Steps through the channels in twos: three names give one device on channels 0 and 1 and a
    // mono device on channel 2.
    for (int first = 0; first < names.size(); first += 2)
    {
        const bool pair = first + 1 < names.size();
        const auto name = pair ? mergeChannelNames (names[first], names[first + 1]) : names[first];
        const auto channels = pair ? juce::Array<int> { first, first + 1 } : juce::Array<int> { first };

        // The same device stays the same object; a renamed or reshaped one takes over the
        // settings of the device that had its name.
        WaveInputDevice::Ptr d;
        for (auto& old : previous)
            if (old->getName() == name)
            {
                if (old->getChannelIndices() == channels)
                {
                    d = old;
                }
                else
                {
                    d = new WaveInputDevice (name, channels);
                    d->setEnabled (old->isEnabled());
                    d->setMonitorMode (old->getMonitorMode());
                }
            }
        if (d == nullptr)
            d = new WaveInputDevice (name, channels);

        // The callback passes the open channels only, packed in channel order.
        for (int c = 0; c < d->getNumChannels(); ++c)
        {
            const int channel = channels[c];
            // Counts the open channels below this one to find its place in the packed buffers.
            // With channels 0, 2 and 3 open, channel 2 gets index 1 and channel 3 gets index 2,
            // while the closed channel 1 gets -1.
            int openBelow = 0;
            for (int b = 0; b < channel; ++b)
                openBelow += active[b] ? 1 : 0;
            d->callbackIndices[(size_t) c].store (active[channel] ? openBelow : -1);
        }
        waveInputs.push_back (d);
    }
}

WaveInputDevice* DeviceManager::getWaveInputDevice (int index) const
{
    return juce::isPositiveAndBelow (index, (int) waveInputs.size()) ? waveInputs[(size_t) index].get() : nullptr;
}

WaveInputDevice* DeviceManager::findWaveInputDeviceForName (const juce::String& name) const
{
    for (auto& d : waveInputs)
        if (d->getName() == name)
            return d.get();
    return nullptr;
}

WaveInputDevice* DeviceManager::findWaveInputDeviceForID (const juce::String& deviceID) const
{
    for (auto& d : waveInputs)
        if (d->getDeviceID() == deviceID)
            return d.get();
    return nullptr;
}

void DeviceManager::changeListenerCallback (juce::ChangeBroadcaster*)
{
    rebuildWaveDeviceLists();
}

juce::String DeviceManager::mergeChannelNames (const juce::String& a, const juce::String& b)
{
    auto bracketed = [] (const juce::String& s) {
        // Searches from the end, so only the last bracket counts: "Card (USB) (L)" gives "L", and
        // the part before it is "Card (USB)".
        const auto open = s.lastIndexOfChar ('(');
        if (open < 0)
            return juce::String();
        return s.substring (open + 1).upToFirstOccurrenceOf (")", false, false).trim();
    };
    auto beforeBracket = [] (const juce::String& s) { return s.substring (0, s.lastIndexOfChar ('(')).trim(); };

    const auto bracketA = bracketed (a), bracketB = bracketed (b);
    // Both names must end with their bracket and agree before it. "In (L) 1" and "In (L) 2" fail
    // this and are merged by their numbers below, as "In (L) 1 + 2". The test for non-empty
    // brackets comes first, so beforeBracket only sees names that have one.
    if (bracketA.isNotEmpty() && bracketB.isNotEmpty() && a.endsWithChar (')') && b.endsWithChar (')')
        && beforeBracket (a) == beforeBracket (b))
        return beforeBracket (a) + " (" + bracketA + " + " + bracketB + ")";

    const auto numberA = trailingDigits (a), numberB = trailingDigits (b);
    if (numberA.isNotEmpty() && numberB.isNotEmpty() && a.dropLastCharacters (numberA.length()) == b.dropLastCharacters (numberB.length()))
        return a.dropLastCharacters (numberA.length()) + numberA + " + " + numberB;

    return a + " + " + b;
}

} // namespace orvel::engine
