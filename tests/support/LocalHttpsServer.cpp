/*
 * Runs a Python HTTPS server as a child process and exchanges files with it in one temporary
 * folder: certificates and keys go in, the port file and the log of requests come out. The
 * constructor works in a fixed order, and a failure at any step leaves port at 0, which
 * isRunning() reports as false. A second class hands a certificate file to HttpsFetch for as long
 * as the object lives.
 */
#include "support/LocalHttpsServer.h"

#include "core/network/HttpsFetch.h"

namespace orvel::test
{

namespace
{
std::string opensslProgram()
{
    for (const char* candidate : { "/usr/bin/openssl", "/usr/local/bin/openssl" })
        if (juce::File (candidate).existsAsFile())
            return candidate;
    return "openssl";
}

bool makeSelfSignedCertificate (const juce::File& cert, const juce::File& key)
{
    const auto result = runProcess ({ opensslProgram(), "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                      "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                                      "-keyout", key.getFullPathName().toStdString(), "-out", cert.getFullPathName().toStdString() });
    return result.exitCode == 0 && cert.existsAsFile() && key.existsAsFile();
}
} // namespace

LocalHttpsServer::LocalHttpsServer()
{
    if (! makeSelfSignedCertificate (folder / "cert.pem", folder / "key.pem")
        || ! makeSelfSignedCertificate (folder / "other.pem", folder / "other-key.pem"))
        return;

    const auto portFile = folder / "port";
    const auto script = juce::File (ORVEL_SOURCE_DIR).getChildFile ("tests/fixtures/https/https_test_server.py");
    juce::StringArray args { ORVEL_PYTHON3, script.getFullPathName(), (folder / "cert.pem").getFullPathName(),
                             (folder / "key.pem").getFullPathName(), portFile.getFullPathName(),
                             (folder / "requests.jsonl").getFullPathName() };
    process = std::make_unique<juce::ChildProcess>();
    // No stream flags: the child's output is not captured, since nothing here would read it.
    if (! process->start (args, 0))
        return;

    // Waits at most 400 x 25 ms = 10 s. A port file that never appears reads as empty text, so
    // port stays 0.
    for (int i = 0; i < 400 && ! portFile.existsAsFile(); ++i)
        juce::Thread::sleep (25);
    port = portFile.loadFileAsString().getIntValue();
}

LocalHttpsServer::~LocalHttpsServer()
{
    if (process != nullptr)
        process->kill();
}

juce::String LocalHttpsServer::url (const juce::String& path) const
{
    return "https://127.0.0.1:" + juce::String (port) + path;
}

juce::Array<juce::var> LocalHttpsServer::getPostedRequests() const
{
    juce::Array<juce::var> requests;
    juce::StringArray lines;
    lines.addLines ((folder / "requests.jsonl").loadFileAsString());
    // The log is read afresh on each call, one JSON value per line; empty lines hold no request.
    for (const auto& line : lines)
        if (line.isNotEmpty())
            requests.add (juce::JSON::parse (line));
    return requests;
}

ScopedTrustedCertificate::ScopedTrustedCertificate (const juce::File& pem)
{
    HttpsFetch::setExtraCertificateFile (pem);
}

ScopedTrustedCertificate::~ScopedTrustedCertificate()
{
    HttpsFetch::setExtraCertificateFile ({});
}

} // namespace orvel::test
