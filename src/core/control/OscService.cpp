#include "core/control/OscService.h"

#include "core/services/Logger.h"
#include "core/services/TreeValues.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <sys/socket.h>

namespace orvel
{

namespace
{
const juce::String noteAddress ("/note");
const juce::String noteOffAddress ("/noteoff");

/** A numeric argument as a finite double; none for other types and for NaN or infinities. */
std::optional<double> numberOf (const juce::OSCArgument& argument)
{
    if (argument.isInt32())
        return (double) argument.getInt32();

    if (argument.isFloat32())
    {
        const auto value = (double) argument.getFloat32();
        if (std::isfinite (value))
            return value;
    }

    return std::nullopt;
}

/** The pitch argument: an integer as it is, a float truncated; clamped to 0..127. */
std::optional<int> pitchOf (const juce::OSCArgument& argument)
{
    const auto value = numberOf (argument);
    if (! value)
        return std::nullopt;
    return (int) std::clamp (std::trunc (*value), 0.0, 127.0);
}

/** The velocity argument: a float as it is, an integer divided by 127; clamped to 0..1. */
std::optional<float> velocityOf (const juce::OSCArgument& argument)
{
    const auto value = numberOf (argument);
    if (! value)
        return std::nullopt;
    const double scaled = argument.isInt32() ? *value / 127.0 : *value;
    return (float) std::clamp (scaled, 0.0, 1.0);
}
} // namespace

OscService::OscService() = default;

OscService::~OscService()
{
    stopReceiving();
    disconnectSender();
}

//==============================================================================
bool OscService::startReceiving (int port)
{
    stopReceiving();

    if (port < 0 || port > 65535)
    {
        ORVEL_LOG_WARN ("OSC receiver: port %d is out of range", port);
        return false;
    }

    // The framework marks its sockets reusable, which would let a second program bind the same
    // port and silently share (or take) the traffic; a port in use is refused instead.
    auto socket = std::make_unique<juce::DatagramSocket> (false);
    const int reuse = 0;
    ::setsockopt (socket->getRawSocketHandle(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof (reuse));

    if (! socket->bindToPort (port) || ! receiver.connectToSocket (*socket))
    {
        ORVEL_LOG_WARN ("OSC receiver: could not bind UDP port %d", port);
        return false;
    }

    receiveSocket = std::move (socket);
    receiver.addListener (this);
    receiving = true;
    ORVEL_LOG_INFO ("OSC receiver listening on UDP port %d", receiveSocket->getBoundPort());
    return true;
}

void OscService::stopReceiving()
{
    if (! receiving)
        return;

    receiver.removeListener (this);
    receiver.disconnect();   // the receiving thread has stopped reading the socket when this returns
    receiveSocket->shutdown();
    receiveSocket.reset();
    receiving = false;
}

int OscService::getReceivePort() const noexcept
{
    return receiving ? receiveSocket->getBoundPort() : -1;
}

bool OscService::connectSender (const juce::String& host, int port)
{
    const juce::ScopedLock lock (senderLock);
    sender.disconnect();
    senderConnected = false;

    if (port < 1 || port > 65535 || host.isEmpty() || ! sender.connect (host, port))
    {
        ORVEL_LOG_WARN ("OSC sender: could not connect to %s:%d", host.toRawUTF8(), port);
        return false;
    }

    senderConnected = true;
    return true;
}

void OscService::disconnectSender()
{
    const juce::ScopedLock lock (senderLock);
    sender.disconnect();
    senderConnected = false;
}

//==============================================================================
//==============================================================================
namespace
{
const juce::Identifier serviceType ("OscService");
const juce::Identifier enabledKey ("enabled");
const juce::Identifier receivePortKey ("receivePort");
const juce::Identifier sendHostKey ("sendHost");
const juce::Identifier sendPortKey ("sendPort");

int readPort (const juce::ValueTree& tree, const juce::Identifier& key, int fallback)
{
    const auto port = readTreeInt (tree, key, fallback);
    return port >= 0 && port <= 65535 ? port : fallback;
}
} // namespace

juce::ValueTree OscService::toValueTree() const
{
    juce::ValueTree tree (serviceType);
    tree.setProperty (enabledKey, isEnabled(), nullptr);
    tree.setProperty (receivePortKey, settingsReceivePort, nullptr);
    tree.setProperty (sendHostKey, settingsSendHost, nullptr);
    tree.setProperty (sendPortKey, settingsSendPort, nullptr);
    return tree;
}

void OscService::fromValueTree (const juce::ValueTree& tree)
{
    settingsReceivePort = readPort (tree, receivePortKey, defaultReceivePort);
    settingsSendHost = readTreeString (tree, sendHostKey, "127.0.0.1");
    settingsSendPort = readPort (tree, sendPortKey, defaultSendPort);
    const bool shouldBeEnabled = readTreeBool (tree, enabledKey, false);

    setEnabled (false);
    stopReceiving();
    disconnectSender();

    if (shouldBeEnabled)
    {
        setEnabled (true);
        startReceiving (settingsReceivePort);
        connectSender (settingsSendHost, settingsSendPort);
    }
}

void OscService::addListener (Listener* listener) { listeners.add (listener); }
void OscService::removeListener (Listener* listener) { listeners.remove (listener); }

void OscService::send (const juce::OSCMessage& message)
{
    if (! enabled.load())
        return;

    const juce::ScopedLock lock (senderLock);
    if (senderConnected.load() && sender.send (message))
        messagesSent.fetch_add (1);
}

//==============================================================================
void OscService::dispatchMessage (const juce::OSCMessage& message)
{
    const auto address = message.getAddressPattern().toString();

    if (address == noteAddress)
    {
        if (message.size() < 2)
            return;
        const auto pitch = pitchOf (message[0]);
        const auto velocity = velocityOf (message[1]);
        if (pitch && velocity)
            listeners.call ([&] (Listener& l) { l.handleOscNote (address, *pitch, true, *velocity); });
        return;
    }

    if (address == noteOffAddress)
    {
        if (message.size() < 1)
            return;
        if (const auto pitch = pitchOf (message[0]))
            listeners.call ([&] (Listener& l) { l.handleOscNote (address, *pitch, false, 0.0f); });
        return;
    }

    if (message.size() >= 1)
        if (const auto value = numberOf (message[0]))
            listeners.call ([&] (Listener& l) { l.handleOscValue (address, (float) *value); });
}

void OscService::oscMessageReceived (const juce::OSCMessage& message)
{
    dispatchMessage (message);
}

void OscService::oscBundleReceived (const juce::OSCBundle& bundle)
{
    for (const auto& element : bundle)
    {
        if (element.isMessage())
            dispatchMessage (element.getMessage());
        else if (element.isBundle())
            oscBundleReceived (element.getBundle());
    }
}

} // namespace orvel
