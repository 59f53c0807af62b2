/*
 * Receives OSC messages over UDP and turns them into project commands, note events or value
 * events, and sends messages to one configured host. Changing a port, the host or the interface
 * choice while enabled goes through reconnect, which takes both sides down and builds them again,
 * each succeeding or failing by itself. handleMessage tries the fixed addresses first and offers
 * the leading float of what is left to the listeners. The sender is changed under senderLock,
 * which send also takes, so a send cannot meet a half-made connection.
 */
#include "core/control/OscService.h"

#include "core/control/OscTexts.h"

#include "base/Logger.h"
#include "base/TreeValues.h"

#include <algorithm>
#include <cmath>

#include <sys/socket.h>

namespace orvel
{

namespace
{
const juce::String oscPlayAddress ("/transport/play");
const juce::String oscStopAddress ("/transport/stop");
const juce::String oscTempoAddress ("/transport/tempo");
const juce::String oscScenePrefix ("/scene/");
const juce::String oscNoteAddress ("/note");
const juce::String oscNoteOffAddress ("/noteoff");
constexpr int oscSceneCount = 16;

int clampOscPort (int port)
{
    return std::clamp (port, OscService::minimumPort, OscService::maximumPort);
}

// One such value drops the whole message in handleMessage. The helpers below rely on this:
// std::clamp passes a NaN through, and converting a NaN to int is undefined.
bool hasNonFiniteFloat (const juce::OSCMessage& message)
{
    for (const auto& argument : message)
        if (argument.isFloat32() && ! std::isfinite (argument.getFloat32()))
            return true;
    return false;
}

/** A note argument: an int32 as it is, a float32 truncated (clamped as a float first, so a huge
    value cannot overflow the conversion), anything else 0; then clamped to 0..127. */
int oscNoteOf (const juce::OSCArgument& argument)
{
    if (argument.isInt32())
        return std::clamp ((int) argument.getInt32(), 0, 127);
    if (argument.isFloat32())
        return (int) std::trunc (std::clamp (argument.getFloat32(), 0.0f, 127.0f));
    return 0;
}

/** A velocity argument: a float32 as it is, an int32 divided by 127, anything else 0; clamped to 0..1. */
float oscVelocityOf (const juce::OSCArgument& argument)
{
    // The argument's type sets the scale: an int32 of 1 gives about 0.008, while a float32 of 1.0
    // gives full velocity.
    float velocity = 0.0f;
    if (argument.isFloat32())
        velocity = argument.getFloat32();
    else if (argument.isInt32())
        velocity = (float) argument.getInt32() / 127.0f;
    return std::clamp (velocity, 0.0f, 1.0f);
}

/** The scene number after the last "/": decimal digits only, anything else reads as 0. */
int oscSceneNumberOf (const juce::String& address)
{
    const auto text = address.fromLastOccurrenceOf ("/", false, false);
    // Four digits at most keep the value within 9999, so the conversion cannot overflow. /scene/12
    // gives 12 and /scene/12a gives 0, which the caller's range check rejects.
    if (text.isEmpty() || text.length() > 4 || ! text.containsOnly ("0123456789"))
        return 0;
    return text.getIntValue();
}

bool firstArgumentIsFloat (const juce::OSCMessage& message)
{
    return ! message.isEmpty() && message[0].isFloat32();
}
} // namespace

OscService::OscService()
{
    receiver.addListener (this);
}

OscService::~OscService()
{
    receiver.removeListener (this);
    disconnectAll();
}

void OscService::addListener (Listener* listener) { listeners.add (listener); }
void OscService::removeListener (Listener* listener) { listeners.remove (listener); }

//==============================================================================
void OscService::setEnabled (bool shouldBeEnabled)
{
    if (shouldBeEnabled == enabled.load())
        return;

    enabled.store (shouldBeEnabled);
    if (shouldBeEnabled)
        reconnect();
    else
        disconnectAll();
}

void OscService::setReceivePort (int port)
{
    receivePort = clampOscPort (port);
    if (enabled.load())
        reconnect();
}

bool OscService::setSendHost (const juce::String& host)
{
    // An empty host is accepted and means no sending, since reconnect then skips the connect.
    if (host.isNotEmpty() && ! OscTexts::isValidHost (host))
    {
        // The text is cut to 80 characters and its line breaks and tabs become spaces, so the
        // entry stays one short line.
        ORVEL_LOG_WARN ("OscService::setSendHost: not a host name or address, ignored: %s",
                        host.substring (0, 80).replaceCharacters ("\r\n\t", "   ").toRawUTF8());
        return false;
    }

    sendHost = host;
    if (enabled.load())
        reconnect();
    return true;
}

void OscService::setListenOnAllInterfaces (bool shouldListenOnAll)
{
    if (shouldListenOnAll == listenOnAllInterfaces)
        return;

    listenOnAllInterfaces = shouldListenOnAll;
    if (enabled.load())
        reconnect();
}

void OscService::setSendPort (int port)
{
    sendPort = clampOscPort (port);
    if (enabled.load())
        reconnect();
}

void OscService::disconnectAll()
{
    // Set only after connectReceiver succeeds, so null means there is no receiver to stop. The
    // receiver uses this socket without owning it and must let go before the socket is destroyed.
    if (receiveSocket != nullptr)
    {
        receiver.disconnect();   // the receiving thread has stopped reading the socket when this returns
        receiveSocket->shutdown();
        receiveSocket.reset();
    }

    const juce::ScopedLock lock (senderLock);
    sender.disconnect();
    senderConnected = false;
}

bool OscService::connectReceiver()
{
    // The framework marks its sockets reusable, which would let a second program bind the same
    // port and silently share (or take) the traffic; a port in use is refused instead.
    auto socket = std::make_unique<juce::DatagramSocket> (false);
    // Must come before bindToPort, since the bind is what consults this option.
    const int reuse = 0;
    ::setsockopt (socket->getRawSocketHandle(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof (reuse));

    // Unless all interfaces are chosen, the socket is bound to loopback, so only programs on this
    // machine can reach it.
    const juce::String address = listenOnAllInterfaces ? juce::String() : juce::String ("127.0.0.1");
    if (! socket->bindToPort (receivePort, address) || ! receiver.connectToSocket (*socket))
        return false;

    // Moving the pointer leaves the socket object where it is, so the receiver's reference to it
    // stays valid.
    receiveSocket = std::move (socket);
    return true;
}

void OscService::reconnect()
{
    disconnectAll();

    if (connectReceiver())
        ORVEL_LOG_INFO ("OSC receiver listening on port %d", receivePort);
    else
        ORVEL_LOG_WARN ("OSC receiver failed to bind port %d", receivePort);

    const juce::ScopedLock lock (senderLock);
    if (sendHost.isNotEmpty() && sender.connect (sendHost, sendPort))
    {
        senderConnected = true;
        ORVEL_LOG_INFO ("OSC sender connected to %s:%d", sendHost.toRawUTF8(), sendPort);
    }
    else
    {
        ORVEL_LOG_WARN ("OSC sender failed to connect to %s:%d", sendHost.toRawUTF8(), sendPort);
    }
}

void OscService::send (const juce::OSCMessage& message)
{
    if (! enabled.load())
        return;

    const juce::ScopedLock lock (senderLock);
    if (senderConnected.load() && sender.send (message))
        sentCount.fetch_add (1);
}

//==============================================================================
namespace
{
const juce::Identifier oscServiceType ("OscService");
const juce::Identifier oscEnabledKey ("enabled");
const juce::Identifier oscReceivePortKey ("receivePort");
const juce::Identifier oscSendHostKey ("sendHost");
const juce::Identifier oscSendPortKey ("sendPort");
} // namespace

// The choice of interfaces is not part of the tree, so loading one leaves that choice as it was.
juce::ValueTree OscService::toValueTree() const
{
    juce::ValueTree tree (oscServiceType);
    tree.setProperty (oscEnabledKey, isEnabled(), nullptr);
    tree.setProperty (oscReceivePortKey, receivePort, nullptr);
    tree.setProperty (oscSendHostKey, sendHost, nullptr);
    tree.setProperty (oscSendPortKey, sendPort, nullptr);
    return tree;
}

void OscService::fromValueTree (const juce::ValueTree& tree)
{
    // The members are set directly, because the setters would reconnect for each value while the
    // service is enabled.
    receivePort = readClampedInt (tree, oscReceivePortKey, defaultReceivePort, minimumPort, maximumPort);
    sendHost = readTreeString (tree, oscSendHostKey, "127.0.0.1");
    if (sendHost.isNotEmpty() && ! OscTexts::isValidHost (sendHost))
        sendHost = "127.0.0.1";
    sendPort = readClampedInt (tree, oscSendPortKey, defaultSendPort, minimumPort, maximumPort);
    const bool shouldBeEnabled = readTreeBool (tree, oscEnabledKey, false);

    // setEnabled ignores an unchanged state, so a service that is already on is switched off
    // first; switching it on again then connects with the new ports and host.
    setEnabled (false);
    if (shouldBeEnabled)
        setEnabled (true);
}

//==============================================================================
void OscService::handleMessage (const juce::OSCMessage& message)
{
    receivedCount.fetch_add (1);

    if (hasNonFiniteFloat (message))
        return;

    const auto address = message.getAddressPattern().toString();

    // Without a project these addresses fall through, so a tempo message with a float reaches the
    // listeners as a plain value.
    if (project != nullptr)
    {
        if (address == oscPlayAddress)
        {
            project->play();
            return;
        }
        if (address == oscStopAddress)
        {
            project->stop();
            return;
        }
        if (address == oscTempoAddress && firstArgumentIsFloat (message))
        {
            project->setTempo ((double) message[0].getFloat32());
            return;
        }
        if (address.startsWith (oscScenePrefix))
        {
            const int scene = oscSceneNumberOf (address);
            // A leading float acts like a button: above 0 recalls the scene, while 0, as on a
            // release, does not. Without one, the address alone is enough. /scene/3 with 1.0 calls
            // recallScene (2), as the project counts from 0.
            const bool triggered = ! firstArgumentIsFloat (message) || message[0].getFloat32() > 0.0f;
            if (scene >= 1 && scene <= oscSceneCount && triggered)
                project->recallScene (scene - 1);
            return;
        }
    }

    // With fewer than two arguments the message goes on to the last case, where a single float is
    // reported as a value.
    if (address == oscNoteAddress && message.size() >= 2)
    {
        const int note = oscNoteOf (message[0]);
        const float velocity = oscVelocityOf (message[1]);
        listeners.call ([&] (Listener& l) { l.handleOscNote (address, note, true, velocity); });
        return;
    }

    if (address == oscNoteOffAddress && message.size() >= 1)
    {
        const int note = oscNoteOf (message[0]);
        listeners.call ([&] (Listener& l) { l.handleOscNote (address, note, false, 0.0f); });
        return;
    }

    if (firstArgumentIsFloat (message))
    {
        const float value = message[0].getFloat32();
        listeners.call ([&] (Listener& l) { l.handleOscValue (address, value); });
    }
}

void OscService::oscMessageReceived (const juce::OSCMessage& message)
{
    handleMessage (message);
}

void OscService::oscBundleReceived (const juce::OSCBundle&)
{
    // Bundles, and the messages inside them, are ignored.
}

} // namespace orvel
