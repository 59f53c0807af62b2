#pragma once

#include "core/seams/OscConnection.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_osc/juce_osc.h>

#include <atomic>
#include <memory>

namespace orvel
{

/** The application's one OSC endpoint: a UDP receiver and a sender that the OSC Output nodes
    share.

    Received messages are read on the message thread: "/transport/play", "/transport/stop",
    "/transport/tempo" and "/scene/<n>" act on the project; "/note" and "/noteoff" become
    handleOscNote calls; any other address with a float32 first argument becomes handleOscValue.
    Messages with a float argument that is not finite are dropped, bundles are ignored.

    The receiver listens on 127.0.0.1 unless this machine's settings allow every interface (an
    application preference, never part of the project). Ports are kept in 1024..65535.

    Everything but send runs on the message thread; send may be called from another thread (the
    note delivery that reaches an OSC Output node): it and every reconnect hold the sender lock. */
class OscService : public OscConnection,
                   private juce::OSCReceiver::Listener<juce::OSCReceiver::MessageLoopCallback>
{
public:
    using Listener = OscConnection::Listener;

    /** What the built-in addresses act on: the open project's transport, tempo and scenes. */
    class Project
    {
    public:
        virtual ~Project() = default;
        virtual void play() = 0;
        virtual void stop() = 0;
        /** The project clamps the tempo to its own range. */
        virtual void setTempo (double bpm) = 0;
        /** Recalls scene 0..15 at once (no crossfade). */
        virtual void recallScene (int sceneIndex) = 0;
    };

    static constexpr int defaultReceivePort = 9000;
    static constexpr int defaultSendPort = 9001;
    static constexpr int minimumPort = 1024;
    static constexpr int maximumPort = 65535;

    OscService();
    ~OscService() override;

    OscService (const OscService&) = delete;
    OscService& operator= (const OscService&) = delete;

    //==============================================================================
    /** Not owned; null leaves the built-in addresses to the listeners. */
    void setProject (Project* newProject) noexcept { project = newProject; }
    Project* getProject() const noexcept { return project; }

    void addListener (Listener* listener) override;
    void removeListener (Listener* listener) override;

    //==============================================================================
    /** Switching on connects the receiver and the sender; switching off disconnects both. */
    void setEnabled (bool shouldBeEnabled);
    bool isEnabled() const noexcept { return enabled.load(); }

    /** Each setter stores the value (ports clamped to 1024..65535) and, while enabled, reconnects. */
    void setReceivePort (int port);
    /** Stores an empty host (nothing is sent) or one that parses as a host name or an address
        (OscTexts::isValidHost); any other text is refused, logged and leaves the host as it was. */
    bool setSendHost (const juce::String& host);
    void setSendPort (int port);
    int getReceivePort() const noexcept { return receivePort; }
    const juce::String& getSendHost() const noexcept { return sendHost; }
    int getSendPort() const noexcept { return sendPort; }

    /** The machine's own preference (not saved in a project): listen on every interface rather
        than on 127.0.0.1 only. A change reconnects at once while enabled. */
    void setListenOnAllInterfaces (bool shouldListenOnAll);
    bool isListeningOnAllInterfaces() const noexcept { return listenOnAllInterfaces; }

    bool isReceiving() const noexcept { return receiveSocket != nullptr; }
    /** The receiving socket, for callers that check its address; null when not receiving. */
    const juce::DatagramSocket* getReceiveSocket() const noexcept { return receiveSocket.get(); }
    bool isSenderConnected() const noexcept { return senderConnected.load(); }

    //==============================================================================
    /** Sends when enabled and connected; counts what the sender reports as sent. Any thread. */
    void send (const juce::OSCMessage& message) override;

    int getReceivedCount() const noexcept { return receivedCount.load(); }
    int getSentCount() const noexcept { return sentCount.load(); }

    //==============================================================================
    /** The "OscService" tree: enabled, receivePort, sendHost, sendPort. */
    juce::ValueTree toValueTree() const;
    /** Stores the tree's settings (ports clamped, damaged values and hosts that do not parse read
        as defaults), switches the
        service off and, when the tree says enabled, on again with them. */
    void fromValueTree (const juce::ValueTree& tree);

    /** Acts on one received message as the receiver does. Message thread. */
    void handleMessage (const juce::OSCMessage& message);

private:
    void oscMessageReceived (const juce::OSCMessage& message) override;
    void oscBundleReceived (const juce::OSCBundle& bundle) override;

    void reconnect();
    void disconnectAll();
    bool connectReceiver();

    juce::OSCReceiver receiver;
    std::unique_ptr<juce::DatagramSocket> receiveSocket;

    juce::CriticalSection senderLock;   // the sender is used by other threads while this one reconnects
    juce::OSCSender sender;
    std::atomic<bool> senderConnected { false };
    std::atomic<bool> enabled { false };

    int receivePort = defaultReceivePort;
    juce::String sendHost { "127.0.0.1" };
    int sendPort = defaultSendPort;
    bool listenOnAllInterfaces = false;

    Project* project = nullptr;
    juce::ListenerList<Listener> listeners;
    std::atomic<int> receivedCount { 0 };
    std::atomic<int> sentCount { 0 };
};

} // namespace orvel
