/*
 * Runs HttpsFetch against a local HTTPS server and judges downloads, text fetches and posts by
 * return value, target content, log lines and what the server received. The fixture starts the
 * server, trusts its certificate and fills the target with "old content", so a failed download
 * must leave exactly that text. The path in the address selects how the server behaves, for
 * example a short body or a stall.
 */
#include "core/network/HttpsFetch.h"
#include "base/LogLines.h"
#include "support/LocalHttpsServer.h"

#include <gtest/gtest.h>

namespace orvel::test::httpsFetchTest
{

constexpr int timeoutMs = 5000;

class HttpsFetchTest : public ::testing::Test
{
protected:
    // Runs once the members are built. A failed ASSERT here keeps the test body from running
    // without a server.
    void SetUp() override
    {
        ASSERT_TRUE (server.isRunning()) << "the local HTTPS server did not start";
        target.replaceWithText ("old content");
    }

    // The order of these members matters: trust needs the server's certificate and target needs
    // the folder. They are destroyed in reverse, so trust ends before the server does.
    LocalHttpsServer server;
    ScopedTrustedCertificate trust { server.getCertificate() };
    TempFolder folder;
    juce::File target = folder / "target.bin";
};

TEST_F (HttpsFetchTest, AWholeBodyReplacesTheTarget)
{
    EXPECT_TRUE (HttpsFetch::download (server.url ("/body"), target, timeoutMs));
    EXPECT_EQ (target.loadFileAsString(), "the whole body of the file\n");
    EXPECT_EQ (HttpsFetch::fetchText (server.url ("/raw/hello"), timeoutMs), "hello");
}

TEST_F (HttpsFetchTest, FailuresLeaveTheTargetUntouchedWithOneErrorLine)
{
    struct Case
    {
        const char* path;
        // Start of the expected error line, which ends with the address. For /short it reads
        // "Download incomplete: 10 of 100 bytes from " and then the URL.
        const char* logged;
    };
    const Case cases[] = {
        { "/empty", "Download produced an empty file: " },
        { "/missing", "Download failed: HTTP 404 from " },
        { "/short", "Download incomplete: 10 of 100 bytes from " },
        { "/to-http", "Download failed: no response from " },
        { "/loop", "Download failed: no response from " },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const auto url = server.url (c.path);
        // The first count finds error lines of any wording for this address, the second only the
        // expected one. Both must grow by exactly one, so an additional error line fails the test.
        // Differences are used so that lines already in the log don't matter.
        const int before = countLogLines ("ERROR", url);
        const int loggedBefore = countLogLines ("ERROR", c.logged + url);
        EXPECT_FALSE (HttpsFetch::download (url, target, timeoutMs));
        EXPECT_EQ (target.loadFileAsString(), "old content");
        EXPECT_EQ (countLogLines ("ERROR", url), before + 1);
        EXPECT_EQ (countLogLines ("ERROR", c.logged + url), loggedBefore + 1);
        // The one file allowed is target.bin itself.
        EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFiles), 1) << "a temporary file was left behind";
    }
    // For text, an empty body gives the same result as a failure, so a caller can't tell them
    // apart by the return value.
    EXPECT_EQ (HttpsFetch::fetchText (server.url ("/empty"), timeoutMs), "");
}

TEST_F (HttpsFetchTest, ACertificateThatIsNotTrustedIsRefused)
{
    {
        // Within this block the other certificate is the trusted one, which does not match the one
        // the server presents.
        ScopedTrustedCertificate other (server.getOtherCertificate());
        EXPECT_FALSE (HttpsFetch::download (server.url ("/body"), target, timeoutMs));
        EXPECT_EQ (HttpsFetch::fetchText (server.url ("/raw/x"), timeoutMs), "");
        EXPECT_FALSE (HttpsFetch::post (server.url ("/accept"), "{}", {}, timeoutMs));
    }
    // An empty File takes away the extra certificate altogether, so the server has to be refused
    // without one as well.
    HttpsFetch::setExtraCertificateFile ({});
    EXPECT_FALSE (HttpsFetch::download (server.url ("/body"), target, timeoutMs));
    EXPECT_EQ (target.loadFileAsString(), "old content");
    // The refused post never reached the server's list, so its body was not delivered.
    EXPECT_TRUE (server.getPostedRequests().isEmpty());
}

TEST_F (HttpsFetchTest, OnlyHttpsAddressesAreFetched)
{
    const auto local = folder / "local.txt";
    local.replaceWithText ("secret");
    // The file exists and the http address carries the server's real port, so the refusal comes
    // from the scheme and not from a missing source.
    for (const auto& url : { juce::URL (local).toString (false), juce::String ("http://127.0.0.1:" + juce::String (server.getPort()) + "/body"),
                             juce::String ("ftp://127.0.0.1/x") })
    {
        SCOPED_TRACE (url);
        EXPECT_FALSE (HttpsFetch::download (url, target, timeoutMs));
        EXPECT_EQ (HttpsFetch::fetchText (url, timeoutMs), "");
    }
    EXPECT_EQ (target.loadFileAsString(), "old content");
}

TEST_F (HttpsFetchTest, AProgressCallbackThatStopsLeavesTheTarget)
{
    int calls = 0;
    // Returning false ends the download. The count of one shows that the callback isn't called
    // again after that.
    EXPECT_FALSE (HttpsFetch::download (server.url ("/body"), target, timeoutMs, [&] (std::int64_t received)
                                        {
                                            ++calls;
                                            EXPECT_GT (received, 0);
                                            return false;
                                        }));
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (target.loadFileAsString(), "old content");
}

TEST_F (HttpsFetchTest, StallingAndEndlessServersEnd)
{
    // This setting is not part of the fixture and would carry over to later tests, hence the 0
    // straight after the download.
    HttpsFetch::setStallTimeoutSecondsForTesting (1);
    EXPECT_FALSE (HttpsFetch::download (server.url ("/stall"), target, timeoutMs));
    HttpsFetch::setStallTimeoutSecondsForTesting (0);

    // The body never ends, so the size limit has to stop it. The result is empty, not the part
    // read so far.
    EXPECT_EQ (HttpsFetch::fetchText (server.url ("/endless"), timeoutMs), "");
    EXPECT_GE (countLogLines ("ERROR", "Download refused: larger than " + juce::String (HttpsFetch::maxTextBytes)), 1);
    EXPECT_EQ (target.loadFileAsString(), "old content");
}

TEST_F (HttpsFetchTest, PostSendsBodyAndHeadersAndReadsTheStatus)
{
    // The bytes c3 a9 are one accented letter in UTF-8, so a body sent in another encoding would
    // not compare equal.
    const auto body = juce::String::fromUTF8 ("{\"a\":\"\xc3\xa9\"}");
    EXPECT_TRUE (HttpsFetch::post (server.url ("/accept"), body, { "Content-Type: application/json", "x-orvel-client: test" }, timeoutMs));

    const auto url404 = server.url ("/nobody");
    EXPECT_FALSE (HttpsFetch::post (url404, "x", {}, timeoutMs));
    EXPECT_EQ (countLogLines ("ERROR", "POST to " + url404 + " returned HTTP 404"), 1);

    const auto requests = server.getPostedRequests();
    // The post answered with 404 is in the list too: it was delivered and failed only by its
    // status.
    ASSERT_EQ (requests.size(), 2);
    EXPECT_EQ (requests[0]["body"].toString(), body);
    EXPECT_EQ (requests[0]["headers"]["content-type"].toString(), "application/json");
    EXPECT_EQ (requests[0]["headers"]["x-orvel-client"].toString(), "test");
    // Headers given to the first post must not carry over to the next.
    EXPECT_FALSE (requests[1]["headers"].hasProperty ("x-orvel-client"));
}

TEST (HttpsFetchAddress, CredentialsAndQueriesAreNotLogged)
{
    // User, password, query and fragment are cut, while port and path stay. In the second address
    // the @ comes after the host, so it belongs to the path and must not be taken for the end of
    // credentials.
    EXPECT_EQ (HttpsFetch::addressForLog ("https://user:pw@host.example:8443/a/b?token=1#f"), "https://host.example:8443/a/b");
    EXPECT_EQ (HttpsFetch::addressForLog ("https://host.example/a@b"), "https://host.example/a@b");
}

} // namespace orvel::test::httpsFetchTest
