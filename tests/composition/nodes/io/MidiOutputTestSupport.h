#pragma once

// A recording MIDI output back end: devices write what they are asked to do into a shared log
// that outlives them, and a provider whose device list tests change.

#include "composition/midi/MidiOutputDeviceProvider.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace orvel::test
{

using Bytes = std::vector<int>;

inline Bytes bytesOf (const juce::MidiMessage& m)
{
    return Bytes (m.getRawData(), m.getRawData() + m.getRawDataSize());
}

/** Everything done to the devices of one provider, in order. */
struct DeviceLog
{
    enum class Kind { sentNow, scheduled, cleared, senderStarted, closed };

    struct Entry
    {
        juce::String device;
        Kind kind;
        Bytes bytes;          // the message (sentNow, scheduled)
        double millis = 0.0;  // when a scheduled message is due
    };

    void add (Entry e)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        entries.push_back (std::move (e));
    }

    std::vector<Entry> take()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return std::exchange (entries, {});
    }

    /** The messages sent at once, in order, dropping everything else. */
    std::vector<Bytes> takeSent()
    {
        std::vector<Bytes> out;
        for (auto& e : take())
            if (e.kind == Kind::sentNow)
                out.push_back (e.bytes);
        return out;
    }

    std::mutex mutex;
    std::vector<Entry> entries;
    std::atomic<int> callsAfterClose { 0 };
};

class RecordingMidiOutputDevice final : public MidiOutputDevice
{
public:
    RecordingMidiOutputDevice (juce::String id, std::shared_ptr<DeviceLog> l) : identifier (std::move (id)), log (std::move (l)) {}

    ~RecordingMidiOutputDevice() override
    {
        // Closing takes a moment, as a real port does; a call that arrives meanwhile is counted.
        open.store (false);
        for (int i = 0; i < 50; ++i)
            std::this_thread::yield();
        log->add ({ identifier, DeviceLog::Kind::closed, {}, 0.0 });
    }

    juce::String getIdentifier() const override { return identifier; }

    void sendMessageNow (const juce::MidiMessage& m) override
    {
        check();
        log->add ({ identifier, DeviceLog::Kind::sentNow, bytesOf (m), 0.0 });
    }

    void sendBlockOfMessages (const juce::MidiBuffer& buffer, double startMillis, double sampleRate) override
    {
        check();
        for (const auto metadata : buffer)
            log->add ({ identifier, DeviceLog::Kind::scheduled, bytesOf (metadata.getMessage()),
                        startMillis + metadata.samplePosition * 1000.0 / sampleRate });
        // Queueing takes a moment, as on a real port; the device must stay open throughout.
        for (int i = 0; i < 20; ++i)
            std::this_thread::yield();
        check();
    }

    void clearAllPendingMessages() override
    {
        check();
        log->add ({ identifier, DeviceLog::Kind::cleared, {}, 0.0 });
    }

    void startBackgroundSender() override
    {
        check();
        log->add ({ identifier, DeviceLog::Kind::senderStarted, {}, 0.0 });
    }

private:
    void check()
    {
        if (! open.load())
            ++log->callsAfterClose;
    }

    const juce::String identifier;
    std::shared_ptr<DeviceLog> log;
    std::atomic<bool> open { true };
};

/** Lists the identifiers tests plug in; opening a listed one gives a recording device. */
class FakeMidiOutputDeviceProvider final : public MidiOutputDeviceProvider
{
public:
    std::unique_ptr<MidiOutputDevice> openDevice (const juce::String& identifier) override
    {
        ++openAttempts;
        if (onOpen)
            onOpen();
        if (! isDeviceAvailable (identifier))
            return {};
        return std::make_unique<RecordingMidiOutputDevice> (identifier, log);
    }

    bool isDeviceAvailable (const juce::String& identifier) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return present.count (identifier) != 0;
    }

    /** Lists the identifier, under a name (the identifier itself when none is given). */
    void plugIn (const juce::String& identifier, const juce::String& name = {})
    {
        const std::lock_guard<std::mutex> lock (mutex);
        present.insert (identifier);
        names[identifier] = name.isNotEmpty() ? name : identifier;
    }

    void unplug (const juce::String& identifier)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        present.erase (identifier);
        names.erase (identifier);
    }

    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        juce::Array<juce::MidiDeviceInfo> list;
        for (const auto& identifier : present)
            list.add ({ names[identifier], identifier });
        return list;
    }

    std::shared_ptr<DeviceLog> log = std::make_shared<DeviceLog>();
    std::atomic<int> openAttempts { 0 };
    std::function<void()> onOpen;   // runs inside every open attempt

private:
    std::mutex mutex;
    std::set<juce::String> present;
    std::map<juce::String, juce::String> names;
};

} // namespace orvel::test
