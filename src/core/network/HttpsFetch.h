#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>

namespace orvel
{

/** The program's small HTTPS client, on libcurl's easy interface. Only https addresses are
    fetched, redirects are followed (at most 5, https only), the server's certificate and name
    are always checked. Every call blocks its thread until the transfer ends, so callers use
    background threads; failures are logged and returned as false or an empty text. */
class HttpsFetch
{
public:
    using ProgressCallback = std::function<bool (std::int64_t bytesReceived)>;

    static constexpr int maxRedirects = 5;
    /** Largest file a download writes, and largest text fetchText returns. */
    static constexpr std::int64_t maxDownloadBytes = std::int64_t (1) << 30;
    static constexpr std::int64_t maxTextBytes = std::int64_t (4) << 20;
    /** A transfer that receives nothing for this long after connecting is abandoned. */
    static constexpr int stallTimeoutSeconds = 30;

    /** Downloads into the target through a temporary file beside it. True only when the server
        answered 200-299, sent the whole announced length and at least one byte; otherwise
        the target is left as it was. The progress callback may stop the transfer. */
    static bool download (const juce::String& url, const juce::File& target, int connectTimeoutMs,
                          ProgressCallback progress = {});

    /** The content as text (through a file in the per-user temporary root); empty on failure
        or when the content is larger than maxTextBytes. */
    static juce::String fetchText (const juce::String& url, int connectTimeoutMs);

    /** Sends the body (UTF-8) with the header lines; true for a status of 200-299. A cancel
        flag, when given, ends the transfer soon after it turns true. */
    static bool post (const juce::String& url, const juce::String& body, const juce::StringArray& headerLines,
                      int connectTimeoutMs, const std::atomic<bool>* cancel = nullptr);

    /** A certificate file trusted in addition to the system's authorities (empty: none). The
        server's certificate is verified either way. */
    static void setExtraCertificateFile (const juce::File& pemFile);
    static juce::File getExtraCertificateFile();

    /** Shortens the stall time-out (tests of servers that stop sending); 0 restores the default. */
    static void setStallTimeoutSecondsForTesting (int seconds);

    /** The address as it may be logged: without user name, password, query or fragment. */
    static juce::String addressForLog (const juce::String& url);
};

} // namespace orvel
