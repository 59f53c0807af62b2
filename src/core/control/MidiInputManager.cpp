/*
 * Opens MIDI inputs, turns their messages into listener calls on the message thread, and keeps the
 * enabled devices, base octave and keyboard velocity in a settings file. Device messages pass
 * through handleDeviceMessage, which updates the keyboard state and posts an event that deliver
 * hands to the listeners; notes entered directly in the keyboard state go through handleNoteOn and
 * handleNoteOff instead. A thread-local flag keeps the two ways apart, so a device note is not
 * reported twice. The openDevices list backs the enabled queries, the saved settings and the poll
 * that drops unplugged devices.
 */
#include "core/control/MidiInputManager.h"

#include "base/AppFolders.h"
#include "base/DurableFile.h"
#include "base/Logger.h"
#include "base/TreeValues.h"

#include <algorithm>
#include <cmath>

namespace orvel
{

namespace
{
const juce::Identifier midiSettingsType ("MidiSettings");
const juce::Identifier midiBaseOctaveKey ("baseOctave");
const juce::Identifier midiQwertyVelocityKey ("qwertyVelocity");
const juce::Identifier midiEnabledDevicesType ("EnabledDevices");
const juce::Identifier midiDeviceType ("Device");
const juce::Identifier midiDeviceIdentifierKey ("identifier");
const juce::Identifier midiDeviceNameKey ("name");
constexpr int midiMaxBaseOctave = 8;

/** Set while this thread feeds a device message into the keyboard state, so the keyboard-state
    callbacks it causes are not taken for computer-keyboard notes. */
thread_local bool midiApplyingDeviceMessage = false;

// Owns the framework's input, which closes when this wrapper is destroyed. The manager sees only
// the interface, so other device sources can stand in.
class SystemMidiInput final : public MidiInputManager::OpenDevice
{
public:
    explicit SystemMidiInput (std::unique_ptr<juce::MidiInput> in) : input (std::move (in)) {}
    void start() override { input->start(); }
    void stop() override { input->stop(); }
    juce::String getName() const override { return input->getName(); }

private:
    std::unique_ptr<juce::MidiInput> input;
};

class SystemMidiDeviceSource final : public MidiInputManager::DeviceSource
{
public:
    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override { return juce::MidiInput::getAvailableDevices(); }

    std::unique_ptr<MidiInputManager::OpenDevice> open (const juce::String& identifier, juce::MidiInputCallback& callback) override
    {
        auto input = juce::MidiInput::openDevice (identifier, &callback);
        if (input == nullptr)
            return nullptr;
        return std::make_unique<SystemMidiInput> (std::move (input));
    }
};
} // namespace

juce::File MidiInputManager::getDefaultSettingsFile()
{
    return getApplicationDataFolder().getChildFile ("midi_settings.xml");
}

std::unique_ptr<MidiInputManager::DeviceSource> MidiInputManager::createSystemDeviceSource()
{
    return std::make_unique<SystemMidiDeviceSource>();
}

//==============================================================================
MidiInputManager::MidiInputManager (const juce::File& file, std::unique_ptr<DeviceSource> deviceSource)
    : settingsFile (file), devices (std::move (deviceSource))
{
    jassert (devices != nullptr);
    // Shared with each posted event, so the flag outlives the manager and an event that runs late
    // can still read it.
    alive = std::make_shared<std::atomic<bool>> (true);
    keyboardState.addListener (this);
    loadSettings();
    startTimer (pollIntervalMs);
    knownIdentifiers = currentIdentifiers();
}

MidiInputManager::~MidiInputManager()
{
    // Cleared first, so events already posted return without touching the manager. This destructor
    // and the events both run on the message thread, so the flag cannot change between an event's
    // check and its delivery.
    alive->store (false);
    stopTimer();
    keyboardState.removeListener (this);
    // Devices are stopped before the members go, because their callbacks use keyboardState from
    // the MIDI thread.
    for (auto& entry : openDevices)
        entry.device->stop();
    openDevices.clear();
    listeners.clear();
}

void MidiInputManager::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.push_back (listener);
}

void MidiInputManager::removeListener (Listener* listener)
{
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

//==============================================================================
juce::Array<juce::MidiDeviceInfo> MidiInputManager::getAvailableDevices()
{
    return devices->getAvailableDevices();
}

juce::StringArray MidiInputManager::currentIdentifiers()
{
    juce::StringArray ids;
    for (const auto& info : devices->getAvailableDevices())
        ids.add (info.identifier);
    return ids;
}

bool MidiInputManager::isDeviceEnabled (const juce::String& identifier) const
{
    return std::any_of (openDevices.begin(), openDevices.end(),
                        [&] (const OpenEntry& e) { return e.identifier == identifier; });
}

juce::StringArray MidiInputManager::getEnabledDevices() const
{
    juce::StringArray ids;
    for (const auto& entry : openDevices)
        ids.add (entry.identifier);
    return ids;
}

void MidiInputManager::enableDevice (const juce::String& identifier)
{
    if (isDeviceEnabled (identifier))
        return;

    // The device is recorded only after a successful open, so one that fails is neither listed as
    // enabled nor saved.
    auto device = devices->open (identifier, *this);
    if (device == nullptr)
    {
        ORVEL_LOG_WARN ("Failed to open MIDI input: %s", identifier.toRawUTF8());
        return;
    }

    device->start();
    ORVEL_LOG_INFO ("MIDI input enabled: %s", device->getName().toRawUTF8());
    openDevices.push_back ({ identifier, std::move (device) });
    saveSettings();
}

void MidiInputManager::disableDevice (const juce::String& identifier)
{
    const auto it = std::find_if (openDevices.begin(), openDevices.end(),
                                  [&] (const OpenEntry& e) { return e.identifier == identifier; });
    if (it == openDevices.end())
        return;

    ORVEL_LOG_INFO ("MIDI input disabled: %s", it->device->getName().toRawUTF8());
    it->device->stop();
    openDevices.erase (it);
    saveSettings();
}

void MidiInputManager::setBaseOctave (int octave)
{
    baseOctave = std::clamp (octave, 0, midiMaxBaseOctave);
    saveSettings();
}

// std::clamp would let a NaN through, since its comparisons with NaN are false; hence the separate
// test.
void MidiInputManager::setQwertyVelocity (float velocity)
{
    // A value that is not a number keeps the current velocity.
    if (! std::isnan (velocity))
        qwertyVelocity = std::clamp (velocity, 0.0f, 1.0f);
    saveSettings();
}

// The position in keyboardKeys is the semitone offset from the base note. At base octave 3, Z
// gives 36, Q (offset 12) gives 48 and U (offset 23) gives 59. The search is case-sensitive, so a
// lower-case letter gives -1.
int MidiInputManager::getNoteForKey (int keyCode) const noexcept
{
    const int offset = juce::String (keyboardKeys).indexOfChar ((juce::juce_wchar) keyCode);
    if (keyCode <= 0 || offset < 0)
        return -1;
    const int note = 12 * baseOctave + offset;
    return note >= 0 && note <= 127 ? note : -1;
}

//==============================================================================
void MidiInputManager::saveSettings()
{
    juce::ValueTree tree (midiSettingsType);
    tree.setProperty (midiBaseOctaveKey, baseOctave, nullptr);
    tree.setProperty (midiQwertyVelocityKey, (double) qwertyVelocity, nullptr);

    juce::ValueTree enabled (midiEnabledDevicesType);
    for (const auto& entry : openDevices)
        enabled.appendChild (juce::ValueTree (midiDeviceType)
                                 .setProperty (midiDeviceIdentifierKey, entry.identifier, nullptr)
                                 .setProperty (midiDeviceNameKey, entry.device->getName(), nullptr),
                             nullptr);
    tree.appendChild (enabled, nullptr);

    settingsFile.getParentDirectory().createDirectory();
    if (! writeXmlDurably (settingsFile, tree))
        ORVEL_LOG_WARN ("Failed to save MIDI settings to %s", settingsFile.getFullPathName().toRawUTF8());
}

void MidiInputManager::loadSettings()
{
    // With no file, or one that does not parse, the member defaults stay and no device is opened.
    if (! settingsFile.existsAsFile())
        return;

    const auto xml = juce::parseXML (settingsFile);
    if (xml == nullptr)
        return;

    const auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return;

    // Clamped like the setters: a hand-edited velocity of 5 would otherwise become a data byte of 635.
    baseOctave = readClampedInt (tree, midiBaseOctaveKey, defaultBaseOctave, 0, midiMaxBaseOctave);
    qwertyVelocity = readClampedFloat (tree, midiQwertyVelocityKey, defaultQwertyVelocity, 0.0f, 1.0f);

    // Octave and velocity must be read before this loop: each enableDevice that opens a device
    // saves the settings, and would otherwise write the defaults over the stored values. The loop
    // walks the tree already in memory, so those saves do not disturb it.
    for (const auto& device : tree.getChildWithName (midiEnabledDevicesType))
    {
        const auto identifier = readTreeString (device, midiDeviceIdentifierKey);
        if (identifier.isNotEmpty())
            enableDevice (resolveIdentifier (identifier, readTreeString (device, midiDeviceNameKey)));
    }
}

juce::String MidiInputManager::resolveIdentifier (const juce::String& identifier, const juce::String& name)
{
    if (name.isEmpty())
        return identifier;

    const auto available = devices->getAvailableDevices();
    // The identifier alone is not enough, as it may now belong to another device; identifier and
    // name must both match.
    for (const auto& info : available)
        if (info.identifier == identifier && info.name == name)
            return identifier;

    // If the file holds identifier A with the name Keys, but A is now Pads and Keys is listed
    // under B, the result is B. Of several devices with the same name, the first listed wins.
    for (const auto& info : available)
        if (info.name == name)
            return info.identifier;

    return identifier;
}

//==============================================================================
void MidiInputManager::handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message)
{
    handleDeviceMessage (source != nullptr ? source->getIdentifier() : juce::String(), message);
}

void MidiInputManager::handleDeviceMessage (const juce::String& deviceId, const juce::MidiMessage& message)
{
    // The keyboard state calls handleNoteOn and handleNoteOff on this same thread before
    // processNextMidiEvent returns, so the flag covers just those calls. Being thread-local, it
    // does not hide a note entered on the message thread at the same moment.
    midiApplyingDeviceMessage = true;
    keyboardState.processNextMidiEvent (message);
    midiApplyingDeviceMessage = false;

    EventKind kind;
    int first = 0, second = 0;
    bool isNoteOn = false;
    if (message.isNoteOnOrOff())
    {
        kind = EventKind::note;
        first = message.getNoteNumber();
        second = message.getVelocity();
        // The false makes a note-on with velocity 0 count as a release, as MIDI senders commonly
        // use it; the bytes 0x90 60 0 are posted with isNoteOn false.
        isNoteOn = message.isNoteOn (false);
    }
    else if (message.isController())
    {
        kind = EventKind::controller;
        first = message.getControllerNumber();
        second = message.getControllerValue();
    }
    else if (message.isPitchWheel())
    {
        kind = EventKind::pitchWheel;
        first = message.getPitchWheelValue();
    }
    else if (message.isChannelPressure())
    {
        kind = EventKind::channelPressure;
        first = message.getChannelPressureValue();
    }
    else
    {
        return;
    }

    const int channel = message.getChannel();
    // The event holds copies, because the message and the caller's deviceId may be gone when it
    // runs. The manager itself is used only after the flag shows it still exists.
    juce::MessageManager::callAsync ([flag = alive, this, kind, first, second, channel, deviceId, isNoteOn]
    {
        if (flag->load())
            deliver (kind, first, second, channel, deviceId, isNoteOn);
    });
}

// The meaning of second depends on the kind: the velocity byte for notes, the value for
// controllers, unused for the other two. A velocity byte of 100 reaches the listener as about
// 0.787.
void MidiInputManager::deliver (EventKind kind, int first, int second, int channel, const juce::String& deviceId, bool isNoteOn)
{
    // By index: a listener may remove itself (or another) while being called.
    for (size_t i = 0; i < listeners.size(); ++i)
    {
        auto* listener = listeners[i];
        switch (kind)
        {
            case EventKind::note:
                listener->handleMidiNote (first, isNoteOn, channel, deviceId, (float) second / 127.0f);
                break;
            case EventKind::controller: listener->handleMidiController (first, second, channel, deviceId); break;
            case EventKind::pitchWheel: listener->handleMidiPitchWheel (first, channel, deviceId); break;
            case EventKind::channelPressure: listener->handleMidiChannelPressure (first, channel, deviceId); break;
        }
    }
}

// Device notes arrive here too, but the flag stops them, since deliver reports them later. Other
// notes are reported at once, on channel 1 whatever channel the keyboard state names.
void MidiInputManager::handleNoteOn (juce::MidiKeyboardState*, int, int note, float velocity)
{
    if (midiApplyingDeviceMessage)
        return;
    for (size_t i = 0; i < listeners.size(); ++i)
        listeners[i]->handleMidiNote (note, true, 1, {}, velocity);
}

void MidiInputManager::handleNoteOff (juce::MidiKeyboardState*, int, int note, float)
{
    if (midiApplyingDeviceMessage)
        return;
    for (size_t i = 0; i < listeners.size(); ++i)
        listeners[i]->handleMidiNote (note, false, 1, {}, 0.0f);
}

//==============================================================================
void MidiInputManager::timerCallback()
{
    const auto present = currentIdentifiers();
    // The comparison depends on order, so a mere reordering also runs the loop below, which then
    // closes nothing.
    if (present == knownIdentifiers)
        return;

    knownIdentifiers = present;
    // erase returns the following entry, so the iterator is advanced by hand only for devices that
    // stay. Nothing is saved here, so the file still lists a closed device until the next save.
    for (auto it = openDevices.begin(); it != openDevices.end();)
    {
        if (present.contains (it->identifier))
        {
            ++it;
            continue;
        }
        ORVEL_LOG_INFO ("MIDI device disconnected: %s", it->identifier.toRawUTF8());
        it->device->stop();
        it = openDevices.erase (it);
    }
}

} // namespace orvel
