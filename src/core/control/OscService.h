#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_osc/juce_osc.h>

#include <atomic>

namespace orvel
{

/** The application's one OSC endpoint: a UDP receiver whose note messages go to listeners on the
    message thread, and a sender that the OSC Output nodes share.

    Received "/note" (pitch, velocity) and "/noteoff" (pitch) become handleOscNote calls; any other
    address whose first argument is a number becomes handleOscValue. Messages that cannot be read
    (malformed packets, non-finite numbers, too few arguments) are dropped. Sending happens only
    while the service is enabled and its sender connected.

    Everything but send runs on the message thread; send may be called from any one thread at a
    time (the note delivery that reaches an OSC Output node). */
class OscService : private juce::OSCReceiver::Listener<juce::OSCReceiver::MessageLoopCallback>
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void handleOscValue (const juce::String& address, float value) { juce::ignoreUnused (address, value); }
        virtual void handleOscNote (const juce::String& address, int pitch, bool isNoteOn, float velocity)
        {
            juce::ignoreUnused (address, pitch, isNoteOn, velocity);
        }
    };

    OscService();
    ~OscService() override;

    OscService (const OscService&) = delete;
    OscService& operator= (const OscService&) = delete;

    //==============================================================================
    /** Binds the receiver to a UDP port (0 picks a free one) on every local address and starts
        listening; stops a previous binding first. False (and a WARN line) when the port cannot
        be bound. */
    bool startReceiving (int port);
    void stopReceiving();
    bool isReceiving() const noexcept { return receiving; }
    /** The bound port, or -1 when not receiving. */
    int getReceivePort() const noexcept;

    /** Points the sender at a host and port; false (and a WARN line) when that fails. */
    bool connectSender (const juce::String& host, int port);
    void disconnectSender();
    bool isSenderConnected() const noexcept { return senderConnected.load(); }

    void setEnabled (bool shouldBeEnabled) noexcept { enabled.store (shouldBeEnabled); }
    bool isEnabled() const noexcept { return enabled.load(); }

    //==============================================================================
    // Saved settings: the "OscService" tree of a project (enabled, receivePort, sendHost,
    // sendPort; defaults off, 9000, "127.0.0.1", 9001).
    static constexpr int defaultReceivePort = 9000;
    static constexpr int defaultSendPort = 9001;

    juce::ValueTree toValueTree() const;
    /** Stores the tree's settings, switches the service off and, when the tree says enabled,
        on again with the stored settings (receiving and sending reconnect). A port outside
        0..65535 reads as its default. */
    void fromValueTree (const juce::ValueTree& tree);
    int getSettingsReceivePort() const noexcept { return settingsReceivePort; }
    const juce::String& getSettingsSendHost() const noexcept { return settingsSendHost; }
    int getSettingsSendPort() const noexcept { return settingsSendPort; }

    //==============================================================================
    /** Listeners may be added or removed during a callback. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Sends when enabled and connected, and counts what was sent. */
    void send (const juce::OSCMessage& message);
    int getMessagesSent() const noexcept { return messagesSent.load(); }

    /** Hands one received message to the listeners, as the receiver does for each message (also
        each message of a bundle) that reaches the port. Message thread. */
    void dispatchMessage (const juce::OSCMessage& message);

private:
    void oscMessageReceived (const juce::OSCMessage& message) override;
    void oscBundleReceived (const juce::OSCBundle& bundle) override;

    juce::OSCReceiver receiver;
    std::unique_ptr<juce::DatagramSocket> receiveSocket;
    bool receiving = false;

    juce::CriticalSection senderLock;   // connect and send may come from different threads
    juce::OSCSender sender;
    std::atomic<bool> senderConnected { false };
    std::atomic<bool> enabled { false };
    std::atomic<int> messagesSent { 0 };
    int settingsReceivePort = defaultReceivePort;
    juce::String settingsSendHost { "127.0.0.1" };
    int settingsSendPort = defaultSendPort;

    juce::ListenerList<Listener> listeners;
};

} // namespace orvel
