#pragma once

// An HTTPS server on 127.0.0.1 for network tests (tests/fixtures/https/https_test_server.py),
// with a certificate for 127.0.0.1 made when the server starts. No test reaches the internet.

#include "TestSupport.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace orvel::test
{

class LocalHttpsServer
{
public:
    /** Makes the certificate and starts the server; isRunning() tells whether that worked. */
    LocalHttpsServer();
    ~LocalHttpsServer();

    bool isRunning() const noexcept { return port > 0; }
    int getPort() const noexcept { return port; }

    /** "https://127.0.0.1:<port>" + path. */
    juce::String url (const juce::String& path) const;

    /** The server's certificate (the file a client must trust). */
    juce::File getCertificate() const { return folder / "cert.pem"; }
    /** A certificate of another, unrelated server: trusting only it must not let the client in. */
    juce::File getOtherCertificate() const { return folder / "other.pem"; }

    /** The POST requests received so far, one parsed JSON object each (path, headers, body). */
    juce::Array<juce::var> getPostedRequests() const;

private:
    TempFolder folder;
    std::unique_ptr<juce::ChildProcess> process;
    int port = 0;
};

/** Trusts the local server's certificate for the lifetime of the object. */
class ScopedTrustedCertificate
{
public:
    explicit ScopedTrustedCertificate (const juce::File& pem);
    ~ScopedTrustedCertificate();
};

} // namespace orvel::test
