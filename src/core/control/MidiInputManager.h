#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <vector>

namespace orvel
{

/** Live MIDI input: the MIDI input devices the user enables, the computer keyboard as a MIDI
    source, and the settings file "midi_settings.xml" that remembers both.

    Device messages arrive on the framework's MIDI thread; they only feed the keyboard state and
    are posted to the message thread, where notes, controllers, pitch wheel and channel pressure
    reach the listeners (anything else is dropped). Posted events hold a shared alive flag, so one
    that runs after the manager is gone does nothing. A poll every 2 s closes enabled devices that
    have disappeared.

    Device identifiers of ALSA change with plug order, so the settings file keeps each device's
    name beside its identifier and a stored identifier is resolved by name when its current name
    differs. Everything but handleIncomingMidiMessage / handleDeviceMessage runs on the message thread. */
class MidiInputManager : public juce::MidiInputCallback,
                         private juce::MidiKeyboardState::Listener,
                         private juce::Timer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** velocity is the data byte / 127; deviceId is empty for the computer and on-screen keyboards. */
        virtual void handleMidiNote (int note, bool isNoteOn, int channel, const juce::String& deviceId, float velocity) = 0;
        virtual void handleMidiController (int number, int value, int channel, const juce::String& deviceId) = 0;
        /** value 0..16383, centre 8192. */
        virtual void handleMidiPitchWheel (int value, int channel, const juce::String& deviceId) = 0;
        virtual void handleMidiChannelPressure (int value, int channel, const juce::String& deviceId) = 0;
    };

    /** One opened input device. */
    class OpenDevice
    {
    public:
        virtual ~OpenDevice() = default;
        virtual void start() = 0;
        virtual void stop() = 0;
        virtual juce::String getName() const = 0;
    };

    /** Where devices come from: the framework's MIDI inputs, or a test's own. */
    class DeviceSource
    {
    public:
        virtual ~DeviceSource() = default;
        virtual juce::Array<juce::MidiDeviceInfo> getAvailableDevices() = 0;
        /** Opens the device so that its messages reach the callback; null when it cannot be opened. */
        virtual std::unique_ptr<OpenDevice> open (const juce::String& identifier, juce::MidiInputCallback& callback) = 0;
    };

    static constexpr int defaultBaseOctave = 3;
    static constexpr float defaultQwertyVelocity = 0.8f;
    static constexpr int pollIntervalMs = 2000;
    /** The computer keyboard's 24 keys in note order, from the base note upwards. */
    static constexpr const char* keyboardKeys = "ZSXDCVGBHNJMQ2W3ER5T6Y7U";

    /** "midi_settings.xml" in the application data folder. */
    static juce::File getDefaultSettingsFile();
    /** The framework's MIDI input devices. */
    static std::unique_ptr<DeviceSource> createSystemDeviceSource();

    /** Reads the settings file (opening the devices it lists) and starts the poll. */
    MidiInputManager (const juce::File& settingsFile = getDefaultSettingsFile(),
                      std::unique_ptr<DeviceSource> deviceSource = createSystemDeviceSource());
    ~MidiInputManager() override;

    MidiInputManager (const MidiInputManager&) = delete;
    MidiInputManager& operator= (const MidiInputManager&) = delete;

    /** Appends (duplicates are kept, null is ignored). */
    void addListener (Listener* listener);
    /** Removes every occurrence. */
    void removeListener (Listener* listener);

    juce::Array<juce::MidiDeviceInfo> getAvailableDevices();
    void enableDevice (const juce::String& identifier);
    void disableDevice (const juce::String& identifier);
    bool isDeviceEnabled (const juce::String& identifier) const;
    /** The identifiers of the open devices, in the order they were opened. */
    juce::StringArray getEnabledDevices() const;

    /** 0..8. */
    void setBaseOctave (int octave);
    int getBaseOctave() const noexcept { return baseOctave; }
    /** 0..1. */
    void setQwertyVelocity (float velocity);
    float getQwertyVelocity() const noexcept { return qwertyVelocity; }

    /** The note a computer-keyboard key (an upper-case letter or digit key code) plays at the
        current base octave; -1 for other keys and notes outside 0..127. */
    int getNoteForKey (int keyCode) const noexcept;

    /** Held notes of devices, the computer keyboard and the on-screen keyboard. Notes entered on
        the message thread through it reach the listeners on channel 1 without a device. */
    juce::MidiKeyboardState& getKeyboardState() noexcept { return keyboardState; }

    /** Writes the settings file; a failure is logged. */
    void saveSettings();
    const juce::File& getSettingsFile() const noexcept { return settingsFile; }

    /** The framework's callback, on its MIDI thread. */
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;
    void handlePartialSysexMessage (juce::MidiInput*, const juce::uint8*, int, double) override {}
    /** A message from the device with this identifier; any thread, never blocks for long. */
    void handleDeviceMessage (const juce::String& deviceId, const juce::MidiMessage& message);

private:
    struct OpenEntry
    {
        juce::String identifier;
        std::unique_ptr<OpenDevice> device;
    };

    enum class EventKind
    {
        note,
        controller,
        pitchWheel,
        channelPressure
    };

    void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void timerCallback() override;

    void loadSettings();
    juce::String resolveIdentifier (const juce::String& identifier, const juce::String& name);
    juce::StringArray currentIdentifiers();
    void deliver (EventKind kind, int first, int second, int channel, const juce::String& deviceId, bool isNoteOn);

    const juce::File settingsFile;
    std::unique_ptr<DeviceSource> devices;

    juce::MidiKeyboardState keyboardState;
    int baseOctave = defaultBaseOctave;
    float qwertyVelocity = defaultQwertyVelocity;
    std::vector<OpenEntry> openDevices;
    std::vector<Listener*> listeners;
    std::shared_ptr<std::atomic<bool>> alive;
    juce::StringArray knownIdentifiers;
};

} // namespace orvel
