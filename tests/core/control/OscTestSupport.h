#pragma once

// OSC over real UDP sockets on 127.0.0.1: an OSC 1.0 decoder written here (independent of the
// framework's parser) and a socket that captures what is sent to it.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace orvel::test
{

/** Runs the message loop (where the OSC receiver delivers) until the condition holds or the time
    is up. */
template <typename Condition>
bool pumpUntil (Condition&& condition, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}

struct DecodedOsc
{
    std::string address;
    std::string typeTags;   // without the leading ','
    std::vector<std::variant<std::int32_t, float, std::string>> arguments;

    std::int32_t intAt (size_t i) const { return std::get<std::int32_t> (arguments.at (i)); }
    float floatAt (size_t i) const { return std::get<float> (arguments.at (i)); }
};

/** Decodes one OSC 1.0 message (not a bundle) with int32, float32 and string arguments; none for
    anything else or anything malformed. */
inline std::optional<DecodedOsc> decodeOscMessage (const std::vector<std::uint8_t>& packet)
{
    size_t pos = 0;
    auto readPaddedString = [&]() -> std::optional<std::string>
    {
        const auto start = pos;
        while (pos < packet.size() && packet[pos] != 0)
            ++pos;
        if (pos >= packet.size())
            return std::nullopt;
        std::string text (packet.begin() + (long) start, packet.begin() + (long) pos);
        pos = (pos + 4) & ~size_t (3);   // past the terminator, to the next multiple of four
        if (pos > packet.size())
            return std::nullopt;
        return text;
    };
    auto readBigEndian32 = [&]() -> std::optional<std::uint32_t>
    {
        if (pos + 4 > packet.size())
            return std::nullopt;
        const std::uint32_t v = (std::uint32_t (packet[pos]) << 24) | (std::uint32_t (packet[pos + 1]) << 16)
                              | (std::uint32_t (packet[pos + 2]) << 8) | std::uint32_t (packet[pos + 3]);
        pos += 4;
        return v;
    };

    DecodedOsc message;
    const auto address = readPaddedString();
    const auto tags = readPaddedString();
    if (! address || ! tags || address->empty() || (*address)[0] != '/' || tags->empty() || (*tags)[0] != ',')
        return std::nullopt;

    message.address = *address;
    message.typeTags = tags->substr (1);

    for (const char tag : message.typeTags)
    {
        if (tag == 'i' || tag == 'f')
        {
            const auto bits = readBigEndian32();
            if (! bits)
                return std::nullopt;
            if (tag == 'i')
                message.arguments.emplace_back ((std::int32_t) *bits);
            else
            {
                float f;
                std::memcpy (&f, &*bits, sizeof (f));
                message.arguments.emplace_back (f);
            }
        }
        else if (tag == 's')
        {
            const auto text = readPaddedString();
            if (! text)
                return std::nullopt;
            message.arguments.emplace_back (*text);
        }
        else
        {
            return std::nullopt;
        }
    }

    if (pos != packet.size())
        return std::nullopt;
    return message;
}

/** A UDP socket on a free port of 127.0.0.1 that collects the datagrams sent to it. */
class UdpCapture
{
public:
    UdpCapture() { bound = socket.bindToPort (0, "127.0.0.1"); }

    bool isBound() const noexcept { return bound; }
    int getPort() const { return socket.getBoundPort(); }

    /** The next datagram, or none when nothing arrives within the time. */
    std::optional<std::vector<std::uint8_t>> receive (int timeoutMs)
    {
        if (socket.waitUntilReady (true, timeoutMs) != 1)
            return std::nullopt;
        std::vector<std::uint8_t> data (65536);
        const int n = socket.read (data.data(), (int) data.size(), false);
        if (n < 0)
            return std::nullopt;
        data.resize ((size_t) n);
        return data;
    }

private:
    juce::DatagramSocket socket { false };
    bool bound = false;
};

/** A UDP port of 127.0.0.1 that was free a moment ago (bound, read and released). */
inline int freeUdpPort()
{
    juce::DatagramSocket probe (false);
    return probe.bindToPort (0, "127.0.0.1") ? probe.getBoundPort() : -1;
}

/** Sends raw bytes as one datagram to 127.0.0.1. */
inline bool sendRawDatagram (int port, const std::vector<std::uint8_t>& bytes)
{
    juce::DatagramSocket socket (false);
    return socket.write ("127.0.0.1", port, bytes.data(), (int) bytes.size()) == (int) bytes.size();
}

/** Hand-encodes an OSC message whose arguments are given as raw type tags and 32-bit words, so
    tests can send what the framework's encoder would refuse (NaN, wrong types, bad tags). */
inline std::vector<std::uint8_t> encodeRawOsc (const std::string& address, const std::string& typeTags,
                                               const std::vector<std::uint32_t>& words)
{
    std::vector<std::uint8_t> out;
    auto padded = [&] (const std::string& s)
    {
        out.insert (out.end(), s.begin(), s.end());
        out.push_back (0);
        while (out.size() % 4 != 0)
            out.push_back (0);
    };
    padded (address);
    padded ("," + typeTags);
    for (const auto w : words)
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back ((std::uint8_t) (w >> shift));
    return out;
}

inline std::uint32_t floatBits (float f)
{
    std::uint32_t bits;
    std::memcpy (&bits, &f, sizeof (bits));
    return bits;
}

} // namespace orvel::test
